#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace quillmere::test {

// A vdir store in the test's home folder (or in `base`): calendars are sub-folders, items are
// generated iCalendar files with CRLF line ends.
class VdirFixture {
public:
    explicit VdirFixture(const QString& base = QDir::homePath())
        : root_(base + QStringLiteral("/vdir-") +
                QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QDir().mkpath(root_);
    }
    ~VdirFixture() { QDir(root_).removeRecursively(); }

    const QString& root() const { return root_; }

    // Makes a calendar folder (a path below the root) with an optional name and colour.
    QString calendar(const QString& relative, const QString& name = {},
                     const QString& color = {}) const {
        const QString path = root_ + u'/' + relative;
        QDir().mkpath(path);
        if (!name.isEmpty()) {
            write(path + QStringLiteral("/displayname"), name.toUtf8());
        }
        if (!color.isEmpty()) {
            write(path + QStringLiteral("/color"), color.toUtf8());
        }
        return path;
    }

    // Writes an item (a path below the root) with `lines` joined by CRLF inside a VCALENDAR.
    QString item(const QString& relative, const QStringList& lines) const {
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//vdir//EN\r\n";
        for (const QString& line : lines) {
            text += line.toUtf8() + "\r\n";
        }
        text += "END:VCALENDAR\r\n";
        const QString path = root_ + u'/' + relative;
        write(path, text);
        return path;
    }

    static QStringList event(const QString& uid, const QStringList& properties) {
        QStringList lines{QStringLiteral("BEGIN:VEVENT"), QStringLiteral("UID:") + uid,
                          QStringLiteral("DTSTAMP:20240101T000000Z")};
        lines += properties;
        lines += QStringLiteral("END:VEVENT");
        return lines;
    }

    static QStringList todo(const QString& uid, const QStringList& properties) {
        QStringList lines{QStringLiteral("BEGIN:VTODO"), QStringLiteral("UID:") + uid,
                          QStringLiteral("DTSTAMP:20240101T000000Z")};
        lines += properties;
        lines += QStringLiteral("END:VTODO");
        return lines;
    }

    static void write(const QString& path, const QByteArray& data) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(data);
        }
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString root_;
};

} // namespace quillmere::test
