#pragma once

#include "NotchVoice/ParakeetFetcher.h"

#include <QUrl>

#include <functional>
#include <vector>

namespace quillmere {

// Fetches the model's files over HTTPS (plain HTTP only from this machine) from `<base><name>`.
// Each file arrives as `<name>.partial`, resumes with a Range request where the first reply's
// validators can tell whether the range is of the same file, and takes its name only once it has
// exactly the catalogue's size (and checksum, where known), sent without any content encoding.
// Requests are made only while the network gate is held open.
class HttpParakeetFetcher final : public ParakeetFetcher {
public:
    // The files of a precision with their published sizes: the required ones, then the extras.
    using Catalogue = ParakeetModel::Catalogue;

    static inline const QString defaultSource =
        QStringLiteral("https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/");
    // No file of the model is anywhere near this; a larger one is refused.
    static constexpr qint64 fileLimit = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int maxRedirects = 5;
    // A transfer that brings fewer than `stallBytes` within `stallSeconds` has stalled: a server
    // that sends nothing, or a byte now and then, ends with the partial file kept for a resume.
    static constexpr double defaultStallSeconds = 60;
    static constexpr qint64 stallBytes = 64 * 1024;

    // `files`: none for the model's own catalogue.
    explicit HttpParakeetFetcher(QUrl base = QUrl(defaultSource),
                                 double stallSeconds = defaultStallSeconds, Catalogue files = {});

    std::optional<FetchFailure> fetch(const QString& directory, ParakeetModel::Precision precision,
                                      const std::function<void(double)>& progress,
                                      const TranscriptionCancel& cancel) override;
    std::vector<ParakeetModel::File> files(ParakeetModel::Precision precision) const override;

    // Whether a request may go to `url`: https anywhere, http only to this machine.
    static bool allowed(const QUrl& url);

    // The model's own catalogue: ParakeetModel's files and extra files.
    static std::vector<ParakeetModel::File> modelFiles(ParakeetModel::Precision precision);

private:
    QUrl base_;
    double stallSeconds_;
    Catalogue files_;
};

} // namespace quillmere
