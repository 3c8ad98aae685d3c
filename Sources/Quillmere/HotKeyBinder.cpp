/*
 * Keeps the panel and dictation keys registered with the hot-key center as the appearance asks. It
 * also records, per slot, what was bound, refused and logged. `apply` uses `needsRebind` to pick
 * the slots to redo. `rebind` registers a key and, when a desktop-key reader exists, stamps the
 * slot with a rising check number. `checkDesktopKeys` then reads the desktop's shortcuts on a
 * background queue and passes them back to `desktopKeysRead` on the main thread. That method
 * answers only slots stamped no later than the reading. The model's conflict flags come both from
 * refusals and from desktop matches.
 */
#include "Quillmere/HotKeyBinder.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/System/HotKeyCenter.h"

namespace quillmere {

namespace {

const QString panelRole = QStringLiteral("Клавиша панели");
const QString voiceRole = QStringLiteral("Клавиша диктовки");

// A combination that is set but invalid counts as no key at all.
std::optional<HotKeyCombo> valid(const std::optional<HotKeyCombo>& combo) {
    return combo && combo->isValid() ? combo : std::nullopt;
}

} // namespace

HotKeyBinder::HotKeyBinder(HotKeyCenter& center, AppModel& model, SystemKeys systemKeys)
    : center_(center), model_(&model), systemKeys_(std::move(systemKeys)) {}

HotKeyBinder::~HotKeyBinder() {
    // Before the keys go back, so that no reading begins from here on; the one under way ends
    // before `readings_` does.
    closing_->store(true);
    releaseAll();
}

std::optional<HotKeyCombo> HotKeyBinder::wantedPanelKey(const Appearance& appearance) {
    return valid(appearance.hotKey());
}

std::optional<HotKeyCombo> HotKeyBinder::wantedVoiceKey(const Appearance& appearance,
                                                        const AppModel& model) {
    // While dictation is impossible there is no voice key, even when one is set.
    if (!model.canDictate()) {
        return std::nullopt;
    }
    const auto voice = valid(appearance.voiceHotKey());
    const auto panel = wantedPanelKey(appearance);
    if (voice && panel && *voice == *panel) {
        return std::nullopt; // the panel key wins
    }
    return voice;
}

bool HotKeyBinder::needsRebind(const Slot& slot, const std::optional<HotKeyCombo>& wanted) {
    // Example: the wanted key stays the same but the last registration was refused, or `letGo`
    // dropped the id, so `id` is empty and the key is tried again.
    if (slot.combo != wanted) {
        return true;
    }
    // Wanted but never registered: the key may be free by now.
    return wanted.has_value() && !slot.id.has_value();
}

void HotKeyBinder::apply(const Appearance& appearance) {
    if (!model_) {
        return;
    }
    const auto panel = wantedPanelKey(appearance);
    const auto voice = wantedVoiceKey(appearance, *model_);
    // `rebind` raises `checks_` for each registration that awaits a desktop check. A changed
    // counter therefore means at least one slot waits, and a single reading answers both.
    const quint64 stamped = checks_;

    if (needsRebind(panel_, panel)) {
        std::weak_ptr<bool> alive = alive_;
        // The weak pointer makes a key press after the binder is gone do nothing. `onPanelKey` is
        // copied first, so reassigning it inside the toggle does not destroy the function while it
        // runs.
        const bool ok = rebind(panel_, panel, panelRole, [this, alive] {
            if (alive.lock() && onPanelKey) {
                const auto toggle = onPanelKey;
                toggle();
            }
        });
        // A success clears the flag for now; `desktopKeysRead` may still set it later.
        model_->setHotKeyConflict(!ok);
    }
    if (needsRebind(voice_, voice)) {
        QPointer<AppModel> model = model_;
        // The dictation handler lives on the model, so the action checks the model rather than the
        // binder.
        const bool ok = rebind(voice_, voice, voiceRole, [model] {
            if (model && model->voiceToggleHandler) {
                const auto toggle = model->voiceToggleHandler;
                toggle();
            }
        });
        model_->setVoiceHotKeyConflict(!ok);
    }
    if (checks_ != stamped) {
        checkDesktopKeys();
    }
}

void HotKeyBinder::checkDesktopKeys() {
    // One reading answers for every registration made before it started.
    const quint64 check = checks_;
    readings_.async([closing = closing_, context = QPointer<QObject>(context_.get()), check, this] {
        if (closing->load()) {
            return;
        }
        QSet<SystemHotKeys::Assignment> taken = systemKeys_();
        SerialQueue::toMain(
            context, [this, check, taken = std::move(taken)] { desktopKeysRead(check, taken); });
    });
}

void HotKeyBinder::desktopKeysRead(quint64 check, const QSet<SystemHotKeys::Assignment>& taken) {
    const struct {
        Slot* slot;
        const QString& role;
        void (AppModel::*setConflict)(bool);
    } waiting[] = {{&panel_, panelRole, &AppModel::setHotKeyConflict},
                   {&voice_, voiceRole, &AppModel::setVoiceHotKeyConflict}};
    for (const auto& s : waiting) {
        // A slot is skipped when no check is pending, when it was stamped after this reading
        // began, or when it has been let go since. For example, a reading for check 1 leaves a
        // slot stamped 2 for the next reading.
        if (!s.slot->check || *s.slot->check > check || !s.slot->combo || !s.slot->id) {
            continue;
        }
        s.slot->check.reset();
        const bool byDesktop = s.slot->combo->isTaken(taken);
        // Only a change in (combination, taken by desktop) is logged, so the same answer after
        // `letGo` and a new registration stays quiet.
        const bool told = s.slot->told == std::pair(*s.slot->combo, byDesktop);
        s.slot->told = std::pair(*s.slot->combo, byDesktop);
        if (byDesktop) {
            if (!told) {
                qCCritical(Log::app()).noquote()
                    << s.role + QStringLiteral(" занята системой: ") + s.slot->combo->display();
            }
            if (model_) {
                ((*model_).*s.setConflict)(true);
            }
        } else if (!told) {
            qCInfo(Log::app()).noquote()
                << s.role + QStringLiteral(": ") + s.slot->combo->display();
        }
    }
}

bool HotKeyBinder::rebind(Slot& slot, const std::optional<HotKeyCombo>& combo, const QString& role,
                          std::function<void()> action) {
    // A new combination forgets the old refusal, so its own refusal gets logged.
    if (slot.combo != combo) {
        slot.refusalLogged.reset();
    }
    slot.combo = combo;
    // Any check still pending for the previous registration is dropped; a fresh stamp replaces it
    // below.
    slot.check.reset();
    if (slot.id) {
        // The old registration goes first, so the same combination can be registered again.
        center_.unregister(*slot.id);
        slot.id.reset();
    }
    if (!combo) {
        return true;
    }
    slot.id = center_.registerKey(combo->keyCode, combo->modifiers, std::move(action));
    if (!slot.id) {
        if (slot.refusalLogged != combo) {
            qCCritical(Log::app()).noquote()
                << role + QStringLiteral(" занята: ") + combo->display();
            slot.refusalLogged = combo;
        }
        return false;
    }
    slot.refusalLogged.reset();
    // With a reader, success is provisional: the info line and any conflict come later from
    // `desktopKeysRead`.
    if (systemKeys_) {
        // Answered by `desktopKeysRead`.
        slot.check = ++checks_;
        return true;
    }
    // Without a reader, each combination is logged once, recorded as not taken by the desktop.
    if (slot.told != std::pair(*combo, false)) {
        qCInfo(Log::app()).noquote() << role + QStringLiteral(": ") + combo->display();
        slot.told = std::pair(*combo, false);
    }
    return true;
}

void HotKeyBinder::releaseAll() {
    // Unlike `letGo`, this resets the whole slot, including `told` and `refusalLogged`, so a later
    // `apply` logs afresh.
    for (Slot* slot : {&panel_, &voice_}) {
        if (slot->id) {
            center_.unregister(*slot->id);
        }
        *slot = Slot{};
    }
}

void HotKeyBinder::letGo() {
    // `combo` is kept here, so `needsRebind` sees the same key with no id and registers it again
    // on the next pass.
    for (Slot* slot : {&panel_, &voice_}) {
        if (slot->id) {
            center_.unregister(*slot->id);
            slot->id.reset();
        }
        slot->check.reset();
    }
}

} // namespace quillmere
