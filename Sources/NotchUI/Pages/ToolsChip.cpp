/*
 * A capsule tab button whose look is a blend driven by an AnimatedValue from 0 to 1. The fill goes
 * from surface to accent, and the ink from secondary text to on-accent text. setSelected sets the
 * flag at once, and only the blend moves. sizeHint and paintEvent measure the same symbol, gap and
 * title, so the content sits centred in the hinted size.
 */
#include "NotchUI/Pages/ToolsChip.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/OpaqueLayer.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr double horizontalInset = 9;
constexpr double verticalInset = 5;
constexpr double chipSymbolGap = 5;

double chipSymbolSize() {
    return Appearance::shared().fontSize(10);
}

// Linear blend of all four channels: share 0 gives from, 1 gives to, and 0.5 the midpoint of each
// channel.
QColor chipMix(const QColor& from, const QColor& to, double share) {
    const auto blend = [share](float a, float b) {
        return a + (b - a) * static_cast<float>(share);
    };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

} // namespace

ToolsChip::ToolsChip(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), title_(title),
      selection_(new AnimatedValue(0, this)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    connect(selection_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    refreshOnAppearanceChange(this);
}

void ToolsChip::setSelected(bool selected, bool animated) {
    selected_ = selected;
    selection_->animateTo(selected ? 1 : 0, animated ? Motion::subtle() : Animation::instant());
}

double ToolsChip::selection() const {
    return selection_->value();
}

bool ToolsChip::isAnimating() const {
    return selection_->isAnimating();
}

// Width is symbol + 5 + title + 2 × 9, rounded up; a 10 symbol and a 40-wide title give 73. Height
// is the taller of text and symbol plus 2 × 5.
QSize ToolsChip::sizeHint() const {
    const QFontMetricsF metrics(Typo::captionStrong());
    const double width =
        chipSymbolSize() + chipSymbolGap + metrics.horizontalAdvance(title_) + 2 * horizontalInset;
    const double height = std::max(metrics.height(), chipSymbolSize()) + 2 * verticalInset;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ToolsChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    const double radius = frame.height() / 2;
    // Clamped so that a value outside 0...1 never blends past either colour.
    const double share = std::clamp(selection_->value(), 0.0, 1.0);
    OpaqueLayer::fillRoundedRect(painter, frame, radius,
                                 chipMix(Palette::surface(), Palette::accent(), share));

    const QColor ink = chipMix(Palette::textSecondary(), Palette::onAccentText(), share);
    const double symbol = chipSymbolSize();
    const QFont font = Typo::captionStrong();
    const double content = symbol + chipSymbolGap + QFontMetricsF(font).horizontalAdvance(title_);
    // Symbol, gap and title are centred together as one block. The text rect runs to the frame's
    // right edge so the title is not cut short.
    const double x = frame.center().x() - content / 2;
    SymbolIcon::paint(painter, QRectF(x, frame.top(), symbol, frame.height()), symbol_, symbol,
                      ink);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(
        QRectF(x + symbol + chipSymbolGap, frame.top(), frame.right() - x, frame.height()),
        Qt::AlignLeft | Qt::AlignVCenter, title_);
}

} // namespace quillmere
