#pragma once

#include <QString>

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

    static Cause causeOf(int errorNumber);

    // The system's own words for `errorNumber` ("No space left on device"); never "Unknown
    // error": a number without words is given as its name or its number.
    static QString systemText(int errorNumber);

    // A short clause for the user, in the interface language, that names the cause: "на диске
    // нет места", "нет прав на запись", "диск доступен только для чтения", "на месте папки
    // лежит файл", else the system's own text; a generic "не удалось записать" for 0.
    static QString reason(int errorNumber);
};

} // namespace quillmere
