// The real program runs while another program cuts its settings file short. As it quits, it sets
// the cut file aside and writes its settings whole: the next start finds every key, and is no
// first start.
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "AppProcess.h"
#include "FileBytes.h"
#include "OtherProgramWrites.h"
#include "PrivateBus.h"
#include "ProgramWindows.h"
#include "Pump.h"
#include "XDesktop.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

TEST(DamagedSettingsAppX11, ASettingsFileCutWhileTheProgramRunsKeepsEveryKey) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X display";
    XDesktop desktop;
    ASSERT_TRUE(desktop.isConnected());
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning()) << bus.error().toStdString();
    AppProcess app(bus.address());
    app.setSetting(QStringLiteral("appearance.theme"), QStringLiteral("dark"));
    const QString file = app.settingsFile();
    const QStringList keys = SettingsDefaultsStore(file).keys();
    ASSERT_FALSE(keys.isEmpty());

    ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return settingsWindowOf(desktop, app.pid()).has_value(); }, startTimeout))
        << "no settings window\n"
        << app.output().toStdString();
    const QByteArray whole = fileBytes(file);
    const QByteArray cut = whole.left(whole.size() / 2);
    ASSERT_TRUE(writeInPlace(file, cut));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(30000));

    const QStringList aside =
        QDir(QFileInfo(file).path())
            .entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << app.output().toStdString();
    EXPECT_EQ(fileBytes(QFileInfo(file).dir().filePath(aside.first())), cut);
    const SettingsDefaultsStore stored(file);
    for (const QString& key : keys) {
        EXPECT_TRUE(stored.contains(key)) << key.toStdString() << " lost\n"
                                          << fileBytes(file).constData();
    }
    EXPECT_EQ(stored.value(QStringLiteral("appearance.theme")).toString(), QStringLiteral("dark"));
}
