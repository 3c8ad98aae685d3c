#pragma once

#include "NotchCore/Standby/IdleWatcher.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace quillmere {

class AppModel;

// The standby screen: one black window over each display, gone at the first key press or click.
// No windows exist until it is shown. Main thread only.
class StandbyWindowController final : public QObject {
    Q_OBJECT

public:
    explicit StandbyWindowController(AppModel& model, QObject* parent = nullptr);
    ~StandbyWindowController() override;

    // Covers every display unless already shown.
    void show(IdleWatcher::Reason reason);
    // Takes the windows away when shown.
    void hide();
    bool isVisible() const { return !windows_.isEmpty(); }
    const QList<QPointer<QWidget>>& windows() const { return windows_; }

    // The user dismissed the screen by input; the controller has hidden itself already.
    std::function<void()> onDismiss;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AppModel> model_;
    QList<QPointer<QWidget>> windows_;
};

} // namespace quillmere
