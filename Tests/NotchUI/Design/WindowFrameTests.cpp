/*
 * Tests WindowFrame's text form of a window frame. `parse` accepts only four integers separated by
 * spaces, with a width and height above zero and values no larger in size than 100000. Every other
 * text gives no frame. `text` writes "x y w h", and parsing that text gives back the same
 * rectangle.
 */
#include "NotchUI/Design/WindowFrame.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

// Each row names a case, its text, and the frame expected back, or nullopt for a text that must be
// rejected.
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
        // The row name in the message shows which case failed.
        EXPECT_EQ(WindowFrame::parse(row.text), row.frame) << row.name;
    }
    // Negative origins are written with their minus sign and separated by single spaces.
    EXPECT_EQ(WindowFrame::text(QRect(-5, 7, 700, 520)), QStringLiteral("-5 7 700 520"));
    const QRect kept(-1900, 30, 640, 480);
    EXPECT_EQ(WindowFrame::parse(WindowFrame::text(kept)), kept);
}
