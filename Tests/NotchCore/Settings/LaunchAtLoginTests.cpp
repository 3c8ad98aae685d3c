/*
 * Checks launch at login at two levels. LaunchAtLogin::set and its queries are driven through the
 * fake login item, showing that an unsupported process never touches the item and how each item
 * status maps to a result. AutostartLoginItem is exercised on real files in temporary folders: it
 * writes a desktop entry pointing at the program and reports a status from what it finds on disk.
 * It also quotes the program path for the Exec line and refuses relative, empty or multi-line
 * paths. The last test wires Preferences to a real entry.
 */
#include "FakeLoginItem.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"
#include "NotchCore/System/LaunchAtLogin.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quillmere;
using quillmere::test::FakeLoginItem;
using Status = LaunchAtLogin::Status;
using Result = LaunchAtLogin::Result;

namespace {

const QString unsupportedText =
    QStringLiteral("Автозапуск работает только у собранного приложения.");

// A fake program file to point the entry at.
QString makeProgram(const QString& folder, const QString& name) {
    // Returns the path of a small shell file that only its owner may read, write and execute, used
    // as the program an entry points at.
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// With supported false, set() fails with the fixed text in both directions and both queries answer
// false; the fake's counters stay at zero, so none of these reached the login item.
TEST(LaunchAtLogin, AnUnsupportedProcessNeverAsksTheLoginItem) {
    FakeLoginItem item;
    item.currentStatus = Status::enabled;
    const auto context = item.context(false);
    EXPECT_EQ(LaunchAtLogin::set(true, context), Result::failed(unsupportedText));
    EXPECT_EQ(LaunchAtLogin::set(false, context), Result::failed(unsupportedText));
    EXPECT_FALSE(LaunchAtLogin::isRegistered(context));
    EXPECT_FALSE(LaunchAtLogin::needsApproval(context));
    EXPECT_EQ(item.statusReads + item.registrations + item.unregistrations, 0);
    // The test runner is not the application, so the real login item is never touched here.
    EXPECT_FALSE(LaunchAtLogin::isSupported());
    // set() without a context relies on the process's own support check, which fails here, so it
    // returns the same failure.
    EXPECT_EQ(LaunchAtLogin::set(true), Result::failed(unsupportedText));
}

// Switching on registers and then reads the status: enabled gives ok, requiresApproval gives
// needsApproval, and both count as registered. Switching off returns the removal error as the
// failure text.
TEST(LaunchAtLogin, ResultsOfTheLoginItem) {
    FakeLoginItem item;
    EXPECT_EQ(LaunchAtLogin::set(true, item.context()), Result::ok());
    EXPECT_TRUE(LaunchAtLogin::isRegistered(item.context()));

    FakeLoginItem waiting;
    waiting.statusAfterRegister = Status::requiresApproval;
    EXPECT_EQ(LaunchAtLogin::set(true, waiting.context()), Result::needsApproval());
    EXPECT_TRUE(LaunchAtLogin::isRegistered(waiting.context()));
    EXPECT_TRUE(LaunchAtLogin::needsApproval(waiting.context()));

    FakeLoginItem broken;
    broken.unregisterError = QStringLiteral("нет такого элемента");
    EXPECT_EQ(LaunchAtLogin::set(false, broken.context()),
              Result::failed(QStringLiteral("нет такого элемента")));
    // Switching off does not read the status afterwards.
    EXPECT_EQ(broken.statusReads, 0);

    EXPECT_TRUE(LaunchAtLogin::isRegistered(Status::enabled));
    EXPECT_TRUE(LaunchAtLogin::isRegistered(Status::requiresApproval));
    EXPECT_FALSE(LaunchAtLogin::isRegistered(Status::notRegistered));
    EXPECT_FALSE(LaunchAtLogin::isRegistered(Status::notFound));
    // A failure carries its text, so two failures with different text compare unequal.
    EXPECT_NE(Result::failed(QStringLiteral("a")), Result::failed(QStringLiteral("b")));
}

// The autostart folder does not exist yet inside the fresh temporary folder, so the successful
// registration below also creates it.
TEST(AutostartLoginItem, WritesAndRemovesTheEntry) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/config/autostart");
    const QString program = makeProgram(dir.path(), QStringLiteral("Quillmere"));
    AutostartLoginItem item(folder, program);
    EXPECT_EQ(item.status(), Status::notRegistered);
    // Removing what is not there is no error.
    EXPECT_EQ(item.unregisterItem(), std::nullopt);

    ASSERT_EQ(item.registerItem(), std::nullopt);
    // The entry file is named quillmere.desktop inside the given folder.
    EXPECT_EQ(item.entryPath(), folder + QStringLiteral("/quillmere.desktop"));
    EXPECT_EQ(item.status(), Status::enabled);
    const QString text = readAll(item.entryPath());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    // The program path is wrapped in double quotes on the Exec line, which must end the line.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\"\n")));
    // The entry must carry no read or write bits for other users.
    EXPECT_EQ(QFileInfo(item.entryPath()).permissions() & (QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());

    // Registering again replaces the entry in place.
    ASSERT_EQ(item.registerItem(), std::nullopt);
    // Registering twice leaves one file in the folder, so it overwrites rather than adds.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"quillmere.desktop"});

    ASSERT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_EQ(item.status(), Status::notRegistered);
}

// Each case registers into its own folder, appends lines to the entry and reads the status back.
// Hidden=true or X-GNOME-Autostart-enabled=false appended to the entry makes it read as not
// registered, while the same Hidden key under another group header leaves it enabled, so only the
// entry's own group counts.
TEST(AutostartLoginItem, StatusOfEntriesFoundOnDisk) {
    QTemporaryDir dir;
    const QString program = makeProgram(dir.path(), QStringLiteral("Quillmere"));
    const struct {
        const char* name;
        QByteArray extra;
        Status expected;
    } cases[] = {
        {"hidden", "Hidden=true\n", Status::notRegistered},
        {"switched off", "X-GNOME-Autostart-enabled=false\n", Status::notRegistered},
        {"other group", "[Other]\nHidden=true\n", Status::enabled},
    };
    for (const auto& c : cases) {
        AutostartLoginItem item(dir.path() + QStringLiteral("/") + QString::fromLatin1(c.name),
                                program);
        ASSERT_EQ(item.registerItem(), std::nullopt);
        QFile file(item.entryPath());
        file.open(QIODevice::Append);
        file.write(c.extra);
        file.close();
        EXPECT_EQ(item.status(), c.expected) << c.name;
    }
    // An entry that is not the user's own file registers nothing: another user's file, or a link.
    const QString hers = dir.path() + QStringLiteral("/hers");
    AutostartLoginItem herEntry(hers, program);
    ASSERT_EQ(herEntry.registerItem(), std::nullopt);
    // Handing the file to another owner needs a process allowed to change ownership; the assertion
    // stops the test where that is refused.
    ASSERT_EQ(::chown(QFile::encodeName(herEntry.entryPath()).constData(), 65534, 65534), 0);
    EXPECT_EQ(herEntry.status(), Status::notRegistered) << "another user's file";
    AutostartLoginItem linked(dir.path() + QStringLiteral("/linked"), program);
    // QFile::link does not create folders, so the link's folder is made first; the link points at
    // the file now owned by another user.
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(herEntry.entryPath(), linked.entryPath()));
    EXPECT_EQ(linked.status(), Status::notRegistered) << "a link";

    // The program has gone since the entry was written.
    AutostartLoginItem moved(dir.path() + QStringLiteral("/moved"),
                             dir.path() + QStringLiteral("/missing/Quillmere"));
    ASSERT_EQ(moved.registerItem(), std::nullopt);
    EXPECT_EQ(moved.status(), Status::notFound);
}

// Inside the quoted Exec value the desktop entry format escapes the double quote, backquote,
// dollar sign and backslash with a backslash, and that backslash is escaped once more as part of
// the string value, which is why the raw strings show two. A percent sign is doubled so it is not
// read as a field code.
TEST(AutostartLoginItem, ProgramPathsAreQuotedForTheExecLine) {
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/Quill mere/bin/Quillmere", R"(Exec="/opt/Quill mere/bin/Quillmere")"},
        {"/opt/a\"b/Quillmere", R"(Exec="/opt/a\\"b/Quillmere")"},
        {"/opt/$HOME/Quillmere", R"(Exec="/opt/\\$HOME/Quillmere")"},
        {"/opt/`x`/Quillmere", R"(Exec="/opt/\\`x\\`/Quillmere")"},
        {"/opt/a\\b/Quillmere", R"(Exec="/opt/a\\\\b/Quillmere")"},
        {"/opt/100%/Quillmere", R"(Exec="/opt/100%%/Quillmere")"},
    };
    for (const auto& c : cases) {
        const auto text = AutostartLoginItem::entryText(QString::fromUtf8(c.path));
        ASSERT_TRUE(text.has_value()) << c.path;
        // The expected text includes the line break, so nothing may follow the closing quote on
        // that line.
        EXPECT_TRUE(text->contains(QByteArray(c.exec) + '\n')) << c.path << "\n" << text->data();
    }
    // A line break would end the entry's line early; a relative path starts nothing.
    EXPECT_EQ(AutostartLoginItem::entryText(QStringLiteral("/opt/a\nHidden=true/Quillmere")),
              std::nullopt);
    EXPECT_EQ(AutostartLoginItem::entryText(QStringLiteral("bin/Quillmere")), std::nullopt);
    EXPECT_EQ(AutostartLoginItem::entryText(QString()), std::nullopt);

    QTemporaryDir dir;
    // A program path entryText refuses makes registerItem return an error and leaves no file
    // behind.
    AutostartLoginItem item(dir.path(), QStringLiteral("/opt/a\nb"));
    EXPECT_TRUE(item.registerItem().has_value());
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
}

TEST(AutostartLoginItem, TheDefaultFolderFollowsTheConfigHome) {
    // The test program runs with XDG_CONFIG_HOME inside a throw-away home.
    EXPECT_EQ(AutostartLoginItem::defaultFolder(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
}

// The switch of the preferences drives the real entry.
TEST(AutostartLoginItem, ThePreferenceSwitchWritesAndRemovesTheEntry) {
    QTemporaryDir dir;
    AutostartLoginItem item(dir.path() + QStringLiteral("/autostart"),
                            makeProgram(dir.path(), QStringLiteral("Quillmere")));
    // Supported is true and the service is the real autostart item, so the preference switch
    // reaches files on disk.
    const LaunchAtLogin::Context context{true, &item};
    MemoryDefaultsStore store;
    Preferences preferences(store);
    // The preferences keep what this returns; a failure text ends up in launchNote, as the factory
    // reset tests show, and after these successes it stays empty.
    preferences.onLaunchAtLoginChange = [&](bool wanted) {
        return LaunchAtLogin::set(wanted, context);
    };
    preferences.setLaunchAtLogin(true);
    EXPECT_TRUE(QFileInfo::exists(item.entryPath()));
    EXPECT_TRUE(LaunchAtLogin::isRegistered(context));
    EXPECT_FALSE(LaunchAtLogin::needsApproval(context));
    preferences.setLaunchAtLogin(false);
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    EXPECT_EQ(preferences.launchNote(), std::nullopt);
}
