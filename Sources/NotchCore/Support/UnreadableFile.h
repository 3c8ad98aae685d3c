#pragma once

#include <QString>

namespace quillmere {

// A data file that could not be read: where it is kept now, whether it was set aside there as
// damaged (else it stays in place and nothing is written over it) and, while it stays in place
// because it cannot be opened, the system's error number (0 for a damaged file).
struct UnreadableFile {
    QString path;
    bool setAside = false;
    int readError = 0;

    friend bool operator==(const UnreadableFile&, const UnreadableFile&) = default;
};

} // namespace quillmere
