/*
 * Converts hot key combinations to and from their stored text "modifiers:keyCode", checks whether
 * a combination is usable, renders it for display, and offers fallback combinations the desktop
 * has not already bound. Stored text is accepted only when both fields parse as decimal numbers
 * and the combination passes isValid.
 */
#include "NotchCore/System/HotKeyCombo.h"

#include "NotchCore/System/KeyCode.h"

#include <QStringList>

#include <limits>

namespace quillmere {

namespace {

// A decimal unsigned 32-bit number: digits only, nothing else.
std::optional<quint32> parseDecimal(QStringView text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // The value is accumulated in 64 bits and checked after each digit, so 4294967295 parses while
    // 4294967296 is rejected instead of wrapping around.
    quint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<quint64>(c.unicode() - u'0');
        if (value > std::numeric_limits<quint32>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<quint32>(value);
}

} // namespace

const std::array<HotKeyCombo, 6>& HotKeyCombo::candidates() {
    // Tried in this order by suggestions. These entries are not checked against isValid.
    static const std::array<HotKeyCombo, 6> list{{
        {45, option | command},
        {49, control | option},
        {42, control | option},
        {105, 0},
        {38, control | option},
        {107, 0},
    }};
    return list;
}

QString HotKeyCombo::storage() const {
    return QString::number(modifiers) + QLatin1Char(':') + QString::number(keyCode);
}

std::optional<HotKeyCombo> HotKeyCombo::fromStorage(const QString& text) {
    // Empty pieces are dropped, so "3::5" still gives two pieces and parses, while ":5" and
    // "3:5:7" fail.
    const auto pieces = QStringView(text).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2) {
        return std::nullopt;
    }
    const auto mods = parseDecimal(pieces.at(0));
    const auto key = parseDecimal(pieces.at(1));
    if (!mods || !key) {
        return std::nullopt;
    }
    // Storage puts the modifiers first, but the constructor takes the key code first.
    return HotKeyCombo{*key, *mods};
}

std::optional<HotKeyCombo> HotKeyCombo::stored(const std::optional<QString>& text) {
    // A missing text is parsed as an empty string and fails like a malformed one.
    const auto combo = fromStorage(text.value_or(QString()));
    if (!combo || !combo->isValid()) {
        return std::nullopt;
    }
    return combo;
}

QString HotKeyCombo::display() const {
    // The desktop's own order: Ctrl, Alt, Shift, Super, then the key, joined by "+".
    QStringList parts;
    if (modifiers & control) {
        parts << QStringLiteral("Ctrl");
    }
    if (modifiers & option) {
        parts << QStringLiteral("Alt");
    }
    if (modifiers & shift) {
        parts << QStringLiteral("Shift");
    }
    if (modifiers & command) {
        parts << QStringLiteral("Super");
    }
    parts << KeyName::of(keyCode).value_or(QStringLiteral("?"));
    return parts.join(QLatin1Char('+'));
}

bool HotKeyCombo::isValid() const {
    // When any bit in required is set, any key that has a name is allowed; with none of those
    // bits, only function keys are.
    if (modifiers & required) {
        return KeyName::of(keyCode).has_value();
    }
    return KeyName::isFunction(keyCode);
}

// Only an exact match of key code and modifiers counts as taken; the same key with other modifiers
// is free.
bool HotKeyCombo::isTaken(const QSet<SystemHotKeys::Assignment>& assignments) const {
    return assignments.contains({keyCode, modifiers});
}

QList<HotKeyCombo> HotKeyCombo::suggestions(const QSet<SystemHotKeys::Assignment>& excluding,
                                            int limit) {
    QList<HotKeyCombo> out;
    if (limit < 1) {
        return out;
    }
    // Candidates are taken in list order, skipping those already taken, until limit is reached.
    for (const HotKeyCombo& candidate : candidates()) {
        if (out.size() >= limit) {
            break;
        }
        if (!candidate.isTaken(excluding)) {
            out << candidate;
        }
    }
    return out;
}

ResolvedHotKeys HotKeyCombo::resolved(const std::optional<HotKeyCombo>& panel,
                                      const std::optional<HotKeyCombo>& voice) {
    // When both combos are set and equal, the voice combo is dropped and the panel keeps the
    // combination.
    if (panel && voice && *panel == *voice) {
        return {panel, std::nullopt};
    }
    return {panel, voice};
}

} // namespace quillmere
