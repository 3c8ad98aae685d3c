/*
 * Switches the voice module on and off against the app model. Turning it on builds the voice
 * services, wires dictation, history and downloader callbacks into the model's handlers, and
 * refreshes the model card. Turning it off cancels dictation, gives the history one last write,
 * clears every handler and shows the card as off. Callbacks guard themselves with a weak pointer
 * to alive_, a QPointer to the model, and a generation number that set bumps on every switch. Card
 * actions go through perform into download or remove, and refresh rebuilds the card from the
 * downloader's file state.
 */
#include "Quillmere/VoiceSwitch.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Voice/DictationController.h"
#include "NotchCore/Voice/DictationHistory.h"
#include "NotchCore/Voice/SpeechModelDownloader.h"

#include <cerrno>
#include <utility>

namespace quillmere {

VoiceSwitch::VoiceSwitch(AppModel& model) : model_(&model) {}

VoiceSwitch::~VoiceSwitch() {
    *alive_ = false;
    // Stops a running download so it does not carry on past this object.
    if (voice_ && voice_->downloader) {
        voice_->downloader->cancel();
    }
}

bool VoiceSwitch::current(unsigned generation) const {
    // A callback that captured generation 3 is stale once set(false) has bumped the count to 4,
    // even if a new downloader now exists.
    return model_ && voice_ && voice_->downloader && generation == generation_;
}

void VoiceSwitch::set(bool on, ModuleServices& services) {
    // Repeating the current state does nothing, and so does any call after the model has been
    // destroyed, when the QPointer reads null.
    if (on == on_ || !model_) {
        return;
    }
    on_ = on;
    AppModel* model = model_;
    if (!on) {
        // The bump comes first, so any downloader callback raised during the teardown below
        // already counts as stale.
        ++generation_;
        if (voice_ && voice_->dictation) {
            voice_->dictation->cancel();
        }
        // voice_ is emptied before the last write, so flush, tick and dictation() see no module
        // from here on. gone keeps the objects alive until this branch returns.
        std::optional<ModuleServices::Voice> gone = std::exchange(voice_, std::nullopt);
        // What a failed write left gets one more attempt before the history goes.
        if (gone && gone->history) {
            // The retry hook is removed so the last write cannot call showHistory and publish
            // entries of a history that is going.
            gone->history->whenRetried(nullptr);
            lastWrite(*gone->history);
        }
        lossTold_ = false; // what it told of went with the history
        model->apply(VoiceSession(), Dictation::Target::field);
        model->setDictation({});
        model->setUnreadableDictation(std::nullopt);
        model->setUnsavedDictation(std::nullopt);
        model->setIsVoiceModelReady(false);
        model->voiceToggleHandler = nullptr;
        model->voiceCancelHandler = nullptr;
        model->dictationCopyHandler = nullptr;
        model->dictationRemoveHandler = nullptr;
        model->dictationClearHandler = nullptr;
        model->dictationRetryHandler = nullptr;
        // The note hand-off pointed at the dictation just dropped.
        model->setVoiceNoteHandler(nullptr);
        // The download is cancelled only after the model's handlers are cleared, and the
        // downloader is destroyed with gone at return.
        if (gone && gone->downloader) {
            gone->downloader->cancel();
        }
        model->voiceModelHandler = nullptr;
        model->setVoiceModel(ModelCard::Status::off());
        return;
    }

    voice_ = services.makeVoice();
    // Without dictation or history nothing is wired, but on_ stays true, so another set(true)
    // returns at once. Only set(false) followed by set(true) tries again.
    if (!voice_ || !voice_->dictation || !voice_->history) {
        voice_.reset();
        model->setVoiceModel(ModelCard::Status::off());
        return;
    }
    ++generation_;
    DictationController* dictation = voice_->dictation.get();
    DictationHistory* history = voice_->history.get();
    // Callbacks hold a QPointer and a weak alive flag because they may outlive this object or the
    // model. Each one checks both before it touches the model.
    const QPointer<AppModel> weakModel = model_;
    std::weak_ptr<bool> alive = alive_;

    dictation->onChange = [weakModel, dictation, alive](const VoiceSession& session) {
        if (weakModel && !alive.expired()) {
            weakModel->apply(session, dictation->target());
        }
    };
    // Each change has the store look at its file again: it may have become readable, or
    // unreadable, meanwhile, and the write may have failed or gone through.
    const auto mirrorFile = [weakModel, history, alive] {
        if (weakModel && !alive.expired()) {
            weakModel->setUnreadableDictation(history->unreadable());
            weakModel->setUnsavedDictation(history->unsaved());
        }
    };
    dictation->onText = [weakModel, history, alive, mirrorFile](const QString&) {
        if (weakModel && !alive.expired()) {
            weakModel->setDictation(history->entries());
            mirrorFile();
        }
    };
    // The microphone functions are copied out so the callback does not read voice_, which may have
    // been reset by the time it runs.
    const auto request = voice_->requestMicrophone;
    const auto openSettings = voice_->openMicrophoneSettings;
    dictation->onNeedsMicrophone = [request, openSettings, alive] {
        if (!request) {
            return;
        }
        // A refused request opens the microphone settings when the services provide a way to; a
        // granted one is only logged.
        request([openSettings, alive](bool granted) {
            if (alive.expired()) {
                return;
            }
            if (granted) {
                qCInfo(Log::voice()) << "Доступ к микрофону выдан";
            } else if (openSettings) {
                openSettings();
            }
        });
    };

    if (voice_->setOwnClipboardWriteHandler) {
        // This callback captures this, and the alive check keeps it from running once this object
        // has been destroyed.
        voice_->setOwnClipboardWriteHandler([this, alive] {
            if (!alive.expired() && onOwnClipboardWrite) {
                onOwnClipboardWrite();
            }
        });
    }

    model->setDictation(history->entries());
    mirrorFile();
    // This is ready only if an engine check exists and says yes. When there is a downloader,
    // refresh below replaces the value with one based on the model's files.
    model->setIsVoiceModelReady(voice_->engineAvailable && voice_->engineAvailable());
    // These handlers capture the raw controller and history. That holds only because set(false)
    // clears every handler before those objects are dropped.
    model->voiceToggleHandler = [dictation] { dictation->toggle(Dictation::Target::field); };
    model->voiceCancelHandler = [dictation] { dictation->cancel(); };
    const auto copy = voice_->copyText;
    model->dictationCopyHandler = [copy](const DictationEntry& entry) {
        // With no copy function the copy reports failure.
        return copy ? copy(entry.text) : false;
    };
    // The write after a removal, a clearing or a retry joins what another session wrote
    // meanwhile: the page shows the list as the store has it then.
    const auto showHistory = [weakModel, history, alive, mirrorFile] {
        if (weakModel && !alive.expired()) {
            weakModel->setDictation(history->entries());
        }
        // This runs outside the guard because mirrorFile checks the model and alive itself.
        mirrorFile();
    };
    model->dictationRemoveHandler = [history, showHistory](const QUuid& id) {
        history->remove(id);
        showHistory();
    };
    model->dictationClearHandler = [history, showHistory] {
        history->clear();
        showHistory();
    };
    model->dictationRetryHandler = [history, showHistory] {
        history->retry();
        showHistory();
    };
    // A write the store retried by itself may have gone through and joined the file's entries.
    history->whenRetried(showHistory);
    model->voiceModelHandler = [this, alive](ModelCard::Action action) {
        if (!alive.expired()) {
            perform(action);
        }
    };
    if (voice_->downloader) {
        // The speech runtime opens only when a model first loads; if it fails then, the card
        // must stop offering what cannot run.
        const unsigned generation = generation_;
        // The generation check is needed as well as alive: a downloader replaced by a later set
        // would otherwise refresh the card from stale support.
        voice_->downloader->onSupportChange = [this, generation, alive] {
            if (!alive.expired() && current(generation)) {
                refresh(std::nullopt);
            }
        };
    }
    // Shows the card for whatever model files are already on disk.
    refresh(std::nullopt);
}

void VoiceSwitch::flush() {
    if (voice_ && voice_->history) {
        lastWrite(*voice_->history);
    }
}

void VoiceSwitch::lastWrite(DictationHistory& history) {
    // The write is retried before checking what is unsaved. A success resets lossTold_, so a later
    // failure is logged again, and repeated failures are logged once.
    history.retry();
    const std::optional<FileProblem::Failure> unsaved = history.unsaved();
    if (!unsaved) {
        lossTold_ = false;
        return;
    }
    if (std::exchange(lossTold_, true)) {
        return;
    }
    qCCritical(Log::voice()).noquote()
        << QStringLiteral("История диктовок не записана и с концом работы потеряет несохранённое: "
                          "записей в памяти %1, причина: %2")
               .arg(history.entries().size())
               .arg(
                   FileProblem::systemText(unsaved->errorNumber != 0 ? unsaved->errorNumber : EIO));
}

void VoiceSwitch::tick() {
    // The tick is forwarded only while a controller exists.
    if (voice_ && voice_->dictation) {
        voice_->dictation->tick();
    }
}

void VoiceSwitch::perform(ModelCard::Action action) {
    // With no downloader, every action is ignored.
    if (!voice_ || !voice_->downloader) {
        return;
    }
    switch (action) {
    case ModelCard::Action::download:
    case ModelCard::Action::resume:
    case ModelCard::Action::retry:
        download(false);
        break;
    case ModelCard::Action::redownload:
        // Redownload removes the files first, then starts from scratch.
        download(true);
        break;
    case ModelCard::Action::cancel:
        voice_->downloader->cancel();
        break;
    case ModelCard::Action::remove:
        remove();
        break;
    }
}

void VoiceSwitch::download(bool afterRemoval) {
    const unsigned generation = generation_;
    std::weak_ptr<bool> alive = alive_;
    // start checks alive and the generation again because, after a removal, it runs later from the
    // downloader's callback.
    auto start = [this, generation, alive] {
        if (alive.expired() || !current(generation)) {
            return;
        }
        // The card is set to 0 % downloading first, so the progress callback's kind check lets
        // fractions through.
        model_->setVoiceModel(ModelCard::Status::downloading(0));
        voice_->downloader->download(
            [this, generation, alive](double fraction) {
                // A status that left downloading (a cancel, a failure) stays as it is.
                if (alive.expired() || !current(generation) ||
                    model_->voiceModel().kind() != ModelCard::Status::Kind::downloading) {
                    return;
                }
                model_->setVoiceModel(ModelCard::Status::downloading(fraction));
            },
            [this, generation, alive](std::optional<ModelDownloadError> error) {
                if (!alive.expired() && current(generation)) {
                    refresh(error);
                }
            });
    };
    if (!afterRemoval) {
        start();
        return;
    }
    voice_->downloader->remove(
        [this, generation, alive, start](std::optional<ModelDownloadError> error) {
            if (alive.expired() || !current(generation)) {
                return;
            }
            // A failed removal shows its error and starts no download.
            if (error) {
                refresh(error);
                return;
            }
            start();
        });
}

void VoiceSwitch::remove() {
    const unsigned generation = generation_;
    std::weak_ptr<bool> alive = alive_;
    // perform has already checked voice_ and the downloader before this is reached.
    voice_->downloader->remove([this, generation, alive](std::optional<ModelDownloadError> error) {
        if (!alive.expired() && current(generation)) {
            refresh(error);
        }
    });
}

void VoiceSwitch::refresh(std::optional<ModelDownloadError> error) {
    if (!model_) {
        return;
    }
    if (!voice_ || !voice_->downloader) {
        model_->setVoiceModel(ModelCard::Status::off());
        return;
    }
    const SpeechModelDownloader& downloader = *voice_->downloader;
    const bool complete = downloader.missingFiles().isEmpty();
    // Something not the user's at the model's names is never the model, and no resume makes it
    // one: the card asks for the model to be downloaded again.
    if (!error && !complete && !downloader.isDownloading() &&
        !downloader.refusedFiles().isEmpty()) {
        error = ModelDownloadError::incomplete;
    }
    const ModelCard::Status& now = model_->voiceModel();
    // Progress carries over only from a downloading card, so a refresh during a download keeps its
    // fraction, and any other card starts from 0.
    const double progress = now.kind() == ModelCard::Status::Kind::downloading ? now.fraction() : 0;
    model_->setVoiceModel(ModelCard::status(downloader.supportsHardware(), true, complete,
                                            downloader.hasFiles(), downloader.isDownloading(),
                                            progress, error));
    // Ready needs every file present and hardware support.
    model_->setIsVoiceModelReady(complete && downloader.supportsHardware());
}

} // namespace quillmere
