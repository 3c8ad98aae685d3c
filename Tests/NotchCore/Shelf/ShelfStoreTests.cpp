#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Support/Date.h"

#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

using namespace quillmere;

namespace {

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

TEST(ShelfStore, PurgesOnlyOldArchivesThatHoldNoKeptItem) {
    QTemporaryDir temporary;
    const QDir root(temporary.path());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime old = now.addSecs(-3600);
    const QString prefix = ShelfStore::archivePrefix;

    const QString stale =
        makeArchive(root, prefix + QUuid::createUuid().toString(QUuid::WithoutBraces), old);
    const QString fresh = makeArchive(
        root, prefix + QUuid::createUuid().toString(QUuid::WithoutBraces), now.addSecs(-60));
    const QString kept =
        makeArchive(root, prefix + QUuid::createUuid().toString(QUuid::WithoutBraces), old);
    const QString foreign = makeArchive(root, prefix + QStringLiteral("не-uuid"), old);
    const QString other = makeArchive(root, QStringLiteral("чужая-папка"), old);
    // A link that looks like an archive is never followed into its target.
    const QString target = makeArchive(root, QStringLiteral("цель"), old);
    const QString link = root.filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(QFile::link(target, link));

    ShelfItem item;
    item.id = QUuid::createUuid();
    item.url = QUrl::fromLocalFile(kept + QStringLiteral("/a.txt"));

    EXPECT_EQ(ShelfStore::purgeArchives(root.path(), {item}, 300, DateTime::fromQDateTime(now)), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    for (const QString& path : {fresh, kept, foreign, other, target + QStringLiteral("/a.txt")}) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST(ShelfStore, PurgeOfAMissingFolderRemovesNothing) {
    EXPECT_EQ(ShelfStore::purgeArchives(QStringLiteral("/nonexistent/quillmere"), {}, 300, 0), 0);
}

} // namespace
