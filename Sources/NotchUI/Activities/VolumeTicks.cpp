#include "NotchUI/Activities/VolumeTicks.h"

#include "NotchUI/Design/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace quillmere {

namespace {

constexpr double volumeTickWidth = 2.5;
constexpr double height = 9;
constexpr double volumeTickSpacing = 2;

} // namespace

bool VolumeTicks::isLit(int index, double level) {
    return index / 10.0 < level;
}

int VolumeTicks::litCount(double level) {
    int lit = 0;
    for (int i = 0; i < count; ++i) {
        lit += isLit(i, level) ? 1 : 0;
    }
    return lit;
}

QSizeF VolumeTicks::size() {
    return {count * volumeTickWidth + (count - 1) * volumeTickSpacing, height};
}

void VolumeTicks::paint(QPainter& painter, const QRectF& box, double level) {
    const QSizeF s = size();
    const double left = box.center().x() - s.width() / 2;
    const double top = box.center().y() - height / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        QPainterPath path;
        path.addRoundedRect(
            QRectF(left + i * (volumeTickWidth + volumeTickSpacing), top, volumeTickWidth, height),
            volumeTickWidth / 2, volumeTickWidth / 2);
        painter.fillPath(path,
                         isLit(i, level) ? Palette::OnDark::primary() : Palette::OnDark::track());
    }
    painter.restore();
}

} // namespace quillmere
