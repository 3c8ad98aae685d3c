// Two sessions of one user share a home but not a runtime folder: the program started in the
// second cannot reach the first, finds its data held, says so and leaves the data alone.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/Date.h"

#include "AnotherSession.h"
#include "AppProcess.h"
#include "Pump.h"
#include "XDesktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QByteArray dataLockRead(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DataLockAppX11, AStartOfAnotherSessionRefusesAndTheFirstsNotesStay) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());

    AppProcess first{QString()};
    const QString data =
        first.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
    {
        NoteStore store(data);
        ASSERT_NE(store.put(QUuid::createUuid(), QStringLiteral("First note kept"), 700000000),
                  NoteStorage::Outcome::failed);
    }
    const QString notesPath = data + QStringLiteral("/notes.json");
    const QByteArray notes = dataLockRead(notesPath);
    ASSERT_TRUE(notes.contains("First note kept"));
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();

    // The same home and data, a runtime folder of its own.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    AppProcess second(anotherSession(first, runtime));
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    answerTheRefusal(desktop, second);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.output().contains("Quillmere уже работает в другом сеансе"))
        << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QFile::encodeName(data))) << "names the folder\n"
                                                                   << second.output().toStdString();

    EXPECT_TRUE(first.isRunning()) << first.output().toStdString();
    EXPECT_EQ(dataLockRead(notesPath), notes);
}
