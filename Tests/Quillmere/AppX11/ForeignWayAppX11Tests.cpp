// The folder that holds the data folder is the user's link into another user's folder (one
// anybody may write in): the real program makes nothing there, not the data folder, its lock,
// the notes or the focus store, and says why, naming the link and that user's folder.
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Settings/Preferences.h"

#include "AppProcess.h"
#include "ExpectedOutput.h"
#include "Pump.h"
#include "WalkFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr uid_t foreignWayStranger = 4242;

QStringList foreignWayContents(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

// The notes and the focus store on; XDG_DATA_HOME is a link to a folder inside another user's.
class ForeignWayAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& process) override {
        for (NotchModule module : OptionTraits<NotchModule>::cases) {
            process.setSetting(Preferences::Keys::module(module), module == NotchModule::notes);
        }
        if (::geteuid() != 0) {
            return; // the test is skipped: another user's folder needs root
        }
        ASSERT_TRUE(holder.isValid());
        other = holder.filePath(QStringLiteral("other"));
        share = other + QStringLiteral("/share");
        ASSERT_TRUE(QDir().mkpath(share));
        const QByteArray native = QFile::encodeName(other);
        ASSERT_EQ(::chown(native.constData(), foreignWayStranger, foreignWayStranger), 0);
        ASSERT_EQ(::chmod(native.constData(), 0777), 0);
        dataHome = process.environment().value(QStringLiteral("XDG_DATA_HOME"));
        ASSERT_TRUE(QDir().rmdir(dataHome)) << "the sandbox's data home starts empty";
        ASSERT_TRUE(QFile::link(share, dataHome));
    }

    QTemporaryDir holder;
    QString other;
    QString share;
    QString dataHome;
};

} // namespace

TEST_F(ForeignWayAppX11, TheDataFolderIsNotMadeInAnotherUsersFolderAndTheCauseIsSaid) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's folder needs root";
    }
    ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout)) << "no collapsed notch\n"
                                                                     << app->output().toStdString();
    pumpFor(1500);
    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(startTimeout)) << app->output().toStdString();
    EXPECT_TRUE(app->exitedNormally()) << app->output().toStdString();

    EXPECT_EQ(foreignWayContents(other), QStringList{QStringLiteral("share")})
        << "nothing is made in the other user's folder";
    const QString cause = QStringLiteral("папка %1 — ссылка на %2 в папке %3 другого пользователя")
                              .arg(dataHome, share, other);
    EXPECT_TRUE(QString::fromUtf8(app->output()).contains(cause))
        << "the log names the link and whose folder it leads into\n"
        << app->output().toStdString();
}
