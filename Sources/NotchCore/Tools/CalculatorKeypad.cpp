/*
 * Builds the on-screen keypad as pairs of a key title and the action the key performs. Digit and
 * operator keys carry their shown character as the action's payload, the same character that
 * CalculatorAction::stroke gives for a typed key, so clicking a key and typing it reach the model
 * the same way.
 */
#include "NotchCore/Tools/CalculatorKeypad.h"

#include "NotchCore/Tools/Calculator.h"

namespace quillmere {

namespace {

using K = CalculatorAction::Kind;

CalculatorKeypad::Key digitKey(char16_t c) {
    return {QString(QChar(c)), CalculatorAction::digit(QChar(c))};
}

CalculatorKeypad::Key operationKey(char16_t c) {
    return {QString(QChar(c)), CalculatorAction::operation(QChar(c))};
}

CalculatorKeypad::Key key(const QString& title, K kind) {
    return {title, CalculatorAction::of(kind)};
}

} // namespace

// The separator key asks Calculator::separatorKey on each call, so both its title and the
// character it types follow the locale at the time of the call.
QList<QList<CalculatorKeypad::Key>> CalculatorKeypad::rows() {
    return {
        {key(QStringLiteral("C"), K::clear), key(QStringLiteral("("), K::openBracket),
         key(QStringLiteral(")"), K::closeBracket), key(QStringLiteral("%"), K::percent)},
        {digitKey(u'7'), digitKey(u'8'), digitKey(u'9'), operationKey(0x00F7)},
        {digitKey(u'4'), digitKey(u'5'), digitKey(u'6'), operationKey(0x00D7)},
        {digitKey(u'1'), digitKey(u'2'), digitKey(u'3'), operationKey(0x2212)},
        {key(QString(QChar(0x00B1)), K::negate), digitKey(u'0'),
         key(QString(Calculator::separatorKey()), K::separator), operationKey(u'+')},
    };
}

QList<CalculatorKeypad::Key> CalculatorKeypad::side() {
    return {key(QString(QChar(0x232B)), K::backspace), key(QStringLiteral("="), K::equals)};
}

} // namespace quillmere
