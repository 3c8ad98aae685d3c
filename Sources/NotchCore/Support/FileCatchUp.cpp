#include "NotchCore/Support/FileCatchUp.h"

#include <QFileInfo>

#include <cerrno>
#include <utility>

namespace quillmere {

FileCatchUp::FileCatchUp(QString path, qint64 maximumSize)
    : path_(std::move(path)), maximumSize_(maximumSize) {}

FileCatchUp::Look FileCatchUp::look(const std::function<bool(const QByteArray&)>& decode,
                                    const std::function<bool()>& setAside) {
    if (FileAside::isStill(path_, seen)) {
        return {};
    }
    const FileAside::Contents contents = FileAside::read(path_, maximumSize_);
    found_.reset();
    FileAside::Found found = contents.found;
    if (found == FileAside::Found::read && !decode(contents.data)) {
        found = FileAside::Found::unreadable;
    }
    switch (found) {
    case FileAside::Found::missing:
    case FileAside::Found::read:
        if (found == FileAside::Found::read) {
            found_ = contents.stamp;
        }
        if (unreadableFile == path_) {
            // Readable again, or moved away by someone else (where to is not known here).
            unreadableFile.reset();
            readError = 0;
            return {Step::joinAll};
        }
        return {Step::join};
    case FileAside::Found::unopenable:
        // Writing now would replace what the store has never seen.
        unreadableFile = path_;
        readError = contents.errorNumber;
        return {Step::unopenable, contents.errorNumber};
    case FileAside::Found::unreadable:
        break;
    }
    if (QFileInfo(path_).isDir() && !QFileInfo(path_).isSymLink()) {
        // Not a data file at all: the write fails on it and says why.
        return {Step::keep};
    }
    // Writing now would replace the only copy of what the damaged file holds. Writes go on
    // failing until it can be set aside or someone else moves it.
    errno = 0;
    if (!setAside()) {
        return {Step::damagedInPlace, errno};
    }
    return {Step::keep};
}

void FileCatchUp::joined() {
    if (found_) {
        seen = found_;
        return;
    }
    // Missing or set aside: nothing there now (a linked file set aside leaves its link to
    // nothing). Anything else stays unknown.
    const std::optional<FileAside::Stamp> now = FileAside::stampOf(path_);
    seen = now && !now->exists ? now : std::nullopt;
}

} // namespace quillmere
