#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillmere {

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
    // Downloaded with the model but not needed for completeness.
    static std::vector<File> extraFiles();
    static std::uint64_t totalBytes(Precision precision);

    // `dataFolder` + "Quillmere/Models/parakeet-tdt-0.6b-v3".
    static QString directory(const QString& dataFolder);
    // The model folder inside the application folder.
    static QString defaultDirectory();
    static QString libraryParent(const QString& modelFolder);

    // Names of the required files that are missing, not plain files, or still beside a
    // `.partial`, sorted ascending; empty when the model is complete.
    static QStringList incomplete(const QString& folder, Precision precision);
    static bool isComplete(const QString& folder, Precision precision);
};

} // namespace quillmere
