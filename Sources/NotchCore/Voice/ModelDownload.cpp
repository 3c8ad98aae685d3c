#include "NotchCore/Voice/ModelDownload.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString message(ModelDownloadError error) {
    switch (error) {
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
    case ModelDownloadError::incomplete:
        return L10n::text(QStringLiteral("voice.download.error.incomplete"),
                          QStringLiteral("На диске оказались не все файлы набора, и повтор этого "
                                         "не исправит. Удалите остаток и скачайте заново."));
    case ModelDownloadError::failed:
        return L10n::text(
            QStringLiteral("voice.download.error.failed"),
            QStringLiteral("Место и связь есть, а загрузка не состоялась. Попробуйте ещё раз."));
    case ModelDownloadError::removeFailed:
        return L10n::text(QStringLiteral("voice.download.error.remove"),
                          QStringLiteral("Файлы, скорее всего, ещё держит поднятая модель. "
                                         "Перезапустите приложение и попробуйте снова."));
    }
    return {};
}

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
