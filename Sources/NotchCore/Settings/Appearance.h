#pragma once

#include "NotchCore/Settings/AccentTint.h"
#include "NotchCore/Settings/ClosedStyle.h"
#include "NotchCore/Settings/CornerStyle.h"
#include "NotchCore/Settings/Density.h"
#include "NotchCore/Settings/MotionSpeed.h"
#include "NotchCore/Settings/NotchTheme.h"
#include "NotchCore/Settings/PanelScale.h"
#include "NotchCore/Settings/ScreenTarget.h"
#include "NotchCore/Settings/StartPage.h"
#include "NotchCore/Settings/SwipeFingers.h"
#include "NotchCore/Support/NotchColor.h"
#include "NotchCore/System/HotKeyCombo.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>

namespace quillmere {

class DefaultsStore;

// How the panel looks and is navigated: 22 settings kept under "appearance." keys, written
// through the moment they change, plus the desktop's dark flag in memory. Every view reads the
// derived metrics below instead of fixed sizes. Main thread only.
//
// Two ways to follow changes: each setting's <name>Changed() signal, emitted on a real change
// after the value was written; and `observe`, whose callbacks run once per persisted change
// (after the write), once at the end of a reset, and on a change of the dark flag while the theme
// follows the desktop.
//
// Reading: an option is its stored raw text (anything else gives the default); a Boolean is the
// store's Boolean reading of whatever is stored (the default when absent or unreadable); the
// hover delay is the store's number snapped to an allowed delay (0 when unreadable); a hot key is
// its stored text when that parses to a valid combination.
class Appearance : public QObject {
    Q_OBJECT

public:
    struct Keys {
        static inline const QString theme = QStringLiteral("appearance.theme");
        static inline const QString tint = QStringLiteral("appearance.tint");
        static inline const QString corner = QStringLiteral("appearance.corner");
        static inline const QString scale = QStringLiteral("appearance.scale");
        static inline const QString density = QStringLiteral("appearance.density");
        static inline const QString speed = QStringLiteral("appearance.speed");
        static inline const QString closed = QStringLiteral("appearance.closed");
        static inline const QString screen = QStringLiteral("appearance.screen");
        static inline const QString hover = QStringLiteral("appearance.opensOnHover");
        static inline const QString delay = QStringLiteral("appearance.hoverDelay");
        static inline const QString shadow = QStringLiteral("appearance.showsShadow");
        static inline const QString swipe = QStringLiteral("appearance.swipe");
        static inline const QString arrows = QStringLiteral("appearance.arrowKeys");
        static inline const QString numbers = QStringLiteral("appearance.numberKeys");
        static inline const QString scroll = QStringLiteral("appearance.scrollPaging");
        static inline const QString vertical = QStringLiteral("appearance.verticalGesture");
        static inline const QString wrap = QStringLiteral("appearance.wrapsPages");
        static inline const QString tabs = QStringLiteral("appearance.tabPaging");
        static inline const QString haptics = QStringLiteral("appearance.haptics");
        static inline const QString start = QStringLiteral("appearance.startPage");
        static inline const QString hotKey = QStringLiteral("appearance.hotKey");
        static inline const QString voiceKey = QStringLiteral("appearance.voiceHotKey");

        // The 22 keys in load and removal order.
        static const QStringList& all();
    };

    // The hover delays offered, in seconds; `hoverDelay` always holds one of them.
    static constexpr std::array<double, 6> allowedDelays{0, 0.08, 0.14, 0.25, 0.4, 0.6};

    // Loads every setting from `defaults`, which must outlive the object. Writes only a valid
    // stored hot key back in its canonical text.
    explicit Appearance(DefaultsStore& defaults, QObject* parent = nullptr);

    // The process's settings, over the application's settings file.
    static Appearance& shared();

    NotchTheme theme() const { return theme_; }
    void setTheme(NotchTheme value);
    AccentTint tint() const { return tint_; }
    void setTint(AccentTint value);
    CornerStyle corner() const { return corner_; }
    void setCorner(CornerStyle value);
    PanelScale scale() const { return scale_; }
    void setScale(PanelScale value);
    Density density() const { return density_; }
    void setDensity(Density value);
    MotionSpeed speed() const { return speed_; }
    void setSpeed(MotionSpeed value);
    ClosedStyle closedStyle() const { return closedStyle_; }
    void setClosedStyle(ClosedStyle value);
    ScreenTarget screen() const { return screen_; }
    void setScreen(ScreenTarget value);
    bool opensOnHover() const { return opensOnHover_; }
    void setOpensOnHover(bool value);
    double hoverDelay() const { return hoverDelay_; }
    // Stores the nearest allowed delay. A value outside the list is written, and the observers
    // told, even when its nearest delay is the one already held.
    void setHoverDelay(double value);
    SwipeFingers swipe() const { return swipe_; }
    void setSwipe(SwipeFingers value);
    bool arrowKeys() const { return arrowKeys_; }
    void setArrowKeys(bool value);
    bool numberKeys() const { return numberKeys_; }
    void setNumberKeys(bool value);
    bool scrollPaging() const { return scrollPaging_; }
    void setScrollPaging(bool value);
    bool verticalGesture() const { return verticalGesture_; }
    void setVerticalGesture(bool value);
    bool wrapsPages() const { return wrapsPages_; }
    void setWrapsPages(bool value);
    bool tabPaging() const { return tabPaging_; }
    void setTabPaging(bool value);
    bool haptics() const { return haptics_; }
    void setHaptics(bool value);
    // No hot key is stored as the empty text, the key kept.
    std::optional<HotKeyCombo> hotKey() const { return hotKey_; }
    void setHotKey(const std::optional<HotKeyCombo>& value);
    std::optional<HotKeyCombo> voiceHotKey() const { return voiceHotKey_; }
    void setVoiceHotKey(const std::optional<HotKeyCombo>& value);
    StartPage startPage() const { return startPage_; }
    void setStartPage(StartPage value);
    bool showsShadow() const { return showsShadow_; }
    void setShowsShadow(bool value);

    // Whether the desktop is dark; not stored. Set by the application.
    bool systemIsDark() const { return systemIsDark_; }
    void setSystemIsDark(bool value);

    // Appends a callback; callbacks run in the order added and are never removed, so one that
    // refers to an object must check that the object is still there.
    void observe(std::function<void()> observer);

    // Every stored setting back to its default, all 22 keys removed, then each observer once.
    void reset();

    // Derived metrics, computed from the current settings at every call. Lengths round to whole
    // points, halves away from zero.
    bool isDark() const;
    NotchColor accentColor() const;
    double panelWidth() const;
    double expandedCornerRadius() const;
    double closedCornerRadius() const;
    double contentHeight(double height) const;
    double padding(double length) const;
    double fontSize(double size) const;
    // Never below 2 points.
    double innerRadius(double radius) const;
    // nullopt while the panel opens on a click instead of on hover.
    std::optional<double> effectiveHoverDelay() const;
    // Not rounded; 0 when animations are off.
    double duration(double seconds) const;

signals:
    void themeChanged();
    void tintChanged();
    void cornerChanged();
    void scaleChanged();
    void densityChanged();
    void speedChanged();
    void closedStyleChanged();
    void screenChanged();
    void opensOnHoverChanged();
    void hoverDelayChanged();
    void swipeChanged();
    void arrowKeysChanged();
    void numberKeysChanged();
    void scrollPagingChanged();
    void verticalGestureChanged();
    void wrapsPagesChanged();
    void tabPagingChanged();
    void hapticsChanged();
    void hotKeyChanged();
    void voiceHotKeyChanged();
    void startPageChanged();
    void showsShadowChanged();
    void systemIsDarkChanged();

private:
    template <typename T>
    void assign(T& field, const T& value, const QString& key, const QVariant& stored,
                void (Appearance::*changed)());
    template <typename Option> Option readOption(const QString& key, Option fallback) const;
    bool readBool(const QString& key, bool fallback) const;
    void commit(const QString& key, const QVariant& stored);
    void notifyObservers();

    DefaultsStore& defaults_;
    NotchTheme theme_ = NotchTheme::black;
    AccentTint tint_ = AccentTint::violet;
    CornerStyle corner_ = CornerStyle::soft;
    PanelScale scale_ = PanelScale::regular;
    Density density_ = Density::regular;
    MotionSpeed speed_ = MotionSpeed::regular;
    ClosedStyle closedStyle_ = ClosedStyle::rich;
    ScreenTarget screen_ = ScreenTarget::notch;
    bool opensOnHover_ = true;
    double hoverDelay_ = 0.14;
    SwipeFingers swipe_ = SwipeFingers::two;
    bool arrowKeys_ = true;
    bool numberKeys_ = true;
    bool scrollPaging_ = true;
    bool verticalGesture_ = true;
    bool wrapsPages_ = false;
    bool tabPaging_ = true;
    bool haptics_ = true;
    std::optional<HotKeyCombo> hotKey_;
    std::optional<HotKeyCombo> voiceHotKey_;
    StartPage startPage_ = StartPage::last;
    bool showsShadow_ = true;
    bool systemIsDark_ = true;
    QList<std::function<void()>> observers_;
    bool isResetting_ = false;
};

} // namespace quillmere
