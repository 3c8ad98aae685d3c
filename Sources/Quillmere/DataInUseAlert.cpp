/*
 * Builds the alert a start shows when another instance it cannot reach holds the data folder: a
 * localized title, a body with the folder put in as its %1 argument, and a single close button,
 * each text given under its key together with a default text.
 */
#include "Quillmere/DataInUseAlert.h"

#include "NotchCore/Support/L10n.h"

namespace quillmere {

AlertContent DataInUseAlert::content(const QString& folder) {
    return {
        L10n::text(QStringLiteral("app.dataInUse.title"),
                   QStringLiteral("Quillmere уже работает в другом сеансе")),
        L10n::format(QStringLiteral("app.dataInUse.body"),
                     QStringLiteral("Его данные (%1) заняты другим запущенным Quillmere этого "
                                    "пользователя, поэтому второй не запускается: заметки "
                                    "одного стёрли бы заметки другого. Закройте Quillmere в "
                                    "другом сеансе и запустите снова."),
                     {folder}),
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

} // namespace quillmere
