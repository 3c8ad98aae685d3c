#pragma once

#include <QString>

namespace quillmere {

// A file's path as a page shows it to the user: the home folder as "~", and a line may break
// after every "/", so that a long path wraps between folders.
class ShownPath {
public:
    ShownPath() = delete;

    static QString of(const QString& path);
};

} // namespace quillmere
