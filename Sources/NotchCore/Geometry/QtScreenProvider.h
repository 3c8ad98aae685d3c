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

    // The application's screen that `screens[index]` describes, as this provider listed it: on a
    // server of several classic X screens each is a desktop of its own, whose windows must be
    // put on it, their geometry being in its own coordinates. None without such a screen (a
    // fake provider's display).
    static QScreen* qtScreen(const QList<ScreenInfo>& screens, qsizetype index);

private:
    void watch(QScreen* screen);
    QList<TopStrut> topStruts() const;

    X11StrutWatcher* struts_ = nullptr;
};

} // namespace quillmere
