#pragma once

#include "NotchCore/System/SystemHotKeys.h"

#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

struct ResolvedHotKeys;

// A global hot key: a virtual key code and Carbon modifier bits. Stored as "<modifiers>:<key>"
// in decimal (6400:49 is control-option-command Space).
struct HotKeyCombo {
    quint32 keyCode = 0;
    quint32 modifiers = 0;

    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;
    // Command, option and control; shift is not one of them.
    static constexpr quint32 required = 0x1900;

    // The suggestions the settings offer, in order of preference.
    static const std::array<HotKeyCombo, 6>& candidates();
    static constexpr int suggestionLimit = 4;

    // The stored text.
    QString storage() const;
    // The combination a stored text names, validity aside; nullopt when the text does not parse.
    static std::optional<HotKeyCombo> fromStorage(const QString& text);
    // The loading rule of the appearance settings: a stored text that parses to a valid
    // combination, else nullopt.
    static std::optional<HotKeyCombo> stored(const std::optional<QString>& text);

    // As the desktop writes it: the modifiers in the order Ctrl, Alt, Shift, Super, then the
    // key's name ("?" for a key without one), joined by "+", as in "Ctrl+Alt+Space".
    QString display() const;
    // With command, option or control: any named key. Otherwise only F1 to F20.
    bool isValid() const;
    // Whether a system shortcut holds exactly this key and these modifiers.
    bool isTaken(const QSet<SystemHotKeys::Assignment>& assignments) const;

    // The first `limit` candidates that no system shortcut holds; empty for a limit below 1.
    static QList<HotKeyCombo> suggestions(const QSet<SystemHotKeys::Assignment>& excluding,
                                          int limit);

    // The keys to register: the panel key as it is, the dictation key only when it differs.
    static ResolvedHotKeys resolved(const std::optional<HotKeyCombo>& panel,
                                    const std::optional<HotKeyCombo>& voice);

    friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;
};

// The panel and dictation keys that are to be registered.
struct ResolvedHotKeys {
    std::optional<HotKeyCombo> panel;
    std::optional<HotKeyCombo> voice;

    friend bool operator==(const ResolvedHotKeys&, const ResolvedHotKeys&) = default;
};

} // namespace quillmere
