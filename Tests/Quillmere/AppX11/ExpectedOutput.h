#pragma once

// What the real program may print while a user walks through it. The program is started with
// QT_MESSAGE_PATTERN = `pattern`, so every Qt message line names its level and category. Its own
// categories' debug and information lines tell the run's story and are expected; everything else
// (any warning or error, every Qt warning, lines of other programs) must be on the short list
// below, each with its reason.
#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace quillmere::test {

class ExpectedOutput {
public:
    static constexpr const char* pattern = "%{type} %{category}: %{message}";

    // The complete lines of `output` past those already read that nothing expects.
    QStringList unexpected(const QByteArray& output) {
        QStringList found;
        while (true) {
            const qsizetype end = output.indexOf('\n', read_);
            if (end < 0) {
                break;
            }
            const QString line = QString::fromUtf8(output.mid(read_, end - read_));
            read_ = end + 1;
            if (!isExpected(line)) {
                found.append(line);
            }
        }
        return found;
    }

    static bool isExpected(const QString& line) {
        static const QRegularExpression story(
            QStringLiteral("^(debug|info) com\\.orvak\\.notch\\.[a-z.]+: "));
        if (line.isEmpty() || story.match(line).hasMatch()) {
            return true;
        }
        for (const QRegularExpression& allowed : allowList()) {
            if (allowed.match(line).hasMatch()) {
                return true;
            }
        }
        return false;
    }

private:
    static const QList<QRegularExpression>& allowList() {
        static const QList<QRegularExpression> list = [] {
            QList<QRegularExpression> out;
            // A line that has to be lived with goes here, with the reason it is not a fault.
            for (const char* expression : std::initializer_list<const char*>{
                     // A home whose file system has no locks: the program runs without the data
                     // lock and says so once, as the user must know.
                     "^warning com\\.orvak\\.notch\\.app: Папку данных не удалось "
                     "заблокировать",
                     // The user's inotify instances or watches are used up (by other programs):
                     // each reader says so once and reads on a timer instead, as the user must
                     // know why changes come late.
                     "^warning com\\.orvak\\.notch\\.[a-z]+: .*не отслеживаются \\(",
                 }) {
                out.append(QRegularExpression(QString::fromUtf8(expression)));
            }
            return out;
        }();
        return list;
    }

    qsizetype read_ = 0;
};

} // namespace quillmere::test
