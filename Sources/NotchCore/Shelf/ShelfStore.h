#pragma once

#include "NotchCore/Shelf/Archiver.h"
#include "NotchCore/Shelf/ShelfItem.h"
#include "NotchCore/Support/Date.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace quillmere {

// The shelf's rules about the files behind its items: zip archives of several items, the purge
// of their old work folders, and items whose file is gone. No state; any thread.
class ShelfStore {
public:
    // The ids of the items whose file no longer exists at its path (a dangling link counts as
    // gone).
    static QSet<QUuid> missing(const QList<ShelfItem>& items);

    // The prefix of the work folders that shelf items are archived into.
    static inline const QString archivePrefix = QStringLiteral("Quillmere-архив-");
    // A work folder younger than this, in seconds, is never purged.
    static constexpr double archiveGrace = 300;

    // Where work folders go when no folder is given: a private folder in the user's cache, so
    // that large archives do not fill the in-memory runtime folder.
    static std::optional<QString> defaultArchiveFolder();

    // Removes the archive work folders (the prefix and a UUID; plain files of that name too) in
    // `folder` (none: the default archive folder) that are `grace` seconds old or older and hold
    // none of `keeping`. Links are never followed. Answers how many were removed.
    static int purgeArchives(const std::optional<QString>& folder, const QList<ShelfItem>& keeping,
                             double grace, Date now);

    // Why an archive was not made; `errorDescription` is the text shown to the user.
    struct ArchiveError {
        enum class Kind {
            cannotStage, // an item could not be read; `name` is its display name
            dittoFailed, // the archive could not be written; `status` is the error number
            empty,       // nothing to archive
            fileError,   // the work folder could not be made; `name` holds the system's words
            changed,     // a file of the item `name` changed while it was read
            tooDeep,     // the item `name` holds folders nested deeper than the archiver walks
            diskFull     // the archive did not fit on the disk
        };
        Kind kind = Kind::empty;
        QString name;
        int status = 0;

        QString errorDescription() const;
        friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
    };

    // A zip file's path, or why there is none.
    struct ArchiveResult {
        std::optional<QString> zipPath;
        std::optional<ArchiveError> error;
    };

    // Packs `items` into one zip in a fresh work folder (prefix and UUID) inside `folder` (none:
    // the default archive folder), after purging that folder's old work folders except those
    // holding `keeping`. The zip holds one folder named `stageName(items)` with each item under
    // its unique name. A failure leaves no work folder behind. Blocks; run it off the main thread.
    static ArchiveResult archive(const QList<ShelfItem>& items,
                                 const std::optional<QString>& folder,
                                 const QList<ShelfItem>& keeping, Archiver& archiver, Date now);

    // "Полка" as localized, with "/" and ":" made spaces and trimmed; "Shelf" when nothing is left.
    static QString neutralName();
    // The item's file name, without its extension unless it is a folder; a name that could leave
    // its folder (".", ".." or holding "/") or an empty one gives the neutral name.
    static QString baseName(const ShelfItem& item);
    // One item's base name, else the neutral name.
    static QString stageName(const QList<ShelfItem>& items);
    // The stage name and ".zip".
    static QString archiveName(const QList<ShelfItem>& items);
    // One entry name per item, in item order: clashes (compared composed and lowercased) get " 2",
    // " 3"... before the extension, never taking a name another item really has. Empty names and
    // names that could leave their folder become the neutral name.
    static QStringList uniqueNames(const QList<ShelfItem>& items);
};

} // namespace quillmere
