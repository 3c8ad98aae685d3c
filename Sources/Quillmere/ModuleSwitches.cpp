/*
 * Turns the preference module set into running services. Each setX compares against its on flag,
 * then either makes the service through ModuleServices, connects its callbacks to the model and
 * starts it, or stops and drops it and puts the model's fields back to empty. applyModules runs
 * the whole pass in a fixed order: pages, tabs, each module, then the voice and notes wiring, then
 * onPassEnd. Voice and notes go through their own switch objects. The model is held through
 * QPointer, so every method and callback does nothing once the model is gone.
 */
#include "Quillmere/ModuleSwitches.h"

#include "NotchCore/CalendarKit/CalendarService.h"
#include "NotchCore/Media/MediaController.h"
#include "NotchCore/Media/NowPlayingInfo.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/PlannerKit/FocusBlockStore.h"
#include "NotchCore/PlannerKit/ReminderService.h"
#include "NotchCore/Settings/Preferences.h"
#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/ShelfController.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/System/SystemController.h"
#include "NotchCore/System/SystemControls.h"
#include "NotchCore/Tools/TimerService.h"
#include "NotchUI/PageContent.h"
#include "NotchUI/Pages/ToolsPage.h"
#include "Quillmere/ModuleServices.h"
#include "Quillmere/NotesSwitch.h"
#include "Quillmere/VoiceSwitch.h"

namespace quillmere {

namespace {

bool has(const ModuleSet& modules, NotchModule module) {
    return modules.count(module) > 0;
}

// Calls a copy, so a callback that reassigns or clears its own member while running does not
// destroy the function it is executing.
template <typename Callback, typename... Args> void call(const Callback& callback, Args&&... args) {
    if (callback) {
        const Callback copy = callback;
        copy(std::forward<Args>(args)...);
    }
}

} // namespace

// Voice's own clipboard writes are forwarded to the shelf so its history skips them.
ModuleSwitches::ModuleSwitches(AppModel& model, Preferences& preferences, ModuleServices& services,
                               Clock& clock, DefaultsStore& defaults)
    : model_(&model), preferences_(preferences), services_(services), clock_(clock),
      defaults_(defaults), voice_(std::make_unique<VoiceSwitch>(model)),
      notes_(std::make_unique<NotesSwitch>(model, clock)) {
    // Dictated text on the clipboard is never the user's copy.
    voice_->onOwnClipboardWrite = [this] { ignoreOwnClipboardWrite(); };
}

// With the model alive, the normal off path runs and also resets the model's fields.
ModuleSwitches::~ModuleSwitches() {
    if (model_) {
        stopAll();
        return;
    }
    // The model is gone: only the services are left to stop.
    if (notifications_) {
        // Cleared before stop because that callback captures `this`, which is being destroyed.
        notifications_->onStateChange = nullptr;
        notifications_->stop();
    }
    if (shelf_) {
        shelf_->stop();
    }
    if (reminders_) {
        reminders_->stop();
    }
    if (calendar_) {
        calendar_->stop();
    }
    if (system_) {
        system_->stop();
    }
    if (media_) {
        media_->stop();
    }
}

void ModuleSwitches::applyModules() {
    if (!model_) {
        return;
    }
    const ModuleSet modules = preferences_.modules();
    // The pages are set before onPagesApplied so its listeners see the new ones.
    model_->state().setPages(preferences_.pages());
    call(onPagesApplied);
    applyTabs();
    setMedia(has(modules, NotchModule::media));
    setSystem(has(modules, NotchModule::control));
    // The day plan reads the same events as the calendar page.
    setCalendar(has(modules, NotchModule::calendar) || has(modules, NotchModule::planner));
    setPlanner(has(modules, NotchModule::planner));
    setShelf(has(modules, NotchModule::shelf));
    setNotifications(has(modules, NotchModule::notifications));
    setTools(has(modules, NotchModule::tools));
    setVoice(has(modules, NotchModule::voice));
    setNotes(has(modules, NotchModule::notes));
    // Runs after both voice and notes are set, so the wiring sees this pass's dictation.
    wireVoiceNotes();
    call(onPassEnd);
}

void ModuleSwitches::applyTabs() {
    if (!model_) {
        return;
    }
    const TabSet tabs = preferences_.tabs();
    model_->setEnabledTabs(tabs);
    if (shelf_) {
        // The clipboard tab only decides whether the shelf records; the shelf keeps running either
        // way.
        shelf_->setRecordsClipboard(tabs.count(ModuleTab::clipboard) > 0);
    }
}

void ModuleSwitches::setMedia(bool on) {
    // Repeated passes with the same value return here and keep the running service. The flag
    // changes even when the factory returns none, so a module can be on without a service.
    if (on == mediaOn_ || !model_) {
        return;
    }
    mediaOn_ = on;
    if (on) {
        media_ = services_.makeMedia(*model_);
        if (media_) {
            media_->start();
        }
        return;
    }
    if (media_) {
        media_->stop();
        media_.reset();
    }
    // Off also clears what the module put up: the now-playing info goes back to the placeholder
    // and its activity ends.
    model_->setNowPlaying(NowPlayingInfo::placeholder());
    model_->endActivity(NotchActivity::Kind::media);
}

void ModuleSwitches::setSystem(bool on) {
    if (on == systemOn_ || !model_) {
        return;
    }
    systemOn_ = on;
    if (on) {
        system_ = services_.makeSystem(*model_);
        if (system_) {
            system_->start();
        }
        return;
    }
    if (system_) {
        system_->stop();
        system_.reset();
    }
    // Keep-awake ends with the module, also one the session has not granted yet.
    model_->controls().stopCaffeine();
    // The activities the system module can raise; each is ended so none stays shown after
    // switching off.
    for (auto kind :
         {NotchActivity::Kind::charging, NotchActivity::Kind::lowBattery,
          NotchActivity::Kind::device, NotchActivity::Kind::volume, NotchActivity::Kind::focus}) {
        model_->endActivity(kind);
    }
}

void ModuleSwitches::setCalendar(bool on) {
    if (on == calendarOn_ || !model_) {
        return;
    }
    calendarOn_ = on;
    if (on) {
        calendar_ = services_.makeCalendar();
        if (calendar_) {
            // Callbacks hold a QPointer, so a service that calls back after the model is deleted
            // does nothing.
            QPointer<AppModel> model = model_;
            calendar_->onChange = [model](const QList<NotchEvent>& events) {
                if (model) {
                    model->setEvents(events);
                }
            };
            calendar_->onAccess = [model](CalendarAccess access) {
                if (model) {
                    model->setCalendarAccess(access);
                }
            };
            calendar_->onLeftOut = [model](int leftOut) {
                if (model) {
                    model->setEventsLeftOut(leftOut);
                }
            };
            calendar_->start();
        }
        return;
    }
    if (calendar_) {
        calendar_->stop();
        calendar_.reset();
    }
    // Clears the events and the left-out count the service had reported.
    model_->setEvents({});
    model_->setEventsLeftOut(0);
}

void ModuleSwitches::setPlanner(bool on) {
    if (on == plannerOn_ || !model_) {
        return;
    }
    plannerOn_ = on;
    if (on) {
        reminders_ = services_.makeReminders();
        QPointer<AppModel> model = model_;
        if (reminders_) {
            reminders_->onChange = [model](const QList<NotchTask>& tasks) {
                if (model) {
                    model->setTasks(tasks);
                }
            };
            reminders_->onAccess = [model](ReminderAccess access) {
                if (model) {
                    model->setReminderAccess(access);
                }
            };
            reminders_->onLeftOut = [model](int leftOut) {
                if (model) {
                    model->setTasksLeftOut(leftOut);
                }
            };
            // A weak pointer, so the model's handler does not keep the service alive; after
            // switching off, lock fails and the handler answers false. This is why `reminders_` is
            // a shared_ptr.
            std::weak_ptr<ReminderService> service = reminders_;
            model_->taskCompleteHandler = [service](const QString& id, bool done) {
                const auto live = service.lock();
                return live ? live->setCompleted(id, done) : false;
            };
        }
        // Focus blocks are loaded, pruned against the current time and local calendar, and shown
        // even when no reminder service exists.
        model_->setFocusBlocks(FocusBlockStore::pruned(FocusBlockStore::load(defaults_),
                                                       clock_.now(), LocalCalendar::current()));
        DefaultsStore* defaults = &defaults_;
        // Every change the model reports is written back to the defaults store.
        model_->focusBlocksHandler = [defaults](const QList<FocusBlock>& blocks) {
            FocusBlockStore::save(blocks, *defaults);
        };
        // Started only after the handlers and focus blocks are in place, so the first reports find
        // them.
        if (reminders_) {
            reminders_->start();
        }
        return;
    }
    if (reminders_) {
        reminders_->stop();
        reminders_.reset();
    }
    // The handlers go first, so nothing reaches the service or the defaults while the state is
    // emptied.
    model_->taskCompleteHandler = nullptr;
    model_->focusBlocksHandler = nullptr;
    model_->setTasks({});
    model_->setTasksLeftOut(0);
    model_->forgetCompletedTasks();
    model_->setFocusBlocks({});
}

void ModuleSwitches::setShelf(bool on) {
    if (on == shelfOn_ || !model_) {
        return;
    }
    shelfOn_ = on;
    if (on) {
        shelf_ = services_.makeShelf(*model_);
        if (shelf_) {
            // Read here because applyTabs only reaches a shelf that already exists.
            shelf_->setRecordsClipboard(preferences_.tabs().count(ModuleTab::clipboard) > 0);
            shelf_->start();
        }
        return;
    }
    if (shelf_) {
        shelf_->stop();
        shelf_.reset();
    }
    model_->setClipboard({});
}

void ModuleSwitches::ignoreOwnClipboardWrite() {
    if (shelf_) {
        shelf_->clipboard().ignoreOwnWrite();
    }
}

void ModuleSwitches::setNotifications(bool on) {
    if (on == notificationsOn_ || !model_) {
        return;
    }
    notificationsOn_ = on;
    if (on) {
        notifications_ = services_.makeNotifications();
        if (notifications_) {
            QPointer<AppModel> model = model_;
            notifications_->onNotification = [model](const NotchNotification& notification) {
                if (model) {
                    model->receive(notification);
                }
            };
            // Captures `this` for the hooks; it is cleared before stop both here and in the
            // destructor. A state of kind needsAccess shows the access item, any other kind hides
            // it.
            notifications_->onStateChange = [this, model](const NotificationService::State& s) {
                if (!model) {
                    return;
                }
                model->setNotificationState(s);
                call(onNotificationAccessNeeded,
                     s.kind() == NotificationService::State::Kind::needsAccess);
                call(onNotificationStateApplied);
            };
            notifications_->start();
        }
        return;
    }
    if (notifications_) {
        // Cleared before stop, so stopping cannot fire the hooks; the access item is hidden
        // explicitly below.
        notifications_->onStateChange = nullptr;
        notifications_->stop();
        notifications_.reset();
    }
    model_->setNotificationState(NotificationService::State::idle());
    model_->endActivity(NotchActivity::Kind::notification);
    call(onNotificationAccessNeeded, false);
}

void ModuleSwitches::setTools(bool on) {
    if (!model_) {
        return;
    }
    if (on != toolsOn_) {
        toolsOn_ = on;
        // An empty maker takes the tools page's view away.
        PageContent::setMaker(NotchPage::tools,
                              on ? PageContent::Maker([](AppModel& model) -> QWidget* {
                                  return new ToolsPage(model);
                              })
                                 : PageContent::Maker());
    }
    // Unlike the other switches, this off path runs on every pass, not only on a change, so timers
    // stop and tools stay hidden each time.
    if (!on) {
        // The tools live in the model; off, they stand still.
        model_->timers().stop();
        model_->setToolsVisible(false);
    }
}

void ModuleSwitches::setVoice(bool on) {
    voice_->set(on, services_);
}

void ModuleSwitches::setNotes(bool on) {
    notes_->set(on, services_);
}

void ModuleSwitches::wireVoiceNotes() {
    // Hands the notes switch the voice switch's current dictation.
    notes_->wireVoice(voice_->dictation());
}

void ModuleSwitches::tickDictation() {
    voice_->tick();
}

void ModuleSwitches::flushNotes() {
    // Notes first, then the dictation history.
    notes_->flush();
    voice_->flush();
}

bool ModuleSwitches::isVoiceOn() const {
    return voice_->isOn();
}

bool ModuleSwitches::isNotesOn() const {
    return notes_->isOn();
}

// Only services that exist now are asked; modules that are off or without a service are skipped.
void ModuleSwitches::recheckAccess() {
    if (calendar_) {
        calendar_->recheck();
    }
    if (reminders_) {
        reminders_->recheck();
    }
    if (notifications_) {
        notifications_->recheck();
    }
    if (system_) {
        system_->recheckAccess();
    }
}

// Runs in the reverse of the pass order; the wiring runs again after voice goes off, so notes get
// the voice switch's dictation as it is once off.
void ModuleSwitches::stopAll() {
    setNotes(false);
    setVoice(false);
    wireVoiceNotes();
    setNotifications(false);
    setShelf(false);
    setPlanner(false);
    setCalendar(false);
    setSystem(false);
    setMedia(false);
}

} // namespace quillmere
