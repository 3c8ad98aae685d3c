#pragma once

// A later start in the test's own process: the running instance answers on this thread's event
// loop while the start waits for its answer, so the start claims on a thread of its own and this
// thread serves the instance until the claim is over.
#include "Quillmere/SingleInstance.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace quillmere::test {

struct StartOutcome {
    bool claimed = false;
    std::optional<SessionIdentity> otherSession;
    bool dataHeldElsewhere = false;
};

// A start in `session`, asking for `request`; it leaves again at once. `meanwhile` runs on this
// thread at every turn while the start claims.
inline StartOutcome
startElsewhere(SingleInstance::Request request = SingleInstance::Request::showPanel,
               const SessionIdentity& session = {}, const std::function<void()>& meanwhile = {}) {
    StartOutcome outcome;
    std::atomic<bool> done = false;
    std::thread start([&] {
        SingleInstance instance(nullptr, SingleInstance::LockCalls::system(),
                                [session] { return session; });
        outcome.claimed = instance.claim(request);
        outcome.otherSession = instance.otherSession();
        outcome.dataHeldElsewhere = instance.dataHeldElsewhere();
        done = true;
    });
    // Every wait of a claim is bounded, so this ends.
    while (!done) {
        if (meanwhile) {
            meanwhile();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    start.join();
    return outcome;
}

} // namespace quillmere::test
