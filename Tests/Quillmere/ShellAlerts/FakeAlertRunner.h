#pragma once

#include "Quillmere/AlertRunner.h"

#include <QList>

#include <functional>

namespace quillmere::test {

// Records every alert and answers with a set button index (-1: closed without a choice).
class FakeAlertRunner final : public AlertRunner {
public:
    int run(const AlertContent& content) override {
        shown << content;
        if (whileShown) {
            whileShown();
        }
        return answer;
    }

    int answer = -1;
    QList<AlertContent> shown;
    // Runs while the alert is up, as the user's doing would.
    std::function<void()> whileShown;
};

} // namespace quillmere::test
