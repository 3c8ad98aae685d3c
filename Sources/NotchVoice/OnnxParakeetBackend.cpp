/*
 * Turns a downloaded Parakeet model folder into a recognizer and runs it. load opens the
 * catalogue's files once under the network gate, parses the vocabulary and creates three ONNX
 * sessions. OnnxRecognizer then owns those sessions together with the shared runtime. recognize
 * cuts the audio into windows and passes each through the preprocessor and the encoder. It then
 * steps the decoder-joint frame by frame, and its token history and recurrent state carry on from
 * one window to the next, so the ids become text only once, at the end.
 */
#include "NotchVoice/OnnxParakeetBackend.h"

#include "NotchCore/Support/FolderTrust.h"
#include "NotchCore/Support/LinuxAccounts.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/PathWalk.h"
#include "NotchVoice/ParakeetNetworkGate.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace quillmere {

namespace {

using Type = OnnxRuntime::ElementType;

// Carries the runtime's error code and message into a speech failure unchanged.
SpeechFailure failure(const OnnxError& error) {
    return SpeechFailure::runtime(error.code, error.message);
}

// Index of the first largest value, so between equal scores the lower index wins.
std::size_t argmax(const float* values, std::size_t count) {
    return static_cast<std::size_t>(std::max_element(values, values + count) - values);
}

} // namespace

// ---- Loading

ParakeetBackend::Result OnnxParakeetBackend::load(const QString& directory,
                                                  ParakeetModel::Precision precision) {
    // A precision without a runtime form is refused as no engine before the runtime or any file is
    // touched.
    if (!ParakeetModel::hasRuntimeForm(precision)) {
        return SpeechFailure::of(VoiceError::noEngine);
    }
    // The loader opens the runtime on first use. A null answer means it could not be opened:
    // onUnsupported_, if set, is called on this thread before the same no-engine failure is
    // returned.
    const std::shared_ptr<OnnxRuntime> runtime = loader_->runtime();
    if (!runtime) {
        if (onUnsupported_) {
            onUnsupported_();
        }
        return SpeechFailure::of(VoiceError::noEngine);
    }
    // Loading holds the gate closed, so it never overlaps a download or a removal of the files.
    return ParakeetNetworkGate::shared().offline([&]() -> Result {
        // Each file is opened once, as the user's own in the folder the walk judged, and the
        // runtime reads what was opened: a name swapped meanwhile changes nothing.
        const std::vector<ParakeetModel::File> files = ParakeetModel::files(precision);
        // The folder name is cleaned and walked as a folder, so the files below can be opened by
        // name inside the folder the walk returned.
        const QByteArray folderName = FolderTrust::clean(QFile::encodeName(directory));
        const LinuxAccounts accounts;
        const PathWalk::Outcome way =
            PathWalk::walk(folderName, PathWalk::Last::folder, false, accounts);
        OwnFileReader reader(Log::voice());
        std::vector<OwnFile> opened;
        for (const ParakeetModel::File& file : files) {
            const QString path = directory + QLatin1Char('/') + file.name;
            constexpr OwnFile::Writers writers = OwnFile::Writers::userAlone;
            // When the walk reports a finding, the file is opened by its full path; otherwise it
            // is opened by name in way.folder. Either way only a file written by the user alone is
            // accepted.
            opened.push_back(way.finding ? reader.open(path, writers)
                                         : reader.openIn(way.folder, QFile::encodeName(file.name),
                                                         path, writers));
            if (!opened.back().isOpen()) {
                return SpeechFailure::file(
                    SpeechFailure::Kind::noSuchFile,
                    QStringLiteral("%1 is not the user's own file").arg(file.name));
            }
        }
        // Indices follow the catalogue order as used below: 0 preprocessor, 1 encoder, 2 decoder,
        // 3 vocabulary.
        const auto path = [&](std::size_t index) {
            return QFile::decodeName(opened[index].descriptorPath());
        };
        // The opened file's reported size is checked first, so an oversized vocabulary is refused
        // without reading it; readAll applies the same limit again as it reads.
        if (opened[3].info().st_size > vocabularyLimit) {
            return SpeechFailure::file(SpeechFailure::Kind::corruptFile,
                                       QStringLiteral("vocabulary too large"));
        }
        const std::optional<QByteArray> vocabularyText = opened[3].readAll(vocabularyLimit);
        if (!vocabularyText) {
            return SpeechFailure::file(SpeechFailure::Kind::corruptFile,
                                       QStringLiteral("vocabulary unreadable or too large"));
        }
        const std::optional<QStringList> vocabulary =
            OnnxRecognizer::parseVocabulary(*vocabularyText);
        if (!vocabulary) {
            return SpeechFailure::file(SpeechFailure::Kind::corruptFile,
                                       QStringLiteral("vocabulary malformed"));
        }
        // The blank token is the entry named <blk>, or the last entry when there is none: with
        // 8193 entries and no <blk>, blank is 8192.
        const qsizetype blankAt = vocabulary->indexOf(QStringLiteral("<blk>"));
        const int blank = static_cast<int>(blankAt >= 0 ? blankAt : vocabulary->size() - 1);

        OnnxError error;
        // The preprocessor gets one intra-op thread, the encoder passes 0 so the runtime keeps its
        // own default, and the decoder uses decoderThreads_.
        auto preprocessor = runtime->load(path(0), 1, &error);
        if (!preprocessor) {
            return failure(error);
        }
        auto encoder = runtime->load(path(1), 0, &error);
        if (!encoder) {
            return failure(error);
        }
        auto decoder = runtime->load(path(2), decoderThreads_, &error);
        if (!decoder) {
            return failure(error);
        }
        // The recognizer shares the runtime, so the library stays usable for as long as its
        // sessions exist.
        return std::make_unique<OnnxRecognizer>(runtime, std::move(preprocessor),
                                                std::move(encoder), std::move(decoder), *vocabulary,
                                                blank);
    });
}

// ---- Vocabulary

std::optional<QStringList> OnnxRecognizer::parseVocabulary(const QByteArray& text) {
    // Each nonempty line must carry an id equal to the count of tokens so far, so ids run from 0
    // without gaps or repeats. For "▁the 5" the last space is at 4, the token is "▁the", and the
    // line is accepted only as the sixth entry.
    QStringList out;
    const QList<QByteArray> lines = text.split('\n');
    for (QByteArray line : lines) {
        // CR LF line ends are accepted by dropping the CR.
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.isEmpty()) {
            continue;
        }
        // The last space splits token from id, so a token may itself contain spaces. A line with
        // no space, or with a space at position 0 (an empty token), rejects the whole file.
        const qsizetype space = line.lastIndexOf(' ');
        if (space <= 0) {
            return std::nullopt;
        }
        bool ok = false;
        const qlonglong id = line.mid(space + 1).toLongLong(&ok);
        if (!ok || id != out.size()) {
            return std::nullopt;
        }
        out << QString::fromUtf8(line.left(space));
    }
    // Fewer than two entries counts as malformed, which also rejects an empty file.
    if (out.size() < 2) {
        return std::nullopt;
    }
    return out;
}

QString OnnxRecognizer::text(const QStringList& vocabulary, const std::vector<int>& tokens) {
    QString out;
    // Ids outside the vocabulary are skipped rather than failing.
    for (int token : tokens) {
        if (token < 0 || token >= vocabulary.size()) {
            continue;
        }
        const QString& piece = vocabulary[token];
        // A piece wrapped in angle brackets, such as <blk>, is a special token and adds no text.
        if (piece.startsWith(QLatin1Char('<')) && piece.endsWith(QLatin1Char('>'))) {
            continue;
        }
        out += piece;
    }
    // Word-start marks become spaces only after joining: "▁Hello" and "▁world" give " Hello
    // world", and trimming drops the leading space.
    out.replace(QChar(0x2581), QLatin1Char(' '));
    return out.trimmed();
}

// ---- Recognition

OnnxRecognizer::OnnxRecognizer(std::shared_ptr<OnnxRuntime> runtime,
                               std::unique_ptr<Session> preprocessor,
                               std::unique_ptr<Session> encoder, std::unique_ptr<Session> decoder,
                               QStringList vocabulary, int blank)
    : runtime_(std::move(runtime)), preprocessor_(std::move(preprocessor)),
      encoder_(std::move(encoder)), decoder_(std::move(decoder)),
      vocabulary_(std::move(vocabulary)), blank_(blank) {}

// The greedy decoder's state across the windows of one utterance.
struct OnnxRecognizer::Decoder {
    // Two recurrent state buffers of shape {2, 1, stateSize}, zero at the start of an utterance
    // and replaced only after a non-blank token.
    std::vector<float> states1 = std::vector<float>(2 * stateSize, 0.0f);
    std::vector<float> states2 = std::vector<float>(2 * stateSize, 0.0f);
    // The last non-blank token, fed back as the decoder's target; recognize starts it at the blank
    // id.
    std::int32_t last;
    std::vector<int> tokens;
};

ParakeetRecognizer::Result OnnxRecognizer::recognize(const std::vector<float>& samples,
                                                     const std::function<bool()>& cancelled) {
    // A null cancel function means the transfer is never cancelled.
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    Decoder state;
    state.last = blank_;
    OnnxError error;
    // The joint output holds one score per vocabulary entry followed by durationCount duration
    // scores: with 8193 entries, 8198 values.
    const std::size_t expected = static_cast<std::size_t>(vocabulary_.size()) + durationCount;

    // With 2,000,000 samples the windows hold 960,000, 960,000 and 80,000 samples, all decoded
    // with the same Decoder state.
    for (std::size_t start = 0; start < samples.size(); start += windowSamples) {
        if (isCancelled()) {
            return SpeechFailure::cancelled();
        }
        const std::size_t count = std::min(windowSamples, samples.size() - start);
        // The runtime reads our buffers in place; they outlive the values made over them.
        std::vector<float> wave(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                samples.begin() + static_cast<std::ptrdiff_t>(start + count));
        // The length tensor is made over this variable, so it must stay in scope until the
        // preprocessor has run.
        std::int64_t waveLength = static_cast<std::int64_t>(count);
        auto waveValue = runtime_->tensor(wave.data(), wave.size() * sizeof(float), {1, waveLength},
                                          Type::float32, &error);
        auto lengthValue =
            runtime_->tensor(&waveLength, sizeof waveLength, {1}, Type::int64, &error);
        if (!waveValue || !lengthValue) {
            return failure(error);
        }
        auto features = preprocessor_->run(
            {{"waveforms", waveValue.get()}, {"waveforms_lens", lengthValue.get()}},
            {"features", "features_lens"}, &error);
        if (!features) {
            return failure(error);
        }
        if (isCancelled()) {
            return SpeechFailure::cancelled();
        }
        auto encoded = encoder_->run(
            {{"audio_signal", (*features)[0].get()}, {"length", (*features)[1].get()}},
            {"outputs", "encoded_lengths"}, &error);
        if (!encoded) {
            return failure(error);
        }
        // The preprocessor's outputs are released once the encoder has used them, so at most one
        // window's features are held.
        features.reset();

        const OnnxValue& frames = *(*encoded)[0];
        const std::vector<std::int64_t> shape = frames.shape();
        const auto* data = static_cast<const float*>(frames.data());
        const auto* lengths = static_cast<const std::int64_t*>((*encoded)[1]->data());
        // The encoder output is taken as [1, width, frames]; any other rank or batch, an empty
        // width or missing data fails the utterance.
        if (shape.size() != 3 || shape[0] != 1 || shape[1] <= 0 || !data || !lengths) {
            return SpeechFailure::runtime(OnnxError::invalidArgument,
                                          QStringLiteral("unexpected encoder output"));
        }
        const std::int64_t width = shape[1];
        const std::int64_t total = shape[2];
        // Only the first encoded length counts, clamped into [0, frames], so it cannot lead reads
        // past the frame data.
        const std::int64_t valid = std::clamp<std::int64_t>(lengths[0], 0, total);

        // These five inputs are made once per window over frame, state.last, targetLength and the
        // two state vectors. The loop changes those buffers in place, so each decoder run sees the
        // current frame, last token and states without new tensors.
        std::vector<float> frame(static_cast<std::size_t>(width));
        std::int32_t targetLength = 1;
        auto frameValue = runtime_->tensor(frame.data(), frame.size() * sizeof(float),
                                           {1, width, 1}, Type::float32, &error);
        auto targetValue =
            runtime_->tensor(&state.last, sizeof state.last, {1, 1}, Type::int32, &error);
        auto targetLengthValue =
            runtime_->tensor(&targetLength, sizeof targetLength, {1}, Type::int32, &error);
        auto states1Value = runtime_->tensor(state.states1.data(), state.states1.size() * 4,
                                             {2, 1, stateSize}, Type::float32, &error);
        auto states2Value = runtime_->tensor(state.states2.data(), state.states2.size() * 4,
                                             {2, 1, stateSize}, Type::float32, &error);
        if (!frameValue || !targetValue || !targetLengthValue || !states1Value || !states2Value) {
            return failure(error);
        }

        // t is the frame index, symbols counts the tokens given on the current frame, and loaded
        // records which frame is in `frame`, so a frame is copied only when t moves.
        std::int64_t t = 0;
        int symbols = 0;
        std::int64_t loaded = -1;
        while (t < valid) {
            if (isCancelled()) {
                return SpeechFailure::cancelled();
            }
            if (loaded != t) {
                for (std::int64_t d = 0; d < width; ++d) {
                    // Frame t is one column of the feature-major output: feature d sits at d *
                    // frames + t.
                    frame[static_cast<std::size_t>(d)] = data[d * total + t];
                }
                loaded = t;
            }
            auto step = decoder_->run({{"encoder_outputs", frameValue.get()},
                                       {"targets", targetValue.get()},
                                       {"target_length", targetLengthValue.get()},
                                       {"input_states_1", states1Value.get()},
                                       {"input_states_2", states2Value.get()}},
                                      {"outputs", "output_states_1", "output_states_2"}, &error);
            if (!step) {
                return failure(error);
            }
            const OnnxValue& scores = *(*step)[0];
            const auto* logits = static_cast<const float*>(scores.data());
            if (!logits || scores.elementCount() != expected) {
                return SpeechFailure::runtime(OnnxError::invalidArgument,
                                              QStringLiteral("unexpected decoder output"));
            }
            // Token and duration are chosen separately, by argmax over the vocabulary scores and
            // then over the trailing duration scores; the duration's index is used directly as the
            // frame step.
            const int token = static_cast<int>(argmax(logits, expected - durationCount));
            const int duration =
                static_cast<int>(argmax(logits + expected - durationCount, durationCount));
            // Only a non-blank token changes the history and the recurrent state. After a blank,
            // any further run uses the same last token and states.
            if (token != blank_) {
                state.tokens.push_back(token);
                state.last = token;
                for (int which = 1; which <= 2; ++which) {
                    const OnnxValue& next = *(*step)[static_cast<std::size_t>(which)];
                    std::vector<float>& keep = which == 1 ? state.states1 : state.states2;
                    const auto* values = static_cast<const float*>(next.data());
                    if (!values || next.elementCount() != keep.size()) {
                        return SpeechFailure::runtime(OnnxError::invalidArgument,
                                                      QStringLiteral("unexpected state"));
                    }
                    // Copying into keep rewrites the buffers the state tensors were made over, and
                    // that is how the new state reaches the next decoder run.
                    std::memcpy(keep.data(), values, keep.size() * sizeof(float));
                }
                ++symbols;
            }
            // A positive duration advances t by that many frames, so index 2 moves to t + 2. With
            // duration 0, t stays for another symbol, and moves by one only if the token was blank
            // or the frame has already given maxSymbolsPerFrame symbols.
            if (duration > 0) {
                t += duration;
                symbols = 0;
            } else if (token == blank_ || symbols >= maxSymbolsPerFrame) {
                t += 1;
                symbols = 0;
            }
        }
    }
    // Text is built once from the tokens of all windows together, so a word that crosses a window
    // edge joins up.
    return text(vocabulary_, state.tokens);
}

} // namespace quillmere
