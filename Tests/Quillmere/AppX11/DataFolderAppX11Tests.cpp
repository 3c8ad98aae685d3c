// The data folder as users keep it, through the real program: moved elsewhere and linked back,
// and on a home whose file system has no locks. Either way a note written is on disk after the
// quit, and the program prints nothing but what is expected.
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AnotherSession.h"
#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "FileBytes.h"
#include "NoteEditorWindow.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The notes page's "+", in the open panel.
const QPoint dataFolderNewNote(447, 44);

// The notes alone, so that the panel opens on them.
class DataFolderAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        for (NotchModule module : OptionTraits<NotchModule>::cases) {
            process.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
        }
        dataFolder = process.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                     QStringLiteral("/Quillmere");
        arrange(process);
    }
    virtual void arrange(AppProcess&) {}

    // Opens the panel, starts a new note and types `text` into it, until the editor has saved
    // it to `notesFile`.
    void writeNote(const QString& text, const QString& notesFile) {
        ASSERT_NO_FATAL_FAILURE(openPanel(startTimeout));
        pumpFor(600);
        clickPanel(dataFolderNewNote);
        std::optional<XDesktop::Window> editor;
        ASSERT_TRUE(pumpUntil(
            [&] {
                if (const auto found = noteEditorWindow(desktop, app->pid(), notchId)) {
                    editor = found;
                }
                return editor.has_value();
            },
            startTimeout))
            << "no note editor\n"
            << app->output().toStdString();
        desktop.moveTo(editor->frame.center());
        pumpFor(500);
        for (const QChar letter : text) {
            keyboard.tap(letter.unicode()); // the keysyms of Latin letters and the space
        }
        ASSERT_TRUE(
            pumpUntil([&] { return fileBytes(notesFile).contains(text.toUtf8()); }, startTimeout))
            << "the note was not saved\n"
            << app->output().toStdString();
    }

    // Ends the program as the session's end does; it printed nothing unexpected.
    void quit() {
        app->signal(SIGTERM);
        ASSERT_TRUE(app->waitForExit(startTimeout)) << app->output().toStdString();
        EXPECT_TRUE(app->exitedNormally());
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                          << unexpected.join(QLatin1Char('\n')).toStdString();
    }

    XTestKeyboard keyboard;
    QString dataFolder;
};

// The user moved the data folder to a synced place and linked it back.
class LinkedDataFolderAppX11 : public DataFolderAppX11 {
protected:
    void arrange(AppProcess&) override {
        ASSERT_TRUE(synced.isValid());
        realFolder = synced.path() + QStringLiteral("/Sync/Q");
        ASSERT_TRUE(QDir().mkpath(realFolder));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFolder).path()));
        ASSERT_TRUE(QFile::link(realFolder, dataFolder));
    }
    QTemporaryDir synced;
    QString realFolder;
};

// The home's file system has no locks: the data folder's lock fails with ENOLCK.
class NoLocksAppX11 : public DataFolderAppX11 {
protected:
    void arrange(AppProcess& process) override {
        const QString shim = QFileInfo(AppProcess::programPath()).path() +
                             QStringLiteral("/libquillmere-no-locks.so");
        ASSERT_TRUE(QFileInfo::exists(shim)) << shim.toStdString();
        process.setVariable(QStringLiteral("LD_PRELOAD"), shim);
    }
};

} // namespace

TEST_F(LinkedDataFolderAppX11, NotesGoIntoTheLinkedFolderAndAnotherSessionIsRefused) {
    writeNote(QStringLiteral("linked notes stay"), realFolder + QStringLiteral("/notes.json"));
    EXPECT_TRUE(QFileInfo(realFolder + QStringLiteral("/data.lock")).isFile());

    // The same home, a runtime folder of its own: it finds the data held, says so and leaves.
    ShortSocketFolder runtime;
    ASSERT_TRUE(runtime.isValid());
    AppProcess second(anotherSession(*app, runtime));
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    answerTheRefusal(desktop, second);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.output().contains("Quillmere уже работает в другом сеансе"))
        << second.output().toStdString();

    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    quit();
    EXPECT_TRUE(
        fileBytes(realFolder + QStringLiteral("/notes.json")).contains("linked notes stay"));
    EXPECT_TRUE(QFileInfo(dataFolder).isSymLink()) << "the link stays";
    EXPECT_EQ(app->output().count("cannot prepare folder"), 0) << app->output().toStdString();
}

TEST_F(NoLocksAppX11, WithoutLocksItRunsSaysSoOnceAndKeepsTheNotes) {
    writeNote(QStringLiteral("kept without locks"), dataFolder + QStringLiteral("/notes.json"));
    const QByteArray said = "Папку данных не удалось заблокировать";
    EXPECT_EQ(app->output().count(said), 1) << app->output().toStdString();
    quit();
    EXPECT_EQ(app->output().count(said), 1) << app->output().toStdString();
    EXPECT_TRUE(
        fileBytes(dataFolder + QStringLiteral("/notes.json")).contains("kept without locks"));
}
