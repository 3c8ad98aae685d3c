/*
 * Holds the shelf's file rules as static functions that share only the archive prefix and the
 * naming helpers. `archive` purges old work folders, makes a fresh prefix-and-UUID folder with
 * mode 0700, and picks names: `uniqueNames` for the entries, `stageName` for the top folder and
 * `archiveName` for the zip. It then calls `Archiver::write`, and on failure removes the work
 * folder before turning the Archiver's failure into an ArchiveError. `purgeArchives` removes only
 * entries named exactly the prefix plus a parseable UUID that are old enough and hold no kept
 * item.
 */
#include "NotchCore/Shelf/ShelfStore.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/RussianPlural.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace quillmere {

namespace {

// A name that stays one entry of its folder: not empty, not "." or "..", no "/" and no NUL.
bool isSafeName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString fold(const QString& name) {
    // Composed form, then lower case: a decomposed and a composed "é" fold alike, as do
    // "Photo.JPG" and "photo.jpg".
    return name.normalized(QString::NormalizationForm_C).toLower();
}

// A leading dot starts a hidden name, not an extension.
qsizetype extensionDot(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // ".bashrc" has its dot at 0 and gives -1; "a.tar.gz" gives the last dot, so only "gz" counts
    // as the extension.
    return dot > 0 ? dot : -1;
}

QString pathOf(const ShelfItem& item) {
    return item.url.isLocalFile() ? item.url.toLocalFile() : item.url.path();
}

} // namespace

QSet<QUuid> ShelfStore::missing(const QList<ShelfItem>& items) {
    QSet<QUuid> gone;
    for (const ShelfItem& item : items) {
        const QString path = pathOf(item);
        // An empty path counts as gone; QFileInfo::exists follows links, which is why a dangling
        // link is missing.
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            gone.insert(item.id);
        }
    }
    return gone;
}

std::optional<QString> ShelfStore::defaultArchiveFolder() {
    return AppFolders::privateCacheFolder();
}

int ShelfStore::purgeArchives(const std::optional<QString>& folder, const QList<ShelfItem>& keeping,
                              double grace, Date now) {
    const std::optional<QString> root = folder ? folder : defaultArchiveFolder();
    if (!root) {
        return 0;
    }
    const QDir dir(*root);
    int removed = 0;
    // Name filters ignore letter case; the prefix is matched exactly below.
    const auto entries = dir.entryInfoList({archivePrefix + QLatin1Char('*')},
                                           QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    // Keeps only a case-exact prefix, no link, and a remainder that parses as a UUID; a name with
    // the prefix followed by anything else is skipped.
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(archivePrefix, Qt::CaseSensitive) || entry.isSymLink() ||
            QUuid::fromString(entry.fileName().mid(archivePrefix.size())).isNull()) {
            continue;
        }
        // An unreadable date counts as long ago.
        const QDateTime stamp = entry.lastModified();
        const Date modified = stamp.isValid() ? DateTime::fromQDateTime(stamp) : -1e18;
        // With a grace of 300, an entry modified 100 seconds ago is skipped, while one exactly 300
        // seconds old is considered.
        if (now - modified < grace) {
            continue;
        }
        // The trailing "/" means only an item inside the folder keeps it; a sibling path that
        // merely shares the folder's name as a prefix does not.
        const QString inside = entry.absoluteFilePath() + QLatin1Char('/');
        const bool kept = std::any_of(keeping.begin(), keeping.end(), [&](const ShelfItem& item) {
            return item.url.isLocalFile() && item.url.toLocalFile().startsWith(inside);
        });
        // Only a successful removal is counted; a folder that fails to go stays and is tried again
        // by a later purge.
        if (!kept && AppFolders::removeTree(entry.absoluteFilePath())) {
            ++removed;
        }
    }
    if (removed > 0) {
        qCInfo(Log::shelf()) << "Убрано ненужных архивов:" << removed;
    }
    return removed;
}

QString ShelfStore::ArchiveError::errorDescription() const {
    switch (kind) {
    case Kind::cannotStage:
        return L10n::format(QStringLiteral("shelf.zip.stage"),
                            QStringLiteral("Не удалось добавить в архив: %1"), {name});
    case Kind::dittoFailed:
        return L10n::format(QStringLiteral("shelf.zip.failed"),
                            QStringLiteral("Архиватор вернул код %1"), {QString::number(status)});
    case Kind::empty:
        return L10n::text(QStringLiteral("shelf.zip.empty"), QStringLiteral("Нечего архивировать"));
    case Kind::fileError:
        // `name` here already holds the system's error text, so it is shown as it is.
        return name;
    case Kind::changed:
        return L10n::format(QStringLiteral("shelf.zip.changed"),
                            QStringLiteral("Пока собирался архив, изменилось содержимое: %1. "
                                           "Попробуйте ещё раз."),
                            {name});
    case Kind::tooDeep:
        return L10n::format(QStringLiteral("shelf.zip.tooDeep"),
                            QStringLiteral("Папки вложены глубже %2 уровней: %1. Архив без "
                                           "них вышел бы неполным, поэтому не собран."),
                            {name, QString::number(Archiver::maxDepth)});
    case Kind::diskFull:
        return L10n::text(QStringLiteral("shelf.zip.diskFull"),
                          QStringLiteral("На диске не хватает места для архива"));
    }
    return {};
}

ShelfStore::ArchiveResult ShelfStore::archive(const QList<ShelfItem>& items,
                                              const std::optional<QString>& folder,
                                              const QList<ShelfItem>& keeping, Archiver& archiver,
                                              Date now) {
    // Checked before anything touches the disk, so an empty request creates and purges nothing.
    if (items.isEmpty()) {
        return {std::nullopt, ArchiveError{ArchiveError::Kind::empty, {}, 0}};
    }
    const std::optional<QString> base = folder ? folder : defaultArchiveFolder();
    // The system's message is decoded from the local 8-bit encoding; the raw number is kept in
    // `status`.
    const auto fileError = [](int number) {
        return ArchiveResult{std::nullopt,
                             ArchiveError{ArchiveError::Kind::fileError,
                                          QString::fromLocal8Bit(std::strerror(number)), number}};
    };
    if (!base) {
        // No folder at all is reported like a permission error.
        return fileError(EACCES);
    }
    // Runs before the new folder exists, so the fresh work folder can never be purged by this
    // call; the count is not needed here.
    purgeArchives(base, keeping, archiveGrace, now);

    // An uppercase UUID without braces, which `QUuid::fromString` in the purge parses back.
    const QString work = QDir(*base).filePath(
        archivePrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // POSIX mkdir creates the folder with owner-only permissions from the start and fails with
    // EEXIST rather than reusing an existing path.
    if (mkdir(QFile::encodeName(work).constData(), 0700) != 0) {
        return fileError(errno);
    }
    const QStringList names = uniqueNames(items);
    QList<Archiver::Source> sources;
    // `names` is parallel to `items` by index; each source pairs the entry name with the item's
    // path and display name.
    for (qsizetype i = 0; i < items.size(); ++i) {
        sources.append({names.at(i), pathOf(items.at(i)), items.at(i).name});
    }
    const QString zip = QDir(work).filePath(archiveName(items));
    const std::optional<Archiver::Failure> failure = archiver.write(zip, stageName(items), sources);
    if (!failure) {
        qCInfo(Log::shelf()).noquote()
            << QStringLiteral("Архив собран: %1")
                   .arg(RussianPlural::form(items.size(), QStringLiteral("%1 элемент"),
                                            QStringLiteral("%1 элемента"),
                                            QStringLiteral("%1 элементов")));
        return {zip, std::nullopt};
    }
    // Removed before any error is mapped, so every failure path leaves no work folder.
    AppFolders::removeTree(work);
    switch (failure->kind) {
    case Archiver::Failure::Kind::item:
        qCCritical(Log::shelf()).noquote()
            << QStringLiteral("В архив не попал %1: %2").arg(failure->itemName, failure->detail);
        return {std::nullopt, ArchiveError{ArchiveError::Kind::cannotStage, failure->itemName, 0}};
    case Archiver::Failure::Kind::changed:
        qCCritical(Log::shelf()).noquote()
            << QStringLiteral("Файл менялся во время архивации: %1").arg(failure->detail);
        return {std::nullopt, ArchiveError{ArchiveError::Kind::changed, failure->itemName, 0}};
    case Archiver::Failure::Kind::tooDeep:
        qCCritical(Log::shelf()).noquote()
            << QStringLiteral("Слишком глубокая папка: %1").arg(failure->detail);
        return {std::nullopt, ArchiveError{ArchiveError::Kind::tooDeep, failure->itemName, 0}};
    case Archiver::Failure::Kind::archiver:
        // Only this kind falls through to the status check below.
        break;
    }
    qCCritical(Log::shelf()).noquote()
        << QStringLiteral("Архив не записан: %1 (%2)").arg(failure->detail).arg(failure->status);
    // A quota counts as a full disk: the user frees space either way.
    if (failure->status == ENOSPC || failure->status == EDQUOT) {
        return {std::nullopt, ArchiveError{ArchiveError::Kind::diskFull, {}, failure->status}};
    }
    return {std::nullopt, ArchiveError{ArchiveError::Kind::dittoFailed, {}, failure->status}};
}

QString ShelfStore::neutralName() {
    QString name = L10n::text(QStringLiteral("shelf.archive.name"), QStringLiteral("Полка"));
    // A translation such as "A/B" becomes "A B"; one made only of "/" and ":" trims to empty and
    // gives "Shelf".
    name.replace(QLatin1Char('/'), QLatin1Char(' ')).replace(QLatin1Char(':'), QLatin1Char(' '));
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Shelf") : name;
}

QString ShelfStore::baseName(const ShelfItem& item) {
    // A folder keeps its dots whole ("my.project" stays as it is); a file loses only its last
    // extension.
    QString name = item.url.fileName();
    if (item.kind != ShelfItem::Kind::folder) {
        const qsizetype dot = extensionDot(name);
        if (dot > 0) {
            name.truncate(dot);
        }
    }
    return isSafeName(name) ? name : neutralName();
}

QString ShelfStore::stageName(const QList<ShelfItem>& items) {
    // One item "report.pdf" gives "report" (zip "report.zip"); two or more items give the neutral
    // name.
    return items.size() == 1 ? baseName(items.first()) : neutralName();
}

QString ShelfStore::archiveName(const QList<ShelfItem>& items) {
    return stageName(items) + QStringLiteral(".zip");
}

QStringList ShelfStore::uniqueNames(const QList<ShelfItem>& items) {
    QStringList names;
    QSet<QString> taken;
    for (const ShelfItem& item : items) {
        // `taken` first collects every item's folded name, so a renamed duplicate never takes a
        // name that a later item really has.
        names.append(isSafeName(item.name) ? item.name : neutralName());
        taken.insert(fold(names.last()));
    }
    QSet<QString> used;
    for (QString& name : names) {
        // Trace with "a.txt", "a.txt", "a 2.txt": the first keeps its name; the second skips "a
        // 2.txt", which is taken, and becomes "a 3.txt"; the third keeps "a 2.txt".
        if (!used.contains(fold(name))) {
            used.insert(fold(name));
            continue;
        }
        const qsizetype dot = extensionDot(name);
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
        // Ends because each pass tries a new number, and only finitely many names are taken or
        // used.
        for (int n = 2;; ++n) {
            const QString candidate =
                extension.isEmpty() ? QStringLiteral("%1 %2").arg(stem).arg(n)
                                    : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(extension);
            const QString folded = fold(candidate);
            if (!taken.contains(folded) && !used.contains(folded)) {
                name = candidate;
                used.insert(folded);
                break;
            }
        }
    }
    return names;
}

} // namespace quillmere
