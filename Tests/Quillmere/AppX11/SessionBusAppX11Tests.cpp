// The real program on a private session bus whose daemon is restarted under it, as a restart of
// the user's bus service does: the program goes on with what it holds, and what follows the
// session bus reaches the new one.
#include "AppProcess.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "Pump.h"

#include <gtest/gtest.h>

using namespace quillmere::test;

namespace {

int occurrences(const QByteArray& text, const QByteArray& line) {
    return int(text.count(line));
}

} // namespace

TEST(SessionBusAppX11, ARestartedSessionBusLeavesTheProgramRunningAndIsReachedAgain) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    // The address as a desktop gives it, without the daemon's identity: the restarted daemon has
    // another.
    AppProcess app(bus.stableAddress());
    // The sound server's client library watches the session bus too.
    PrivateSoundServer sound({{QStringLiteral("bus_speakers"), QStringLiteral("Динамики")}});
    ASSERT_TRUE(sound.isRunning()) << sound.error().toStdString();
    app.setVariable(QStringLiteral("PULSE_SERVER"), sound.address());
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    const QByteArray recording = "Запись уведомлений идёт";
    // By then the first reading of the machine (the theme's setting among it) has been made.
    ASSERT_TRUE(app.waitForOutput(recording, 30000)) << app.output().toStdString();
    ASSERT_TRUE(app.waitForOutput("Системные сервисы запущены", 30000))
        << app.output().toStdString();
    pumpFor(500);

    ASSERT_TRUE(bus.restart()) << bus.error().toStdString();
    // The program's own connection is made anew, and the notification recorder records again.
    EXPECT_TRUE(app.waitForOutput("Сессионная шина снова на связи", 30000))
        << app.output().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return occurrences(app.output(), recording) >= 2; }, 30000))
        << app.output().toStdString();
    EXPECT_TRUE(app.isRunning()) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains("Получен сигнал")) << app.output().toStdString();
}
