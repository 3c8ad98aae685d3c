// Writes of the settings file and the autostart entry on a full disk: the old file stays whole
// and the failure is reported, never taken for success.
#include "FileBytes.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"

#include "FullFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QString windowFrameKey = QStringLiteral("NSWindow Frame QuillmereSettings");

// Delivers the writes the stores queued on the event loop.
void runQueuedWrites() {
    QCoreApplication::sendPostedEvents();
}

} // namespace

// One page left, as a nearly full disk has, and none at all.
class SettingsFullDisk : public ::testing::TestWithParam<qint64> {};

TEST_P(SettingsFullDisk, KeepsTheOldFileReportsTheFailureAndWritesOnceThereIsRoom) {
    FullFolder disk;
    RecordProperty("full disk", disk.method());
    const QString path = disk.path() + QStringLiteral("/Quillmere/Quillmere.ini");
    // Larger than the page left, like a settings file after some use.
    const QByteArray blocks(6000, 'b');
    {
        SettingsDefaultsStore store(path);
        store.setValue(QStringLiteral("app.language"), QStringLiteral("ru"));
        store.setValue(QStringLiteral("app.showsSetup"), false);
        store.setValue(QStringLiteral("planner.focusBlocks"), blocks);
        store.sync();
        ASSERT_FALSE(store.writeStatus().failed());
    }
    const QByteArray old = fileBytes(path);
    ASSERT_TRUE(old.contains("app.language=ru")) << old.constData();

    disk.fill(GetParam());
    SettingsDefaultsStore store(path);
    QSignalSpy changes(&store.writeStatus(), &DefaultsWriteStatus::failedChanged);
    store.setValue(windowFrameKey, QStringLiteral("10 20 660 480"));
    runQueuedWrites();
    EXPECT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(fileBytes(path), old);
    EXPECT_EQ(QDir(disk.path() + QStringLiteral("/Quillmere")).entryList(QDir::Files),
              QStringList{QStringLiteral("Quillmere.ini")});
    // The change holds while the program runs.
    EXPECT_EQ(store.stringValue(windowFrameKey), QStringLiteral("10 20 660 480"));

    // Another change on the full disk fails alike and says nothing new.
    store.setValue(windowFrameKey, QStringLiteral("30 40 660 480"));
    runQueuedWrites();
    EXPECT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(fileBytes(path), old);

    // With room again, the next change writes everything kept in memory.
    disk.free();
    store.setValue(QStringLiteral("module.player"), false);
    runQueuedWrites();
    EXPECT_FALSE(store.writeStatus().failed());
    EXPECT_EQ(changes.count(), 2);
    const QByteArray now = fileBytes(path);
    EXPECT_TRUE(now.contains("NSWindow%20Frame%20QuillmereSettings=30 40 660 480"))
        << now.constData();
    EXPECT_TRUE(now.contains("module.player=false")) << now.constData();
    EXPECT_TRUE(now.contains("app.language=ru")) << now.constData();
}

// Changes left unwritten on a full disk go out with the program's last write, once there is
// room; a store that goes writes nothing (the process may be ending, its words torn down).
TEST_P(SettingsFullDisk, WritesWhatFailedWithTheLastWrite) {
    FullFolder disk;
    const QString path = disk.path() + QStringLiteral("/Quillmere.ini");
    disk.fill(GetParam());
    {
        SettingsDefaultsStore store(path);
        store.setValue(QStringLiteral("pages.order"), QString(8000, QLatin1Char('p')));
        store.sync();
        EXPECT_TRUE(store.writeStatus().failed());
        EXPECT_FALSE(QFileInfo::exists(path));
        disk.free();
        store.sync();
        EXPECT_FALSE(store.writeStatus().failed());
    }
    EXPECT_EQ(SettingsDefaultsStore(path).stringValue(QStringLiteral("pages.order")),
              QString(8000, QLatin1Char('p')));
}

INSTANTIATE_TEST_SUITE_P(Space, SettingsFullDisk, ::testing::Values(qint64(4096), qint64(0)));

TEST(AutostartFullDisk, SwitchingOnFailsLeavesNoEmptyEntryAndTheSwitchGoesBack) {
    FullFolder disk;
    RecordProperty("full disk", disk.method());
    const QString folder = disk.path() + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir().mkpath(folder));
    AutostartLoginItem item(folder, QStringLiteral("/bin/sh"));
    disk.fill();

    EXPECT_TRUE(item.registerItem().has_value());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_EQ(item.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{});

    const LaunchAtLogin::Context context{true, &item};
    EXPECT_EQ(LaunchAtLogin::set(true, context).kind(), LaunchAtLogin::Result::Kind::failed);

    SettingsDefaultsStore store(disk.path() + QStringLiteral("/unused.ini"));
    Preferences preferences(store);
    preferences.onLaunchAtLoginChange = [&](bool on) { return LaunchAtLogin::set(on, context); };
    preferences.setLaunchAtLogin(true);
    EXPECT_FALSE(preferences.launchAtLogin());
    EXPECT_TRUE(preferences.launchNote().has_value());

    // With room, it is written whole.
    disk.free();
    preferences.setLaunchAtLogin(true);
    EXPECT_TRUE(preferences.launchAtLogin());
    EXPECT_EQ(fileBytes(item.entryPath()),
              *AutostartLoginItem::entryText(QStringLiteral("/bin/sh")));
    EXPECT_EQ(item.status(), LaunchAtLogin::Status::enabled);
}

// An entry written before stays as it was when a new one cannot be written.
TEST(AutostartFullDisk, AFailedRewriteKeepsTheOldEntry) {
    FullFolder disk;
    const QString folder = disk.path() + QStringLiteral("/autostart");
    AutostartLoginItem item(folder, QStringLiteral("/bin/sh"));
    ASSERT_EQ(item.registerItem(), std::nullopt);
    const QByteArray old = fileBytes(item.entryPath());

    AutostartLoginItem moved(folder, QStringLiteral("/usr/bin/env"));
    disk.fill();
    EXPECT_TRUE(moved.registerItem().has_value());
    EXPECT_EQ(fileBytes(item.entryPath()), old);
}
