#include "NotchCore/Settings/AppLanguage.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/ProcessHeap.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "NotchCore/Support/SharedPollScheduler.h"
#include "NotchCore/System/PortalSystemAppearance.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchUI/Design/AppStyle.h"
#include "NotchUI/X11/X11FrameTransfer.h"
#include "Quillmere/AppDelegate.h"
#include "Quillmere/BrokenPipes.h"
#include "Quillmere/DataInUseAlert.h"
#include "Quillmere/ExitWrites.h"
#include "Quillmere/LaunchArguments.h"
#include "Quillmere/MessageBoxAlertRunner.h"
#include "Quillmere/NotAnsweringAlert.h"
#include "Quillmere/OtherSessionAlert.h"
#include "Quillmere/QtTranslations.h"
#include "Quillmere/SessionIdentity.h"
#include "Quillmere/SignalWatcher.h"
#include "Quillmere/SingleInstance.h"
#include "Quillmere/StartRefusal.h"
#include "Quillmere/StartSweep.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>
#include <optional>
#include <variant>

using namespace quillmere;

int main(int argc, char* argv[]) {
    // Before anything allocates: large blocks (clipboard copies, the speech model) stay mapped
    // and go back to the system as they are freed.
    ProcessHeap::keepLargeBlocksMapped();
    // The X server gone mid-write ends the connection, not the program, which then saves.
    BrokenPipes::failWrites();
    X11FrameTransfer::usePlainRequests();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmere"));
    QApplication::setOrganizationName(QStringLiteral("Quillmere"));
    // An accessory: closing a window never ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // Only the running instance changes the settings file: until this start is that, its stores
    // only read it (the language, the look), and a start that hands over leaves it as it is.
    const QString settingsFile = SettingsDefaultsStore::defaultFileName();
    SettingsDefaultsStore::readOnly(settingsFile);
    // Qt's own widgets (menus, dialogs, scroll bars) in the look of the application's windows.
    AppStyle::install(app);

    // The interface language is fixed for the whole run.
    SettingsDefaultsStore defaults;
    const QString language =
        defaults.stringValue(QStringLiteral("app.language")).value_or(QStringLiteral("system"));
    L10n::setLanguage(
        L10n::resolve(language, preferredLanguages(defaults, QLocale::system().uiLanguages())));
    Format::configure(Format::defaultLocale());
    QtTranslations::install(L10n::language(), app);

    // Qt has taken its own options; what is left is ours.
    const auto parsed = LaunchArguments::parse(QApplication::arguments().mid(1));
    if (const QString* error = std::get_if<QString>(&parsed)) {
        std::fputs(qPrintable(*error + QLatin1Char('\n')), stderr);
        return 2;
    }
    const SingleInstance::Request request = std::get<SingleInstance::Request>(parsed);

    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app, [](int number) {
        qCInfo(Log::app()) << "Получен сигнал" << number << "— завершение";
        QApplication::quit();
    });

    // A second start of the same session only asks the running one to show its panel or its
    // settings. One of another session says so and does not run: the running one shows on a
    // display this user does not look at, and two instances would each write their own notes over
    // the other's. So does one that cannot reach the running one (a runtime folder of its own) but
    // finds the data held, and one the running one does not answer (stopped, or hung): the user
    // would otherwise see nothing happen at all.
    // Every watch on files of the program's, the instance's socket name included, on one inotify
    // instance: a user has few. It holds a QObject: it goes before the application.
    InotifyHub inotify;
    SingleInstance instance(nullptr, SingleInstance::LockCalls::system(), &SessionIdentity::current,
                            SingleInstance::answerWaitMs,
                            {&inotify, &SharedPollScheduler::shared()});
    if (!instance.claim(request)) {
        std::optional<AlertContent> refusal;
        if (const std::optional<SessionIdentity>& other = instance.otherSession()) {
            refusal = OtherSessionAlert::content(other->display);
        } else if (instance.dataHeldElsewhere()) {
            refusal = DataInUseAlert::content(AppFolders::applicationFolder());
        } else if (instance.notAnswering()) {
            refusal = NotAnsweringAlert::content(instance.silentProcess());
        }
        if (!refusal) {
            return 0;
        }
        // The alert is all this start shows: the main loop runs until the user closes it, or a
        // logout or a kill ends the loop (and the alert with it).
        QApplication::setWindowIcon(AppStyle::applicationIcon());
        MessageBoxAlertRunner alerts;
        StartRefusal::show(alerts, *refusal, [] { QApplication::quit(); });
        QApplication::exec();
        return 1;
    }

    // Only the instance that holds the data gets this far with the lock, so the temporary files of
    // writes cut off by a crash are no one's but ours: they go before anything is written.
    StartSweep::run(instance.holdsData());
    // The settings file is this instance's to change from now on.
    SettingsDefaultsStore::takeOver(settingsFile);
    // The model's folders, as the data folder was: opened to others since, they let them swap
    // the model's files.
    ParakeetModel::narrowFolders(ParakeetModel::defaultDirectory());

    AppDelegate::Environment environment =
        AppDelegate::Environment::live(instance.holdsData(), inotify);
    // The desktop's look of the last run stands until the portal answers: the first frame does
    // not wait for the portal, and is drawn as the answer will most likely have it.
    PortalSystemAppearance systemAppearance(&environment.defaults);
    environment.systemAppearance = &systemAppearance;
    AppDelegate delegate(std::move(environment));
    // Services stop and the hot keys are given back before the loop's objects go away.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.shutdown(); });
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate,
                     [&delegate] { delegate.showPanel(); });
    QObject::connect(&instance, &SingleInstance::settingsRequested, &delegate,
                     [&delegate] { delegate.openSettings(); });
    if (!delegate.launch()) {
        // The reason is logged; a program missing a part would fail later, at its first use.
        SettingsDefaultsStore::readOnly(settingsFile);
        instance.release();
        return 1;
    }
    // Setting the icon draws it from its SVG for the windows there: the notch's first frame does
    // not wait for that; the windows shown until then are given it along with the notch.
    delegate.controller()->afterFirstFrame(
        [] { QApplication::setWindowIcon(AppStyle::applicationIcon()); });
    if (request == SingleInstance::Request::showSettings) {
        delegate.openSettings();
    }

    // Qt ends the process with exit() when the X server goes (the display or the session
    // ended): what waits to be written is written first.
    ExitWrites lastWrites([&delegate] { delegate.flushPendingWrites(); });

    qCInfo(Log::app()) << "Quillmere запущен";
    const int status = QApplication::exec();
    // The settings' last write was the shutdown's; the next instance may start now.
    delegate.shutdown();
    SettingsDefaultsStore::readOnly(settingsFile);
    instance.release();
    // A relaunch starts the new instance only now, with everything of this one released.
    delegate.relaunch().finish();
    qCInfo(Log::app()) << "Quillmere завершён";
    return status;
}
