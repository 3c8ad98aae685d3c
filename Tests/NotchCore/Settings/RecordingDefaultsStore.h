#pragma once

#include "NotchCore/Support/MemoryDefaultsStore.h"

#include <QStringList>

namespace quillmere::test {

// An in-memory store that remembers every write and removal, in order ("set key" / "remove key").
class RecordingDefaultsStore final : public DefaultsStore {
public:
    bool contains(const QString& key) const override { return store_.contains(key); }
    QVariant value(const QString& key) const override { return store_.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        log << QStringLiteral("set ") + key;
        store_.setValue(key, value);
    }
    void remove(const QString& key) override {
        log << QStringLiteral("remove ") + key;
        store_.remove(key);
    }
    QStringList keys() const override { return store_.keys(); }

    // Seeds a value without recording it.
    void seed(const QString& key, const QVariant& value) { store_.setValue(key, value); }

    QStringList log;

private:
    MemoryDefaultsStore store_;
};

} // namespace quillmere::test
