#pragma once

#include "NotchCore/Geometry/ScreenInfo.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <optional>

namespace quillmere {

// The attached displays and the pointer. Main thread only.
class ScreenProvider : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ScreenProvider() override = default;

    // Every display, in the platform's order.
    virtual QList<ScreenInfo> screens() const = 0;
    // The display the desktop calls primary; none without displays.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;
    // Where the pointer is, in global coordinates; none when it cannot be read.
    virtual std::optional<QPointF> pointerPosition() const = 0;

signals:
    // A display came, went, moved or resized, or the primary display changed.
    void screensChanged();
};

} // namespace quillmere
