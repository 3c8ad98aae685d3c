#pragma once

// Shared by the view tests of Design, Components and Activities: the appearance reset after
// each test, and offscreen renders saved for a person to look at.
#include "NotchCore/Settings/Appearance.h"
#include "NotchUI/Design/AnimatedValue.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace quillmere::test {

// Puts the shared appearance back to its defaults (dark desktop) when the test ends.
struct AppearanceReset {
    AppearanceReset() { reset(); }
    ~AppearanceReset() { reset(); }
    static void reset() {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
    }
};

inline QString snapshotFolder() {
    QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
    }
    QDir().mkpath(folder);
    return folder;
}

// `widget` at its current size, at twice the pixel density, over `background`.
inline QImage render(QWidget& widget, const QColor& background, qreal ratio = 2) {
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(background);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

// Saves `image` as <snapshot folder>/<name>.png; true on success.
inline bool saveSnapshot(const QImage& image, const QString& name) {
    return image.save(snapshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Ends the running animations under `root` that `which` picks (all when none is given). Values
// on the system clock move with real time: a snapshot taken while they run differs from run to
// run.
inline void finishAnimations(const QObject& root,
                             const std::function<bool(const AnimatedValue&)>& which = {}) {
    for (AnimatedValue* value : root.findChildren<AnimatedValue*>()) {
        if (value->isAnimating() && (!which || which(*value))) {
            value->setValue(value->target());
        }
    }
}

} // namespace quillmere::test
