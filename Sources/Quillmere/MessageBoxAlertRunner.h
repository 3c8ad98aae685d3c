#pragma once

#include "Quillmere/AlertRunner.h"

#include <QList>
#include <QPointer>

class QMessageBox;

namespace quillmere {

// Alerts as message boxes of the one alert builder (AlertBox), windows of their own brought to
// the front of the desktop: the application has no window of its own to come forward with. The
// runner owns the boxes it shows; each goes once answered, and those still up go with the
// runner, which must go before the application object.
class MessageBoxAlertRunner final : public AlertRunner {
public:
    MessageBoxAlertRunner() = default;
    ~MessageBoxAlertRunner() override;
    MessageBoxAlertRunner(const MessageBoxAlertRunner&) = delete;
    MessageBoxAlertRunner& operator=(const MessageBoxAlertRunner&) = delete;

    void run(const AlertContent& content, Answer answered = {}) override;

    // The boxes up now, oldest first.
    QList<QMessageBox*> shown() const;

private:
    QList<QPointer<QMessageBox>> boxes_;
};

} // namespace quillmere
