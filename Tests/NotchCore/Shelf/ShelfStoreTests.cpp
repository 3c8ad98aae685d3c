/*
 * Exercises ShelfStore from end to end: naming the staging folder and zip, clash-free item names,
 * error texts, building a zip through LibArchiveArchiver or small Archiver subclasses, purging old
 * work folders and finding missing items. Archive tests write real files into a temporary folder,
 * call ShelfStore::archive with a base folder for its work folders, and read the zip back with
 * libarchive to compare every entry. After each failure the base folder is checked for leftovers,
 * so removing the work folder is part of what is tested.
 */
#include "NotchCore/Shelf/LibArchiveArchiver.h"
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Date.h"

#include "CategoryLog.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace quillmere;
using quillmere::test::CategoryLog;

namespace {

using Kind = ShelfItem::Kind;
using ErrorKind = ShelfStore::ArchiveError::Kind;

// Builds a folder holding a.txt and then backdates the folder; the time is set after writing
// because adding the file moves the folder's modification time to now.
QString makeArchive(const QDir& root, const QString& name, const QDateTime& modified) {
    root.mkpath(name);
    const QString path = root.filePath(name);
    QFile file(path + QStringLiteral("/a.txt"));
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.close();
    const utimbuf times{modified.toSecsSinceEpoch(), modified.toSecsSinceEpoch()};
    ::utime(QFile::encodeName(path).constData(), &times);
    return path;
}

// Builds a name in the form the purge treats as its own: the prefix followed by a UUID without
// braces.
QString archiveFolderName() {
    return ShelfStore::archivePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

ShelfItem item(const QString& name, Kind kind = Kind::document, const QString& path = {}) {
    ShelfItem out;
    out.id = QUuid::createUuid();
    out.name = name;
    out.kind = kind;
    // Without a path the URL points under /nowhere/, enough for tests that only look at names.
    out.url = QUrl::fromLocalFile(path.isEmpty() ? QStringLiteral("/nowhere/") + name : path);
    return out;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // An ASSERT in a void helper fails the test but only returns from the helper; the caller
    // carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry of a zip: its path, and for a file its bytes, for a link "-> target", for a folder
// "<folder>".
std::map<QString, QByteArray> readZip(const QString& path) {
    std::map<QString, QByteArray> out;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    // 65536 is the read block size in bytes.
    EXPECT_EQ(archive_read_open_filename(reader, QFile::encodeName(path).constData(), 65536),
              ARCHIVE_OK);
    archive_entry* entry = nullptr;
    // The loop stops at the first header read that does not return ARCHIVE_OK, the end of the
    // archive included.
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry));
        QByteArray value;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            value = "<folder>";
            break;
        case AE_IFLNK:
            value = QByteArray("-> ") + archive_entry_symlink(entry);
            break;
        default: {
            char buffer[4096];
            la_ssize_t got = 0;
            // archive_read_data returns 0 at the end of an entry and a negative value on error;
            // either ends the copy.
            while ((got = archive_read_data(reader, buffer, sizeof buffer)) > 0) {
                value.append(buffer, got);
            }
        }
        }
        out[name] = value;
    }
    archive_read_free(reader);
    return out;
}

// One item gives its name without the last extension unless it is a folder; several or no items
// give the neutral name "Полка"; in every case the zip name is the stage name plus ".zip".
TEST(ShelfStoreNames, StageArchiveAndBaseNames) {
    const struct {
        QList<ShelfItem> items;
        const char* stage;
        const char* why;
    } cases[] = {
        {{item(QStringLiteral("Report.pdf"), Kind::pdf)}, "Report", "one file drops its extension"},
        {{item(QStringLiteral("Photos.v2"), Kind::folder)}, "Photos.v2", "a folder keeps its dot"},
        {{item(QStringLiteral("a.tar.gz"), Kind::archive)}, "a.tar", "only the last extension"},
        {{item(QStringLiteral(".bashrc"), Kind::other)}, ".bashrc", "a dot file has no extension"},
        {{item(QStringLiteral("a.txt")), item(QStringLiteral("b.txt"))}, "Полка", "several"},
        {{}, "Полка", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShelfStore::stageName(c.items), QString::fromUtf8(c.stage)) << c.why;
        EXPECT_EQ(ShelfStore::archiveName(c.items), QString::fromUtf8(c.stage) + ".zip") << c.why;
    }
}

TEST(ShelfStoreNames, NamesThatCouldLeaveTheirFolderBecomeTheNeutralName) {
    // A URL can end in "." or ".."; a display name can hold anything.
    ShelfItem dots = item(QStringLiteral(".."), Kind::folder);
    dots.url = QUrl(QStringLiteral("file:///home/user/.."));
    EXPECT_EQ(ShelfStore::stageName({dots}), QStringLiteral("Полка"));
    ShelfItem dot = item(QStringLiteral("."), Kind::folder);
    dot.url = QUrl(QStringLiteral("file:///home/user/."));
    EXPECT_EQ(ShelfStore::stageName({dot}), QStringLiteral("Полка"));

    // Dot segments, names holding a slash and the empty name each become the neutral name, and its
    // repeats are numbered in order from 2, so only "ok" keeps its own.
    const QStringList names = ShelfStore::uniqueNames(
        {item(QStringLiteral("..")), item(QStringLiteral(".")), item(QStringLiteral("../../etc")),
         item(QStringLiteral("a/b")), item(QString()), item(QStringLiteral("ok"))});
    EXPECT_EQ(names, (QStringList{"Полка", "Полка 2", "Полка 3", "Полка 4", "Полка 5", "ok"}));
}

// A later clashing item gets " N" before its extension; the comparison folds letter case and
// Unicode composition, and a number another item already holds is skipped, so the second "a.txt"
// becomes "a 3.txt" because the third item has "a 2.txt".
TEST(ShelfStoreNames, UniqueNamesResolveClashes) {
    const struct {
        QStringList names;
        QStringList expected;
        const char* why;
    } cases[] = {
        {{"a.txt", "A.txt"}, {"a.txt", "A 2.txt"}, "case folds"},
        {{"a.txt", "a.txt", "a 2.txt"}, {"a.txt", "a 3.txt", "a 2.txt"}, "another item's name"},
        {{"README", "README"}, {"README", "README 2"}, "no extension"},
        {{QStringLiteral("e\u0301.txt"), QStringLiteral("\u00e9.txt")},
         {QStringLiteral("e\u0301.txt"), QStringLiteral("\u00e9 2.txt")},
         "composition folds"},
    };
    for (const auto& c : cases) {
        QList<ShelfItem> items;
        for (const QString& name : c.names) {
            items.append(item(name));
        }
        EXPECT_EQ(ShelfStore::uniqueNames(items), c.expected) << c.why;
    }
}

// The dittoFailed text carries the status number, the kinds tied to an item carry its name, and
// tooDeep quotes a 256-level limit.
TEST(ShelfStoreNames, ErrorTexts) {
    const struct {
        ShelfStore::ArchiveError error;
        const char* text;
    } rows[] = {
        {{ErrorKind::dittoFailed, {}, 1}, "Архиватор вернул код 1"},
        {{ErrorKind::cannotStage, QStringLiteral("a.txt"), 0},
         "Не удалось добавить в архив: a.txt"},
        {{ErrorKind::empty, {}, 0}, "Нечего архивировать"},
        {{ErrorKind::changed, QStringLiteral("a.txt"), 0},
         "Пока собирался архив, изменилось содержимое: a.txt. Попробуйте ещё раз."},
        {{ErrorKind::tooDeep, QStringLiteral("Photos"), 0},
         "Папки вложены глубже 256 уровней: Photos. Архив без них вышел бы неполным, поэтому "
         "не собран."},
        {{ErrorKind::diskFull, {}, ENOSPC}, "На диске не хватает места для архива"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.errorDescription(), QString::fromUtf8(row.text));
    }
}

// Each test gets a fresh temporary folder with files/ for sources and base/ for ShelfStore's work
// folders; workFolders lists what is left in base/, and an empty list after a failure shows the
// work folder was removed.
class ShelfArchive : public testing::Test {
protected:
    ShelfArchive() {
        EXPECT_TRUE(QDir().mkpath(files()));
        EXPECT_TRUE(QDir().mkpath(base()));
    }
    QString files() const { return temporary.filePath(QStringLiteral("files")); }
    QString base() const { return temporary.filePath(QStringLiteral("base")); }
    QStringList workFolders() const {
        return QDir(base()).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot);
    }
    // The kind comes from kindFor on the real path, after the file is written.
    ShelfItem file(const QString& name, const QByteArray& bytes) {
        const QString path = files() + '/' + name;
        write(path, bytes);
        return item(name, ShelfItem::kindFor(QUrl::fromLocalFile(path)), path);
    }

    QTemporaryDir temporary;
    LibArchiveArchiver archiver;
};

TEST_F(ShelfArchive, ZipHoldsOneTopFolderWithEveryItemLinksKeptAndSpecialFilesLeftOut) {
    const ShelfItem report = file(QStringLiteral("Отчёт.txt"), "отчёт");
    // Differs from the first name only in case, so it is renamed "отчёт 2.TXT", keeping its own
    // spelling of the extension.
    const ShelfItem clash = file(QStringLiteral("отчёт.TXT"), "second");
    QDir(files()).mkpath(QStringLiteral("Photos/inner"));
    write(files() + QStringLiteral("/Photos/inner/a.png"), "png");
    ASSERT_TRUE(
        QFile::link(QStringLiteral("inner/a.png"), files() + QStringLiteral("/Photos/link")));
    // A named pipe inside the folder; the expected entries have none, so special files are left
    // out of the zip.
    ASSERT_EQ(mkfifo(QFile::encodeName(files() + QStringLiteral("/Photos/pipe")).constData(), 0600),
              0);
    const ShelfItem photos =
        item(QStringLiteral("Photos"), Kind::folder, files() + QStringLiteral("/Photos"));

    const auto result = ShelfStore::archive({report, clash, photos}, base(), {}, archiver, 0);
    ASSERT_TRUE(result.zipPath) << result.error->errorDescription().toStdString();
    EXPECT_TRUE(result.zipPath->endsWith(QStringLiteral("/Полка.zip")));
    const QString work = QFileInfo(*result.zipPath).path();
    EXPECT_TRUE(QFileInfo(work).fileName().startsWith(ShelfStore::archivePrefix));
    // The work folder must not be readable by group or others.
    EXPECT_EQ(QFileInfo(work).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // Several items go under one top folder named "Полка", and the link is stored as a link to its
    // relative target rather than as a copy of a.png.
    const std::map<QString, QByteArray> expected{
        {"Полка/", "<folder>"},
        {"Полка/Отчёт.txt", "отчёт"},
        {"Полка/отчёт 2.TXT", "second"},
        {"Полка/Photos/", "<folder>"},
        {"Полка/Photos/inner/", "<folder>"},
        {"Полка/Photos/inner/a.png", "png"},
        {"Полка/Photos/link", "-> inner/a.png"},
    };
    EXPECT_EQ(readZip(*result.zipPath), expected);
}

// Links that point outside the shelf, an item that is itself such a link, and display names
// that climb out: the archive keeps the links as links (nothing outside is read into it) and
// every entry stays inside the top folder.
TEST_F(ShelfArchive, LinksOutAndClimbingNamesStayInsideTheArchive) {
    const QString outside = temporary.filePath(QStringLiteral("secret.txt"));
    write(outside, "secret");
    QDir(files()).mkpath(QStringLiteral("Box"));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../../secret.txt"), files() + QStringLiteral("/Box/up")));
    ASSERT_TRUE(QFile::link(outside, files() + QStringLiteral("/Box/absolute")));
    ASSERT_TRUE(QFile::link(outside, files() + QStringLiteral("/top-link")));
    // Display names that climb ("../Box", "../../top-link") are replaced and numbered, so the box
    // becomes "Полка" inside the top "Полка" and the top-level link becomes "Полка 2".
    const ShelfItem box =
        item(QStringLiteral("../Box"), Kind::folder, files() + QStringLiteral("/Box"));
    const ShelfItem link = item(QStringLiteral("../../top-link"), Kind::document,
                                files() + QStringLiteral("/top-link"));

    const auto result = ShelfStore::archive({box, link}, base(), {}, archiver, 0);
    ASSERT_TRUE(result.zipPath) << result.error->errorDescription().toStdString();
    const auto entries = readZip(*result.zipPath);
    const std::map<QString, QByteArray> expected{
        {"Полка/", "<folder>"},
        {"Полка/Полка/", "<folder>"},
        {"Полка/Полка/absolute", "-> " + outside.toUtf8()},
        {"Полка/Полка/up", "-> ../../secret.txt"},
        {"Полка/Полка 2", "-> " + outside.toUtf8()},
    };
    EXPECT_EQ(entries, expected);
    // After success the work folder holds only the zip, so anything staged for it has been
    // removed.
    EXPECT_EQ(QFileInfo(*result.zipPath).dir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Полка.zip")});
}

TEST_F(ShelfArchive, OneFileGoesIntoAFolderOfItsOwnName) {
    const auto result =
        ShelfStore::archive({file(QStringLiteral("Report.pdf"), "%PDF")}, base(), {}, archiver, 0);
    ASSERT_TRUE(result.zipPath);
    // The zip takes the stem of the single file, "Report.zip", and the top folder inside is
    // "Report/".
    EXPECT_EQ(QFileInfo(*result.zipPath).fileName(), QStringLiteral("Report.zip"));
    const std::map<QString, QByteArray> expected{{"Report/", "<folder>"},
                                                 {"Report/Report.pdf", "%PDF"}};
    EXPECT_EQ(readZip(*result.zipPath), expected);
}

TEST_F(ShelfArchive, FailuresLeaveNothingBehind) {
    // Nothing to pack: no folder is made at all.
    auto result = ShelfStore::archive({}, base(), {}, archiver, 0);
    EXPECT_EQ(result.error, (ShelfStore::ArchiveError{ErrorKind::empty, {}, 0}));
    EXPECT_TRUE(workFolders().isEmpty());

    // An item whose file vanished is named.
    const ShelfItem kept = file(QStringLiteral("kept.txt"), "x");
    ShelfItem gone = file(QStringLiteral("gone.txt"), "x");
    gone.name = QStringLiteral("Пропавший.txt");
    QFile::remove(gone.url.toLocalFile());
    // The error carries the display name "Пропавший.txt" rather than gone.txt from the path, and
    // the failed attempt's work folder is removed.
    result = ShelfStore::archive({kept, gone}, base(), {}, archiver, 0);
    EXPECT_FALSE(result.zipPath);
    EXPECT_EQ(result.error, (ShelfStore::ArchiveError{ErrorKind::cannotStage,
                                                      QStringLiteral("Пропавший.txt"), 0}));
    EXPECT_TRUE(workFolders().isEmpty());

    // The work folder removed under the writer: the archiver's error number.
    class Vanishing final : public Archiver {
    public:
        // Deletes the folder meant to hold the zip before the real archiver runs, so its write
        // fails with ENOENT; ShelfStore reports such archiver failures as dittoFailed with the
        // error number as status.
        std::optional<Failure> write(const QString& zip, const QString& top,
                                     const QList<Source>& sources) override {
            AppFolders::removeTree(QFileInfo(zip).path());
            return inner.write(zip, top, sources);
        }
        LibArchiveArchiver inner;
    } vanishing;
    result = ShelfStore::archive({kept}, base(), {}, vanishing, 0);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, ErrorKind::dittoFailed);
    EXPECT_EQ(result.error->status, ENOENT);
    EXPECT_TRUE(workFolders().isEmpty());

    // A base folder that cannot hold folders.
    write(temporary.filePath(QStringLiteral("plain")), "x");
    // Creating a work folder under a plain file fails, and that comes back as fileError rather
    // than as an archiver failure.
    result =
        ShelfStore::archive({kept}, temporary.filePath(QStringLiteral("plain")), {}, archiver, 0);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, ErrorKind::fileError);
}

// Another program writes to a file between the moment it is measured and the moment it is read:
// the archive fails and names the item, rather than holding padding or a cut-off file.
TEST_F(ShelfArchive, AFileThatChangesWhileItIsReadFailsTheArchive) {
    const QByteArray original(300 * 1024, 'a');
    const struct {
        const char* why;
        std::function<void(const QString&)> change;
    } cases[] = {
        {"shrinks", [](const QString& path) { ASSERT_TRUE(QFile::resize(path, 1000)); }},
        {"grows",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(QByteArray(4096, 'b'));
         }},
        {"rewritten in place",
         [&original](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write(QByteArray(original.size(), 'c'));
             file.close();
             const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
         }},
    };
    for (const auto& c : cases) {
        ShelfItem changing = file(QStringLiteral("log.txt"), original);
        changing.name = QStringLiteral("Журнал.txt");
        const ShelfItem steady = file(QStringLiteral("steady.txt"), "steady");
        const QString changingPath = changing.url.toLocalFile();
        // Matching the full path leaves steady.txt untouched, so the error can only come from the
        // log file.
        LibArchiveArchiver racing([&](const QString& path) {
            if (path == changingPath) {
                c.change(path);
            }
        });
        const auto result = ShelfStore::archive({steady, changing}, base(), {}, racing, 0);
        EXPECT_FALSE(result.zipPath) << c.why;
        EXPECT_EQ(result.error,
                  (ShelfStore::ArchiveError{ErrorKind::changed, QStringLiteral("Журнал.txt"), 0}))
            << c.why;
        EXPECT_TRUE(workFolders().isEmpty()) << c.why;

        // The archiver itself leaves no partial zip behind either.
        write(changingPath, original);
        const QString zip = temporary.filePath(QStringLiteral("direct.zip"));
        // Calling the archiver directly fires the same change again; it must return changed and
        // leave no zip file of its own.
        const auto failure =
            racing.write(zip, QStringLiteral("top"),
                         {{QStringLiteral("log.txt"), changingPath, QStringLiteral("Журнал.txt")}});
        ASSERT_TRUE(failure) << c.why;
        EXPECT_EQ(failure->kind, Archiver::Failure::Kind::changed) << c.why;
        EXPECT_FALSE(QFileInfo::exists(zip)) << c.why;
    }
}

TEST_F(ShelfArchive, FoldersDeeperThanTheArchiverWalksFailTheArchive) {
    QString deep = QStringLiteral("Deep");
    // maxDepth plus 5 nested "d" folders put bottom.txt past the depth the archiver walks.
    for (int level = 0; level < Archiver::maxDepth + 5; ++level) {
        deep += QStringLiteral("/d");
    }
    ASSERT_TRUE(QDir(files()).mkpath(deep));
    write(files() + '/' + deep + QStringLiteral("/bottom.txt"), "bottom");
    const ShelfItem folder =
        item(QStringLiteral("Deep"), Kind::folder, files() + QStringLiteral("/Deep"));

    const auto result =
        ShelfStore::archive({file(QStringLiteral("a.txt"), "a"), folder}, base(), {}, archiver, 0);
    // The whole archive fails, harmless a.txt included, and the error names the folder item
    // "Deep".
    EXPECT_FALSE(result.zipPath);
    EXPECT_EQ(result.error,
              (ShelfStore::ArchiveError{ErrorKind::tooDeep, QStringLiteral("Deep"), 0}));
    EXPECT_TRUE(workFolders().isEmpty());
}

// A small tmpfs fills up under the archive when the test may mount one; elsewhere an archiver
// that fails as a full disk does.
TEST_F(ShelfArchive, AFullDiskIsSaidSo) {
    const QString small = temporary.filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(small));
    // Mounting needs privileges the test may lack; the result decides whether the real archiver or
    // FullDisk runs.
    const bool mounted =
        mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=64k") == 0;
    // 512 KiB of xorshift bytes: pseudo-random data barely compresses, so the zip cannot fit in
    // the 64k mount.
    QByteArray noise(512 * 1024, '\0');
    quint32 state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    const QList<ShelfItem> items{file(QStringLiteral("noise.bin"), noise),
                                 file(QStringLiteral("b.txt"), "b")};

    class FullDisk final : public Archiver {
    public:
        std::optional<Failure> write(const QString&, const QString&,
                                     const QList<Source>&) override {
            // Fails as the archiver with ENOSPC; ShelfStore must turn that error number into
            // diskFull and its text.
            return Failure{Failure::Kind::archiver, {}, ENOSPC, QStringLiteral("Write error")};
        }
    } fullDisk;
    if (!mounted) {
        std::cout << "[ note     ] no tmpfs could be mounted; the full disk is a fake archiver\n";
    }
    const auto result = ShelfStore::archive(
        items, small, {}, mounted ? static_cast<Archiver&>(archiver) : fullDisk, 0);
    EXPECT_FALSE(result.zipPath);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, ErrorKind::diskFull);
    EXPECT_EQ(result.error->errorDescription(),
              QStringLiteral("На диске не хватает места для архива"));
    // Even a full disk leaves neither a work folder nor a partial zip in the small folder.
    EXPECT_TRUE(QDir(small).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    if (mounted) {
        // MNT_DETACH detaches lazily, so the unmount goes through even if the mount is still busy,
        // and QTemporaryDir can then remove the folder.
        EXPECT_EQ(umount2(QFile::encodeName(small).constData(), MNT_DETACH), 0);
    }
}

TEST_F(ShelfArchive, TheLogCountsItemsInRussian) {
    // Russian plural forms: 1 takes "элемент", 3 "элемента", 5 "элементов".
    const struct {
        int count;
        const char* line;
    } rows[] = {{1, "Архив собран: 1 элемент"},
                {3, "Архив собран: 3 элемента"},
                {5, "Архив собран: 5 элементов"}};
    for (const auto& row : rows) {
        QList<ShelfItem> items;
        for (int i = 0; i < row.count; ++i) {
            items.append(file(QStringLiteral("f%1.txt").arg(i), "x"));
        }
        // CategoryLog collects messages of the named category while it lives; a new one each round
        // keeps earlier rounds' lines out.
        CategoryLog log("com.orvak.notch.shelf");
        const auto result = ShelfStore::archive(items, base(), {}, archiver, 0);
        ASSERT_TRUE(result.zipPath);
        EXPECT_TRUE(log.messages().contains(QString::fromUtf8(row.line)))
            << row.line << "\n"
            << log.messages().join('\n').toStdString();
    }
}

TEST_F(ShelfArchive, WorkFoldersGoToThePrivateCacheFolderByDefault) {
    const auto result =
        ShelfStore::archive({file(QStringLiteral("a.txt"), "a")}, std::nullopt, {}, archiver, 0);
    ASSERT_TRUE(result.zipPath);
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Quillmere");
    EXPECT_EQ(QFileInfo(QFileInfo(*result.zipPath).path()).path(), cache);
    // Group and others lack the execute bit, so they cannot enter the cache folder.
    EXPECT_EQ(QFileInfo(cache).permissions() & (QFile::ExeOther | QFile::ExeGroup), 0);
    // This base lies outside the temporary folder, so the test removes its work folder itself.
    AppFolders::removeTree(QFileInfo(*result.zipPath).path());
}

TEST(ShelfStore, PurgeBoundariesAndProtection) {
    QTemporaryDir temporary;
    const QDir root(temporary.path());
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-10);
    const Date nowDate = DateTime::fromQDateTime(now);

    // Relative to nowDate, 299 seconds old is kept and 300 is removed: an age equal to the limit
    // already counts as old.
    const QString at299 = makeArchive(root, archiveFolderName(), now.addSecs(-299));
    const QString at300 = makeArchive(root, archiveFolderName(), now.addSecs(-300));
    const QString kept = makeArchive(root, archiveFolderName(), now.addSecs(-3600));
    // The prefix followed by something other than a UUID is kept, as is an unrelated name.
    const QString foreign =
        makeArchive(root, ShelfStore::archivePrefix + "не-uuid", now.addSecs(-3600));
    const QString other = makeArchive(root, QStringLiteral("чужая-папка"), now.addSecs(-3600));
    // Another letter case is someone else's folder, however much it looks like ours.
    const QString lower = makeArchive(root, archiveFolderName().toLower(), now.addSecs(-3600));
    const QString upper = makeArchive(root, archiveFolderName().toUpper(), now.addSecs(-3600));
    // A plain file of an archive's name goes like a folder.
    const QString plain = root.filePath(archiveFolderName());
    write(plain, "zip");
    const utimbuf old{now.addSecs(-3600).toSecsSinceEpoch(), now.addSecs(-3600).toSecsSinceEpoch()};
    ::utime(QFile::encodeName(plain).constData(), &old);
    // A link that looks like an archive is never followed into its target.
    const QString target = makeArchive(root, QStringLiteral("цель"), now.addSecs(-3600));
    const QString link = root.filePath(archiveFolderName());
    ASSERT_TRUE(QFile::link(target, link));

    // A shelf item whose file lies inside the old "kept" folder; passing it protects that folder
    // from the purge.
    ShelfItem zip = item(QStringLiteral("a.txt"), Kind::document, kept + QStringLiteral("/a.txt"));

    // Two removals: the 300-second folder and the plain file; everything checked below survives.
    EXPECT_EQ(ShelfStore::purgeArchives(root.path(), {zip}, 300, nowDate), 2);
    EXPECT_FALSE(QFileInfo::exists(at300));
    EXPECT_FALSE(QFileInfo::exists(plain));
    for (const QString& path :
         {at299, kept, foreign, other, lower + QStringLiteral("/a.txt"),
          upper + QStringLiteral("/a.txt"), target + QStringLiteral("/a.txt")}) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST(ShelfStore, PurgeOfAMissingFolderRemovesNothing) {
    // A root that does not exist counts as nothing to purge and gives 0.
    EXPECT_EQ(ShelfStore::purgeArchives(QStringLiteral("/nonexistent/quillmere"), {}, 300, 0), 0);
}

TEST(ShelfStore, MissingItems) {
    QTemporaryDir temporary;
    const QString here = temporary.filePath(QStringLiteral("here.txt"));
    write(here, "x");
    const ShelfItem present = item(QStringLiteral("here.txt"), Kind::document, here);
    const ShelfItem gone = item(QStringLiteral("gone.txt"), Kind::document,
                                temporary.filePath(QStringLiteral("gone.txt")));
    EXPECT_TRUE(ShelfStore::missing({}).isEmpty());
    // Returns the ids of items whose local file no longer exists; an empty list gives an empty
    // set.
    EXPECT_EQ(ShelfStore::missing({present, gone}), QSet<QUuid>{gone.id});
}

} // namespace
