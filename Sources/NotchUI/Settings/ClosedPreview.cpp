/*
 * Draws a miniature of the collapsed notch as the shared Appearance sets it: a rounded band, a
 * black notch centred in it and, depending on the collapsed style, an accent-coloured square left
 * of the camera gap and three bars right of it. layout works out this geometry relative to the
 * notch's top-left corner, from the style and the corner radius. paintEvent reads the shared
 * Appearance afresh on each paint. The constructor connects the settings that change the picture;
 * each change bumps revision_ and schedules a repaint.
 */
#include "NotchUI/Settings/ClosedPreview.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Components/CapsulePainter.h"
#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/Design/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quillmere {

namespace {

constexpr double squareSide = 13;
constexpr double partSpacing = 7;
constexpr double closedBarWidth = 2;
constexpr double closedBarSpacing = 2;
// 3 × 2 + 2 × 2 = 10 points: three bars with two gaps between them.
constexpr double barsWidth = 3 * closedBarWidth + 2 * closedBarSpacing;
constexpr double barsHeight = 11;

} // namespace

// With a width factor of 1, the notch is gap + 84 wide and side is 42. The square then spans x
// 22…35, ending 7 before the gap. The bars start at 42 + gap + 7, 7 after the gap. The rich style
// gets both parts, off gets neither, and any other style gets only the bars.
ClosedPreview::Layout ClosedPreview::layout(const Appearance& appearance) {
    Layout out;
    const ClosedStyle style = appearance.closedStyle();
    out.notchWidth = gap + 84 * widthFactor(style);
    // The real collapsed corner radius, scaled down to the miniature by 0.7.
    out.bottomRadius = appearance.closedCornerRadius() * 0.7;
    // The two sides share what the camera leaves free.
    const double side = (out.notchWidth - gap) / 2;
    if (style == ClosedStyle::rich) {
        out.square = QRectF(side - partSpacing - squareSide, (notchHeight - squareSide) / 2,
                            squareSide, squareSide);
    }
    if (style != ClosedStyle::off) {
        out.bars =
            QRectF(side + gap + partSpacing, (notchHeight - barsHeight) / 2, barsWidth, barsHeight);
    }
    return out;
}

ClosedPreview::ClosedPreview(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(notchHeight + 2 * margin));
    setAccessibleName(QStringLiteral("ClosedPreview"));
    Appearance& appearance = Appearance::shared();
    for (auto signal : {&Appearance::closedStyleChanged, &Appearance::cornerChanged,
                        &Appearance::tintChanged, &Appearance::themeChanged}) {
        connect(&appearance, signal, this, &ClosedPreview::settingChanged);
    }
    // The system's darkness matters only when the theme follows the system; under a fixed theme,
    // this change causes no repaint.
    connect(&appearance, &Appearance::systemIsDarkChanged, this, [this] {
        if (Appearance::shared().theme() == NotchTheme::system) {
            settingChanged();
        }
    });
}

QSize ClosedPreview::sizeHint() const {
    // Room for the notch at a width factor of 1, plus 40 points of band; the minimum keeps only
    // 12.
    return {int(std::ceil(gap + 84)) + 40, int(notchHeight + 2 * margin)};
}

QSize ClosedPreview::minimumSizeHint() const {
    return {int(std::ceil(gap + 84)) + 12, int(notchHeight + 2 * margin)};
}

void ClosedPreview::settingChanged() {
    ++revision_;
    update();
}

void ClosedPreview::paintEvent(QPaintEvent*) {
    const Appearance& appearance = Appearance::shared();
    const Layout parts = layout(appearance);
    const bool dark = appearance.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath band;
    band.addRoundedRect(QRectF(rect()), 8, 8);
    // A translucent band: white over a dark background, black over a light one.
    painter.fillPath(band,
                     dark ? QColor::fromRgbF(1, 1, 1, 0.13) : QColor::fromRgbF(0, 0, 0, 0.11));

    // The notch is black and its marks use the tint's colour for dark backgrounds, whatever the
    // theme: the real collapsed notch looks the same under every theme.
    const QRectF notch(width() / 2.0 - parts.notchWidth / 2, margin, parts.notchWidth, notchHeight);
    painter.fillPath(NotchShape{parts.topRadius, parts.bottomRadius}.path(notch), Qt::black);
    const QColor indicator = Palette::color(ink(appearance.tint()).onDark);
    // Moves the origin to the notch's corner, because layout gives the square and the bars
    // relative to it.
    painter.translate(notch.topLeft());
    if (parts.square) {
        QPainterPath square;
        square.addRoundedRect(*parts.square, 3, 3);
        painter.fillPath(square, indicator);
    }
    if (parts.bars) {
        // Heights of 6, 11 and 6, each centred on the bars' middle. Each step adds 2 + 2, so the
        // three bars span exactly barsWidth.
        const std::array<double, 3> heights{6, 11, 6};
        double x = parts.bars->left();
        for (double h : heights) {
            CapsulePainter::fillPathAsSet(
                painter, QRectF(x, parts.bars->center().y() - h / 2, closedBarWidth, h), indicator);
            x += closedBarWidth + closedBarSpacing;
        }
    }
}

} // namespace quillmere
