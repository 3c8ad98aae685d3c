/*
 * Turns notification markup into plain text and cuts texts to a stored length. plainText removes
 * tags first and decodes entities afterwards, so decoded angle brackets are never taken for tags;
 * bounded trims, cuts and trims again.
 */
#include "NotchCore/Notifications/NotificationText.h"

#include <QRegularExpression>

namespace quillmere {

QString NotificationText::plainText(const QString& markup) {
    static const QRegularExpression tag(QStringLiteral("</?[A-Za-z][^<>]*>"));
    static const QRegularExpression entity(
        QStringLiteral("&(amp|lt|gt|quot|apos|#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6});"));
    QString text = markup;
    // Tags go before entities are decoded, so "&lt;b&gt;" comes out as the literal text "<b>"
    // instead of being removed as a tag.
    text.remove(tag);
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    auto matches = entity.globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        out += QStringView(text).sliced(at, match.capturedStart() - at);
        const QString name = match.captured(1);
        if (name == QLatin1String("amp")) {
            out += QLatin1Char('&');
        } else if (name == QLatin1String("lt")) {
            out += QLatin1Char('<');
        } else if (name == QLatin1String("gt")) {
            out += QLatin1Char('>');
        } else if (name == QLatin1String("quot")) {
            out += QLatin1Char('"');
        } else if (name == QLatin1String("apos")) {
            out += QLatin1Char('\'');
        } else {
            bool ok = false;
            const bool hex =
                name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // A numeric reference to zero, to a surrogate code point or beyond U+10FFFF, or whose
            // digits do not parse, is dropped and nothing is appended for it; "&#65;" and "&#x41;"
            // both give "A".
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t point = code;
                out += QString::fromUcs4(&point, 1);
            }
        }
        at = match.capturedEnd();
    }
    out += QStringView(text).sliced(at);
    return out;
}

QString NotificationText::bounded(const QString& text, int limit) {
    QString cut = text.trimmed();
    if (cut.size() > limit) {
        qsizetype end = limit;
        // Example: limit 3 and "ab" followed by one emoji (four units) keeps "ab", because the
        // third unit is the emoji's high surrogate.
        if (end > 0 && cut.at(end - 1).isHighSurrogate()) {
            --end;
        }
        cut.truncate(end);
    }
    return cut.trimmed();
}

} // namespace quillmere
