#pragma once

#include "NotchVoice/OnnxRuntime.h"
#include "NotchVoice/OnnxRuntimeLoader.h"
#include "NotchVoice/ParakeetRecognizer.h"

#include <QStringList>

namespace quillmere {

// The speech model's three sessions (preprocessor, encoder, decoder-joint) and its vocabulary,
// decoded greedily token and duration at a time.
class OnnxRecognizer final : public ParakeetRecognizer {
public:
    // The encoder takes at most this much audio at once; longer speech goes in windows whose
    // decoder state carries on.
    static constexpr std::size_t windowSamples = 60 * 16'000;
    // Symbols one encoder frame may give before the decoder moves on, so a model that keeps
    // predicting a zero duration cannot hold it on one frame.
    static constexpr int maxSymbolsPerFrame = 10;
    static constexpr int stateSize = 640;
    static constexpr int durationCount = 5;

    using Session = OnnxRuntime::Session;

    OnnxRecognizer(std::shared_ptr<OnnxRuntime> runtime, std::unique_ptr<Session> preprocessor,
                   std::unique_ptr<Session> encoder, std::unique_ptr<Session> decoder,
                   QStringList vocabulary, int blank);

    Result recognize(const std::vector<float>& samples,
                     const std::function<bool()>& cancelled) override;

    // The vocabulary file: "token id" a line, ids from 0 in order. None when it is malformed.
    static std::optional<QStringList> parseVocabulary(const QByteArray& text);
    // The text of token ids: word starts (U+2581) become spaces, special tokens are left out.
    static QString text(const QStringList& vocabulary, const std::vector<int>& tokens);

private:
    struct Decoder;

    std::shared_ptr<OnnxRuntime> runtime_;
    std::unique_ptr<Session> preprocessor_, encoder_, decoder_;
    QStringList vocabulary_;
    int blank_;
};

class OnnxParakeetBackend final : public ParakeetBackend {
public:
    // The vocabulary file is read up to this size.
    static constexpr qint64 vocabularyLimit = 4 * 1024 * 1024;

    // The runtime opens with the first load; until then nothing of it is mapped.
    explicit OnnxParakeetBackend(
        std::shared_ptr<OnnxRuntimeLoader> loader = OnnxRuntimeLoader::shared(),
        int decoderThreads = 2)
        : loader_(std::move(loader)), decoderThreads_(decoderThreads) {}
    // `runtime`: one already open; none when it could not be opened, and then nothing loads.
    explicit OnnxParakeetBackend(std::shared_ptr<OnnxRuntime> runtime, int decoderThreads = 2)
        : OnnxParakeetBackend(std::make_shared<OnnxRuntimeLoader>(std::move(runtime)),
                              decoderThreads) {}

    Result load(const QString& directory, ParakeetModel::Precision precision) override;
    // The runtime is open, or its library is there and has not failed to open.
    bool isSupported() const override { return loader_->isSupported(); }

    // Called, on the loading thread, when a load finds that the runtime cannot be opened: the
    // answer of isSupported() has just turned false. Set before the first load.
    void setOnUnsupported(std::function<void()> handler) { onUnsupported_ = std::move(handler); }

private:
    std::shared_ptr<OnnxRuntimeLoader> loader_;
    int decoderThreads_;
    std::function<void()> onUnsupported_;
};

} // namespace quillmere
