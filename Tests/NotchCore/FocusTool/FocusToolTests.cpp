// The shortcuts tool run for real, in the test's own home and data folders, with GSettings kept
// in a key file there; and the runner's limits on time and output.
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/FocusControl.h"
#include "NotchCore/System/FocusService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

// The tool under test is looked for beside the test executable; SetUp fails every fixture test at
// once when nothing executable is there.
QString tool() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere-shortcuts");
}

// Shortcut files come from the source tree named by QUILLMERE_SOURCE_DIR: shipped("Quillmere Focus
// On") gives "<dir>/Resources/Quillmere Focus On.shortcut". With the variable unset the path
// starts at "/Resources/", and the tests' exists checks fail.
QString shipped(const char* name) {
    return qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + QStringLiteral("/Resources/") +
           QString::fromUtf8(name) + QStringLiteral(".shortcut");
}

// The file the keyfile backend of GSettings writes under XDG_CONFIG_HOME. It returns an empty
// string when the file cannot be opened, so a comparison made before and after a run treats a
// missing file like an empty one.
QString keyFile() {
    QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + "/glib-2.0/settings/keyfile");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the real tool through FocusControl::ShortcutsRunner, starting each test with no shortcuts
// folder and no database.
class FocusTool : public testing::Test {
protected:
    // Set once, before any test starts the tool, so that banner settings land in the key file that
    // keyFile() reads. Clearing GSETTINGS_SCHEMA_DIR lets the installed schemas be found; one test
    // points it at an empty folder for its own child only.
    static void SetUpTestSuite() {
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qunsetenv("GSETTINGS_SCHEMA_DIR");
    }
    // Both folders are removed so that an earlier test's shortcuts or database cannot make a list
    // or run succeed here.
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(tool()).isExecutable()) << qPrintable(tool());
        QDir(shortcutsFolder()).removeRecursively();
        QDir(FocusService::defaultRoot()).removeRecursively();
    }
    static QString shortcutsFolder() {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quillmere/Shortcuts");
    }
    // 20 is the runner's time limit, in the same unit as the 0.3 that the limits tests below treat
    // as a fraction of a second.
    FocusControl::RunResult run(const QStringList& arguments) { return runner.run(arguments, 20); }

    FocusControl::ShortcutsRunner runner{tool()};
};

} // namespace

// An empty list comes first, so the two names seen afterwards come only from opening the shipped
// files. The listing puts "Off" before "On", and the folder the tool creates must be private to
// its owner.
TEST_F(FocusTool, OpeningTheShippedShortcutsInstallsThem) {
    EXPECT_EQ(run({QStringLiteral("list")}).output, QString());
    for (const char* name : {"Quillmere Focus On", "Quillmere Focus Off"}) {
        ASSERT_TRUE(QFile::exists(shipped(name))) << name;
        EXPECT_TRUE(run({shipped(name)}).ok) << name;
    }
    const auto listed = run({QStringLiteral("list")});
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(listed.output, QStringLiteral("Quillmere Focus Off\nQuillmere Focus On\n"));
    // The folder's own mode is checked, not a shortcut's, so stat is given the folder path.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(shortcutsFolder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The tool's files on a full disk: installing fails and leaves no empty shortcut behind.
TEST_F(FocusTool, InstallingOnAFullDiskFailsAndLeavesNothing) {
    // The mount below covers this folder, so it has to exist first; mkpath creates any missing
    // parents.
    const QByteArray folder = QFile::encodeName(shortcutsFolder());
    ASSERT_TRUE(QDir().mkpath(shortcutsFolder()));
    // A 64 KiB tmpfs mounted over the tool's folder stands in for a full disk. Mounting needs
    // privilege, so without it the test is skipped rather than failed.
    if (::mount("tmpfs", folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
        0) {
        GTEST_SKIP() << "a small tmpfs for the tool's folder needs the right to mount";
    }
    {
        // Whole 4 KiB pages are written until a write comes up short or a flush fails, which
        // leaves the tmpfs with no room for the tool's file.
        QFile filler(shortcutsFolder() + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size() && filler.flush()) {
        }
    }
    // The folder is listed while the tmpfs is still mounted. After the detach, the path shows the
    // directory beneath the mount again, and a stray empty shortcut could no longer be seen.
    const auto installed = run({shipped("Quillmere Focus On")});
    const QStringList left = QDir(shortcutsFolder()).entryList(QDir::Files);
    ::umount2(folder.constData(), MNT_DETACH);
    EXPECT_FALSE(installed.ok);
    EXPECT_EQ(left, QStringList{QStringLiteral("filler")});
}

// Four refused contents, each given to "open": text that is not JSON, a name with a slash, an
// unknown action, and an empty name.
TEST_F(FocusTool, RefusesWhatIsNotAShortcut) {
    QTemporaryDir folder;
    const QString bad = folder.path() + QStringLiteral("/bad.shortcut");
    for (const QByteArray& content :
         {QByteArray("not json"), QByteArray(R"({"name":"a/b","action":"setFocus","focus":true})"),
          QByteArray(R"({"name":"X","action":"deleteAll","focus":true})"),
          QByteArray(R"({"name":"","action":"setFocus","focus":true})")}) {
        // Truncate makes each case replace the previous case's bytes instead of appending to them.
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_FALSE(run({QStringLiteral("open"), bad}).ok) << content.constData();
    }
    // After the refusals nothing is listed, and running a name that was never installed or giving
    // an unknown command also fails.
    EXPECT_EQ(run({QStringLiteral("list")}).output, QString());
    EXPECT_FALSE(run({QStringLiteral("run"), QStringLiteral("Missing")}).ok);
    EXPECT_FALSE(run({QStringLiteral("bogus")}).ok);
}

// A name that would make a hidden file ("..", ".", ".x") is refused with a message that says
// why, and nothing lands in the shortcuts folder, hidden or not.
TEST_F(FocusTool, RefusesNamesThatWouldMakeHiddenFiles) {
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/dots.shortcut");
    for (const char* name : {"..", ".", ".Focus"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(R"({"name":")") + name + R"(","action":"setFocus","focus":true})");
        out.close();
        // The tool is started directly instead of through the runner, because the test needs its
        // exit code and its standard error.
        QProcess process;
        process.start(tool(), {QStringLiteral("open"), file});
        ASSERT_TRUE(process.waitForFinished(60000)) << name;
        EXPECT_NE(process.exitCode(), 0) << name;
        EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                        .contains(QStringLiteral("starts with a dot")))
            << name;
    }
    // Hidden entries are included, so a file such as ".Focus.shortcut" would show up here.
    EXPECT_TRUE(QDir(shortcutsFolder())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_EQ(run({QStringLiteral("list")}).output, QString());
}

// A name becomes a file name: one holding a NUL (cutting the path short, onto another shortcut's
// file or one without its extension), another control character or a slash is refused with the
// reason, and the shortcuts installed before stay as they were.
TEST_F(FocusTool, RefusesNamesThatNoFileNameMayHold) {
    QTemporaryDir folder;
    const QString other = folder.path() + QStringLiteral("/other.shortcut");
    {
        QFile out(other);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(R"({"name":"other","action":"setFocus","focus":false})");
    }
    // A valid shortcut is installed first, so the test can check that no refused name lands on its
    // file or changes it.
    ASSERT_TRUE(run({QStringLiteral("open"), other}).ok);
    const QString installed = shortcutsFolder() + QStringLiteral("/other.shortcut");
    QFile before(installed);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();
    before.close();

    // The first is a hostile file as found: raw NUL bytes inside the name.
    const QByteArray names[] = {
        QByteArray("[\0\0\0\0\0\0)", 8),        QByteArray("other.shortcut\0x", 16),
        QByteArray(R"(other.shortcut\u0000x)"), QByteArray(R"(Focus\tOn)"),
        QByteArray(R"(Focus\u001bOn)"),         QByteArray(R"(Focus\u007fOn)"),
        QByteArray(R"(Focus\u0085On)"),         QByteArray("Focus/On"),
    };
    const QString file = folder.path() + QStringLiteral("/hostile.shortcut");
    for (const QByteArray& name : names) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(R"({"name": ")") + name +
                  R"(", "action": "setFocus", "focus": true})" + "\n");
        out.close();
        QProcess process;
        process.start(tool(), {QStringLiteral("open"), file});
        ASSERT_TRUE(process.waitForFinished(60000));
        // Percent-encoding prints NUL and control bytes readably in a failure message.
        EXPECT_NE(process.exitCode(), 0) << name.toPercentEncoding().constData();
        EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                        .contains(QStringLiteral("control character or a slash")))
            << name.toPercentEncoding().constData();
    }
    // Only the earlier shortcut stays, with the same bytes and the same listed name.
    EXPECT_EQ(
        QDir(shortcutsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("other.shortcut")});
    QFile after(installed);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
    EXPECT_EQ(run({QStringLiteral("list")}).output, QStringLiteral("other\n"));
}

TEST_F(FocusTool, RunningSwitchesBannersAndWritesTheDatabaseTheServiceReads) {
    ASSERT_TRUE(run({shipped("Quillmere Focus On")}).ok);
    ASSERT_TRUE(run({shipped("Quillmere Focus Off")}).ok);
    // The service reads the database under defaultRoot, the same place the tool's run writes it.
    InotifyHub inotify;
    FocusService service(FocusService::defaultRoot(), inotify, QtScheduler::shared());

    ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}).ok);
    // "Focus On" turns banners off in the key file, and the service sees an active focus named "Не
    // беспокоить".
    EXPECT_TRUE(keyFile().contains(QStringLiteral("show-banners=false"))) << qPrintable(keyFile());
    const FocusInfo on = service.read();
    EXPECT_TRUE(on.isActive);
    EXPECT_EQ(on.name, QStringLiteral("Не беспокоить"));

    ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus Off")}).ok);
    EXPECT_TRUE(keyFile().contains(QStringLiteral("show-banners=true")));
    EXPECT_FALSE(service.read().isActive);
    // The assertions file the tool writes is readable and writable by its owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(service.assertionsPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FocusTool, RunFailsWhereTheDesktopHasNoBannerSetting) {
    ASSERT_TRUE(run({shipped("Quillmere Focus On")}).ok);
    QTemporaryDir schemas;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty schema folder in place of the installed ones.
    environment.insert(QStringLiteral("GSETTINGS_SCHEMA_DIR"), schemas.path());
    // GSettings also looks for schemas under the data folders, so both variables point at the
    // empty folder to leave no banner schema to be found.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), schemas.path());
    process.setProcessEnvironment(environment);
    process.start(tool(), {QStringLiteral("run"), QStringLiteral("Quillmere Focus On")});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_NE(process.exitCode(), 0);
    // The failed run must not have written the database either.
    EXPECT_FALSE(QFile::exists(FocusService::defaultRoot() + QStringLiteral("/Assertions.json")));
}

TEST(ShortcutsRunnerLimits, ARunThatOutlastsItsLimitIsStoppedAndFails) {
    QTemporaryDir folder;
    const QString script = folder.path() + QStringLiteral("/slow");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // exec makes the shell become the sleep, so the process the runner starts is the sleep itself.
    file.write("#!/bin/sh\nexec sleep 60\n");
    file.close();
    // The script has to be executable for the runner to start it; the owner bits are enough.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    FocusControl::ShortcutsRunner runner(script);
    QElapsedTimer timer;
    timer.start();
    // A limit of 0.3 against a child that sleeps 60.
    const auto result = runner.run({QStringLiteral("list")}, 0.3);
    EXPECT_FALSE(result.ok);
    // Generous: only that the run did not wait for the child's full minute.
    EXPECT_LT(timer.elapsed(), 30000);
}

TEST(ShortcutsRunnerLimits, EndlessOutputIsStoppedAndFails) {
    // yes writes lines for as long as it runs, so this run can end only when the runner stops it
    // for its output. A failed result carries no output.
    FocusControl::ShortcutsRunner runner(QStringLiteral("/usr/bin/yes"));
    const auto result = runner.run({QStringLiteral("list")}, 20);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.output.isEmpty());
}

// A tool path that does not exist makes the run fail.
TEST(ShortcutsRunnerLimits, AMissingToolFailsQuietly) {
    FocusControl::ShortcutsRunner runner(QStringLiteral("/nonexistent/quillmere-shortcuts"));
    EXPECT_FALSE(runner.run({QStringLiteral("list")}, 1).ok);
}

// The tool writes the database as the program writes every file of the user's: a file the user
// shares with a group keeps that group and its rights, and another user's file is not replaced.
TEST_F(FocusTool, TheDatabaseKeepsAGroupsRightsAndAnotherUsersFileStays) {
    // Changing a file's group to one the user is not in, or giving it to another user, needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another group or user";
    }
    ASSERT_TRUE(run({shipped("Quillmere Focus On")}).ok);
    ASSERT_TRUE(run({shipped("Quillmere Focus Off")}).ok);
    ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}).ok);
    const QByteArray assertions =
        QFile::encodeName(FocusService::defaultRoot() + QStringLiteral("/Assertions.json"));
    // 4242 and 4812 are ids that only need to differ from the test user's own.
    ASSERT_EQ(::chown(assertions.constData(), ::geteuid(), 4242), 0);
    ASSERT_EQ(::chmod(assertions.constData(), 0640), 0);

    ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus Off")}).ok);
    struct stat info {};
    ASSERT_EQ(::stat(assertions.constData(), &info), 0);
    EXPECT_EQ(info.st_gid, 4242u) << "the group keeps the file";
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "and its rights";

    // After the file is given to another user, the run must fail and leave her file's owner and
    // bytes unchanged.
    ASSERT_EQ(::chown(assertions.constData(), 4812, 4812), 0);
    QFile before(QFile::decodeName(assertions));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();
    EXPECT_FALSE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}).ok);
    ASSERT_EQ(::stat(assertions.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 4812u) << "not replaced";
    QFile after(QFile::decodeName(assertions));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), kept);
}

// "Focus Off" where another user's files stand at the database's names is refused before it
// changes anything: the banners stay as the last run left them, and her files stay hers.
TEST_F(FocusTool, ARunRefusedByAnotherUsersFilesLeavesTheBannersAsTheyWere) {
    constexpr uid_t her = 65534;
    const QString root = FocusService::defaultRoot();
    const QString assertions = root + QStringLiteral("/Assertions.json");
    const QString configurations = root + QStringLiteral("/ModeConfigurations.json");
    QTemporaryDir hers;
    // lchown changes the owner of a link itself, not of its target, so the link case can give her
    // the link at the configurations' name.
    const auto giveHer = [](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), her, her), 0);
    };
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"her file at the assertions' name", [&] { giveHer(assertions); }},
        {"her file at the configurations' name", [&] { giveHer(configurations); }},
        {"her link at the configurations' name",
         [&] {
             const QString target = hers.filePath(QStringLiteral("c.json"));
             ASSERT_TRUE(QFile::copy(configurations, target));
             giveHer(target);
             ASSERT_TRUE(QFile::remove(configurations));
             ASSERT_TRUE(QFile::link(target, configurations));
             giveHer(configurations);
         }},
    };
    // Both shortcuts are installed once. Each case then clears the database and runs "On", so
    // banners are off, and that is checked before her file is planted.
    ASSERT_TRUE(run({shipped("Quillmere Focus On")}).ok);
    ASSERT_TRUE(run({shipped("Quillmere Focus Off")}).ok);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root).removeRecursively();
        ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}).ok);
        ASSERT_TRUE(keyFile().contains(QStringLiteral("show-banners=false")));
        c.plant();

        // "Off" is refused, and the banners stay off, as "On" left them.
        const FocusControl::RunResult off =
            run({QStringLiteral("run"), QStringLiteral("Quillmere Focus Off")});
        EXPECT_FALSE(off.ok);
        EXPECT_TRUE(keyFile().contains(QStringLiteral("show-banners=false")))
            << qPrintable(keyFile());
    }
}

// A run refused by another user's file says whose it is as people know her, by login name.
TEST_F(FocusTool, ARefusalNamesAnotherUserByHerLoginName) {
    constexpr uid_t her = 65534;
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    // Her login name comes from the account database for uid 65534; the tool's message must carry
    // that name and not the number.
    const struct passwd* account = ::getpwuid(her);
    ASSERT_NE(account, nullptr);
    const QString name = QString::fromLocal8Bit(account->pw_name);
    ASSERT_TRUE(run({shipped("Quillmere Focus Off")}).ok);
    ASSERT_TRUE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus Off")}).ok);
    const QString assertions = FocusService::defaultRoot() + QStringLiteral("/Assertions.json");
    ASSERT_EQ(::lchown(QFile::encodeName(assertions).constData(), her, her), 0);

    QProcess process;
    process.start(tool(), {QStringLiteral("run"), QStringLiteral("Quillmere Focus Off")});
    ASSERT_TRUE(process.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_TRUE(said.contains(name)) << qPrintable(said);
    EXPECT_FALSE(said.contains(QString::number(her))) << qPrintable(said);
}

// A shortcut is the user's own file in his Shortcuts folder: her link or her file at his
// shortcut's name is not run, not listed, and switches nothing.
TEST_F(FocusTool, AnotherUsersFileOrLinkAtAShortcutsNameIsNotRun) {
    constexpr uid_t her = 65534;
    QTemporaryDir hers;
    const QString target = hers.filePath(QStringLiteral("off.shortcut"));
    {
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file at his shortcut's name says focus false, so a run that used it would still
        // change the banners and write the database, and the checks below would see that.
        out.write(R"({"name": "Quillmere Focus On", "action": "setFocus", "focus": false})");
    }
    // The target belongs to her in both cases; the copy case gets her ownership from the lchown
    // below.
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), her, her), 0);
    const QString named = shortcutsFolder() + QStringLiteral("/Quillmere Focus On.shortcut");
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"her link", [&] { ASSERT_TRUE(QFile::link(target, named)); }},
        {"her file", [&] { ASSERT_TRUE(QFile::copy(target, named)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty shortcuts folder and no database, so the first case's
        // link or file cannot affect the second.
        QDir(shortcutsFolder()).removeRecursively();
        QDir(FocusService::defaultRoot()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shortcutsFolder()));
        c.plant();
        // lchown gives her the name itself: the link in the first case, the copy in the second.
        ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), her, her), 0);
        // The key file is taken before the run so the check below can show that the run changed no
        // setting.
        const QString before = keyFile();

        // Her entry is not listed, cannot be run, changes no setting and writes no database.
        EXPECT_EQ(run({QStringLiteral("list")}).output, QString());
        EXPECT_FALSE(run({QStringLiteral("run"), QStringLiteral("Quillmere Focus On")}).ok);
        EXPECT_EQ(keyFile(), before);
        EXPECT_FALSE(
            QFile::exists(FocusService::defaultRoot() + QStringLiteral("/Assertions.json")));
    }
}
