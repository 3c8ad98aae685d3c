/*
 * Names each back-end library by file and by log name, opens libraries on demand through a Loader,
 * and builds the about section's availability rows. The shared Loader finds files through
 * BundleResources; handle opens a file with dlopen and caches it under a mutex, and symbol looks a
 * function up in that handle. The availability rows ask the feature objects, which rest on these
 * libraries, whether they work.
 */
#include "NotchCore/System/PrivateAPI.h"

#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/BluetoothPower.h"
#include "NotchCore/System/DisplayBrightness.h"
#include "NotchCore/System/KeyboardBrightness.h"
#include "NotchCore/System/ScreenControl.h"

#include <QFile>

#include <dlfcn.h>

namespace quillmere {

// A value outside the enum falls through to an empty string.
QString PrivateAPI::rawValue(Library library) {
    switch (library) {
    case Library::displayServices:
        return QStringLiteral("libDisplayServices.so");
    case Library::coreBrightness:
        return QStringLiteral("libCoreBrightness.so");
    case Library::bluetooth:
        return QStringLiteral("libIOBluetooth.so");
    case Library::login:
        return QStringLiteral("liblogin.so");
    }
    return {};
}

// A linear search over allLibraries comparing file names exactly; a string that matches no file
// gives none.
std::optional<PrivateAPI::Library> PrivateAPI::library(const QString& raw) {
    for (const Library library : allLibraries) {
        if (rawValue(library) == raw) {
            return library;
        }
    }
    return std::nullopt;
}

QString PrivateAPI::name(Library library) {
    switch (library) {
    case Library::displayServices:
        return QStringLiteral("DisplayServices");
    case Library::coreBrightness:
        return QStringLiteral("CoreBrightness");
    case Library::bluetooth:
        return QStringLiteral("IOBluetooth");
    case Library::login:
        return QStringLiteral("login");
    }
    return {};
}

PrivateAPI::Loader::Loader(Locate locate) : locate_(std::move(locate)) {}

// The lock is held across the cache lookup and the dlopen, so two threads asking for the same
// library at once open it only once.
void* PrivateAPI::Loader::handle(Library library) {
    std::lock_guard guard(lock_);
    if (const auto found = handles_.find(library); found != handles_.end()) {
        return found->second;
    }
    const std::optional<QString> path = locate_ ? locate_(library) : std::nullopt;
    // A locate that finds no file takes the same path as a dlopen that fails. RTLD_LAZY resolves
    // each function only when it is first called.
    void* opened = path ? ::dlopen(QFile::encodeName(*path).constData(), RTLD_LAZY) : nullptr;
    // Failures are logged but not cached, so every later call tries the open again and logs again.
    if (opened == nullptr) {
        qCCritical(Log::system()).noquote() << "Не открылась" << name(library);
        return nullptr;
    }
    handles_.emplace(library, opened);
    return opened;
}

void* PrivateAPI::Loader::symbol(const char* symbolName, Library library) {
    void* opened = handle(library);
    if (opened == nullptr) {
        return nullptr;
    }
    // A missing function is only a warning, while a library that does not open is logged as
    // critical; both give a null address.
    void* address = ::dlsym(opened, symbolName);
    if (address == nullptr) {
        qCWarning(Log::system()).noquote()
            << "Символ" << symbolName << "не найден в" << name(library);
    }
    return address;
}

PrivateAPI::Loader& PrivateAPI::shared() {
    // A function-local static, built on the first call and kept for the life of the process.
    static Loader loader(
        [](Library library) { return BundleResources::library(rawValue(library)); });
    return loader;
}

QList<PrivateAPI::Row> PrivateAPI::availability() {
    return availability(DisplayBrightness::shared(), KeyboardBrightness::shared(),
                        BluetoothPowerFunctions::shared(), ScreenControl::shared());
}

QList<PrivateAPI::Row> PrivateAPI::availability(const DisplayBrightness& display,
                                                const KeyboardBrightness& keyboard,
                                                const BluetoothPowerFunctions& bluetooth,
                                                const ScreenControl& screen) {
    // The rows always come in this order: brightness, keyboard, Bluetooth, lock. Bluetooth's
    // isPresent is checked for null before it is called, since its library may lack the function.
    return {
        {L10n::text("private.brightness", "Яркость экрана"), display.isAvailable()},
        {L10n::text("private.keyboard", "Подсветка клавиатуры"), keyboard.isAvailable()},
        // The switch needs an adapter as well as the library.
        {L10n::text("private.bluetooth", "Bluetooth"),
         bluetooth.hasSymbols() && bluetooth.isPresent != nullptr && bluetooth.isPresent()},
        {L10n::text("private.lock", "Блокировка экрана"), screen.canLock()},
    };
}

} // namespace quillmere
