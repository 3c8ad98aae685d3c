/*
 * Gives each dictation error a short title and, for most of them, an even shorter single word.
 * Both come from L10n::text with keys under voice.failure, and the narrow word's keys add a .short
 * suffix. The title covers every error, but the narrow word is optional, so its callers must
 * handle the case where there is none.
 */
#include "NotchCore/Voice/VoiceErrorTitle.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString VoiceErrorTitle::text(VoiceError error) {
    // Every enumerator returns from its own case, so only a value outside the enumeration reaches
    // the empty string below.
    switch (error) {
    case VoiceError::noMicrophone:
        return L10n::text(QStringLiteral("voice.failure.microphone"),
                          QStringLiteral("Нет доступа"));
    case VoiceError::captureFailed:
        return L10n::text(QStringLiteral("voice.failure.capture"), QStringLiteral("Сбой записи"));
    case VoiceError::noEngine:
        return L10n::text(QStringLiteral("voice.failure.engine"), QStringLiteral("Недоступно"));
    case VoiceError::modelMissing:
        return L10n::text(QStringLiteral("voice.failure.model"), QStringLiteral("Нет модели"));
    case VoiceError::modelDamaged:
        return L10n::text(QStringLiteral("voice.failure.damaged"), QStringLiteral("Сбой модели"));
    case VoiceError::offline:
        return L10n::text(QStringLiteral("voice.failure.offline"), QStringLiteral("Нет сети"));
    case VoiceError::tooQuiet:
        return L10n::text(QStringLiteral("voice.failure.quiet"), QStringLiteral("Не слышно"));
    case VoiceError::notRecognized:
        return L10n::text(QStringLiteral("voice.failure.empty"), QStringLiteral("Не разобрал"));
    case VoiceError::insertionBlocked:
        return L10n::text(QStringLiteral("voice.failure.insert"), QStringLiteral("В буфере"));
    case VoiceError::insertionFailed:
        return L10n::text(QStringLiteral("voice.failure.lost"), QStringLiteral("Не вставлено"));
    case VoiceError::clipboardTruncated:
        return L10n::text(QStringLiteral("voice.failure.clipboard"),
                          QStringLiteral("Буфер урезан"));
    case VoiceError::noteFailed:
        return L10n::text(QStringLiteral("voice.failure.note"), QStringLiteral("Не записано"));
    }
    return {};
}

// Eight errors have a narrow word; the four listed last get none.
std::optional<QString> VoiceErrorTitle::narrowText(VoiceError error) {
    switch (error) {
    case VoiceError::noMicrophone:
        return L10n::text(QStringLiteral("voice.failure.microphone.short"),
                          QStringLiteral("Запрет"));
    case VoiceError::modelMissing:
        // "Нет модели", and even the bare noun, are too wide here: the mend names it.
        return L10n::text(QStringLiteral("voice.failure.model.short"), QStringLiteral("Скачай"));
    case VoiceError::modelDamaged:
        return L10n::text(QStringLiteral("voice.failure.damaged.short"), QStringLiteral("Битая"));
    case VoiceError::offline:
        return L10n::text(QStringLiteral("voice.failure.offline.short"), QStringLiteral("Сеть"));
    case VoiceError::tooQuiet:
        return L10n::text(QStringLiteral("voice.failure.quiet.short"), QStringLiteral("Тихо"));
    case VoiceError::notRecognized:
        return L10n::text(QStringLiteral("voice.failure.empty.short"), QStringLiteral("Неясно"));
    case VoiceError::insertionBlocked:
        return L10n::text(QStringLiteral("voice.failure.insert.short"), QStringLiteral("Буфер"));
    case VoiceError::clipboardTruncated:
        return L10n::text(QStringLiteral("voice.failure.clipboard.short"),
                          QStringLiteral("Урезан"));
    // These four are named one by one rather than through a default branch, so every enumerator is
    // handled here explicitly; a caller gets none and must show something else.
    case VoiceError::captureFailed:
    case VoiceError::noEngine:
    case VoiceError::insertionFailed:
    case VoiceError::noteFailed:
        return std::nullopt;
    }
    // Reached only by a value outside the enumeration.
    return std::nullopt;
}

} // namespace quillmere
