#include "Quillmere/FullDiskAccessAlert.h"

#include "NotchCore/Support/L10n.h"
#include "Quillmere/WorkspaceOpener.h"

namespace quillmere {

AlertContent FullDiskAccessAlert::content(bool offersSettings) {
    AlertContent alert{
        L10n::text(QStringLiteral("fda.title"), QStringLiteral("Уведомления в вырезе")),
        L10n::text(QStringLiteral("fda.body"),
                   QStringLiteral("Рабочий стол не отдаёт свои уведомления другим "
                                  "приложениям, поэтому Quillmere записывает их в свою базу и "
                                  "читает её — только у вас на компьютере.\n\n"
                                  "Если база не читается, проверьте права на папку Notifications "
                                  "в данных Quillmere и запустите приложение заново.")),
        {},
    };
    if (offersSettings) {
        alert.buttons << L10n::text(QStringLiteral("common.openSettings"),
                                    QStringLiteral("Открыть настройки"));
    }
    alert.buttons << L10n::text(QStringLiteral("common.later"), QStringLiteral("Позже"));
    return alert;
}

bool FullDiskAccessAlert::run(AlertRunner& runner, WorkspaceOpener& opener,
                              const std::optional<QUrl>& pane) {
    const bool offersSettings = pane && pane->isValid() && !pane->isEmpty();
    const int chosen = runner.run(content(offersSettings));
    if (!offersSettings || chosen != 0) {
        return false;
    }
    return opener.open(*pane);
}

} // namespace quillmere
