#include "NotchCore/Settings/AppLanguage.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "Quillmere/SignalWatcher.h"

#include <QApplication>
#include <QLocale>

using namespace quillmere;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setOrganizationName(QStringLiteral("Quillmere"));
    // An accessory: closing a window never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    // The interface language is fixed for the whole run.
    SettingsDefaultsStore defaults;
    const QString language =
        defaults.stringValue(QStringLiteral("app.language")).value_or(QStringLiteral("system"));
    L10n::setLanguage(
        L10n::resolve(language, preferredLanguages(defaults, QLocale::system().uiLanguages())));
    Format::configure(Format::defaultLocale());

    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [](int number) {
        qCInfo(Log::app()) << "Получен сигнал" << number << "— завершение";
        QApplication::quit();
    });

    qCInfo(Log::app()) << "Quillmere запущен";
    const int status = QApplication::exec();
    qCInfo(Log::app()) << "Quillmere завершён";
    return status;
}
