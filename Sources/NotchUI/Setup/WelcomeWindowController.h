#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchUI/Setup/WelcomeView.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace quillmere {

class AppModel;
class DefaultsStore;
class Preferences;

// The welcome (setup) window: made on the first show, kept for the life of the application and
// brought up on every request. While it is shown, each time it becomes the active window the
// model re-checks access, so a permission granted elsewhere shows when the user comes back. Its
// frame is kept under "NSWindow Frame QuillmereSetup". Main thread only.
class WelcomeWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr int width = 580;
    static constexpr int height = 620;
    static inline const QString frameKey = QStringLiteral("NSWindow Frame QuillmereSetup");

    // `defaults` keeps the frame and must outlive the controller.
    WelcomeWindowController(AppModel& model, Preferences& preferences, SettingsActions actions,
                            DefaultsStore& defaults, WelcomeView::Probes probes,
                            QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    // Makes the window if there is none, then activates it and orders it front.
    void show();
    // Closes the window as its close button would.
    void close();

    // Where the open panel and its shadow may lie, in global coordinates: the window opens on that
    // screen below it, since it asks the user to point at the notch. Unset or none: on the
    // screen under the pointer.
    std::function<std::optional<QRect>()> panelArea;

    QWidget* window() const { return window_.data(); }
    WelcomeView* view() const { return view_.data(); }
    const SettingsActions& actions() const { return actions_; }
    // Whether activations re-check access now (between a show and the next close).
    bool isAwake() const { return awake_; }

private:
    void makeWindow();
    void placeWindow();
    void bringUp();
    void windowActivated();
    void windowWillClose();
    void saveFrame();

    QPointer<AppModel> model_;
    Preferences& preferences_;
    SettingsActions actions_;
    DefaultsStore& defaults_;
    WelcomeView::Probes probes_;
    QPointer<QWidget> window_;
    QPointer<WelcomeView> view_;
    bool awake_ = false;

    friend class WelcomeWindow;
};

} // namespace quillmere
