#pragma once

#include "NotchCore/Voice/ModelCard.h"
#include "Quillmere/ModuleServices.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

class AppModel;

// The voice module: while it is on, the dictation controller, its history and the speech-model
// download exist and are wired into the model; off, a failed history write gets one more
// attempt, then they are gone and the model shows no dictation. Also carries out the
// speech-model card's actions. Main thread only.
class VoiceSwitch {
public:
    explicit VoiceSwitch(AppModel& model);
    ~VoiceSwitch();
    VoiceSwitch(const VoiceSwitch&) = delete;
    VoiceSwitch& operator=(const VoiceSwitch&) = delete;

    // Idempotent. Switching on without a dictation in this build leaves the module on but idle.
    void set(bool on, ModuleServices& services);
    bool isOn() const { return on_; }
    DictationController* dictation() const { return voice_ ? voice_->dictation.get() : nullptr; }

    // Each clipboard write the dictation makes for itself (a pasted text, a restore).
    std::function<void()> onOwnClipboardWrite;

    // At quit: a failed history write tried again.
    void flush();
    // Releases an idle speech model.
    void tick();
    void perform(ModelCard::Action action);

private:
    // The history's last write before its entries may leave memory (the program ending, the
    // module off): what it still cannot write is counted in the log, once until a write goes
    // through.
    void lastWrite(DictationHistory& history);
    void download(bool afterRemoval);
    void remove();
    void refresh(std::optional<ModelDownloadError> error);
    // Whether a callback of generation `generation` may still publish.
    bool current(unsigned generation) const;

    QPointer<AppModel> model_;
    bool on_ = false;
    std::optional<ModuleServices::Voice> voice_;
    // Bumped whenever the downloader is replaced or dropped, so late answers of an old one are
    // ignored.
    unsigned generation_ = 0;
    bool lossTold_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quillmere
