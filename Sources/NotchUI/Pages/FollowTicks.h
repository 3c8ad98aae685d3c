#pragma once

#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/State/NotchState.h"

#include <QObject>

#include <functional>
#include <utility>

namespace quillmere {

// Runs `refresh` on each tick of the model's clock, except while the open panel shows another
// page than `page`: the pages stand side by side, and one out of view would redo its texts twice
// a second for nobody. A page that let ticks pass catches up once as it comes into view. Ends
// with `view`.
class TickFollower final : public QObject {
public:
    TickFollower(QObject* view, AppModel& model, NotchPage page, std::function<void()> refresh)
        : QObject(view), state_(model.state()), page_(page), refresh_(std::move(refresh)) {
        connect(&model, &AppModel::tickChanged, this, [this] {
            if (inView()) {
                refresh_();
            } else {
                behind_ = true;
            }
        });
        connect(&state_, &NotchState::modeChanged, this, &TickFollower::catchUp);
        connect(&state_, &NotchState::pageChanged, this, &TickFollower::catchUp);
    }

    // Whether ticks passed that the page has not shown yet.
    bool isBehind() const { return behind_; }

private:
    bool inView() const { return state_.mode() != NotchMode::expanded || state_.page() == page_; }
    void catchUp() {
        if (behind_ && inView()) {
            behind_ = false;
            refresh_();
        }
    }

    const NotchState& state_;
    NotchPage page_;
    std::function<void()> refresh_;
    bool behind_ = false;
};

inline TickFollower* followTicks(QObject* view, AppModel& model, NotchPage page,
                                 std::function<void()> refresh) {
    return new TickFollower(view, model, page, std::move(refresh));
}

} // namespace quillmere
