/*
 * A divider widget that is 1 point thick across its line and expands along it. It fills its whole
 * rectangle with the hairline colour, the same way for either orientation, and lets mouse events
 * pass through to the widgets beneath.
 */
#include "NotchUI/Settings/SettingsDivider.h"

#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Settings/SettingsLook.h"

#include <QPainter>

namespace quillmere {

SettingsDivider::SettingsDivider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    if (orientation == Qt::Horizontal) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(1);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refreshOnAppearanceChange(this);
}

// Only the fixed direction uses this 1; the expanding direction grows with whatever the layout
// offers.
QSize SettingsDivider::sizeHint() const {
    return {1, 1};
}

void SettingsDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SettingsLook::hairline());
}

} // namespace quillmere
