/*
 * Turns system error numbers from reading or writing the dictation history into explanations in
 * the interface language. readCause tries the link-related causes first, then the size cap, a
 * folder in the file's place and missing permission, and falls back to the system's own text.
 * writeCause blames the old history file while it stays in place unread, since nothing is written
 * over it, and otherwise gives the write's own reason.
 */
#include "NotchCore/Voice/DictationFileProblem.h"

#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/DictationStore.h"

#include <cerrno>
#include <optional>

namespace quillmere {

QString DictationFileProblem::readCause(int readError, const QString& path) {
    // Checked first, so a link at fault is reported even when its error number would also match a
    // case below.
    if (const std::optional<QString> way = FileProblem::readWayCause(readError, path)) {
        return *way;
    }
    // Integer division gives the cap in whole MiB: 8 * 1024 * 1024 bytes becomes "8".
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

QString DictationFileProblem::writeCause(const FileProblem::Failure& write,
                                         const std::optional<UnreadableFile>& unreadable) {
    // A file left in place with an open error nests readCause's explanation inside the message.
    if (unreadable && !unreadable->setAside && unreadable->readError != 0) {
        return L10n::format(QStringLiteral("voice.problem.unreadable"),
                            QStringLiteral("прежний файл истории не читается (%1), а поверх "
                                           "него она не пишется"),
                            {readCause(unreadable->readError, unreadable->path)});
    }
    if (unreadable && !unreadable->setAside) {
        // Damaged, and the move that would set it aside failed: the move's cause.
        return L10n::format(QStringLiteral("voice.problem.damagedInPlace"),
                            QStringLiteral("прежний файл истории повреждён и не откладывается "
                                           "(%1), а поверх него она не пишется"),
                            {FileProblem::reason(write.errorNumber)});
    }
    // Neither case applies, so the failure's own cause is given, about the file or its folder.
    return FileProblem::reason(write);
}

} // namespace quillmere
