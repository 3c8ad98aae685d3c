#include "NotchCore/Media/NowPlayingBridge.h"

#include "NotchCore/Media/BridgeLineDecoder.h"
#include "NotchCore/Media/ChildProcess.h"
#include "NotchCore/Media/DecimalText.h"
#include "NotchCore/Media/PipeLines.h"
#include "NotchCore/Media/RestartPacer.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/LatestDelivery.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/Support/SystemClock.h"

#include <cmath>
#include <mutex>

#include <unistd.h>

namespace quillmere {

namespace {

// How long after the child's exit its output may stay open before the exit is handled anyway.
constexpr double exitGrace = 1.0;

} // namespace

// Everything the bridge does on its queue. Blocks handed to other threads hold it weakly.
class NowPlayingBridge::Core : public std::enable_shared_from_this<Core> {
public:
    Core(Setup setup, SerialQueue& queue, std::weak_ptr<SerialQueue> queueRef, QObject* context,
         NowPlayingBridge* owner)
        : setup_(std::move(setup)), queue_(queue), queueRef_(std::move(queueRef)),
          context_(context), owner_(owner),
          decoder_(setup_.application, [] { return SystemClock::shared().now(); }),
          delivery_(LatestDelivery<std::optional<NowPlayingInfo>>::make(
              context, [owner](const std::optional<NowPlayingInfo>& value) {
                  if (owner->onUpdate) {
                      owner->onUpdate(value);
                  }
              })) {}

    bool isRunning() const {
        std::lock_guard guard(stateLock_);
        return isRunning_;
    }

    void start() {
        if (shutDown_) {
            return;
        }
        isStopping_ = false;
        launch();
    }

    void stop() {
        isStopping_ = true;
        if (input_ >= 0) {
            ChildProcess::writeAll(input_, QByteArrayLiteral("quit\n"));
        }
        release();
    }

    // The bridge is going away: the child is asked to end and nothing runs any more.
    void shutDown() {
        release();
        shutDown_ = true;
    }

    void send(const MediaCommand& command) {
        if (input_ < 0) {
            return;
        }
        const QByteArray line = commandLine(command);
        if (!line.isEmpty()) {
            ChildProcess::writeAll(input_, line); // a child that has gone is no error here
        }
    }

    void launch() {
        if (shutDown_ || process_ || isStopping_) {
            return;
        }
        hasPublished_ = false;
        const std::optional<QString> script = setup_.findScript();
        const std::optional<QString> library = setup_.findLibrary();
        if (!script || !library) {
            qCCritical(Log::media()) << "не найден мост плеера — плеер работать не будет";
            return;
        }
        const quint64 child = ++launches_;
        std::weak_ptr<Core> weak = weak_from_this();
        std::weak_ptr<SerialQueue> queue = queueRef_;
        // The end of the child's output comes after its last line, so that is where its end is
        // handled. The exit is only a backstop, for an output that something else holds open.
        auto onExit = [weak, queue, child] {
            if (auto q = queue.lock()) {
                q->asyncAfter(exitGrace, [weak, child] {
                    if (auto core = weak.lock()) {
                        core->handleTermination(child);
                    }
                });
            }
        };
        ChildProcess::Launch launch{
            setup_.interpreter, {*script, *library}, ChildProcess::cleanEnvironment()};
        int input = -1;
        int output = -1;
        QString error;
        std::unique_ptr<ChildProcess> process =
            ChildProcess::start(launch, std::move(onExit), &input, &output, &error);
        if (!process) {
            qCCritical(Log::media()).noquote()
                << QStringLiteral("адаптер не запустился: %1").arg(Log::privateText(error));
            return;
        }
        process_ = std::move(process);
        input_ = input;
        current_ = child;
        reader_ = std::make_unique<PipeLines>(
            output, queue_, lineLimit,
            [weak, child](const QByteArray& line) {
                if (auto core = weak.lock()) {
                    core->handle(line, child);
                }
            },
            [weak, child] {
                if (auto core = weak.lock()) {
                    core->handleTermination(child);
                }
            });
        // Noted on the main thread before the child shows as available.
        NowPlayingBridge* owner = owner_;
        SerialQueue::toMain(context_, [owner] { owner->pacer_->launched(); });
        {
            std::lock_guard guard(stateLock_);
            isRunning_ = true;
        }
        qCInfo(Log::media()) << "мост плеера запущен";
    }

private:
    void release() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        if (process_) {
            process_->terminate();
            process_.reset();
        }
        if (reader_) {
            reader_->finish();
            reader_.reset();
        }
        current_ = 0;
        std::lock_guard guard(stateLock_);
        isRunning_ = false;
    }

    void handle(const QByteArray& line, quint64 child) {
        // Lines of a stopped child no longer describe anything.
        if (shutDown_ || child != current_) {
            return;
        }
        const BridgeLineDecoder::Reading reading = decoder_.read(line);
        switch (reading.kind) {
        case BridgeLineDecoder::Reading::Kind::idle:
            publish(std::nullopt);
            break;
        case BridgeLineDecoder::Reading::Kind::track:
            publish(reading.record);
            break;
        case BridgeLineDecoder::Reading::Kind::error:
            qCCritical(Log::media()).noquote() << QStringLiteral("адаптер сообщил об ошибке: %1")
                                                      .arg(Log::privateText(reading.reason));
            break;
        case BridgeLineDecoder::Reading::Kind::ignored:
            break;
        }
    }

    void publish(const std::optional<NowPlayingInfo>& value) {
        const std::optional<QString> signature = BridgeLineDecoder::signature(value);
        if (signature == lastSignature_ && hasPublished_) {
            return;
        }
        lastSignature_ = signature;
        hasPublished_ = true;
        // The context belongs to the owner, so a delivery that still runs finds the owner alive.
        delivery_->post(value);
    }

    // After the end of the child's output or its exit, whichever is seen first.
    void handleTermination(quint64 child) {
        // The end of a child that was stopped or replaced must not touch the current one.
        if (shutDown_ || child != current_) {
            return;
        }
        release();
        if (isStopping_) {
            return;
        }
        publish(std::nullopt);
        // The pause is planned on the main thread, after the start it follows.
        NowPlayingBridge* owner = owner_;
        std::weak_ptr<Core> weak = weak_from_this();
        std::weak_ptr<SerialQueue> queue = queueRef_;
        SerialQueue::toMain(context_, [owner, weak, queue] {
            const double delay = owner->pacer_->ended([weak, queue] {
                if (auto q = queue.lock()) {
                    q->async([weak] {
                        if (auto core = weak.lock()) {
                            core->launch();
                        }
                    });
                }
            });
            qCCritical(Log::media()).noquote()
                << QStringLiteral("мост плеера завершился, перезапуск через %1 с")
                       .arg(static_cast<long>(delay));
        });
    }

    Setup setup_;
    SerialQueue& queue_;
    std::weak_ptr<SerialQueue> queueRef_;
    QObject* context_;
    NowPlayingBridge* owner_;

    mutable std::mutex stateLock_;
    bool isRunning_ = false;

    std::unique_ptr<ChildProcess> process_;
    int input_ = -1;
    std::unique_ptr<PipeLines> reader_;
    BridgeLineDecoder decoder_;
    std::optional<QString> lastSignature_;
    bool hasPublished_ = false;
    std::shared_ptr<LatestDelivery<std::optional<NowPlayingInfo>>> delivery_;
    bool isStopping_ = false;
    bool shutDown_ = false;
    quint64 launches_ = 0;
    quint64 current_ = 0; // the running child's launch number; 0 without one
};

NowPlayingBridge::NowPlayingBridge() : NowPlayingBridge(Setup{}) {}

NowPlayingBridge::NowPlayingBridge(Setup setup)
    : mainContext_(std::make_unique<QObject>()),
      queue_(std::make_shared<SerialQueue>("com.orvak.notch.media-bridge")) {
    if (!setup.findScript) {
        setup.findScript = [] { return BundleResources::resource(QLatin1String(scriptName)); };
    }
    if (!setup.findLibrary) {
        setup.findLibrary = [] { return BundleResources::library(QLatin1String(libraryName)); };
    }
    if (!setup.application) {
        // Used on the queue only.
        auto processes = std::make_shared<ProcessInfo>();
        setup.application = [processes](qint64 pid) { return processes->application(pid); };
    }
    const Clock& clock = setup.clock ? *setup.clock : SystemClock::shared();
    Scheduler& scheduler = setup.scheduler ? *setup.scheduler : QtScheduler::shared();
    pacer_ = std::make_unique<RestartPacer>(clock, scheduler, setup.firstRestartDelay,
                                            setup.maxRestartDelay, setup.stableRunning);
    core_ = std::make_shared<Core>(std::move(setup), *queue_, queue_, mainContext_.get(), this);
}

NowPlayingBridge::~NowPlayingBridge() {
    std::shared_ptr<Core> core = core_;
    queue_->sync([core] { core->shutDown(); });
    core_.reset();
    core.reset();
    // Blocks still queued find the core gone; the queue's thread ends with the last reference.
    queue_.reset();
}

bool NowPlayingBridge::isAvailable() const {
    return core_->isRunning();
}

void NowPlayingBridge::start() {
    // A deliberate start is a fresh start: no pause left over from earlier exits.
    pacer_->reset();
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak] {
        if (auto core = weak.lock()) {
            core->start();
        }
    });
}

void NowPlayingBridge::stop() {
    pacer_->cancel();
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak] {
        if (auto core = weak.lock()) {
            core->stop();
        }
    });
}

void NowPlayingBridge::send(const MediaCommand& command) {
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak, command] {
        if (auto core = weak.lock()) {
            core->send(command);
        }
    });
}

QByteArray NowPlayingBridge::commandLine(const MediaCommand& command) {
    switch (command.kind) {
    case MediaCommand::Kind::seek: {
        if (!std::isfinite(command.position)) {
            return QByteArray(); // no position to go to
        }
        return QByteArrayLiteral("seek ") + DecimalText::fixed(command.position, 2).toLatin1() +
               '\n';
    }
    case MediaCommand::Kind::playPause:
        return QByteArrayLiteral("toggle\n");
    case MediaCommand::Kind::next:
        return QByteArrayLiteral("next\n");
    case MediaCommand::Kind::previous:
        return QByteArrayLiteral("previous\n");
    case MediaCommand::Kind::toggleShuffle:
        return QByteArrayLiteral("shuffle\n");
    case MediaCommand::Kind::toggleLike:
        return QByteArrayLiteral("like\n");
    }
    return QByteArray();
}

} // namespace quillmere
