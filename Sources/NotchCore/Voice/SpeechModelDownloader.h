#pragma once

#include "NotchCore/Voice/ModelDownloadError.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {

// Downloads and removes the on-device speech model. Work runs elsewhere; every callback arrives
// on the main thread. Failures arrive already classified.
class SpeechModelDownloader {
public:
    using Done = std::function<void(std::optional<ModelDownloadError>)>;

    virtual ~SpeechModelDownloader() = default;

    // Reports fractions from 0 to 1, then the outcome.
    virtual void download(std::function<void(double)> onProgress, Done done) = 0;
    // Stops a running download.
    virtual void cancel() = 0;
    // Deletes the model files, then reports the outcome.
    virtual void remove(Done done) = 0;

    virtual bool isDownloading() const = 0;
    virtual bool supportsHardware() const = 0;
    // The required model files missing or unfinished; empty when the model is complete.
    virtual QStringList missingFiles() const = 0;
    // Those of them where something not the user's stands (another user's file, a link): what
    // another user may have put there while the folder was open, never taken as the model.
    virtual QStringList refusedFiles() const { return {}; }
    // The model folder exists.
    virtual bool hasFiles() const = 0;

    // Called on the main thread when the answer of supportsHardware() has changed.
    std::function<void()> onSupportChange;
};

} // namespace quillmere
