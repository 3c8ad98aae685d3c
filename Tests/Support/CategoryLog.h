/*
 * Captures every message of one logging category by putting its own handler in front of Qt's
 * current message handler, while messages of other categories go on to that previous handler. The
 * active instance and the previous handler sit in function-local statics guarded by one mutex. The
 * constructor installs the handler and the destructor puts the previous one back, so only one
 * instance may exist at a time.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace quillmere::test {

// Collects the messages of one logging category (from any thread) while it exists; others pass
// on to the previous handler. One at a time.
class CategoryLog {
public:
    explicit CategoryLog(const char* category) : category_(category) {
        std::lock_guard guard(lock());
        // active is set before the handler is installed, so the very first message routed to
        // handle already finds this log.
        active() = this;
        previous() = qInstallMessageHandler(&CategoryLog::handle);
    }
    ~CategoryLog() {
        // Once the previous handler is back, handle is no longer called, and active can then be
        // cleared.
        qInstallMessageHandler(previous());
        std::lock_guard guard(lock());
        active() = nullptr;
    }
    CategoryLog(const CategoryLog&) = delete;
    CategoryLog& operator=(const CategoryLog&) = delete;

    QStringList messages() const {
        std::lock_guard guard(lock());
        return messages_;
    }
    // How many messages contain `text`.
    qsizetype count(const QString& text) const {
        qsizetype found = 0;
        // Iterates a copy taken under the lock, so the lock is not held during the loop.
        for (const QString& message : messages()) {
            found += message.contains(text) ? 1 : 0;
        }
        return found;
    }
    void clear() {
        std::lock_guard guard(lock());
        messages_.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            std::lock_guard guard(lock());
            CategoryLog* log = active();
            // Compares the category names as bytes, not as pointers.
            if (log != nullptr && context.category != nullptr &&
                log->category_ == context.category) {
                log->messages_ << text;
                return;
            }
        }
        // This is called outside the lock, so a previous handler that logs again does not deadlock
        // on the non-recursive mutex.
        if (previous() != nullptr) {
            previous()(type, context, text);
        }
    }

    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static CategoryLog*& active() {
        static CategoryLog* log = nullptr;
        return log;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    QByteArray category_;
    QStringList messages_;
};

} // namespace quillmere::test
