/*
 * Builds the alert shown when this user's running instance does not answer: a title, a body and
 * one close button, each looked up by translation key with a built-in Russian text as fallback.
 */
#include "Quillmere/NotAnsweringAlert.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

AlertContent NotAnsweringAlert::content(qint64 process) {
    // A positive process id picks the body that puts the id in each %1, in the text and in both
    // kill commands; for example, 4242 gives "kill 4242" and "kill -9 4242". Zero or a negative id
    // picks the body that names no process.
    const QString body =
        process > 0
            ? L10n::format(QStringLiteral("app.notAnswering.bodyProcess"),
                           QStringLiteral("Quillmere этого пользователя уже запущен (процесс %1), "
                                          "но не отвечает, поэтому второй не запускается. Если он "
                                          "завис, завершите его командой «kill %1» (не поможет — "
                                          "«kill -9 %1») и запустите Quillmere снова."),
                           {QString::number(process)})
            : L10n::text(QStringLiteral("app.notAnswering.body"),
                         QStringLiteral("Quillmere этого пользователя уже запущен, но не "
                                        "отвечает, поэтому второй не запускается. Если он завис, "
                                        "завершите его и запустите Quillmere снова."));
    return {
        L10n::text(QStringLiteral("app.notAnswering.title"),
                   QStringLiteral("Quillmere не отвечает")),
        body,
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

} // namespace quillmere
