// A settings change that could not be written reaches the file on its own once the disk takes it
// again, and the failure names the cause the system gave.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"

#include "FullFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/mount.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// What the next start reads, after a crash that wrote nothing more; "<absent>" for no value.
QString storedOnDisk(const QString& path, const QString& key) {
    return QSettings(path, QSettings::IniFormat).value(key, QStringLiteral("<absent>")).toString();
}

// A small file system of the test's own that can be made read-only and writable again.
class RemountableDisk {
public:
    RemountableDisk() {
        path_ = QDir(holder_.path()).canonicalPath() + QStringLiteral("/disk");
        QDir().mkpath(path_);
        mounted_ = ::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=1m,mode=0700") == 0;
    }
    ~RemountableDisk() {
        if (mounted_) {
            ::umount2(native().constData(), MNT_DETACH);
        }
    }
    RemountableDisk(const RemountableDisk&) = delete;
    RemountableDisk& operator=(const RemountableDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return path_; }
    bool setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", native().constData(), "tmpfs", flags, "size=1m,mode=0700") == 0;
    }

private:
    QByteArray native() const { return QFile::encodeName(path_); }

    QTemporaryDir holder_;
    QString path_;
    bool mounted_ = false;
};

} // namespace

// Fill the disk, switch a module off, free the space and wait: the file has the change, though
// nothing else changed and the program did not quit.
TEST(SettingsRetryFullDisk, TheChangeIsWrittenOnItsOwnOnceThereIsRoom) {
    FullFolder disk;
    RecordProperty("full disk", disk.method());
    const QString path = disk.path() + QStringLiteral("/Quillmere/Quillmere.ini");
    ManualClock clock;
    FakeScheduler scheduler(clock);
    CategoryLog log("com.orvak.notch.app");
    SettingsDefaultsStore store(path, scheduler);
    store.setValue(QStringLiteral("app.language"), QStringLiteral("ru"));
    store.sync();
    ASSERT_FALSE(store.writeStatus().failed());

    disk.fill();
    store.setValue(QStringLiteral("module.player"), false);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(store.writeStatus().errorNumber(), ENOSPC);
    EXPECT_EQ(log.count(QStringLiteral("No space left on device")), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(storedOnDisk(path, QStringLiteral("module.player")), QStringLiteral("<absent>"));

    // Still full at the first retry.
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_TRUE(store.writeStatus().failed());

    disk.free();
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_FALSE(store.writeStatus().failed());
    EXPECT_EQ(store.writeStatus().errorNumber(), 0);
    EXPECT_EQ(storedOnDisk(path, QStringLiteral("module.player")), QStringLiteral("false"));
    EXPECT_EQ(storedOnDisk(path, QStringLiteral("app.language")), QStringLiteral("ru"));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

// A disk that turned read-only is named as such, in the status and in the log, not as full.
TEST(SettingsRetryReadOnlyDisk, NamesTheReadOnlyDiskAndWritesOnceItIsWritable) {
    RemountableDisk disk;
    if (!disk.mounted()) {
        GTEST_SKIP() << "no file system of our own can be mounted here";
    }
    const QString path = disk.path() + QStringLiteral("/Quillmere.ini");
    ManualClock clock;
    FakeScheduler scheduler(clock);
    CategoryLog log("com.orvak.notch.app");
    SettingsDefaultsStore store(path, scheduler);
    store.setValue(QStringLiteral("app.language"), QStringLiteral("ru"));
    store.sync();
    ASSERT_FALSE(store.writeStatus().failed());

    ASSERT_TRUE(disk.setReadOnly(true));
    store.setValue(QStringLiteral("module.notes"), false);
    store.sync();
    ASSERT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(store.writeStatus().errorNumber(), EROFS);
    EXPECT_EQ(log.count(QStringLiteral("Read-only file system")), 1)
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("No space left")), 0)
        << log.messages().join('\n').toStdString();

    ASSERT_TRUE(disk.setReadOnly(false));
    scheduler.advance(scheduler.nextDueIn());
    EXPECT_FALSE(store.writeStatus().failed());
    EXPECT_EQ(storedOnDisk(path, QStringLiteral("module.notes")), QStringLiteral("false"));
}
