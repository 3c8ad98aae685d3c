#pragma once

#include "NotchCore/Settings/Appearance.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <cmath>

namespace quillmere {

// Small pieces several pages build their widgets from.

// A padding token in whole pixels, for layouts that take integers.
inline int roundedPadding(double base) {
    return static_cast<int>(std::lround(Appearance::shared().padding(base)));
}

// An empty label that shows plain text only, in `font` and `color`.
inline QLabel* plainLabel(const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setFont(font);
    QPalette colors = made->palette();
    colors.setColor(QPalette::WindowText, color);
    made->setPalette(colors);
    made->setTextFormat(Qt::PlainText);
    return made;
}

} // namespace quillmere
