#pragma once

#include "NotchCore/Support/FileProblem.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace quillmere {

// Whether a store's changes reach permanent storage. A write that fails leaves the file as it
// was and sets `failed` with the system's error number; the changes stay in memory and go out
// with the next write (a store that can retries on its own), and the next write that succeeds
// clears it. Signals come on the thread that owns the object (the main one).
class DefaultsWriteStatus final : public QObject {
    Q_OBJECT

public:
    bool failed() const { return failed_; }
    // The errno of the last failed write, 0 when the system gave none or nothing failed.
    int errorNumber() const { return failure_.errorNumber; }
    // The last failed write: its errno, and whether the file or its folder was the cause.
    const FileProblem::Failure& failure() const { return failure_; }

    void setFailed(bool value, int errorNumber = 0) {
        setFailed(value, FileProblem::Failure{errorNumber, FileProblem::Subject::folder, {}});
    }
    void setFailed(bool value, const FileProblem::Failure& failure) {
        const FileProblem::Failure kept = value ? failure : FileProblem::Failure{};
        const bool flipped = failed_ != value;
        const bool newCause = failure_ != kept;
        failed_ = value;
        failure_ = kept;
        if (flipped) {
            emit failedChanged();
        }
        if (newCause) {
            emit errorNumberChanged();
        }
    }

signals:
    void failedChanged();
    void errorNumberChanged();

private:
    bool failed_ = false;
    FileProblem::Failure failure_;
};

// The user's settings: a flat map from dotted keys to values. Production keeps them in an INI file
// (SettingsDefaultsStore); tests use MemoryDefaultsStore.
//
// Typed reads convert the stored value, because an INI file gives every scalar back as text:
//  - bool: a stored bool; the texts "true"/"yes"/"1" and "false"/"no"/"0" (any case); a number
//    is true when it is not zero. Anything else is "not a bool" (nullopt).
//  - integer: a stored integer; a stored double or a decimal text in the C locale, truncated
//    toward zero; out-of-range or non-finite values are nullopt.
//  - double: a stored number, or a decimal text in the C locale (never the user's locale).
//  - string: a stored text, or a stored number written in the C locale.
//  - data: a stored byte array, or the UTF-8 bytes of a stored text.
//  - string list: a stored list; a single stored text is a one-element list (INI files store a
//    one-element list as a plain text) and an empty text the empty list (how the INI store
//    writes one); a stored empty list reads back as an empty list.
// A key that is absent reads as nullopt in every typed read; `contains` tells presence.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual bool contains(const QString& key) const = 0;
    // The raw stored value; invalid when absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes to permanent storage; after a failed write, tries it again.
    virtual void sync() {}
    // How writing went; a store that keeps nothing on disk never fails.
    virtual DefaultsWriteStatus& writeStatus() const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;

    // Conversions of a raw value by the rules above, for stores and tests alike.
    static std::optional<bool> toBool(const QVariant& raw);
    static std::optional<qint64> toInteger(const QVariant& raw);
    static std::optional<double> toDouble(const QVariant& raw);
    static std::optional<QString> toString(const QVariant& raw);
    static std::optional<QByteArray> toData(const QVariant& raw);
    static std::optional<QStringList> toStringList(const QVariant& raw);
};

} // namespace quillmere
