#pragma once

#include "NotchCore/Support/DefaultsStore.h"

#include <QMap>

#include <cerrno>

namespace quillmere {

// Settings that live only as long as the object: for tests and previews.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    bool contains(const QString& key) const override { return values_.contains(key); }
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        values_.insert(key, value);
        wrote();
    }
    void remove(const QString& key) override {
        values_.remove(key);
        wrote();
    }
    QStringList keys() const override { return values_.keys(); }
    DefaultsWriteStatus& writeStatus() const override { return status_; }

    // A retry after a failed write.
    void sync() override {
        if (status_.failed()) {
            wrote();
        }
    }

    // While set, every change is kept in memory but its write fails with `errorNumber` (a full
    // disk unless told otherwise); the first change or sync after it is cleared writes again.
    void setWritesFail(bool fail, int errorNumber = ENOSPC) {
        writesFail_ = fail;
        errorNumber_ = errorNumber;
    }

private:
    void wrote() { status_.setFailed(writesFail_, errorNumber_); }

    QMap<QString, QVariant> values_;
    bool writesFail_ = false;
    int errorNumber_ = ENOSPC;
    mutable DefaultsWriteStatus status_;
};

} // namespace quillmere
