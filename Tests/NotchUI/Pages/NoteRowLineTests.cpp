#include "../Design/ViewTesting.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/NoteRowLine.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <functional>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Where `paint` leaves ink on a transparent canvas with room all round.
QRect inkOf(const std::function<void(QPainter&)>& paint) {
    QImage image(600, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    paint(painter);
    painter.end();
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

} // namespace

// A Thai title or preview falls back to a Thai font whose marks reach far above and below the
// interface font's line: the line is drawn whole, on the interface font's baseline, as the same
// text drawn unclipped there shows it; a line of the interface font alone is drawn as before.
TEST(NoteRowLine, DrawsTheLineWholeWhateverFontItFallsBackTo) {
    AppearanceReset appearance;
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::Thai).isEmpty())
        << "no Thai font: run scripts/setup";
    const struct {
        const char* name;
        QString text;
        QFont font;
    } cases[] = {
        // Tone marks stacked over vowels over tall letters; vowels and tails below.
        {"a Thai title", QString::fromUtf8("ปี่ป้อม ผู้ใหญ่ ฎีกา ฤดู"), Typo::body()},
        {"a Thai preview", QString::fromUtf8("ปี่ป้อม ผู้ใหญ่ ฎีกา ฤดู"), Typo::caption()},
        {"Thai after Latin", QString::fromUtf8("Plan: ที่ปู่ญี่ปุ่น"), Typo::body()},
        {"Latin and Cyrillic", QStringLiteral("Покупки: Agfy"), Typo::body()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF topLeft(10, 60);
        const QRect drawn = inkOf([&](QPainter& painter) {
            NoteRowLine line;
            line.draw(painter, topLeft, c.text, c.font, 500);
        });
        const QRect whole = inkOf([&](QPainter& painter) {
            painter.setFont(c.font);
            painter.drawText(topLeft + QPointF(0, QFontMetricsF(c.font).ascent()), c.text);
        });
        ASSERT_FALSE(whole.isEmpty());
        EXPECT_EQ(drawn, whole);
    }
}

// A line that fits its box but for a hair (eliding allows for rounding) is cut at the box's
// sides only: marks above and below stay whole.
TEST(NoteRowLine, CutsALineAHairTooWideAtItsSidesOnly) {
    AppearanceReset appearance;
    const QString text = QString::fromUtf8("ปี่ผู้");
    const QFont font = Typo::body();
    const double width = QFontMetricsF(font).horizontalAdvance(text) - 0.005;
    const QRect whole = inkOf([&](QPainter& painter) {
        painter.setFont(font);
        painter.drawText(QPointF(10, 60 + QFontMetricsF(font).ascent()), text);
    });
    const QRect cut = inkOf([&](QPainter& painter) {
        NoteRowLine line;
        line.draw(painter, QPointF(10, 60), text, font, width);
    });
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_EQ(cut.top(), whole.top());
    EXPECT_EQ(cut.bottom(), whole.bottom());
}
