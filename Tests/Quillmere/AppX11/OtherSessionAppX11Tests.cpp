// Every session of a user shares the runtime folder, where the running program listens: a start
// in another session, on a display of its own, finds it there. It says so on its own display and
// does not run; nothing opens on the other session's display. A start of the running program's
// own session still hands over to it.
#include "AnotherSession.h"
#include "AppProcess.h"
#include "NotchOnDesktop.h"
#include "PrivateDisplay.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "XDesktop.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere::test;

namespace {

// How many colours the picture holds, up to `enough`.
int coloursIn(const QImage& picture, int enough) {
    QSet<QRgb> seen;
    for (int y = 0; y < picture.height() && seen.size() < enough; ++y) {
        for (int x = 0; x < picture.width() && seen.size() < enough; ++x) {
            seen.insert(picture.pixel(x, y));
        }
    }
    return int(seen.size());
}

} // namespace

TEST(OtherSessionAppX11, AStartOnAnotherDisplaySaysSoThereAndOpensNothingOnTheFirst) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    const QString firstDisplay = qEnvironmentVariable("DISPLAY");
    XDesktop firstDesktop;
    ASSERT_TRUE(firstDesktop.isConnected());
    // Away from the notch, so that nothing but a request could open the panel.
    firstDesktop.moveTo({10, firstDesktop.screenSize().height() - 10});
    AppProcess first{QString()};
    ASSERT_TRUE(first.start()) << first.error().toStdString();
    ASSERT_TRUE(first.waitForOutput("Quillmere запущен", startTimeout))
        << first.output().toStdString();
    NotchOnDesktop notch(firstDesktop, first.pid());
    ASSERT_TRUE(notch.find()) << first.output().toStdString();

    // The second session's display; the test's display variable names it from now on.
    PrivateDisplay secondScreen(QSize(1280, 800));
    ASSERT_TRUE(secondScreen.isRunning());
    XDesktop secondDesktop;
    ASSERT_TRUE(secondDesktop.isConnected());
    // The same home, data and runtime folder: only the display is another.
    AppProcess second(first.environment());
    second.setVariable(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    ASSERT_TRUE(second.start()) << second.error().toStdString();

    const std::optional<XDesktop::Window> alert = waitForTheRefusal(secondDesktop, second);
    ASSERT_TRUE(alert.has_value()) << "nothing shows on the second display\n"
                                   << second.output().toStdString() << "\nthe first:\n"
                                   << first.output().toStdString();
    // A window with its text drawn, not an empty frame, once it has drawn.
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QImage shown =
                secondDesktop.grabWindow(alert->id, QRect(QPoint(), alert->frame.size()));
            return coloursIn(shown, 8) > 4;
        },
        startTimeout))
        << "the window on the second display stays blank";
    const QByteArray said = second.output();
    EXPECT_TRUE(said.contains("Quillmere уже работает в другом сеансе")) << said.toStdString();
    EXPECT_TRUE(said.contains("на дисплее " + firstDisplay.toUtf8())) << said.toStdString();

    // The running program answered and was asked for nothing: its panel stays shut, and nothing
    // of either shows on the first display but its notch.
    ASSERT_TRUE(first.waitForOutput("узнал сеанс и ушёл", startTimeout))
        << first.output().toStdString();
    EXPECT_FALSE(first.output().contains("Повторный запуск: показываем панель"))
        << first.output().toStdString();
    EXPECT_LT(notch.drawn().height(), 100) << "the panel opened on the first display";
    for (const XDesktop::Window& one : firstDesktop.windowsOf(first.pid())) {
        EXPECT_TRUE(!one.viewable || one.id == notch.window().id) << "another window opened";
    }
    EXPECT_TRUE(firstDesktop.windowsOf(second.pid()).isEmpty());

    answerTheRefusal(secondDesktop, second);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(second.exitedNormally());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(first.isRunning()) << first.output().toStdString();

    // A start on the first display is of the running program's session: it hands over its
    // request, here for the settings window, and leaves.
    AppProcess again(first.environment());
    ASSERT_TRUE(again.start({QStringLiteral("--settings")})) << again.error().toStdString();
    ASSERT_TRUE(again.waitForExit(startTimeout)) << again.output().toStdString();
    EXPECT_TRUE(again.exitedNormally());
    EXPECT_EQ(again.exitCode(), 0) << again.output().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return settingsWindowOf(firstDesktop, first.pid()).has_value(); },
                          startTimeout))
        << "the settings window opens on the first display\n"
        << first.output().toStdString();
    EXPECT_TRUE(secondDesktop.windowsOf(first.pid()).isEmpty());

    first.signal(SIGTERM);
    EXPECT_TRUE(first.waitForExit(startTimeout)) << first.output().toStdString();
}
