#include "NotchCore/System/PulseLibrary.h"

#include <dlfcn.h>

#include <type_traits>

namespace quillmere {

namespace {

struct Opened {
    std::unique_ptr<PulseLibrary> library;
    QString failure;
};

const Opened& opened() {
    static const Opened result = [] {
        Opened loaded;
        loaded.library = PulseLibrary::open(PulseLibrary::soname, loaded.failure);
        return loaded;
    }();
    return result;
}

QString lastLoaderError(const char* fallback) {
    const char* text = ::dlerror();
    return QString::fromLocal8Bit(text ? text : fallback);
}

} // namespace

const PulseLibrary* PulseLibrary::shared() {
    return opened().library.get();
}

QString PulseLibrary::sharedFailure() {
    return opened().failure;
}

std::unique_ptr<PulseLibrary> PulseLibrary::open(const char* library, QString& failure) {
    failure.clear();
    ::dlerror();
    // Kept open for the rest of the run once complete, as a linked library would be: its threads
    // and callbacks may outlive any one caller.
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        failure = lastLoaderError(library);
        return nullptr;
    }
    auto table = std::make_unique<PulseLibrary>();
    const auto resolve = [&](auto& function, const char* name) {
        if (!failure.isEmpty()) {
            return;
        }
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (function == nullptr) {
            failure = QStringLiteral("%1: no function %2")
                          .arg(QString::fromLocal8Bit(library), QLatin1String(name));
        }
    };
#define QUILLMERE_PULSE_RESOLVE(name) resolve(table->name, "pa_" #name);
    QUILLMERE_PULSE_FUNCTIONS(QUILLMERE_PULSE_RESOLVE)
#undef QUILLMERE_PULSE_RESOLVE
    if (!failure.isEmpty()) {
        ::dlclose(handle);
        return nullptr;
    }
    return table;
}

} // namespace quillmere
