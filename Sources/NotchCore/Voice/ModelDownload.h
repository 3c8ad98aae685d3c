#pragma once

#include "NotchCore/Voice/ModelDownloadError.h"

#include <QString>

#include <array>
#include <cstdint>

namespace quillmere {

inline constexpr std::array<ModelDownloadError, 9> allModelDownloadErrors = {
    ModelDownloadError::offline,    ModelDownloadError::noSpace,   ModelDownloadError::serverFailed,
    ModelDownloadError::incomplete, ModelDownloadError::failed,    ModelDownloadError::removeFailed,
    ModelDownloadError::stalled,    ModelDownloadError::wrongFile, ModelDownloadError::redirectLoop,
};

// The localized text shown to the user.
QString message(ModelDownloadError error);
// Trying the same again may succeed.
bool isRetryable(ModelDownloadError error);

// The disk room a model download must leave.
class ModelDownload {
public:
    // Free space that must remain after the download: 256 MiB.
    static constexpr std::uint64_t diskReserve = 268'435'456;

    // `need` + the reserve fits into `free` (without overflowing).
    static bool hasRoom(std::uint64_t free, std::uint64_t need) {
        return need <= free && free - need >= diskReserve;
    }
};

} // namespace quillmere
