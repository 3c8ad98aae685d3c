/*
 * Reads the model's source address from the settings and builds the engine and the downloader on
 * one model folder and one ONNX backend. The downloader is handed the engine, and the backend
 * reports a lost runtime through the downloader's notifier.
 */
#include "NotchVoice/SpeechServices.h"

#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/Log.h"
#include "NotchVoice/HttpParakeetFetcher.h"
#include "NotchVoice/OnnxParakeetBackend.h"

namespace quillmere {

QUrl SpeechServices::source(const DefaultsStore& defaults) {
    const std::optional<QString> setting = defaults.stringValue(sourceKey);
    // A missing or blank setting falls through to the default address without a warning; only a
    // set but disallowed address is logged.
    if (setting && !setting->trimmed().isEmpty()) {
        QString text = setting->trimmed();
        // Each file's name is appended to the address.
        if (!text.endsWith(QLatin1Char('/'))) {
            text += QLatin1Char('/');
        }
        const QUrl url(text);
        if (HttpParakeetFetcher::allowed(url)) {
            return url;
        }
        qCWarning(Log::voice()) << "Адрес модели в настройках не подходит, берём обычный";
    }
    return QUrl(HttpParakeetFetcher::defaultSource);
}

SpeechServices SpeechServices::make(const DefaultsStore& defaults, QString directory,
                                    std::shared_ptr<OnnxRuntimeLoader> runtime,
                                    ParakeetModel::Catalogue catalogue) {
    // One backend serves both: the engine loads through it, and the downloader's support check
    // asks the same object.
    auto backend = std::make_shared<OnnxParakeetBackend>(std::move(runtime));
    SpeechServices services;
    services.engine =
        std::make_shared<ParakeetEngine>(directory, ParakeetModel::precision, backend, catalogue);
    services.downloader = std::make_unique<ParakeetDownloader>(
        directory, ParakeetModel::precision,
        std::make_shared<HttpParakeetFetcher>(source(defaults),
                                              HttpParakeetFetcher::defaultStallSeconds, catalogue),
        services.engine, ParakeetDownloader::volumeFreeSpace,
        [backend] { return backend->isSupported(); });
    // Wired only once the downloader exists, since the backend calls the downloader's notifier
    // when the runtime turns out unusable.
    backend->setOnUnsupported(services.downloader->supportChangeNotifier());
    return services;
}

} // namespace quillmere
