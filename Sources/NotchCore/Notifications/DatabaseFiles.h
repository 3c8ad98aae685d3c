#pragma once

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/HeldFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace quillmere {

// The notification database's files in their folder: the main file and what SQLite makes beside
// it (the journal, the write-ahead log and its shared memory). They are used only as the user's
// own plain files, each with no other name and written by no one else, never through a link:
// anything else at one of those names is what another user could have put there (while the
// folder was open to others, or before an older version narrowed it), and is neither read nor
// written. The recorder clears such names before it opens the database; the reader refuses to
// read while one is there. Qt Core alone, so the recorder builds it in too.
class DatabaseFiles {
public:
    DatabaseFiles() = delete;

    // The names beside the main file that SQLite may open: "" is the main file itself.
    static const QList<QByteArray>& suffixes();

    // What stands at one of the names instead of the user's own plain file.
    struct Untrusted {
        enum class What {
            link,       // a symbolic link, whoever's (`target`: where it leads)
            othersFile, // a file of another user (`owner`)
            notFile,    // a folder, pipe, socket or device
            shared,     // the user's own file, but others could change it: writable by group or
                        // others, or with another name elsewhere
        };
        What what = What::link;
        QByteArray name;   // "db-wal"
        QByteArray target; // a link's target
        uid_t owner = 0;
        // Where it was set aside in the same folder; empty when it was removed or is still there.
        QByteArray asideName;

        friend bool operator==(const Untrusted&, const Untrusted&) = default;
    };

    // The database's folder, walked as PathWalk walks (each folder on the way the user's to
    // trust) and held; `resolved` is where the kernel has it, without links, where SQLite is
    // pointed (told to follow none). `finding` is the fault on the way when the walk did not
    // come through (a missing folder: `system`, ENOENT); a folder that is there but that anyone
    // else may add names to is `open`.
    struct Folder {
        FolderTrust::Finding finding;
        HeldFolder held;
        QByteArray resolved;
        bool open = false;
    };
    static Folder hold(const QString& folder);

    // The name in the held folder judged through a handle that follows no link: nothing when it
    // is missing or the user's own plain file. `errorNumber` is set when the name could not be
    // looked at (it is then reported as not a file).
    static std::optional<Untrusted> judge(const HeldFolder& folder, const QByteArray& name,
                                          int* errorNumber = nullptr);
    // Every name of the database `main` that is not the user's own plain file.
    static QList<Untrusted> untrusted(const HeldFolder& folder, const QByteArray& main);

    // Clears those names. A link, a pipe, socket or device holds nothing of the user's and is
    // removed (removing a link leaves where it leads alone). Another user's file (one a start
    // under sudo left, holding the user's rows), the user's own file that others could change,
    // and a folder are set aside, and the database's other files with them, under one fresh name
    // beside them ("db-aside-<UUID>", "db-aside-<UUID>-wal"...), so that they open together as
    // the database they were: a log set aside without its main file, or left behind by it, would
    // be emptied by the new database. A log or shared memory beside a main file that is gone (or
    // not the user's) belongs to another database and goes aside the same way. What was done to
    // the names that were not the user's own plain files, in `done`; false with errno set when a
    // name could be neither removed nor set aside.
    static bool clear(const HeldFolder& folder, const QByteArray& main, QList<Untrusted>* done);

    // Clears one name that is to hold a file of the user's own making and nothing of value (a
    // lock file): anything at it but the user's own plain file is removed, a folder set aside.
    // What was there, in `done`; false with errno set when it could be neither.
    static bool clearName(const HeldFolder& folder, const QByteArray& name,
                          std::optional<Untrusted>* done);

    // Makes each of the database's files that is there the user's alone (0600), through the held
    // folder and never through a link.
    static void makePrivate(const HeldFolder& folder, const QByteArray& main);

    // One name in words, for the page and the log: another user by login name where the system
    // knows it, else by number.
    static QString describe(const Untrusted& untrusted);

    // The recorder's line for one cleared name, and the mirror's reading of it:
    // "untrusted WHAT OWNER NAME ASIDE TARGET", the target percent-encoded (any bytes a link
    // may name), ASIDE and TARGET "-" when there is none.
    static QByteArray line(const Untrusted& untrusted);
    static std::optional<Untrusted> parse(const QByteArray& line);
    static inline const QByteArray linePrefix = QByteArrayLiteral("untrusted ");
};

} // namespace quillmere
