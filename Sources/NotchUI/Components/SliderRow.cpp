/*
 * A row that places a symbol at the left, a percent label at the right and a `MiniSlider` between
 * them, sized from the appearance's font sizes. `setValue` keeps `value_` and passes it to the
 * slider; the label paints `value_`, not the slider's position. The slider is placed again on
 * every resize, and a disabled row is drawn faint through an opacity effect.
 */
#include "NotchUI/Components/SliderRow.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace quillmere {

SliderRow::SliderRow(const QString& symbol, double value, std::optional<QColor> tint,
                     std::function<void()> symbolAction, std::function<void(double)> onChange,
                     std::function<void(double)> onCommit, QWidget* parent)
    : QWidget(parent), symbol_(symbol), value_(value), symbolAction_(std::move(symbolAction)),
      slider_(
          new MiniSlider(value, tint, barHeight, std::move(onChange), std::move(onCommit), this)) {
    // The row widens with its parent but keeps the height that `sizeHint` gives.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
    // Places the slider for the size the widget starts with; `resizeEvent` places it again
    // afterwards.
    layoutSlider();
}

void SliderRow::setSymbol(const QString& symbol) {
    if (symbol != symbol_) {
        symbol_ = symbol;
        update();
    }
}

void SliderRow::setValue(double value) {
    // An equal value changes neither the slider nor the label, so nothing is repainted.
    if (value == value_) {
        return;
    }
    value_ = value;
    // A drag in progress shows the pointer; the slider takes the value once it ends.
    slider_->setValue(value);
    update();
}

QString SliderRow::percentText(double value) {
    // NaN or infinity shows a dash instead of a number.
    if (!std::isfinite(value)) {
        return QStringLiteral("—");
    }
    // The clamp keeps `llround` within range; `llround` rounds halves away from zero, so 0.125
    // shows 13% and -0.125 shows -13%.
    const double percent = std::clamp(value * 100, -1e9, 1e9);
    return L10n::format(QStringLiteral("control.percent"), QStringLiteral("%1%"),
                        {QString::number(std::llround(percent))});
}

QRectF SliderRow::symbolRect() const {
    // The full height of the row, so a click anywhere above or below the symbol counts.
    const double w = Appearance::shared().fontSize(18);
    return QRectF(0, 0, w, height());
}

QRectF SliderRow::labelRect() const {
    const double w = Appearance::shared().fontSize(34);
    return QRectF(width() - w, 0, w, height());
}

void SliderRow::layoutSlider() {
    const QRectF symbol = symbolRect();
    const QRectF label = labelRect();
    // With a symbol 18 wide and a label 34 wide in a 240-wide row, the slider runs from 28 to 196,
    // 168 pixels; it never gets narrower than 1.
    const double left = symbol.right() + spacing;
    const double right = label.left() - spacing;
    const double h = Metric::sliderTrackHeight();
    // Centred vertically, at the track height rather than the row's.
    slider_->setGeometry(int(std::lround(left)), int(std::lround((height() - h) / 2)),
                         std::max(1, int(std::lround(right - left))), int(std::lround(h)));
}

QSize SliderRow::sizeHint() const {
    return {240, int(std::lround(Metric::sliderRowHeight()))};
}

QSize SliderRow::minimumSizeHint() const {
    return {60, int(std::lround(Metric::sliderRowHeight()))};
}

void SliderRow::resizeEvent(QResizeEvent*) {
    layoutSlider();
}

void SliderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance& look = Appearance::shared();
    SymbolIcon::paint(painter, symbolRect(), symbol_, look.fontSize(12), Palette::textSecondary());
    painter.setFont(Typo::mono());
    painter.setPen(Palette::textSecondary());
    painter.drawText(labelRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     percentText());
}

void SliderRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Rarely dimmed (an output without a volume control), so the effect costs nothing in
        // the common case.
        if (isEnabled()) {
            // Setting no effect removes the one set when the row was disabled.
            setGraphicsEffect(nullptr);
        } else {
            auto* effect = new QGraphicsOpacityEffect(this);
            // Setting a new effect replaces any earlier one, which Qt deletes.
            effect->setOpacity(dimmedOpacity);
            setGraphicsEffect(effect);
        }
    }
    QWidget::changeEvent(event);
}

void SliderRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && symbolRect().contains(event->position()) &&
        symbolAction_) {
        // A copy, so the action can call `setSymbolAction` without destroying the function while
        // it runs.
        const auto action = symbolAction_;
        action();
    }
}

} // namespace quillmere
