#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QVariantMap>

namespace quillmere {

class DefaultsStore;

// The keyboard shortcuts the desktop itself holds, so that a global hot key of ours can be
// recognised as taken. Pure functions, nothing cached: every call reads afresh.
class SystemHotKeys {
public:
    // One enabled system shortcut: a virtual key code and Carbon modifier bits (the encoding of
    // HotKeyCombo).
    struct Assignment {
        quint32 keyCode = 0;
        quint32 modifiers = 0;

        friend bool operator==(const Assignment&, const Assignment&) = default;
    };

    // The defaults domain and key of the symbolic hot-key table.
    static inline const QString domain = QStringLiteral("com.apple.symbolichotkeys");
    static inline const QString key = QStringLiteral("AppleSymbolicHotKeys");

    // The enabled shortcuts of a symbolic hot-key table kept in `defaults` under `key`; empty
    // without a store or without a table there.
    static QSet<Assignment> current(const DefaultsStore* defaults);
    // The shortcuts this desktop has bound (GNOME's keybindings); empty where the desktop does
    // not expose them.
    static QSet<Assignment> current();

    // The enabled entries of a symbolic hot-key table; entries that are not well-formed are
    // skipped.
    static QSet<Assignment> parse(const QVariantMap& table);

    // Cocoa modifier flags to Carbon bits; every other flag is dropped.
    static quint32 carbonModifiers(quint32 cocoa);
};

size_t qHash(const SystemHotKeys::Assignment& assignment, size_t seed = 0);

} // namespace quillmere
