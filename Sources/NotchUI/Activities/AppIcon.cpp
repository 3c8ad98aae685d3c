/*
 * Looks up and draws application icons. `Cache::icon` asks its source once per identifier and
 * keeps the answer in a memo; `AppIcon::icon` reaches one such cache over the desktop's
 * application entries that lives as long as the application; `paint` draws a looked-up icon
 * centred in a box or a fallback glyph when there is none.
 */
#include "NotchUI/Activities/AppIcon.h"

#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchUI/Activities/DesktopIconSource.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"

#include <QPainter>

namespace quillmere {

std::optional<QImage> AppIcon::Cache::icon(const QString& bundleID) {
    // Returning before the memo keeps empty identifiers out of it and never asks the source about
    // them.
    if (bundleID.isEmpty()) {
        return std::nullopt;
    }
    // The lambda runs only when `bundleID` is not yet in the memo; later calls get the stored
    // answer.
    return memo_.value(bundleID, [this](const QString& id) { return source_.icon(id); });
}

std::optional<QImage> AppIcon::icon(const QString& bundleID) {
    // The source is a function-local static, so it is built on first use and outlives every cache
    // built over it.
    static DesktopIconSource source;
    // Its images go with the application.
    static Cache* cache = nullptr;
    // The cache is created on the first call and held through the static pointer; later calls
    // reuse it.
    return ApplicationLifetime::own(cache, [] { return new Cache(source); }).icon(bundleID);
}

void AppIcon::paint(QPainter& painter, const QRectF& rect, const std::optional<QImage>& icon,
                    double size) {
    // A `size` square centred in `rect`: for rect (0, 0, 40, 30) and size 18 the frame is (11, 6,
    // 18, 18), whatever the icon's own aspect.
    const QRectF frame(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    // A null image counts as no icon and gets the badge glyph, like nullopt.
    if (icon && !icon->isNull()) {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(frame, *icon);
        painter.restore();
        return;
    }
    SymbolIcon::paint(painter, frame, QStringLiteral("app.badge"), size,
                      Palette::OnDark::secondary());
}

} // namespace quillmere
