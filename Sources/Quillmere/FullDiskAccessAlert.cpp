/*
 * Builds and shows the alert about reading the desktop's notification database. `content` lays out
 * the text and buttons, and `run` shows the alert through the runner. When the user picks the
 * settings button, `run` hands the pane and `done` to the workspace opener; any other answer
 * reaches `done` as false.
 */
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
                                  "в папке сеанса Quillmere и запустите приложение заново.")),
        {},
    };
    // The button order shifts with this flag. With settings, index 0 is "open settings" and index
    // 1 is "later". Without settings, index 0 is "later", so `run` must test the flag as well as
    // the index.
    if (offersSettings) {
        alert.buttons << L10n::text(QStringLiteral("common.openSettings"),
                                    QStringLiteral("Открыть настройки"));
    }
    alert.buttons << L10n::text(QStringLiteral("common.later"), QStringLiteral("Позже"));
    return alert;
}

void FullDiskAccessAlert::run(AlertRunner& runner, WorkspaceOpener& opener,
                              const std::optional<QUrl>& pane, std::function<void(bool)> done) {
    // A missing URL, a `QUrl()` or a malformed URL all give no settings button, so `*pane` is only
    // dereferenced when this flag is true.
    const bool offersSettings = pane && pane->isValid() && !pane->isEmpty();
    // A pointer is captured because the reply lambda outlives this call; the caller keeps `opener`
    // alive.
    WorkspaceOpener* settings = &opener;
    runner.run(content(offersSettings),
               [offersSettings, settings, pane, done = std::move(done)](int chosen) {
                   // `chosen == 0` means "open settings" only when that button was shown;
                   // otherwise it is "later". An empty `done` is skipped.
                   if (offersSettings && chosen == 0) {
                       settings->open(*pane, done);
                   } else if (done) {
                       done(false);
                   }
               });
}

} // namespace quillmere
