// The real program's menu, opened on the notch, is written in the program's font (Lato, at the
// body text's size) like the panel and the windows, not in the desktop's default font.
#include "NotchUI/Design/Typo.h"

#include "AppMenuRows.h"
#include "Pump.h"
#include "WalkFixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The columns of a row's text: from the first to the last column of `band` (rows of `image`)
// where a pixel stands clearly apart from `background`; none when nothing does.
std::optional<std::pair<int, int>> inkSpan(const QImage& image, int top, int bottom,
                                           QRgb background) {
    const auto distance = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
    };
    std::optional<std::pair<int, int>> span;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y) {
            if (distance(image.pixel(x, y), background) > 160) {
                span = span ? std::pair(span->first, x) : std::pair(x, x);
                break;
            }
        }
    }
    return span;
}

// How wide `text` is drawn in `font`, by the same rules of ink.
int drawnWidth(const QString& text, const QFont& font) {
    QImage image(1000, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(10, 40), text);
    painter.end();
    const auto span = inkSpan(image, 0, image.height() - 1, qRgb(255, 255, 255));
    return span ? span->second - span->first + 1 : 0;
}

class MenuFontAppX11 : public WalkFixture {};

TEST_F(MenuFontAppX11, TheMenuIsInTheProgramsFont) {
    const QFont programs = Typo::body();
    ASSERT_EQ(QFontInfo(programs).family(), QStringLiteral("Lato")) << "Lato is not installed";
    std::optional<ShownMenu> menu;
    ASSERT_NO_FATAL_FAILURE(openMenuOnNotch(menu));
    const QImage& picture = menu->picture;
    const AppMenuRows& rows = menu->rows;
    keepPicture(picture, QStringLiteral("menu-font"));

    // A row with neither symbol nor keys: its ink is its text alone.
    const QString text = QStringLiteral("Настройка и разрешения…");
    const int half = (rows.about - rows.setup) / 3;
    const QRgb background = picture.pixel(picture.width() - 6, rows.setup);
    const auto span = inkSpan(picture, rows.setup - half, rows.setup + half, background);
    ASSERT_TRUE(span.has_value()) << "no text in the row";
    const int shown = span->second - span->first + 1;
    const int inLato = drawnWidth(text, programs);
    const int inDefault = drawnWidth(text, QApplication::font());
    ASSERT_GT(std::abs(inLato - inDefault), 4) << "the two fonts cannot be told apart here";
    EXPECT_LE(std::abs(shown - inLato), 2) << "the row is " << shown << " pixels wide: " << inLato
                                           << " in Lato, " << inDefault << " in the default font";

    desktop.key(0xff1b); // Escape
    EXPECT_TRUE(pumpUntil([&] { return !otherWindow().has_value(); }, menuTimeout));
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
}

} // namespace
