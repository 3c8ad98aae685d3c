#pragma once

#include "NotchCore/Settings/OptionTraits.h"
#include "NotchCore/Voice/VoiceError.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

// How a dictated text reaches the focused field: pasted through the clipboard (which comes back
// afterwards), or written into the field's selection through the accessibility interface, with
// the paste when the field refuses.
enum class InsertionMethod { clipboard, accessibility };

template <> struct OptionTraits<InsertionMethod> {
    static constexpr std::array cases{InsertionMethod::clipboard, InsertionMethod::accessibility};
};

QString rawValue(InsertionMethod method);

// Delivers a recognised text to the focused field of the front application.
class VoiceInsertion {
public:
    virtual ~VoiceInsertion() = default;
    // None when the text arrived; else why not.
    virtual std::optional<VoiceError> insert(const QString& text, InsertionMethod method) = 0;
};

} // namespace quillmere
