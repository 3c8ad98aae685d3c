/*
 * Maps each dictation error to the text shown to the user and to two flags the UI acts on: whether
 * speaking again may help, and whether the fix is the microphone permission. Each text comes from
 * L10n::text, which gets a lookup key under voice.error and a default text written inline.
 */
#include "NotchCore/Voice/VoiceError.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString message(VoiceError error) {
    // Every enumerator has its own case and returns from it; only a value outside the enumeration
    // reaches the empty string at the end.
    switch (error) {
    case VoiceError::noMicrophone:
        return L10n::text(QStringLiteral("voice.error.microphone"),
                          QStringLiteral("Нет доступа к микрофону: звуковой сервер не дал "
                                         "записывать. Проверьте в настройках звука, что "
                                         "микрофон включён."));
    case VoiceError::captureFailed:
        return L10n::text(QStringLiteral("voice.error.capture"),
                          QStringLiteral("Не удалось начать запись. Проверьте, что выбранный "
                                         "микрофон подключён и не занят другой программой."));
    case VoiceError::noEngine:
        return L10n::text(QStringLiteral("voice.error.engine"),
                          QStringLiteral("Распознавание речи недоступно. Включите его в "
                                         "настройках на странице «Голос»."));
    case VoiceError::modelMissing:
        return L10n::text(QStringLiteral("voice.error.model"),
                          QStringLiteral("Модель распознавания не скачана. Скачайте её в "
                                         "настройках на странице «Голос»."));
    // Unlike modelMissing, this text asks the user to delete the model before downloading it
    // again.
    case VoiceError::modelDamaged:
        return L10n::text(QStringLiteral("voice.error.damaged"),
                          QStringLiteral("Модель распознавания не загружается. Удалите её в "
                                         "настройках на странице «Голос» и скачайте заново."));
    // The text points to recognition on this computer, the one fallback TranscriptionRoute::pick
    // allows when a cloud preference is offline.
    case VoiceError::offline:
        return L10n::text(QStringLiteral("voice.error.offline"),
                          QStringLiteral("Нет сети — облачное распознавание недоступно. "
                                         "Подключитесь к сети или включите распознавание на "
                                         "этом компьютере."));
    case VoiceError::tooQuiet:
        return L10n::text(
            QStringLiteral("voice.error.quiet"),
            QStringLiteral("Ничего не услышал. Скажите ещё раз, чуть ближе к микрофону."));
    case VoiceError::notRecognized:
        return L10n::text(QStringLiteral("voice.error.empty"),
                          QStringLiteral("Не разобрал слов. Скажите ещё раз."));
    // insertionBlocked and insertionFailed differ in where the text ended up: the first leaves it
    // in the clipboard and is not retryable, the second loses it and is.
    case VoiceError::insertionBlocked:
        return L10n::text(QStringLiteral("voice.error.insert"),
                          QStringLiteral("Вставить текст в это поле не получилось — он остался в "
                                         "буфере обмена, нажмите Ctrl+V."));
    case VoiceError::insertionFailed:
        return L10n::text(QStringLiteral("voice.error.lost"),
                          QStringLiteral("Система не приняла текст ни в поле, ни в буфер обмена. "
                                         "Скажите ещё раз."));
    case VoiceError::clipboardTruncated:
        return L10n::text(QStringLiteral("voice.error.clipboard"),
                          QStringLiteral("Текст вставлен, но прежнее содержимое буфера обмена "
                                         "было слишком большим — целиком его вернуть не "
                                         "получилось. Скопируйте нужное заново."));
    case VoiceError::noteFailed:
        return L10n::text(
            QStringLiteral("voice.error.note"),
            QStringLiteral("Заметка не записана на диск — почему, сказано на странице "
                           "заметок. Пока приложение открыто, она не пропадёт."));
    }
    // Reached only by a value outside the enumeration; the result is an empty string.
    return {};
}

// True for exactly five errors; the default branch makes every other one false, among them
// noMicrophone, modelMissing and insertionBlocked, and so does any enumerator added later without
// a case here.
bool isRetryable(VoiceError error) {
    switch (error) {
    case VoiceError::captureFailed:
    case VoiceError::offline:
    case VoiceError::tooQuiet:
    case VoiceError::notRecognized:
    case VoiceError::insertionFailed:
        return true;
    default:
        return false;
    }
}

// Only noMicrophone qualifies; captureFailed, also a failure to record, is reported as retryable
// instead.
bool needsPrivacySettings(VoiceError error) {
    return error == VoiceError::noMicrophone;
}

} // namespace quillmere
