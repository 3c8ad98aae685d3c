/*
 * Opens a library with dlopen and looks functions up with dlsym, keeping the first failure's text.
 */
#include "NotchCore/Support/LoadedLibrary.h"

#include <dlfcn.h>

namespace quillmere {

LoadedLibrary::LoadedLibrary(const char* soname) : soname_(QString::fromLocal8Bit(soname)) {
    ::dlerror();
    handle_ = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* error = ::dlerror();
        failure_ = error != nullptr ? QString::fromLocal8Bit(error) : soname_;
    }
}

LoadedLibrary::~LoadedLibrary() {
    // A kept library stays open for the rest of the run.
    if (handle_ != nullptr && !kept_) {
        ::dlclose(handle_);
    }
}

void* LoadedLibrary::lookUp(const char* name) {
    if (handle_ == nullptr) {
        return nullptr;
    }
    void* function = ::dlsym(handle_, name);
    // Only the first missing function is recorded.
    if (function == nullptr && failure_.isEmpty()) {
        failure_ = QStringLiteral("%1: no function %2").arg(soname_, QLatin1String(name));
    }
    return function;
}

} // namespace quillmere
