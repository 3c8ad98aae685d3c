#pragma once

#include "NotchCore/Media/NowPlayingSource.h"
#include "NotchCore/Media/ProcessInfo.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class Clock;
class RestartPacer;
class Scheduler;
class SerialQueue;

// The primary now-playing source: a child process (perl running the bridge script, which loads
// the bridge library) that writes one JSON line per change of the now-playing state and takes
// command lines. Readings are de-duplicated by their signature and delivered to `onUpdate` on
// the main thread, latest first: a reading that changes while the last one waits for the main
// thread replaces it. A child that ends unexpectedly is restarted after a pause that doubles with
// each quick exit. Everything but `isAvailable` and the restart pacing happens on a serial queue
// of the bridge's own.
class NowPlayingBridge final : public NowPlayingSource {
public:
    // Where the child comes from and how restarts are paced. The defaults are the application's.
    struct Setup {
        QString interpreter = QStringLiteral("/usr/bin/perl");
        // The script and the library, from the install prefix or the build tree.
        std::function<std::optional<QString>()> findScript;
        std::function<std::optional<QString>()> findLibrary;
        // The application of a process id; by default /proc and the desktop entries.
        std::function<std::optional<RunningApplication>(qint64)> application;
        // The pause before the first restart; it doubles with each restart up to the cap and
        // returns to the first value once a child has run for `stableRunning` seconds.
        double firstRestartDelay = 1.0;
        double maxRestartDelay = 30.0;
        double stableRunning = 60.0;
        // Where restart pauses and run times are measured; the system's by default. Both are
        // used on the main thread only.
        const Clock* clock = nullptr;
        Scheduler* scheduler = nullptr;
    };

    // Creates the bridge on the main thread; starts nothing.
    NowPlayingBridge();
    explicit NowPlayingBridge(Setup setup);
    // Asks a running child to terminate.
    ~NowPlayingBridge() override;

    // A child was started and has been neither seen to end nor stopped. Any thread.
    bool isAvailable() const override;
    void start() override;
    // Writes "quit", terminates the child and stops reading. Publishes nothing.
    void stop() override;
    void send(const MediaCommand& command) override;

    // The most an unfinished line from the child may hold.
    static constexpr qsizetype lineLimit = 8 * 1024 * 1024;
    static constexpr const char* scriptName = "nowplaying-bridge.pl";
    static constexpr const char* libraryName = "libTessaline.so";

    // The line written for a command, line feed included; positions in the C locale.
    static QByteArray commandLine(const MediaCommand& command);

private:
    class Core;

    std::unique_ptr<QObject> mainContext_; // where readings are delivered
    std::unique_ptr<RestartPacer> pacer_;  // main thread
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Core> core_;
};

} // namespace quillmere
