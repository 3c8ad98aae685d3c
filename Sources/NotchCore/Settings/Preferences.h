#pragma once

#include "NotchCore/Notifications/NotificationSound.h"
#include "NotchCore/Settings/AppLanguage.h"
#include "NotchCore/Settings/ModuleTab.h"
#include "NotchCore/Settings/NotchModule.h"
#include "NotchCore/Standby/StandbyPreferences.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/System/LaunchAtLogin.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

class DefaultsStore;

// Every user setting that is not an appearance setting: modules and tabs, standby, launch at
// login, the welcome window, the interface language and the timer sound. Each change is written
// to the defaults at once, before its signal and its callback. Main thread only.
//
// Reading: a Boolean key is the store's Boolean reading of what is stored, its default when
// absent or unreadable; the language and the timer sound are their exact raw texts, anything
// else gives the default.
class Preferences : public QObject {
    Q_OBJECT

public:
    // The store must outlive the object. Reads every setting; writes nothing, calls nothing.
    explicit Preferences(DefaultsStore& defaults, QObject* parent = nullptr);

    // The process's store, over the application's settings file.
    static Preferences& shared();

    const ModuleSet& modules() const { return modules_; }
    void setModules(const ModuleSet& value);
    const TabSet& tabs() const { return tabs_; }
    void setTabs(const TabSet& value);
    const StandbyPreferences& standby() const { return standby_; }
    void setStandby(const StandbyPreferences& value);
    // Changes the standby settings in place; written and reported when they end up different.
    void updateStandby(const std::function<void(StandbyPreferences&)>& change);
    bool launchAtLogin() const { return launchAtLogin_; }
    // Asks the login item through onLaunchAtLoginChange; a failure puts the switch back and
    // leaves its message in launchNote.
    void setLaunchAtLogin(bool value);
    // The message of the last failed login-item change; kept in memory only.
    const std::optional<QString>& launchNote() const { return launchNote_; }
    void setLaunchNote(const std::optional<QString>& value);
    bool showsSetup() const { return showsSetup_; }
    void setShowsSetup(bool value);
    AppLanguage language() const { return language_; }
    void setLanguage(AppLanguage value);
    NotificationSound timerSound() const { return timerSound_; }
    void setTimerSound(NotificationSound value);

    bool isEnabled(NotchModule module) const { return modules_.count(module) > 0; }
    bool isEnabled(ModuleTab tab) const { return tabs_.count(tab) > 0; }
    // Any module may be switched off, the last one included, so this always returns true.
    bool set(NotchModule module, bool enabled);
    // Whether another tab of the same module is on.
    bool canDisable(ModuleTab tab) const;
    // False, changing nothing, when switching off the last tab of its module.
    bool set(ModuleTab tab, bool enabled);

    // The page of each enabled module, in module order.
    QList<NotchPage> pages() const;
    // The ids of the enabled modules (tabs) in their order, joined with ", ".
    QString enabledList() const;
    QString enabledTabList() const;

    // Adopts the login item's real state without asking the login item.
    void syncLaunchAtLogin(bool actual);

    // Every setting back to its default, then every key removed (launchAtLogin stays true when
    // the login item could not be removed).
    void reset();

    // Set by the application; called after the change was written.
    std::function<void(const ModuleSet&)> onModulesChange;
    std::function<void(const TabSet&)> onTabsChange;
    std::function<void(const StandbyPreferences&)> onStandbyChange;
    std::function<LaunchAtLogin::Result(bool)> onLaunchAtLoginChange;
    std::function<void(AppLanguage)> onLanguageChange;

    struct Keys {
        static QString module(NotchModule module);
        static QString tab(ModuleTab tab);
        static inline const QString launchAtLogin = QStringLiteral("launchAtLogin");
        static inline const QString showsSetup = QStringLiteral("setup.shows");
        static inline const QString language = QStringLiteral("app.language");
        static inline const QString timerSound = QStringLiteral("timer.sound");
        static inline const QString appleLanguages = QStringLiteral("AppleLanguages");
    };

signals:
    void modulesChanged();
    void tabsChanged();
    void standbyChanged();
    void launchAtLoginChanged();
    void launchNoteChanged();
    void showsSetupChanged();
    void languageChanged();
    void timerSoundChanged();

private:
    void writeModules(const ModuleSet& old);
    void writeTabs(const TabSet& old);
    void writeStandby(const StandbyPreferences& old);
    void applyLaunchAtLogin(bool old, bool now);

    DefaultsStore& defaults_;
    ModuleSet modules_;
    TabSet tabs_;
    StandbyPreferences standby_{180, true, false};
    bool launchAtLogin_ = false;
    std::optional<QString> launchNote_;
    bool isSyncingLaunch_ = false;
    bool showsSetup_ = true;
    AppLanguage language_ = AppLanguage::system;
    NotificationSound timerSound_ = NotificationSound::glass;
};

} // namespace quillmere
