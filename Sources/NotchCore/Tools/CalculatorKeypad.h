#pragma once

#include "NotchCore/Tools/CalculatorAction.h"

#include <QList>
#include <QString>

namespace quillmere {

// The on-screen keypad: five rows of four keys and a side column with backspace and "=".
class CalculatorKeypad {
public:
    CalculatorKeypad() = delete;

    struct Key {
        QString title;
        CalculatorAction action;

        friend bool operator==(const Key&, const Key&) = default;
    };

    // Built on every call: the separator key's title follows the current locale.
    static QList<QList<Key>> rows();
    static QList<Key> side();
};

} // namespace quillmere
