/*
 * Paints a symbol in a column whose width is given and whose height follows the scaled symbol
 * size. The colour comes from a callback called at every paint, so setInk and setSymbol only store
 * their value and repaint.
 */
#include "NotchUI/Settings/SettingsSymbol.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace quillmere {

SettingsSymbol::SettingsSymbol(const QString& symbol, double nominalSize, double columnWidth,
                               std::function<QColor()> ink, QWidget* parent)
    : QWidget(parent), symbol_(symbol), nominalSize_(nominalSize), columnWidth_(columnWidth),
      ink_(std::move(ink)) {
    // Mouse events pass through to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refreshOnAppearanceChange(this);
}

void SettingsSymbol::setSymbol(const QString& symbol) {
    // Repaints only on a real change.
    if (symbol_ != symbol) {
        symbol_ = symbol;
        update();
    }
}

void SettingsSymbol::setInk(std::function<QColor()> ink) {
    ink_ = std::move(ink);
    update();
}

QSize SettingsSymbol::sizeHint() const {
    const double size = Appearance::shared().fontSize(nominalSize_);
    // Both sides are rounded up, and the height is 2 points over the scaled size; for example, a
    // scaled size of 13.4 gives ceil(15.4) = 16.
    return {static_cast<int>(std::ceil(columnWidth_)), static_cast<int>(std::ceil(size + 2))};
}

void SettingsSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), symbol_, Appearance::shared().fontSize(nominalSize_),
                      ink_ ? ink_() : QColor());
}

} // namespace quillmere
