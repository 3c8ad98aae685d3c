#pragma once

#include "NotchCore/Tools/CalculatorKeypad.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>

namespace quillmere {

// One key of the calculator's keypad: its title centred on a rounded tile whose colours say
// what kind of key it is. The tile dims while the pointer is over it.
class CalcButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { digit, operation, equals, other };

    CalcButton(const CalculatorKeypad::Key& key, std::function<void()> action,
               QWidget* parent = nullptr);

    const CalculatorKeypad::Key& key() const { return key_; }
    void setKey(const CalculatorKeypad::Key& key);

    // Digits and the separator look alike; so do the four operators.
    static Kind kind(const CalculatorAction& action);

    bool isHovering() const { return hovering_; }
    double backgroundOpacity() const { return hovering_ ? 0.75 : 1.0; }
    QFont titleFont() const;
    QColor titleColor() const;
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool value);

    CalculatorKeypad::Key key_;
    std::function<void()> action_;
    bool hovering_ = false;
};

} // namespace quillmere
