/*
 * Turns a live activity and the closed style into the two ActivitySide values the bar draws beside
 * the cut-out. The public `leading` and `trailing` first ask whether the style shows that side at
 * all, then hand off to `leadingSide` or `trailingSide`, which switch on the activity's kind and
 * build a glyph, a text or one of the special kinds through the `glyph` and `textSide` helpers.
 * The static helpers further down (battery, device and stage symbols, percent text, timer
 * progress) are used by those switches and are public for other callers too. Nothing is kept
 * between calls: each call builds fresh values.
 */
#include "NotchUI/Activities/ActivityContent.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/VoiceErrorTitle.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

using Kind = ActivitySide::Kind;
using Onyx = Palette::OnDark;

// The glyph's size is carried only by the font, so the bar reads its pixel size back from `font`
// to scale the symbol.
ActivitySide glyph(const QString& symbol, double size, QFont::Weight weight, const QColor& color) {
    ActivitySide side;
    side.kind = Kind::glyph;
    side.symbol = symbol;
    side.font = Fonts::font(size, weight);
    side.color = color;
    return side;
}

// Every text side starts from the same shrink limit; a caller that needs a different limit
// overwrites `minimumScale` on the returned value, as the timer clock does.
ActivitySide textSide(const QString& content, const QFont& font, const QColor& color) {
    ActivitySide side;
    side.kind = Kind::text;
    side.text = content;
    side.font = font;
    side.color = color;
    // A word that misses its strip by a hair rather gets a little smaller than cut.
    side.minimumScale = 0.9;
    return side;
}

// Shared by both sides of a low-battery activity so the icon and the percent always match: 10
// gives danger, 11 already gives warning.
QColor batteryColor(int percent) {
    return percent <= 10 ? Onyx::danger() : Onyx::warning();
}

// Each case dereferences the payload accessor of its own kind, so an activity whose kind does not
// match its payload would dereference an empty optional.
ActivitySide leadingSide(const NotchActivity& activity) {
    switch (activity.kind()) {
    case NotchActivity::Kind::charging:
        return glyph(QStringLiteral("bolt.fill"), 13, QFont::DemiBold, Onyx::success());
    case NotchActivity::Kind::lowBattery: {
        const int percent = activity.powerInfo()->percent;
        return glyph(ActivityContent::batterySymbol(percent), 13, QFont::DemiBold,
                     batteryColor(percent));
    }
    case NotchActivity::Kind::device:
        return glyph(ActivityContent::deviceSymbol(*activity.bluetoothDeviceInfo()), 14,
                     QFont::Medium, Onyx::primary());
    // Only the raw bytes travel in the side; decoding them into an image is left to the bar, which
    // keeps the decoded result.
    case NotchActivity::Kind::media: {
        ActivitySide side;
        side.kind = Kind::artwork;
        side.artwork = activity.nowPlayingInfo()->artworkData;
        return side;
    }
    // Likewise only the identifier is passed; the icon itself is looked up when the bar draws.
    case NotchActivity::Kind::notification: {
        ActivitySide side;
        side.kind = Kind::appIcon;
        side.bundleID = activity.notchNotification()->appBundleID;
        return side;
    }
    case NotchActivity::Kind::volume:
        return glyph(activity.volumeInfo()->symbol(), 12, QFont::DemiBold, Onyx::primary());
    case NotchActivity::Kind::focus:
        return glyph(activity.focusInfo()->symbol, 12, QFont::DemiBold, Onyx::accent());
    case NotchActivity::Kind::timer: {
        const TimerInfo& timer = *activity.timerInfo();
        ActivitySide side;
        side.kind = Kind::timerRing;
        side.level = ActivityContent::timerProgress(timer);
        side.symbol = ActivityContent::stageSymbol(timer.stage);
        side.flag = timer.isFinished;
        return side;
    }
    case NotchActivity::Kind::voice: {
        const VoicePhase& phase = *activity.voicePhase();
        // The phase's own symbol: the microphone, the warning triangle or the waveform.
        const QColor color = phase.kind() == VoicePhase::Kind::listening ? Onyx::danger()
                             : phase.isFailed()                          ? Onyx::warning()
                                                                         : Onyx::accent();
        return glyph(phase.symbol(), 13, QFont::DemiBold, color);
    }
    }
    // Reached only for a kind outside the enum; the default ActivitySide is a text side with empty
    // text.
    return {};
}

// The narrow strip of the indicator-only look holds a word or two at most: our own texts have a
// shorter wording there.
bool isNarrow(ClosedStyle style) {
    return style == ClosedStyle::compact;
}

// `style` matters here only for the narrow wording of texts; whether this side shows at all has
// already been decided by the caller.
ActivitySide trailingSide(const NotchActivity& activity, ClosedStyle style) {
    switch (activity.kind()) {
    case NotchActivity::Kind::charging:
        return textSide(ActivityContent::percentText(activity.powerInfo()->percent),
                        Typo::captionStrong(), Onyx::success());
    case NotchActivity::Kind::lowBattery: {
        const int percent = activity.powerInfo()->percent;
        return textSide(ActivityContent::percentText(percent), Typo::captionStrong(),
                        batteryColor(percent));
    }
    case NotchActivity::Kind::device: {
        // A known level wins over the text; with no level at all the side falls back to the
        // connected wording, shortened at compact.
        if (const auto lowest = activity.bluetoothDeviceInfo()->lowestLevel()) {
            ActivitySide side;
            side.kind = Kind::batteryRing;
            side.percent = *lowest;
            return side;
        }
        const QString connected =
            isNarrow(style) ? L10n::text(QStringLiteral("activity.device.connected.short"),
                                         QStringLiteral("Связь"))
                            : L10n::text(QStringLiteral("activity.device.connected"),
                                         QStringLiteral("На связи"));
        return textSide(connected, Typo::caption(), Onyx::secondary());
    }
    case NotchActivity::Kind::media: {
        ActivitySide side;
        side.kind = Kind::equalizer;
        // `flag` tells the bar whether the equalizer bounces; `color` is the only colour field the
        // equalizer reads.
        side.flag = activity.nowPlayingInfo()->isPlaying;
        side.color = Onyx::accent();
        return side;
    }
    case NotchActivity::Kind::notification:
        return textSide(activity.notchNotification()->headline(), Typo::caption(), Onyx::primary());
    case NotchActivity::Kind::volume: {
        const VolumeInfo& volume = *activity.volumeInfo();
        ActivitySide side;
        side.kind = Kind::volumeTicks;
        // Muted shows no ticks whatever the stored level, so a muted volume at 0.6 still draws as
        // 0.
        side.level = volume.isMuted ? 0.0 : static_cast<double>(volume.level);
        return side;
    }
    case NotchActivity::Kind::focus: {
        const FocusInfo& focus = *activity.focusInfo();
        // Both a missing name and an empty one fall back to the localised focus title.
        const QString name =
            focus.name && !focus.name->isEmpty()
                ? *focus.name
                : L10n::text(QStringLiteral("focus.title"), QStringLiteral("Фокус"));
        return textSide(name, Typo::caption(), Onyx::secondary());
    }
    case NotchActivity::Kind::timer: {
        const TimerInfo& timer = *activity.timerInfo();
        if (timer.isFinished) {
            const QString done =
                isNarrow(style)
                    ? L10n::text(QStringLiteral("activity.timer.done.short"),
                                 QStringLiteral("Время"))
                    : L10n::text(QStringLiteral("activity.timer.done"), QStringLiteral("Время!"));
            return textSide(done, Typo::captionStrong(), Onyx::warning());
        }
        // A NaN or infinite remaining time shows as zero, and overshoot is clamped too: remaining
        // -3 gives 0, so the clock never shows a negative time.
        const double left = std::isfinite(timer.remaining) ? std::max(timer.remaining, 0.0) : 0.0;
        ActivitySide clock = textSide(Format::clock(left), Typo::captionStrong(),
                                      timer.isRunning ? Onyx::primary() : Onyx::secondary());
        // A clock cut short would show another time: it rather gets a little smaller.
        clock.minimumScale = 0.75;
        return clock;
    }
    case NotchActivity::Kind::voice: {
        const VoicePhase& phase = *activity.voicePhase();
        // Listening shows the live level as ticks instead of a text; every other phase falls
        // through to a text.
        if (phase.kind() == VoicePhase::Kind::listening) {
            ActivitySide side;
            side.kind = Kind::voiceTicks;
            side.level = phase.level(); // finite, 0...1
            return side;
        }
        // At compact the error's narrow word is used when it has one, else a generic short failure
        // word; at rich the full error title is always used.
        if (const std::optional<VoiceError> error = phase.error()) {
            // The error's own short word where it has one, so the strip says what went wrong.
            const QString title =
                isNarrow(style)
                    ? VoiceErrorTitle::narrowText(*error).value_or(L10n::text(
                          QStringLiteral("activity.voice.failed.short"), QStringLiteral("Сбой")))
                    : VoiceErrorTitle::text(*error);
            return textSide(title, Typo::caption(), Onyx::warning());
        }
        // Only recognizing and inserting have a shorter compact wording; any other phase keeps its
        // own title even in the narrow strip.
        QString title = phase.title();
        if (isNarrow(style) && phase.kind() == VoicePhase::Kind::recognizing) {
            title = L10n::text(QStringLiteral("activity.voice.recognizing.short"),
                               QStringLiteral("Разбор"));
        } else if (isNarrow(style) && phase.kind() == VoicePhase::Kind::inserting) {
            title = L10n::text(QStringLiteral("activity.voice.inserting.short"),
                               QStringLiteral("Ввод"));
        }
        return textSide(title, Typo::caption(), Onyx::secondary());
    }
    }
    // As in `leadingSide`, only a kind outside the enum reaches this and gets an empty text side.
    return {};
}

} // namespace

// nullopt only when the style hides the side; otherwise there is always a value, possibly an empty
// text one.
std::optional<ActivitySide> ActivityContent::leading(const NotchActivity& activity,
                                                     ClosedStyle style) {
    if (!showsLeading(style)) {
        return std::nullopt;
    }
    return leadingSide(activity);
}

std::optional<ActivitySide> ActivityContent::trailing(const NotchActivity& activity,
                                                      ClosedStyle style) {
    if (!showsTrailing(style)) {
        return std::nullopt;
    }
    return trailingSide(activity, style);
}

// Each threshold is exclusive: 14 gives empty, 15 and 34 the quarter, 59 the half, 89 three
// quarters, 90 and anything above full; negative levels give empty.
QString ActivityContent::batterySymbol(int percent) {
    if (percent < 15) {
        return QStringLiteral("battery.0percent");
    }
    if (percent < 35) {
        return QStringLiteral("battery.25percent");
    }
    if (percent < 60) {
        return QStringLiteral("battery.50percent");
    }
    if (percent < 90) {
        return QStringLiteral("battery.75percent");
    }
    return QStringLiteral("battery.100percent");
}

QString ActivityContent::percentText(int percent) {
    // The pattern comes from the localised string table with the given pattern as fallback, so the
    // sign's position can follow the language.
    return L10n::format(QStringLiteral("activity.percent"), QStringLiteral("%1%"),
                        {QString::number(percent)});
}

// `!(total > 0)` also rejects NaN, which would pass a plain `total <= 0` check. Example: total 60,
// remaining 15 gives 1 - 0.25 = 0.75; remaining 90 gives -0.5, clamped to 0; a NaN remaining makes
// `passed` NaN and gives 0.
double ActivityContent::timerProgress(const TimerInfo& timer) {
    if (!(timer.total > 0) || !std::isfinite(timer.total)) {
        return 0;
    }
    const double passed = 1 - timer.remaining / timer.total;
    return std::isfinite(passed) ? std::clamp(passed, 0.0, 1.0) : 0.0;
}

QString ActivityContent::stageSymbol(TimerInfo::Stage stage) {
    switch (stage) {
    case TimerInfo::Stage::plain:
        return QStringLiteral("hourglass");
    case TimerInfo::Stage::work:
        return QStringLiteral("bolt.fill");
    case TimerInfo::Stage::rest:
        return QStringLiteral("cup.and.saucer.fill");
    }
    // Reached only for a stage value outside the enum; it gets the same hourglass as a plain
    // timer.
    return QStringLiteral("hourglass");
}

QString ActivityContent::deviceSymbol(const BluetoothDeviceInfo& device) {
    // Any earbud level, left or right, picks the earbuds glyph; a device without either gets the
    // headphones glyph, whatever its other levels.
    return device.left || device.right ? QStringLiteral("airpodspro")
                                       : QStringLiteral("headphones");
}

} // namespace quillmere
