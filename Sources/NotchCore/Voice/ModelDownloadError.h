#pragma once

namespace quillmere {

// Why a download or a removal of the speech model failed.
enum class ModelDownloadError { offline, noSpace, serverFailed, incomplete, failed, removeFailed };

} // namespace quillmere
