#pragma once

// Whether painting handed work to Qt's raster thread pool: the pool is emptied first, so any
// hand-off starts a thread of its own, which lives well past the paint.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
        before_ = pooledThreads();
    }

    // How many pool threads started since the probe was made.
    int threadsStarted() const { return pooledThreads() - before_; }

    static int pooledThreads() {
        int count = 0;
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)") {
                ++count;
            }
        }
        return count;
    }

private:
    int before_ = 0;
};

} // namespace quillmere::test
