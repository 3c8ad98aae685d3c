#include "Quillmere/InstanceDataLock.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/Log.h"
#include "Quillmere/InstanceFolder.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quillmere {

namespace {

constexpr QLatin1String dataLockName("data.lock");

} // namespace

InstanceDataLock::Calls InstanceDataLock::Calls::system() {
    return {
        [](int folder, const char* name, int flags) { return ::openat(folder, name, flags, 0600); },
        ::flock};
}

InstanceDataLock::InstanceDataLock(Calls calls) : calls_(std::move(calls)) {}

InstanceDataLock::~InstanceDataLock() {
    release();
}

QString InstanceDataLock::path() {
    return AppFolders::applicationFolder() + '/' + dataLockName;
}

void InstanceDataLock::release() {
    if (descriptor_ >= 0) {
        ::close(descriptor_); // releases the lock
        descriptor_ = -1;
    }
}

// Opened for writing: a network file system places an exclusive lock only on a file open for
// writing. Opened for reading only where writing is refused (a file the user made read-only, a
// read-only mount), as a local file system locks it all the same; any other failure is no lock.
// Only the user's own plain file in the held folder is the lock: another user's (she could lock it
// through a descriptor she kept from a time the folder was open to her), a link, anything else
// there is cleared and a fresh file made.
int InstanceDataLock::openLockFile(const HeldFolder& folder, int& writeError) const {
    const auto open = [&](int access) {
        QList<OwnEntry::Cleared> cleared;
        const int descriptor =
            OwnEntry::openFile(folder, dataLockName.data(), access, &cleared, calls_.open);
        const int error = errno;
        InstanceFolder::sayCleared("блокировки данных", cleared);
        errno = error;
        return descriptor;
    };
    writeError = 0;
    const int descriptor = open(O_RDWR);
    if (descriptor >= 0) {
        return descriptor;
    }
    writeError = errno;
    if (writeError != EACCES && writeError != EPERM && writeError != EROFS) {
        errno = writeError;
        return -1;
    }
    return open(O_RDONLY);
}

bool InstanceDataLock::hold() {
    constexpr int dataRetryMs = 10;
    const QString folder = AppFolders::applicationFolder();
    QString cause;
    int descriptor = -1;
    int writeError = 0;
    // The folder as the walk judged it, where a link of the user's leads.
    const bool ensured = AppFolders::ensurePrivateFolder(folder);
    const int ensureError = errno;
    const HeldFolder held = ensured ? InstanceFolder::hold(folder) : HeldFolder();
    if (!held) {
        // Named as the user would look for it: another user's folder or link on the way.
        const int error = ensured ? EPERM : ensureError;
        cause = QStringLiteral("папка не готова: %1").arg(FolderProblem::reason(folder, error));
    } else {
        descriptor = openLockFile(held, writeError);
        const int error = errno;
        if (descriptor < 0) {
            cause = QStringLiteral("файл блокировки не открылся: %1")
                        .arg(FileProblem::systemText(error));
        }
    }
    // An instance on its way out lets go within moments; one that runs keeps it.
    QElapsedTimer waited;
    waited.start();
    while (descriptor >= 0) {
        if (calls_.lock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            descriptor_ = descriptor;
            unlocked_ = false;
            unlockedCause_.clear();
            return true;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EWOULDBLOCK) {
            if (waited.elapsed() >= waitMs) {
                ::close(descriptor);
                return false;
            }
            QThread::msleep(dataRetryMs);
            continue;
        }
        ::close(descriptor);
        descriptor = -1;
        if (error == EBADF && writeError != 0) {
            // The file system locks only files open for writing, and this one could not be.
            cause = QStringLiteral("файл блокировки открыт только для чтения (для записи: %1), "
                                   "а эта файловая система блокирует только открытые для записи")
                        .arg(FileProblem::systemText(writeError));
        } else if (error == ENOLCK) {
            cause = QStringLiteral("файловая система не даёт блокировок: %1")
                        .arg(FileProblem::systemText(error));
        } else {
            cause = FileProblem::systemText(error);
        }
    }
    // No lock can be had here (a file system without locks, a folder that cannot be written):
    // refusing would help no one, as no start could have it. The program runs; the note store
    // takes in what is on disk before each write, so another instance's notes are not lost.
    unlocked_ = true;
    unlockedCause_ = cause;
    // Said once: a start again in this process (a relaunch) says it only for another cause.
    static QString said;
    if (cause != said) {
        said = cause;
        qCWarning(Log::app()).noquote()
            << QStringLiteral("Папку данных не удалось заблокировать (%1): второй экземпляр "
                              "другого сеанса не будет замечен; перед записью заметки "
                              "сверяются с файлом")
                   .arg(cause);
    }
    return true;
}

} // namespace quillmere
