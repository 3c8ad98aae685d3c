// The real program with a settings file an editor saved with a byte order mark first: "Готово" in
// the welcome window writes the file, which still begins with the mark and holds the change.
#include "NotchCore/Settings/Preferences.h"

#include "FileBytes.h"
#include "ProgramOnPrivateBus.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const QByteArray settingsMark("\xEF\xBB\xBF");

} // namespace

TEST(SettingsMarkAppX11, AWriteKeepsTheByteOrderMarkTheFileBeganWith) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    app.setSetting(Preferences::Keys::showsSetup, true);
    const QByteArray before = fileBytes(app.settingsFile());
    ASSERT_FALSE(before.isEmpty());
    {
        QFile file(app.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settingsMark + before);
    }
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return welcomeWindowOf(program.desktop, app.pid()).has_value(); }, 30000))
        << app.output().toStdString();
    pumpFor(300);
    program.desktop.key(0xff0d); // Return presses "Готово", which is written to the settings
    ASSERT_TRUE(app.waitForOutput("Окно настройки закрыто", 20000)) << app.output().toStdString();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(20000));

    const QByteArray after = fileBytes(app.settingsFile());
    EXPECT_NE(after, settingsMark + before) << "nothing was written";
    EXPECT_TRUE(after.startsWith(settingsMark)) << after.left(40).toStdString();
    EXPECT_EQ(after.count(settingsMark), 1);
}
