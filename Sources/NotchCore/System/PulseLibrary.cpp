/*
 * Opens libpulse once per run and resolves its function table. The table and the failure text live
 * together in one function-local static, so the first call to either `shared()` or
 * `sharedFailure()` does the loading and every later call reuses that result.
 */
#include "NotchCore/System/PulseLibrary.h"

#include "NotchCore/Support/LoadedLibrary.h"

namespace quillmere {

namespace {

struct Opened {
    std::unique_ptr<PulseLibrary> library;
    QString failure;
};

const Opened& opened() {
    // Function-local static initialisation runs once even when first calls race, so the library is
    // opened at most once per run.
    static const Opened result = [] {
        Opened loaded;
        loaded.library = PulseLibrary::open(PulseLibrary::soname, loaded.failure);
        return loaded;
    }();
    return result;
}

} // namespace

const PulseLibrary* PulseLibrary::shared() {
    return opened().library.get();
}

QString PulseLibrary::sharedFailure() {
    return opened().failure;
}

std::unique_ptr<PulseLibrary> PulseLibrary::open(const char* library, QString& failure) {
    LoadedLibrary loaded(library);
    auto table = std::make_unique<PulseLibrary>();
// Every listed name is tried before `complete()` is checked, so `failure` reflects the whole table
// and not just the first gap.
#define QUILLMERE_PULSE_RESOLVE(name) loaded.resolve(table->name, "pa_" #name);
    QUILLMERE_PULSE_FUNCTIONS(QUILLMERE_PULSE_RESOLVE)
#undef QUILLMERE_PULSE_RESOLVE
    failure = loaded.failure();
    if (!loaded.complete()) {
        return nullptr;
    }
    // Its threads and callbacks may outlive any one caller.
    loaded.keep();
    return table;
}

} // namespace quillmere
