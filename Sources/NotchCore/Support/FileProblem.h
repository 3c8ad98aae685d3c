#pragma once

#include <QString>

#include <optional>

namespace quillmere {

// Why a file could not be read or written, as the system said it: the cause a banner names and
// the words the log gives. Every failure keeps its own cause; none is guessed to be a full disk.
class FileProblem {
public:
    enum class Cause {
        none,         // no error number was given
        noRoom,       // ENOSPC, EDQUOT
        noPermission, // EACCES, EPERM
        readOnly,     // EROFS
        notFolder,    // ENOTDIR: a file stands where a folder must be
        other,        // any other error: its own text
    };

    // What a failure is about: the file itself (made read-only, someone else's) or the folder it
    // is in (no right to make a name there, no room, a link that leads nowhere).
    enum class Subject { folder, file };

    // One failed read or write: the system's error number, what it is about, and the file's path
    // as the program names it (through the user's links), when it is known.
    struct Failure {
        int errorNumber = 0;
        Subject subject = Subject::folder;
        QString path;

        friend bool operator==(const Failure&, const Failure&) = default;
    };

    static Cause causeOf(int errorNumber);

    // The system's own words for `errorNumber` ("No space left on device"); never "Unknown
    // error": a number without words is given as its name or its number.
    static QString systemText(int errorNumber);

    // A short clause for the user, in the interface language, that names the cause: "на диске
    // нет места", "нет прав на запись в папку", "диск доступен только для чтения", "на месте папки
    // лежит файл", else the system's own text; a generic "не удалось записать" for 0.
    static QString reason(int errorNumber);

    // The same for a failure whose subject and path are known: no permission is named for the
    // file or for the folder, whichever it was; and a link to the file that is at fault, looked
    // at as it is now (`linkCause`), is named with where it leads.
    static QString reason(const Failure& failure);

    // What is wrong, looked at now, with the way from `path` to the file (walked as PathWalk
    // walks it, links in the middle included), when it is at fault: a link of someone else's, a
    // link to someone else's file, a link into a folder of someone else's, one others may write
    // in, or one that is not there, links that go round; and a file, linked or not, of someone
    // else's.
    static std::optional<QString> linkCause(const QString& path);

    // For a read of `path` refused with `readError` (no permission, a loop): what is wrong on the
    // way to it, the link (`linkCause`) or the folder (`FolderProblem`), when that is at fault
    // rather than the file.
    static std::optional<QString> readWayCause(int readError, const QString& path);
};

} // namespace quillmere
