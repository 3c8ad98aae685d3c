#include "NotchCore/Voice/ParakeetModel.h"

#include "NotchCore/Support/AppFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quillmere {

const std::vector<ParakeetModel::Precision>& ParakeetModel::allPrecisions() {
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

std::vector<ParakeetModel::File> ParakeetModel::extraFiles() {
    return {{QStringLiteral("config.json"), 97, {}}};
}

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

QString ParakeetModel::libraryParent(const QString& modelFolder) {
    return QFileInfo(QDir::cleanPath(modelFolder)).path();
}

QStringList ParakeetModel::incomplete(const QString& folder, Precision precision) {
    QStringList missing;
    for (const File& file : files(precision)) {
        const QString path = folder + QLatin1Char('/') + file.name;
        // A link is not followed: the model is our own files, never something pointed at.
        const QFileInfo info(path);
        const bool present = info.exists() && info.isFile() && !info.isSymLink();
        const bool partial =
            QFileInfo::exists(path + partialSuffix) || QFileInfo(path + partialSuffix).isSymLink();
        if (!present || partial) {
            missing << file.name;
        }
    }
    std::sort(missing.begin(), missing.end());
    return missing;
}

bool ParakeetModel::isComplete(const QString& folder, Precision precision) {
    return incomplete(folder, precision).isEmpty();
}

} // namespace quillmere
