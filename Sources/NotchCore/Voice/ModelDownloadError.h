#pragma once

namespace quillmere {

// Why a download or a removal of the speech model failed.
enum class ModelDownloadError {
    offline,
    noSpace,
    serverFailed,
    incomplete,
    failed,
    removeFailed,
    stalled,      // the server stopped sending; the partial file waits for a resume
    wrongFile,    // the server sent something other than the file (size, encoding, checksum)
    redirectLoop, // the server kept sending the request elsewhere
};

} // namespace quillmere
