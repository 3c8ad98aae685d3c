/*
 * Maps raw drags, wheel steps and keys to NavigationAction values, reading the Appearance settings
 * at each call. Only wheel() changes state, through lastWheel. key() pairs a calculator character
 * lookup with the navigation meaning that navigation() computes.
 */
#include "NotchCore/Input/NavigationInput.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/System/KeyCode.h"

#include <algorithm>
#include <cmath>

namespace quillmere {

NavigationInput::NavigationInput() : NavigationInput(Appearance::shared()) {}

NavigationInput::NavigationInput(const Appearance& appearance) : appearance_(&appearance) {}

NavigationAction NavigationInput::drag(double dx, double dy, bool expanded) const {
    if (!expanded) {
        return NavigationAction::ignore();
    }
    const double ax = std::abs(dx);
    const double ay = std::abs(dy);
    // Horizontal wins only past the threshold and when it beats the vertical by the ratio: dx −30,
    // dy 10 gives 14 < 30, so the next page (+1); dx −30, dy 25 gives 35, so no page turn.
    if (ax > dragThreshold && ay * axisRatio < ax) {
        return NavigationAction::page(dx < 0 ? 1 : -1);
    }
    // dy must be negative (upwards) past the threshold, so a downward drag never collapses.
    if (appearance_->verticalGesture() && ax * axisRatio < ay && dy < -dragThreshold) {
        return NavigationAction::collapse();
    }
    return NavigationAction::ignore();
}

NavigationAction NavigationInput::wheel(double deltaX, double deltaY, double timestamp,
                                        bool expanded) {
    if (!expanded || !appearance_->scrollPaging()) {
        return NavigationAction::ignore();
    }
    // The dominant axis; a tie takes the vertical delta.
    const double v = std::abs(deltaY) < std::abs(deltaX) ? deltaX : deltaY;
    // Written negated so that a NaN delta is ignored along with small ones.
    if (!(std::abs(v) > 0.5)) {
        return NavigationAction::ignore();
    }
    // A step within the interval of the last turn is swallowed and does not renew lastWheel: after
    // a turn at 1.0, a step at 1.2 is consumed and one at 1.3 turns the page.
    if (timestamp - lastWheel <= wheelInterval) {
        return NavigationAction::consume();
    }
    lastWheel = timestamp;
    return NavigationAction::page(v < 0 ? 1 : -1);
}

KeyOutcome NavigationInput::key(quint16 keyCode, quint32 modifiers, bool expanded,
                                bool calculating) const {
    if (!expanded) {
        return {std::nullopt, NavigationAction::ignore()};
    }
    KeyOutcome outcome;
    if (calculating) {
        const auto& keys = KeyCode::calculator();
        const auto it = std::find_if(keys.cbegin(), keys.cend(), [&](const KeyCode::CalcKey& k) {
            return k.code == keyCode && k.modifiers == modifiers;
        });
        if (it != keys.cend()) {
            outcome.calculator = it->character;
        }
    }
    // Any modifier makes the fallback ignore, so a modified arrow or Escape keeps its usual
    // handling.
    outcome.fallback =
        modifiers != 0 ? NavigationAction::ignore() : navigation(keyCode, calculating);
    return outcome;
}

NavigationAction NavigationInput::navigation(quint16 keyCode, bool calculating) const {
    if (keyCode == KeyCode::escape) {
        return NavigationAction::collapse();
    }
    if (appearance_->arrowKeys()) {
        if (keyCode == KeyCode::rightArrow) {
            return NavigationAction::page(1);
        }
        if (keyCode == KeyCode::leftArrow) {
            return NavigationAction::page(-1);
        }
    }
    // Up arrow collapses whether or not arrowKeys is on; it depends only on the vertical gesture
    // setting.
    if (keyCode == KeyCode::upArrow && appearance_->verticalGesture()) {
        return NavigationAction::collapse();
    }
    // While the calculator shows, digit keys get no page meaning; otherwise the page index is the
    // digit's position in KeyCode::digits.
    if (appearance_->numberKeys() && !calculating) {
        const auto& digits = KeyCode::digits;
        const auto it = std::find(digits.cbegin(), digits.cend(), quint32(keyCode));
        if (it != digits.cend()) {
            return NavigationAction::select(int(it - digits.cbegin()));
        }
    }
    return NavigationAction::ignore();
}

} // namespace quillmere
