// The real program quits while a store cannot write what waits (its folder refuses every new
// file, root included): the last write is tried and its loss said while the program still runs,
// and the program ends cleanly, with status 0, never by a signal after its last words. Each store
// that writes at its end is tried so: the settings (in English, whose words come from the
// program's table) and the notes.
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "ImmutableFile.h"
#include "NotchOnDesktop.h"
#include "NoteEditorWindow.h"
#include "PrivateBus.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "XDesktop.h"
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
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    AppProcess app(bus.address());
    app.setSetting(Preferences::Keys::language, QStringLiteral("en"));
    ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
    std::optional<XDesktop::Window> window;
    ASSERT_TRUE(pumpUntil(
        [&] {
            window = settingsWindowOf(desktop, app.pid());
            return window.has_value();
        },
        startTimeout))
        << "no settings window\n"
        << app.output().toStdString();
    const RefusingFolder folder(QFileInfo(app.settingsFile()).path());
    if (!folder.isRefusing()) {
        GTEST_SKIP() << "the file system keeps no immutable folder";
    }

    // A moved window is a frame to keep: a change of the settings that cannot be written.
    int step = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            ++step;
            desktop.moveWindow(window->id, QPoint(100 + step % 200, 80 + step % 97));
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
    for (NotchModule module : OptionTraits<NotchModule>::cases) {
        app.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
    }
    app.setSetting(Preferences::Keys::language, QStringLiteral("en"));
    ASSERT_TRUE(app.start()) << app.error().toStdString();

    NotchOnDesktop notch(desktop, app.pid());
    ASSERT_TRUE(notch.find()) << app.output().toStdString();
    ASSERT_TRUE(notch.open()) << "the panel opens under the pointer";
    pumpFor(600);
    // The notes page's "+", in the open panel.
    desktop.moveTo(notch.drawn().topLeft() + QPoint(447, 44));
    pumpFor(200);
    desktop.click();
    std::optional<XDesktop::Window> editor;
    ASSERT_TRUE(pumpUntil(
        [&] {
            editor = noteEditorWindow(desktop, app.pid(), notch.window().id);
            return editor.has_value();
        },
        startTimeout))
        << "no note editor\n"
        << app.output().toStdString();
    desktop.moveTo(editor->frame.center());
    pumpFor(500);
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
