/*
 * Writes text to the desktop clipboard through Qt's application clipboard and reports whether the
 * write took. It logs a warning on each way the write can fail.
 */
#include "NotchCore/Tools/PlainTextClipboard.h"

#include "NotchCore/Support/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

namespace quillmere {

bool PlainTextClipboard::write(const QString& text) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A core-only application, or a call from a thread other than the application's, gets no
    // clipboard access; both cases end here with false before the clipboard is touched.
    if (!app || QThread::currentThread() != app->thread()) {
        qCWarning(Log::app()) << "Буфер обмена недоступен";
        return false;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        qCWarning(Log::app()) << "Буфер обмена недоступен";
        return false;
    }
    clipboard->setText(text, QClipboard::Clipboard);
    // Another program may keep the clipboard from us; only a clipboard holding the text counts.
    if (clipboard->ownsClipboard() || clipboard->text(QClipboard::Clipboard) == text) {
        return true;
    }
    qCWarning(Log::app()) << "Не удалось записать текст в буфер обмена";
    return false;
}

} // namespace quillmere
