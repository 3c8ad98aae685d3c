#pragma once

#include "NotchCore/Support/DefaultsStore.h"

#include <QSettings>

#include <memory>

namespace quillmere {

// Settings in an INI file: by default $XDG_CONFIG_HOME/Quillmere/Quillmere.ini.
class SettingsDefaultsStore final : public DefaultsStore {
public:
    SettingsDefaultsStore();
    explicit SettingsDefaultsStore(const QString& filePath);

    bool contains(const QString& key) const override;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void sync() override;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace quillmere
