#pragma once

#include "NotchCore/Support/DefaultsStore.h"

#include <memory>

namespace quillmere {

class FileRenameCalls;
class Scheduler;

// Settings in an INI file: by default $XDG_CONFIG_HOME/Quillmere/Quillmere.ini. The file is read
// once, when the first store of a path in the process opens it, key by key (IniReader): every
// store of that path then shares its values, as they change. Changes are written on the next turn
// of the event loop (at once without one) and by `sync`, never as a store goes (the program's end
// writes with `sync` while it still runs); each write replaces the whole file through
// SafeFileWriter, so a failed one leaves the old file and raises `writeStatus`. Values set again
// as the file holds them write nothing. Before a write, another program's version is taken in:
// joined key by key; a damaged one (lines that do not read) gives its keys, takes none away and
// is set aside as the values replace it; one that another program holds open for writing, or
// that may be its write still going on, is not replaced until that program lets it go (up to
// half a minute).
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

    // Only the running instance changes its settings file. Until `takeOver`, the file of `path`
    // is only read by this process: its stores keep their changes in memory, and nothing of the
    // file is set aside, joined or written. `takeOver` then takes in the file and writes what
    // waits. A path is the process's to change unless `readOnly` was called for it.
    static void readOnly(const QString& path);
    static void takeOver(const QString& path);

    class File;

private:
    std::shared_ptr<File> file_;
};

} // namespace quillmere
