#pragma once

#include "NotchCore/Voice/DictationTarget.h"
#include "NotchCore/Voice/VoiceSession.h"

#include <QString>

#include <functional>

namespace quillmere {

// The dictation controller as the application shell drives it: sessions into the focused field
// or into a new note, cancelled on demand, and an idle speech model released on the tick.
// Callbacks arrive on the main thread.
class DictationController {
public:
    virtual ~DictationController() = default;

    // Listening: finishes the recording; idle or failed: starts a session for `target`;
    // recognising or inserting: ignored.
    virtual void toggle(DictationTarget target) = 0;
    // Abandons the session: the recording is dropped unrecognised, a recognition cancelled.
    virtual void cancel() = 0;
    // Releases a speech model left idle; whether it did.
    virtual bool tick() = 0;
    // The target of the current or last session.
    virtual DictationTarget target() const = 0;
    // Clearing it while a note session runs cancels that session.
    virtual void setOnNote(std::function<bool(const QString&)> onNote) = 0;

    std::function<void(const VoiceSession&)> onChange;
    // A recognised text, after the history took it.
    std::function<void(const QString&)> onText;
    // A session could not start without microphone access.
    std::function<void()> onNeedsMicrophone;
};

} // namespace quillmere
