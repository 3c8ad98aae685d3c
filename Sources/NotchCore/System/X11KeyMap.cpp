#include "NotchCore/System/X11KeyMap.h"

#include "NotchCore/System/HotKeyCombo.h"

#include <QHash>
#include <QList>

namespace quillmere {

namespace {

const QHash<quint32, quint32>& keysyms() {
    static const QHash<quint32, quint32> table = [] {
        QHash<quint32, quint32> out{
            // Special keys.
            {49, 0x0020},  // space
            {36, 0xff0d},  // Return
            {53, 0xff1b},  // Escape
            {48, 0xff09},  // Tab
            {51, 0xff08},  // BackSpace
            {117, 0xffff}, // Delete
            {123, 0xff51}, // Left
            {124, 0xff53}, // Right
            {126, 0xff52}, // Up
            {125, 0xff54}, // Down
            {115, 0xff50}, // Home
            {119, 0xff57}, // End
            {116, 0xff55}, // Page_Up
            {121, 0xff56}, // Page_Down
            {110, 0xff67}, // Menu
            {27, 0x002d},  // minus
            {24, 0x003d},  // equal
            {33, 0x005b},  // bracketleft
            {30, 0x005d},  // bracketright
            {42, 0x005c},  // backslash
            {41, 0x003b},  // semicolon
            {39, 0x0027},  // apostrophe
            {43, 0x002c},  // comma
            {47, 0x002e},  // period
            {44, 0x002f},  // slash
            {50, 0x0060},  // grave
            // Keypad.
            {65, 0xffae}, // KP_Decimal
            {67, 0xffaa}, // KP_Multiply
            {69, 0xffab}, // KP_Add
            {75, 0xffaf}, // KP_Divide
            {76, 0xff8d}, // KP_Enter
            {78, 0xffad}, // KP_Subtract
            {81, 0xffbd}, // KP_Equal
            {71, 0xff0b}, // Clear
        };
        // Letters by their virtual key codes, A to Z.
        const quint32 letters[26] = {0,  11, 8,  2,  14, 3, 5,  4,  34, 38, 40, 37, 46,
                                     45, 31, 35, 12, 15, 1, 17, 32, 9,  13, 7,  16, 6};
        for (int i = 0; i < 26; ++i) {
            out.insert(letters[i], 0x61 + i);
        }
        // The top-row digits 0 to 9.
        const quint32 digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
        for (int i = 0; i < 10; ++i) {
            out.insert(digits[i], 0x30 + i);
        }
        // Keypad digits 0 to 9 (the keypad has no code 90; it is F20).
        const quint32 keypad[10] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (int i = 0; i < 10; ++i) {
            out.insert(keypad[i], 0xffb0 + i);
        }
        // F1 to F20.
        const quint32 functions[20] = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79,  80,  90};
        for (int i = 0; i < 20; ++i) {
            out.insert(functions[i], 0xffbe + i);
        }
        return out;
    }();
    return table;
}

} // namespace

std::optional<quint32> X11KeyMap::keyCode(quint32 keysym) {
    static const QHash<quint32, quint32> reverse = [] {
        QHash<quint32, quint32> out;
        for (auto it = keysyms().cbegin(); it != keysyms().cend(); ++it) {
            out.insert(it.value(), it.key());
        }
        return out;
    }();
    // Upper-case letters name the same key as lower-case ones.
    if (keysym >= 0x41 && keysym <= 0x5a) {
        keysym += 0x20;
    }
    const auto found = reverse.constFind(keysym);
    if (found == reverse.cend()) {
        return std::nullopt;
    }
    return found.value();
}

std::optional<quint32> X11KeyMap::keysym(quint32 keyCode) {
    const auto it = keysyms().constFind(keyCode);
    if (it == keysyms().constEnd()) {
        return std::nullopt;
    }
    return *it;
}

quint16 X11KeyMap::mask(quint32 carbonModifiers, const Modifiers& modifiers) {
    quint16 out = 0;
    if (carbonModifiers & HotKeyCombo::shift) {
        out |= shiftMask;
    }
    if (carbonModifiers & HotKeyCombo::control) {
        out |= controlMask;
    }
    if (carbonModifiers & HotKeyCombo::option) {
        out |= modifiers.alt;
    }
    if (carbonModifiers & HotKeyCombo::command) {
        out |= modifiers.super;
    }
    return out;
}

QList<quint16> X11KeyMap::lockVariants(const Modifiers& modifiers) {
    if (modifiers.numLock == 0 || modifiers.numLock == lockMask) {
        return {0, lockMask};
    }
    return {0, lockMask, modifiers.numLock, quint16(lockMask | modifiers.numLock)};
}

quint16 X11KeyMap::significant(const Modifiers& modifiers) {
    // Shift, Control, Mod1...Mod5.
    const quint16 all = 0x00ff & ~lockMask;
    return all & ~modifiers.numLock;
}

} // namespace quillmere
