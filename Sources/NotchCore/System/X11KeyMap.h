#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

namespace quillmere {

// How our stored hot keys (virtual key codes of the ANSI layout, Carbon modifier bits) are named
// to an X server: key codes become keysyms, which the server's keymap turns into its own key
// codes, and Carbon bits become X modifier masks (command is Super, option Alt).
class X11KeyMap {
public:
    // The X modifier masks.
    static constexpr quint16 shiftMask = 1;
    static constexpr quint16 lockMask = 2;
    static constexpr quint16 controlMask = 4;
    static constexpr quint16 mod1Mask = 8;
    static constexpr quint16 mod2Mask = 16;
    static constexpr quint16 mod4Mask = 64;

    // Where the server put the modifiers that have no fixed mask.
    struct Modifiers {
        quint16 alt = mod1Mask;
        quint16 super = mod4Mask;
        quint16 numLock = mod2Mask;
    };

    // The keysym of a virtual key code (lower-case letters, keypad keys as keypad keysyms);
    // nullopt for a code without an X counterpart.
    static std::optional<quint32> keysym(quint32 keyCode);
    // The virtual key code of a keysym, upper-case letters as their keys; nullopt for a keysym
    // that names none of our keys (Cyrillic letters, media keys).
    static std::optional<quint32> keyCode(quint32 keysym);

    // The X mask of Carbon modifier bits; bits other than the four are dropped.
    static quint16 mask(quint32 carbonModifiers, const Modifiers& modifiers);

    // The lock states a grab has to cover so that the key works with Caps Lock and Num Lock on:
    // none, Caps Lock, Num Lock, both.
    static QList<quint16> lockVariants(const Modifiers& modifiers);

    // The modifier masks that tell one combination from another in a key event: Shift, Control
    // and Mod1 to Mod5 without Num Lock. Caps Lock, Num Lock and the pointer buttons do not count.
    static quint16 significant(const Modifiers& modifiers);
};

} // namespace quillmere
