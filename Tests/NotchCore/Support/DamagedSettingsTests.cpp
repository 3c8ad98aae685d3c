// Another program leaves a version of the settings file (the user's editor, a dotfile manager, a
// writer stopped half way, `cp` or a shell's redirection that empties the file and writes it a
// moment later, garbage) or removes it. No version loses a key of the user's: every key a version
// reads is taken; one with lines that do not read takes none away, is set aside under a fresh name
// and said once in the log; one that may be a write still going on is looked at again once that
// write is over. A removed file takes its keys along, as the join takes any change of a key.
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "FileBytes.h"
#include "InterposedFileRenames.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QByteArray wholeSettings =
    "[General]\nalpha=1\nbeta=two words\ngamma=3\nwindow.height=480\nwindow.width=640\n";

// Versions another program leaves in the file's place. `damaged`: lines that do not read; `alpha`:
// what the version says of alpha, where it says it.
struct Version {
    const char* why;
    QByteArray bytes;
    bool damaged;
    const char* alpha;
};
const Version versions[] = {
    {"a '#' comment", "# my settings\n" + wholeSettings, false, "1"},
    {"a comment and an edit",
     "; mine\n# also mine\n" + QByteArray(wholeSettings).replace("alpha=1", "alpha=edited"), false,
     "edited"},
    {"DEL in a value", QByteArray(wholeSettings).replace("alpha=1", "alpha=a\x7f"), false, "a\x7f"},
    {"a line without an equals sign",
     QByteArray(wholeSettings).replace("gamma=3\n", "gamma=3\nthis is not a setting\n"), true, "1"},
    {"NUL bytes", QByteArray(wholeSettings).replace("alpha=1", QByteArray("alpha=1\0\0\0", 10)),
     true, "1"},
    {"NUL bytes only", QByteArray(64, '\0'), true, "1"},
    {"cut half way", wholeSettings.left(wholeSettings.size() / 2), true, "1"},
    {"cut in a section's name", "[General]\nalpha=2\n[wind", true, "2"},
    {"garbage with an equals sign", QByteArray("\x01\x02garbage\xff\xfe=zz\n"), true, "1"},
    {"text with no key", "this is not a settings file\n", true, "1"},
    {"not UTF-8", "[General]\nalpha=\xe9t\xe9\n", true, "1"},
};

QStringList damagedBeside(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
}

void expectEveryKey(const SettingsDefaultsStore& store, const QString& alpha,
                    const QString& gamma = QStringLiteral("3")) {
    EXPECT_EQ(store.value(QStringLiteral("alpha")).toString(), alpha);
    EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("two words"));
    EXPECT_EQ(store.value(QStringLiteral("gamma")).toString(), gamma);
    EXPECT_EQ(store.value(QStringLiteral("window.height")).toInt(), 480);
    EXPECT_EQ(store.value(QStringLiteral("window.width")).toInt(), 640);
}

// Every way a write of `text` can be cut: at each line's end and inside each line, from nothing
// to one byte short.
QList<QByteArray> cutsOf(const QByteArray& text) {
    QList<QByteArray> cuts;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (at == 0 || text.at(at - 1) == '\n' || text.at(at) == '=' || text.at(at - 1) == '=') {
            cuts.append(text.left(at));
        }
    }
    return cuts;
}

// Another program writing the file in place: emptied when it opens it, then written as it goes,
// and held open until it is done.
class InPlaceWriter {
public:
    explicit InPlaceWriter(const QString& path) : file_(path) {
        EXPECT_TRUE(file_.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    void write(const QByteArray& bytes) {
        EXPECT_EQ(file_.write(bytes), bytes.size());
        EXPECT_TRUE(file_.flush());
    }
    void finish(const QByteArray& rest) {
        write(rest);
        file_.close();
    }

private:
    QFile file_;
};

// A whole settings file in a folder of its own and its store, whose waits run on a manual clock.
// `written`: whether the file was written.
struct WaitingStore {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    bool written = replaceByRename(path, wholeSettings);
    ManualClock clock;
    FakeScheduler scheduler{clock};
    SettingsDefaultsStore store{path, scheduler};

    // Ends the wait for another program's write: by the program's last write, or by letting the
    // time it waits pass.
    void endTheWait(bool lastWrite) {
        if (lastWrite) {
            store.sync();
        } else {
            QCoreApplication::processEvents();
            scheduler.advance(60);
        }
    }
};

} // namespace

// While the program runs: each version is taken in by the next write, and every key of the
// user's stays; a damaged one is set aside, named once, and what it says is taken.
TEST(DamagedSettings, EveryVersionLeftWhileRunningKeepsEveryKey) {
    for (const bool inPlace : {false, true}) {
        for (const Version& version : versions) {
            SCOPED_TRACE(testing::Message() << version.why << (inPlace ? ", in place" : ""));
            QTemporaryDir dir;
            const QString folder = dir.filePath(QStringLiteral("Quillmere"));
            const QString path = folder + QStringLiteral("/Quillmere.ini");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(replaceByRename(path, wholeSettings));
            {
                SettingsDefaultsStore store(path);
                expectEveryKey(store, QStringLiteral("1"));
                ASSERT_TRUE(inPlace ? writeInPlace(path, version.bytes)
                                    : replaceByRename(path, version.bytes));
                CategoryLog log("com.orvak.notch.app");

                store.setValue(QStringLiteral("gamma"), QStringLiteral("ours"));
                store.sync();

                expectEveryKey(store, QString::fromUtf8(version.alpha), QStringLiteral("ours"));
                const QStringList aside = damagedBeside(folder);
                ASSERT_EQ(aside.size(), version.damaged ? 1 : 0);
                if (version.damaged) {
                    EXPECT_EQ(fileBytes(folder + '/' + aside.first()), version.bytes);
                    EXPECT_EQ(log.count(aside.first()), 1) << "named in the log once";
                }
                EXPECT_FALSE(store.writeStatus().failed());
                store.sync();
                EXPECT_EQ(damagedBeside(folder).size(), aside.size());
            }
            // The next start finds every key.
            const SettingsDefaultsStore store(path);
            expectEveryKey(store, QString::fromUtf8(version.alpha), QStringLiteral("ours"));
        }
    }
}

// Nothing changed after another program left a damaged version: the program's last write still
// sets it aside, names it and writes the values whole, so that the next start finds them. A whole
// version, the user's own edit, stays as its writer laid it out.
TEST(DamagedSettings, ADamagedVersionLeftAtTheEndIsSetAsideByTheLastWrite) {
    for (const Version& version : versions) {
        SCOPED_TRACE(version.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, wholeSettings));
        CategoryLog log("com.orvak.notch.app");
        {
            SettingsDefaultsStore store(path);
            ASSERT_TRUE(writeInPlace(path, version.bytes));
            store.sync();
        }
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), version.damaged ? 1 : 0);
        if (!version.damaged) {
            EXPECT_EQ(fileBytes(path), version.bytes) << "not written";
            continue;
        }
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), version.bytes);
        EXPECT_EQ(log.count(aside.first()), 1);
        const SettingsDefaultsStore store(path);
        expectEveryKey(store, QString::fromUtf8(version.alpha));
    }
}

// At the start: every key a version reads is taken, of a damaged one too (a file cut in half
// keeps its first half), and the start is no first start; the first write sets a damaged one
// aside, named, and writes what was read whole. A whole one is left as it is.
TEST(DamagedSettings, AVersionFoundAtTheStartGivesEveryKeyItReads) {
    for (const Version& version : versions) {
        SCOPED_TRACE(version.why);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, version.bytes));
        CategoryLog log("com.orvak.notch.app");

        SettingsDefaultsStore store(path);
        // Each line of the user's the version still holds whole gives its key.
        for (const QByteArray& line : wholeSettings.split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0 && version.bytes.contains(line + '\n')) {
                EXPECT_EQ(store.value(QString::fromLatin1(line.left(equals))).toString(),
                          QString::fromUtf8(line.mid(equals + 1)));
            }
        }
        if (version.bytes.contains("alpha=") && QByteArray(version.alpha) != "1") {
            EXPECT_EQ(store.value(QStringLiteral("alpha")).toString(),
                      QString::fromUtf8(version.alpha));
        }
        const QStringList keys = store.keys();
        store.sync();

        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), version.damaged ? 1 : 0);
        if (version.damaged) {
            EXPECT_EQ(fileBytes(dir.filePath(aside.first())), version.bytes);
            EXPECT_EQ(log.count(aside.first()), 1);
            EXPECT_EQ(SettingsDefaultsStore(path).keys(), keys) << "written whole";
        } else {
            EXPECT_EQ(fileBytes(path), version.bytes) << "not written";
        }
    }
}

// Another program writes the file in place while the program changes a setting: cut at every
// line and inside one (emptied first of all), and finished a moment later. The write waits for it,
// then joins it: every key of the user's stays, the program's change and the other's edit too.
TEST(DamagedSettings, AVersionStillBeingWrittenIsJoinedOnceItIsDone) {
    const QByteArray edited = QByteArray(wholeSettings).replace("beta=two words", "beta=theirs");
    for (const QByteArray& cut : cutsOf(edited)) {
        SCOPED_TRACE(testing::Message() << "cut after " << cut.size() << " bytes");
        WaitingStore settings;
        ASSERT_TRUE(settings.written);
        auto& [dir, path, written, clock, scheduler, store] = settings;
        InPlaceWriter writer(path);
        writer.write(cut);

        store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
        QCoreApplication::processEvents();
        scheduler.advance(5);

        EXPECT_EQ(fileBytes(path), cut) << "nothing written over another program's write";
        EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("two words"));
        writer.finish(edited.mid(cut.size()));
        scheduler.advance(3);

        EXPECT_EQ(store.value(QStringLiteral("alpha")).toString(), QStringLiteral("ours"));
        EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("theirs"));
        EXPECT_EQ(store.keys().size(), 5);
        EXPECT_EQ(fileBytes(path), QByteArray(edited).replace("alpha=1", "alpha=ours"));
        EXPECT_EQ(damagedBeside(dir.path()), QStringList());
        EXPECT_EQ(scheduler.pendingCount(), 0);
    }
}

// A program that holds the emptied file open past the wait, or at the program's last write: the
// version is set aside as it is (what that program writes next goes there, kept and named), and
// every key of the user's is written whole.
TEST(DamagedSettings, AVersionHeldOpenTooLongIsSetAsideWithWhatFollows) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "the last write" : "past the wait");
        WaitingStore settings;
        ASSERT_TRUE(settings.written);
        auto& [dir, path, written, clock, scheduler, store] = settings;
        InPlaceWriter writer(path);
        CategoryLog log("com.orvak.notch.app");

        store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
        settings.endTheWait(last);
        writer.finish("[General]\ntheirs=1\n");

        expectEveryKey(SettingsDefaultsStore(path), QStringLiteral("ours"));
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(dir.filePath(aside.first())), "[General]\ntheirs=1\n");
        EXPECT_EQ(log.count(aside.first()), 1);
    }
}

// A version emptied by another program that then lets it go takes nothing away: it is written
// over whole.
TEST(DamagedSettings, AnEmptiedFileTakesNoKeyAway) {
    WaitingStore settings;
    ASSERT_TRUE(settings.written);
    auto& [dir, path, written, clock, scheduler, store] = settings;
    ASSERT_TRUE(writeInPlace(path, {}));

    store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
    QCoreApplication::processEvents();
    scheduler.advance(3);

    expectEveryKey(store, QStringLiteral("ours"));
    EXPECT_EQ(fileBytes(path), QByteArray(wholeSettings).replace("alpha=1", "alpha=ours"));
}

// Reading the settings needs no file of its own: with no temporary folder to be had, every key
// is read.
TEST(DamagedSettings, SettingsAreReadWithNoTemporaryFolder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    ASSERT_TRUE(replaceByRename(path, wholeSettings));
    const QString blocked = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(replaceByRename(blocked, "a file where the runtime folder would be"));
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(blocked));
    qputenv("TMPDIR", QFile::encodeName(blocked));

    const SettingsDefaultsStore store(path);

    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", temporary);
    expectEveryKey(store, QStringLiteral("1"));
}

// Another program's version kept beside the file after a crash: one that does not read whole
// takes no key away at the start; it is set aside, and a key both hold keeps ours.
TEST(DamagedSettings, ADamagedKeptVersionIsSetAsideNotJoinedAsRemovals) {
    for (const Version& damage : versions) {
        if (!damage.damaged) {
            continue;
        }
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

// Another program that writes a whole version in place and holds it open for more (a script's
// `{ cat old; echo new; } > file`, a writer that goes line by line, `cp` of a larger file): the
// version reads whole at every line's end, but the program does not replace it while that program
// holds it, and takes in all it wrote once it lets go. Replaced at once, the rest of that write
// would go into a file no longer there.
TEST(DamagedSettings, AWholeVersionHeldOpenIsTakenOnceItsWriterLetsGo) {
    const struct {
        const char* why;
        QList<QByteArray> parts; // written one after the other, the last one as it lets go
    } writers[] = {
        {"the old text, then a new line", {wholeSettings, "theirs=new\n"}},
        {"line by line",
         {"[General]\nalpha=1\n", "beta=two words\ngamma=3\n", "window.height=480\n",
          "window.width=640\n", "theirs=new\n"}},
        {"a larger copy", {wholeSettings, "theirs=new\n" + QByteArray(8192, '#') + "\n"}},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.why);
        WaitingStore settings;
        ASSERT_TRUE(settings.written);
        auto& [dir, path, written, clock, scheduler, store] = settings;
        InPlaceWriter writer(path);
        QByteArray sofar;
        for (qsizetype part = 0; part + 1 < w.parts.size(); ++part) {
            writer.write(w.parts.at(part));
            sofar += w.parts.at(part);
            store.setValue(QStringLiteral("alpha"), QStringLiteral("ours %1").arg(part));
            QCoreApplication::processEvents();
            scheduler.advance(2);
            EXPECT_EQ(fileBytes(path), sofar) << "not replaced while held";
        }
        writer.finish(w.parts.last());
        scheduler.advance(2);

        EXPECT_EQ(store.value(QStringLiteral("theirs")).toString(), QStringLiteral("new"));
        expectEveryKey(store, QStringLiteral("ours %1").arg(w.parts.size() - 2));
        const SettingsDefaultsStore next(path);
        EXPECT_EQ(next.value(QStringLiteral("theirs")).toString(), QStringLiteral("new"));
        EXPECT_EQ(next.value(QStringLiteral("alpha")), store.value(QStringLiteral("alpha")));
        EXPECT_EQ(damagedBeside(dir.path()), QStringList());
        EXPECT_EQ(scheduler.pendingCount(), 0);
    }
}

// The wait for another program's write is half a minute, however often settings change
// meanwhile (a slider moved): many quick changes do not set its version aside early.
TEST(DamagedSettings, QuickChangesDoNotCutTheWaitShort) {
    WaitingStore settings;
    ASSERT_TRUE(settings.written);
    auto& [dir, path, written, clock, scheduler, store] = settings;
    InPlaceWriter writer(path);
    writer.write("[General]\nalpha=1\n");
    for (int change = 0; change < 60; ++change) {
        store.setValue(QStringLiteral("gamma"), change);
        QCoreApplication::processEvents();
    }
    scheduler.advance(20);
    EXPECT_EQ(fileBytes(path), "[General]\nalpha=1\n") << "still waiting";

    writer.finish("beta=two words\ngamma=3\nwindow.height=480\nwindow.width=640\n");
    scheduler.advance(2);

    expectEveryKey(store, QStringLiteral("1"), QStringLiteral("59"));
    EXPECT_EQ(damagedBeside(dir.path()), QStringList());
}

// A version set aside while its writer still holds it (past the wait, or at the last write)
// gives what its ended lines say, never the line it is in the middle of: `theme=dark-b` of a
// `theme=dark-blue` being written is no value.
TEST(DamagedSettings, TheLineAHeldVersionIsInTheMiddleOfIsNoValue) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "the last write" : "past the wait");
        WaitingStore settings;
        ASSERT_TRUE(settings.written);
        auto& [dir, path, written, clock, scheduler, store] = settings;
        store.setValue(QStringLiteral("theme"), QStringLiteral("light"));
        store.sync();
        InPlaceWriter writer(path);
        writer.write(QByteArray(wholeSettings).replace("beta=two words", "beta=theirs") +
                     "theme=dark-b");

        store.setValue(QStringLiteral("alpha"), QStringLiteral("ours"));
        settings.endTheWait(last);
        writer.finish("lue\n");

        EXPECT_EQ(store.value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
        EXPECT_EQ(store.value(QStringLiteral("beta")).toString(), QStringLiteral("theirs"));
        const SettingsDefaultsStore next(path);
        EXPECT_EQ(next.value(QStringLiteral("theme")).toString(), QStringLiteral("light"));
        EXPECT_EQ(next.value(QStringLiteral("alpha")).toString(), QStringLiteral("ours"));
        const QStringList aside = damagedBeside(dir.path());
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(fileBytes(dir.filePath(aside.first())).endsWith("theme=dark-blue\n"));
    }
}
