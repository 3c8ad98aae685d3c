#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

// Writes one zip archive straight from files where they lie.
class Archiver {
public:
    virtual ~Archiver() = default;

    // One top-level entry of the archive: the file or folder at `path`, stored as `name` inside
    // the top folder. `itemName` is what a failure names.
    struct Source {
        QString name;
        QString path;
        QString itemName;
    };

    struct Failure {
        enum class Kind {
            item,    // a source could not be read; `itemName` says which
            changed, // a file of `itemName` changed while it was read
            tooDeep, // `itemName` holds folders nested deeper than `maxDepth`
            archiver // the archive could not be written; `status` is the error number
        };
        Kind kind = Kind::archiver;
        QString itemName;
        int status = 0;
        QString detail; // the system's wording, for the log
    };

    // Folders nested deeper than this below a source are not walked: such a source fails the
    // archive rather than leaving part of itself out.
    static constexpr int maxDepth = 256;

    // Writes `zipPath` holding the folder `topFolder` with every source in it, in order; nothing
    // on success. Folders are stored with everything in them, symbolic links as links; FIFOs,
    // sockets and devices are left out. A file must read back exactly as it was measured, else
    // the archive fails. No file is left at `zipPath` on failure. Blocks until the file is
    // complete; any thread.
    virtual std::optional<Failure> write(const QString& zipPath, const QString& topFolder,
                                         const QList<Source>& sources) = 0;
};

} // namespace quillmere
