#pragma once

#include "NotchVoice/OnnxRuntimeLoader.h"
#include "NotchVoice/ParakeetDownloader.h"
#include "NotchVoice/ParakeetEngine.h"

#include <QUrl>

#include <memory>

namespace quillmere {

class DefaultsStore;

// The on-device speech engine and its model download as the voice module runs them: both on the
// model folder in the application folder at the application's precision, the download from the
// "voice.model.source" setting (an https address, or http on this machine), else from the model's
// public ONNX export.
struct SpeechServices {
    static inline const QString sourceKey = QStringLiteral("voice.model.source");

    std::shared_ptr<ParakeetEngine> engine;
    std::unique_ptr<ParakeetDownloader> downloader;

    // The address the files are fetched from; a setting that is not an allowed address is
    // ignored.
    static QUrl source(const DefaultsStore& defaults);
    // The runtime opens with the first model load, not here; should it then fail to open, the
    // downloader reports that the hardware answer changed.
    static SpeechServices
    make(const DefaultsStore& defaults, QString directory = ParakeetModel::defaultDirectory(),
         std::shared_ptr<OnnxRuntimeLoader> runtime = OnnxRuntimeLoader::shared(),
         ParakeetModel::Catalogue catalogue = {});
};

} // namespace quillmere
