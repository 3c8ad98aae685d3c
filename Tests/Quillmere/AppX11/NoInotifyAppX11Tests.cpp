// The real program on a desktop whose user's other programs hold every inotify instance the system
// allows (a preloaded shim refuses them all): each of its readers says so once in its log and
// reads on its timer instead, so a focus mode switched on meanwhile is shown all the same.
#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "Pump.h"
#include "WalkFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int noInotifyTimeout = 30000;

class NoInotifyAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& app) override {
        const QString shim = QFileInfo(AppProcess::programPath()).path() +
                             QStringLiteral("/libquillmere-no-inotify.so");
        ASSERT_TRUE(QFileInfo::exists(shim)) << shim.toStdString();
        app.setVariable(QStringLiteral("LD_PRELOAD"), shim);
    }
};

TEST_F(NoInotifyAppX11, EachReaderSaysSoOnceAndTheFocusIsReadByPolling) {
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    const QByteArray unwatchedFocus = "Фокус: изменения не отслеживаются";
    ASSERT_TRUE(app->waitForOutput(unwatchedFocus, noInotifyTimeout))
        << app->output().toStdString();

    // Another program switches do-not-disturb on.
    const QString folder = app->environment().value(QStringLiteral("XDG_DATA_HOME")) +
                           QStringLiteral("/Quillmere/DoNotDisturb/DB");
    ASSERT_TRUE(QFileInfo(folder).isDir());
    QFile assertions(folder + QStringLiteral("/Assertions.json"));
    ASSERT_TRUE(assertions.open(QIODevice::WriteOnly));
    assertions.write(R"({"data":[{"storeAssertionRecords":[{"assertionDetails":)"
                     R"({"assertionDetailsModeIdentifier":"com.example.focus.default"}}]}]})");
    assertions.close();
    EXPECT_TRUE(app->waitForOutput("Фокус: Не беспокоить", noInotifyTimeout))
        << app->output().toStdString();

    // Several turns of every poll later, each reader has said it once.
    pumpFor(3000);
    const QByteArray output = app->output();
    for (const char* line :
         {"system: Фокус: изменения не отслеживаются", "calendar: Изменения папок не отслеживаются",
          "planner: Изменения папок не отслеживаются",
          "notes: Изменения файла заметок не отслеживаются",
          "app: Изменения имени сокета единственного экземпляра не отслеживаются"}) {
        EXPECT_EQ(output.count(line), 1) << line << "\n" << output.toStdString();
    }
    // A write without a watch on what it wrote reads it back, and says so once.
    EXPECT_LE(output.count("app: Записи в файл настроек не отслеживаются"), 1)
        << output.toStdString();
    // The database's watch is tried once the mirror has it open.
    EXPECT_LE(output.count("notifications: Изменения базы уведомлений не отслеживаются"), 1)
        << output.toStdString();
    EXPECT_TRUE(output.contains("max_user_instances")) << output.toStdString();
    EXPECT_EQ(ExpectedOutput().unexpected(output), QStringList()) << output.toStdString();
    EXPECT_TRUE(app->isRunning()) << output.toStdString();
}

} // namespace
