/*
 * Paints a small picture of the expanded panel over a made-up wallpaper, sized and coloured from
 * the shared Appearance. picture() builds the whole image offscreen: a gradient wallpaper, an
 * optional blurred shadow, optional frosted glass, the panel fill and hairline, and placeholder
 * player content, all clipped into a rounded frame. paintEvent keys each picture by everything it
 * depends on and keeps a short most-recently-used list, so a repaint with unchanged inputs reuses
 * an image. Appearance signals only schedule a repaint; the key decides whether anything is drawn
 * again.
 */
#include "NotchUI/Settings/NotchPreview.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchUI/Components/CapsulePainter.h"
#include "NotchUI/Components/NotchShape.h"
#include "NotchUI/Design/ImageBlur.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double cornerRadius = 12;
constexpr double hairlineWidth = 0.6;
constexpr double previewShadowOpacity = 0.55;
constexpr double previewShadowOffset = 7;
// Blurs run at a quarter of the size and are scaled up: a soft picture loses nothing by it, and
// a new look stays well inside a frame. A shadow radius of 14 points is a blur of about 7
// points' deviation: three box passes of 1.5 quarter-pixels.
constexpr int blurScale = 4;
constexpr int shadowBlur = 2;
constexpr int glassBlur = 2;
// Room around the outline so the blur can spread without being cut off at the image edge.
constexpr double previewShadowMargin = 24;

QColor previewInk(bool dark, double opacity) {
    return dark ? QColor::fromRgbF(1, 1, 1, opacity) : QColor::fromRgbF(0, 0, 0, opacity);
}

QColor hairline(bool dark) {
    return dark ? QColor::fromRgbF(1, 1, 1, 0.10) : QColor::fromRgbF(0, 0, 0, 0.14);
}

// The wallpaper is the same in light and dark mode; only the panel and frame follow the mode.
void paintWallpaper(QPainter& painter, const QRectF& area) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.17, 0.15, 0.30));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.36, 0.20, 0.32));
    gradient.setColorAt(1, QColor::fromRgbF(0.14, 0.24, 0.34));
    painter.fillRect(area, gradient);
    // Three window bars, centred; the free height splits between the space above and the space
    // below, which keeps at least 12 points.
    constexpr double bar = 9;
    constexpr double spacing = 8;
    // 3 × 9 + 4 × 8 = 59 points. For an area 140 high, above is 40.5 and the first bar starts 48.5
    // points down. Bar widths are 190, 150 and 110.
    const double content = 3 * bar + 4 * spacing;
    const double above = std::max(0.0, (area.height() - content) / 2);
    double y = area.top() + above + spacing;
    for (int i = 0; i < 3; ++i) {
        const double width = 190 - 40 * i;
        CapsulePainter::fillPathAsSet(painter, QRectF(area.center().x() - width / 2, y, width, bar),
                                      QColor::fromRgbF(1, 1, 1, 0.16));
        y += bar + spacing;
    }
}

// The blurred shadow of `outline` as an image of one pixel per point, placed at `origin`.
QImage shadowImage(const QPainterPath& outline, QPointF& origin) {
    // The bounds grow by 24 points on each side, and the origin moves down by 7 so the shadow
    // falls below the panel. For example, a 300 by 100 outline gives 348 by 148 bounds and an 88
    // by 38 pixel image. The painter maps bounds.topLeft() to pixel 0 at a quarter scale; the
    // caller draws the image four times larger.
    const QRectF bounds = outline.boundingRect().adjusted(
        -previewShadowMargin, -previewShadowMargin, previewShadowMargin, previewShadowMargin);
    origin = bounds.topLeft() + QPointF(0, previewShadowOffset);
    const QSize pixels(int(std::ceil(bounds.width() / blurScale)) + 1,
                       int(std::ceil(bounds.height() / blurScale)) + 1);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(1.0 / blurScale, 1.0 / blurScale);
    p.translate(-bounds.topLeft());
    p.fillPath(outline, QColor::fromRgbF(0, 0, 0, previewShadowOpacity));
    p.end();
    ImageBlur::blur(image, shadowBlur);
    return image;
}

void paintContent(QPainter& painter, const QRectF& panel, const NotchPreview::Layout& layout,
                  bool dark, const QColor& accent) {
    // Page dots: the first, the player's, in the accent.
    constexpr double dot = 5;
    // One dot per NotchPage. For example, 4 pages take 4 × 5 + 3 × 5 = 35 points, centred on the
    // panel.
    const int pages = int(allCases<NotchPage>().size());
    const double dotsWidth = pages * dot + (pages - 1) * 5;
    double x = panel.center().x() - dotsWidth / 2;
    const double dotsTop = panel.top() + 7;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < pages; ++i) {
        painter.setBrush(i == 0 ? accent : previewInk(dark, dark ? 0.18 : 0.16));
        painter.drawEllipse(QRectF(x, dotsTop, dot, dot));
        x += dot + 5;
    }

    // Player row: artwork tile, two lines and a progress bar, the play symbol at the end.
    constexpr double tile = 36;
    constexpr double playSize = 13;
    const double rowTop = dotsTop + dot + layout.columnSpacing;
    const double left = panel.left() + layout.sideInset;
    const double right = panel.right() - layout.sideInset;
    const QColor secondary = previewInk(dark, dark ? 0.56 : 0.62);
    QPainterPath tilePath;
    const QRectF tileRect(left, rowTop, tile, tile);
    tilePath.addRoundedRect(tileRect, 6, 6);
    painter.fillPath(tilePath, previewInk(dark, dark ? 0.13 : 0.11));
    SymbolIcon::paint(painter, tileRect, QStringLiteral("music.note"), 14, secondary);

    // The progress track is half the space left after the tile, the icon and three gaps, but never
    // narrower than 96, the title bar's width.
    const double free = (right - left) - tile - playSize - 3 * layout.rowSpacing;
    const double column = std::max(96.0, free / 2);
    const double columnLeft = left + tile + layout.rowSpacing;
    // 24 points of bars and gaps, so inside the 36-point tile the column starts 6 points down.
    const double columnHeight = 6 + 5 + 5 + 5 + 3;
    double y = rowTop + (tile - columnHeight) / 2;
    CapsulePainter::fillPathAsSet(painter, QRectF(columnLeft, y, 96, 6), previewInk(dark, 0.8));
    y += 6 + 5;
    CapsulePainter::fillPathAsSet(painter, QRectF(columnLeft, y, 62, 5), secondary);
    y += 5 + 5;
    CapsulePainter::fillPathAsSet(painter, QRectF(columnLeft, y, column, 3),
                                  previewInk(dark, dark ? 0.18 : 0.16));
    CapsulePainter::fillPathAsSet(painter, QRectF(columnLeft, y, 54, 3), accent);

    SymbolIcon::paint(painter, QRectF(right - playSize, rowTop, playSize, tile),
                      QStringLiteral("play.fill"), playSize, previewInk(dark, 1));
}

} // namespace

// Sizes scale with the appearance's scale; spacings go through padding(), so density changes them
// too. The extra 24 points of height are added after scaling.
NotchPreview::Layout NotchPreview::layout(const Appearance& appearance) {
    Layout out;
    out.panelWidth = appearance.panelWidth() * scale;
    out.panelHeight = appearance.contentHeight(150) * scale + 24;
    out.bottomRadius = appearance.expandedCornerRadius() * scale;
    out.columnSpacing = appearance.padding(8);
    out.rowSpacing = appearance.padding(10);
    out.sideInset = appearance.padding(14);
    return out;
}

// Height is fixed and width expands. Each listed signal changes something the picture shows.
NotchPreview::NotchPreview(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(previewHeight));
    setAccessibleName(QStringLiteral("NotchPreview"));
    Appearance& appearance = Appearance::shared();
    for (auto signal :
         {&Appearance::scaleChanged, &Appearance::densityChanged, &Appearance::cornerChanged,
          &Appearance::themeChanged, &Appearance::tintChanged, &Appearance::showsShadowChanged}) {
        connect(&appearance, signal, this, &NotchPreview::settingChanged);
    }
    // The desktop's dark flag shows only while the theme follows the desktop.
    connect(&appearance, &Appearance::systemIsDarkChanged, this, [this] {
        if (Appearance::shared().theme() == NotchTheme::system) {
            settingChanged();
        }
    });
}

// The scaled panel plus 40 points of wallpaper margin.
QSize NotchPreview::sizeHint() const {
    return {int(std::ceil(Appearance::shared().panelWidth() * scale)) + 40, int(previewHeight)};
}

// Width may shrink to 0; the frame then crops the panel instead of squeezing it.
QSize NotchPreview::minimumSizeHint() const {
    return {0, int(previewHeight)};
}

// The repaint that follows looks up the picture key, so an unchanged look still reuses the cached
// image.
void NotchPreview::settingChanged() {
    ++revision_;
    update();
}

QImage NotchPreview::picture(const QSize& size, qreal ratio) {
    const Appearance& appearance = Appearance::shared();
    const Layout metrics = layout(appearance);
    const bool dark = appearance.isDark();
    const QColor accent = Palette::color(appearance.accentColor());
    const QRectF area(QPointF(0, 0), QSizeF(size));

    // The wallpaper is kept as its own image because the glass theme blurs it as the material.
    QImage wallpaper(size * ratio, QImage::Format_ARGB32_Premultiplied);
    wallpaper.setDevicePixelRatio(ratio);
    {
        QPainter p(&wallpaper);
        p.setRenderHint(QPainter::Antialiasing);
        paintWallpaper(p, area);
    }

    // Draws on a copy, so the wallpaper stays clean as the glass source.
    QImage image = wallpaper;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF panel(area.center().x() - metrics.panelWidth / 2, 0, metrics.panelWidth,
                       metrics.panelHeight);
    const QPainterPath outline = NotchShape{metrics.topRadius, metrics.bottomRadius}.path(panel);
    if (appearance.showsShadow()) {
        QPointF origin;
        const QImage shadow = shadowImage(outline, origin);
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(origin, QSizeF(shadow.size()) * blurScale), shadow);
        painter.restore();
    }
    if (appearance.theme() == NotchTheme::glass) {
        // The material: the desktop behind the panel, blurred.
        QImage frosted = wallpaper.scaled(wallpaper.size() / (ratio * blurScale),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ImageBlur::blur(frosted, glassBlur);
        painter.save();
        painter.setClipPath(outline);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, frosted);
        painter.restore();
    }
    painter.fillPath(outline, Palette::panel());
    painter.strokePath(outline, QPen(hairline(dark), hairlineWidth));
    paintContent(painter, panel, metrics, dark, accent);
    painter.end();

    // The frame: rounded corners and a hairline.
    QImage framed(size * ratio, QImage::Format_ARGB32_Premultiplied);
    framed.setDevicePixelRatio(ratio);
    framed.fill(Qt::transparent);
    QPainter p(&framed);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(area, cornerRadius, cornerRadius);
    p.setClipPath(frame);
    p.drawImage(area, image);
    p.setClipping(false);
    QPainterPath border;
    border.addRoundedRect(
        area.adjusted(hairlineWidth / 2, hairlineWidth / 2, -hairlineWidth / 2, -hairlineWidth / 2),
        cornerRadius, cornerRadius);
    p.strokePath(border, QPen(hairline(dark), hairlineWidth));
    return framed;
}

// Everything picture() depends on, including widget size and pixel ratio, so a resize or a move to
// another screen gives a new key.
NotchPreview::PictureKey NotchPreview::keyNow() const {
    const Appearance& appearance = Appearance::shared();
    return {layout(appearance),       appearance.isDark(),
            int(appearance.theme()),  Palette::color(appearance.accentColor()).rgba(),
            appearance.showsShadow(), size(),
            devicePixelRatioF()};
}

// A zero-sized widget gets no picture. The cache is searched linearly: a hit moves its entry to
// the front, while a miss renders a new picture, puts it first and drops the last entry once there
// are more than keptPictures. Switching back to an earlier look finds its image while it is still
// in the list.
void NotchPreview::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    const PictureKey key = keyNow();
    qsizetype found = 0;
    while (found < pictures_.size() && !(pictures_[found].key == key)) {
        ++found;
    }
    if (found == pictures_.size()) {
        pictures_.prepend({key, picture(key.size, key.ratio)});
        if (pictures_.size() > keptPictures) {
            pictures_.removeLast();
        }
    } else if (found > 0) {
        pictures_.move(found, 0);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), pictures_.constFirst().image);
}

} // namespace quillmere
