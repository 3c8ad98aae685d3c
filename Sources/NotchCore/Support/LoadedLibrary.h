#pragma once

#include <QString>

namespace quillmere {

// A system library opened by name when a feature first needs it instead of linked into the
// program, and the functions of it a table calls, looked up by name. Closed again when the table
// stays incomplete; kept open for the rest of the run once the table is used, as a linked library
// would be.
class LoadedLibrary {
public:
    // Opens `soname` with the loader's usual search.
    explicit LoadedLibrary(const char* soname);
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Looks `name` up into `function`; a missing one (or a library that did not open) leaves it
    // null and the library incomplete.
    template <typename Function> void resolve(Function& function, const char* name) {
        function = reinterpret_cast<Function>(lookUp(name));
    }

    // Opened, and every function asked for found.
    bool complete() const { return handle_ != nullptr && failure_.isEmpty(); }
    // Why it is not complete: the loader's message, or "<soname>: no function <name>" for the
    // first function missing.
    const QString& failure() const { return failure_; }
    // Keeps the library open past this object: its functions are in use.
    void keep() { kept_ = true; }

private:
    void* lookUp(const char* name);

    QString soname_;
    void* handle_ = nullptr;
    QString failure_;
    bool kept_ = false;
};

} // namespace quillmere
