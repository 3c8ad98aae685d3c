// The real program and the versions of its settings file another program or another start
// leaves: cut short while it runs (set aside and named as it quits, though it changed nothing
// itself, every key written whole), a second start
// while the file is damaged (which leaves it to the running instance), a comment line or a cut
// found at the start (every key that reads is kept, and a comment is no first start), and a
// runtime folder with no room (the settings are read all the same).
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include "FileBytes.h"
#include "OtherProgramWrites.h"
#include "ProgramOnPrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

QStringList damagedSettingsBeside(const QString& file) {
    return QDir(QFileInfo(file).path())
        .entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
}

// Every key whose whole line `text` holds, with its value, as the file now holds it.
void expectTheWholeLinesOf(const QByteArray& text, const QString& file) {
    const SettingsDefaultsStore stored(file);
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && text.contains(line + '\n')) {
            const QString key = QString::fromLatin1(line.left(equals)).replace('/', '.');
            EXPECT_EQ(IniText::write({{key, stored.value(key)}}).split('\n').value(1), line)
                << "lost\n"
                << fileBytes(file).constData();
        }
    }
}

// A small file system mounted over the program's runtime folder and filled: no room for a file
// there, and nothing in it but the filler. Needs the right to mount (root).
class FullRuntimeFolder {
public:
    explicit FullRuntimeFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=64k,mode=0700") == 0;
        if (!mounted_) {
            return;
        }
        const QByteArray filler = path_ + "/filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray page(4096, 'f');
        while (fd >= 0 && ::write(fd, page.constData(), page.size()) > 0) {
        }
        full_ = fd >= 0 && ::write(fd, "f", 1) < 0 && errno == ENOSPC;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ~FullRuntimeFolder() {
        if (mounted_) {
            ::umount2(path_.constData(), MNT_DETACH);
        }
    }
    FullRuntimeFolder(const FullRuntimeFolder&) = delete;
    FullRuntimeFolder& operator=(const FullRuntimeFolder&) = delete;

    bool isMounted() const { return mounted_; }
    bool isFull() const { return full_; }

private:
    QByteArray path_;
    bool mounted_ = false;
    bool full_ = false;
};

} // namespace

TEST(DamagedSettingsAppX11, ASettingsFileCutWhileTheProgramRunsKeepsEveryKey) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    const QString file = program.settingsWithATheme();
    const QStringList keys = SettingsDefaultsStore(file).keys();
    ASSERT_FALSE(keys.isEmpty());

    ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
    ASSERT_TRUE(program.waitForSettingsWindow().has_value()) << "no settings window\n"
                                                             << app.output().toStdString();
    const QByteArray whole = fileBytes(file);
    const QByteArray cut = whole.left(whole.size() / 2);
    ASSERT_TRUE(writeInPlace(file, cut));
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(30000));

    const QStringList aside = damagedSettingsBeside(file);
    ASSERT_EQ(aside.size(), 1) << app.output().toStdString();
    EXPECT_EQ(fileBytes(QFileInfo(file).dir().filePath(aside.first())), cut);
    EXPECT_EQ(app.output().count(aside.first().toUtf8()), 1) << "named once in the log\n"
                                                             << app.output().toStdString();
    const SettingsDefaultsStore stored(file);
    for (const QString& key : keys) {
        EXPECT_TRUE(stored.contains(key)) << key.toStdString() << " lost\n"
                                          << fileBytes(file).constData();
    }
    EXPECT_EQ(stored.value(QStringLiteral("appearance.theme")).toString(), QStringLiteral("dark"));
}

// Another program damages the file while the program runs, and then a second start comes (as the
// desktop's "Settings" action): that start only hands over, and sets nothing aside, joins nothing
// and writes nothing; the running instance keeps every key through its next write.
TEST(DamagedSettingsAppX11, ASecondStartLeavesADamagedFileToTheRunningInstance) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    const QString file = program.settingsWithATheme();
    const QByteArray whole = fileBytes(file);
    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(app.waitForOutput("Quillmere запущен", startTimeout)) << app.output().toStdString();

    const QByteArray cut = whole.left(whole.size() / 2);
    ASSERT_TRUE(writeInPlace(file, cut));
    AppProcess second(app.environment());
    ASSERT_TRUE(second.start({QStringLiteral("--settings")})) << second.error().toStdString();
    ASSERT_TRUE(second.waitForExit(startTimeout)) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    ASSERT_TRUE(program.waitForSettingsWindow().has_value()) << "the instance shows its settings\n"
                                                             << app.output().toStdString();
    // The instance may already have written (a frame of the window it showed); the second start
    // set nothing aside of its own.
    EXPECT_FALSE(second.output().contains("отложен")) << second.output().toStdString();
    EXPECT_LE(damagedSettingsBeside(file).size(), 1);

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(30000));
    const QStringList aside = damagedSettingsBeside(file);
    ASSERT_EQ(aside.size(), 1) << app.output().toStdString();
    EXPECT_EQ(fileBytes(QFileInfo(file).dir().filePath(aside.first())), cut);
    EXPECT_TRUE(app.output().contains(aside.first().toUtf8())) << app.output().toStdString();
    expectTheWholeLinesOf(whole, file);
}

// A file found at the start with a comment line the user added, or cut in half by a writer
// stopped before it: every key that reads is kept, through the program's own writes, and a
// comment is no first start (no setup window). A damaged one is set aside, named.
TEST(DamagedSettingsAppX11, AVersionFoundAtTheStartKeepsEveryKeyItHolds) {
    for (const bool comment : {true, false}) {
        SCOPED_TRACE(comment ? "a comment line" : "cut in half");
        ProgramOnPrivateBus program;
        ASSERT_TRUE(program.isReady());
        AppProcess& app = program.app;
        const QString file = program.settingsWithATheme();
        const QByteArray whole = fileBytes(file);
        const QByteArray version =
            comment ? "# my settings\n" + whole : whole.left(whole.size() / 2);
        ASSERT_TRUE(writeInPlace(file, version));

        ASSERT_TRUE(app.start()) << app.error().toStdString();
        ASSERT_TRUE(app.waitForOutput("Quillmere запущен", startTimeout))
            << app.output().toStdString();
        pumpFor(3000);
        if (comment) {
            EXPECT_FALSE(welcomeWindowOf(program.desktop, app.pid()).has_value())
                << "a first start\n"
                << app.output().toStdString();
        }
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(30000));

        expectTheWholeLinesOf(version, file);
        const QStringList aside = damagedSettingsBeside(file);
        if (comment) {
            EXPECT_EQ(aside, QStringList()) << app.output().toStdString();
        } else {
            ASSERT_EQ(aside.size(), 1) << app.output().toStdString();
            EXPECT_EQ(fileBytes(QFileInfo(file).dir().filePath(aside.first())), version);
        }
    }
}

// The runtime folder (and so the private temporary folder) has no room left: the settings are
// read all the same, the start is no first start, and no key is lost.
TEST(DamagedSettingsAppX11, WithTheRuntimeFolderFullTheSettingsAreRead) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    const QString file = program.settingsWithATheme();
    const QByteArray whole = fileBytes(file);
    const FullRuntimeFolder runtime(app.environment().value(QStringLiteral("XDG_RUNTIME_DIR")));
    if (!runtime.isMounted()) {
        GTEST_SKIP() << "no right to mount a small file system";
    }
    ASSERT_TRUE(runtime.isFull());

    ASSERT_TRUE(app.start()) << app.error().toStdString();
    ASSERT_TRUE(app.waitForOutput("Quillmere запущен", startTimeout)) << app.output().toStdString();
    pumpFor(3000);
    EXPECT_FALSE(welcomeWindowOf(program.desktop, app.pid()).has_value())
        << app.output().toStdString();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(30000));

    expectTheWholeLinesOf(whole, file);
    EXPECT_EQ(damagedSettingsBeside(file), QStringList());
}

// Another program empties the file in place and writes it a moment later, holding it open in
// between (as `cp`, an editor saving in place or a shell's redirection does), while the program
// writes a change of its own: the program's write waits for the other's to be done, then joins
// it. Every key of the user's stays, and so do the program's change and the other's edit.
TEST(DamagedSettingsAppX11, AFileEmptiedInPlaceAndWrittenLaterKeepsEveryKeyAndTheEdit) {
    ProgramOnPrivateBus program;
    ASSERT_TRUE(program.isReady());
    AppProcess& app = program.app;
    const QString file = program.settingsWithATheme();
    ASSERT_TRUE(app.start({QStringLiteral("--settings")})) << app.error().toStdString();
    const std::optional<XDesktop::Window> window = program.waitForSettingsWindow();
    ASSERT_TRUE(window.has_value()) << "no settings window\n" << app.output().toStdString();
    pumpFor(1000);
    const QByteArray whole = fileBytes(file);

    QFile other(file);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A moved window is a frame to keep: the program's own change meanwhile.
    program.desktop.moveWindow(window->id, QPoint(123, 87));
    pumpFor(3000);
    EXPECT_EQ(fileBytes(file), QByteArray()) << "written over another program's write";
    const QByteArray edited = whole + "their.edit=1\n";
    ASSERT_EQ(other.write(edited), edited.size());
    other.close();
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QByteArray now = fileBytes(file);
            return now.contains("their.edit=1") && now.contains("Frame");
        },
        startTimeout))
        << fileBytes(file).constData() << "\n"
        << app.output().toStdString();
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(30000));

    expectTheWholeLinesOf(edited, file);
    EXPECT_EQ(damagedSettingsBeside(file), QStringList()) << app.output().toStdString();
}
