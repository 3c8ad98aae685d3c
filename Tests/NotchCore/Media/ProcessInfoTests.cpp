/*
 * Tests ProcessInfo, which names the application behind a process ID. The parsing tests check how
 * desktop entries are read and how an application ID is taken from a systemd cgroup path. The
 * FakeProc fixture builds a temporary /proc-like tree, with an exe link and comm, cgroup and stat
 * files for each pid, next to a folder of desktop entries. ProcessInfo is pointed at both. The
 * cases cover matching by program, window class and scope, fallbacks when no entry matches,
 * invalid IDs, and a process ID reused by a new process.
 */
#include "NotchCore/Media/ProcessInfo.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillmere;

namespace {

// A /proc of made-up processes and a folder of desktop entries.
class FakeProc : public testing::Test {
protected:
    // QTemporaryDir deletes the whole tree when the fixture is destroyed.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString procRoot() const { return root.filePath("proc"); }
    QString applications() const { return root.filePath("applications"); }

    // In the stat line, the pid, the parenthesised command, the state and eighteen numbers come
    // first, so `startTime` is the twenty-second field.
    void process(int pid, const QString& exe, const QByteArray& comm,
                 const QByteArray& cgroup = "0::/user.slice/session-2.scope\n",
                 const QByteArray& startTime = "1234") {
        const QString folder = procRoot() + '/' + QString::number(pid);
        QDir().mkpath(folder);
        // An existing link is removed first, because QFile::link will not overwrite it, and the
        // pid-reuse test rewrites the same pid.
        QFile::remove(folder + "/exe");
        // An empty `exe` leaves no link, so the lookup has only the command name to go on.
        if (!exe.isEmpty()) {
            ASSERT_TRUE(QFile::link(exe, folder + "/exe"));
        }
        write(folder + "/comm", comm + '\n');
        write(folder + "/cgroup", cgroup);
        write(folder + "/stat", QByteArray::number(pid) + " (" + comm +
                                    ") S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 " +
                                    startTime + " 20 21\n");
    }
    void entry(const QString& relativePath, const QByteArray& text) {
        const QString path = applications() + '/' + relativePath;
        QDir().mkpath(QFileInfo(path).path());
        write(path, text);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Each call builds a new ProcessInfo over the fixture's roots.
    ProcessInfo info() { return ProcessInfo(procRoot(), QStringList{applications()}); }

    QTemporaryDir root;
};

} // namespace

// Only the [Desktop Entry] group is read. Name[ru] wins for the "ru" locale. The program is the
// base name of the first Exec word after `env` and its assignments, with quotes respected.
// StartupWMClass comes back lowercased.
TEST(ProcessInfoParsing, ReadsTheMainGroupOfADesktopEntry) {
    const auto entry = ProcessInfo::parseDesktopEntry(
        "org.example.Player",
        "# comment\n[Desktop Entry]\nType=Application\nName=Player\nName[ru]=Проигрыватель\n"
        "Exec=env GTK_THEME=dark \"/opt/My Player/bin/player\" %U\nStartupWMClass=PlayerWin\n"
        "[Desktop Action new]\nName=Other\nExec=other\n",
        "ru");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Player");
    EXPECT_EQ(entry->name, "Проигрыватель");
    EXPECT_EQ(entry->program, "player");
    EXPECT_EQ(entry->startupWMClass, "playerwin");

    const auto english = ProcessInfo::parseDesktopEntry(
        "x",
        "[Desktop Entry]\nName=Player\nName[ru]=Проигрыватель\nTryExec=/usr/bin/tried\n"
        "Exec=other\n",
        "en");
    ASSERT_TRUE(english);
    EXPECT_EQ(english->name, "Player");
    EXPECT_EQ(english->program, "tried") << "TryExec names the program first";

    // Entries of another type, hidden entries, entries with no [Desktop Entry] group, and entries
    // with no Name yield nothing.
    EXPECT_FALSE(ProcessInfo::parseDesktopEntry("x", "[Desktop Entry]\nType=Link\nName=L\n", "ru"));
    EXPECT_FALSE(
        ProcessInfo::parseDesktopEntry("x", "[Desktop Entry]\nName=H\nHidden=true\n", "ru"));
    EXPECT_FALSE(ProcessInfo::parseDesktopEntry("x", "Name=No group\n", "ru"));
    EXPECT_FALSE(ProcessInfo::parseDesktopEntry("x", "[Desktop Entry]\nExec=nameless\n", "ru"));
}

// An ID is taken from a unified-hierarchy "0::" line whose last component is an app-gnome or
// app-flatpak scope, with its trailing number stripped, or an app-…@autostart.service unit. A \x2d
// escape comes back as a dash. A terminal's spawned scope, a session scope, a "12:cpu:" line and
// empty input give no ID.
TEST(ProcessInfoParsing, FindsTheApplicationIdOfASystemdScope) {
    const struct {
        QByteArray cgroup;
        QString id;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-gnome-org.example.Player-4242.scope\n",
         "org.example.Player"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-com.example.Tunes-98765.scope\n",
         "com.example.Tunes"},
        {"0::/app.slice/app-gnome-my\\x2dplayer-11.scope\n", "my-player"},
        {"0::/app.slice/app-org.example.Daemon@autostart.service\n", "org.example.Daemon"},
        {"0::/app.slice/app-org.example.Terminal.slice/vte-spawn-1.scope\n", ""},
        {"0::/user.slice/session-2.scope\n", ""},
        {"12:cpu:/app-gnome-x-1.scope\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessInfo::scopeApplicationId(c.cgroup), c.id) << c.cgroup.constData();
    }
}

// Entries are found by the program's file name, by a subfolder path joined with a dash, by window
// class, or by scope. Without an entry, the program's or command's name is used with an empty ID.
TEST_F(FakeProc, NamesTheApplicationOfAProcess) {
    entry("org.example.Player.desktop",
          "[Desktop Entry]\nType=Application\nName=Example Player\nName[ru]=Пример\n"
          "Exec=/usr/bin/example-player %U\n");
    entry("vendor/tunes.desktop", "[Desktop Entry]\nName=Tunes\nExec=tunes-bin\n");
    entry("org.example.Wm.desktop", "[Desktop Entry]\nName=By class\nExec=launcher\n"
                                    "StartupWMClass=WindowClass\n");
    entry("org.example.Scoped.desktop", "[Desktop Entry]\nName=Scoped\nExec=scoped\n");

    process(101, "/usr/bin/example-player", "example-player");
    // The " (deleted)" suffix on the link target is ignored, so the match is still "tunes-bin".
    process(102, "/opt/tunes/tunes-bin (deleted)", "tunes-bin");
    process(103, "/usr/lib/windowclass", "windowclass");
    // The interpreter's name matches no entry, and the cgroup scope names the application instead.
    process(104, "/usr/bin/python3.11", "python3",
            "0::/app.slice/app-gnome-org.example.Scoped-77.scope\n");
    process(105, "/usr/bin/unknown-tool", "unknown-tool");
    process(106, "", "kthreadish");

    ProcessInfo lookup = info();
    // A pid of 0, a negative pid or one above 32-bit range yields nothing, as does a pid with no
    // folder.
    const struct {
        qint64 pid;
        std::optional<RunningApplication> app;
        const char* why;
    } cases[] = {
        {101, RunningApplication{"Пример", "org.example.Player"}, "by Exec, localized name"},
        {102, RunningApplication{"Tunes", "vendor-tunes"}, "entry in a subfolder; replaced file"},
        {103, RunningApplication{"By class", "org.example.Wm"}, "by StartupWMClass"},
        {104, RunningApplication{"Scoped", "org.example.Scoped"}, "the scope beats the program"},
        {105, RunningApplication{"unknown-tool", ""}, "no entry: the program's name"},
        {106, RunningApplication{"kthreadish", ""}, "no executable: the command name"},
        {107, std::nullopt, "not running"},
        {0, std::nullopt, "no process id"},
        {-1, std::nullopt, "negative"},
        {5000000000LL, std::nullopt, "beyond process ids"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup.application(c.pid), c.app) << c.why;
    }
}

// Both processes reuse pid 200 with different start times. The second lookup must not reuse the
// first answer, even though the same ProcessInfo object handles both.
TEST_F(FakeProc, TellsAReusedProcessIdFromTheOneItRemembers) {
    entry("a.desktop", "[Desktop Entry]\nName=A\nExec=a\n");
    entry("b.desktop", "[Desktop Entry]\nName=B\nExec=b\n");
    ProcessInfo lookup = info();
    process(200, "/usr/bin/a", "a", "0::/x\n", "1000");
    EXPECT_EQ(lookup.application(200)->localizedName, "A");
    process(200, "/usr/bin/b", "b", "0::/x\n", "2000");
    EXPECT_EQ(lookup.application(200)->localizedName, "B");
}

// Against the real /proc with no entry folders, this test binary is named by its executable's file
// name and has an empty ID.
TEST(ProcessInfoLive, NamesThisProcess) {
    ProcessInfo lookup(QStringLiteral("/proc"), QStringList{});
    const auto self = lookup.application(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->localizedName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(self->bundleIdentifier, "");
}
