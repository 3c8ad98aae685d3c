#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <QString>

namespace quillmere {

// A failure of dictation in a few words, for the places its whole message never fits: the
// collapsed notch and the voice page's status title (the page shows the message below it).
class VoiceErrorTitle {
public:
    static QString text(VoiceError error);
};

} // namespace quillmere
