#include "Quillmere/FocusShortcutsDialog.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "Quillmere/WorkspaceOpener.h"

#include <QUrl>

namespace quillmere {

FocusShortcutsDialog::FocusShortcutsDialog(AlertRunner& runner, WorkspaceOpener& opener,
                                           Scheduler& scheduler, std::function<void()> check,
                                           BundleResources::Layout layout)
    : runner_(runner), opener_(opener), scheduler_(scheduler), check_(std::move(check)),
      layout_(std::move(layout)) {}

FocusShortcutsDialog::~FocusShortcutsDialog() {
    pendingCheck_.cancel();
}

std::optional<QString> FocusShortcutsDialog::shortcutFile(const QString& name) const {
    // The names come from the settings; one must not reach a file outside the resources.
    if (name.trimmed().isEmpty() || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    return BundleResources::resource(name + QStringLiteral(".shortcut"), layout_);
}

AlertContent FocusShortcutsDialog::content(const FocusShortcutNames& names, bool filesFound) {
    const QString title =
        L10n::text(QStringLiteral("focus.install.title"), QStringLiteral("Две команды для фокуса"));
    const QString later = L10n::text(QStringLiteral("common.later"), QStringLiteral("Позже"));
    // Both names are put in with one substitution, so a name holding "%2" stays as it is.
    if (filesFound) {
        return {
            title,
            L10n::text(
                QStringLiteral("focus.install.body"),
                QStringLiteral(
                    "Сейчас откроются два готовых ярлыка — «%1» и «%2». В каждом нажмите "
                    "«Добавить ярлык»: они включают и выключают Фокус, чтобы системные баннеры "
                    "молчали, а уведомления приходили в вырез.\n\n"
                    "Во втором ярлыке — «%2» — проверьте, что переключатель стоит в положении "
                    "«Выкл»: имя этого параметра Apple не публикует, поэтому выставить его "
                    "заранее мы не можем.\n\n"
                    "Ничего кроме фокуса эти ярлыки не делают."))
                .arg(names.on, names.off),
            {L10n::text(QStringLiteral("focus.install.open"), QStringLiteral("Открыть ярлыки")),
             later},
        };
    }
    return {
        title,
        L10n::text(QStringLiteral("focus.install.manual"),
                   QStringLiteral("Создайте в приложении «Быстрые команды» две команды с одним "
                                  "действием «Установить фокусирование»: первая включает «Не "
                                  "беспокоить», вторая — выключает.\n\n"
                                  "Назовите их «%1» и «%2» — или впишите свои имена в настройках "
                                  "Quillmere, если назовёте иначе."))
            .arg(names.on, names.off),
        {L10n::text(QStringLiteral("focus.install.openApp"),
                    QStringLiteral("Открыть Быстрые команды")),
         later},
    };
}

void FocusShortcutsDialog::run(const FocusShortcutNames& names) {
    const auto onFile = shortcutFile(names.on);
    const auto offFile = shortcutFile(names.off);
    const bool filesFound = onFile && offFile;
    if (runner_.run(content(names, filesFound)) != 0) {
        return;
    }
    if (filesFound) {
        for (const QString& file : {*onFile, *offFile}) {
            if (!opener_.openFile(file)) {
                qCWarning(Log::app()) << "Ярлык фокуса не открылся";
            }
        }
    } else if (!opener_.open(QUrl(QStringLiteral("shortcuts://")))) {
        qCWarning(Log::app()) << "Быстрые команды не открылись: для shortcuts:// нет программы";
    }
    scheduleCheck();
}

void FocusShortcutsDialog::scheduleCheck() {
    pendingCheck_.cancel();
    pendingCheck_ = scheduler_.after(recheckDelay, [check = check_] {
        if (check) {
            check();
        }
    });
}

} // namespace quillmere
