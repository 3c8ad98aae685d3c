#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchCore/Setup/SetupChecklist.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quillmere {

class AccessibilityAccess;
class AppModel;
class DefaultsStore;
class Preferences;
class SymbolView;
class WelcomeRow;

// The welcome window's content: a header that says how many steps are left, the eight setup
// steps with their state and, where the user can act, a button each, and a footer with the
// show-at-launch box, a re-check and "Готово". Every evaluation gathers the facts afresh and runs
// the checklist; it runs again whenever an observed fact changes, on a re-check, after
// "Включить", and when the accessibility probe answers. Main thread only.
class WelcomeView final : public QWidget {
    Q_OBJECT

public:
    // The facts the model and the preferences do not hold.
    struct Probes {
        std::function<bool()> notificationAccessWasGranted;
        // None: not asked yet.
        std::function<std::optional<bool>()> microphoneGranted;
        std::function<bool()> launchNeedsApproval;
        // None: accessibility counts as off.
        AccessibilityAccess* accessibility = nullptr;

        // The running application's: the stored notification flag, the microphone granted (no
        // per-application permission outside a sandbox), the login item, AT-SPI.
        static Probes live(DefaultsStore& defaults);
    };

    // What one evaluation shows; a pure function of the facts.
    struct Evaluation {
        QString title;
        QString headline;
        int pending = 0;
        QList<SetupItem> items;
    };

    // The most of the notification service's reason a row shows, as the settings show it.
    static constexpr qsizetype messageLimit = 300;

    // The button a step offers in a status, if any: its title.
    static std::optional<QString> buttonTitle(SetupStep step, SetupStatus status);
    static Evaluation evaluate(const SetupChecklist::Input& input);

    WelcomeView(AppModel& model, Preferences& preferences, SettingsActions actions,
                std::function<void()> onClose, Probes probes, QWidget* parent = nullptr);

    // The facts now.
    SetupChecklist::Input input() const;
    const Evaluation& current() const { return evaluation_; }
    int tick() const { return tick_; }

    QLabel* titleLabel() const { return title_; }
    QLabel* headlineLabel() const { return headline_; }
    QCheckBox* showAgainBox() const { return showAgain_; }
    QPushButton* recheckButton() const { return recheck_; }
    QPushButton* doneButton() const { return done_; }
    // The row of a step, in checklist order.
    WelcomeRow* row(SetupStep step) const;

    // Re-checks access and counts the tick up.
    void recheck();
    // Stops showing at launch, then closes.
    void finish();

    // Gathers the facts and shows them again.
    void reevaluate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void restyle();
    void press(SetupStep step, SetupStatus status);

    AppModel& model_;
    Preferences& preferences_;
    SettingsActions actions_;
    std::function<void()> onClose_;
    Probes probes_;
    int tick_ = 0;
    Evaluation evaluation_;

    QWidget* header_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* hint_ = nullptr;
    QList<QWidget*> dividers_;
    QList<WelcomeRow*> rows_;
    QCheckBox* showAgain_ = nullptr;
    QPushButton* recheck_ = nullptr;
    QPushButton* done_ = nullptr;
};

// One step of the checklist: its status symbol, title, summary and detail, and its button.
class WelcomeRow final : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeRow(SetupStep step, QWidget* parent = nullptr);

    SetupStep step() const { return step_; }
    SetupStatus status() const { return status_; }
    QLabel* detailLabel() const { return detail_; }
    // Shown under the detail while it has a text (the login item's last refusal).
    QLabel* noteLabel() const { return note_; }
    QPushButton* button() const { return button_; }

    void present(const SetupItem& item, const std::optional<QString>& buttonTitle,
                 const std::optional<QString>& note);
    void restyle();

    // The status symbol and its colour.
    static QString symbol(SetupStatus status);
    static QColor tone(SetupStatus status);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupStep step_;
    SetupStatus status_ = SetupStatus::checking;
    SymbolView* statusIcon_;
    SymbolView* stepIcon_;
    QLabel* title_;
    QLabel* summary_;
    QLabel* detail_;
    QLabel* note_;
    QPushButton* button_;
};

} // namespace quillmere
