// The real program quits while a store cannot write what waits (its folder refuses every new
// file, root included): the last write is tried and its loss said while the program still runs,
// and the program ends cleanly, with status 0, never by a signal after its last words. Each store
// that writes at its end is tried so: the settings (in English, whose words come from the
// program's table), the notes and the dictation history.
#include "NotchCore/Settings/Preferences.h"

#include "AccessibleTree.h"
#include "ImmutableFile.h"
#include "NewNoteEditor.h"
#include "ProgramOnPrivateBus.h"
#include "VoicePageFixture.h"
#include "XTestKeyboard.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A folder that refuses every new file while the test holds it so.
class RefusingFolder {
public:
    explicit RefusingFolder(const QString& path) : path_(path) {
        QDir().mkpath(path_);
        refusing_ = setImmutable(path_, true);
    }
    ~RefusingFolder() {
        if (refusing_) {
            setImmutable(path_, false);
        }
    }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    bool isRefusing() const { return refusing_; }

private:
    QString path_;
    bool refusing_ = false;
};

void expectACleanEnd(AppProcess& app, const char* lossSaid) {
    ASSERT_TRUE(app.waitForExit(startTimeout)) << app.output().toStdString();
    EXPECT_TRUE(app.exitedNormally()) << "ended by a signal\n" << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.output().toStdString();
    const QByteArray output = app.output();
    const qsizetype said = output.indexOf(lossSaid);
    EXPECT_GE(said, 0) << output.toStdString();
    EXPECT_LT(said, output.indexOf("Quillmere завершён")) << "said while the program ran";
}

} // namespace

TEST(RefusedLastWritesAppX11, ASettingsChangeThatCannotBeWrittenEndsInACleanQuit) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    app.setSetting(Preferences::Keys::language, QStringLiteral("en"));
    ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
    const std::optional<XDesktop::Window> window = program.waitForSettingsWindow();
    ASSERT_TRUE(window.has_value()) << "no settings window\n" << app.output().toStdString();
    const RefusingFolder folder(QFileInfo(app.settingsFile()).path());
    if (!folder.isRefusing()) {
        GTEST_SKIP() << "the file system keeps no immutable folder";
    }

    // A moved window is a frame to keep: a change of the settings that cannot be written.
    int step = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            ++step;
            program.desktop.moveWindow(window->id, QPoint(100 + step % 200, 80 + step % 97));
            return app.output().contains("Настройки не записаны");
        },
        startTimeout))
        << app.output().toStdString();
    app.signal(SIGTERM);

    expectACleanEnd(app, "Настройки не записаны и с концом работы потеряют несохранённое");
}

TEST(RefusedLastWritesAppX11, ANoteEditThatCannotBeWrittenEndsInACleanQuit) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    XTestKeyboard keyboard;
    desktop.moveTo(QPoint(desktop.screenSize().width() / 2, desktop.screenSize().height() - 100));
    AppProcess app{QString()};
    showNotesAlone(app);
    app.setSetting(Preferences::Keys::language, QStringLiteral("en"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    std::optional<XDesktop::Window> editor;
    ASSERT_NO_FATAL_FAILURE(openNewNoteEditor(desktop, app, editor));
    const RefusingFolder folder(app.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                                QStringLiteral("/Quillmere"));
    if (!folder.isRefusing()) {
        GTEST_SKIP() << "the file system keeps no immutable folder";
    }
    for (const char letter : QByteArray("refused")) {
        keyboard.tap(letter);
    }
    pumpFor(300);
    app.signal(SIGTERM);

    expectACleanEnd(app, "Заметки не записаны и с концом работы потеряют несохранённое");
}

namespace {

// The voice page with a history of two entries.
class RefusedHistoryAppX11 : public VoicePageFixture {
protected:
    void arrange(AppProcess&) override { ASSERT_NO_FATAL_FAILURE(writeTwoEntries()); }
};

} // namespace

TEST_F(RefusedHistoryAppX11, AHistoryChangeThatCannotBeWrittenEndsInACleanQuit) {
    ASSERT_NO_FATAL_FAILURE(openPanel(startTimeout));
    AccessibleTree tree(world.sessionBus().address(), app->pid());
    ASSERT_TRUE(
        pumpUntil([&] { return tree.named(QStringLiteral("2")).has_value(); }, startTimeout))
        << "the page does not list the history\n"
        << tree.error().toStdString() << app->output().toStdString();
    const RefusingFolder folder(dataFolder);
    if (!folder.isRefusing()) {
        GTEST_SKIP() << "the file system keeps no immutable folder";
    }
    const std::optional<QRect> clear = clearButton(tree);
    ASSERT_TRUE(clear.has_value()) << tree.error().toStdString();
    desktop.moveTo(clear->center());
    pumpFor(150);
    desktop.click();
    ASSERT_TRUE(app->waitForOutput("История диктовок не записана", startTimeout))
        << app->output().toStdString();
    app->signal(SIGTERM);

    expectACleanEnd(*app, "История диктовок не записана и с концом работы потеряет несохранённое");
}
