#pragma once

#include "NotchCore/Tools/CalcError.h"

#include <QChar>
#include <QString>

#include <optional>

namespace quillmere {

// The calculator's arithmetic: reads an expression as the calculator shows it ("×", "÷", "−",
// either decimal separator, thin spaces between digit groups) and formats a value the way the
// calculator shows it. Everything `display` returns for a finite value reads back to that value.
class Calculator {
public:
    Calculator() = delete;

    // Either a finite value or the reason there is none.
    struct Result {
        std::optional<double> value;
        CalcError error = CalcError::empty;

        static Result success(double v) { return {v, CalcError::empty}; }
        static Result failure(CalcError e) { return {std::nullopt, e}; }
        bool ok() const { return value.has_value(); }
        friend bool operator==(const Result&, const Result&) = default;
    };

    // Evaluates the whole text. Never throws, whatever the text: overlong input and nesting
    // deeper than `maxDepth` are `syntax` errors rather than a risk to the stack.
    static Result evaluate(const QString& text);

    // The text under which the calculator shows `value`; the range message when it is not finite.
    static QString display(double value);

    // The decimal separator the calculator types and shows: "." when the locale uses a point,
    // "," otherwise.
    static QChar separatorKey();

    // U+2009 THIN SPACE, between groups of three digits.
    static QString groupSeparator() { return QString(QChar(0x2009)); }
    // U+2212 MINUS SIGN, used in place of the hyphen in everything shown.
    static constexpr char16_t minusSign = 0x2212;
    static QString minus() { return QString(QChar(minusSign)); }

    // Inserts thin spaces between groups of three digits, counted from the right, in a run of
    // digits of five or more.
    static QString grouped(const QString& digits);

    // Whether a code point has a numeric value in Unicode (digits of every script, fractions...).
    static bool isNumeric(char32_t codePoint);
    static bool isNumeric(QChar c) { return isNumeric(char32_t(c.unicode())); }

    // Longest expression read, in UTF-16 code units; far beyond anything typed by hand.
    static constexpr int maxLength = 4096;
    // Deepest nesting of brackets and signs read.
    static constexpr int maxDepth = 200;
};

} // namespace quillmere
