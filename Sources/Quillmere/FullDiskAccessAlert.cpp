#include "Quillmere/FullDiskAccessAlert.h"

#include "NotchCore/Support/L10n.h"
#include "Quillmere/WorkspaceOpener.h"

namespace quillmere {

AlertContent FullDiskAccessAlert::content(bool offersSettings) {
    AlertContent alert{
        L10n::text(QStringLiteral("fda.title"), QStringLiteral("Уведомления в вырезе")),
        L10n::text(QStringLiteral("fda.body"),
                   QStringLiteral("Своих уведомлений macOS сторонним приложениям не отдаёт, "
                                  "поэтому Quillmere читает базу Центра уведомлений — только на "
                                  "чтение и только у вас на Mac.\n\n"
                                  "Откройте «Конфиденциальность и безопасность» → «Полный доступ "
                                  "к диску», добавьте туда Quillmere и запустите приложение "
                                  "заново.")),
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
