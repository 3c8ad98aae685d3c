#pragma once

#include "NotchCore/Voice/VoiceError.h"

#include <QString>

#include <optional>

namespace quillmere {

// A failure of dictation in a few words, for the places its whole message never fits: the
// collapsed notch and the voice page's status title (the page shows the message below it).
class VoiceErrorTitle {
public:
    static QString text(VoiceError error);
    // One short word for the indicator-only strip, where even the title is too wide; none where
    // no such word says what went wrong.
    static std::optional<QString> narrowText(VoiceError error);
};

} // namespace quillmere
