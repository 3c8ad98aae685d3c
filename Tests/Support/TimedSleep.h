#pragma once

// Whether a thread is asleep in a timed sleep (nanosleep, clock_nanosleep) as SQLite's busy
// handler sleeps between its tries of another writer's lock: the kernel's record of the system
// call the thread is in. Lets a test let go of a lock only once the other side waits for it.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

#include <sys/syscall.h>
#include <sys/types.h>

namespace quillmere::test {

// Nothing where the system does not show it (no such record, or no right to read it).
inline std::optional<bool> sleepsInATimedSleep(pid_t process, pid_t thread) {
    QFile record(QStringLiteral("/proc/%1/task/%2/syscall").arg(process).arg(thread));
    if (!record.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray first = record.readAll().split(' ').value(0).trimmed();
    bool number = false;
    const long call = first.toLong(&number);
    if (!number) {
        if (first == "running") {
            return false;
        }
        return std::nullopt;
    }
#ifdef SYS_nanosleep
    if (call == SYS_nanosleep) {
        return true;
    }
#endif
    return call == SYS_clock_nanosleep;
}

} // namespace quillmere::test
