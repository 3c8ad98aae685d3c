#pragma once

#include "NotchCore/Input/ScrollSample.h"

#include <QList>

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

namespace quillmere {

// The pager's answer to one event: the events to pass on now, in order, and a page step.
template <typename Event> struct ScrollOutcome {
    QList<Event> deliver;
    std::optional<int> page;

    friend bool operator==(const ScrollOutcome&, const ScrollOutcome&) = default;
};

// Follows the phases of touchpad scroll gestures and decides, within the first few points, whether
// a gesture is a horizontal page swipe or ordinary scrolling. A swipe's events, and the momentum
// after it, are swallowed and give one page step; a scroll's events, held back while undecided,
// are released to the content in their order. Mouse wheels and events without phases pass.
template <typename Event> class ScrollPager {
public:
    static constexpr double decision = 8;  // points of travel before the direction is decided
    static constexpr double distance = 50; // horizontal points that turn the page
    static constexpr double axisRatio = 1.4;

    using Outcome = ScrollOutcome<Event>;
    using Phase = ScrollSample::Phase;

    // `paging`: whether this event may turn pages (the caller's view of the pointer and panel).
    Outcome feed(const ScrollSample& s, const Event& e, bool paging) {
        if (!s.precise || (s.phase == Phase::none && s.momentum == Phase::none)) {
            return pass(e);
        }
        if (s.momentum != Phase::none) {
            if (!ownsMomentum_) {
                return pass(e);
            }
            if (s.momentum == Phase::ended || s.momentum == Phase::cancelled) {
                ownsMomentum_ = false;
            }
            return {};
        }
        switch (s.phase) {
        case Phase::mayBegin:
            if (!paging) {
                stage_ = Idle{};
                return pass(e);
            }
            stage_ = Pending{{e}, 0, 0};
            return {};
        case Phase::began: {
            Pending pending;
            if (auto* p = std::get_if<Pending>(&stage_)) {
                pending = std::move(*p);
            }
            pending.held.append(e);
            pending.dx += s.dx;
            pending.dy += s.dy;
            if (!paging) {
                stage_ = Idle{};
                return {std::move(pending.held), std::nullopt};
            }
            return decide(std::move(pending));
        }
        case Phase::changed:
        case Phase::stationary:
            if (auto* p = std::get_if<Paging>(&stage_)) {
                p->dx += s.dx;
                if (!p->fired && paging && std::abs(p->dx) >= distance) {
                    p->fired = true;
                    return {{}, p->dx < 0 ? 1 : -1};
                }
                return {};
            }
            if (auto* p = std::get_if<Pending>(&stage_)) {
                Pending pending = std::move(*p);
                pending.held.append(e);
                if (!paging) {
                    stage_ = Idle{};
                    return {std::move(pending.held), std::nullopt};
                }
                pending.dx += s.dx;
                pending.dy += s.dy;
                return decide(std::move(pending));
            }
            return pass(e);
        case Phase::ended:
        case Phase::cancelled:
            if (auto* p = std::get_if<Pending>(&stage_)) {
                QList<Event> held = std::move(p->held);
                held.append(e);
                ownsMomentum_ = false;
                stage_ = Idle{};
                return {std::move(held), std::nullopt};
            }
            if (std::holds_alternative<Paging>(stage_)) {
                // The momentum that follows a swipe is swallowed too.
                stage_ = Idle{};
                return {};
            }
            ownsMomentum_ = false;
            return pass(e);
        case Phase::none:
            break;
        }
        return pass(e);
    }

    bool ownsMomentum() const { return ownsMomentum_; }
    bool isIdle() const { return std::holds_alternative<Idle>(stage_); }

private:
    struct Idle {};
    struct Pending {
        QList<Event> held;
        double dx = 0;
        double dy = 0;
    };
    struct Paging {
        double dx = 0;
        bool fired = false;
    };

    static Outcome pass(const Event& e) { return {{e}, std::nullopt}; }

    Outcome decide(Pending pending) {
        const double ax = std::abs(pending.dx);
        const double ay = std::abs(pending.dy);
        if (std::max(ax, ay) <= decision) {
            stage_ = std::move(pending);
            return {};
        }
        if (ay * axisRatio <= ax) {
            ownsMomentum_ = true;
            const bool fired = ax >= distance;
            stage_ = Paging{pending.dx, fired};
            if (fired) {
                return {{}, pending.dx < 0 ? 1 : -1};
            }
            return {};
        }
        stage_ = Idle{};
        return {std::move(pending.held), std::nullopt};
    }

    std::variant<Idle, Pending, Paging> stage_;
    bool ownsMomentum_ = false;
};

} // namespace quillmere
