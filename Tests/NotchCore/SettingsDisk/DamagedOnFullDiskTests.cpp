// A damaged settings file met while the disk is full: it stays in the file's place until the
// values it gave can be written whole, nothing claims they are saved before then, and a start
// meanwhile reads every key the user had. Once there is room, the write goes through and the
// damaged version is set aside.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "FileBytes.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/Support/SettingsText.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"

#include "FullFolder.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QByteArray whole = "[General]\nsetup.shows=false\napp.language=en\nmodule.notes=false\n";

void expectTheUsersKeys(const SettingsDefaultsStore& store) {
    EXPECT_EQ(store.value(QStringLiteral("app.language")).toString(), QStringLiteral("en"));
    EXPECT_EQ(store.value(QStringLiteral("module.notes")).toString(), QStringLiteral("false"));
    EXPECT_EQ(store.value(QStringLiteral("setup.shows")).toString(), QStringLiteral("false"))
        << "no first start again";
}

QStringList damagedIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
}

} // namespace

TEST(DamagedSettingsOnFullDisk, TheDamagedVersionStaysUntilTheValuesAreWrittenWhole) {
    const struct {
        const char* why;
        QByteArray damaged;
        bool beforeTheStart;
    } cases[] = {
        {"NUL bytes while running",
         QByteArray(whole).replace("en\n", QByteArray("en\n\0\0\0\n", 7)), false},
        {"cut to half while running (in its last line)", whole.left(whole.size() - 10), false},
        {"damaged before a start", whole + "this is not a setting\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FullFolder disk;
        RecordProperty("full disk", disk.method());
        const QString folder = disk.path() + QStringLiteral("/Quillmere");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Quillmere.ini");
        ASSERT_TRUE(replaceByRename(path, c.beforeTheStart ? c.damaged : whole));
        ManualClock clock;
        FakeScheduler scheduler(clock);
        CategoryLog log("com.orvak.notch.app");
        {
            disk.fill();
            SettingsDefaultsStore store(path, scheduler);
            if (!c.beforeTheStart) {
                ASSERT_TRUE(writeInPlace(path, c.damaged));
            }
            store.setValue(QStringLiteral("standby.enabled"), true);
            store.sync();

            EXPECT_TRUE(store.writeStatus().failed());
            EXPECT_EQ(store.writeStatus().errorNumber(), ENOSPC);
            EXPECT_EQ(fileBytes(path), c.damaged) << "left in its place";
            EXPECT_EQ(damagedIn(folder), QStringList());
            EXPECT_EQ(log.count(QStringLiteral("сохранены")), 0)
                << log.messages().join('\n').toStdString();
            // A start now (after a crash, say) reads what the version holds: no first start.
            const SettingsText::Values read = SettingsText::read(fileBytes(path));
            EXPECT_EQ(read.values.value(QStringLiteral("setup.shows")).toString(),
                      QStringLiteral("false"));
            EXPECT_EQ(read.values.value(QStringLiteral("app.language")).toString(),
                      QStringLiteral("en"));

            // Room again: the retry writes the values whole and sets the damaged one aside.
            disk.free();
            scheduler.advance(scheduler.nextDueIn());
            EXPECT_FALSE(store.writeStatus().failed());
            expectTheUsersKeys(store);
        }
        expectTheUsersKeys(SettingsDefaultsStore(path));
        const QStringList aside = damagedIn(folder);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(folder + '/' + aside.first()), c.damaged);
        EXPECT_EQ(log.count(aside.first()), 1) << "said once, when saved";
    }
}
