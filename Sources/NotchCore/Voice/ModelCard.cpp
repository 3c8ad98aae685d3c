/*
 * Maps the speech model's status onto what the settings card shows: a symbol, a tone, a title, a
 * detail line, an optional progress bar and the buttons. presentation takes the buttons from
 * actions and fills the rest per status kind, putting the formatted download size into the texts
 * that mention it. Buttons pass as raw strings through rawValue and actionFromRaw, which
 * round-trip over allActions. title gives each button's localized label, and failures take their
 * detail from the download error's message.
 */
#include "NotchCore/Voice/ModelCard.h"

#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/ModelDownload.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::ModelCard {

// actionFromRaw matches these strings back, so changing one means the old string is no longer
// recognised.
QString rawValue(Action action) {
    switch (action) {
    case Action::download:
        return QStringLiteral("download");
    case Action::resume:
        return QStringLiteral("resume");
    case Action::retry:
        return QStringLiteral("retry");
    case Action::redownload:
        return QStringLiteral("redownload");
    case Action::cancel:
        return QStringLiteral("cancel");
    case Action::remove:
        return QStringLiteral("remove");
    }
    // Reached only for a value outside the enumerators, and gives an empty string.
    return {};
}

// Linear search over the six actions; an unknown, empty or differently cased string gives none.
std::optional<Action> actionFromRaw(const QString& raw) {
    for (Action action : allActions) {
        if (rawValue(action) == raw) {
            return action;
        }
    }
    return std::nullopt;
}

QString title(Action action) {
    switch (action) {
    case Action::download:
        return L10n::text(QStringLiteral("voice.model.download"), QStringLiteral("Скачать"));
    case Action::resume:
        return L10n::text(QStringLiteral("voice.model.resume"),
                          QStringLiteral("Продолжить загрузку"));
    case Action::retry:
        return L10n::text(QStringLiteral("voice.retry"), QStringLiteral("Повторить"));
    case Action::redownload:
        return L10n::text(QStringLiteral("voice.model.redownload"),
                          QStringLiteral("Скачать заново"));
    case Action::cancel:
        return L10n::text(QStringLiteral("voice.model.cancel"), QStringLiteral("Отменить"));
    case Action::remove:
        return L10n::text(QStringLiteral("voice.model.remove"), QStringLiteral("Удалить"));
    }
    return {};
}

// Order matters: the first action is the card's main button, and ModelAdvice reads it to pick its
// advice.
QList<Action> actions(const Status& status) {
    switch (status.kind()) {
    case Status::Kind::downloading:
        return {Action::cancel};
    case Status::Kind::failed:
        // A failed status always carries an error, so the dereference holds here.
        switch (*status.error()) {
        // Example: a failed incomplete set gives redownload then remove. An offline failure with
        // the folder present gives resume then remove, and without the folder it gives retry
        // alone.
        case ModelDownloadError::removeFailed:
            return {Action::remove};
        case ModelDownloadError::incomplete:
            return {Action::redownload, Action::remove};
        default:
            return status.onDisk() ? QList<Action>{Action::resume, Action::remove}
                                   : QList<Action>{Action::retry};
        }
    // No buttons here: nothing is downloaded while unsupported, and off must first be switched on
    // in the modules section.
    case Status::Kind::unsupported:
    case Status::Kind::off:
        return {};
    case Status::Kind::absent:
        return {Action::download};
    case Status::Kind::partial:
        return {Action::resume, Action::remove};
    case Status::Kind::ready:
        return {Action::remove};
    }
    return {};
}

// Only downloading sets progress, so every other status hides the bar; the actions match the
// card's buttons.
Presentation presentation(const Status& status, std::uint64_t bytes) {
    using Tone = NotificationStatus::Tone;
    // Sizes above the largest signed 64-bit value are shown as that value.
    const std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    // In the units file managers use, as the documentation gives the download's size.
    const QString size = Format::fileBytes(bytes > largest ? largest : bytes);
    // Shared by failed and partial, the two warning states.
    const QString warningSymbol = QStringLiteral("exclamationmark.triangle.fill");

    Presentation out;
    out.actions = actions(status);
    switch (status.kind()) {
    case Status::Kind::downloading: {
        out.symbol = QStringLiteral("arrow.down.circle");
        out.tone = Tone::quiet;
        out.title = L10n::text(QStringLiteral("voice.model.status.downloading"),
                               QStringLiteral("Скачиваем модель"));
        out.detail = L10n::format(QStringLiteral("voice.model.status.downloading.detail"),
                                  QStringLiteral("%1 с сервера моделей. Диктовка заработает, как "
                                                 "только загрузка закончится."),
                                  {size});
        const double fraction = status.fraction();
        // A NaN or infinite fraction shows as 0, and others are clamped, so 1.3 draws a full bar
        // and -0.2 an empty one.
        out.progress = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
        break;
    }
    case Status::Kind::failed: {
        const ModelDownloadError error = *status.error();
        out.symbol = warningSymbol;
        out.tone = Tone::warning;
        // A failed removal gets its own title; every other error is reported as a download that
        // did not happen.
        out.title = error == ModelDownloadError::removeFailed
                        ? L10n::text(QStringLiteral("voice.model.status.notRemoved"),
                                     QStringLiteral("Модель не удалилась"))
                        : L10n::text(QStringLiteral("voice.model.status.notDownloaded"),
                                     QStringLiteral("Модель не скачалась"));
        // The same text message gives for this error wherever else it is shown.
        out.detail = message(error);
        break;
    }
    case Status::Kind::unsupported:
        // Unsupported is the only status drawn in the bad tone.
        out.symbol = QStringLiteral("xmark.circle.fill");
        out.tone = Tone::bad;
        out.title = L10n::text(QStringLiteral("voice.model.status.unsupported"),
                               QStringLiteral("Распознавание на этом компьютере недоступно"));
        out.detail = L10n::text(
            QStringLiteral("voice.model.status.unsupported.detail"),
            QStringLiteral("Среда выполнения модели на этом компьютере не запускается. Качать "
                           "веса незачем: диктовка от них не заработает."));
        break;
    case Status::Kind::off:
        out.symbol = QStringLiteral("circle.dashed");
        out.tone = Tone::quiet;
        out.title = L10n::text(QStringLiteral("voice.model.status.off"),
                               QStringLiteral("Диктовка выключена"));
        out.detail = L10n::text(QStringLiteral("voice.model.status.off.detail"),
                                QStringLiteral("Включите её в разделе «Модули» — тогда появится и "
                                               "загрузка модели."));
        break;
    case Status::Kind::absent:
        out.symbol = QStringLiteral("arrow.down.circle");
        out.tone = Tone::quiet;
        out.title = L10n::text(QStringLiteral("voice.model.status.absent"),
                               QStringLiteral("Модель не скачана"));
        out.detail = L10n::format(
            QStringLiteral("voice.model.status.absent.detail"),
            QStringLiteral("Речь распознаётся на этом компьютере, поэтому веса нужно скачать один "
                           "раз — %1. Дальше диктовка работает без сети."),
            {size});
        break;
    case Status::Kind::partial:
        out.symbol = warningSymbol;
        out.tone = Tone::warning;
        out.title = L10n::text(QStringLiteral("voice.model.status.partial"),
                               QStringLiteral("Модель скачана не до конца"));
        out.detail = L10n::format(
            QStringLiteral("voice.model.status.partial.detail"),
            QStringLiteral("Часть набора уже на диске. Загрузка продолжится с того места, где "
                           "оборвалась, — заново качать %1 не придётся."),
            {size});
        break;
    case Status::Kind::ready:
        out.symbol = QStringLiteral("checkmark.circle.fill");
        out.tone = Tone::good;
        out.title = L10n::text(QStringLiteral("voice.model.status.ready"),
                               QStringLiteral("Модель на месте"));
        out.detail = L10n::format(QStringLiteral("voice.model.status.ready.detail"),
                                  QStringLiteral("Речь распознаётся на этом компьютере и никуда не "
                                                 "отправляется. Веса занимают %1."),
                                  {size});
        break;
    }
    return out;
}

} // namespace quillmere::ModelCard
