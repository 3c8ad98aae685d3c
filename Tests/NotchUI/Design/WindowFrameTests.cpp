#include "NotchUI/Design/WindowFrame.h"

#include "QtPrinters.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(WindowFrame, KeptTextParsesOnlyWhenItIsASoundFrame) {
    const struct {
        const char* name;
        QString text;
        std::optional<QRect> frame;
    } rows[] = {
        {"sound", QStringLiteral("40 60 700 520"), QRect(40, 60, 700, 520)},
        {"negative origin", QStringLiteral("-1900 -20 700 520"), QRect(-1900, -20, 700, 520)},
        {"extra spaces", QStringLiteral("  40  60 700 520 "), QRect(40, 60, 700, 520)},
        {"largest", QStringLiteral("100000 -100000 100000 100000"),
         QRect(100000, -100000, 100000, 100000)},
        {"empty", QString(), std::nullopt},
        {"words", QStringLiteral("a b c d"), std::nullopt},
        {"too few", QStringLiteral("40 60 700"), std::nullopt},
        {"too many", QStringLiteral("40 60 700 520 1"), std::nullopt},
        {"fractions", QStringLiteral("40.5 60 700 520"), std::nullopt},
        {"zero width", QStringLiteral("40 60 0 520"), std::nullopt},
        {"negative height", QStringLiteral("40 60 700 -520"), std::nullopt},
        {"beyond the bound", QStringLiteral("100001 60 700 520"), std::nullopt},
        {"overflowing", QStringLiteral("99999999999999999999 60 700 520"), std::nullopt},
        {"overlong",
         QStringLiteral("40 60 700 ") + QString(300, QLatin1Char('0')) + QStringLiteral("520"),
         std::nullopt},
        {"tabs", QStringLiteral("40\t60\t700\t520"), std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WindowFrame::parse(row.text), row.frame) << row.name;
    }
    EXPECT_EQ(WindowFrame::text(QRect(-5, 7, 700, 520)), QStringLiteral("-5 7 700 520"));
    const QRect kept(-1900, 30, 640, 480);
    EXPECT_EQ(WindowFrame::parse(WindowFrame::text(kept)), kept);
}

TEST(WindowFrame, AFrameIsReachableWhileItsTitleAreaLiesOnAScreen) {
    // Two screens side by side, the left one with a panel along its top.
    const QList<QRect> screens{QRect(0, 30, 1920, 1050), QRect(1920, 0, 1280, 1024)};
    const struct {
        const char* name;
        QRect frame;
        bool reachable;
    } rows[] = {
        {"inside the first", QRect(100, 100, 600, 400), true},
        {"on the second", QRect(2000, 0, 600, 400), true},
        {"across both, its middle on the second", QRect(1700, 100, 600, 400), true},
        {"under the panel", QRect(100, 0, 600, 400), false},
        {"title just below the panel", QRect(100, 20, 600, 400), true},
        {"left of every screen, half a window showing", QRect(-350, 100, 600, 400), false},
        {"right of every screen", QRect(3300, 100, 600, 400), false},
        {"only its bottom on a screen", QRect(100, -300, 600, 400), false},
        {"below every screen", QRect(100, 1075, 600, 400), false},
        {"where a screen was unplugged", QRect(-1800, 200, 600, 400), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WindowFrame::isReachable(row.frame, screens), row.reachable) << row.name;
    }
    EXPECT_FALSE(WindowFrame::isReachable(QRect(100, 100, 600, 400), {})) << "no screen at all";
}

TEST(WindowFrame, RestoreAnswersOnlyASoundFrameOnAPresentScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect inside(area.topLeft() + QPoint(20, 20), QSize(300, 200));
    EXPECT_EQ(WindowFrame::restore(WindowFrame::text(inside)), inside);
    EXPECT_EQ(WindowFrame::restore(std::nullopt), std::nullopt);
    EXPECT_EQ(WindowFrame::restore(QStringLiteral("garbage")), std::nullopt);
    const QRect away(area.right() + 90000, area.top(), 300, 200);
    EXPECT_EQ(WindowFrame::restore(WindowFrame::text(away)), std::nullopt);
}
