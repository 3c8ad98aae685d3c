// The data, configuration or cache folder is the user's own link to a folder of another user
// (a folder anybody may write in). Every writer under those folders refuses it and leaves
// nothing there: the stores, the focus store and the shortcuts tool, the model download, the
// settings and the shelf's archives.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/FocusService.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchVoice/HttpParakeetFetcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// Used twice by run(): as the wait for the helper to finish, and again as the wait to reap it
// after a kill.
constexpr int deadlineMs = 30000;
constexpr uid_t nobody = 65534;

// baseFolder indexes OwnFolders::bases() by the enumerator's value, so this order must match that
// list's order: data 0, configuration 1, cache 2.
enum class Base { data, configuration, cache };

QString baseFolder(Base base) {
    return OwnFolders::bases().at(int(base));
}

// Helper programs are looked up in the folder the test program runs from.
QString program(const char* name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Runs a helper program; its exit status, or -1 when it did not end normally in time.
int run(const QString& path, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(path, arguments);
    // A timeout or a crash kills the helper and waits for it, so no helper outlives its case. The
    // -1 it then returns never equals the exit status 1 the shortcuts cases expect.
    if (!process.waitForFinished(deadlineMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(deadlineMs);
        return -1;
    }
    return process.exitCode();
}

// Everything in a folder, hidden entries and subfolders too, as paths below it.
QStringList contents(const QString& folder) {
    QStringList found;
    // Hidden and System make dot-files and links whose target is gone count too, so a writer
    // cannot leave such an entry unnoticed. The list is sorted, which is why `planted` must be
    // written in sorted order.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

// One writer: it works on the linked folder; `planted` is what the other user had put there
// beforehand (paths below their folder), which is all that may be there afterwards.
struct Writer {
    const char* name;
    Base base;
    std::function<void(const QString& other)> plant;
    std::function<void()> write;
    // Empty for writers that plant nothing. Afterwards the other user's folder must hold exactly
    // these paths, in the sorted order contents() returns.
    QStringList planted = {};
};

} // namespace

TEST(ForeignFolders, EveryWriterRefusesALinkToAnotherUsersFolderAndWritesNothingThere) {
    // Only root may lchown entries to another user, so the case cannot be set up otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's folder needs root";
    }
    const QString shortcut = qEnvironmentVariable("QUILLMERE_SOURCE_DIR") +
                             QStringLiteral("/Resources/Quillmere Focus On.shortcut");
    ASSERT_TRUE(QFile::exists(shortcut)) << "QUILLMERE_SOURCE_DIR names the sources";
    // Set before any writer runs. The helpers started through run() inherit the process
    // environment, so they see it too.
    qputenv("GSETTINGS_BACKEND", "keyfile");

    // Each entry runs in its own fresh folder: `plant` runs as root before ownership is handed
    // over, and `write` runs once the link is in place.
    const Writer writers[] = {
        {"focus store",
         Base::data,
         {},
         [] {
             InotifyHub inotify;
             FocusService service(FocusService::defaultRoot(), inotify, QtScheduler::shared());
             service.start();
             EXPECT_FALSE(service.isAvailable());
         }},
        {"focus store, with a database the other user made there",
         Base::data,
         [](const QString& other) {
             QDir().mkpath(other + QStringLiteral("/DoNotDisturb/DB"));
             QFile file(other + QStringLiteral("/DoNotDisturb/DB/Assertions.json"));
             file.open(QIODevice::WriteOnly);
             file.write(R"({"data":[{"storeAssertionRecords":[]}]})");
         },
         [] {
             InotifyHub inotify;
             FocusService service(FocusService::defaultRoot(), inotify, QtScheduler::shared());
             service.start();
             EXPECT_FALSE(service.isAvailable()) << "another user's files are not the focus";
             EXPECT_FALSE(service.isWatchingFolder());
         },
         {QStringLiteral("DoNotDisturb"), QStringLiteral("DoNotDisturb/DB"),
          QStringLiteral("DoNotDisturb/DB/Assertions.json")}},
        {"shortcuts tool, installing",
         Base::data,
         {},
         [&shortcut] {
             EXPECT_EQ(run(program("quillmere-shortcuts"), {QStringLiteral("open"), shortcut}), 1);
         }},
        {"shortcuts tool, running one the other user left there",
         Base::data,
         [&shortcut](const QString& other) {
             QDir().mkpath(other + QStringLiteral("/Shortcuts"));
             QFile::copy(shortcut, other + QStringLiteral("/Shortcuts/On.shortcut"));
         },
         [] {
             EXPECT_EQ(run(program("quillmere-shortcuts"),
                           {QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}),
                       1);
         },
         {QStringLiteral("Shortcuts"), QStringLiteral("Shortcuts/On.shortcut")}},
        {"model download",
         Base::data,
         {},
         [] {
             HttpParakeetFetcher fetcher(QUrl(QStringLiteral("http://127.0.0.1:9/")));
             EXPECT_TRUE(fetcher
                             .fetch(ParakeetModel::defaultDirectory(),
                                    ParakeetModel::Precision::int8, {}, TranscriptionCancel())
                             .has_value());
         }},
        {"notes",
         Base::data,
         {},
         [] {
             NoteStore store;
             // Any outcome but saved passes; the folder's contents afterwards decide the rest.
             EXPECT_NE(store.put(QUuid::createUuid(), QStringLiteral("note"), 700000000),
                       NoteStorage::Outcome::saved);
         }},
        {"dictation history",
         Base::data,
         {},
         [] {
             // No expectation here: only the check that nothing appeared in the other's folder
             // judges this writer.
             DictationStore store;
             store.add(DictationEntry{QUuid::createUuid(), QStringLiteral("text"), 700000000,
                                      QStringLiteral("local")});
         }},
        {"settings",
         Base::configuration,
         {},
         [] {
             SettingsDefaultsStore store(baseFolder(Base::configuration) +
                                         QStringLiteral("/Quillmere.ini"));
             store.setValue(QStringLiteral("module.player"), false);
             store.sync();
             // The failure must show in writeStatus() after sync(), not only as a missing file.
             EXPECT_TRUE(store.writeStatus().failed());
         }},
        {"shelf archives",
         Base::cache,
         {},
         [] { EXPECT_EQ(ShelfStore::defaultArchiveFolder(), std::nullopt); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        // `other` is a subfolder of the holder. The holder itself stays root's and is removed with
        // everything in it when this iteration ends.
        QTemporaryDir holder;
        const QString other = holder.filePath(QStringLiteral("other"));
        ASSERT_TRUE(QDir().mkpath(other));
        if (w.plant) {
            w.plant(other);
        }
        // The leading empty entry makes the folder itself get chowned along with everything
        // planted in it. lchown changes a planted link rather than what the link points to. For
        // example, the focus case hands over other, DoNotDisturb, DB and Assertions.json, all to
        // the same owner and group.
        for (const QString& entry : QStringList{QString()} + contents(other)) {
            const QByteArray native = QFile::encodeName(other + QLatin1Char('/') + entry);
            ASSERT_EQ(::lchown(native.constData(), nobody, nobody), 0);
        }
        // Anybody may write in it, so only its owner tells it apart from a folder of the user's
        // own.
        ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0777), 0);

        const QString base = baseFolder(w.base);
        // Clears what a previous writer or an earlier run left at the base. The parent is then
        // made so that the link can be created in its place.
        AppFolders::removeTree(base);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(base).path()));
        // The base becomes a symbolic link whose target is the other user's folder.
        ASSERT_TRUE(QFile::link(other, base));

        w.write();

        EXPECT_EQ(contents(other), w.planted) << "nothing is written into the other's folder";
        // A writer must not swap the link for a real folder of its own.
        EXPECT_TRUE(QFileInfo(base).isSymLink()) << "the link stays";
        // Clears the link so the next writer starts from an empty base.
        AppFolders::removeTree(base);
    }
}
