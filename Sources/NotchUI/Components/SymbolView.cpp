/*
 * A small fixed-size view that paints one symbol in one colour. Its setters repaint only when the
 * value changes, and the view lets clicks pass through to what lies below it.
 */
#include "NotchUI/Components/SymbolView.h"

#include "NotchUI/Design/SymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace quillmere {

SymbolView::SymbolView(const QString& symbol, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size), color_(color) {
    // Pointer events go to the widget underneath, so the symbol can sit on a clickable row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& symbol) {
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
}

void SymbolView::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

QSize SymbolView::sizeHint() const {
    // Rounded up, so a size of 13.5 gives a 14 by 14 view.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), symbol_, size_, color_);
}

} // namespace quillmere
