#pragma once

// Whether painting handed work to Qt's raster thread pool: the pool is emptied first, so any
// hand-off starts a thread of its own, which lives well past the paint.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

namespace quillmere::test {

class RasterPool {
public:
    // Ends the pool's idle threads, so that the next hand-off starts a new one.
    RasterPool() {
        QThreadPool::globalInstance()->waitForDone();
        // Ended threads leave the process a moment later.
        QElapsedTimer waited;
        waited.start();
        while (pooledThreads() > 0 && waited.elapsed() < 20000) {
            QThread::msleep(1);
        }
        // A thread still ending (or another pool's) is not counted when it goes, nor later.
        const QStringList present = pooledTasks();
        before_ = QSet<QString>(present.begin(), present.end());
    }

    // How many pool threads started since the probe was made.
    int threadsStarted() const {
        int started = 0;
        for (const QString& task : pooledTasks()) {
            started += before_.contains(task) ? 0 : 1;
        }
        return started;
    }

    static int pooledThreads() { return pooledTasks().size(); }

private:
    // The thread ids of the process's pool threads.
    static QStringList pooledTasks() {
        QStringList pooled;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)") {
                pooled << task;
            }
        }
        return pooled;
    }

    QSet<QString> before_;
};

} // namespace quillmere::test
