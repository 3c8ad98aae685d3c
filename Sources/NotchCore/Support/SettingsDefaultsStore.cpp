#include "NotchCore/Support/SettingsDefaultsStore.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere {

namespace {

// QSettings treats '/' as a group separator and '\' as an escape; our keys are dotted, so both
// only ever arrive by mistake. Map them to something harmless rather than nesting groups.
QString safeKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1Char('/'), QLatin1Char('.'));
    out.replace(QLatin1Char('\\'), QLatin1Char('.'));
    return out;
}

} // namespace

SettingsDefaultsStore::SettingsDefaultsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Quillmere"),
                                            QStringLiteral("Quillmere"))) {}

SettingsDefaultsStore::SettingsDefaultsStore(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

bool SettingsDefaultsStore::contains(const QString& key) const {
    return settings_->contains(safeKey(key));
}

QVariant SettingsDefaultsStore::value(const QString& key) const {
    const QString k = safeKey(key);
    if (!settings_->contains(k)) {
        return {};
    }
    QVariant raw = settings_->value(k);
    // Files written by earlier versions hold an empty list as "@Invalid()", which reads back
    // invalid although the key exists.
    if (!raw.isValid()) {
        return QStringList{};
    }
    return raw;
}

void SettingsDefaultsStore::setValue(const QString& key, const QVariant& value) {
    // QSettings writes an empty list as "@Invalid()"; an empty value says the same to a person
    // editing the file and reads back as an empty list.
    const bool emptyList =
        (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) &&
        value.toList().isEmpty();
    settings_->setValue(safeKey(key), emptyList ? QVariant(QString()) : value);
}

void SettingsDefaultsStore::remove(const QString& key) {
    settings_->remove(safeKey(key));
}

QStringList SettingsDefaultsStore::keys() const {
    return settings_->allKeys();
}

void SettingsDefaultsStore::sync() {
    settings_->sync();
}

QString SettingsDefaultsStore::fileName() const {
    return settings_->fileName();
}

} // namespace quillmere
