#include "NotchCore/Voice/DictationFileProblem.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/DictationStore.h"

#include <QFileInfo>

#include <cerrno>
#include <optional>

namespace quillmere {

QString DictationFileProblem::readCause(int readError, const QString& path) {
    if (!path.isEmpty() && (readError == EPERM || readError == EACCES || readError == ELOOP)) {
        if (const std::optional<QString> link = FileProblem::linkCause(path)) {
            return *link;
        }
        // The folder on the way: a link that goes round, or one of someone else's. Where the
        // folder is in order, the read's own words follow.
        const QString folder = FolderProblem::reason(QFileInfo(path).absolutePath(), readError);
        if (folder != FileProblem::reason(readError)) {
            return folder;
        }
    }
    if (readError == EFBIG) {
        return L10n::format(QStringLiteral("voice.problem.tooLarge"),
                            QStringLiteral("файл больше %1 МиБ, а историю такого размера "
                                           "программа не читает"),
                            {QString::number(DictationStore::maxFileBytes / (1024 * 1024))});
    }
    if (readError == EISDIR) {
        return L10n::text(QStringLiteral("voice.problem.folder"),
                          QStringLiteral("на месте файла лежит папка"));
    }
    if (FileProblem::causeOf(readError) == FileProblem::Cause::noPermission) {
        return L10n::text(QStringLiteral("voice.problem.noReadPermission"),
                          QStringLiteral("нет прав на чтение файла"));
    }
    return FileProblem::systemText(readError);
}

} // namespace quillmere
