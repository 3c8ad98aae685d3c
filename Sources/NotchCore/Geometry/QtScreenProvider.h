#pragma once

#include "NotchCore/Geometry/ScreenProvider.h"

class QScreen;

namespace quillmere {

// The displays as QGuiApplication reports them. Needs a QGuiApplication.
class QtScreenProvider final : public ScreenProvider {
    Q_OBJECT

public:
    explicit QtScreenProvider(QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
    std::optional<QPointF> pointerPosition() const override;

    static QtScreenProvider& shared();

private:
    void watch(QScreen* screen);
};

} // namespace quillmere
