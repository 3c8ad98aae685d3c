// Every text the collapsed notch shows, in both languages, at the default and the largest size:
// whole while it fits its strip, else cut after a word with "…", and never cut by the strip's
// edge. At the default size the texts of our own fit whole, and a clock is never cut.
#include "../Design/ViewTesting.h"
#include "ActivitySheet.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Settings/ClosedStyle.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Activities/ActivityBar.h"
#include "NotchUI/Components/NotchShape.h"
#include "PowerSample.h"
#include "QtPrinters.h"
#include "TextFit.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

// The notch width given to every bar; a bar's collapsed width is this plus the activity's scaled
// extra width, so each side strip gets half of that extra.
constexpr double fitNotchWidth = 185;
constexpr double fitNotchHeight = 32;

// One activity whose trailing side must be text; `clock` marks a text that must appear whole and
// in the side's own font is not required.
struct TextCase {
    QString name;
    NotchActivity activity;
    bool ours; // a text of ours, not one another program or the user gave
    bool clock = false;
};

// Called once per language inside the test. The cases mix short and long texts, notification
// titles of the sender's own, a title whose first word alone is long, a running and a finished
// timer, and one case per voice error.
std::vector<TextCase> textCases() {
    std::vector<TextCase> out;
    out.push_back({"charging", NotchActivity::charging(test::power(100, true)), true});
    out.push_back({"low battery", NotchActivity::lowBattery(test::power(9, false)), true});
    BluetoothDeviceInfo headset;
    headset.name = QStringLiteral("Гарнитура");
    headset.isConnected = true;
    out.push_back({"device", NotchActivity::device(headset), true});
    NotchNotification note;
    note.appName = QStringLiteral("Почта");
    note.title = QStringLiteral("Алина");
    out.push_back({"notification", NotchActivity::notification(note), false});
    // A title far longer than the strip, so eliding after a word is exercised.
    note.title = QStringLiteral("Очень длинный заголовок уведомления, который не влезает");
    out.push_back({"long notification", NotchActivity::notification(note), false});
    // The first word alone is long, so no word break falls early in the text.
    note.title = QStringLiteral("Сверхдлиннющеесловобезпробелов и ещё");
    out.push_back({"long first word", NotchActivity::notification(note), false});
    out.push_back(
        {"focus", NotchActivity::focus({true, std::nullopt, QStringLiteral("moon.fill")}), true});
    out.push_back({"named focus",
                   NotchActivity::focus({true, QStringLiteral("Глубокая работа до вечера"),
                                         QStringLiteral("moon.fill")}),
                   false});
    // A running timer is the only case marked as a clock.
    TimerInfo timer;
    timer.remaining = 3723;
    timer.total = 7200;
    timer.isRunning = true;
    out.push_back({"timer", NotchActivity::timer(timer), true, true});
    timer.remaining = 0;
    timer.isRunning = false;
    timer.isFinished = true;
    out.push_back({"timer finished", NotchActivity::timer(timer), true});
    out.push_back({"recognizing", NotchActivity::voice(VoicePhase::recognizing()), true});
    out.push_back({"inserting", NotchActivity::voice(VoicePhase::inserting()), true});
    // The name carries the error's numeric value, so each voice error gets a distinct label in
    // failure messages.
    for (const VoiceError error : allVoiceErrors) {
        out.push_back({QStringLiteral("failed %1").arg(static_cast<int>(error)),
                       NotchActivity::voice(VoicePhase::failed(error)), true});
    }
    return out;
}

// Rounds the scaled extra width to whole points: if extraWidth times the factor is 39.6, the
// result is 185 + 40 = 225.
double collapsedWidthOf(const NotchActivity& activity, ClosedStyle style) {
    return fitNotchWidth + std::round(activity.extraWidth() * widthFactor(style));
}

} // namespace

TEST(ActivityTextFit, EveryTextFitsItsStripOrIsElidedByAWord) {
    test::AppearanceReset reset;
    test::LanguageReset language;
    Appearance::shared().setSpeed(MotionSpeed::off);
    const qreal ratio = 2;
    for (const L10n::Language lang : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(lang);
        const auto cases = textCases();
        for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
            Appearance::shared().setScale(scale);
            for (const ClosedStyle style : {ClosedStyle::rich, ClosedStyle::compact}) {
                Appearance::shared().setClosedStyle(style);
                // One 40-point row per case, 560 points wide, so every bar of this language, scale
                // and style lands on one sheet.
                test::ActivitySheet sheet(560, int(cases.size()), ratio);
                for (size_t i = 0; i < cases.size(); ++i) {
                    const TextCase& c = cases[i];
                    const std::string what =
                        QStringLiteral("%1, %2, %3, %4")
                            .arg(c.name, L10n::code(lang), rawValue(scale), rawValue(style))
                            .toStdString();
                    const double width = collapsedWidthOf(c.activity, style);
                    ActivityBar bar;
                    bar.setNotchWidth(fitNotchWidth);
                    // The width is truncated to whole points here, while `width` keeps any
                    // fraction for the checks below.
                    bar.resize(int(width), int(fitNotchHeight));
                    bar.setActivity(c.activity);
                    ASSERT_TRUE(bar.trailing()) << what;
                    ASSERT_EQ(bar.trailing()->kind, ActivitySide::Kind::text) << what;
                    const ActivitySide& side = *bar.trailing();
                    // Each side strip is half the extra width, and the text gets 10 points less: a
                    // width of 265 gives a strip of 40 and room for 30.
                    const double strip = (width - fitNotchWidth) / 2;
                    const double room = strip - 10;
                    const FittedText shown = ActivityBar::shownText(side, room);
                    EXPECT_TRUE(
                        test::showsFitted(side.text, shown.text, QFontMetricsF(shown.font), room))
                        << what;
                    // At the regular scale our own texts must show whole, and any that is not a
                    // clock also keeps the side's font; a clock may still be shrunk.
                    if (c.ours && scale == PanelScale::regular) {
                        EXPECT_EQ(shown.text, side.text.simplified())
                            << what << ": a text of ours needs a shorter wording";
                        if (!c.clock) {
                            EXPECT_EQ(shown.font, side.font)
                                << what << ": shrunk at the default size";
                        }
                    }
                    // A text is either elided or shrunk, never both: an elided text keeps the
                    // side's font.
                    if (shown.text != side.text.simplified()) {
                        EXPECT_EQ(shown.font, side.font) << what << ": elided and smaller";
                    }
                    if (c.clock) {
                        EXPECT_EQ(shown.text, side.text) << what << ": a clock is never cut";
                    }
                    // The tiny tolerance absorbs floating-point error when the content ends
                    // exactly at the bar's right edge.
                    EXPECT_LE(bar.trailingContentRect().right(), width + 1e-9) << what;

                    // The glyphs end inside the strip: none is cut by its edge, on a device
                    // of twice the density either.
                    const QImage image = test::renderedBar(bar, ratio);
                    // The trailing strip in device pixels: with width 265, strip 40 and ratio 2 it
                    // starts at column 450 and is 80 pixels wide.
                    const QRect trailingStrip(int(std::round((width - strip) * ratio)), 0,
                                              int(std::round(strip * ratio)), image.height());
                    // The test reads a negative result as nothing drawn.
                    const int right = test::inkRight(image, trailingStrip);
                    EXPECT_GE(right, 0) << what << ": nothing drawn";
                    // Strictly left of the strip's last pixel column, so a glyph may not touch the
                    // outer edge.
                    EXPECT_LT(right, trailingStrip.right()) << what << ": cut by the edge";

                    sheet.add(bar, int(i));
                }
                // One sheet per language, scale and style: 2 × 2 × 2 = 8 snapshots.
                EXPECT_TRUE(test::saveSnapshot(
                    sheet.finish(), QStringLiteral("activity-texts-%1-%2-%3")
                                        .arg(L10n::code(lang), rawValue(scale), rawValue(style))));
            }
        }
    }
}
