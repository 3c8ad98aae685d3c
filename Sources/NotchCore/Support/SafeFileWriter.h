#pragma once

#include "NotchCore/Support/FileAside.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/KeptInotify.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

class FileRenameCalls;
class InotifyCalls;

// Writes a file of user content atomically: the new contents go to a temporary file of its own
// beside the file (".<name>.quillmere-XXXXXX", 0600 from the start) and replace the old in one
// rename; its folder loses group and other rights. The new file keeps the old one's rights, group,
// access list and extended attributes where it can (KeptFileTraits: a group it cannot keep loses
// its rights, an attribute that cannot be copied is left out); a new file is 0600. A file that is
// a user's own link to a file of theirs is replaced where the link leads; a link or file of
// someone else's, or a folder or link on the way that is not the user's to trust, is refused, with
// the file and the cause named.
// Everything after the way is judged (the temporary made, the attributes read, the rename, the
// sync) is done relative to the folder the walk judged, held open: a folder swapped for a link
// to another one meanwhile gets nothing.
// On any failure the old file stays as it was and the temporary file goes.
// Success means durable: the contents are synced before the replace and the folder after it, so
// a crash or power loss right after a reported success cannot bring back the old file.
// A file another program may write as well is written with `Steps::keepUnread`: the write then
// never replaces, unread, a version other than the one its caller last read or wrote. The new
// contents take the writer's name for a whole version (".<name>.quillmere-whole-<marks>-XXXXXX",
// the marks naming the new contents' inode and the version expected) and trade names with the
// file (an exchange); the version replaced is looked at: the expected one goes, any other stays
// under that name and is handed back to be joined (`Result::replaced`) and then dropped
// (`dropKept`). After a crash, the start's sweep removes such a name only when it holds the
// writer's own contents or the version it had read (as the marks tell); another program's is
// found by `keptVersions` and joined by its store. Where the file system has no exchange, the
// version in place is looked at right before a plain rename, and a write that finds another
// does not replace it (`Result::changed`).
class SafeFileWriter {
public:
    // A version another program had put in place, which a write replaced or a start found kept.
    struct Kept {
        QByteArray name; // in the file's folder (where a link leads, for a linked file)
        FileAside::Contents contents;
    };

    struct Result {
        bool ok = false;
        QString error;       // why it failed, for the log (the system's words); empty on success
        int errorNumber = 0; // the system's errno for the failure, 0 when none was given
        // What the failure is about: the file (read-only, someone else's) or its folder.
        FileProblem::Subject subject = FileProblem::Subject::folder;
        // `Steps::beforeReplace`, or a write with `keepUnread`, found the file changed: nothing
        // written.
        bool changed = false;
        // Written with `keepUnread`: the version now in place, as the writer put it there; none
        // when the file no longer holds what the writer made (another program wrote into it in
        // place meanwhile), so that the next look reads it.
        std::optional<FileAside::Stamp> written{};
        // Written with `keepUnread` over another version than `Steps::replaces`: that version,
        // kept until `dropKept`.
        std::optional<Kept> replaced{};
        // The file system has no exchange (or no rename that refuses to replace): the file was
        // looked at right before a plain rename instead.
        bool withoutExchange = false;
        // Written with `keepUnread` where the system gave no watch on the written file (every
        // inotify instance taken): its bytes were read back to tell another program's write.
        bool withoutWatch = false;
    };

    // What a caller with temporary names of its own, or a last look of its own, adds to a write.
    struct Steps {
        // Makes the temporary file beside the file `name` in `folder` (the real folder it lies
        // in) and sets `temporary` to its path: an open descriptor, or -1 with errno set. None:
        // the writer's own (".<name>.quillmere-XXXXXX"). A temporary that is not in the folder
        // the walk judged (its name led elsewhere by then) fails the write.
        std::function<int(const QByteArray& folder, const QByteArray& name, QByteArray& temporary)>
            makeTemporary;
        // Runs when the new contents are whole on disk, just before they replace the file; false
        // keeps the file as it is and fails the write with `changed`.
        std::function<bool()> beforeReplace;
        // Runs once the way to the file is judged, before anything is made there: where a test
        // changes the way meanwhile.
        std::function<void()> afterJudging;
        // Never replace unread a version other than `replaces`: the version last read or written
        // there (one that does not exist: nothing was there; none: not known, so whatever is
        // there is unread). A replaced version is read back up to `replacedMaximum` bytes.
        bool keepUnread = false;
        std::optional<FileAside::Stamp> replaces;
        qint64 replacedMaximum = 0;
        // With `keepUnread`: the version replaced is handed back even when it is `replaces` (a
        // damaged version its caller sets aside once the new one is in place), and a start finds
        // it kept, unread, if the program ends before that. Where the file system has no
        // exchange, it gets a second name (a hard link, else a rename) before the plain rename.
        bool keepsReplaced = false;
        // The renames; none: the system's.
        FileRenameCalls* renames = nullptr;
        // With `keepUnread`: the calls that watch the new contents for another program's write
        // into them until the version put in place is told (`Result::written`); none: the
        // system's. Where they give no watch, the contents are read back instead.
        InotifyCalls* inotify = nullptr;
        // With `keepUnread`: the instance the watch is made in, which the caller keeps from write
        // to write (its own calls then count, not `inotify`); none: one made and closed by the
        // write, whose close holds it up for milliseconds.
        KeptInotify* keptInotify = nullptr;
    };

    // Where the file goes: a folder of the program's own, made 0700 when missing and else
    // narrowed to its owner's rights (a link of ours to a folder of ours is followed; someone
    // else's folder or link is refused, and below one of the program's own folders, that folder
    // is checked first), or a folder the desktop shares with other programs, used as it is and
    // made (0700) only when missing, but refused as well when it is someone else's or reached
    // through someone else's link.
    enum class Folder { makePrivate, keep };

    static Result write(const QString& path, const QByteArray& contents,
                        Folder folder = Folder::makePrivate);
    static Result write(const QString& path, const QByteArray& contents, Folder folder,
                        const Steps& steps);

    // The whole versions kept beside `path` (read up to `maximumSize` bytes each), oldest first:
    // replaced by a write that was cut off before it could join them.
    static QList<Kept> keptVersions(const QString& path, qint64 maximumSize);
    // Removes a kept version once what it holds is joined and written: only a regular file of
    // the user's with the writer's name for a whole version of `path`.
    static Result dropKept(const QString& path, const QByteArray& name);

    // Removes the temporary files that writes of `path` cut off by a crash left beside it: regular
    // files of ours with the writer's own names (".notes.json.quillmere-Ab12Cd"); a user's copies
    // ("notes.json.backup", "notes.json~") stay, and so does everything in a folder the way to
    // which is not the user's (FolderTrust). A kept whole version stays too: it may be the only
    // copy of another program's text. Returns how many went.
    static int removeLeftovers(const QString& path);
    // The same for a path as the file system names it (through a link, the bytes it gave).
    static int removeLeftovers(const QByteArray& path);

    // Removes the file at `path` (nothing there is fine) and syncs its folder, so the removal
    // lasts. The way to its folder is walked as a write walks it, and a name that is someone
    // else's (file or link) is not removed; a link of the user's is removed, not what it leads
    // to. Fails when something is still at `path` afterwards.
    static Result remove(const QString& path);
    // The same, with `afterJudging` run once the way to the folder is judged (as in `Steps`).
    static Result remove(const QString& path, const std::function<void()>& afterJudging);

    // Removes the file at `path` unless another version than `steps.replaces` is there by then
    // (`keepUnread`, `replaces`, `replacedMaximum` and `renames` of `steps` count): the file is
    // first moved to a kept version's name, and one that is not the version expected stays there
    // and is handed back (`Result::replaced`). A file reached through the user's link is not
    // removed: the caller writes an empty list through the link instead.
    static Result removeUnlessChanged(const QString& path, const Steps& steps);

    // Syncs a folder's entries (created, renamed, removed names) to disk. A file system that
    // cannot sync folders counts as done.
    static Result syncFolder(const QString& folder);
    static Result syncFolder(const QByteArray& folder);
    static Result syncFolder(const HeldFolder& folder);
};

} // namespace quillmere
