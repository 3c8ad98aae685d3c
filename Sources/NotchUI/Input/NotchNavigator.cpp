/*
 * Turns keys, wheel steps and page requests on the open panel into page moves, calculator input
 * and collapse. It also manages the hover keys: arm registers a set of global keys with
 * HotKeyCenter for what the panel shows, and disableHoverKeys, suspension and the hold timer give
 * them back. hoverKeysArmed_ says the ids in hoverKeys_ are registered, and wantedBack_ says they
 * should return when suspension ends. Every callback handed to the registry or scheduler holds a
 * QPointer and does nothing once the navigator is gone.
 */
#include "NotchUI/Input/NotchNavigator.h"

#include "NotchCore/Input/HapticFeedback.h"
#include "NotchCore/Input/SilentHapticFeedback.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/System/KeyCode.h"
#include "NotchCore/System/X11KeyMap.h"
#include "NotchUI/NotchPanel.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

// The virtual key code and modifier bits of a menu item's key; nullopt for a key without a
// Latin-1 character of its own (the Qt key of such a character is its keysym).
std::optional<std::pair<quint32, quint32>> hoverKey(const QKeySequence& keys) {
    if (keys.count() != 1) {
        return std::nullopt;
    }
    const QKeyCombination combination = keys[0];
    const auto key = quint32(combination.key());
    // Qt keys of Latin-1 characters equal the character code, so Ctrl+Q (key 0x51) is looked up in
    // X11KeyMap. Escape or F1 lie far above 0xff and yield nullopt.
    const std::optional<quint32> code =
        key >= 0x20 && key <= 0xff ? X11KeyMap::keyCode(key) : std::nullopt;
    if (!code) {
        return std::nullopt;
    }
    return std::pair{*code, NotchContainerView::carbonModifiers(combination.keyboardModifiers())};
}

} // namespace

NotchNavigator::NotchNavigator(NotchState& state, const Appearance& appearance,
                               HotKeyCenter& hotKeys, Scheduler& scheduler, HapticFeedback& haptics,
                               QObject* parent)
    : QObject(parent), state_(state), appearance_(appearance), hotKeys_(hotKeys), haptics_(haptics),
      input_(appearance), hold_(scheduler, [self = QPointer<NotchNavigator>(this)] {
          if (self) {
              self->releaseHeldKeys();
          }
      }) {}

NotchNavigator::NotchNavigator(NotchState& state, QObject* parent)
    : NotchNavigator(state, Appearance::shared(), HotKeyCenter::shared(), QtScheduler::shared(),
                     SilentHapticFeedback::shared(), parent) {}

NotchNavigator::~NotchNavigator() {
    // Stops the hold and gives back any registered ids, so none outlives the navigator.
    hold_.cancel();
    if (hoverKeysArmed_) {
        hotKeys_.unregister(hoverKeys_);
    }
}

bool NotchNavigator::isExpanded() const {
    return state_.mode() == NotchMode::expanded;
}

bool NotchNavigator::acceptsSwipe() const {
    return isExpanded() && showsPages() && isEnabled(appearance_.swipe());
}

bool NotchNavigator::handleKey(quint16 keyCode, quint32 modifiers) {
    if (suspended_) {
        return false;
    }
    const KeyOutcome outcome = input_.key(keyCode, modifiers, isExpanded(), isCalculating());
    // The calculator is tried first with a character it may claim. When calculatorInput is unset
    // or declines it, the fallback action from NavigationInput runs instead.
    if (outcome.calculator && calculatorInput && calculatorInput(*outcome.calculator)) {
        return true;
    }
    return perform(outcome.fallback);
}

bool NotchNavigator::handleWheel(double deltaX, double deltaY, double timestamp) {
    return perform(input_.wheel(deltaX, deltaY, timestamp, isExpanded()));
}

bool NotchNavigator::perform(const NavigationAction& action) {
    using Kind = NavigationAction::Kind;
    // Collapse is handled before the pages check, so it works over the device panel or the empty
    // hint too.
    if (action.kind == Kind::collapse) {
        collapse();
        return true;
    }
    if (!showsPages()) {
        // The content shown instead of the pages gets every other input.
        return false;
    }
    switch (action.kind) {
    case Kind::page:
        pageBy(action.value);
        return true;
    case Kind::select:
        pageTo(action.value);
        return true;
    case Kind::consume:
        return true;
    case Kind::ignore:
    case Kind::collapse:
        break;
    }
    return false;
}

void NotchNavigator::pageBy(int step) {
    move([this, step] { return advance ? advance(step) : state_.advancePage(step); });
}

void NotchNavigator::pageTo(int index) {
    move([this, index] { return state_.selectPage(index); });
}

void NotchNavigator::move(const std::function<bool()>& step) {
    if (!isExpanded() || !showsPages()) {
        return;
    }
    // Extended before the step, so every attempt to move counts as use of the keys, even one where
    // nothing moved.
    hold_.extend();
    // The root view animates the page change with the page spring.
    if (!step()) {
        return;
    }
    if (appearance_.haptics()) {
        haptics_.alignment();
    }
    // A move may land on or leave the calculator page, which needs the other key set.
    refreshHoverKeys();
}

void NotchNavigator::collapse() {
    disableHoverKeys();
    if (onCollapse) {
        onCollapse();
    }
}

void NotchNavigator::add(std::optional<quint32> id) {
    if (id) {
        hoverKeys_.append(*id);
    } else {
        ++hoverKeysRejected_;
    }
}

void NotchNavigator::enableHoverKeys() {
    hold_.cancel();
    if (suspended_) {
        // Recorded instead of arming, so the end of suspension arms only if the panel was expanded
        // when asked.
        wantedBack_ = isExpanded();
        return;
    }
    arm();
}

void NotchNavigator::arm() {
    // Arming twice would register duplicates, so an armed set stays until it is given back. A
    // collapsed panel gets no keys.
    if (hoverKeysArmed_ || !isExpanded()) {
        return;
    }
    hoverKeysArmed_ = true;
    // Snapshot of which set is registered, compared by refreshHoverKeys with isCalculating.
    hoverKeysForCalculator_ = isCalculating();
    hoverKeysRejected_ = 0;

    const QPointer<NotchNavigator> self(this);
    const auto key = [this](quint32 code, quint32 modifiers, std::function<void()> action) {
        add(hotKeys_.registerKey(code, modifiers, std::move(action)));
    };
    const auto closing = [self] {
        if (self) {
            self->disableHoverKeys();
            if (self->onCollapse) {
                self->onCollapse();
            }
        }
    };

    if (hoverKeysForCalculator_) {
        for (const KeyCode::CalcKey& calc : KeyCode::calculator()) {
            key(calc.code, calc.modifiers, [self, character = calc.character] {
                if (!self) {
                    return;
                }
                self->hold_.extend();
                if (self->calculatorInput) {
                    self->calculatorInput(character);
                }
            });
        }
    }
    if (appearance_.arrowKeys()) {
        key(KeyCode::leftArrow, 0, [self] {
            if (self) {
                self->pageBy(-1);
            }
        });
        key(KeyCode::rightArrow, 0, [self] {
            if (self) {
                self->pageBy(1);
            }
        });
    }
    if (appearance_.verticalGesture()) {
        key(KeyCode::upArrow, 0, closing);
    }
    // Digits are left out while the calculator shows, since it takes them itself. They are capped
    // by pages and digit codes: with 3 pages, only indices 0 to 2 get keys.
    if (appearance_.numberKeys() && !hoverKeysForCalculator_) {
        const int count = std::min<int>(state_.pages().size(), int(KeyCode::digits.size()));
        for (int i = 0; i < count; ++i) {
            key(KeyCode::digits[i], 0, [self, i] {
                if (self) {
                    self->pageTo(i);
                }
            });
        }
    }
    key(KeyCode::escape, 0, closing);
    if (onMenuKey) {
        key(KeyCode::menu, 0, [self] {
            if (self && self->onMenuKey) {
                // Copied before the call, so the running function survives the callback clearing
                // or replacing onMenuKey.
                const auto open = self->onMenuKey;
                open();
            }
        });
    }

    // Items deleted since setMenuItems read as null and are skipped, as are shortcuts that
    // hoverKey cannot map.
    for (const QPointer<QAction>& item : menuItems_) {
        const auto combination = item ? hoverKey(item->shortcut()) : std::nullopt;
        if (combination) {
            key(combination->first, combination->second, [item] {
                if (item) {
                    item->trigger();
                }
            });
        }
    }

    // Any refusal is logged at critical level with its count.
    if (hoverKeysRejected_ < 1) {
        qCInfo(Log::window()).noquote()
            << QStringLiteral("Клавиши панели: занято %1").arg(hoverKeys_.size());
    } else {
        qCCritical(Log::window()).noquote()
            << QStringLiteral("Клавиши панели: занято %1, отказано %2 — сочетание держит другое "
                              "приложение")
                   .arg(hoverKeys_.size())
                   .arg(hoverKeysRejected_);
    }
}

void NotchNavigator::setMenuItems(const QList<QAction*>& items) {
    menuItems_.clear();
    for (QAction* item : items) {
        menuItems_.append(item);
    }
}

void NotchNavigator::disableHoverKeys() {
    hold_.cancel();
    // Cleared even when nothing is armed, so a leave or collapse during suspension keeps the keys
    // from coming back.
    wantedBack_ = false;
    if (!hoverKeysArmed_) {
        return;
    }
    hotKeys_.unregister(hoverKeys_);
    qCInfo(Log::window()).noquote()
        << QStringLiteral("Клавиши панели отпущены: %1").arg(hoverKeys_.size());
    hoverKeys_.clear();
    hoverKeysArmed_ = false;
}

void NotchNavigator::setSuspended(bool suspended) {
    if (suspended == suspended_) {
        return;
    }
    suspended_ = suspended;
    if (suspended) {
        // The keys are let go, but the hold is not cancelled. If it runs out meanwhile,
        // releaseHeldKeys clears wantedBack_ and nothing returns.
        wantedBack_ = hoverKeysArmed_;
        if (hoverKeysArmed_) {
            hotKeys_.unregister(hoverKeys_);
            qCInfo(Log::window()).noquote()
                << QStringLiteral("Клавиши панели отпущены на время экрана ожидания: %1")
                       .arg(hoverKeys_.size());
            hoverKeys_.clear();
            hoverKeysArmed_ = false;
        }
        return;
    }
    // A running hold goes on counting from where it was.
    if (std::exchange(wantedBack_, false)) {
        arm();
    }
}

void NotchNavigator::holdHoverKeys() {
    enableHoverKeys();
    hold_.start();
}

void NotchNavigator::rearm() {
    // enableHoverKeys cancels the hold, so a hold that was running is started again after
    // re-registering.
    const bool holding = hold_.isRunning();
    disableHoverKeys();
    enableHoverKeys();
    if (holding) {
        hold_.start();
    }
}

void NotchNavigator::refreshHoverKeys() {
    // Only a switch between the calculator set and the normal set needs new registrations.
    if (hoverKeysArmed_ && hoverKeysForCalculator_ != isCalculating()) {
        rearm();
    }
}

void NotchNavigator::rebuildHoverKeys() {
    if (hoverKeysArmed_) {
        rearm();
    }
}

void NotchNavigator::releaseHeldKeys() {
    qCInfo(Log::window()) << "Срок перехвата вышел — клавиши возвращаются системе";
    disableHoverKeys();
}

} // namespace quillmere
