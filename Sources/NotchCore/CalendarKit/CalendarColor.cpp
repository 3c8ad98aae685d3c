#include "NotchCore/CalendarKit/CalendarColor.h"

#include <QColor>

namespace quillmere {

NotchColor CalendarColor::of(const std::optional<QString>& colorText) {
    if (!colorText) {
        return defaultColor;
    }
    QString text = colorText->trimmed();
    // Calendar stores write the alpha last (#RRGGBBAA); Qt reads eight digits as #AARRGGBB.
    if (text.size() == 9 && text.startsWith(u'#')) {
        text.truncate(7);
    }
    const QColor color = QColor::fromString(text);
    if (!color.isValid()) {
        return defaultColor;
    }
    const QColor rgb = color.toRgb();
    return NotchColor{rgb.redF(), rgb.greenF(), rgb.blueF()};
}

} // namespace quillmere
