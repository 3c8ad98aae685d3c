#pragma once

#include "NotchCore/Support/DefaultsStore.h"

#include <QMap>

namespace quillmere {

// Settings that live only as long as the object: for tests and previews.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    bool contains(const QString& key) const override { return values_.contains(key); }
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override {
        values_.insert(key, value);
    }
    void remove(const QString& key) override { values_.remove(key); }
    QStringList keys() const override { return values_.keys(); }

private:
    QMap<QString, QVariant> values_;
};

} // namespace quillmere
