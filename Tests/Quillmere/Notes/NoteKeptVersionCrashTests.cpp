// A program killed in the middle of a notes write, around the moment its new file trades names
// with the one in place: nothing of anyone's is lost. The next start (its sweep of temporary
// files, then the store) removes what was the program's own or already read, and joins another
// program's version that the write had replaced but not yet joined. The write runs in a child,
// this same program, killed with SIGKILL at the step under test.
#include "InterposedFileRenames.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "Quillmere/StartSweep.h"
#include "StoredNoteTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const char* const keptFolderVariable = "QUILLMERE_KEPT_VERSION_FOLDER";
const char* const keptStepVariable = "QUILLMERE_KEPT_VERSION_STEP";
const QUuid keptNoteId = QUuid::fromString(QStringLiteral("0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B"));
const QUuid keptTheirId = QUuid::fromString(QStringLiteral("2A2B3C4D-0000-4000-8000-000000000002"));
const QString keptBread = QStringLiteral("Shopping\nbread");
const QString keptMilk = keptBread + QStringLiteral("\nmilk");
const QString keptTyped = keptBread + QStringLiteral("!");

// Where the child is killed.
enum class KeptStep { beforeExchange, afterExchange, afterExchangeOverTheirs };

QStringList keptSortedTexts(const QString& path) {
    QStringList texts = storedNoteTexts(path);
    texts.sort();
    return texts;
}

} // namespace

// The child: types into the note and is killed at the step it is given.
TEST(NoteKeptVersionCrash, ChildWriter) {
    const QString folder = qEnvironmentVariable(keptFolderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "started by NothingIsLostWhereverTheWriteIsCutOff";
    }
    const auto step = KeptStep(qEnvironmentVariableIntValue(keptStepVariable));
    const QString file = folder + QStringLiteral("/notes.json");
    InterposedFileRenames renames;
    NoteStore store(folder, {}, NoteStore::maximumFileSize, nullptr, NoteStore::Others::programs,
                    &renames);
    ASSERT_EQ(store.notes().size(), 1);
    const auto kill = [] { ::raise(SIGKILL); };
    switch (step) {
    case KeptStep::beforeExchange:
        renames.beforeExchange = kill;
        break;
    case KeptStep::afterExchange:
        renames.afterExchange = kill;
        break;
    case KeptStep::afterExchangeOverTheirs:
        renames.before = [&] {
            ASSERT_TRUE(
                replaceByRename(file, NoteJson::encode({Note(keptTheirId, "from them", 1, 60),
                                                        Note(keptNoteId, keptMilk, 1, 50)})
                                          .value()));
        };
        renames.afterExchange = kill;
        break;
    }
    store.put(keptNoteId, keptTyped, 100);
    ADD_FAILURE() << "not killed";
}

TEST(NoteKeptVersionCrash, NothingIsLostWhereverTheWriteIsCutOff) {
    const QString copy = QStringLiteral("Копия из другой программы\n") + keptMilk;
    const struct {
        const char* why;
        KeptStep step;
        int swept; // names the start's sweep removes
        QStringList stored;
    } cases[] = {
        // The typing was never saved: the file keeps the version before it, whole.
        {"before the exchange", KeptStep::beforeExchange, 1, {keptBread}},
        {"after the exchange", KeptStep::afterExchange, 1, {keptTyped}},
        {"after the exchange over another program's version",
         KeptStep::afterExchangeOverTheirs,
         0,
         {keptTyped, copy, "from them"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("notes.json"));
        ASSERT_TRUE(
            replaceByRename(file, NoteJson::encode({Note(keptNoteId, keptBread, 1, 1)}).value()));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(keptFolderVariable), dir.path());
        environment.insert(QString::fromLatin1(keptStepVariable), QString::number(int(c.step)));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=NoteKeptVersionCrash.ChildWriter")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << child.readAllStandardOutput().toStdString();

        // As the program starts: the sweep with the data lock held, then the store.
        EXPECT_EQ(StartSweep::run(true, {file}), c.swept);
        NoteStore store(dir.path());
        QStringList listed;
        for (const Note& note : store.notes()) {
            listed << note.text;
        }
        listed.sort();
        QStringList expected = c.stored;
        expected.sort();
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(keptSortedTexts(file), expected);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("notes.json")});
    }
}
