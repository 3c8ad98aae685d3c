/*
 * Turns raw stored setting values into typed optionals, and gives the typed reads that fetch a key
 * through the store's virtual `value` and convert it by those rules. Each conversion returns
 * nullopt for an invalid (absent) value and for any type it does not accept. Stores that write
 * nothing share one write status that the base class never sets.
 */
#include "NotchCore/Support/DefaultsStore.h"

#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// The numeric metatypes only; Bool is not among them, so each conversion checks a bool first.
bool isNumber(const QVariant& raw) {
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Trims first, so " 2.5 " gives 2.5, while "2,5" or "" gives nullopt.
std::optional<double> parseCDouble(const QString& text) {
    bool ok = false;
    // QString::toDouble always reads the C locale, whatever the process locale says.
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

// One static status shared by every store that does not override this.
DefaultsWriteStatus& DefaultsStore::writeStatus() const {
    static DefaultsWriteStatus never;
    return never;
}

std::optional<bool> DefaultsStore::toBool(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    if (raw.typeId() == QMetaType::Bool) {
        return raw.toBool();
    }
    if (isNumber(raw)) {
        return raw.toDouble() != 0.0;
    }
    if (raw.typeId() == QMetaType::QString || raw.typeId() == QMetaType::QByteArray) {
        // After trimming and lowering, " YES " reads true. Text that is neither word falls to the
        // number parse, so "0.0" is false, "2" true and "maybe" nullopt.
        const QString text = raw.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("no")) {
            return false;
        }
        if (auto number = parseCDouble(text)) {
            return *number != 0.0;
        }
    }
    return std::nullopt;
}

std::optional<double> DefaultsStore::toDouble(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    if (raw.typeId() == QMetaType::Bool) {
        return raw.toBool() ? 1.0 : 0.0;
    }
    if (isNumber(raw)) {
        return raw.toDouble();
    }
    if (raw.typeId() == QMetaType::QString || raw.typeId() == QMetaType::QByteArray) {
        // A byte array goes through QVariant's text conversion before parsing.
        return parseCDouble(raw.toString());
    }
    return std::nullopt;
}

std::optional<qint64> DefaultsStore::toInteger(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    // These types all fit in qint64 unchanged, the unsigned 32-bit maximum 4294967295 included.
    switch (raw.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return raw.toLongLong();
    // Above 2^63-1 the cast would wrap negative, so 18446744073709551615 gives nullopt.
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const auto value = raw.toULongLong();
        if (value > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(value);
    }
    default:
        break;
    }
    if (raw.typeId() == QMetaType::QString || raw.typeId() == QMetaType::QByteArray) {
        // Whole-number text is parsed exactly first, so 9007199254740993 is not rounded through a
        // double. Only when that fails does "12.9" go the double way and truncate to 12, and
        // "-12.9" to -12.
        bool ok = false;
        const qint64 whole = raw.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return whole;
        }
    }
    const auto number = toDouble(raw);
    // 2^63 is the first double past the range; anything at or beyond it cannot convert.
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<qint64>(std::trunc(*number));
}

std::optional<QString> DefaultsStore::toString(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    if (raw.typeId() == QMetaType::QString) {
        return raw.toString();
    }
    if (raw.typeId() == QMetaType::QByteArray) {
        return QString::fromUtf8(raw.toByteArray());
    }
    if (raw.typeId() == QMetaType::Double || raw.typeId() == QMetaType::Float) {
        // Seventeen significant digits bring any double back exactly, so 0.1 is written as
        // "0.10000000000000001".
        return QString::number(raw.toDouble(), 'g', 17);
    }
    if (isNumber(raw)) {
        // Integers use QVariant's own text (42 gives "42"); a bool is no number here, so it gives
        // nullopt.
        return raw.toString();
    }
    return std::nullopt;
}

std::optional<QByteArray> DefaultsStore::toData(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    if (raw.typeId() == QMetaType::QByteArray) {
        return raw.toByteArray();
    }
    if (raw.typeId() == QMetaType::QString) {
        return raw.toString().toUtf8();
    }
    return std::nullopt;
}

std::optional<QStringList> DefaultsStore::toStringList(const QVariant& raw) {
    if (!raw.isValid()) {
        return std::nullopt;
    }
    if (raw.typeId() == QMetaType::QStringList) {
        return raw.toStringList();
    }
    // The list converts only when every item does: one item with no text form, such as a bool,
    // makes the whole read nullopt rather than being dropped.
    if (raw.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& item : raw.toList()) {
            auto text = toString(item);
            if (!text) {
                return std::nullopt;
            }
            out << *text;
        }
        return out;
    }
    if (raw.typeId() == QMetaType::QString) {
        const QString text = raw.toString();
        // An empty text is the empty list, not a list holding one empty string.
        return text.isEmpty() ? QStringList{} : QStringList{text};
    }
    return std::nullopt;
}

// An absent key gives an invalid value, so each typed read returns nullopt for it.
std::optional<bool> DefaultsStore::boolValue(const QString& key) const {
    return toBool(value(key));
}
std::optional<qint64> DefaultsStore::integerValue(const QString& key) const {
    return toInteger(value(key));
}
std::optional<double> DefaultsStore::doubleValue(const QString& key) const {
    return toDouble(value(key));
}
std::optional<QString> DefaultsStore::stringValue(const QString& key) const {
    return toString(value(key));
}
std::optional<QByteArray> DefaultsStore::dataValue(const QString& key) const {
    return toData(value(key));
}
std::optional<QStringList> DefaultsStore::stringListValue(const QString& key) const {
    return toStringList(value(key));
}

} // namespace quillmere
