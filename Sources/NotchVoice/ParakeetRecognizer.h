#pragma once

#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchVoice/SpeechFailure.h"

#include <QString>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace quillmere {

// A loaded speech model: recognises one utterance at a time, each with a fresh decoder state.
// Called from one thread at a time; dropping it frees the model.
class ParakeetRecognizer {
public:
    using Result = std::variant<QString, SpeechFailure>;

    virtual ~ParakeetRecognizer() = default;
    // `samples`: 16,000 a second, one channel. `cancelled` is asked between steps; once it
    // answers true the call ends with a cancellation.
    virtual Result recognize(const std::vector<float>& samples,
                             const std::function<bool()>& cancelled) = 0;
};

// Loads a recogniser from a model folder.
class ParakeetBackend {
public:
    using Result = std::variant<std::unique_ptr<ParakeetRecognizer>, SpeechFailure>;

    virtual ~ParakeetBackend() = default;
    virtual Result load(const QString& directory, ParakeetModel::Precision precision) = 0;
    // Whether this machine can run a model at all.
    virtual bool isSupported() const = 0;
};

} // namespace quillmere
