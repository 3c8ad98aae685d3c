// Another program damages the settings file (cut short, written over with garbage) or removes
// it. A damaged version never counts as "every key removed": it is set aside under a fresh name,
// said in the log, and the program's values are written whole. A removed file is another
// program's removal of its keys, as the join takes any change of a key. A version written into the
// file in place right after a write is joined by the next.
#include "CategoryLog.h"
#include "FileBytes.h"
#include "InterposedFileRenames.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QByteArray wholeSettings =
    "[General]\nalpha=1\nbeta=two words\ngamma=3\nwindow.height=480\nwindow.width=640\n";

// The damaged forms: what another program leaves when it is stopped half way through a write,
// or writes something that is no settings file.
struct Damage {
    const char* why;
    QByteArray bytes;
};
const Damage damages[] = {
    {"cut half way", wholeSettings.left(wholeSettings.size() / 2)},
    {"cut at a value", wholeSettings.left(wholeSettings.indexOf("gamma=3") + 6)},
    {"cut in a section's name", "[General]\nalpha=1\n[wind"},
    {"garbage with an equals sign", QByteArray("\x01\x02garbage\xff\xfe=zz\n")},
    {"text with no key", "this is not a settings file\n"},
    {"not UTF-8", "[General]\nalpha=\xe9t\xe9\n"},
};

QStringList damagedBeside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
}

void expectEveryKey(const SettingsDefaultsStore& store, const QString& alpha) {
    EXPECT_EQ(store.value(QStringLiteral("alpha")).toString(), alpha);
    EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("two words"));
    EXPECT_EQ(store.value(QStringLiteral("gamma")).toString(), QStringLiteral("3"));
    EXPECT_EQ(store.value(QStringLiteral("window.height")).toInt(), 480);
    EXPECT_EQ(store.value(QStringLiteral("window.width")).toInt(), 640);
}

} // namespace

// While the program runs: the next write keeps every key, and the damaged version stays, named.
TEST(DamagedSettings, ADamagedVersionWrittenWhileRunningIsSetAsideAndEveryKeyStays) {
    for (const bool inPlace : {false, true}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(testing::Message() << damage.why << (inPlace ? ", in place" : ""));
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("Quillmere"));
            const QString path = folder + QStringLiteral("/Quillmere.ini");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(replaceByRename(path, wholeSettings));
            {
                SettingsDefaultsStore store(path);
                expectEveryKey(store, QStringLiteral("1"));
                ASSERT_TRUE(inPlace ? writeInPlace(path, damage.bytes)
                                    : replaceByRename(path, damage.bytes));
                CategoryLog log("com.orvak.notch.app");

                store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
                store.sync();

                expectEveryKey(store, QStringLiteral("ours"));
                const QStringList aside = damagedBeside(folder);
                ASSERT_EQ(aside.size(), 1);
                EXPECT_EQ(fileBytes(folder + '/' + aside.first()), damage.bytes);
                EXPECT_EQ(log.count(aside.first()), 1) << "named in the log";
                EXPECT_FALSE(store.writeStatus().failed());
            }
            // The next start finds every key.
            const SettingsDefaultsStore store(path);
            expectEveryKey(store, QStringLiteral("ours"));
        }
    }
}

// Nothing changed after another program damaged the file: the store's end still sets it aside
// and writes the values whole, so that the next start finds them.
TEST(DamagedSettings, ADamagedVersionLeftAtTheEndIsSetAsideAsTheStoreGoes) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, wholeSettings));
        {
            const SettingsDefaultsStore store(path);
            expectEveryKey(store, QStringLiteral("1"));
            ASSERT_TRUE(writeInPlace(path, damage.bytes));
        }
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), damage.bytes);
        const SettingsDefaultsStore store(path);
        expectEveryKey(store, QStringLiteral("1"));
    }
    // A whole version, the user's own edit, stays as its writer laid it out.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, wholeSettings));
    const QByteArray edited = "; mine\n[General]\nbeta = edited\n";
    {
        const SettingsDefaultsStore store(path);
        ASSERT_TRUE(writeInPlace(path, edited));
    }
    EXPECT_EQ(fileBytes(path), edited);
    EXPECT_EQ(damagedBeside(dir.path()), QStringList());
}

// At the start: nothing of a damaged file is taken as settings, and it stays, named. (A file cut
// right at a line's end reads as one an editor saved without its last line break: with no version
// known before it, nothing shows it is not whole.)
TEST(DamagedSettings, ADamagedFileFoundAtTheStartIsSetAsideUnread) {
    for (const Damage& damage : damages) {
        if (damage.bytes.endsWith("gamma=")) {
            continue;
        }
        SCOPED_TRACE(damage.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, damage.bytes));
        CategoryLog log("com.orvak.notch.app");

        SettingsDefaultsStore store(path);

        EXPECT_EQ(store.keys(), QStringList());
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), damage.bytes);
        EXPECT_EQ(log.count(aside.first()), 1);
        store.setValue(QStringLiteral("alpha"), QStringLiteral("new"));
        store.sync();
        EXPECT_EQ(fileBytes(path), "[General]\nalpha=new\n");
    }
}

// Another program's version that a write replaced and kept: one that does not read as a whole
// settings file is not joined, at the start or by the write that replaced it, but set aside.
TEST(DamagedSettings, ADamagedKeptVersionIsSetAsideNotJoined) {
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, wholeSettings));
        const QString kept =
            dir.filePath(QStringLiteral(".Quillmere.ini.quillmere-whole-0-0-0-AbCdEf"));
        ASSERT_TRUE(replaceByRename(kept, damage.bytes));

        SettingsDefaultsStore store(path);

        EXPECT_FALSE(QFile::exists(kept));
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), damage.bytes);
        EXPECT_EQ(store.keys().size(), 5) << store.keys().join(',').toStdString();
        expectEveryKey(store, QStringLiteral("1"));
    }
}

// A kept version that holds nothing the file does not goes at the start: there is nothing to
// write, and no write would come to remove it.
TEST(DamagedSettings, AKeptVersionThatAddsNothingGoesAtTheStart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, wholeSettings));
    const QString kept =
        dir.filePath(QStringLiteral(".Quillmere.ini.quillmere-whole-0-0-0-AbCdEf"));
    ASSERT_TRUE(replaceByRename(kept, "[General]\nalpha=1\n"));

    const SettingsDefaultsStore store(path);

    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_EQ(fileBytes(path), wholeSettings) << "nothing written";
    expectEveryKey(store, QStringLiteral("1"));
}

// Another program removed the file: its keys are removed, all but the ones changed here since.
TEST(DamagedSettings, AFileRemovedByAnotherProgramTakesItsKeysAlong) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, wholeSettings));
    SettingsDefaultsStore store(path);
    store.setValue(QStringLiteral("alpha"), QStringLiteral("changed before"));
    store.sync();
    store.setValue(QStringLiteral("beta"), QStringLiteral("changed since"));
    ASSERT_TRUE(QFile::remove(path));

    store.sync();

    EXPECT_EQ(fileBytes(path), "[General]\nbeta=changed since\n");
    EXPECT_EQ(store.keys(), QStringList{QStringLiteral("beta")});
}

// Another program writes the file in place (as an editor saves) right after a write put it
// there: that version is not taken for the store's own, and the next write joins it.
TEST(DamagedSettings, AVersionWrittenInPlaceRightAfterAWriteIsJoinedByTheNext) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, "[General]\nalpha=1\n"));
    InterposedFileRenames renames;
    SettingsDefaultsStore store(path, renames);
    bool wrote = false;
    renames.afterExchange = [&] {
        if (!wrote) {
            wrote = writeInPlace(path, "[General]\nalpha=2\ntheirs=1\n");
        }
    };
    store.setValue(QStringLiteral("alpha"), QStringLiteral("2"));
    store.sync();
    ASSERT_TRUE(wrote) << "the other program wrote in between";

    store.setValue(QStringLiteral("beta"), QStringLiteral("3"));
    store.sync();

    EXPECT_EQ(fileBytes(path), "[General]\nalpha=2\nbeta=3\ntheirs=1\n");
    EXPECT_EQ(store.value(QStringLiteral("theirs")).toString(), QStringLiteral("1"));
}

// An editor that saves without the last line break: while the program runs, a version that keeps
// every key is the user's edit and joined; at the start, such a file is read.
TEST(DamagedSettings, AnEditWithoutTheLastLineBreakIsTheUsersOwn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, wholeSettings));
    QByteArray edited = wholeSettings;
    edited.replace("beta=two words", "beta=edited");
    edited.chop(1);
    {
        SettingsDefaultsStore store(path);
        ASSERT_TRUE(writeInPlace(path, edited));
        store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
        store.sync();
        EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("edited"));
        EXPECT_EQ(store.value(QStringLiteral("window.width")).toInt(), 640);
    }
    EXPECT_EQ(damagedBeside(dir.path()), QStringList());
    ASSERT_TRUE(replaceByRename(path, edited));
    const SettingsDefaultsStore store(path);
    EXPECT_EQ(store.keys().size(), 5);
    EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("edited"));
    EXPECT_EQ(damagedBeside(dir.path()), QStringList());
}
