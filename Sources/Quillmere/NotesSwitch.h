#pragma once

#include "Quillmere/ModuleServices.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace quillmere {

class AppModel;
class Clock;
class DictationController;

// The notes module: while it is on, the notes store and the editor exist and the model lists the
// notes, following what other programs write to the notes file as the open editor does; off, an
// unsaved write gets one more attempt and the model shows none. Also files dictated text as new
// notes while both voice and notes are on. Main thread only.
class NotesSwitch {
public:
    // `clock` must outlive the switch.
    NotesSwitch(AppModel& model, Clock& clock);
    ~NotesSwitch();
    NotesSwitch(const NotesSwitch&) = delete;
    NotesSwitch& operator=(const NotesSwitch&) = delete;

    // Idempotent. Switching on without notes in this build leaves the module on but empty.
    void set(bool on, ModuleServices& services);
    bool isOn() const { return on_; }
    // Connects dictation to notes when both exist, disconnects otherwise.
    void wireVoice(DictationController* dictation);
    // The store's notes, unsaved flag, error numbers and unreadable file into the model; a
    // damaged file it set aside becomes the model's notice, kept until the user dismisses it.
    void sync();
    // At quit: unsaved edits written, a failed write tried again.
    void flush();

private:
    // The store's last write before its notes may leave memory (the program ending, the module
    // off): what it still cannot write is counted in the log, once until a write goes through.
    void lastWrite();

    QPointer<AppModel> model_;
    Clock& clock_;
    bool on_ = false;
    std::optional<ModuleServices::Notes> notes_;
    std::unique_ptr<NoteEditor> editor_;
    std::unique_ptr<WatchedFile> follow_;
    // The damaged file set aside that the model was last told of.
    std::optional<QString> reportedAside_;
    bool lossTold_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
