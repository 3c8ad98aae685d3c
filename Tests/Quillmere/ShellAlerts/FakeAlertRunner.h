#pragma once

#include "Quillmere/AlertRunner.h"

#include <QList>

#include <functional>

namespace quillmere::test {

// Records every alert and answers with a set button index (-1: closed without a choice), at once
// or, while `holds`, when the test says so.
class FakeAlertRunner final : public AlertRunner {
public:
    void run(const AlertContent& content, Answer answered) override {
        shown << content;
        if (whileShown) {
            whileShown();
        }
        if (holds) {
            pending << answered;
            return;
        }
        if (answered) {
            answered(answer);
        }
    }
    // Answers the alerts held so far, oldest first, with `index`.
    void answerHeld(int index) {
        const QList<Answer> held = std::exchange(pending, {});
        for (const Answer& answered : held) {
            if (answered) {
                answered(index);
            }
        }
    }

    int answer = -1;
    bool holds = false;
    QList<AlertContent> shown;
    QList<Answer> pending;
    // Runs while the alert is up, as the user's doing would.
    std::function<void()> whileShown;
};

} // namespace quillmere::test
