// A user's walk through the whole real program, started with its live environment on the
// test's desktop (WalkWorld) and driven by pointer and keys through XTest alone: the panel and
// every page, tab and pane, the note editor, the menu from the tray and from the notch, the
// settings window and each of its sections, the welcome window, the standby screen, the about box
// and both global hot keys. After every step the program is alive, the step's window shows
// something (not one flat colour), and the program has printed nothing unexpected.
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notifications/NotificationPreferences.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/System/HotKeyCombo.h"

#include "AppMenuRows.h"
#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "PageDots.h"
#include "Pump.h"
#include "SoundServerEvents.h"
#include "WalkFixture.h"
#include "WalkWorld.h"
#include "X11DesktopStandIns.h"
#include "XDesktop.h"
#include "XTestKeyboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Keysyms.
constexpr quint32 walkEscape = 0xff1b;
constexpr quint32 walkReturn = 0xff0d;
constexpr quint32 walkMenuKey = 0xff67;
constexpr quint32 walkControl = 0xffe3;
constexpr quint32 walkAlt = 0xffe9;
constexpr quint32 walkKeyD = 0x64;
constexpr quint32 walkKeyN = 0x6e;
constexpr quint32 walkKeyW = 0x77;
// The virtual key codes of N and D, as the settings store keys.
constexpr quint32 walkCodeN = 45;
constexpr quint32 walkCodeD = 2;

// The tabs of the pages that have them: each tab's chip, in the open panel's coordinates.
struct WalkTab {
    QString name;
    QRect chip;
};
QList<WalkTab> tabsOf(NotchPage page) {
    switch (page) {
    case NotchPage::planner:
        return {{QStringLiteral("tasks"), QRect(32, 36, 68, 16)},
                {QStringLiteral("day"), QRect(110, 36, 54, 16)}};
    case NotchPage::shelf:
        return {{QStringLiteral("files"), QRect(32, 36, 66, 16)},
                {QStringLiteral("clipboard"), QRect(110, 36, 74, 16)}};
    case NotchPage::tools:
        return {{QStringLiteral("calculator"), QRect(32, 36, 54, 16)},
                {QStringLiteral("timer"), QRect(98, 36, 68, 16)},
                {QStringLiteral("load"), QRect(178, 36, 75, 16)}};
    default:
        return {};
    }
}
// The notes page's "+", which opens the editor on a new note.
const QPoint notesNewButton(447, 44);
// The settings window's side bar: its sections and where each one's row lies in the window.
constexpr int settingsSections = 8;
QPoint sideBarRow(int section) {
    return {70, 60 + 29 * section};
}
// Generous: the machine may be busy with other tests.
constexpr int walkTimeout = 20000;

// Whether an image holds more than one colour.
bool showsSomething(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        return false;
    }
    const QRgb first = image.pixel(0, 0) & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) != first) {
                return true;
            }
        }
    }
    return false;
}

class WalkAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        // Both global keys: Control+Alt+N for the panel, Control+Alt+D for dictation.
        constexpr quint32 held = HotKeyCombo::control | HotKeyCombo::option;
        process.setSetting(Appearance::Keys::hotKey, HotKeyCombo{walkCodeN, held}.storage());
        process.setSetting(Appearance::Keys::voiceKey, HotKeyCombo{walkCodeD, held}.storage());
    }

    std::optional<XDesktop::Window> settingsWindow() {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 620 && one.frame.height() >= 420 &&
                   one.frame.top() > 0;
        });
    }

    // Whether the open panel shows the page at `index`: its dot is marked in grabs 100 ms
    // apart, so that a moving panel does not count.
    bool showsPage(int index) {
        const bool shown = pumpUntil(
            [&] {
                if (markedPage(notchImage()) != index) {
                    return false;
                }
                pumpFor(100);
                return markedPage(notchImage()) == index;
            },
            walkTimeout);
        pumpFor(600);
        return shown;
    }
    void openPanelByHover() {
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout));
        desktop.moveTo(notchCentre());
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout));
        desktop.moveTo(notchOnScreen()->center());
        pumpFor(500);
    }
    // The menu is open: checks it as a step and closes it with Escape.
    void expectMenu(const QString& name) {
        ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, walkTimeout))
            << name.toStdString() << ": no menu";
        pumpFor(600);
        step(name, pictureOf(otherWindow()));
        desktop.key(walkEscape);
        ASSERT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, walkTimeout))
            << name.toStdString() << ": Escape closes the menu";
    }
    // Checks the step: the program runs, the step's window comes to show something (`grab`
    // takes its picture), and the program has printed nothing unexpected since the last step.
    // Keeps the picture for a look.
    void step(const QString& name, const std::function<QImage()>& grab) {
        SCOPED_TRACE(name.toStdString());
        ++steps;
        ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();
        QImage image;
        EXPECT_TRUE(pumpUntil(
            [&] {
                image = grab();
                return showsSomething(image);
            },
            walkTimeout))
            << "the window shows one flat colour or nothing";
        keepPicture(image,
                    QStringLiteral("walk-%1-%2").arg(steps, 2, 10, QLatin1Char('0')).arg(name));
        pumpFor(300);
        ASSERT_TRUE(app->isRunning()) << "the program ended\n" << app->output().toStdString();
        const QStringList unexpected = output.unexpected(app->output());
        EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output:\n"
                                          << unexpected.join(QLatin1Char('\n')).toStdString();
    }
    // The step's window by its picture.
    std::function<QImage()> notchPicture() {
        return [this] { return notchImage(); };
    }
    std::function<QImage()> pictureOf(const std::optional<XDesktop::Window>& window) {
        return [this, window] { return window ? imageOf(*window) : QImage(); };
    }

    XTestKeyboard keyboard;
    int steps = 0;
};

TEST_F(WalkAppX11, EveryPageTabPaneAndWindowByPointerAndKeys) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    // The collapsed notch shows the playing track once the player has been read.
    ASSERT_TRUE(pumpUntil([&] { return app->output().contains("Трек: Прогулочная"); }, walkTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return app->output().contains("Запись уведомлений идёт"); }, walkTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(world.notify(QStringLiteral("Привет"), QStringLiteral("С прогулки")));
    pumpFor(1000);
    step(QStringLiteral("collapsed"), notchPicture());

    // The panel opens under the pointer, on the player.
    desktop.moveTo(notchCentre());
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout)) << "hover opens the panel";
    desktop.moveTo(notchOnScreen()->center());
    ASSERT_TRUE(showsPage(0));
    step(QStringLiteral("player"), notchPicture());

    // Every other page by its number key (every module is on), and in each every tab by its
    // chip.
    const auto& pages = OptionTraits<NotchPage>::cases;
    for (int index = 1; index < int(pages.size()); ++index) {
        const QString name = rawValue(pages[index]);
        SCOPED_TRACE(name.toStdString());
        desktop.key(0x31 + index);
        ASSERT_TRUE(showsPage(index))
            << "the number key shows the page, not " << markedPage(notchImage()).value_or(-1);
        const QList<WalkTab> tabs = tabsOf(pages[index]);
        if (tabs.isEmpty()) {
            step(name, notchPicture());
        }
        for (const WalkTab& tab : tabs) {
            clickPanel(tab.chip.center());
            EXPECT_TRUE(pumpUntil([&] { return chipSelected(tab.chip); }, walkTimeout))
                << tab.name.toStdString() << ": the chip chooses its tab";
            pumpFor(600);
            step(name + QLatin1Char('-') + tab.name, notchPicture());
        }
    }

    // The note editor, from the notes page's "+".
    clickPanel(notesNewButton);
    ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, walkTimeout))
        << "no note editor";
    pumpFor(800);
    step(QStringLiteral("note-editor"), pictureOf(otherWindow()));
    keyboard.tap(walkKeyW, {walkControl});
    ASSERT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, walkTimeout))
        << "Control+W closes the editor";

    // The menu: the notch's right button, the Menu key on the open panel, the tray icon.
    desktop.moveTo(notchOnScreen()->center());
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout));
    desktop.click(3);
    expectMenu(QStringLiteral("menu-right-button"));
    desktop.moveTo(notchOnScreen()->center());
    pumpFor(500);
    desktop.key(walkMenuKey);
    expectMenu(QStringLiteral("menu-key"));
    ASSERT_TRUE(pumpUntil([&] { return !world.tray().items().isEmpty(); }, walkTimeout))
        << "the tray icon never registered";
    ASSERT_TRUE(world.clickTrayIcon());
    expectMenu(QStringLiteral("menu-tray"));

    // The settings window from the menu, and each of its sections from its side bar.
    desktop.moveTo(notchOnScreen()->center());
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout));
    chooseFromMenu(&AppMenuRows::settings);
    ASSERT_TRUE(pumpUntil([&] { return settingsWindow().has_value(); }, walkTimeout))
        << "no settings window";
    desktop.moveTo(away());
    pumpFor(1000);
    QImage before = imageOf(*settingsWindow());
    step(QStringLiteral("settings-0"), pictureOf(settingsWindow()));
    for (int section = 1; section < settingsSections; ++section) {
        const XDesktop::Window window = *settingsWindow();
        desktop.moveTo(window.frame.topLeft() + sideBarRow(section));
        desktop.click();
        QImage after;
        EXPECT_TRUE(pumpUntil(
            [&] {
                after = imageOf(window);
                return !after.isNull() && after != before;
            },
            walkTimeout))
            << "section " << section << " shows nothing new";
        pumpFor(800);
        after = imageOf(window);
        step(QStringLiteral("settings-%1").arg(section), pictureOf(window));
        before = after;
    }
    keyboard.tap(walkKeyW, {walkControl});
    ASSERT_TRUE(pumpUntil([&] { return !settingsWindow().has_value(); }, walkTimeout))
        << "Control+W closes the settings";

    // The welcome window from the menu.
    openPanelByHover();
    chooseFromMenu(&AppMenuRows::setup);
    ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, walkTimeout))
        << "no welcome window";
    desktop.moveTo(away());
    pumpFor(1000);
    step(QStringLiteral("welcome"), pictureOf(otherWindow()));

    // The calendar folder goes while the welcome window is open: its rows follow, both ways.
    {
        const QString folder = world.calendarFolder();
        const QString aside = folder + QStringLiteral("-aside");
        const QImage granted = imageOf(*otherWindow());
        ASSERT_TRUE(QDir().rename(folder, aside));
        EXPECT_TRUE(pumpUntil([&] { return otherWindow() && imageOf(*otherWindow()) != granted; },
                              walkTimeout))
            << "the welcome window's rows still claim the removed calendar folder";
        pumpFor(800);
        step(QStringLiteral("welcome-calendar-removed"), pictureOf(otherWindow()));
        const QImage missing = imageOf(*otherWindow());
        ASSERT_TRUE(QDir().rename(aside, folder));
        EXPECT_TRUE(pumpUntil([&] { return otherWindow() && imageOf(*otherWindow()) != missing; },
                              walkTimeout))
            << "the welcome window's rows do not see the calendar folder back";
    }
    keyboard.tap(walkKeyW, {walkControl});
    ASSERT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, walkTimeout))
        << "Control+W closes the welcome window";

    // The standby screen from the menu; the pointer takes it down.
    openPanelByHover();
    chooseFromMenu(&AppMenuRows::standby);
    const auto standby = [&] {
        return windowWhere(
            [&](const XDesktop::Window& one) { return one.frame.size() == desktop.screenSize(); });
    };
    ASSERT_TRUE(pumpUntil([&] { return standby().has_value(); }, walkTimeout))
        << "no standby screen";
    pumpFor(1500);
    step(QStringLiteral("standby"), pictureOf(standby()));
    desktop.moveTo(away() - QPoint(200, 200));
    desktop.moveTo(away());
    ASSERT_TRUE(pumpUntil([&] { return !standby().has_value(); }, walkTimeout))
        << "the pointer takes the standby screen down";

    // The two global keys: the panel key opens and closes the panel; the dictation key answers
    // in the notch.
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout));
    keyboard.tap(walkKeyN, {walkControl, walkAlt});
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout)) << "the panel key opens";
    pumpFor(800);
    step(QStringLiteral("panel-key"), notchPicture());
    keyboard.tap(walkKeyN, {walkControl, walkAlt});
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout)) << "and closes";
    // Without a speech model the notch says so in place of the track.
    const int trackWidth = notchOnScreen()->width();
    keyboard.tap(walkKeyD, {walkControl, walkAlt});
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto drawn = notchOnScreen();
            return drawn && drawn->width() != trackWidth;
        },
        walkTimeout))
        << "the dictation key shows nothing";
    pumpFor(800);
    step(QStringLiteral("dictation-key"), notchPicture());
    keyboard.tap(walkKeyD, {walkControl, walkAlt});
    pumpFor(800);
    step(QStringLiteral("dictation-key-again"), notchPicture());

    // The about box from the notch's menu; Return closes it.
    desktop.moveTo(notchCentre());
    pumpFor(300);
    chooseFromMenu(&AppMenuRows::about);
    const auto aboutBox = [&] {
        return windowWhere([&](const XDesktop::Window& one) {
            return one.id != notchId && one.frame.width() >= 150 && one.frame.height() >= 80;
        });
    };
    ASSERT_TRUE(pumpUntil([&] { return aboutBox().has_value(); }, walkTimeout)) << "no about box";
    pumpFor(500);
    step(QStringLiteral("about"), pictureOf(aboutBox()));
    keyboard.tap(walkReturn);
    ASSERT_TRUE(pumpUntil([&] { return !aboutBox().has_value(); }, walkTimeout))
        << "Return closes the about box";

    // Quit from the notch's menu ends the program cleanly.
    desktop.moveTo(notchCentre());
    pumpFor(300);
    chooseFromMenu(&AppMenuRows::quit);
    ASSERT_TRUE(app->waitForExit(walkTimeout)) << app->output().toStdString();
    EXPECT_TRUE(app->exitedNormally());
    EXPECT_EQ(app->exitCode(), 0);
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << "unexpected output at the end:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app->output().contains("Quillmere завершён"));
}

// The dictation key without a speech model, pressed while the panel is open, in the
// indicator-only look: once the panel closes, the notch names the missing model for the
// notice's whole time rather than dropping it within a second.
TEST_F(WalkAppX11, TheDictationKeyOnTheOpenPanelIsAnsweredOnceItCloses) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(walkTimeout)) << app->output().toStdString();
    app->setSetting(Appearance::Keys::closed, QStringLiteral("compact"));
    ASSERT_TRUE(app->start()) << app->error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    pumpFor(1500);
    const int quietWidth = notchOnScreen()->width();

    keyboard.tap(walkKeyN, {walkControl, walkAlt});
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout)) << "the panel key opens";
    keyboard.tap(walkKeyD, {walkControl, walkAlt});
    // Longer than the notice's own time, all of it behind the open panel.
    pumpFor(5000);
    keyboard.tap(walkKeyN, {walkControl, walkAlt});
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout)) << "and closes";
    // The closing motion settles first.
    pumpFor(600);
    const int answerWidth = notchOnScreen()->width();
    ASSERT_NE(answerWidth, quietWidth) << "the closed notch never answers the dictation key";
    // Halfway through its time: long gone, if it had only the second the open panel leaves.
    pumpFor(1500);
    EXPECT_EQ(notchOnScreen()->width(), answerWidth) << "the answer went early";
    step(QStringLiteral("dictation-key-after-open-panel"), notchPicture());
}

// Pages are made as they come into sight: a page first turned to after the opening, and after
// the next opening the page it was opened on, draw their content as at the first opening.
TEST_F(WalkAppX11, PagesTurnedToOnEachOpeningDrawTheirContent) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    // The page's own area: below the notch's height, above the dots.
    const auto pageArea = [&] {
        const QImage panel = notchImage();
        return panel.isNull() ? panel : panel.copy(24, 40, panel.width() - 48, panel.height() - 70);
    };
    openPanelByHover();
    ASSERT_TRUE(showsPage(0));
    desktop.key(0x32);
    ASSERT_TRUE(showsPage(1)) << "the number key turns to the calendar";
    EXPECT_TRUE(showsSomething(pageArea())) << "the calendar turned to draws nothing";
    step(QStringLiteral("calendar-turned-to"), notchPicture());

    desktop.moveTo(away());
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout));
    openPanelByHover();
    const std::optional<int> opened = markedPage(notchImage());
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(showsSomething(pageArea())) << "the reopened panel's page draws nothing";
    // The other of the two, made on this opening's turn.
    const int other = *opened == 0 ? 1 : 0;
    desktop.key(0x31 + other);
    ASSERT_TRUE(showsPage(other));
    EXPECT_TRUE(showsSomething(pageArea())) << "the page turned to draws nothing";
    step(QStringLiteral("turned-to-after-reopening"), notchPicture());
}

// A desktop panel comes along the top and keeps 30 pixels free: the notch moves below it, opens
// there on hover, and goes back to the top edge when the panel goes.
TEST_F(WalkAppX11, ATopPanelPutsTheNotchBelowIt) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    const auto top = [&] {
        const auto window = notchWindow();
        return window ? window->frame.top() : -1;
    };
    {
        TopPanelStandIn bar(30, 0, desktop.screenSize().width() - 1);
        ASSERT_TRUE(pumpUntil([&] { return top() == 30; }, walkTimeout)) << top();
        step(QStringLiteral("below-top-panel"), notchPicture());
        desktop.moveTo(notchCentre() + QPoint(0, 30));
        ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout)) << "hover opens the panel";
        EXPECT_EQ(notchOnScreen()->top(), 30);
        desktop.moveTo(notchOnScreen()->center());
        step(QStringLiteral("open-below-top-panel"), notchPicture());
        desktop.moveTo(away());
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, walkTimeout));
    }
    EXPECT_TRUE(pumpUntil([&] { return top() == 0; }, walkTimeout)) << top();
    step(QStringLiteral("top-panel-gone"), notchPicture());
}

// A tray host started after the program (the panel at login, late): the icon appears then,
// without a restart, and a click on it opens the menu.
TEST_F(WalkAppX11, ATrayHostStartedAfterTheProgramGetsTheIcon) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(walkTimeout)) << app->output().toStdString();
    world.withdrawTray();
    ASSERT_TRUE(app->start()) << app->error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(pumpUntil([&] { return app->output().contains("Область уведомлений недоступна"); },
                          walkTimeout))
        << app->output().toStdString();

    ASSERT_TRUE(world.bringTray());
    ASSERT_TRUE(pumpUntil([&] { return !world.tray().items().isEmpty(); }, walkTimeout))
        << "the icon never came to the late tray\n"
        << app->output().toStdString();
    ASSERT_TRUE(world.clickTrayIcon()) << app->output().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return otherWindow().has_value(); }, walkTimeout))
        << "the late icon opens no menu";
    desktop.key(walkEscape);
    ASSERT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, walkTimeout));
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
}

// Quit right after the program has made what it keeps for the whole run (the hot keys' grabber,
// the pointer monitor, the panel's icons, a notification's sound): it ends promptly and cleanly,
// and none of its QObjects is destroyed after the application object, when exit() destroys
// statics after Qt's own globals. A probe loaded into the program names those.
TEST_F(WalkAppX11, AQuitRightAfterASoundEndsPromptlyWithNothingLeftBehind) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(walkTimeout)) << app->output().toStdString();
    QTemporaryDir probeFolder;
    ASSERT_TRUE(probeFolder.isValid());
    const QString report = probeFolder.filePath(QStringLiteral("late-objects"));
    const QString probe = QFileInfo(AppProcess::programPath()).path() +
                          QStringLiteral("/libquillmere-late-objects.so");
    ASSERT_TRUE(QFileInfo::exists(probe)) << probe.toStdString();
    app->setVariable(QStringLiteral("LD_PRELOAD"), probe);
    app->setVariable(QStringLiteral("QUILLMERE_LATE_OBJECTS"), report);
    app->setSetting(NotificationSettings::Keys::sound, QStringLiteral("glass"));
    ASSERT_TRUE(app->start()) << app->error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    ASSERT_TRUE(
        pumpUntil([&] { return app->output().contains("Запись уведомлений идёт"); }, walkTimeout))
        << app->output().toStdString();
    keyboard.tap(walkKeyN, {walkControl, walkAlt});
    ASSERT_TRUE(pumpUntil([&] { return isOpen(); }, walkTimeout)) << "the hot key opens the panel";
    step(QStringLiteral("before-quit"), notchPicture());
    SoundServerEvents events(world.soundServer().clientEnvironment());
    ASSERT_TRUE(events.listening());
    ASSERT_TRUE(world.notify(QStringLiteral("Пока"), QStringLiteral("Звук и выход")));
    // The sound plays: its stream came to the server, however short it is.
    ASSERT_TRUE(events.await(SoundServerEvents::newStream)) << "no sound\n"
                                                            << app->output().toStdString();

    app->signal(SIGTERM);
    // Generous: a busy machine; a program that waits at exit never ends.
    ASSERT_TRUE(app->waitForExit(30000)) << "the program hangs at exit\n"
                                         << app->output().toStdString();
    EXPECT_TRUE(app->exitedNormally()) << app->output().toStdString();
    EXPECT_EQ(app->exitCode(), 0) << app->output().toStdString();
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the probe never wrote";
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2) << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("application gone"));
    EXPECT_EQ(lines[1], QStringLiteral("exit"));
    // Qt's own globals go in exit(), and so do the settings stores, on purpose: their last
    // write is made even when Qt calls exit(). Everything else of the program's goes before.
    const QStringList settingsStores = {QStringLiteral("quillmere::Preferences"),
                                        QStringLiteral("quillmere::Appearance"),
                                        QStringLiteral("quillmere::DefaultsWriteStatus")};
    const QStringList madeByTheProgram = {QStringLiteral("QObject"), QStringLiteral("QTimer"),
                                          QStringLiteral("QSvgRenderer"),
                                          QStringLiteral("QSoundEffect")};
    QStringList late;
    for (const QString& name : lines.mid(2)) {
        const bool ours =
            name.startsWith(QLatin1String("quillmere::")) || madeByTheProgram.contains(name);
        if (ours && !settingsStores.contains(name)) {
            late.append(name);
        }
    }
    EXPECT_EQ(late.join(QLatin1Char(' ')).toStdString(), "") << "destroyed after the application";
}

} // namespace

// The sound server goes away while the control page is open and comes back: the page says so
// (the volume row dimmed, the output tile without sound) and the program follows the new server.
TEST_F(WalkAppX11, TheSoundServerStoppedAndStartedWhileTheControlPageIsOpen) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    openPanelByHover();
    const int control = pageIndex(NotchPage::control);
    desktop.key(0x31 + control);
    ASSERT_TRUE(showsPage(control));
    step(QStringLiteral("control-with-sound"), notchPicture());

    world.soundServer().stop();
    ASSERT_TRUE(pumpUntil(
        [&] { return app->output().contains("Связь со звуковым сервером потеряна"); }, walkTimeout))
        << app->output().toStdString();
    pumpFor(1500);
    // Losing the server is worth its warnings; nothing else may come with them.
    for (const QString& line : output.unexpected(app->output())) {
        EXPECT_TRUE(line.contains(QStringLiteral("звуков"), Qt::CaseInsensitive))
            << line.toStdString();
    }
    step(QStringLiteral("control-without-sound"), notchPicture());
    const QImage without = notchImage();

    ASSERT_TRUE(world.soundServer().start()) << world.soundServer().error().toStdString();
    ASSERT_TRUE(pumpUntil(
        [&] { return app->output().count("Связь со звуковым сервером установлена") >= 1; },
        walkTimeout))
        << app->output().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return notchImage() != without; }, walkTimeout))
        << "the page still shows the server gone";
    pumpFor(1500);
    step(QStringLiteral("control-sound-back"), notchPicture());
}

// A long task list on the planner's tasks tab: the wheel scrolls it and a task ticked off down
// there is written to its file. Then a copy made while the shelf's clipboard tab shows comes in
// on top of the list.
TEST_F(WalkAppX11, ALongTaskListScrollsAndTakesACheckOffAndACopyComesIntoTheClipboardTab) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;
    const QString tasks = world.calendarFolder() + QStringLiteral("/tasks");
    ASSERT_TRUE(world.addToDos(QStringLiteral("long"), 300, 3));
    const auto completed = [&] {
        for (const QString& name : QDir(tasks).entryList({QStringLiteral("*.ics")})) {
            QFile file(tasks + QLatin1Char('/') + name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains("COMPLETED")) {
                return true;
            }
        }
        return false;
    };
    ASSERT_FALSE(completed());
    openPanelByHover();
    const int planner = pageIndex(NotchPage::planner);
    desktop.key(0x31 + planner);
    ASSERT_TRUE(showsPage(planner));
    const WalkTab tasksTab = tabsOf(NotchPage::planner)[0];
    clickPanel(tasksTab.chip.center());
    ASSERT_TRUE(pumpUntil([&] { return chipSelected(tasksTab.chip); }, walkTimeout));
    pumpFor(1500);
    step(QStringLiteral("planner-tasks-long"), notchPicture());

    // The wheel over the list moves it.
    ASSERT_TRUE(wheelDownChangesPanel(QPoint(240, 130), walkTimeout))
        << "the wheel does not scroll the tasks";
    pumpFor(800);
    step(QStringLiteral("planner-tasks-scrolled"), notchPicture());

    // The check circle of a row in view: drawn in the list's amber, at the rows' leading edge.
    const QImage scrolled = notchImage();
    std::optional<QPoint> circle;
    for (int y = 70; y < scrolled.height() - 20 && !circle; ++y) {
        for (int x = 30; x < 56 && !circle; ++x) {
            const QRgb pixel = scrolled.pixel(x, y);
            if (qRed(pixel) > 170 && qGreen(pixel) > 110 && qGreen(pixel) < 190 &&
                qBlue(pixel) < 100) {
                circle = QPoint(x, y + 6);
            }
        }
    }
    ASSERT_TRUE(circle.has_value()) << "no check circle in view after scrolling";
    clickPanel(*circle);
    EXPECT_TRUE(pumpUntil(completed, walkTimeout)) << "the check-off reaches no task's file";
    pumpFor(800);
    step(QStringLiteral("planner-tasks-checked-off"), notchPicture());

    // The clipboard tab, and a copy made meanwhile.
    const int shelf = pageIndex(NotchPage::shelf);
    desktop.key(0x31 + shelf);
    ASSERT_TRUE(showsPage(shelf));
    const WalkTab clipboardTab = tabsOf(NotchPage::shelf)[1];
    clickPanel(clipboardTab.chip.center());
    ASSERT_TRUE(pumpUntil([&] { return chipSelected(clipboardTab.chip); }, walkTimeout));
    pumpFor(1000);
    step(QStringLiteral("shelf-clipboard-before-copy"), notchPicture());
    const QImage before = notchImage();
    QProcess copier;
    copier.start(QStringLiteral("xclip"), {QStringLiteral("-selection"),
                                           QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    ASSERT_TRUE(copier.waitForStarted(walkTimeout));
    copier.write("Скопировано на прогулке");
    copier.closeWriteChannel();
    EXPECT_TRUE(pumpUntil([&] { return notchImage() != before; }, walkTimeout))
        << "the copy does not come into the clipboard tab";
    pumpFor(800);
    step(QStringLiteral("shelf-clipboard-after-copy"), notchPicture());
    copier.kill();
    copier.waitForFinished(walkTimeout);
}

// Ten thousand notes: the program starts with them, the notes page lists them and the wheel
// scrolls the list.
TEST_F(WalkAppX11, TenThousandNotesAreListedAndTheWheelScrollsThem) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(walkTimeout)) << app->output().toStdString();
    const QString data =
        app->environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Quillmere");
    QList<Note> many;
    for (int i = 0; i < 10000; ++i) {
        const Date at = 700000000 - i * 60.0;
        many << Note(QUuid::createUuid(),
                     QStringLiteral("Заметка %1\nстрока превью заметки %1").arg(i), at, at);
    }
    ASSERT_TRUE(QDir().mkpath(data));
    QFile::setPermissions(data,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(data + QStringLiteral("/notes.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NoteJson::encode(many).value_or(QByteArray()));
    file.close();
    ASSERT_TRUE(app->start()) << app->error().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    notchId = notchWindow()->id;

    openPanelByHover();
    const int notes = pageIndex(NotchPage::notes);
    desktop.key(0x31 + notes);
    ASSERT_TRUE(showsPage(notes));
    pumpFor(1500);
    step(QStringLiteral("notes-ten-thousand"), notchPicture());

    ASSERT_TRUE(wheelDownChangesPanel(QPoint(200, 130), walkTimeout))
        << "the wheel does not scroll the notes";
    pumpFor(800);
    step(QStringLiteral("notes-ten-thousand-scrolled"), notchPicture());
}
