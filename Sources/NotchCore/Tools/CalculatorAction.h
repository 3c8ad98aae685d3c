#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace quillmere {

class CalculatorModel;

// One thing a calculator key does. Clicked keys and typed characters both become actions.
class CalculatorAction {
public:
    enum class Kind {
        digit,
        operation,
        separator,
        openBracket,
        closeBracket,
        percent,
        negate,
        clear,
        backspace,
        equals,
    };

    static CalculatorAction digit(QChar c) { return {Kind::digit, c}; }
    // `op` is the display character: "+", "−" (U+2212), "×" or "÷".
    static CalculatorAction operation(QChar op) { return {Kind::operation, op}; }
    static CalculatorAction of(Kind kind) { return {kind, QChar()}; }

    // The action of a typed character (one grapheme), or none when it means nothing to the
    // calculator.
    static std::optional<CalculatorAction> stroke(const QString& character);

    Kind kind() const { return kind_; }
    // The digit or operator; a null character for the other kinds.
    QChar payload() const { return payload_; }

    // Performs the action on the model.
    void apply(CalculatorModel& model) const;

    friend bool operator==(const CalculatorAction&, const CalculatorAction&) = default;

private:
    CalculatorAction(Kind kind, QChar payload) : kind_(kind), payload_(payload) {}

    Kind kind_;
    QChar payload_;
};

} // namespace quillmere
