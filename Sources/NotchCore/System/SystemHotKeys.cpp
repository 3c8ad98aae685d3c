/*
 * Turns the desktop's shortcut records into a set of key code and Carbon modifier pairs that a hot
 * key of ours can be checked against. current(defaults) fetches the table kept under key and hands
 * it to parse. parse runs entry on each value and keeps the survivors, ignoring the table's own
 * keys. The parameterless current delegates to GnomeShortcutReader.
 */
#include "NotchCore/System/SystemHotKeys.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/System/GnomeShortcutReader.h"

#include <QVariantList>

#include <cmath>
#include <limits>
#include <optional>

namespace quillmere {

namespace {

// Bool and string variants are not numbers here, so a stored "12" or true is rejected rather than
// converted.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The integer value of a number, truncated toward zero; nullopt when it has none.
std::optional<qint64> integerOf(const QVariant& value) {
    if (!isNumber(value)) {
        return std::nullopt;
    }
    // Unsigned types are read as unsigned so that a value above qint64's maximum is rejected
    // instead of wrapping negative.
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong whole = value.toULongLong();
        if (whole > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(whole);
    }
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = value.toDouble();
        // NaN, infinities and magnitudes of 2^63 or more would overflow the cast. Other values
        // truncate toward zero: 48.9 gives 48 and -1.5 gives -1.
        if (!std::isfinite(number) || std::fabs(number) >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<qint64>(std::trunc(number));
    }
    // The remaining signed types all fit qint64.
    return value.toLongLong();
}

std::optional<QVariantMap> nonEmptyMap(const QVariant& value) {
    // Only a variant typed as QVariantMap passes; an empty map is treated like a missing one.
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    QVariantMap map = value.toMap();
    if (map.isEmpty()) {
        return std::nullopt;
    }
    return map;
}

std::optional<SystemHotKeys::Assignment> entry(const QVariant& value) {
    const auto shortcut = nonEmptyMap(value);
    if (!shortcut) {
        return std::nullopt;
    }
    const QVariant enabled = shortcut->value(QStringLiteral("enabled"));
    // The flag must be a real Bool set to true; a missing or numeric flag drops the entry.
    if (enabled.typeId() != QMetaType::Bool || !enabled.toBool()) {
        return std::nullopt;
    }
    const auto body = nonEmptyMap(shortcut->value(QStringLiteral("value")));
    if (!body) {
        return std::nullopt;
    }
    const QVariant parameters = body->value(QStringLiteral("parameters"));
    if (parameters.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = parameters.toList();
    if (list.size() < 3) {
        return std::nullopt;
    }
    // The first parameter is not used; the key code is the second and the modifier flags the
    // third.
    const auto keyCode = integerOf(list.at(1));
    const auto flags = integerOf(list.at(2));
    if (!keyCode || !flags) {
        return std::nullopt;
    }
    // 65535 marks a shortcut without a key; codes beyond 32 bits are never written.
    if (*keyCode < 0 || *keyCode == 65535 || *keyCode > std::numeric_limits<quint32>::max()) {
        return std::nullopt;
    }
    // Only flag bits 17 to 20 count, so masking before narrowing loses nothing.
    const auto cocoa = static_cast<quint32>(static_cast<quint64>(*flags) & 0x1E0000u);
    // For example, flags 0x120000 keep both bits after masking and become Carbon 0x300 (shift and
    // command).
    return SystemHotKeys::Assignment{static_cast<quint32>(*keyCode),
                                     SystemHotKeys::carbonModifiers(cocoa)};
}

} // namespace

QSet<SystemHotKeys::Assignment> SystemHotKeys::current(const DefaultsStore* defaults) {
    if (!defaults) {
        return {};
    }
    // A missing key or a value that is not a map gives an empty set.
    const QVariant table = defaults->value(key);
    if (table.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    return parse(table.toMap());
}

QSet<SystemHotKeys::Assignment> SystemHotKeys::current() {
    return GnomeShortcutReader().read();
}

QSet<SystemHotKeys::Assignment> SystemHotKeys::parse(const QVariantMap& table) {
    QSet<Assignment> out;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // Duplicate pairs from different entries collapse into one set element.
        if (const auto assignment = entry(it.value())) {
            out.insert(*assignment);
        }
    }
    return out;
}

// Each of the four Cocoa bits maps to one Carbon bit, and any other bit set in cocoa contributes
// nothing.
quint32 SystemHotKeys::carbonModifiers(quint32 cocoa) {
    quint32 out = 0;
    if (cocoa & 0x20000u) {
        out |= 0x200u; // shift
    }
    if (cocoa & 0x40000u) {
        out |= 0x1000u; // control
    }
    if (cocoa & 0x80000u) {
        out |= 0x800u; // option
    }
    if (cocoa & 0x100000u) {
        out |= 0x100u; // command
    }
    return out;
}

// Both fields are hashed, matching the defaulted operator== that compares both.
size_t qHash(const SystemHotKeys::Assignment& assignment, size_t seed) {
    return qHashMulti(seed, assignment.keyCode, assignment.modifiers);
}

} // namespace quillmere
