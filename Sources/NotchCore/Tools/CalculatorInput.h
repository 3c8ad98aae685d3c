#pragma once

#include <QChar>
#include <QString>

namespace quillmere {

// Text rules on the calculator's input line, which holds display characters only (digits, the
// decimal separator, "+", "−", "×", "÷", brackets, "%" and formatted results).
class CalculatorInput {
public:
    CalculatorInput() = delete;

    // "." and "," only.
    static bool isSeparator(QChar c) { return c == u'.' || c == u','; }

    // False when the number at the end of the line already has a separator.
    static bool canAppendSeparator(const QString& text);

    // The line with a separator appended, after a "0" when no digit precedes it; the line
    // unchanged when the number already has one.
    static QString appendingSeparator(const QString& text, QChar separator);

    // Flips the sign of the number at the end of the line (only U+2212 counts as a minus).
    static QString negated(const QString& text);

    // A shown number as other programs read it: no thin spaces, "-" and ".".
    static QString machineText(const QString& text);

    // The line with `value` (a shown number) put in as one operand: it replaces the number at
    // the end of the line, sign and exponent included, and is bracketed when it is negative and
    // would otherwise run into what stands before it ("5+" and −3 give "5+(−3)").
    static QString insertingValue(const QString& text, const QString& value);
};

} // namespace quillmere
