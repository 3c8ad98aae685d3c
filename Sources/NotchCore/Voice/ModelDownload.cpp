/*
 * Gives each model download error its localized user text and says whether repeating the same
 * attempt can succeed. message supplies the detail line of a failed model card, and isRetryable is
 * a plain per-error answer.
 */
#include "NotchCore/Voice/ModelDownload.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString message(ModelDownloadError error) {
    switch (error) {
    // The offline and stalled texts promise a resume, which matches the card's resume button when
    // the model folder remains on disk.
    case ModelDownloadError::offline:
        return L10n::text(QStringLiteral("voice.download.error.offline"),
                          QStringLiteral("Связь пропала. Проверьте сеть и попробуйте снова — "
                                         "загрузка продолжится с того места, где оборвалась."));
    case ModelDownloadError::noSpace:
        return L10n::text(
            QStringLiteral("voice.download.error.space"),
            QStringLiteral("На диске не хватает места. Освободите его и попробуйте снова."));
    case ModelDownloadError::serverFailed:
        return L10n::text(QStringLiteral("voice.download.error.server"),
                          QStringLiteral("Сервер с весами не ответил. Попробуйте позже — на этой "
                                         "стороне чинить нечего."));
    // This text sends the user to remove the set and download it again, the same pair of buttons
    // the card offers for an incomplete failure.
    case ModelDownloadError::incomplete:
        return L10n::text(QStringLiteral("voice.download.error.incomplete"),
                          QStringLiteral("На диске оказались не все файлы набора, и повтор этого "
                                         "не исправит. Удалите остаток и скачайте заново."));
    case ModelDownloadError::failed:
        return L10n::text(
            QStringLiteral("voice.download.error.failed"),
            QStringLiteral("Место и связь есть, а загрузка не состоялась. Попробуйте ещё раз."));
    // A failed removal is put down to the loaded model still holding the files, hence the restart
    // advice.
    case ModelDownloadError::removeFailed:
        return L10n::text(QStringLiteral("voice.download.error.remove"),
                          QStringLiteral("Файлы, скорее всего, ещё держит поднятая модель. "
                                         "Перезапустите приложение и попробуйте снова."));
    case ModelDownloadError::stalled:
        return L10n::text(QStringLiteral("voice.download.error.stalled"),
                          QStringLiteral("Сервер перестал присылать данные. Попробуйте снова — "
                                         "загрузка продолжится с того места, где остановилась."));
    case ModelDownloadError::wrongFile:
        return L10n::text(QStringLiteral("voice.download.error.wrongFile"),
                          QStringLiteral("Сервер прислал не тот файл, и он не сохранён. "
                                         "Попробуйте позже."));
    case ModelDownloadError::redirectLoop:
        return L10n::text(QStringLiteral("voice.download.error.redirects"),
                          QStringLiteral("Сервер пересылает загрузку с адреса на адрес и файла "
                                         "не отдаёт. Попробуйте позже."));
    }
    // Reached only for a value outside the enumerators.
    return {};
}

// Only a full disk and an incomplete set are final; every other error, removeFailed included,
// counts as worth retrying.
bool isRetryable(ModelDownloadError error) {
    switch (error) {
    case ModelDownloadError::noSpace:
    case ModelDownloadError::incomplete:
        return false;
    default:
        return true;
    }
}

} // namespace quillmere
