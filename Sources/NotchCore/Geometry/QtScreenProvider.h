#pragma once

#include "NotchCore/Geometry/ScreenProvider.h"
#include "NotchCore/Geometry/TopStrut.h"

class QScreen;

namespace quillmere {

class X11StrutWatcher;

// The displays as QGuiApplication reports them, their free area less the top bands other programs
// keep free on X11 (followed as they change). Needs a QGuiApplication.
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
    QList<TopStrut> topStruts() const;

    X11StrutWatcher* struts_ = nullptr;
};

} // namespace quillmere
