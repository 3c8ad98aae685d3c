#include "Quillmere/ExitWrites.h"

#include "NotchCore/Support/Log.h"

#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

namespace quillmere {

namespace {

ExitWrites* armedExitWrites = nullptr;
QtMessageHandler exitWritesPrevious = nullptr;

// The application's own X connection when it is broken: what Qt checks before it exits.
bool applicationConnectionBroken() {
    auto* application = qGuiApp;
    if (application == nullptr || QThread::currentThread() != application->thread()) {
        return false;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void exitWritesMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (exitWritesPrevious != nullptr) {
        exitWritesPrevious(type, context, text);
    }
    if (armedExitWrites != nullptr && applicationConnectionBroken()) {
        ExitWrites* writes = armedExitWrites;
        armedExitWrites = nullptr;
        writes->run();
    }
}

} // namespace

ExitWrites::ExitWrites(std::function<void()> writes) : writes_(std::move(writes)) {
    armedExitWrites = this;
    exitWritesPrevious = qInstallMessageHandler(exitWritesMessage);
}

ExitWrites::~ExitWrites() {
    if (armedExitWrites == this) {
        armedExitWrites = nullptr;
    }
    qInstallMessageHandler(exitWritesPrevious);
}

void ExitWrites::run() {
    if (ran_ || !writes_) {
        return;
    }
    ran_ = true;
    // Said as the writes begin; nested in Qt's message, it goes straight to standard error.
    qCWarning(Log::app()) << "Связь с X-сервером потеряна: несохранённое записывается";
    writes_();
}

} // namespace quillmere
