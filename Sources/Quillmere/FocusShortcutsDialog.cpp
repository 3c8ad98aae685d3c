/*
 * Offers to install the two focus shortcuts shipped with the program. run looks up a .shortcut
 * resource per name, then shows either an install prompt or a notice with manual steps. Choosing
 * the first button makes install run the shortcuts tool with "open" on each file as a task on
 * queue_, then hand the result back through SerialQueue::toMain to finish. finish calls the check
 * callback and shows a failure alert when a file did not install. Late answers pass through
 * context_, so nothing runs once the dialog is gone.
 */
#include "Quillmere/FocusShortcutsDialog.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

#include <QPointer>

namespace quillmere {

FocusShortcutsDialog::FocusShortcutsDialog(AlertRunner& runner,
                                           std::shared_ptr<FocusControl::Runner> tool,
                                           std::function<void()> check,
                                           BundleResources::Layout layout)
    : runner_(runner), tool_(std::move(tool)), check_(std::move(check)),
      layout_(std::move(layout)) {}

FocusShortcutsDialog::~FocusShortcutsDialog() = default;

// Empty or blank names and names with a slash or NUL give no file; for example "Focus On" maps to
// the resource "Focus On.shortcut", and "a/b" to nothing.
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
    // Both names are put in with one substitution, so a name holding "%2" stays as it is.
    if (filesFound) {
        return {
            title,
            L10n::text(QStringLiteral("focus.install.body"),
                       QStringLiteral("Quillmere установит две готовые команды — «%1» и «%2» — "
                                      "своим инструментом quillmere-shortcuts. Первая включает "
                                      "режим «Не беспокоить» рабочего стола, чтобы баннеры "
                                      "молчали, а уведомления приходили в вырез; вторая "
                                      "выключает его.\n\n"
                                      "Ничего кроме этого режима эти команды не делают."))
                .arg(names.on, names.off),
            {L10n::text(QStringLiteral("focus.install.open"), QStringLiteral("Установить команды")),
             L10n::text(QStringLiteral("common.later"), QStringLiteral("Позже"))},
        };
    }
    return {
        title,
        L10n::text(QStringLiteral("focus.install.manual"),
                   QStringLiteral("Готовых команд «%1» и «%2» среди файлов Quillmere нет, "
                                  "ставить нечего.\n\n"
                                  "Верните в настройках Quillmere стандартные имена команд — или "
                                  "установите свои команды с этими именами инструментом "
                                  "quillmere-shortcuts (quillmere-shortcuts open ФАЙЛ)."))
            .arg(names.on, names.off),
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

AlertContent FocusShortcutsDialog::failure(const FocusShortcutNames& names) {
    return {
        L10n::text(QStringLiteral("focus.install.failed"),
                   QStringLiteral("Команды не установились")),
        L10n::text(QStringLiteral("focus.install.failed.body"),
                   QStringLiteral("Инструмент quillmere-shortcuts не установил «%1» и «%2»: его "
                                  "нет среди файлов Quillmere, или он не смог записать команды "
                                  "в папку приложения."))
            .arg(names.on, names.off),
        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))},
    };
}

void FocusShortcutsDialog::run(const FocusShortcutNames& names) {
    const auto onFile = shortcutFile(names.on);
    const auto offFile = shortcutFile(names.off);
    // If either file is missing, files stays empty, so the callback never installs.
    const bool filesFound = onFile && offFile;
    // The answer comes after this returns, and only while the dialog is still there.
    const QPointer<QObject> context = context_.get();
    const QStringList files = filesFound ? QStringList{*onFile, *offFile} : QStringList();
    runner_.run(content(names, filesFound), [this, context, files, names](int chosen) {
        // Only choice 0, the first button, installs; any other answer does nothing.
        if (context && chosen == 0 && !files.isEmpty()) {
            install(names, files);
        }
    });
}

void FocusShortcutsDialog::install(const FocusShortcutNames& names, const QStringList& files) {
    // The task holds its own copy of the tool, so the runner stays alive while the queue works.
    const std::shared_ptr<FocusControl::Runner> tool = tool_;
    QPointer<QObject> context = context_.get();
    queue_.async([this, tool, context, files, names] {
        bool installed = true;
        for (const QString& file : files) {
            // The && stops at the first failure: later files are not run and installed stays
            // false.
            installed = installed &&
                        tool->run({QStringLiteral("open"), file}, FocusControl::runTimeLimit).ok;
        }
        // Passing context makes the main-thread step skip finish if the dialog is gone by then.
        SerialQueue::toMain(context, [this, names, installed] { finish(names, installed); });
    });
}

void FocusShortcutsDialog::finish(const FocusShortcutNames& names, bool installed) {
    if (check_) {
        // The check runs after a success and a failure alike.
        check_();
    }
    if (!installed) {
        qCWarning(Log::app()) << "Быстрые команды фокуса не установились";
        // The failure alert has one close button, and no answer is awaited.
        runner_.run(failure(names));
    }
}

} // namespace quillmere
