// A program killed while it replaces a damaged settings file with the values it read from it:
// wherever the kill comes, the next start (its sweep of temporary files, then the store) reads
// every key the user had, and the damaged version is kept for the user, set aside once. The
// write runs in a child, this same program, killed with SIGKILL at the step under test.
#include "FileBytes.h"
#include "InterposedFileRenames.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "OtherProgramWrites.h"
#include "QtPrinters.h"
#include "Quillmere/StartSweep.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace quillmere;
using namespace quillmere::test;

namespace {

const char* const asideFolderVariable = "QUILLMERE_SETTINGS_ASIDE_FOLDER";
const char* const asideStepVariable = "QUILLMERE_SETTINGS_ASIDE_STEP";
const QByteArray damagedSettings =
    "[General]\nsetup.shows=false\napp.language=en\nthis is not a setting\nmodule.notes=false\n";

// Where the child is killed.
enum class AsideStep {
    beforeExchange,
    afterExchange,
    afterLink,   // a file system without exchange
    afterMoving, // without exchange or hard links: the damaged version moved to its kept name
};

} // namespace

// The child: changes a setting and is killed at the step it is given.
TEST(SettingsAsideCrash, ChildWriter) {
    const QString folder = qEnvironmentVariable(asideFolderVariable);
    if (folder.isEmpty()) {
        GTEST_SKIP() << "started by EveryKeyIsReadWhereverTheReplaceIsCutOff";
    }
    InterposedFileRenames renames;
    const auto kill = [] { ::raise(SIGKILL); };
    switch (AsideStep(qEnvironmentVariableIntValue(asideStepVariable))) {
    case AsideStep::beforeExchange:
        renames.beforeExchange = kill;
        break;
    case AsideStep::afterExchange:
        renames.afterExchange = kill;
        break;
    case AsideStep::afterLink:
        renames.refusal = EINVAL;
        renames.afterLink = kill;
        break;
    case AsideStep::afterMoving:
        renames.refusal = EINVAL;
        renames.linkRefusal = EPERM;
        renames.afterRename = kill;
        break;
    }
    SettingsDefaultsStore store(folder + QStringLiteral("/Quillmere.ini"), renames);
    store.setValue(QStringLiteral("standby.enabled"), true);
    store.sync();
    ADD_FAILURE() << "not killed";
}

TEST(SettingsAsideCrash, EveryKeyIsReadWhereverTheReplaceIsCutOff) {
    for (const AsideStep step : {AsideStep::beforeExchange, AsideStep::afterExchange,
                                 AsideStep::afterLink, AsideStep::afterMoving}) {
        SCOPED_TRACE(testing::Message() << "step " << int(step));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
        ASSERT_TRUE(replaceByRename(path, damagedSettings));

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(asideFolderVariable), dir.path());
        environment.insert(QString::fromLatin1(asideStepVariable), QString::number(int(step)));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SettingsAsideCrash.ChildWriter")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit)
            << child.readAllStandardOutput().toStdString();

        // As the program starts: the sweep with the data lock held, then the store.
        StartSweep::run(true, {path});
        {
            SettingsDefaultsStore store(path);
            store.sync();
            EXPECT_EQ(store.value(QStringLiteral("setup.shows")).toString(),
                      QStringLiteral("false"));
            EXPECT_EQ(store.value(QStringLiteral("app.language")).toString(), QStringLiteral("en"));
            EXPECT_EQ(store.value(QStringLiteral("module.notes")).toString(),
                      QStringLiteral("false"));
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_TRUE(left.first().startsWith(QStringLiteral("Quillmere-damaged-")));
        EXPECT_EQ(fileBytes(dir.filePath(left.first())), damagedSettings);
        EXPECT_EQ(left.last(), QStringLiteral("Quillmere.ini"));
    }
}
