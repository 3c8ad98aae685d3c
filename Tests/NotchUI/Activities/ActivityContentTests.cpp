/*
 * Checks how ActivityContent turns a NotchActivity and a closed style into optional leading and
 * trailing ActivitySide values. Each side carries a kind, symbol, text, font, colour, and a level
 * or percent. Table rows go through the leading and trailing helpers under the rich style.
 * Separate tests compare rich with compact wordings and check which sides each style shows. The
 * ring and tick types that draw levels are tested directly for arcs, tints, lit ticks and tick
 * heights.
 */
#include "../Design/ViewTesting.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Activities/ActivityContent.h"
#include "NotchUI/Activities/BatteryRing.h"
#include "NotchUI/Activities/TimerRing.h"
#include "NotchUI/Activities/VoiceTicks.h"
#include "NotchUI/Activities/VolumeTicks.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "PowerSample.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using test::power;
using Kind = ActivitySide::Kind;
using Onyx = Palette::OnDark;

namespace {

// Builds a connected device whose levels can each be left empty to test the reading without them;
// `single` is set only when passed.
BluetoothDeviceInfo device(std::optional<int> left, std::optional<int> right,
                           std::optional<int> caseLevel, std::optional<int> single = {}) {
    BluetoothDeviceInfo info;
    info.id = QStringLiteral("d1");
    info.name = QStringLiteral("AirPods Pro");
    info.isConnected = true;
    info.left = left;
    info.right = right;
    info.caseLevel = caseLevel;
    info.single = single;
    return info;
}

VolumeInfo volume(float level, bool muted = false) {
    VolumeInfo info;
    info.level = level;
    info.isMuted = muted;
    return info;
}

// Stage defaults to plain, which the ring shows with the hourglass symbol.
TimerInfo timer(double remaining, double total, bool running, bool finished,
                TimerInfo::Stage stage = TimerInfo::Stage::plain) {
    TimerInfo info;
    info.remaining = remaining;
    info.total = total;
    info.isRunning = running;
    info.isFinished = finished;
    info.stage = stage;
    return info;
}

// An empty title lets the content fall back to the app name.
NotchNotification notification(const QString& title) {
    NotchNotification n;
    n.id = QStringLiteral("n1");
    n.appBundleID = QStringLiteral("com.example.Messages");
    n.appName = QStringLiteral("Сообщения");
    n.title = title;
    return n;
}

// value() throws std::bad_optional_access if rich yields no side, so a missing side fails the test
// rather than being read as empty.
ActivitySide leading(const NotchActivity& a) {
    return ActivityContent::leading(a, ClosedStyle::rich).value();
}

ActivitySide trailing(const NotchActivity& a) {
    return ActivityContent::trailing(a, ClosedStyle::rich).value();
}

} // namespace

TEST(ActivityContent, LeadingGlyphsByKind) {
    test::AppearanceReset reset;
    // Low battery changes tint from danger to warning between 10 and 11 %, and changes symbol from
    // the 0 % battery to the 25 % one between 11 and 15. A device with levels gets the earbuds
    // symbol; one without gets headphones, even with a single level. Volume 0.001 still gets the
    // slashed speaker, though it lights one tick in the trailing strip, and a muted volume shows
    // it at any level.
    const struct {
        const char* what;
        NotchActivity activity;
        const char* symbol;
        QColor color;
        int size;
        QFont::Weight weight;
    } rows[] = {
        {"charging", NotchActivity::charging(power(87, true)), "bolt.fill", Onyx::success(), 13,
         QFont::DemiBold},
        {"low 10", NotchActivity::lowBattery(power(10, false)), "battery.0percent", Onyx::danger(),
         13, QFont::DemiBold},
        {"low 11", NotchActivity::lowBattery(power(11, false)), "battery.0percent", Onyx::warning(),
         13, QFont::DemiBold},
        {"low 15", NotchActivity::lowBattery(power(15, false)), "battery.25percent",
         Onyx::warning(), 13, QFont::DemiBold},
        {"earbuds", NotchActivity::device(device(80, 60, 30)), "airpodspro", Onyx::primary(), 14,
         QFont::Medium},
        {"no levels", NotchActivity::device(device({}, {}, {})), "headphones", Onyx::primary(), 14,
         QFont::Medium},
        {"single 15", NotchActivity::device(device({}, {}, {}, 15)), "headphones", Onyx::primary(),
         14, QFont::Medium},
        {"volume 0", NotchActivity::volume(volume(0)), "speaker.slash.fill", Onyx::primary(), 12,
         QFont::DemiBold},
        {"volume 0.001", NotchActivity::volume(volume(0.001f)), "speaker.slash.fill",
         Onyx::primary(), 12, QFont::DemiBold},
        {"volume 0.2", NotchActivity::volume(volume(0.2f)), "speaker.wave.1.fill", Onyx::primary(),
         12, QFont::DemiBold},
        {"volume 0.34", NotchActivity::volume(volume(0.34f)), "speaker.wave.2.fill",
         Onyx::primary(), 12, QFont::DemiBold},
        {"volume 0.67", NotchActivity::volume(volume(0.67f)), "speaker.wave.3.fill",
         Onyx::primary(), 12, QFont::DemiBold},
        {"muted", NotchActivity::volume(volume(0.8f, true)), "speaker.slash.fill", Onyx::primary(),
         12, QFont::DemiBold},
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")}),
         "moon.fill", Onyx::accent(), 12, QFont::DemiBold},
        {"listening", NotchActivity::voice(VoicePhase::listening(0.5f)), "mic.fill", Onyx::danger(),
         13, QFont::DemiBold},
        {"failed", NotchActivity::voice(VoicePhase::failed(VoiceError::noMicrophone)),
         "exclamationmark.triangle.fill", Onyx::warning(), 13, QFont::DemiBold},
        {"recognizing", NotchActivity::voice(VoicePhase::recognizing()), "waveform", Onyx::accent(),
         13, QFont::DemiBold},
        {"idle", NotchActivity::voice(VoicePhase::idle()), "waveform", Onyx::accent(), 13,
         QFont::DemiBold},
    };
    // Each row checks kind, symbol, colour, pixel size and weight; `what` names the failing row.
    for (const auto& row : rows) {
        const ActivitySide side = leading(row.activity);
        EXPECT_EQ(side.kind, Kind::glyph) << row.what;
        EXPECT_EQ(side.symbol, QString::fromLatin1(row.symbol)) << row.what;
        EXPECT_EQ(side.color, row.color) << row.what;
        EXPECT_EQ(side.font.pixelSize(), row.size) << row.what;
        EXPECT_EQ(side.font.weight(), row.weight) << row.what;
    }
    // The glyphs beside the cut-out have fixed sizes.
    Appearance::shared().setScale(PanelScale::large);
    EXPECT_EQ(leading(NotchActivity::charging(power(87, true))).font.pixelSize(), 13);
}

TEST(ActivityContent, LeadingPicturesAndTimerRing) {
    NowPlayingInfo track;
    track.title = QStringLiteral("Track");
    // Arbitrary bytes: the artwork side is expected to carry them exactly as given.
    track.artworkData = QByteArray("bytes");
    const ActivitySide art = leading(NotchActivity::media(track));
    EXPECT_EQ(art.kind, Kind::artwork);
    EXPECT_EQ(art.artwork, QByteArray("bytes"));

    const ActivitySide icon = leading(NotchActivity::notification(notification({})));
    EXPECT_EQ(icon.kind, Kind::appIcon);
    EXPECT_EQ(icon.bundleID, QStringLiteral("com.example.Messages"));

    // The expected levels match the elapsed fraction, 1 − remaining/total: 1200 of 1500 left gives
    // 0.2, and 60 of 300 gives 0.8. A zero total, a NaN remaining and more left than the total (1
    // − 2000/1500 ≈ −0.33) all give 0. The stage picks the symbol, and flag mirrors isFinished.
    const struct {
        TimerInfo info;
        double progress;
        const char* symbol;
        bool finished;
    } timers[] = {
        {timer(1200, 1500, true, false), 0.2, "hourglass", false},
        {timer(1200, 1500, true, false, TimerInfo::Stage::work), 0.2, "bolt.fill", false},
        {timer(60, 300, false, false, TimerInfo::Stage::rest), 0.8, "cup.and.saucer.fill", false},
        {timer(0, 1500, false, true), 1, "hourglass", true},
        {timer(100, 0, true, false), 0, "hourglass", false},    // no length: full ring
        {timer(NAN, 1500, true, false), 0, "hourglass", false}, // not a number clamps to 0
        {timer(2000, 1500, true, false), 0, "hourglass", false},
    };
    for (const auto& t : timers) {
        const ActivitySide ring = leading(NotchActivity::timer(t.info));
        EXPECT_EQ(ring.kind, Kind::timerRing);
        EXPECT_NEAR(ring.level, t.progress, 1e-9) << t.info.remaining << "/" << t.info.total;
        EXPECT_EQ(ring.symbol, QString::fromLatin1(t.symbol));
        EXPECT_EQ(ring.flag, t.finished);
    }
}

TEST(ActivityContent, TrailingReadingsByKind) {
    test::AppearanceReset reset;
    // Percent readings use the strong caption in battery colours. Timers read m:ss, or h:mm:ss
    // from an hour up (3723 s → 1:02:03); a paused timer is secondary and a negative remainder
    // reads 0:00. An untitled notification shows its app name, and an unnamed focus shows the
    // default word.
    const struct {
        const char* what;
        NotchActivity activity;
        const char* text;
        QFont font;
        QColor color;
    } texts[] = {
        {"charging", NotchActivity::charging(power(87, true)), "87%", Typo::captionStrong(),
         Onyx::success()},
        {"low 10", NotchActivity::lowBattery(power(10, false)), "10%", Typo::captionStrong(),
         Onyx::danger()},
        {"low 11", NotchActivity::lowBattery(power(11, false)), "11%", Typo::captionStrong(),
         Onyx::warning()},
        {"no levels", NotchActivity::device(device({}, {}, {})), "На связи", Typo::caption(),
         Onyx::secondary()},
        {"titled", NotchActivity::notification(notification(QStringLiteral("Счёт"))), "Счёт",
         Typo::caption(), Onyx::primary()},
        {"untitled", NotchActivity::notification(notification({})), "Сообщения", Typo::caption(),
         Onyx::primary()},
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")}), "Фокус",
         Typo::caption(), Onyx::secondary()},
        {"named focus",
         NotchActivity::focus({true, QStringLiteral("Работа"), QStringLiteral("moon.fill")}),
         "Работа", Typo::caption(), Onyx::secondary()},
        {"running", NotchActivity::timer(timer(1200, 1500, true, false)), "20:00",
         Typo::captionStrong(), Onyx::primary()},
        {"paused", NotchActivity::timer(timer(247, 1500, false, false)), "4:07",
         Typo::captionStrong(), Onyx::secondary()},
        {"long", NotchActivity::timer(timer(3723, 7200, true, false)), "1:02:03",
         Typo::captionStrong(), Onyx::primary()},
        {"negative", NotchActivity::timer(timer(-5, 1500, true, false)), "0:00",
         Typo::captionStrong(), Onyx::primary()},
        {"finished", NotchActivity::timer(timer(0, 1500, false, true)), "Время!",
         Typo::captionStrong(), Onyx::warning()},
        {"failed", NotchActivity::voice(VoicePhase::failed(VoiceError::noMicrophone)),
         "Нет доступа", Typo::caption(), Onyx::warning()},
        {"recognizing", NotchActivity::voice(VoicePhase::recognizing()), nullptr, Typo::caption(),
         Onyx::secondary()},
        {"idle", NotchActivity::voice(VoicePhase::idle()), "", Typo::caption(), Onyx::secondary()},
    };
    for (const auto& row : texts) {
        const ActivitySide side = trailing(row.activity);
        EXPECT_EQ(side.kind, Kind::text) << row.what;
        // A null text makes the row take the recognizing phase's own title, so the table need not
        // repeat that wording.
        const QString expected =
            row.text ? QString::fromUtf8(row.text) : row.activity.voicePhase()->title();
        EXPECT_EQ(side.text, expected) << row.what;
        EXPECT_EQ(side.font, row.font) << row.what;
        EXPECT_EQ(side.color, row.color) << row.what;
    }

    // Left 80, right 60, case 30: the 60 comes from the earbuds, not from the lower case level.
    const ActivitySide ring = trailing(NotchActivity::device(device(80, 60, 30)));
    EXPECT_EQ(ring.kind, Kind::batteryRing);
    EXPECT_EQ(ring.percent, 60); // the case does not count
    // With only the single level set, that level becomes the percent.
    EXPECT_EQ(trailing(NotchActivity::device(device({}, {}, {}, 15))).percent, 15);

    NowPlayingInfo track;
    track.title = QStringLiteral("Track");
    track.isPlaying = true;
    // The equalizer's flag follows isPlaying, as the paused track below shows.
    const ActivitySide eq = trailing(NotchActivity::media(track));
    EXPECT_EQ(eq.kind, Kind::equalizer);
    EXPECT_TRUE(eq.flag);
    EXPECT_EQ(eq.color, Onyx::accent());
    track.isPlaying = false;
    EXPECT_FALSE(trailing(NotchActivity::media(track)).flag);
}

// The indicator-only strip is too narrow for the full wordings: a word of the same sense each,
// for a failed dictation the word that names its error.
TEST(ActivityContent, NarrowStripHasShorterWordings) {
    // Each activity is read under both styles; focus keeps the same word in both.
    const struct {
        const char* what;
        NotchActivity activity;
        const char* rich;
        const char* compact;
    } rows[] = {
        {"device", NotchActivity::device(device({}, {}, {})), "На связи", "Связь"},
        {"finished", NotchActivity::timer(timer(0, 1500, false, true)), "Время!", "Время"},
        {"no model", NotchActivity::voice(VoicePhase::failed(VoiceError::modelMissing)),
         "Нет модели", "Скачай"},
        {"no microphone", NotchActivity::voice(VoicePhase::failed(VoiceError::noMicrophone)),
         "Нет доступа", "Запрет"},
        {"too quiet", NotchActivity::voice(VoicePhase::failed(VoiceError::tooQuiet)), "Не слышно",
         "Тихо"},
        // No short word says it: the strip says only that dictation failed.
        {"capture failed", NotchActivity::voice(VoicePhase::failed(VoiceError::captureFailed)),
         "Сбой записи", "Сбой"},
        {"recognizing", NotchActivity::voice(VoicePhase::recognizing()), "Разбираю", "Разбор"},
        {"inserting", NotchActivity::voice(VoicePhase::inserting()), "Вставляю", "Ввод"},
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")}), "Фокус",
         "Фокус"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ActivityContent::trailing(row.activity, ClosedStyle::rich)->text,
                  QString::fromUtf8(row.rich))
            << row.what;
        EXPECT_EQ(ActivityContent::trailing(row.activity, ClosedStyle::compact)->text,
                  QString::fromUtf8(row.compact))
            << row.what;
    }
}

TEST(ActivityContent, TicksOfVolumeAndVoice) {
    // Every lit count matches level × 10 rounded up (0.34 → 3.4 → 4, 0.91 → 9.1 → 10), so any
    // level above 0 lights at least one tick. Muted lights none, whatever its level.
    const struct {
        VolumeInfo info;
        int lit;
    } volumes[] = {{volume(0), 0},         {volume(0.001f), 1}, {volume(0.05f), 1},
                   {volume(0.34f), 4},     {volume(0.67f), 7},  {volume(0.91f), 10},
                   {volume(0.8f, true), 0}};
    for (const auto& v : volumes) {
        const ActivitySide side = trailing(NotchActivity::volume(v.info));
        EXPECT_EQ(side.kind, Kind::volumeTicks);
        // litCount sees only side.level, so muting must already be reflected in the level the
        // content puts on the side.
        EXPECT_EQ(VolumeTicks::litCount(side.level), v.lit) << v.info.level;
    }

    // Expectations for the five voice ticks: 0.5 lights the middle three and 2.0 lights all. A
    // faint 0.05 lights none, and so do NaN, negative and infinite levels.
    const struct {
        float level;
        std::array<bool, 5> lit;
    } voices[] = {
        {0.5f, {false, true, true, true, false}},
        {2.0f, {true, true, true, true, true}},
        {0.05f, {false, false, false, false, false}},
        {NAN, {false, false, false, false, false}},
        {-1.0f, {false, false, false, false, false}},
        {INFINITY, {false, false, false, false, false}},
    };
    for (const auto& v : voices) {
        const ActivitySide side = trailing(NotchActivity::voice(VoicePhase::listening(v.level)));
        EXPECT_EQ(side.kind, Kind::voiceTicks);
        for (int i = 0; i < VoiceTicks::count; ++i) {
            EXPECT_EQ(VoiceTicks::isLit(i, side.level), v.lit[static_cast<size_t>(i)])
                << v.level << " tick " << i;
        }
    }
    // Tick heights step up by 2.5 points from 7.
    EXPECT_DOUBLE_EQ(VoiceTicks::tickHeight(0), 7);
    EXPECT_DOUBLE_EQ(VoiceTicks::tickHeight(1), 9.5);
    EXPECT_DOUBLE_EQ(VoiceTicks::tickHeight(2), 12);
}

// Rich shows both sides, compact only the trailing one, and off neither; this is why the bar's
// compact leading rect is empty.
TEST(ActivityContent, ClosedStyleDecidesWhichSidesShow) {
    const NotchActivity charging = NotchActivity::charging(power(87, true));
    EXPECT_TRUE(ActivityContent::leading(charging, ClosedStyle::rich));
    EXPECT_TRUE(ActivityContent::trailing(charging, ClosedStyle::rich));
    EXPECT_FALSE(ActivityContent::leading(charging, ClosedStyle::compact));
    EXPECT_TRUE(ActivityContent::trailing(charging, ClosedStyle::compact));
    EXPECT_FALSE(ActivityContent::leading(charging, ClosedStyle::off));
    EXPECT_FALSE(ActivityContent::trailing(charging, ClosedStyle::off));
}

TEST(ActivityContent, RingsShowTimeLeftAndChargeWithThresholdColours) {
    // The timer arc is the share left, 1 − progress, floored at 0.02 (progress 1 → 0.02). A NaN
    // progress draws the full ring, and the finished flag switches the tint to warning.
    const struct {
        TimerRing ring;
        double arc;
        QColor tint;
    } timers[] = {
        {{0.2, QStringLiteral("hourglass"), false}, 0.8, Onyx::accent()},
        {{1.0, QStringLiteral("hourglass"), false}, 0.02, Onyx::accent()},
        {{0.0, QStringLiteral("hourglass"), true}, 1.0, Onyx::warning()},
        {{NAN, QStringLiteral("hourglass"), false}, 1.0, Onyx::accent()},
    };
    for (const auto& t : timers) {
        EXPECT_NEAR(t.ring.arc(), t.arc, 1e-9) << t.ring.progress;
        EXPECT_EQ(t.ring.tint(), t.tint);
    }
    // The battery arc is percent / 100, floored at 0.02 and capped at 1 (140 → 1.0). Tints switch
    // at 20 and 40, which differs from the 10/11 split of the low-battery reading.
    const struct {
        int percent;
        double arc;
        QColor tint;
    } batteries[] = {{15, 0.15, Onyx::danger()}, {19, 0.19, Onyx::danger()},
                     {20, 0.2, Onyx::warning()}, {39, 0.39, Onyx::warning()},
                     {40, 0.4, Onyx::success()}, {0, 0.02, Onyx::danger()},
                     {140, 1.0, Onyx::success()}};
    for (const auto& b : batteries) {
        EXPECT_NEAR(BatteryRing{b.percent}.arc(), b.arc, 1e-9) << b.percent;
        EXPECT_EQ(BatteryRing{b.percent}.tint(), b.tint) << b.percent;
    }
}
