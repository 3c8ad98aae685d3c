#pragma once

#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Voice/ModelDownloadError.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace quillmere::ModelCard {

// What the speech-model card's buttons ask for.
enum class Action { download, resume, retry, redownload, cancel, remove };

inline constexpr std::array<Action, 6> allActions = {Action::download, Action::resume,
                                                     Action::retry,    Action::redownload,
                                                     Action::cancel,   Action::remove};

QString rawValue(Action action);
// Exact, case-sensitive.
std::optional<Action> actionFromRaw(const QString& raw);
QString title(Action action);
// The button asks for confirmation and has the destructive look.
inline bool isDestructive(Action action) {
    return action == Action::remove;
}
// Drawn filled in the accent colour.
inline bool isProminent(Action action) {
    return action != Action::cancel && action != Action::remove;
}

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

// The buttons that make sense for `status`, in order.
QList<Action> actions(const Status& status);

// What the card draws.
struct Presentation {
    QString symbol;
    NotificationStatus::Tone tone = NotificationStatus::Tone::quiet;
    QString title;
    QString detail;
    // 0...1 while downloading; none hides the bar.
    std::optional<double> progress;
    QList<Action> actions;

    friend bool operator==(const Presentation&, const Presentation&) = default;
};

// `bytes` is the model's download size, shown in binary units.
Presentation presentation(const Status& status, std::uint64_t bytes);

} // namespace quillmere::ModelCard
