#pragma once

#include <optional>

namespace quillmere {

// Shapes the fetcher's raw progress for the model card: rescaled so that the file transfer fills
// the bar, never backwards, held below 100 % until the download has really finished, and only
// changes worth a redraw are published.
struct DownloadMeter {
    // The raw fraction reaches this when the files are down.
    static constexpr double libraryDownloadShare = 0.5;
    static constexpr double step = 0.005;
    static constexpr double ceiling = 0.99;

    double value = 0;
    bool isFinished = false;

    // The value to publish for the raw fraction, or none.
    std::optional<double> advance(double raw);
    // 1.0 the first time, none afterwards.
    std::optional<double> finish();

    friend bool operator==(const DownloadMeter&, const DownloadMeter&) = default;
};

} // namespace quillmere
