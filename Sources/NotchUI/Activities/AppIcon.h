#pragma once

#include "NotchCore/Support/MemoCache.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace quillmere {

class AppIconSource;

// Application icons by identifier, each looked up once per run: an answer without an icon is
// remembered like an icon, so repeated notifications of one sender never ask the desktop again.
// Main thread only.
class AppIcon {
public:
    // Remembers what one source answers.
    class Cache {
    public:
        explicit Cache(AppIconSource& source) : source_(source) {}
        // An empty identifier gives no icon at once and is not remembered.
        std::optional<QImage> icon(const QString& bundleID);

    private:
        AppIconSource& source_;
        MemoCache<QString, QImage> memo_;
    };

    // The icon from the process-wide cache over the desktop's application entries.
    static std::optional<QImage> icon(const QString& bundleID);

    // The icon stretched to fill a `size` square centred in `rect`, or the "app.badge" glyph in
    // the dim white of the collapsed notch when there is none.
    static void paint(QPainter& painter, const QRectF& rect, const std::optional<QImage>& icon,
                      double size);
};

} // namespace quillmere
