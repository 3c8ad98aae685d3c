/*
 * Turns system error numbers for the notes file into a sentence in the interface language, through
 * L10n keys with fallback texts. readCause tries FileProblem's link checks first, then the size
 * and folder cases, then missing permission, and only then falls back to the system's own message.
 * writeCause puts an unreadable file ahead of the write's own reason, and nests the read cause
 * inside its message.
 */
#include "NotchCore/Notes/NoteFileProblem.h"

#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"

#include <cerrno>
#include <optional>

namespace quillmere {

QString NoteFileProblem::readCause(int readError, const QString& path) {
    if (const std::optional<QString> way = FileProblem::readWayCause(readError, path)) {
        return *way;
    }
    if (readError == EFBIG) {
        // The limit is shown in whole MiB: the integer division drops any part of a MiB.
        return L10n::format(QStringLiteral("notes.problem.tooLarge"),
                            QStringLiteral("файл больше %1 МиБ, а больших файлов заметки не "
                                           "читаются"),
                            {QString::number(NoteStore::maximumFileSize / (1024 * 1024))});
    }
    if (readError == EISDIR) {
        return L10n::text(QStringLiteral("notes.problem.folder"),
                          QStringLiteral("на месте файла лежит папка"));
    }
    if (FileProblem::causeOf(readError) == FileProblem::Cause::noPermission) {
        return L10n::text(QStringLiteral("notes.problem.noReadPermission"),
                          QStringLiteral("нет прав на чтение файла"));
    }
    return FileProblem::systemText(readError);
}

QString NoteFileProblem::writeCause(const FileProblem::Failure& write, int readError) {
    // The read cause is worked out for the write's path, so the nested message can name a link at
    // fault.
    if (readError != 0) {
        return L10n::format(QStringLiteral("notes.problem.unreadable"),
                            QStringLiteral("прежний файл заметок не читается (%1), а поверх "
                                           "него они не пишутся"),
                            {readCause(readError, write.path)});
    }
    return FileProblem::reason(write);
}

QString NoteFileProblem::writeCause(int writeError, int readError) {
    // Without a path, the failure is taken to be about the folder, and readCause gets an empty
    // path.
    return writeCause({writeError, FileProblem::Subject::folder, {}}, readError);
}

} // namespace quillmere
