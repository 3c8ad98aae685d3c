#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quillmere::test {

// One text lookup in the sources: `L10n::text(key, russian)` or `L10n::format(key, russian, …)`
// with a literal key. `russian` is the default as the compiler joins it (adjacent literals
// concatenated, QStringLiteral and u8 prefixes dropped, the common escapes decoded); empty when
// the default is not written as literals there.
struct SourceText {
    QString file; // below Sources/
    int line = 0;
    QString key;
    QString russian;
};

// One English text: its table (file name) and key.
struct EnglishText {
    QString table;
    QString key;
    QString text;
};

class SourceTexts {
public:
    static QString sourceFolder() {
        return qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + QStringLiteral("/Sources");
    }

    // Every lookup in every .cpp and .h under Sources/.
    static QList<SourceText> all() {
        QList<SourceText> out;
        const QDir root(sourceFolder());
        QDirIterator files(root.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            out << scan(root.relativeFilePath(path), QString::fromUtf8(file.readAll()));
        }
        return out;
    }

    // The lookups in one file's text.
    static QList<SourceText> scan(const QString& name, const QString& text) {
        QList<SourceText> out;
        for (const QString& call :
             {QStringLiteral("L10n::text("), QStringLiteral("L10n::format(")}) {
            qsizetype at = 0;
            while ((at = text.indexOf(call, at)) >= 0) {
                const qsizetype open = at + call.size();
                at = open;
                const QStringList arguments = literalArguments(text, open, 2);
                if (arguments.size() < 1 || arguments.at(0).isEmpty()) {
                    continue;
                }
                out << SourceText{name, int(text.left(open).count(QLatin1Char('\n'))) + 1,
                                  arguments.at(0), arguments.value(1)};
            }
        }
        return out;
    }

    // Every text of the English tables in the source tree.
    static QList<EnglishText> english() {
        QList<EnglishText> out;
        const QDir folder(qEnvironmentVariable("QUILLMERE_SOURCE_DIR") +
                          QStringLiteral("/Resources/Localization/en"));
        for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
            for (auto it = object.begin(); it != object.end(); ++it) {
                out << EnglishText{name, it.key(), it.value().toString()};
            }
        }
        return out;
    }

private:
    // The literal text of the first `count` arguments of the call whose argument list starts at
    // `at` (just past its parenthesis). An argument holding no literal is empty.
    static QStringList literalArguments(const QString& text, qsizetype at, int count) {
        QStringList arguments{QString()};
        int depth = 0;
        for (qsizetype i = at; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"')) {
                QString literal;
                i = readLiteral(text, i, literal);
                if (depth <= 1) {
                    arguments.last() += literal;
                }
            } else if (c == QLatin1Char('\'')) {
                // A character literal: skip it whole, an escaped quote included.
                i = text.indexOf(
                    QLatin1Char('\''),
                    i + (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\\') ? 3 : 2));
                if (i < 0) {
                    break;
                }
            } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
                if (depth == 0) {
                    break;
                }
                --depth;
            } else if (c == QLatin1Char(',') && depth == 0) {
                if (arguments.size() == count) {
                    break;
                }
                arguments << QString();
            }
        }
        return arguments;
    }

    // Reads the string literal opening at `quote`; returns the index of its closing quote.
    static qsizetype readLiteral(const QString& text, qsizetype quote, QString& literal) {
        qsizetype i = quote + 1;
        for (; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
            QChar c = text.at(i);
            if (c == QLatin1Char('\\') && i + 1 < text.size()) {
                const QChar next = text.at(++i);
                c = next == QLatin1Char('n')   ? QChar(u'\n')
                    : next == QLatin1Char('t') ? QChar(u'\t')
                                               : next;
            }
            literal += c;
        }
        return i;
    }
};

} // namespace quillmere::test
