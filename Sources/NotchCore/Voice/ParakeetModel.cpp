/*
 * Describes the speech model's files on disk and checks whether a folder holds them all. Each
 * precision names a different encoder file and size, while the other files are shared. required
 * can replace those entries with ones from a catalogue. incomplete opens each file within one walk
 * of the folder and compares its size. totalBytes sums the listed files to give the download size,
 * and narrowFolders applies OwnFolders::ensure to the model folder and its parent when they exist.
 */
#include "NotchCore/Voice/ParakeetModel.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/OwnFolders.h"
#include "NotchCore/Support/PathWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace quillmere {

const std::vector<ParakeetModel::Precision>& ParakeetModel::allPrecisions() {
    // A function-local static built once on first call; its order is the search order of
    // precisionFromRaw.
    static const std::vector<Precision> all{Precision::int8, Precision::int8V2, Precision::int4};
    return all;
}

QString ParakeetModel::rawValue(Precision precision) {
    switch (precision) {
    case Precision::int8:
        return QStringLiteral("int8");
    case Precision::int8V2:
        return QStringLiteral("int8-v2");
    case Precision::int4:
        return QStringLiteral("int4");
    }
    return {};
}

std::optional<ParakeetModel::Precision> ParakeetModel::precisionFromRaw(const QString& raw) {
    for (Precision precision : allPrecisions()) {
        if (rawValue(precision) == raw) {
            return precision;
        }
    }
    return std::nullopt;
}

QString ParakeetModel::encoderFileName(Precision precision) {
    // Example: int8-v2 gives encoder-model.int8-v2.onnx.
    return QStringLiteral("encoder-model.") + rawValue(precision) + QStringLiteral(".onnx");
}

std::uint64_t ParakeetModel::encoderBytes(Precision precision) {
    switch (precision) {
    case Precision::int8:
        return 652'183'999;
    case Precision::int8V2:
        return 595'214'702;
    case Precision::int4:
        return 298'790'474;
    }
    return 0;
}

bool ParakeetModel::hasRuntimeForm(Precision precision) {
    return precision == Precision::int8;
}

std::vector<ParakeetModel::File> ParakeetModel::files(Precision precision) {
    return {
        {QStringLiteral("nemo128.onnx"), 139'764, {}},
        {encoderFileName(precision), encoderBytes(precision), {}},
        {QStringLiteral("decoder_joint-model.int8.onnx"), 18'202'004, {}},
        {QStringLiteral("vocab.txt"), 93'939, {}},
    };
}

// Without a catalogue the built-in list stands. With one, each built-in entry whose name the
// catalogue also lists is replaced whole, size included. Catalogue entries with other names are
// ignored, so the set of names never changes.
std::vector<ParakeetModel::File> ParakeetModel::required(Precision precision,
                                                         const Catalogue& catalogue) {
    std::vector<File> wanted = files(precision);
    if (!catalogue) {
        return wanted;
    }
    const std::vector<File> listed = catalogue(precision);
    for (File& file : wanted) {
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [&](const File& each) { return each.name == file.name; });
        if (found != listed.end()) {
            file = *found;
        }
    }
    return wanted;
}

std::vector<ParakeetModel::File> ParakeetModel::extraFiles() {
    return {{QStringLiteral("config.json"), 97, {}}};
}

// Counts config.json too, which files leaves out, so incomplete and isComplete by precision do not
// check it.
std::uint64_t ParakeetModel::totalBytes(Precision precision) {
    std::uint64_t total = 0;
    for (const File& file : files(precision)) {
        total += file.bytes;
    }
    for (const File& file : extraFiles()) {
        total += file.bytes;
    }
    return total;
}

QString ParakeetModel::directory(const QString& dataFolder) {
    return QDir::cleanPath(dataFolder + QStringLiteral("/Quillmere/Models/") + folderName);
}

QString ParakeetModel::defaultDirectory() {
    return QDir::cleanPath(AppFolders::applicationFolder() + QStringLiteral("/Models/") +
                           folderName);
}

// The folder holding the model folder: /a/b/model gives /a/b, and cleanPath drops a trailing slash
// first.
QString ParakeetModel::libraryParent(const QString& modelFolder) {
    return QFileInfo(QDir::cleanPath(modelFolder)).path();
}

QStringList ParakeetModel::incomplete(const QString& folder, const std::vector<File>& files,
                                      QStringList* refused, OwnFileReader* reader) {
    QStringList missing;
    // The folder is walked once; a fault on the way is each file's own refusal.
    const LinuxAccounts accounts;
    const PathWalk::Outcome way = PathWalk::walk(FolderTrust::clean(QFile::encodeName(folder)),
                                                 PathWalk::Last::folder, false, accounts);
    for (const File& file : files) {
        const QByteArray name = QFile::encodeName(file.name);
        const QString path = folder + QLatin1Char('/') + file.name;
        // The runtime runs what the file holds: one others may write is not the user's model.
        constexpr OwnFile::Writers writers = OwnFile::Writers::userAlone;
        OwnFile own;
        // When the walk reports a finding, files are opened by path; otherwise they are opened
        // relative to the folder the walk opened.
        if (way.finding) {
            // A supplied reader replaces OwnFile's own open calls.
            own = reader ? reader->open(path, writers) : OwnFile::open(path, writers);
        } else {
            own = reader ? reader->openIn(way.folder, name, path, writers)
                         : OwnFile::openIn(way.folder, name, path, writers);
        }
        const QByteArray partialName = name + QFile::encodeName(partialSuffix);
        struct stat partial {};
        // A file with the partial suffix lying next to it marks the file as missing even when its
        // size matches. The lookup does not follow symbolic links and needs the walked folder to
        // be open.
        const bool beside =
            way.folder && ::fstatat(way.folder.descriptor(), partialName.constData(), &partial,
                                    AT_SYMLINK_NOFOLLOW) == 0;
        // Another size is not the published file, whatever its name.
        if (!own.isOpen() || std::uint64_t(own.info().st_size) != file.bytes || beside) {
            missing << file.name;
            // A file is listed as refused only when the open reported a refusal, not for a wrong
            // size or a partial file beside it.
            if (refused && !own.refusal().isEmpty()) {
                *refused << file.name;
            }
        }
    }
    // Sorted so callers get the names in a fixed order whatever the order of the list passed in.
    std::sort(missing.begin(), missing.end());
    if (refused) {
        std::sort(refused->begin(), refused->end());
    }
    return missing;
}

QStringList ParakeetModel::incomplete(const QString& folder, Precision precision) {
    return incomplete(folder, files(precision));
}

bool ParakeetModel::isComplete(const QString& folder, Precision precision) {
    return incomplete(folder, precision).isEmpty();
}

bool ParakeetModel::isComplete(const QString& folder, const std::vector<File>& files) {
    return incomplete(folder, files).isEmpty();
}

// Handles the parent first, then the folder itself, and skips any path that lstat cannot find.
void ParakeetModel::narrowFolders(const QString& folder) {
    for (const QString& each : {libraryParent(folder), QDir::cleanPath(folder)}) {
        struct stat there {};
        if (::lstat(QFile::encodeName(each).constData(), &there) == 0) {
            OwnFolders::ensure(each);
        }
    }
}

} // namespace quillmere
