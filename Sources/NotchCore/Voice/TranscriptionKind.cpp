/*
 * Maps each transcription kind to its stored identifier, a localized title and summary, and
 * whether it needs the network.
 */
#include "NotchCore/Voice/TranscriptionKind.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

QString rawValue(TranscriptionKind kind) {
    switch (kind) {
    case TranscriptionKind::local:
        return QStringLiteral("local");
    case TranscriptionKind::cloud:
        return QStringLiteral("cloud");
    }
    // A value outside the two enumerators yields an empty string here and in title and summary.
    return {};
}

QString title(TranscriptionKind kind) {
    switch (kind) {
    case TranscriptionKind::local:
        // Each text is looked up through L10n by a dotted key, with the Russian wording given
        // beside it.
        return L10n::text(QStringLiteral("voice.engine.local"),
                          QStringLiteral("На этом компьютере"));
    case TranscriptionKind::cloud:
        return L10n::text(QStringLiteral("voice.engine.cloud"), QStringLiteral("В облаке"));
    }
    return {};
}

QString summary(TranscriptionKind kind) {
    switch (kind) {
    case TranscriptionKind::local:
        // The summary states where the recording goes, matching usesNetwork below.
        return L10n::text(QStringLiteral("voice.engine.local.summary"),
                          QStringLiteral("Речь распознаётся на этом компьютере и никуда не "
                                         "отправляется. Работает без сети."));
    case TranscriptionKind::cloud:
        return L10n::text(QStringLiteral("voice.engine.cloud.summary"),
                          QStringLiteral("Запись уходит на сервер распознавания через интернет, "
                                         "поэтому без сети не работает."));
    }
    return {};
}

bool usesNetwork(TranscriptionKind kind) {
    // Only the cloud kind needs the network; local works offline.
    return kind == TranscriptionKind::cloud;
}

} // namespace quillmere
