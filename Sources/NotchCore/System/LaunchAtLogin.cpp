/*
 * Decides whether this process may manage a login item, and passes enable, disable and status
 * requests to the platform's login item. current() builds the item once for the running program.
 * It marks the context supported only when both the application name and the executable's file
 * name are Quillmere. The overloads without a context call the context versions with current().
 */
#include "NotchCore/System/LaunchAtLogin.h"

#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/AutostartLoginItem.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quillmere {

namespace {

// The program's own name; a test runner or an embedding host has another.
const QString applicationName = QStringLiteral("Quillmere");

} // namespace

LaunchAtLogin::Context LaunchAtLogin::current() {
    static AutostartLoginItem item = AutostartLoginItem::forRunningProgram();
    const bool supported = QCoreApplication::applicationName() == applicationName &&
                           QFileInfo(item.executablePath()).fileName() == applicationName;
    return {supported, &item};
}

bool LaunchAtLogin::isRegistered(Status status) {
    // A pending approval counts as registered: the item exists and only waits for the user.
    return status == Status::enabled || status == Status::requiresApproval;
}

bool LaunchAtLogin::isRegistered(const Context& context) {
    return context.isSupported && context.service && isRegistered(context.service->status());
}

bool LaunchAtLogin::needsApproval(const Context& context) {
    return context.isSupported && context.service &&
           context.service->status() == Status::requiresApproval;
}

LaunchAtLogin::Result LaunchAtLogin::set(bool enabled, const Context& context) {
    if (!context.isSupported || !context.service) {
        qCCritical(Log::app()) << "Автозапуск недоступен: приложение запущено не из .app";
        return Result::failed(L10n::text("launch.unsupported",
                                         "Автозапуск работает только у собранного приложения."));
    }
    if (enabled) {
        if (const auto error = context.service->registerItem()) {
            qCCritical(Log::app()).noquote() << "Автозапуск:" << *error;
            return Result::failed(*error);
        }
        // Registration can succeed and still wait for approval, so the status is read again
        // afterwards.
        if (context.service->status() == Status::requiresApproval) {
            qCInfo(Log::app()) << "Автозапуск ждёт подтверждения в «Элементах входа»";
            return Result::needsApproval();
        }
        qCInfo(Log::app()) << "Автозапуск: включён";
        return Result::ok();
    }
    if (const auto error = context.service->unregisterItem()) {
        qCCritical(Log::app()).noquote() << "Автозапуск:" << *error;
        return Result::failed(*error);
    }
    qCInfo(Log::app()) << "Автозапуск: выключен";
    return Result::ok();
}

void LaunchAtLogin::openSystemSettings() {
    // Opens the settings even for an unsupported context, and ignores whether that worked.
    const Context context = current();
    if (context.service) {
        context.service->openSettings();
    }
}

} // namespace quillmere
