// A check-off killed at any moment leaves each to-do file whole, as it was before or after the
// write, and what it wrote aside is removed at the next start: the test runs this same program
// as a child that ticks to-dos off and on in a loop and kills it with SIGKILL at random moments.
#include "NotchCore/CalendarKit/ICalDocument.h"
#include "NotchCore/CalendarKit/VdirFolder.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/PlannerKit/TaskFile.h"
#include "NotchCore/PlannerKit/TaskReader.h"
#include "PlannerFixtures.h"
#include "VdirFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace quillmere;
using test::VdirFixture;

namespace {

const char* const checkOffRootVariable = "QUILLMERE_CHECK_OFF_ROOT";
// Set: the child's third check-off stops with its new text written aside, to be killed there.
const char* const checkOffHoldVariable = "QUILLMERE_CHECK_OFF_HOLD";
constexpr int checkOffFiles = 4;

QString checkOffId(int file) {
    return QStringLiteral("list/todo-%1.ics").arg(file);
}

// A to-do with a long description, so a write takes long enough to be cut.
QByteArray checkOffOriginal(int file) {
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//app//EN\r\n"
                      "BEGIN:VTODO\r\nUID:todo-" +
                      QByteArray::number(file) +
                      "\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Task\r\nSTATUS:NEEDS-ACTION\r\n";
    for (int line = 0; line < 4000; ++line) {
        text += "X-PADDING:" + QByteArray::number(file) + '-' + QByteArray::number(line) + ' ' +
                QByteArray(60, char('a' + line % 26)) + "\r\n";
    }
    return text + "END:VTODO\r\nEND:VCALENDAR\r\n";
}

// The lines a check-off does not touch.
QList<QByteArray> checkOffUntouched(const QByteArray& text) {
    QList<QByteArray> kept;
    for (const QByteArray& line : text.split('\n')) {
        bool own = false;
        for (const char* name :
             {"STATUS", "COMPLETED", "PERCENT-COMPLETE", "LAST-MODIFIED", "DTSTAMP", "SEQUENCE"}) {
            own = own || line.startsWith(QByteArray(name) + ':');
        }
        if (!own) {
            kept << line;
        }
    }
    return kept;
}

// Whether the file is whole: a to-do whose own lines agree, around the original's other lines.
// Its state when it is.
std::optional<bool> checkOffState(const QByteArray& text, int file) {
    if (checkOffUntouched(text) != checkOffUntouched(checkOffOriginal(file))) {
        return std::nullopt;
    }
    const ICalDocument document(text);
    icalcomponent* todo = document.isValid() ? TaskFile::master(document) : nullptr;
    if (!todo) {
        return std::nullopt;
    }
    const bool done = TaskFile::isCompleted(todo);
    if (text.contains("PERCENT-COMPLETE:100\r\n") != done ||
        text.contains("\r\nCOMPLETED:") != done) {
        return std::nullopt;
    }
    return done;
}

} // namespace

// The child: ticks the files off and on in turn, from the first, and reports each write.
TEST(TaskCheckOffCrash, ChildCheckOffs) {
    const QString root = qEnvironmentVariable(checkOffRootVariable);
    if (root.isEmpty()) {
        GTEST_SKIP() << "started by KilledCheckOffsLeaveWholeFiles";
    }
    const bool hold = qEnvironmentVariableIsSet(checkOffHoldVariable);
    for (qint64 round = 0;; ++round) {
        const int file = int(round % checkOffFiles);
        const auto state = checkOffState(VdirFixture::read(root + u'/' + checkOffId(file)), file);
        ASSERT_TRUE(state.has_value()) << "file " << file << " is not whole";
        std::function<void()> aside;
        if (hold && round == 2) {
            aside = [] {
                std::printf("aside\n");
                std::fflush(stdout);
                for (;;) {
                    ::pause();
                }
            };
        }
        ASSERT_EQ(TaskCheckOff::apply(root, checkOffId(file), !*state, 1000 + double(round), aside),
                  TaskCheckOff::Outcome::written);
        std::printf("wrote %d %d\n", file, int(!*state));
        std::fflush(stdout);
    }
}

TEST(TaskCheckOffCrash, KilledCheckOffsLeaveWholeFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    VdirFixture store(dir.path());
    const QString list = store.calendar(QStringLiteral("list"));
    for (int file = 0; file < checkOffFiles; ++file) {
        VdirFixture::write(store.root() + u'/' + checkOffId(file), checkOffOriginal(file));
    }
    std::array<bool, checkOffFiles> states{}; // as last reported, or found after a kill
    auto* random = QRandomGenerator::global();
    QSet<QString> leftBehind; // files written aside that the kills left

    // Ten kills at random moments, then two with a check-off's new text written aside.
    constexpr int randomKills = 10;
    for (int kill = 0; kill < randomKills + 2; ++kill) {
        SCOPED_TRACE(kill);
        const bool held = kill >= randomKills;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(checkOffRootVariable), store.root());
        if (held) {
            environment.insert(QString::fromLatin1(checkOffHoldVariable), QStringLiteral("1"));
        }
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=TaskCheckOffCrash.ChildCheckOffs")});
        ASSERT_TRUE(child.waitForStarted(30000));

        // Kill only once the child is in its loop (it reported a write), after a random pause
        // that lands anywhere within one or more writes.
        QByteArray output;
        const QByteArray awaited = held ? "aside" : "wrote ";
        const QDeadlineTimer deadline(30000);
        while (!output.contains(awaited) && !deadline.hasExpired() &&
               child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains(awaited))
            << "the child never wrote: " << child.readAllStandardError().toStdString();
        if (!held) {
            QThread::usleep(random->bounded(20000));
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));
        output += child.readAllStandardOutput();

        int reported = 0;
        for (const QByteArray& line : output.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "wrote") {
                states[size_t(words[1].toInt())] = words[2] == "1";
                ++reported;
            }
        }
        // The write after the last one reported may or may not have landed; every other file
        // is as last reported.
        const int cut = reported % checkOffFiles;
        for (int file = 0; file < checkOffFiles; ++file) {
            const auto state =
                checkOffState(VdirFixture::read(store.root() + u'/' + checkOffId(file)), file);
            ASSERT_TRUE(state.has_value()) << "file " << file << " is torn";
            if (file != cut) {
                EXPECT_EQ(*state, states[size_t(file)]) << "file " << file;
            }
            states[size_t(file)] = *state;
        }
        const QStringList hidden = QDir(list).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : hidden) {
            if (name.startsWith(u'.')) {
                EXPECT_TRUE(VdirFolder::isTemporary(QFile::encodeName(name))) << name.toStdString();
                leftBehind.insert(name);
            }
        }
    }

    EXPECT_GE(leftBehind.size(), 2) << "the held check-offs left nothing aside";
    // The next start: its first read removes what the kills left, and reads every to-do.
    TaskReader reader;
    const auto result = reader.read(store.root(), test::moscow());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->skipped, 0);
    int open = 0;
    for (bool done : states) {
        open += done ? 0 : 1;
    }
    EXPECT_EQ(result->tasks.size(), open);
    EXPECT_EQ(QDir(list).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{QStringLiteral("todo-0.ics"), QStringLiteral("todo-1.ics"),
                           QStringLiteral("todo-2.ics"), QStringLiteral("todo-3.ics")}))
        << leftBehind.size() << " files were left behind";
}
