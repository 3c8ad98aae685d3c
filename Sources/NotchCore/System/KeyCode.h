#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// Names of the virtual key codes (the ANSI layout's codes, the stored form of every hot key).
class KeyName {
public:
    // The key's name: a special key, then a letter or top-row digit, then a function key.
    static std::optional<QString> of(quint32 keyCode);
    // Whether the key is one of F1 to F20.
    static bool isFunction(quint32 keyCode);
};

// The fixed key codes of the open panel's temporary keys.
class KeyCode {
public:
    static constexpr quint32 escape = 53;
    static constexpr quint32 leftArrow = 123;
    static constexpr quint32 rightArrow = 124;
    static constexpr quint32 upArrow = 126;
    static constexpr quint32 downArrow = 125;
    // The PC keyboard's Menu (context menu) key.
    static constexpr quint32 menu = 110;
    // The top-row keys 1 to 9, in digit order.
    static constexpr std::array<quint32, 9> digits{18, 19, 20, 21, 23, 22, 26, 28, 25};

    // A key the calculator listens to while it shows, and the character it types.
    struct CalcKey {
        quint32 code;
        quint32 modifiers; // 0 or shift
        QChar character;

        friend bool operator==(const CalcKey&, const CalcKey&) = default;
    };

    // The calculator's 42 keys in their fixed order.
    static const QList<CalcKey>& calculator();
};

} // namespace quillmere
