#include "NotchCore/Support/ApplicationLifetime.h"

#include <QCoreApplication>

#include <vector>

namespace quillmere {

namespace {

// Never destroyed: it must outlive every static that registers an ending.
std::vector<std::function<void()>>& lifetimeEndings() {
    static auto* endings = new std::vector<std::function<void()>>();
    return *endings;
}

bool lifetimeRoutineAdded = false;

void runLifetimeEndings() {
    // An ending may register another: that one runs too, in a later round.
    while (!lifetimeEndings().empty()) {
        const std::vector<std::function<void()>> endings = std::exchange(lifetimeEndings(), {});
        for (auto ending = endings.rbegin(); ending != endings.rend(); ++ending) {
            (*ending)();
        }
    }
    lifetimeRoutineAdded = false;
}

} // namespace

void ApplicationLifetime::atEnd(std::function<void()> ending) {
    lifetimeEndings().push_back(std::move(ending));
    if (!lifetimeRoutineAdded) {
        lifetimeRoutineAdded = true;
        qAddPostRoutine(runLifetimeEndings);
    }
}

} // namespace quillmere
