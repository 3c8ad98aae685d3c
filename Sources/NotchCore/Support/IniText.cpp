#include "NotchCore/Support/IniText.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringEncoder>
#include <QStringList>

namespace quillmere {

namespace {

constexpr char iniHexDigits[] = "0123456789ABCDEF";

void appendIniKey(const QString& key, QByteArray& out) {
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                   (ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += iniHexDigits[ch / 16];
            out += iniHexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += iniHexDigits[(ch >> shift) & 0xF];
            }
        }
    }
}

bool isIniHexDigit(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// One value: escapes, UTF-8 for texts (bytes of @ByteArray and @Variant forms as \x escapes, and
// U+FEFF, which QSettings would take for a byte order mark), and quotes around a value holding a
// separator or starting or ending with a space.
void appendIniString(const QString& text, QByteArray& out) {
    const bool utf8 = !(text.startsWith(QLatin1String("@ByteArray(")) ||
                        text.startsWith(QLatin1String("@Variant(")) ||
                        text.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfHex = false;
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=') {
            needsQuotes = true;
        }
        // "\x1" followed by "a" would read as "\x1a".
        if (escapeNextIfHex && isIniHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHex = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeNextIfHex = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            // QSettings' reader takes a U+FEFF that begins the value's first run of UTF-8 (after
            // escapes or a quote) for a byte order mark and drops it; an escape reads back
            // anywhere.
            if (ch == QChar::ByteOrderMark && utf8 && i > 0 && text.at(i - 1).isHighSurrogate()) {
                // The lone surrogate the encoder holds comes out as U+FFFD before it.
                toUtf8.resetState();
                out += "\xEF\xBF\xBD";
            }
            // DEL as an escape too: QSettings writes it raw, and a control character in the
            // file's text is what a damaged file holds.
            if (ch <= 0x1F || ch == 0x7F || (ch >= 0x7F && !utf8) || ch == QChar::ByteOrderMark) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHex = true;
            } else if (utf8) {
                // One character at a time through one encoder, as QSettings does: a surrogate
                // waits for its partner, a lone one comes out as U+FFFD with the next encoded
                // character, or not at all at the end of the value.
                out += toUtf8(QStringView(text).sliced(i, 1));
            } else {
                out += char(ch);
            }
        }
    }
    if (needsQuotes ||
        (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString streamedForm(const QVariant& value, const char* prefix, QDataStream::Version version) {
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(version);
        stream << value;
    }
    return QLatin1String(prefix) + QLatin1String(bytes.constData(), bytes.size()) +
           QLatin1Char(')');
}

QString iniValueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString text = value.toString();
        if (text.contains(QChar::Null)) {
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        }
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::QRect: {
        // A rect made of two corners can span more than an int holds (QRect(QPoint(INT_MIN, 0),
        // QPoint(INT_MAX, 0))). The span is taken modulo 2^32, without QRect::width()'s signed
        // overflow; such a form reads back as a damaged line (its edge would not fit an int).
        const QRect r = value.toRect();
        const auto span = [](int first, int last) {
            return static_cast<int>(static_cast<quint32>(last) - static_cast<quint32>(first) + 1U);
        };
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(r.left())
            .arg(r.top())
            .arg(span(r.left(), r.right()))
            .arg(span(r.top(), r.bottom()));
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    case QMetaType::QDateTime:
        return streamedForm(value, "@DateTime(", QDataStream::Qt_5_6);
    default:
        return streamedForm(value, "@Variant(", QDataStream::Qt_4_0);
    }
}

void appendIniValue(const QVariant& value, QByteArray& out) {
    const bool list = value.typeId() == QMetaType::QStringList ||
                      (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendIniString(iniValueText(value), out);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        // Tells an empty list from a one-element list holding an empty text.
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        appendIniString(iniValueText(items.at(i)), out);
    }
}

} // namespace

QByteArray IniText::write(const QMap<QString, QVariant>& values) {
    // Group name (empty for [General]) to the keys within it, each in key order.
    QMap<QString, QList<QPair<QString, QVariant>>> groups;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0) {
            groups[QString()].append({it.key(), it.value()});
        } else {
            groups[it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
        }
    }
    QByteArray out;
    bool first = true;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (!first) {
            out += '\n';
        }
        first = false;
        out += '[';
        if (group.key().isEmpty()) {
            out += "General";
        } else {
            // A group named "General" in any case is told from the root's by a '%' before it,
            // which QSettings' reader drops, keeping the case that follows.
            QByteArray name;
            appendIniKey(group.key(), name);
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                out += '%';
            }
            out += name;
        }
        out += "]\n";
        for (const auto& [key, value] : group.value()) {
            appendIniKey(key, out);
            out += '=';
            appendIniValue(value, out);
            out += '\n';
        }
    }
    return out;
}

} // namespace quillmere
