#pragma once

#include "NotchCore/Settings/SettingsActions.h"
#include "NotchCore/Settings/SettingsTab.h"
#include "NotchUI/Settings/SettingsEnvironment.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillmere {

class AppModel;
class Preferences;

// The whole content of the settings window: the sidebar of the eight sections, a divider and a
// scrolling column with the selected section. Sections edit settings in place and follow the
// model, the preferences and the appearance while they show. A new view starts on its tab, at
// the top, with no dialog open.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(AppModel& model, Preferences& preferences, SettingsActions actions,
                 SettingsEnvironment environment, SettingsTab tab, QWidget* parent = nullptr);
    ~SettingsView() override;

    AppModel& model() const { return model_; }
    Preferences& preferences() const { return preferences_; }
    const SettingsActions& actions() const { return actions_; }
    const SettingsEnvironment& environment() const { return environment_; }

    SettingsTab tab() const { return tab_; }
    // Shows `tab`'s section, built afresh, scrolled to the top.
    void setTab(SettingsTab tab);
    QWidget* section() const { return section_; }
    // Shows the navigation section scrolled to the panel's hot-key field, which takes the focus.
    void revealHotKey();
    QScrollArea* scrollArea() const { return scroll_; }
    // Under the section while the settings could not be written to disk: the cause, and a button
    // that tries again.
    bool showsUnsavedBanner() const;

    // The three confirmations. Each is a window-modal box whose first button, destructive, runs
    // the request and whose second, "Отмена", does nothing; the flag is up while it shows.
    enum class Confirmation { reset, modelRemove, dictationClear };
    void confirm(Confirmation which, const QString& title, const QString& body,
                 const QString& confirmTitle, std::function<void()> perform);
    bool isConfirming(Confirmation which) const;
    bool confirmingReset() const { return isConfirming(Confirmation::reset); }
    bool confirmingModelRemove() const { return isConfirming(Confirmation::modelRemove); }
    bool confirmingDictationClear() const { return isConfirming(Confirmation::dictationClear); }
    // The open confirmation, or null.
    QMessageBox* dialog() const { return dialog_.data(); }

    static QString title(SettingsTab tab);
    static QString symbol(SettingsTab tab);
    // "Версия 1.2 (a1b2c3d)": "0.1.0" stands for a missing version, and a missing build leaves
    // the parentheses out.
    static QString versionLine(const std::optional<QString>& shortVersion,
                               const std::optional<QString>& build);
    QString versionLine() const;

signals:
    void tabChanged();

private:
    QWidget* makeSidebar();
    QWidget* makeSection(SettingsTab tab);
    QWidget* makeUnsavedBanner();
    void refreshBanner();

    AppModel& model_;
    Preferences& preferences_;
    SettingsActions actions_;
    SettingsEnvironment environment_;
    SettingsTab tab_;
    QList<QWidget*> rows_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* section_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerMessage_ = nullptr;
    QPointer<QMessageBox> dialog_;
    Confirmation confirming_ = Confirmation::reset;
};

} // namespace quillmere
