#pragma once

#include <QString>
#include <QStringList>

namespace quillmere {

// What one modal alert shows: a message, an explanation under it and the buttons in order, the
// first being the default.
struct AlertContent {
    QString message;
    QString informative;
    QStringList buttons;

    friend bool operator==(const AlertContent&, const AlertContent&) = default;
};

// Runs one application-modal alert and waits for the answer. Main thread only.
class AlertRunner {
public:
    virtual ~AlertRunner() = default;

    // The index of the chosen button in `content.buttons`, or -1 when the alert was closed
    // without a choice.
    virtual int run(const AlertContent& content) = 0;
};

} // namespace quillmere
