/*
 * Maps each activity kind to its fixed tuning values: priority, on-screen duration, extra notch
 * width and an optional panel height, each chosen in a switch on the kind. Only the timer and
 * voice kinds look at their record, through two helpers that read the payload and treat a payload
 * of another type as false. The device kind's height is delegated to NotchLayout, so it follows
 * the appearance that is passed in. Each switch ends in a fallback return, reached only for a
 * value outside the enumerators.
 */
#include "NotchCore/State/NotchActivity.h"

#include "NotchCore/State/NotchLayout.h"

namespace quillmere {

namespace {

// timerInfo() gives nullptr for every kind but timer, so any other activity counts as not
// finished.
bool isFinishedTimer(const NotchActivity& activity) {
    const TimerInfo* info = activity.timerInfo();
    return info && info->isFinished;
}

// As with the timer, a payload that is not a VoicePhase yields false.
bool isFailedVoice(const NotchActivity& activity) {
    const VoicePhase* phase = activity.voicePhase();
    return phase && phase->isFailed();
}

} // namespace

int NotchActivity::priority() const {
    switch (kind_) {
    case Kind::charging:
        return 70;
    case Kind::lowBattery:
        return 75;
    case Kind::device:
        return 80;
    case Kind::media:
        return 10;
    case Kind::notification:
        return 90;
    case Kind::volume:
        return 60;
    case Kind::focus:
        return 50;
    case Kind::timer:
        // A finished timer rises from 20 to 85. That is above a device (80) and below a
        // notification (90), while a running timer outranks only media.
        return isFinishedTimer(*this) ? 85 : 20;
    case Kind::voice:
        return 95;
    }
    // Only a value outside the enumerators lands here; 0 ranks below every kind.
    return 0;
}

double NotchActivity::duration() const {
    switch (kind_) {
    case Kind::charging:
        return 3.5;
    case Kind::lowBattery:
        return 5.0;
    case Kind::device:
        return 5.0;
    case Kind::media:
        return 0;
    case Kind::notification:
        return 4.5;
    case Kind::volume:
        return 1.6;
    case Kind::focus:
        return 2.5;
    case Kind::timer:
        // A finished timer becomes a 6-second notice. A running timer returns 0 and so stays until
        // it is replaced.
        return isFinishedTimer(*this) ? 6.0 : 0;
    case Kind::voice:
        // Only a failed dictation times out, after 4 seconds; every other voice phase returns 0
        // and is persistent.
        return isFailedVoice(*this) ? 4.0 : 0;
    }
    return 0;
}

double NotchActivity::extraWidth() const {
    switch (kind_) {
    case Kind::charging:
        return 180;
    case Kind::lowBattery:
        return 190;
    case Kind::device:
        return 150;
    case Kind::media:
        return 96;
    case Kind::notification:
        return 220;
    case Kind::volume:
        return 150;
    case Kind::focus:
        return 160;
    case Kind::timer:
        return 150;
    case Kind::voice:
        return 170;
    }
    return 0;
}

std::optional<double> NotchActivity::expandedHeight(const Appearance& appearance) const {
    if (kind_ != Kind::device) {
        return std::nullopt;
    }
    // The base 104 points are scaled by this appearance's panel scale and density, so the result
    // changes with those settings.
    return NotchLayout::deviceHeight(appearance);
}

// An out-of-range value returns an empty string.
QString rawValue(NotchActivity::Kind kind) {
    using Kind = NotchActivity::Kind;
    switch (kind) {
    case Kind::charging:
        return QStringLiteral("charging");
    case Kind::lowBattery:
        return QStringLiteral("lowBattery");
    case Kind::device:
        return QStringLiteral("device");
    case Kind::media:
        return QStringLiteral("media");
    case Kind::notification:
        return QStringLiteral("notification");
    case Kind::volume:
        return QStringLiteral("volume");
    case Kind::focus:
        return QStringLiteral("focus");
    case Kind::timer:
        return QStringLiteral("timer");
    case Kind::voice:
        return QStringLiteral("voice");
    }
    return {};
}

} // namespace quillmere
