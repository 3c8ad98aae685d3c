#pragma once

#include "NotchCore/CalendarKit/FolderWatcher.h"

#include <QSet>

#include <memory>

namespace quillmere::test {

// A folder watcher driven by the test: it records what it was asked to watch, refuses the
// folders listed in `refused`, and reports a change (of a folder or an entry) when told.
class FakeFolderWatcher final : public FolderWatcher {
public:
    struct Shared {
        QStringList watched;
        QStringList entries;
        QSet<QString> refused;
        int made = 0;
        FakeFolderWatcher* current = nullptr;
    };

    explicit FakeFolderWatcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        ++shared_->made;
        shared_->current = this;
    }
    ~FakeFolderWatcher() override {
        if (shared_->current == this) {
            shared_->current = nullptr;
        }
    }

    bool watch(const QStringList& folders) override {
        shared_->watched = folders;
        for (const QString& folder : folders) {
            if (shared_->refused.contains(folder)) {
                return false;
            }
        }
        return true;
    }

    bool watchEntries(const QStringList& paths) override {
        shared_->entries = paths;
        return true;
    }

    void fire() {
        if (onChange) {
            onChange();
        }
    }
    void fireEntry() {
        if (onEntryChange) {
            onEntryChange();
        }
    }

    // A factory for the services' setup, all of whose watchers report into `shared`.
    static std::function<std::unique_ptr<FolderWatcher>()> factory(std::shared_ptr<Shared> shared) {
        return [shared] { return std::make_unique<FakeFolderWatcher>(shared); };
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace quillmere::test
