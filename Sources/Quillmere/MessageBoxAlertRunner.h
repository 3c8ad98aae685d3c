#pragma once

#include "Quillmere/AlertRunner.h"

#include <memory>

class QMessageBox;

namespace quillmere {

// Alerts as message boxes, brought to the front of the desktop before they wait: the
// application has no window of its own to come forward with.
class MessageBoxAlertRunner final : public AlertRunner {
public:
    int run(const AlertContent& content) override;

    // The box `run` shows, not yet shown: the first button is the default, the last answers
    // Escape and the window's close button.
    static std::unique_ptr<QMessageBox> makeBox(const AlertContent& content);
};

} // namespace quillmere
