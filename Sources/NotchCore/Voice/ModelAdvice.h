#pragma once

#include "NotchCore/Voice/ModelCard.h"
#include "NotchCore/Voice/VoiceError.h"

#include <QString>

#include <optional>

namespace quillmere {

// What the dictation pages tell a user whose speech model dictation cannot use yet. It sends
// them only to what the settings' model card offers for the same status: a download where the
// card has one, waiting while it runs, nothing to download where the card says there is no point.
class ModelAdvice {
public:
    // The voice page's notice while the model is not ready.
    static QString notice(const ModelCard::Status& model);
    // `message(error)`, but a dictation stopped for want of the model is told the same way.
    static QString failure(VoiceError error, const ModelCard::Status& model);

private:
    // The advice where the card offers something other than a first download.
    static std::optional<QString> beyondDownload(const ModelCard::Status& model);
};

} // namespace quillmere
