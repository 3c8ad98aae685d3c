/*
 * Holds the non-appearance user settings in memory, loads them from a DefaultsStore in the
 * constructor and writes each change back through the same store. Each setter returns early when
 * nothing changed; otherwise it updates the field and emits its signal. For modules, tabs and
 * standby, the setter then passes the old value to a write helper, which persists every key of
 * that group and calls the matching callback. Launch at login differs: its callback can refuse the
 * change. The setter then restores the old value with isSyncingLaunch_ set, so the callback is not
 * asked a second time.
 */
#include "NotchCore/Settings/Preferences.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include <algorithm>

namespace quillmere {

// Builds keys such as "module.media" from the module's stored text.
QString Preferences::Keys::module(NotchModule module) {
    return QStringLiteral("module.") + rawValue(module);
}

// Tab keys carry the owning module's id between "tab." and the tab's own id.
QString Preferences::Keys::tab(ModuleTab tab) {
    return QStringLiteral("tab.") + rawValue(quillmere::module(tab)) + QLatin1Char('.') +
           rawValue(tab);
}

Preferences::Preferences(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    for (NotchModule module : allCases<NotchModule>()) {
        // A missing or unreadable flag counts as enabled, so an empty store turns every module and
        // tab on.
        if (defaults_.boolValue(Keys::module(module)).value_or(true)) {
            modules_.insert(module);
        }
    }
    for (ModuleTab tab : allCases<ModuleTab>()) {
        if (defaults_.boolValue(Keys::tab(tab)).value_or(true)) {
            tabs_.insert(tab);
        }
    }
    // A module with tabs always shows at least one; the stored keys stay as they are.
    for (NotchModule module : allCases<NotchModule>()) {
        const auto own = quillmere::tabs(module);
        const bool anyOn =
            std::any_of(own.begin(), own.end(), [this](ModuleTab tab) { return isEnabled(tab); });
        // Example: if both tabs of a module are stored as false, both are switched back on in
        // memory. The store keeps false until some tab change makes writeTabs rewrite every tab
        // key.
        if (!own.isEmpty() && !anyOn) {
            tabs_.insert(own.begin(), own.end());
        }
    }
    standby_ = StandbySettings::load(defaults_);
    launchAtLogin_ = defaults_.boolValue(Keys::launchAtLogin).value_or(false);
    showsSetup_ = defaults_.boolValue(Keys::showsSetup).value_or(true);
    // An absent or unknown language text falls back to system, and the timer sound falls back to
    // glass the same way.
    language_ = fromRawValue<AppLanguage>(defaults_.stringValue(Keys::language))
                    .value_or(AppLanguage::system);
    timerSound_ = fromRawValue<NotificationSound>(defaults_.stringValue(Keys::timerSound))
                      .value_or(NotificationSound::glass);
}

// Both are function-local statics built on the first call. The store is declared first, so it is
// destroyed after the preferences that refer to it.
Preferences& Preferences::shared() {
    static SettingsDefaultsStore store;
    static Preferences preferences(store);
    return preferences;
}

void Preferences::setModules(const ModuleSet& value) {
    if (modules_ == value) {
        return;
    }
    const ModuleSet old = modules_;
    modules_ = value;
    emit modulesChanged();
    writeModules(old);
}

// Runs only when the set differs from `old`. It rewrites one key per module, not only the changed
// ones, then logs the enabled ids and calls onModulesChange.
void Preferences::writeModules(const ModuleSet& old) {
    if (old == modules_) {
        return;
    }
    for (NotchModule module : allCases<NotchModule>()) {
        defaults_.setValue(Keys::module(module), isEnabled(module));
    }
    qCInfo(Log::app()).noquote() << "Модули:" << enabledList();
    if (onModulesChange) {
        onModulesChange(modules_);
    }
}

void Preferences::setTabs(const TabSet& value) {
    if (tabs_ == value) {
        return;
    }
    const TabSet old = tabs_;
    tabs_ = value;
    emit tabsChanged();
    writeTabs(old);
}

void Preferences::writeTabs(const TabSet& old) {
    if (old == tabs_) {
        return;
    }
    for (ModuleTab tab : allCases<ModuleTab>()) {
        defaults_.setValue(Keys::tab(tab), isEnabled(tab));
    }
    qCInfo(Log::app()).noquote() << "Вкладки:" << enabledTabList();
    if (onTabsChange) {
        onTabsChange(tabs_);
    }
}

void Preferences::setStandby(const StandbyPreferences& value) {
    if (standby_ == value) {
        return;
    }
    const StandbyPreferences old = standby_;
    standby_ = value;
    emit standbyChanged();
    writeStandby(old);
}

// Unlike setStandby, this emits standbyChanged even when `change` left the values equal. In that
// case writeStandby skips the store and the callback.
void Preferences::updateStandby(const std::function<void(StandbyPreferences&)>& change) {
    const StandbyPreferences old = standby_;
    change(standby_);
    emit standbyChanged();
    writeStandby(old);
}

void Preferences::writeStandby(const StandbyPreferences& old) {
    if (old == standby_) {
        return;
    }
    StandbySettings::save(standby_, defaults_);
    if (onStandbyChange) {
        onStandbyChange(standby_);
    }
}

void Preferences::setLaunchAtLogin(bool value) {
    if (launchAtLogin_ == value) {
        return;
    }
    const bool old = launchAtLogin_;
    launchAtLogin_ = value;
    // The value is written before the login item is asked. On failure, the nested call writes the
    // old value back.
    defaults_.setValue(Keys::launchAtLogin, value);
    emit launchAtLoginChanged();
    // False during a rollback or a sync, so neither of those reaches the login item.
    if (!isSyncingLaunch_) {
        applyLaunchAtLogin(old, value);
    }
}

void Preferences::applyLaunchAtLogin(bool old, bool now) {
    if (onLaunchAtLoginChange) {
        const LaunchAtLogin::Result result = onLaunchAtLoginChange(now);
        // Example: switching on fails. The note is set first, then setLaunchAtLogin(false) runs
        // with the flag raised; it stores false and emits again without a second request.
        if (result.kind() == LaunchAtLogin::Result::Kind::failed) {
            setLaunchNote(result.message());
            isSyncingLaunch_ = true;
            setLaunchAtLogin(old);
            isSyncingLaunch_ = false;
            return;
        }
    }
    // Reached on success, or when no callback is installed. Clears any earlier failure note.
    setLaunchNote(std::nullopt);
}

void Preferences::setLaunchNote(const std::optional<QString>& value) {
    if (launchNote_ == value) {
        return;
    }
    launchNote_ = value;
    emit launchNoteChanged();
}

void Preferences::setShowsSetup(bool value) {
    if (showsSetup_ == value) {
        return;
    }
    showsSetup_ = value;
    defaults_.setValue(Keys::showsSetup, value);
    emit showsSetupChanged();
}

void Preferences::setLanguage(AppLanguage value) {
    if (language_ == value) {
        return;
    }
    language_ = value;
    defaults_.setValue(Keys::language, rawValue(value));
    if (const auto list = codes(value)) {
        defaults_.setValue(Keys::appleLanguages, *list);
    } else {
        defaults_.remove(Keys::appleLanguages);
    }
    emit languageChanged();
    if (onLanguageChange) {
        onLanguageChange(value);
    }
}

void Preferences::setTimerSound(NotificationSound value) {
    if (timerSound_ == value) {
        return;
    }
    timerSound_ = value;
    defaults_.setValue(Keys::timerSound, rawValue(value));
    emit timerSoundChanged();
}

bool Preferences::set(NotchModule module, bool enabled) {
    const ModuleSet old = modules_;
    if (enabled) {
        modules_.insert(module);
    } else {
        modules_.erase(module);
    }
    // An in-place change always tells the views; only a real one is written and reported.
    emit modulesChanged();
    writeModules(old);
    return true;
}

// Example: with tabs A and B in one module, A may be disabled only while B is on. A module's only
// tab cannot be disabled.
bool Preferences::canDisable(ModuleTab tab) const {
    const auto siblings = quillmere::tabs(quillmere::module(tab));
    return std::any_of(siblings.begin(), siblings.end(),
                       [&](ModuleTab other) { return other != tab && isEnabled(other); });
}

bool Preferences::set(ModuleTab tab, bool enabled) {
    // Only switching a tab off is checked. Switching one on always goes through.
    if (!enabled && !canDisable(tab)) {
        return false;
    }
    const TabSet old = tabs_;
    if (enabled) {
        tabs_.insert(tab);
    } else {
        tabs_.erase(tab);
    }
    emit tabsChanged();
    writeTabs(old);
    return true;
}

// Iterating the std::set yields module order, so the pages follow declaration order whatever order
// the modules were inserted in.
QList<NotchPage> Preferences::pages() const {
    QList<NotchPage> out;
    for (NotchModule module : modules_) {
        out << quillmere::page(module);
    }
    return out;
}

QString Preferences::enabledList() const {
    QStringList ids;
    for (NotchModule module : modules_) {
        ids << rawValue(module);
    }
    return ids.join(QStringLiteral(", "));
}

QString Preferences::enabledTabList() const {
    QStringList ids;
    for (ModuleTab tab : tabs_) {
        ids << rawValue(tab);
    }
    return ids.join(QStringLiteral(", "));
}

// Stores `actual` and clears the note without consulting onLaunchAtLoginChange. Does nothing when
// the flag already matches.
void Preferences::syncLaunchAtLogin(bool actual) {
    if (actual == launchAtLogin_) {
        return;
    }
    isSyncingLaunch_ = true;
    setLaunchAtLogin(actual);
    isSyncingLaunch_ = false;
    setLaunchNote(std::nullopt);
}

// The setters run first so that signals and callbacks fire for each change. The keys are removed
// afterwards, so the next launch takes the constructor's fallbacks instead of stored values.
void Preferences::reset() {
    ModuleSet allModules(allCases<NotchModule>().begin(), allCases<NotchModule>().end());
    setModules(allModules);
    TabSet allTabs(allCases<ModuleTab>().begin(), allCases<ModuleTab>().end());
    setTabs(allTabs);
    // These values match the member's default initialiser.
    setStandby({180, true, false});
    setLaunchNote(std::nullopt);
    // This call can fail through the login-item callback and leave launchAtLogin_ true. The branch
    // below keeps that state stored.
    setLaunchAtLogin(false);
    setLanguage(AppLanguage::system);
    setShowsSetup(true);
    setTimerSound(NotificationSound::glass);

    defaults_.remove(Keys::timerSound);
    for (NotchModule module : allCases<NotchModule>()) {
        defaults_.remove(Keys::module(module));
    }
    for (ModuleTab tab : allCases<ModuleTab>()) {
        defaults_.remove(Keys::tab(tab));
    }
    // A login item that could not be removed still starts the program: keep saying so.
    if (launchAtLogin_) {
        defaults_.setValue(Keys::launchAtLogin, true);
    } else {
        defaults_.remove(Keys::launchAtLogin);
    }
    for (const QString& key : {Keys::showsSetup, Keys::language, StandbySettings::Keys::delay,
                               StandbySettings::Keys::enabled, StandbySettings::Keys::lockScreen,
                               Keys::appleLanguages}) {
        defaults_.remove(key);
    }
}

} // namespace quillmere
