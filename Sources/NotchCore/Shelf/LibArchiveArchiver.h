#pragma once

#include "NotchCore/Shelf/Archiver.h"

namespace quillmere {

// The zip writer of libarchive: UTF-8 names, zip64 where sizes need it. Nothing is staged or
// linked first; entries are read from the sources as they are written.
class LibArchiveArchiver final : public Archiver {
public:
    std::optional<Failure> write(const QString& zipPath, const QString& topFolder,
                                 const QList<Source>& sources) override;
};

} // namespace quillmere
