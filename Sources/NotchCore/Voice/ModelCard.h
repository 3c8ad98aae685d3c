#pragma once

#include "NotchCore/Voice/ModelDownloadError.h"

#include <optional>

namespace quillmere::ModelCard {

// What the speech-model card's buttons ask for.
enum class Action { download, resume, retry, redownload, cancel, remove };

// Where the speech model stands: downloading (with the fraction done), failed (with the error and
// whether the model folder exists), or one of the plain states.
class Status {
public:
    enum class Kind { downloading, failed, unsupported, off, absent, partial, ready };

    Status() = default;
    static Status downloading(double fraction) {
        Status status(Kind::downloading);
        status.fraction_ = fraction;
        return status;
    }
    static Status failed(ModelDownloadError error, bool onDisk) {
        Status status(Kind::failed);
        status.error_ = error;
        status.onDisk_ = onDisk;
        return status;
    }
    static Status unsupported() { return Status(Kind::unsupported); }
    static Status off() { return Status(Kind::off); }
    static Status absent() { return Status(Kind::absent); }
    static Status partial() { return Status(Kind::partial); }
    static Status ready() { return Status(Kind::ready); }

    Kind kind() const { return kind_; }
    // The fraction done while downloading; 0 otherwise.
    double fraction() const { return fraction_; }
    // The error of a failure; none otherwise.
    std::optional<ModelDownloadError> error() const {
        return kind_ == Kind::failed ? std::optional(error_) : std::nullopt;
    }
    // Whether the model folder exists, for a failure; false otherwise.
    bool onDisk() const { return onDisk_; }

    // The payload fields of other cases keep their defaults, so comparing all fields compares
    // the case and its payload.
    friend bool operator==(const Status&, const Status&) = default;

private:
    explicit Status(Kind kind) : kind_(kind) {}

    Kind kind_ = Kind::off;
    double fraction_ = 0;
    ModelDownloadError error_ = ModelDownloadError::failed;
    bool onDisk_ = false;
};

// The card's status, first match wins: unsupported, off, downloading, failed (with whether files
// are on disk), ready, partial, absent.
inline Status status(bool isSupported, bool isEnabled, bool isComplete, bool hasFiles,
                     bool isDownloading, double progress, std::optional<ModelDownloadError> error) {
    if (!isSupported) {
        return Status::unsupported();
    }
    if (!isEnabled) {
        return Status::off();
    }
    if (isDownloading) {
        return Status::downloading(progress);
    }
    if (error) {
        return Status::failed(*error, hasFiles);
    }
    if (isComplete) {
        return Status::ready();
    }
    return hasFiles ? Status::partial() : Status::absent();
}

} // namespace quillmere::ModelCard
