#pragma once

#include "NotchVoice/ParakeetFetcher.h"

#include <QUrl>

namespace quillmere {

// Fetches the model's files over HTTPS (plain HTTP only from this machine) from `<base><name>`.
// Each file arrives as `<name>.partial`, resumes with a Range request, and takes its name only
// once it has exactly the announced length (and the catalogue's checksum, where known). Requests
// are made only while the network gate is held open.
class HttpParakeetFetcher final : public ParakeetFetcher {
public:
    static inline const QString defaultSource =
        QStringLiteral("https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/");
    // No file of the model is anywhere near this; a larger one is refused.
    static constexpr qint64 fileLimit = qint64(2) * 1024 * 1024 * 1024;
    static constexpr int maxRedirects = 5;

    explicit HttpParakeetFetcher(QUrl base = QUrl(defaultSource), double stallSeconds = 30);

    std::optional<FetchFailure> fetch(const QString& directory, ParakeetModel::Precision precision,
                                      const std::function<void(double)>& progress,
                                      const TranscriptionCancel& cancel) override;

    // Whether a request may go to `url`: https anywhere, http only to this machine.
    static bool allowed(const QUrl& url);

private:
    QUrl base_;
    double stallSeconds_;
};

} // namespace quillmere
