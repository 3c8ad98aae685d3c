/*
 * Downloads and removes the model for one folder. `download()` checks hardware support,
 * completeness and free room on the main thread, then runs the fetcher on its own thread through
 * `runOffMain`, and `finished()` settles the outcome back on the main thread. A `Task` holds one
 * running transfer; later callers join it by adding their `Done` to `waiting` and their observer
 * to the shared relay. `remove()` cancels a running task and parks `removeNow` in its `after`
 * list, so erasing starts only once the transfer has reported; `removeNow` has the engine unload
 * first and then deletes on another thread. Main-thread callbacks are tied to `context_`, so ones
 * still queued are dropped with it.
 */
#include "NotchVoice/ParakeetDownloader.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/Voice/ModelDownload.h"
#include "NotchVoice/ParakeetEngine.h"
#include "NotchVoice/ParakeetNetworkGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <sys/statvfs.h>

namespace quillmere {

// One running download: its cancel flag, its thread and everyone waiting for it.
struct ParakeetDownloader::Task {
    // Set by `cancel()`, `remove()` and the destructor; the worker lambda receives a copy of it.
    TranscriptionCancel cancel;
    // Cleared in `finished()`, because by then the thread has ended and deletes itself.
    QThread* thread = nullptr;
    // The caller that started the task comes first; each joiner adds one, and all get the same
    // outcome.
    std::vector<Done> waiting;
    // Work to run once the task has ended (a removal that waits for it).
    std::vector<std::function<void()>> after;
};

namespace {

// Runs `work` on a thread of its own and `then` on the main thread with its result, unless
// `context` is gone by then.
template <typename Result>
QThread* runOffMain(QObject* context, std::function<Result()> work,
                    std::function<void(Result)> then) {
    // Shared by the worker and the finished handler; the worker writes it before `finished` is
    // emitted, so `then` always finds a value.
    auto result = std::make_shared<std::optional<Result>>();
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    // With `context` as receiver, `then` runs on the context's thread and is disconnected if the
    // context is destroyed first.
    QObject::connect(thread, &QThread::finished, context,
                     [result, then = std::move(then)] { then(std::move(**result)); });
    // The thread object deletes itself after finishing, so the returned pointer is valid only
    // until then.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

} // namespace

ParakeetDownloader::ParakeetDownloader(QString directory, ParakeetModel::Precision precision,
                                       std::shared_ptr<ParakeetFetcher> fetcher,
                                       std::shared_ptr<ParakeetEngine> engine, FreeSpace freeSpace,
                                       std::function<bool()> isSupported)
    : directory_(std::move(directory)), precision_(precision), fetcher_(std::move(fetcher)),
      engine_(std::move(engine)), freeSpace_(std::move(freeSpace)),
      isSupported_(std::move(isSupported)), reader_(Log::voice()) {}

ParakeetDownloader::~ParakeetDownloader() {
    if (running_) {
        running_->cancel.cancel();
        // The transfer ends at its next poll; its thread must not outlive what it uses.
        if (running_->thread) {
            // Blocks the main thread until the fetch notices the cancel and returns.
            running_->thread->wait();
        }
    }
}

std::function<void()> ParakeetDownloader::supportChangeNotifier() const {
    // A weak copy, since the notifier may outlive the downloader; only the expiry of `alive_`
    // tells.
    const std::weak_ptr<bool> alive = alive_;
    const ParakeetDownloader* self = this;
    return [alive, self] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            return;
        }
        // The application object lives on the main thread for as long as the downloader can;
        // whether the downloader still exists is checked there, where it is destroyed.
        QMetaObject::invokeMethod(
            app,
            [alive, self] {
                // Checked on the main thread, where the downloader is destroyed, so `alive` cannot
                // expire between the check and the call.
                if (!alive.expired() && self->onSupportChange) {
                    self->onSupportChange();
                }
            },
            Qt::QueuedConnection);
    };
}

std::vector<ParakeetModel::File> ParakeetDownloader::required() const {
    const std::shared_ptr<ParakeetFetcher> fetcher = fetcher_;
    // Sizes come from the fetcher's list for the precision, so completeness here matches what the
    // fetcher verifies.
    return ParakeetModel::required(precision_, [fetcher](ParakeetModel::Precision precision) {
        return fetcher->files(precision);
    });
}

QStringList ParakeetDownloader::missingFiles() const {
    return ParakeetModel::incomplete(directory_, required(), nullptr, &reader_);
}

QStringList ParakeetDownloader::refusedFiles() const {
    QStringList refused;
    // The same check as `missingFiles`, but only the names collected into `refused` are kept.
    ParakeetModel::incomplete(directory_, required(), &refused, &reader_);
    return refused;
}

bool ParakeetDownloader::hasFiles() const {
    const QFileInfo info(directory_);
    // A dangling symlink still counts: `exists()` follows the link and fails, while `isSymLink()`
    // does not follow it.
    return info.exists() || info.isSymLink();
}

std::uint64_t ParakeetDownloader::missingBytes() const {
    // Uses the static catalogue plus the extra files rather than `required()`, so the room check
    // covers everything the fetch may write.
    std::vector<ParakeetModel::File> files = ParakeetModel::files(precision_);
    for (const ParakeetModel::File& extra : ParakeetModel::extraFiles()) {
        files.push_back(extra);
    }
    std::uint64_t missing = 0;
    for (const ParakeetModel::File& file : files) {
        const QString path = directory_ + QLatin1Char('/') + file.name;
        const QFileInfo whole(path);
        const QFileInfo partial(path + ParakeetModel::partialSuffix);
        std::uint64_t have = 0;
        // A partial file takes precedence over a whole one. For example, a 600 MB file with 250 MB
        // in its partial counts 350 MB missing; a whole file counts 0 without its size being read.
        if (partial.isFile()) {
            have = static_cast<std::uint64_t>(partial.size());
        } else if (whole.isFile()) {
            have = file.bytes;
        }
        // Clamped, so a partial larger than the expected size adds nothing instead of wrapping
        // around.
        missing += have >= file.bytes ? 0 : file.bytes - have;
    }
    return missing;
}

std::optional<std::uint64_t> ParakeetDownloader::volumeFreeSpace(const QString& location) {
    QString path = QDir::cleanPath(location);
    // Walks up to the nearest existing ancestor: `/a/b/c`, where only `/a` exists, becomes `/a/b`
    // and then `/a`. A relative name with no slash stops at once.
    while (!QFileInfo::exists(path) && path.count(QLatin1Char('/')) >= 1 &&
           path != QStringLiteral("/")) {
        path = QFileInfo(path).path();
    }
    struct statvfs info {};
    if (statvfs(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    // `f_bavail` counts blocks free to unprivileged users, measured in units of `f_frsize`.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::function<void(double)> ParakeetDownloader::onMain(std::function<void(double)> observer) {
    if (!observer) {
        return {};
    }
    // A guarded pointer that becomes null once `context_` is destroyed with the downloader.
    QPointer<QObject> context = context_.get();
    return [context, observer = std::move(observer)](double value) {
        // The context lives on the main thread, so only there may it be read.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (context) {
                observer(value);
            }
            return;
        }
        SerialQueue::toMain(context, [observer, value] { observer(value); });
    };
}

void ParakeetDownloader::download(std::function<void(double)> onProgress, Done done) {
    // Captures `done` by reference, so it is usable only before `done` is moved into a task.
    const auto report = [&done](std::optional<ModelDownloadError> error) {
        if (done) {
            done(error);
        }
    };
    // A second `download()` joins the running transfer instead of starting another.
    if (running_) {
        // Join the running download; the observer learns the current value at once.
        if (onProgress) {
            relay_->add(onMain(std::move(onProgress)));
        }
        running_->waiting.push_back(std::move(done));
        return;
    }
    if (!supportsHardware()) {
        report(ModelDownloadError::failed);
        return;
    }
    // Already complete: no thread is started, and `done` runs before `download()` returns.
    if (missingFiles().isEmpty()) {
        relay_->finish();
        if (onProgress) {
            onProgress(1.0);
        }
        report(std::nullopt);
        return;
    }
    // Only what is still missing needs room: a resume that fits goes ahead.
    if (const auto free =
            freeSpace_ ? freeSpace_(ParakeetModel::libraryParent(directory_)) : std::nullopt) {
        // With no `FreeSpace` function, or no answer from it, the download goes ahead unchecked.
        if (!ModelDownload::hasRoom(*free, missingBytes())) {
            report(ModelDownloadError::noSpace);
            return;
        }
    }
    // Progress starts over for the new task before its first observer is added.
    relay_->reset();
    if (onProgress) {
        relay_->add(onMain(std::move(onProgress)));
    }
    auto task = std::make_shared<Task>();
    task->waiting.push_back(std::move(done));
    // Set before the thread starts, so any `download()` or `remove()` from now on finds this task.
    running_ = task;
    qCInfo(Log::voice()) << "Загрузка модели распознавания началась";

    // The worker is given copies only, never `this`.
    const auto fetcher = fetcher_;
    const auto relay = relay_;
    const QString directory = directory_;
    const ParakeetModel::Precision precision = precision_;
    const TranscriptionCancel cancel = task->cancel;
    task->thread = runOffMain<std::optional<FetchFailure>>(
        context_.get(),
        [fetcher, relay, directory, precision, cancel]() -> std::optional<FetchFailure> {
            return fetcher->fetch(
                directory, precision, [relay](double raw) { relay->advance(raw); }, cancel);
        },
        [this, task](std::optional<FetchFailure> failure) {
            std::optional<ModelDownloadError> error;
            // Cancellation outranks any failure the fetch reported: a cancelled download ends with
            // no error.
            if (task->cancel.isCancelled()) {
                error = std::nullopt;
            } else if (failure) {
                error = FetchFailure::classify(*failure);
            } else if (missingFiles().isEmpty()) {
                relay_->finish();
            } else {
                error = ModelDownloadError::incomplete;
            }
            finished(task, error);
        });
}

void ParakeetDownloader::finished(const std::shared_ptr<Task>& task,
                                  std::optional<ModelDownloadError> error) {
    // Compared rather than reset outright, so `running_` is cleared only while it still holds this
    // task.
    if (running_ == task) {
        running_.reset();
    }
    // Keeps the destructor from waiting on a thread that has already deleted itself.
    task->thread = nullptr;
    if (error) {
        qCWarning(Log::voice()) << "Загрузка модели распознавания не удалась";
    } else if (!task->cancel.isCancelled()) {
        qCInfo(Log::voice()) << "Модель распознавания скачана";
    }
    // Waiters are told before `after` runs. A task cancelled by `remove()` passes them no error.
    for (Done& done : task->waiting) {
        if (done) {
            done(error);
        }
    }
    // Deferred removals run here, once the transfer thread has finished.
    for (auto& work : task->after) {
        work();
    }
}

void ParakeetDownloader::cancel() {
    if (running_) {
        running_->cancel.cancel();
    }
}

void ParakeetDownloader::remove(Done done) {
    if (running_) {
        // The download is stopped and waited for; its outcome is not ours to report.
        running_->cancel.cancel();
        // The captured `done` receives the removal's own outcome later, not the download's.
        running_->after.push_back(
            [this, done = std::move(done)]() mutable { removeNow(std::move(done)); });
        return;
    }
    removeNow(std::move(done));
}

void ParakeetDownloader::removeNow(Done done) {
    QPointer<QObject> context = context_.get();
    // Needed because the engine's completion can arrive after the downloader is gone.
    auto erase = [this, context, done = std::move(done)]() mutable {
        if (!context) {
            return;
        }
        const QString directory = directory_;
        runOffMain<bool>(
            context_.get(),
            [directory] {
                return ParakeetNetworkGate::shared().offline(
                    [&] { return AppFolders::removeTree(directory); });
            },
            [this, done = std::move(done)](bool) {
                // A removed model starts from zero progress on its next download.
                relay_->reset();
                // The outcome is judged from what is on disk, not from `removeTree`'s result:
                // anything still present means `removeFailed`.
                const bool left = hasFiles();
                if (left) {
                    qCWarning(Log::voice()) << "Модель распознавания не удалилась";
                } else {
                    qCInfo(Log::voice()) << "Модель распознавания удалена";
                }
                if (done) {
                    done(left ? std::optional(ModelDownloadError::removeFailed) : std::nullopt);
                }
            });
    };
    // No loaded model may hold the files while they go.
    if (engine_) {
        // The engine unloads on its own queue and then posts `erase` to the main thread; with no
        // engine, the erase starts at once.
        engine_->unloadNow(std::move(erase));
    } else {
        erase();
    }
}

} // namespace quillmere
