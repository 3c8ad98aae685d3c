#pragma once

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace quillmere {

class DisplayBrightness;
class KeyboardBrightness;
struct BluetoothPowerFunctions;
class ScreenControl;

// The system controls' back-end libraries (Sources/Platform), never linked: opened by path at
// run time, kept open for the life of the process, their C functions looked up by name. A library
// that does not open or a function it lacks is logged and reported absent; the feature built on
// it then says it is unavailable.
class PrivateAPI {
public:
    // The one table of libraries; the raw value is the library's file, found where the program
    // keeps its private libraries (lib/quillmere installed, bin/ in the build tree).
    enum class Library { displayServices, coreBrightness, bluetooth, login };
    static constexpr std::array<Library, 4> allLibraries = {
        Library::displayServices, Library::coreBrightness, Library::bluetooth, Library::login};

    static QString rawValue(Library library);
    // The library whose file is exactly `rawValue`.
    static std::optional<Library> library(const QString& rawValue);
    // How log lines name a library.
    static QString name(Library library);

    // Opens libraries and looks functions up. The process has one (`shared`); tests make their
    // own over other files.
    class Loader {
    public:
        // Where a library's file is; none when it is nowhere.
        using Locate = std::function<std::optional<QString>(Library)>;
        explicit Loader(Locate locate);
        Loader(const Loader&) = delete;
        Loader& operator=(const Loader&) = delete;

        // The opened library, from the cache or opened now; none (and a log line) when it does
        // not open. A failure is not remembered, so the next caller tries again.
        void* handle(Library library);
        // The function's address reinterpreted as `Function`, or none.
        template <typename Function> Function function(const char* name, Library library) {
            return reinterpret_cast<Function>(symbol(name, library));
        }
        void* symbol(const char* name, Library library);

    private:
        Locate locate_;
        std::mutex lock_;
        std::map<Library, void*> handles_;
    };

    static Loader& shared();

    static void* handle(Library library) { return shared().handle(library); }
    template <typename Function> static Function function(const char* name, Library library) {
        return shared().function<Function>(name, library);
    }

    // The rows of the settings window's about section: which of the features resting on these
    // libraries work here. Built afresh at every call.
    struct Row {
        QString title;
        bool available = false;
        bool operator==(const Row&) const = default;
    };
    static QList<Row> availability();
    static QList<Row> availability(const DisplayBrightness& display,
                                   const KeyboardBrightness& keyboard,
                                   const BluetoothPowerFunctions& bluetooth,
                                   const ScreenControl& screen);

    PrivateAPI() = delete;
};

} // namespace quillmere
