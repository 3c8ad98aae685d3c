// A writer killed at any moment leaves notes.json as the list before or after its last write,
// never something in between: the test runs this same program as a child that writes in a loop
// and kills it with SIGKILL at random moments.
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using namespace quillmere;

namespace {

const char* const folderVariable = "QUILLMERE_NOTE_WRITER_FOLDER";
const QUuid roundId = QUuid::fromString(QStringLiteral("0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B"));
const QUuid fixedId = QUuid::fromString(QStringLiteral("1A2B3C4D-0000-4000-8000-000000000001"));

// The text of round `k`: the number first, then padding of a size that changes every round, so
// a torn file shows.
QString roundText(qint64 k) {
    return QStringLiteral("round %1\n").arg(k) + QString(int(k % 5) * 3000 + 10, QLatin1Char('x'));
}

// The texts of the list after round `k`, in file order.
QStringList roundTexts(qint64 k) {
    return {roundText(k), QStringLiteral("fixed")};
}

} // namespace

// The child: continues from the round in the file and reports each saved round on its output.
TEST(NoteStoreCrash, ChildWriter) {
    const QString folder = qEnvironmentVariable(folderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "started by KilledWriterLeavesAWholeFile";
    }
    NoteStore store(folder);
    qint64 round = 0;
    if (const auto note = store.note(roundId)) {
        const QString first = note->text.section(QLatin1Char('\n'), 0, 0);
        round = first.section(QLatin1Char(' '), 1).toLongLong() + 1;
    }
    if (!store.note(fixedId)) {
        store.put(fixedId, QStringLiteral("fixed"), 1);
    }
    for (;; ++round) {
        ASSERT_EQ(store.put(roundId, roundText(round), 10 + double(round)),
                  NoteStorage::Outcome::saved);
        std::printf("saved %lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}

TEST(NoteStoreCrash, KilledWriterLeavesAWholeFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    const QString file = folder + QStringLiteral("/notes.json");
    auto* random = QRandomGenerator::global();
    qint64 lastSaved = -1;

    for (int kill = 0; kill < 10; ++kill) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(folderVariable), folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=NoteStoreCrash.ChildWriter")});
        ASSERT_TRUE(child.waitForStarted(30000));

        // Kill only once the child is in its loop (it reported a save), after a random pause
        // that lands anywhere within one or more writes.
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (!output.contains("saved ") && !deadline.hasExpired() &&
               child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("saved "))
            << "the child never wrote: " << child.readAllStandardError().toStdString();
        QThread::usleep(random->bounded(20000));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        output += child.readAllStandardOutput();

        qint64 reported = -1;
        for (const QByteArray& line : output.split('\n')) {
            if (line.startsWith("saved ")) {
                reported = line.mid(6).toLongLong();
            }
        }
        ASSERT_GT(reported, lastSaved) << "each run goes on from the file";
        lastSaved = reported;

        QFile stored(file);
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << "kill " << kill;
        const std::optional<QList<Note>> notes = NoteJson::decode(stored.readAll());
        ASSERT_TRUE(notes.has_value()) << "kill " << kill << ": the file does not read";
        QStringList texts;
        for (const Note& note : *notes) {
            texts << note.text;
        }
        // The last reported write, or the one after it that the kill cut off from its report.
        EXPECT_TRUE(texts == roundTexts(reported) || texts == roundTexts(reported + 1))
            << "kill " << kill << " after round " << reported;
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("notes-damaged-*")}).isEmpty());
    }
}
