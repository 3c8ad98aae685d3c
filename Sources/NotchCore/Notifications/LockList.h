#pragma once

#include <QByteArray>

namespace quillmere {

// The kernel's list of the machine's file locks (/proc/locks), read whole. The kernel makes each
// read anew under its lock, a page or so of the list at a time: one read is consistent in itself,
// but a list read in several pieces may have changed between them, and one that shrank meanwhile
// ends early, as if it had been read in one piece.
class LockList {
public:
    // Where the list is read from.
    class Source {
    public:
        virtual ~Source() = default;
        // What one read gives from `offset` on, at most `most` bytes; 0 at the end, -1 on failure.
        virtual qint64 readAt(char* into, qint64 most, qint64 offset) = 0;
    };

    // The list read from its start again and again until two readings agree: the list as it
    // stood. Where none agree (locks that come and go all the while) every reading's lines
    // together, so that no lock held throughout is missed. At most `most` bytes a reading.
    static QByteArray read(Source& source, qint64 most);
    // The same of /proc/locks; empty where it cannot be read.
    static QByteArray readKernels(qint64 most);

    static constexpr int mostReadings = 4;
};

} // namespace quillmere
