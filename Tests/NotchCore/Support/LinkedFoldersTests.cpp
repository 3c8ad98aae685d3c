// Dotfile managers and sync set-ups move a folder elsewhere and link it back. Every folder the
// program writes into is then written through the link, into the folder it names.
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/PlannerKit/TaskCheckOff.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/System/AutostartLoginItem.h"

#include "VdirFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace quillmere;

namespace {

// Returns empty bytes for a file that cannot be opened, so the contains check below fails.
QByteArray linkedRead(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes through `link` (a link to the real folder); returns the path below the real folder
// that must hold what was written, and the text it must contain.
struct LinkedWrite {
    const char* name;
    // Called with the link path and the temporary base folder. It returns the path below the real
    // folder that must hold the write, and a text that file must contain.
    std::function<std::pair<QString, QByteArray>(const QString& link, const QString& base)> write;
};

} // namespace

TEST(LinkedFolders, EveryFolderIsWrittenThroughTheUsersLink) {
    // Each case writes into the linked folder through a different part of the program.
    const LinkedWrite cases[] = {
        {"configuration",
         [](const QString& link, const QString&) {
             SettingsDefaultsStore store(link + QStringLiteral("/Quillmere.ini"));
             store.setValue(QStringLiteral("appearance.theme"), QStringLiteral("dark"));
             store.sync();
             return std::pair{QStringLiteral("Quillmere.ini"), QByteArray("dark")};
         }},
        {"data",
         [](const QString& link, const QString&) {
             NoteStore store(link);
             EXPECT_EQ(store.put(QUuid::createUuid(), QStringLiteral("Linked note"), 700000000),
                       NoteStorage::Outcome::saved);
             return std::pair{QStringLiteral("notes.json"), QByteArray("Linked note")};
         }},
        {"cache",
         [](const QString& link, const QString& base) {
             // XDG_CACHE_HOME is pointed at the temporary folder, where the private cache folder
             // is expected to resolve to the link. The old value is put back right after the
             // lookup.
             const QByteArray saved = qgetenv("XDG_CACHE_HOME");
             qputenv("XDG_CACHE_HOME", QFile::encodeName(base));
             const auto folder = AppFolders::privateCacheFolder();
             qputenv("XDG_CACHE_HOME", saved);
             EXPECT_EQ(folder, std::optional<QString>(link));
             const auto written = SafeFileWriter::write(
                 folder.value_or(link) + QStringLiteral("/shelf.zip"), "archive");
             EXPECT_TRUE(written.ok) << written.error.toStdString();
             return std::pair{QStringLiteral("shelf.zip"), QByteArray("archive")};
         }},
        {"autostart",
         [](const QString& link, const QString&) {
             AutostartLoginItem item(link, QStringLiteral("/usr/bin/true"));
             // std::nullopt means the registration reported no error.
             EXPECT_EQ(item.registerItem(), std::nullopt);
             return std::pair{QStringLiteral("quillmere.desktop"), QByteArray("/usr/bin/true")};
         }},
        {"calendars",
         [](const QString& link, const QString&) {
             test::VdirFixture::write(link + QStringLiteral("/tasks/t.ics"),
                                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                                      "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:20240101T000000Z\r\n"
                                      "SUMMARY:Open\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
             // Checks the task off, after which the file must hold COMPLETED.
             EXPECT_EQ(TaskCheckOff::apply(link, QStringLiteral("tasks/t.ics"), true, 0),
                       TaskCheckOff::Outcome::written);
             return std::pair{QStringLiteral("tasks/t.ics"), QByteArray("COMPLETED")};
         }},
    };
    for (const LinkedWrite& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString real = dir.path() + QStringLiteral("/Sync/Q");
        // The tasks subfolder is made in the real folder for the calendar case, before the link to
        // it exists.
        ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/tasks")));
        const QString link = dir.path() + QStringLiteral("/Quillmere");
        ASSERT_TRUE(QFile::link(real, link));

        // Each case runs in its own temporary folder, so no write can satisfy another case's
        // check.
        const auto [file, text] = c.write(link, dir.path());
        // Read through the real path, not the link, so the bytes must have landed in the folder
        // the link names.
        EXPECT_TRUE(linkedRead(real + '/' + file).contains(text))
            << linkedRead(real + '/' + file).constData();
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link stays";
    }
}
