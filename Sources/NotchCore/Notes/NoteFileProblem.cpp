#include "NotchCore/Notes/NoteFileProblem.h"

#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

namespace quillmere {

QString NoteFileProblem::readCause(int readError, const QString& path) {
    if (!path.isEmpty() && (readError == EPERM || readError == EACCES || readError == ELOOP)) {
        if (const std::optional<QString> link = FileProblem::linkCause(path)) {
            return *link;
        }
        // The folder on the way: a link that goes round, or one of someone else's. Where the
        // folder is in order, the read's own words follow, not the write's.
        const QString folder = FolderProblem::reason(QFileInfo(path).absolutePath(), readError);
        if (folder != FileProblem::reason(readError)) {
            return folder;
        }
    }
    if (readError == EFBIG) {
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
    if (readError != 0) {
        return L10n::format(QStringLiteral("notes.problem.unreadable"),
                            QStringLiteral("прежний файл заметок не читается (%1), а поверх "
                                           "него они не пишутся"),
                            {readCause(readError, write.path)});
    }
    return FileProblem::reason(write);
}

QString NoteFileProblem::writeCause(int writeError, int readError) {
    return writeCause({writeError, FileProblem::Subject::folder, {}}, readError);
}

} // namespace quillmere
