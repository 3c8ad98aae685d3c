#include "NotchCore/Notes/NoteFileProblem.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString NoteFileProblem::readCause(int readError) {
    if (FileProblem::causeOf(readError) == FileProblem::Cause::noPermission) {
        return L10n::text(QStringLiteral("notes.problem.noReadPermission"),
                          QStringLiteral("нет прав на чтение файла"));
    }
    return FileProblem::systemText(readError);
}

QString NoteFileProblem::writeCause(int writeError, int readError) {
    if (readError != 0) {
        return L10n::format(QStringLiteral("notes.problem.unreadable"),
                            QStringLiteral("прежний файл заметок не читается (%1), а поверх "
                                           "него они не пишутся"),
                            {readCause(readError)});
    }
    return FileProblem::reason(writeError);
}

} // namespace quillmere
