#pragma once

#include "NotchCore/Shelf/Archiver.h"

#include <functional>

namespace quillmere {

// The zip writer of libarchive: UTF-8 names, zip64 where sizes need it. Nothing is staged or
// linked first; entries are read from the sources as they are written.
class LibArchiveArchiver final : public Archiver {
public:
    // `measured`, when set, is called with each file's path after the file is opened and
    // measured and before its bytes are read: the moment another program may change it.
    explicit LibArchiveArchiver(std::function<void(const QString& path)> measured = {})
        : measured_(std::move(measured)) {}

    std::optional<Failure> write(const QString& zipPath, const QString& topFolder,
                                 const QList<Source>& sources) override;

private:
    std::function<void(const QString& path)> measured_;
};

} // namespace quillmere
