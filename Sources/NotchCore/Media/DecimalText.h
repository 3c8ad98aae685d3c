#pragma once

#include <QString>

#include <charconv>
#include <cmath>
#include <optional>

namespace quillmere {

// Numbers as text for protocols and scripts: always in the C locale, whatever the user's
// settings say.
namespace DecimalText {

// The shortest text that reads back as the same number, with at least one decimal ("138.0").
inline QString shortest(double value) {
    // Plain digits for everyday magnitudes, an exponent only for the very large or small.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    char text[400];
    const auto result =
        plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    QString out = QString::fromLatin1(text, result.ptr - text);
    if (std::isfinite(value) && !out.contains(QLatin1Char('.')) &&
        !out.contains(QLatin1Char('e'))) {
        out += QStringLiteral(".0");
    }
    return out;
}

// The number rounded to `decimals` places in fixed notation ("%.0f", "%.2f").
inline QString fixed(double value, int decimals) {
    char text[400];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return QString::fromLatin1(text, result.ptr - text);
}

// The whole text read as a finite number with a full stop as the decimal separator; nothing
// for anything else (a decimal comma, surrounding spaces, an empty text).
inline std::optional<double> parse(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+') {
        ++first;
    }
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (first == last || result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace DecimalText

} // namespace quillmere
