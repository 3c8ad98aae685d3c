#pragma once

#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Voice/ParakeetModel.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <vector>

namespace quillmere::test {

// Writes a tiny speech model set of `kind` ("spell", "loop", "names", "garbage") into `folder`
// with Debian's python3-onnx (Tests/Support/Speech/make_tiny_model.py). The "spell" models
// recognise "hello world" from any audio of at least three encoder frames. True on success.
inline bool makeTinySpeechModel(const QString& folder, const QString& kind) {
    QProcess python;
    // ctest names the source folder in the environment; a test run by hand finds it from the
    // build tree.
    QString root = qEnvironmentVariable("QUILLMERE_SOURCE_DIR");
    if (root.isEmpty()) {
        root = BundleResources::Layout::current().repositoryRoot.value_or(QString());
    }
    const QString script = root + QStringLiteral("/Tests/Support/Speech/make_tiny_model.py");
    python.start(QStringLiteral("/usr/bin/python3"), {script, folder, kind});
    if (!python.waitForFinished(60000)) {
        python.kill();
        python.waitForFinished();
        return false;
    }
    return python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0;
}

// The model's catalogue with the sizes of the tiny files in `folder`, as they are when asked.
inline ParakeetModel::Catalogue tinyCatalogue(const QString& folder) {
    return [folder](ParakeetModel::Precision precision) {
        std::vector<ParakeetModel::File> files = ParakeetModel::files(precision);
        for (const ParakeetModel::File& extra : ParakeetModel::extraFiles()) {
            files.push_back(extra);
        }
        for (ParakeetModel::File& file : files) {
            file.bytes = static_cast<std::uint64_t>(QFileInfo(folder + "/" + file.name).size());
        }
        return files;
    };
}

// `count` samples of a quiet tone.
inline std::vector<float> speechSamples(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = 0.1f * static_cast<float>((i % 80) < 40 ? 1 : -1);
    }
    return samples;
}

} // namespace quillmere::test
