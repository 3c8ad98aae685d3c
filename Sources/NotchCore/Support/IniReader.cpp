#include "NotchCore/Support/IniReader.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringList>

#include <limits>
#include <optional>

namespace quillmere {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// A key or a section's name: UTF-8, then '\' for '/' and %XX or %UXXXX for one character each.
QString unescapedKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    QString result;
    result.reserve(decoded.size());
    qsizetype i = 0;
    while (i < decoded.size()) {
        const QChar ch = decoded.at(i);
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == decoded.size() - 1) {
            result += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits > decoded.size()
                                ? 0
                                : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

void chopTrailingSpaces(QString& text, qsizetype limit) {
    qsizetype n = text.size() - 1;
    while (n >= limit && (text.at(n) == u' ' || text.at(n) == u'\t')) {
        text.truncate(n--);
    }
}

// A value's text: escapes, quotes, and ", " between the items of a list. True for a list.
bool unescapedValue(QByteArrayView bytes, QString& text, QStringList& list) {
    static constexpr char escapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    // One decoder for the whole value, as QSettings has it: a U+FEFF first in it is dropped.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < bytes.size() && (bytes.at(i) == ' ' || bytes.at(i) == '\t')) {
            ++i;
        }
    };
    skipSpaces();
    qsizetype chopLimit = text.size();
    while (i < bytes.size()) {
        const char c = bytes.at(i);
        if (c == '\\') {
            ++i;
            if (i >= bytes.size()) {
                // A '\\' that ends the value escapes nothing, and QSettings keeps the spaces
                // before it.
                if (isList) {
                    list.append(text);
                }
                return isList;
            }
            const char e = bytes.at(i++);
            bool known = false;
            for (const auto& escape : escapes) {
                if (e == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            if (known) {
                chopLimit = text.size();
                continue;
            }
            if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                if (hex && (i >= bytes.size() || !isHexDigit(bytes.at(i)))) {
                    chopLimit = text.size();
                    continue;
                }
                // Wraps at 16 bits, as QSettings' does.
                char16_t code = hex ? 0 : char16_t(e - '0');
                while (i < bytes.size() &&
                       (hex ? isHexDigit(bytes.at(i)) : bytes.at(i) >= '0' && bytes.at(i) <= '7')) {
                    code = char16_t(hex ? (code << 4) + hexValue(bytes.at(i))
                                        : (code << 3) + (bytes.at(i) - '0'));
                    ++i;
                }
                text += QChar(code);
                chopLimit = text.size();
                continue;
            }
            // Any other escaped character is skipped.
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted) {
                chopTrailingSpaces(text, chopLimit);
            }
            isList = true;
            list.append(text);
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < bytes.size() && bytes.at(j) != '\\' && bytes.at(j) != '"' &&
               bytes.at(j) != ',') {
            ++j;
        }
        text += fromUtf8(bytes.sliced(i, j - i));
        i = j;
    }
    if (!quoted) {
        chopTrailingSpaces(text, chopLimit);
    }
    if (isList) {
        list.append(text);
    }
    return isList;
}

// "@Rect(1 2 3 4)" to its numbers, as QSettings splits them.
QStringList arguments(const QString& text, qsizetype open) {
    QStringList result;
    QString item;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u')') {
            result.append(item);
        } else if (c == u' ') {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// The numbers of an @Rect, @Size or @Point form; none where one is no int (past INT_MAX, say),
// which QSettings would read as 0 or wrap.
std::optional<QList<int>> integers(const QStringList& arguments) {
    QList<int> numbers;
    for (const QString& argument : arguments) {
        bool ok = false;
        numbers.append(argument.toInt(&ok));
        if (!ok) {
            return std::nullopt;
        }
    }
    return numbers;
}

// Whether the last column or row of a span starting at `first` fits an int, as QRect keeps it.
bool edgeFits(int first, int length) {
    const qint64 last = qint64(first) + length - 1;
    return last >= std::numeric_limits<int>::min() && last <= std::numeric_limits<int>::max();
}

// One value in its @ form, or the text itself; none for a streamed value that does not decode or
// an @Rect, @Size or @Point whose numbers are no ints or whose edge is past one.
std::optional<QVariant> variantOf(const QString& text) {
    if (!text.startsWith(u'@')) {
        return QVariant(text);
    }
    if (text.endsWith(u')')) {
        if (text.startsWith(QLatin1String("@ByteArray("))) {
            return QVariant(QStringView(text).sliced(11).chopped(1).toLatin1());
        }
        if (text.startsWith(QLatin1String("@String("))) {
            return QVariant(QStringView(text).sliced(8).chopped(1).toString());
        }
        const bool dateTime = text.startsWith(QLatin1String("@DateTime("));
        if (dateTime || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = QStringView(text).sliced(dateTime ? 10 : 9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            if (stream.status() != QDataStream::Ok) {
                return std::nullopt;
            }
            return result;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = arguments(text, 5);
            if (args.size() == 4) {
                const std::optional<QList<int>> n = integers(args);
                // An edge past an int would overflow in QRect.
                if (!n || !edgeFits(n->at(0), n->at(2)) || !edgeFits(n->at(1), n->at(3))) {
                    return std::nullopt;
                }
                return QVariant(QRect(n->at(0), n->at(1), n->at(2), n->at(3)));
            }
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList args = arguments(text, 5);
            if (args.size() == 2) {
                const std::optional<QList<int>> n = integers(args);
                if (!n) {
                    return std::nullopt;
                }
                return QVariant(QSize(n->at(0), n->at(1)));
            }
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList args = arguments(text, 6);
            if (args.size() == 2) {
                const std::optional<QList<int>> n = integers(args);
                if (!n) {
                    return std::nullopt;
                }
                return QVariant(QPoint(n->at(0), n->at(1)));
            }
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@"))) {
        return QVariant(text.sliced(1));
    }
    return QVariant(text);
}

// A list is a list of texts unless an item holds an @ form; "@@" is a text's own '@'.
std::optional<QVariant> listOf(const QStringList& items) {
    QStringList texts = items;
    for (QString& item : texts) {
        if (!item.startsWith(u'@')) {
            continue;
        }
        if (item.size() < 2 || item.at(1) != u'@') {
            QVariantList variants;
            for (const QString& each : items) {
                const std::optional<QVariant> variant = variantOf(each);
                if (!variant) {
                    return std::nullopt;
                }
                variants.append(*variant);
            }
            return QVariant(variants);
        }
        item.remove(0, 1);
    }
    return QVariant(texts);
}

bool isUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

// The part of a line QSettings reads (up to a ';' outside quotes) and where its first '=' outside
// quotes is; none when a quote is still open at its end or it ends in an escaping '\'.
struct Content {
    QByteArrayView text;
    qsizetype equals = -1;
};
std::optional<Content> contentOf(QByteArrayView line, bool lineBreakFollows) {
    bool inQuotes = false;
    Content content;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (c == '\\') {
            if (i + 1 == line.size() && lineBreakFollows) {
                return std::nullopt;
            }
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes && content.equals < 0) {
            content.equals = i;
        } else if (c == ';' && !inQuotes) {
            content.text = line.first(i);
            return content;
        }
    }
    if (inQuotes) {
        return std::nullopt;
    }
    content.text = line;
    return content;
}

} // namespace

IniReader::Read IniReader::read(const QByteArray& text) {
    Read read;
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF")) {
        rest = rest.sliced(3);
    }
    QString section;
    int number = 0;
    while (!rest.isEmpty()) {
        ++number;
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != '\n' && rest.at(end) != '\r') {
            ++end;
        }
        const QByteArrayView raw = rest.first(end);
        const bool broken = end < rest.size();
        qsizetype next = end;
        if (broken) {
            next +=
                rest.at(end) == '\r' && end + 1 < rest.size() && rest.at(end + 1) == '\n' ? 2 : 1;
        } else {
            read.ended = raw.trimmed().isEmpty();
        }
        rest = rest.sliced(next);

        bool control = false;
        for (const char c : raw) {
            control = control || (static_cast<unsigned char>(c) < 0x20 && c != '\t');
        }
        // QSettings skips the spaces before a line; those after it are the value's to judge.
        qsizetype start = 0;
        while (start < raw.size() && (raw.at(start) == ' ' || raw.at(start) == '\t')) {
            ++start;
        }
        const QByteArrayView line = raw.sliced(start);
        if (line.trimmed().isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            if (control) {
                read.dropped.append(number);
            }
            continue;
        }
        const std::optional<Content> content = contentOf(line, broken);
        if (control || !content || !isUtf8(line)) {
            read.dropped.append(number);
            continue;
        }
        if (content->text.startsWith('[')) {
            qsizetype close = content->text.indexOf(']');
            if (close < 0) {
                // QSettings goes on in the section it names; the line was not whole.
                read.dropped.append(number);
                close = content->text.size();
            }
            const QByteArrayView name = content->text.first(close).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            } else {
                section = unescapedKey(name) + u'/';
            }
            continue;
        }
        if (content->equals < 0) {
            read.dropped.append(number);
            continue;
        }
        // As QSettings looks a key up: no empty group, so that it is written back as it was read.
        const QString key = (section + unescapedKey(content->text.first(content->equals).trimmed()))
                                .split(u'/', Qt::SkipEmptyParts)
                                .join(u'/');
        QString value;
        QStringList list;
        const std::optional<QVariant> variant =
            unescapedValue(content->text.sliced(content->equals + 1), value, list)
                ? listOf(list)
                : variantOf(value);
        if (!variant) {
            read.dropped.append(number);
            continue;
        }
        read.values.insert(key, *variant);
    }
    return read;
}

} // namespace quillmere
