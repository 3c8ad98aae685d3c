#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

class OwnFileReader;

// The speech model as a set of files: its folder, the encoder precisions, the file names and
// sizes of each, and whether the files on disk form a usable model. Stateless; every answer
// about the disk is read afresh.
class ParakeetModel {
public:
    enum class Precision { int8, int8V2, int4 };

    struct File {
        QString name;
        std::uint64_t bytes = 0;
        // Lower-case hex SHA-256 of the published file, where it is known.
        QString sha256;
        friend bool operator==(const File&, const File&) = default;
    };

    static inline const QString folderName = QStringLiteral("parakeet-tdt-0.6b-v3");
    static constexpr Precision precision = Precision::int8;
    // A file still arriving is `<name>` + this suffix beside where it will land.
    static inline const QString partialSuffix = QStringLiteral(".partial");

    static const std::vector<Precision>& allPrecisions();
    static QString rawValue(Precision precision);
    // Exact, case-sensitive.
    static std::optional<Precision> precisionFromRaw(const QString& raw);
    static QString encoderFileName(Precision precision);
    static std::uint64_t encoderBytes(Precision precision);
    // Whether the runtime has a form of this precision: only `int8` is published as an ONNX
    // export; the others stop the engine and the fetcher with `noEngine`.
    static bool hasRuntimeForm(Precision precision);

    // The four files the engine loads, in a fixed order.
    static std::vector<File> files(Precision precision);
    // Where the files and their sizes come from (none: `files`); a test serves a model of its own.
    using Catalogue = std::function<std::vector<File>(Precision)>;
    // The files the engine loads, sized as `catalogue` has them (none: as published).
    static std::vector<File> required(Precision precision, const Catalogue& catalogue);
    // Downloaded with the model but not needed for completeness.
    static std::vector<File> extraFiles();
    static std::uint64_t totalBytes(Precision precision);

    // `dataFolder` + "Quillmere/Models/parakeet-tdt-0.6b-v3".
    static QString directory(const QString& dataFolder);
    // The model folder inside the application folder.
    static QString defaultDirectory();
    static QString libraryParent(const QString& modelFolder);

    // Names of the required files that are not the user's own plain files of their published
    // size, opened in the folder as the walk judged it (a link at a file's name not followed),
    // or are still beside a `.partial`, sorted ascending; empty when the model is complete.
    // `refused`, when given, gets those of them where something not the user's stands (a link,
    // another user's file, a folder, or all of them in a folder others may change): what another
    // user may have put there, named in the log through `reader` when one is given.
    static QStringList incomplete(const QString& folder, const std::vector<File>& files,
                                  QStringList* refused = nullptr, OwnFileReader* reader = nullptr);
    static QStringList incomplete(const QString& folder, Precision precision);
    static bool isComplete(const QString& folder, Precision precision);
    static bool isComplete(const QString& folder, const std::vector<File>& files);

    // Narrows the model's folder and the folder of models above it to the user, as the start
    // narrows the data folder: one opened to others since lets them swap the files in it. A
    // folder not there is not made.
    static void narrowFolders(const QString& folder);
};

} // namespace quillmere
