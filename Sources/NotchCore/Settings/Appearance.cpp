/*
 * Holds the panel's look and input settings, loaded from a DefaultsStore in the constructor and
 * written back on each change. Each setter funnels through assign, or through its own steps for
 * the hover delay: compare, store the field, write the key, emit the Qt signal, then call plain
 * observers unless a reset is running. reset runs all setters under isResetting_, removes every
 * key and notifies observers once. The remaining getters derive sizes, radii and timings from the
 * current options.
 */
#include "NotchCore/Settings/Appearance.h"

#include "NotchCore/Settings/AllowedValues.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

QString hotKeyText(const std::optional<HotKeyCombo>& combo) {
    // No combo is stored as empty text.
    return combo ? combo->storage() : QString();
}

} // namespace

const QStringList& Appearance::Keys::all() {
    // The keys reset removes; a setting whose key is missing here stays stored after a reset.
    static const QStringList keys{theme, tint,  corner,  scale, density, speed,   closed, screen,
                                  hover, delay, shadow,  swipe, arrows,  numbers, scroll, vertical,
                                  wrap,  tabs,  haptics, start, hotKey,  voiceKey};
    return keys;
}

Appearance::Appearance(DefaultsStore& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    // Each option falls back to its default when the key is absent or holds text that names no
    // case.
    theme_ = readOption(Keys::theme, NotchTheme::black);
    tint_ = readOption(Keys::tint, AccentTint::violet);
    corner_ = readOption(Keys::corner, CornerStyle::soft);
    scale_ = readOption(Keys::scale, PanelScale::regular);
    density_ = readOption(Keys::density, Density::regular);
    speed_ = readOption(Keys::speed, MotionSpeed::regular);
    closedStyle_ = readOption(Keys::closed, ClosedStyle::rich);
    screen_ = readOption(Keys::screen, ScreenTarget::notch);
    opensOnHover_ = readBool(Keys::hover, true);
    // Only a stored key is read; a stored value that is not a number reads as 0 and is snapped
    // like any other, otherwise hoverDelay_ keeps its initial value.
    if (defaults_.contains(Keys::delay)) {
        hoverDelay_ = nearestAllowed(defaults_.doubleValue(Keys::delay).value_or(0), allowedDelays);
    }
    showsShadow_ = readBool(Keys::shadow, true);
    swipe_ = readOption(Keys::swipe, SwipeFingers::two);
    arrowKeys_ = readBool(Keys::arrows, true);
    numberKeys_ = readBool(Keys::numbers, true);
    scrollPaging_ = readBool(Keys::scroll, true);
    verticalGesture_ = readBool(Keys::vertical, true);
    wrapsPages_ = readBool(Keys::wrap, false);
    tabPaging_ = readBool(Keys::tabs, true);
    haptics_ = readBool(Keys::haptics, true);
    startPage_ = readOption(Keys::start, StartPage::last);
    // Through the setters: a valid stored key is written back in its canonical text. Nobody
    // observes yet, so nobody is told.
    setHotKey(HotKeyCombo::stored(defaults_.stringValue(Keys::hotKey)));
    setVoiceHotKey(HotKeyCombo::stored(defaults_.stringValue(Keys::voiceKey)));
}

Appearance& Appearance::shared() {
    // Function-local statics are built on first call; the store is built first, so it outlives the
    // appearance that holds a reference to it.
    static SettingsDefaultsStore store;
    static Appearance appearance(store);
    return appearance;
}

template <typename Option>
Option Appearance::readOption(const QString& key, Option fallback) const {
    // Text that names no case of Option, including that of an absent key, gives the fallback.
    return fromRawValue<Option>(defaults_.stringValue(key)).value_or(fallback);
}

bool Appearance::readBool(const QString& key, bool fallback) const {
    return defaults_.boolValue(key).value_or(fallback);
}

template <typename T>
void Appearance::assign(T& field, const T& value, const QString& key, const QVariant& stored,
                        void (Appearance::*changed)()) {
    // An equal value returns early: no write, no signal and no observer call.
    if (field == value) {
        return;
    }
    field = value;
    defaults_.setValue(key, stored);
    // The signal is the member function passed in by the setter, emitted before the observers run.
    emit(this->*changed)();
    if (!isResetting_) {
        notifyObservers();
    }
}

// Writes a key that has no field here and tells observers, as assign does after a change.
void Appearance::commit(const QString& key, const QVariant& stored) {
    defaults_.setValue(key, stored);
    if (!isResetting_) {
        notifyObservers();
    }
}

void Appearance::notifyObservers() {
    // Over a copy: an observer added meanwhile is first called next time.
    const auto observers = observers_;
    for (const auto& observer : observers) {
        observer();
    }
}

void Appearance::setTheme(NotchTheme value) {
    assign(theme_, value, Keys::theme, rawValue(value), &Appearance::themeChanged);
}
void Appearance::setTint(AccentTint value) {
    assign(tint_, value, Keys::tint, rawValue(value), &Appearance::tintChanged);
}
void Appearance::setCorner(CornerStyle value) {
    assign(corner_, value, Keys::corner, rawValue(value), &Appearance::cornerChanged);
}
void Appearance::setScale(PanelScale value) {
    assign(scale_, value, Keys::scale, rawValue(value), &Appearance::scaleChanged);
}
void Appearance::setDensity(Density value) {
    assign(density_, value, Keys::density, rawValue(value), &Appearance::densityChanged);
}
void Appearance::setSpeed(MotionSpeed value) {
    assign(speed_, value, Keys::speed, rawValue(value), &Appearance::speedChanged);
}
void Appearance::setClosedStyle(ClosedStyle value) {
    assign(closedStyle_, value, Keys::closed, rawValue(value), &Appearance::closedStyleChanged);
}
void Appearance::setScreen(ScreenTarget value) {
    assign(screen_, value, Keys::screen, rawValue(value), &Appearance::screenChanged);
}
void Appearance::setOpensOnHover(bool value) {
    assign(opensOnHover_, value, Keys::hover, value, &Appearance::opensOnHoverChanged);
}

void Appearance::setHoverDelay(double value) {
    const double snapped = nearestAllowed(value, allowedDelays);
    // A value already in the list is an ordinary assignment; any other one passes through the
    // raw value first, so it always counts as a change to the snapped delay.
    const bool inList = snapped == value;
    if (inList && snapped == hoverDelay_) {
        return;
    }
    // An off-list value that snaps to the current delay rewrites the key and calls the observers,
    // but emits no signal because the delay did not move; for example, if the current delay is
    // 0.14 and the caller passes 0.14, the early return above is taken instead.
    const bool differs = snapped != hoverDelay_;
    hoverDelay_ = snapped;
    defaults_.setValue(Keys::delay, snapped);
    if (differs) {
        emit hoverDelayChanged();
    }
    if (!isResetting_) {
        notifyObservers();
    }
}

void Appearance::setSwipe(SwipeFingers value) {
    assign(swipe_, value, Keys::swipe, rawValue(value), &Appearance::swipeChanged);
}
void Appearance::setArrowKeys(bool value) {
    assign(arrowKeys_, value, Keys::arrows, value, &Appearance::arrowKeysChanged);
}
void Appearance::setNumberKeys(bool value) {
    assign(numberKeys_, value, Keys::numbers, value, &Appearance::numberKeysChanged);
}
void Appearance::setScrollPaging(bool value) {
    assign(scrollPaging_, value, Keys::scroll, value, &Appearance::scrollPagingChanged);
}
void Appearance::setVerticalGesture(bool value) {
    assign(verticalGesture_, value, Keys::vertical, value, &Appearance::verticalGestureChanged);
}
void Appearance::setWrapsPages(bool value) {
    assign(wrapsPages_, value, Keys::wrap, value, &Appearance::wrapsPagesChanged);
}
void Appearance::setTabPaging(bool value) {
    assign(tabPaging_, value, Keys::tabs, value, &Appearance::tabPagingChanged);
}
void Appearance::setHaptics(bool value) {
    assign(haptics_, value, Keys::haptics, value, &Appearance::hapticsChanged);
}
void Appearance::setHotKey(const std::optional<HotKeyCombo>& value) {
    assign(hotKey_, value, Keys::hotKey, hotKeyText(value), &Appearance::hotKeyChanged);
}
void Appearance::setVoiceHotKey(const std::optional<HotKeyCombo>& value) {
    assign(voiceHotKey_, value, Keys::voiceKey, hotKeyText(value), &Appearance::voiceHotKeyChanged);
}
void Appearance::setStartPage(StartPage value) {
    assign(startPage_, value, Keys::start, rawValue(value), &Appearance::startPageChanged);
}
void Appearance::setShowsShadow(bool value) {
    assign(showsShadow_, value, Keys::shadow, value, &Appearance::showsShadowChanged);
}

void Appearance::setSystemIsDark(bool value) {
    // The system's dark mode changes isDark only under the system theme, so only then are
    // observers told; the signal is emitted in every case.
    if (systemIsDark_ == value) {
        return;
    }
    systemIsDark_ = value;
    emit systemIsDarkChanged();
    if (theme_ == NotchTheme::system) {
        notifyObservers();
    }
}

void Appearance::observe(std::function<void()> observer) {
    observers_.append(std::move(observer));
}

void Appearance::reset() {
    // While set, each setter still writes and signals but skips observers; they are called once at
    // the end.
    isResetting_ = true;
    setTheme(NotchTheme::black);
    setTint(AccentTint::violet);
    setCorner(CornerStyle::soft);
    setScale(PanelScale::regular);
    setDensity(Density::regular);
    setSpeed(MotionSpeed::regular);
    setClosedStyle(ClosedStyle::rich);
    setScreen(ScreenTarget::notch);
    setOpensOnHover(true);
    setHoverDelay(0.14);
    setShowsShadow(true);
    setSwipe(SwipeFingers::two);
    setArrowKeys(true);
    setNumberKeys(true);
    setScrollPaging(true);
    setVerticalGesture(true);
    setWrapsPages(false);
    setTabPaging(true);
    setHaptics(true);
    setStartPage(StartPage::last);
    setHotKey(std::nullopt);
    setVoiceHotKey(std::nullopt);
    // Removing the keys after the setters wrote them leaves none stored, so the next load takes
    // each fallback in the constructor.
    for (const QString& key : Keys::all()) {
        defaults_.remove(key);
    }
    isResetting_ = false;
    notifyObservers();
}

bool Appearance::isDark() const {
    // Every theme other than system counts as dark.
    return theme_ == NotchTheme::system ? systemIsDark_ : true;
}

NotchColor Appearance::accentColor() const {
    return ink(tint_).resolved(isDark());
}

double Appearance::panelWidth() const {
    return width(scale_);
}

double Appearance::expandedCornerRadius() const {
    return expandedRadius(corner_);
}

double Appearance::closedCornerRadius() const {
    return closedRadius(corner_);
}

double Appearance::contentHeight(double height) const {
    // Scaled by the panel size, then by the density, and rounded once at the end.
    return std::round((heightFactor(scale_) * height) * contentHeightFactor(density_));
}

double Appearance::padding(double length) const {
    return std::round(factor(density_) * length);
}

double Appearance::fontSize(double size) const {
    return std::round(textFactor(scale_) * size);
}

double Appearance::innerRadius(double radius) const {
    // Held at 2 or more after rounding, however small the radius or the factors.
    return std::max(2.0, std::round((innerFactor(corner_) * radius) * heightFactor(scale_)));
}

std::optional<double> Appearance::effectiveHoverDelay() const {
    // With hover opening off there is no delay at all, which differs from a delay of zero.
    if (!opensOnHover_) {
        return std::nullopt;
    }
    return hoverDelay_;
}

double Appearance::duration(double seconds) const {
    // The animation length scaled by the motion speed, left unrounded.
    return factor(speed_) * seconds;
}

} // namespace quillmere
