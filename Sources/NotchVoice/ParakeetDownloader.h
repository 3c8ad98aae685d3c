#pragma once

#include "NotchCore/Support/OwnFile.h"

#include "NotchCore/Voice/DownloadProgressRelay.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchCore/Voice/SpeechModelDownloader.h"
#include "NotchVoice/ParakeetFetcher.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

class ParakeetEngine;

// Owns at most one running model download, which any number of callers may wait for; checks the
// disk room first (only for what is still missing), verifies the result, and removes the model
// after unloading the engine. The transfer and the removal run on worker threads; everything else,
// and every callback, on the main thread. A cancellation ends with no error to show.
class ParakeetDownloader final : public SpeechModelDownloader {
public:
    // Free bytes at a location; none when it cannot tell.
    using FreeSpace = std::function<std::optional<std::uint64_t>(const QString&)>;

    ParakeetDownloader(
        QString directory, ParakeetModel::Precision precision,
        std::shared_ptr<ParakeetFetcher> fetcher, std::shared_ptr<ParakeetEngine> engine = nullptr,
        FreeSpace freeSpace = volumeFreeSpace,
        std::function<bool()> isSupported = [] { return true; });
    ~ParakeetDownloader() override;

    void download(std::function<void(double)> onProgress, Done done) override;
    void cancel() override;
    void remove(Done done) override;
    bool isDownloading() const override { return running_ != nullptr; }
    bool supportsHardware() const override { return isSupported_ && isSupported_(); }
    QStringList missingFiles() const override;
    QStringList refusedFiles() const override;
    bool hasFiles() const override;

    // A function any thread may call to say the hardware answer has changed: onSupportChange
    // then runs on the main thread, unless this downloader is gone by then.
    std::function<void()> supportChangeNotifier() const;

    const QString& directory() const { return directory_; }
    // Bytes of the model (required and extra files) not yet on disk, partial files counted for
    // what they hold.
    std::uint64_t missingBytes() const;

    // Free bytes on the volume of `location` (or of its nearest existing parent).
    static std::optional<std::uint64_t> volumeFreeSpace(const QString& location);

private:
    struct Task;
    // Main thread: the task ended with `error` (none: success or cancellation).
    void finished(const std::shared_ptr<Task>& task, std::optional<ModelDownloadError> error);
    void removeNow(Done done);
    std::function<void(double)> onMain(std::function<void(double)> observer);

    // The files the engine loads, sized as the fetcher checks them.
    std::vector<ParakeetModel::File> required() const;

    QString directory_;
    ParakeetModel::Precision precision_;
    std::shared_ptr<ParakeetFetcher> fetcher_;
    std::shared_ptr<ParakeetEngine> engine_;
    FreeSpace freeSpace_;
    std::function<bool()> isSupported_;
    // Names what is not taken as the user's own once, however often the card asks.
    mutable OwnFileReader reader_;
    std::shared_ptr<DownloadProgressRelay> relay_ = std::make_shared<DownloadProgressRelay>();
    std::shared_ptr<Task> running_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    // Dropped first on destruction, so a late notice from another thread finds nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
