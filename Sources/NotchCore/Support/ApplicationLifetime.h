#pragma once

#include <functional>
#include <utility>

namespace quillmere {

// The process's shared objects that hold Qt objects (sounds, threads, native event filters) end
// with the application object: Qt runs its post routines first thing in the application's
// destructor, and these endings run there, the newest first. Never in exit()'s destruction of
// statics, which comes after the application and after globals of Qt's own libraries that such
// objects still use; an exit() without the application's end (a lost display) leaves them be.
// Main thread only.
class ApplicationLifetime {
public:
    // Runs `ending` when the application object goes away.
    static void atEnd(std::function<void()> ending);

    // The object in `slot`, made by `make` (a `new T`) on first use and deleted with the
    // application; `slot` is empty again afterwards. Meant for a function-local static pointer.
    template <typename T, typename Make> static T& own(T*& slot, Make&& make) {
        if (slot == nullptr) {
            slot = std::forward<Make>(make)();
            atEnd([&slot] { delete std::exchange(slot, nullptr); });
        }
        return *slot;
    }
};

} // namespace quillmere
