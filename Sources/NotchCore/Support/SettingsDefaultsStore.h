#pragma once

#include "NotchCore/Support/DefaultsStore.h"

#include <memory>

namespace quillmere {

class FileRenameCalls;
class Scheduler;

// Settings in an INI file: by default $XDG_CONFIG_HOME/Quillmere/Quillmere.ini. The file is read
// once, when the first store of a path in the process opens it; every store of that path then
// shares its values, as they change. Changes are written on the next turn of the event loop (at
// once without one), by `sync`, and when the last store of the path goes; each write replaces the
// whole file through SafeFileWriter, so a failed one leaves the old file and raises `writeStatus`.
// Values set again as the file holds them write nothing.
// While a write has failed it is tried again on the scheduler, 2 s after the failure and then
// twice as long each time up to a minute, until one goes through.
class SettingsDefaultsStore final : public DefaultsStore {
public:
    SettingsDefaultsStore();
    explicit SettingsDefaultsStore(const QString& filePath);
    // Retries go through `scheduler` (by default the event loop's, once there is one); it must
    // outlive every store of the path.
    SettingsDefaultsStore(const QString& filePath, Scheduler& scheduler);
    // Every write of the path puts its file in place through `renames`, which must outlive every
    // store of the path. For tests.
    SettingsDefaultsStore(const QString& filePath, FileRenameCalls& renames);
    ~SettingsDefaultsStore() override;

    bool contains(const QString& key) const override;
    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    QStringList keys() const override;
    void sync() override;
    DefaultsWriteStatus& writeStatus() const override;

    QString fileName() const;
    static QString defaultFileName();

    class File;

private:
    std::shared_ptr<File> file_;
};

} // namespace quillmere
