#include "Quillmere/MessageBoxAlertRunner.h"

#include "NotchUI/Design/AlertBox.h"

#include <QMessageBox>

namespace quillmere {

MessageBoxAlertRunner::~MessageBoxAlertRunner() {
    for (const QPointer<QMessageBox>& box : std::as_const(boxes_)) {
        delete box.data();
    }
}

void MessageBoxAlertRunner::run(const AlertContent& content, Answer answered) {
    QMessageBox* box = AlertBox::make(content).release();
    boxes_.removeIf([](const QPointer<QMessageBox>& gone) { return gone.isNull(); });
    boxes_.append(box);
    box->setWindowModality(Qt::ApplicationModal);
    // Queued: a box closed by its window's close button learns which button that stands for
    // only after it has said it is finished.
    QObject::connect(
        box, &QDialog::finished, box,
        [box, answered = std::move(answered)] {
            box->deleteLater();
            if (answered) {
                answered(AlertBox::answer(*box));
            }
        },
        Qt::QueuedConnection);
    box->show();
    box->raise();
    box->activateWindow();
}

QList<QMessageBox*> MessageBoxAlertRunner::shown() const {
    QList<QMessageBox*> up;
    for (const QPointer<QMessageBox>& box : boxes_) {
        if (box && box->isVisible()) {
            up.append(box.data());
        }
    }
    return up;
}

} // namespace quillmere
