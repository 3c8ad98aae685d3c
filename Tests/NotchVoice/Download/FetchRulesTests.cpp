// The download's rules that need no server: which addresses it takes, how a failure is classed,
// and where the model's source comes from.
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Voice/ModelDownload.h"
#include "NotchVoice/HttpParakeetFetcher.h"
#include "NotchVoice/ParakeetDownloader.h"
#include "NotchVoice/SpeechServices.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

TEST(HttpParakeetFetcher, AllowedAddresses) {
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://example.org/model/a.onnx", true},
        {"http://127.0.0.1:8080/a", true},
        {"http://localhost/a", true},
        {"http://[::1]/a", true},
        {"http://example.org/a", false},
        {"ftp://example.org/a", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
    };
    for (const auto& row : rows) {
        // The address is streamed into the failure message so a failing row names itself.
        EXPECT_EQ(HttpParakeetFetcher::allowed(QUrl(row.url)), row.allowed) << row.url;
    }
}

// Each fetch failure kind maps to the download error the user sees; cancelled maps to no error at
// all, and several kinds fold into serverFailed or failed.
TEST(FetchFailure, Classify) {
    using K = FetchFailure::Kind;
    using E = ModelDownloadError;
    const struct {
        K kind;
        std::optional<E> error;
    } rows[] = {
        {K::cancelled, std::nullopt},       {K::offline, E::offline},
        {K::stalled, E::stalled},           {K::httpStatus, E::serverFailed},
        {K::errorPage, E::serverFailed},    {K::invalidResponse, E::serverFailed},
        {K::tooLarge, E::failed},           {K::mismatch, E::wrongFile},
        {K::noSpace, E::noSpace},           {K::writeFailed, E::failed},
        {K::networkDisabled, E::failed},    {K::noEngine, E::failed},
        {K::redirectLoop, E::redirectLoop},
    };
    for (const auto& row : rows) {
        // The other fields are zero and empty, so only the kind decides the class here.
        EXPECT_EQ(FetchFailure::classify(FetchFailure{row.kind, 0, {}}), row.error)
            << static_cast<int>(row.kind);
    }
}

// Unset or empty settings fall back to the default source, an https mirror gains a trailing slash,
// and plain http off loopback or a file address is refused in favour of the default.
TEST(SpeechServices, SourceSetting) {
    const struct {
        const char* setting; // null: not set
        const char* source;
    } rows[] = {
        {nullptr, "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/"},
        {"", "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/"},
        {"https://mirror.example.org/models", "https://mirror.example.org/models/"},
        {"http://127.0.0.1:8080/m/", "http://127.0.0.1:8080/m/"},
        {"http://mirror.example.org/m/",
         "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/"},
        {"file:///tmp/m/",
         "https://huggingface.co/istupakov/parakeet-tdt-0.6b-v3-onnx/resolve/main/"},
    };
    for (const auto& row : rows) {
        // A fresh store per row keeps one row's setting from leaking into the next.
        MemoryDefaultsStore defaults;
        if (row.setting) {
            defaults.setValue(SpeechServices::sourceKey, QString::fromUtf8(row.setting));
        }
        EXPECT_EQ(SpeechServices::source(defaults).toString(), row.source)
            << (row.setting ? row.setting : "(none)");
    }
    MemoryDefaultsStore defaults;
    QTemporaryDir data;
    // Services built over a fresh temporary directory, so nothing has been downloaded there yet.
    const SpeechServices services = SpeechServices::make(defaults, data.path() + "/model");
    ASSERT_TRUE(services.engine && services.downloader);
    EXPECT_EQ(services.engine->directory(), data.path() + "/model");
    EXPECT_TRUE(services.downloader->supportsHardware());
    // With the directory still empty, the engine is expected to report itself unavailable.
    EXPECT_FALSE(services.engine->isAvailable());
}
