#pragma once

#include "NotchCore/Shelf/Pasteboard.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Voice/PasteboardSnapshot.h"
#include "NotchCore/Voice/VoiceInsertion.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Puts a dictated text where the user's cursor is: cleans it, then writes it into the focused
// field through the accessibility interface, or pastes it with Ctrl+V through the clipboard and
// puts the clipboard's previous contents back `delay` seconds later. Without a way to send the
// keystroke the text stays on the clipboard for the user to paste. Each of its clipboard writes
// for a dictation carries the transient markers and is announced through `onOwnWrite`, so the
// clipboard history never records it. Main thread only.
class TextInserter final : public VoiceInsertion {
public:
    using Method = InsertionMethod;
    enum class Plan { direct, paste, clipboardOnly };

    static constexpr double restoreDelay = 0.35;
    static constexpr qsizetype maxLength = 50000;
    // Types clipboard managers read as "do not keep this".
    static const QString transientType;
    static const QString passwordHintType;

    struct Actions {
        // Whether the keystroke can be sent (the display has the XTest extension).
        std::function<bool()> trusted;
        // Sends Ctrl+V to the focused window; whether it was sent.
        std::function<bool()> press;
        // Writes over the focused field's selection; whether the field took it.
        std::function<bool(const QString&)> writeFocused;
    };
    // The X11 keystroke and the accessibility bus.
    static Actions systemActions();

    TextInserter(std::unique_ptr<Pasteboard> pasteboard, Scheduler& scheduler,
                 double delay = restoreDelay, Actions actions = systemActions());
    ~TextInserter() override;
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // After every clipboard write for a dictation and every restore.
    std::function<void()> onOwnWrite;

    std::optional<VoiceError> insert(const QString& text, Method method) override;
    // An ordinary copy of a history entry's cleaned text (the clipboard history records it);
    // whether the clipboard holds it.
    bool copy(const QString& text);
    bool isRestoring() const { return pending_.has_value(); }
    // Restores a pending snapshot at once.
    void finishRestore();

    Pasteboard& pasteboard() const { return *pasteboard_; }

    // CRLF and CR become LF; lone control, format, surrogate, private-use and unassigned
    // characters go (tabs and line feeds stay); at most 50,000 characters; trimmed.
    static QString sanitized(const QString& text);
    static std::optional<Plan> plan(const QString& text, Method method, bool isTrusted);

private:
    std::optional<VoiceError> paste(const QString& text);
    bool put(const QString& text);
    void schedule(PasteboardSnapshot snapshot);
    void restore(const PasteboardSnapshot& snapshot);

    std::unique_ptr<Pasteboard> pasteboard_;
    Scheduler& scheduler_;
    double delay_;
    Actions actions_;
    ScheduledTask restoring_;
    std::optional<PasteboardSnapshot> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
