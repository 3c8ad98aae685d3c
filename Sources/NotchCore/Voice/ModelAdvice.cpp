/*
 * Chooses the text the dictation pages show when the speech model cannot be used. Both public
 * functions defer to beyondDownload, which reads the card status and the first button the model
 * card would offer. When it has nothing to add, they fall back to the plain missing-model notice
 * or to the error's own message.
 */
#include "NotchCore/Voice/ModelAdvice.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

using ModelCard::Action;
using ModelCard::Status;

QString ModelAdvice::notice(const Status& model) {
    return beyondDownload(model).value_or(
        L10n::text(QStringLiteral("voice.model.missing"),
                   QStringLiteral("Модель распознавания ещё не загружена — скачайте её в "
                                  "настройках")));
}

QString ModelAdvice::failure(VoiceError error, const Status& model) {
    // Errors other than a missing model keep their usual message whatever the model status.
    if (error != VoiceError::modelMissing) {
        return message(error);
    }
    return beyondDownload(model).value_or(message(error));
}

std::optional<QString> ModelAdvice::beyondDownload(const Status& model) {
    switch (model.kind()) {
    case Status::Kind::unsupported:
        return L10n::text(QStringLiteral("voice.model.advice.unsupported"),
                          QStringLiteral("Распознавание речи на этом компьютере недоступно: "
                                         "модель здесь не запускается, и скачивать её незачем."));
    case Status::Kind::off:
    case Status::Kind::ready:
        // Not yet worked out (the module just switched on, or its services did not start), or
        // ready for the card while the engine found it missing a moment ago: told as ever.
        return std::nullopt;
    default:
        break;
    }
    // The card's first button says what moves the model on.
    const QList<Action> actions = ModelCard::actions(model);
    // An empty action list counts as a download. Example: a failed incomplete set has redownload
    // first, so the redownload advice is shown. An offline failure with the folder on disk has
    // resume first.
    switch (actions.isEmpty() ? Action::download : actions.first()) {
    case Action::download:
        // A first download adds nothing, so the caller's fallback text applies.
        return std::nullopt;
    case Action::cancel:
        return L10n::text(QStringLiteral("voice.error.model.downloading"),
                          QStringLiteral("Модель распознавания ещё скачивается. Диктовка "
                                         "заработает, как только загрузка закончится."));
    case Action::resume:
        return L10n::text(QStringLiteral("voice.model.advice.resume"),
                          QStringLiteral("Модель распознавания скачана не до конца. Продолжите "
                                         "загрузку в настройках на странице «Голос»."));
    case Action::retry:
        return L10n::text(QStringLiteral("voice.model.advice.retry"),
                          QStringLiteral("Модель распознавания не скачалась. Повторите загрузку "
                                         "в настройках на странице «Голос»."));
    case Action::redownload:
        return L10n::text(QStringLiteral("voice.model.advice.redownload"),
                          QStringLiteral("Модель распознавания скачалась не целиком. Скачайте её "
                                         "заново в настройках на странице «Голос»."));
    case Action::remove:
        return L10n::text(QStringLiteral("voice.model.advice.remove"),
                          QStringLiteral("Модель распознавания удалилась не до конца. Удалите её "
                                         "в настройках на странице «Голос» и скачайте заново."));
    }
    // Reached only for an action value outside the enumerators.
    return std::nullopt;
}

} // namespace quillmere
