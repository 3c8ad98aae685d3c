/*
 * Tests of the model's sample scene as loadSampleData builds it for a given moment. The scene's
 * text follows the interface language, its counts and times are set from the moment passed, and
 * the ongoing event and task sections are judged at that moment. Loading calls no handler and
 * persists nothing. LanguageGuard puts the previous language back when the scope ends, and
 * AllSignals spies on the model's own signals so a second load can be checked for which of them
 * fire.
 */
#include "ModelFixture.h"
#include "NotchCore/State/SampleData.h"
#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"

#include <QMetaMethod>
#include <QSignalSpy>

#include <memory>
#include <vector>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

// Switches the interface language for one test.
class LanguageGuard {
public:
    // The current language is saved before switching, so the destructor restores it even when a
    // failed assertion ends the test early.
    explicit LanguageGuard(L10n::Language language) : saved_(L10n::language()) {
        L10n::setLanguage(language);
    }
    ~LanguageGuard() { L10n::setLanguage(saved_); }

private:
    L10n::Language saved_;
};

// Linear search by id. The returned pointer refers into the list passed in, and nullptr means no
// task has that id.
const NotchTask* taskWithID(const QList<NotchTask>& tasks, const char* id) {
    for (const NotchTask& task : tasks) {
        if (task.id == QLatin1String(id)) {
            return &task;
        }
    }
    return nullptr;
}

// Every <field>Changed() signal of the model, counted.
class AllSignals {
public:
    explicit AllSignals(AppModel& model) {
        const QMetaObject* meta = model.metaObject();
        // Starting at methodOffset walks only the methods declared by the model's own class, so
        // signals inherited from QObject are not spied.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal) {
                // QSignalSpy is a QObject and cannot be copied or moved, so each spy is held
                // through a unique_ptr.
                spies_.push_back(std::make_unique<QSignalSpy>(&model, method));
            }
        }
    }

    QStringList emitted() const {
        QStringList out;
        for (const auto& spy : spies_) {
            if (spy->count() > 0) {
                // signal() gives the signature text, such as "clipboardChanged()", which is the
                // form the reload test compares against.
                out << QString::fromLatin1(spy->signal());
            }
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

} // namespace

// The first load uses the default interface language. The guard then switches to English for the
// rest of the test and restores the language when the test ends.
TEST_F(ModelTest, TheSampleSceneFillsThePagesInTheInterfaceLanguage) {
    model.loadSampleData(at(12, 11));
    EXPECT_EQ(model.events().first().title, QStringLiteral("Планёрка"));
    EXPECT_EQ(model.notes().last().text,
              QStringLiteral("Цены студий\nЛофт — 2 500 ₽ в час, "
                             "циклорама — 3 200 ₽ в "
                             "час"));
    EXPECT_EQ(model.clipboard()[1].sourceAppName, QStringLiteral("Терминал"));

    const LanguageGuard english(L10n::Language::english);
    model.loadSampleData(at(12, 11));
    EXPECT_EQ(model.events().first().title, QStringLiteral("Standup"));
    EXPECT_EQ(model.notifications().first().body, QStringLiteral("Sent notes on the cut"));
    EXPECT_EQ(model.focusBlocks().first().title, QStringLiteral("Script"));
    // demoText returns its second argument while the language is English.
    EXPECT_EQ(AppModel::demoText(QStringLiteral("да"), QStringLiteral("yes")),
              QStringLiteral("yes"));
}

TEST_F(ModelTest, TheSampleSceneHasItsDocumentedShape) {
    model.loadSampleData(at(12, 11));

    EXPECT_EQ(model.events().size(), 6);
    EXPECT_EQ(model.notifications().size(), 4);
    EXPECT_EQ(model.clipboard().size(), 2);
    EXPECT_EQ(model.tasks().size(), 6);
    EXPECT_EQ(model.notes().size(), 5);
    EXPECT_EQ(model.power(), (PowerInfo{82, true, true, 2640.0, std::nullopt}));
    EXPECT_EQ(model.network().ssid, QStringLiteral("ORVAK 5G"));
    ASSERT_EQ(model.devices().size(), 1);
    EXPECT_EQ(model.devices().first().id, QStringLiteral("demo-airpods"));
    EXPECT_EQ(model.notificationState(), NotificationService::State::running());
    EXPECT_EQ(model.reminderAccess(), ReminderAccess::granted);
    EXPECT_EQ(model.focusBlocks().first().start, at(12, 13));
    EXPECT_EQ(model.tick(), at(12, 11));
    for (const NotchEvent& event : model.events()) {
        EXPECT_TRUE(event.end && !event.isAllDay) << event.id.toStdString();
        if (event.conferenceURL) {
            EXPECT_TRUE(AppModel::isWebLink(*event.conferenceURL));
        }
    }
    // Event 4 falls on the day after the load moment at 12:00, so event times are placed relative
    // to the day that was passed in.
    EXPECT_EQ(model.events()[4].start, at(13, 12)) << "tomorrow 12:00";
    // Note times are offsets from the load moment too. The first note was never edited, so its
    // updated time equals its created time.
    EXPECT_EQ(model.notes()[1].updated, at(12, 11) - 2400);
    EXPECT_EQ(model.notes()[0].updated, model.notes()[0].created);
}

// At 11:00, event "2" (10:35 to 12:35) is the ongoing one and the first event has already ended.
// Task t1 leads as overdue, and the last section holds the two undated tasks.
TEST_F(ModelTest, AtElevenTheShootIsGoingOnAndTheStandupIsOver) {
    model.loadSampleData(at(12, 11));

    const std::optional<NotchEvent> ongoing = model.ongoingEvent();
    ASSERT_TRUE(ongoing);
    EXPECT_EQ(ongoing->id, QStringLiteral("2"));
    EXPECT_EQ(ongoing->start, at(12, 10, 35));
    EXPECT_EQ(*ongoing->end, at(12, 12, 35));
    EXPECT_LE(*model.events().first().end, model.tick());

    const QList<TaskSection> sections = model.taskSections();
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections.first().bucket, TaskBucket::overdue);
    EXPECT_EQ(sections.first().tasks.first().id, QStringLiteral("t1"));
    EXPECT_EQ(sections.last().bucket, TaskBucket::undated);
    EXPECT_EQ(sections.last().tasks.size(), 2);
}

// Loading at 23:50 moves the times with it: the shoot's end passes midnight, and task t3 comes due
// on the next day at 01:50.
TEST_F(ModelTest, LateInTheEveningTheShootAndTheNotesTaskRunIntoTomorrow) {
    const Date lateEvening = at(12, 23, 50);
    model.loadSampleData(lateEvening);

    const LocalCalendar calendar = LocalCalendar::current();
    EXPECT_FALSE(calendar.isSameDay(*model.events()[1].end, lateEvening));
    const NotchTask* notes = taskWithID(model.tasks(), "t3");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(calendar.isSameDay(*notes->due, at(13, 1, 50)));
}

// The calendar access is set to denied before the load and stays denied afterwards, so loading
// does not overwrite it.
TEST_F(ModelTest, LoadingTheSceneCallsNoHandlerAndPersistsNothing) {
    int calls = 0;
    model.setActivityHandler([&](const std::optional<NotchActivity>&) { ++calls; });
    model.focusBlocksHandler = [&](const QList<FocusBlock>&) { ++calls; };
    model.notificationPreferencesHandler = [&](const NotificationPreferences&) { ++calls; };
    model.setCalendarAccess(CalendarAccess::denied);

    model.loadSampleData(at(12, 11));

    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(model.activity());
    // The harness's defaults store holds no keys after the load, so nothing was written to
    // settings.
    EXPECT_TRUE(defaults.keys().isEmpty());
    EXPECT_EQ(model.calendarAccess(), CalendarAccess::denied);
    EXPECT_TRUE(model.shelfItems().isEmpty());
    EXPECT_TRUE(model.dictation().isEmpty());
}

TEST_F(ModelTest, LoadingTheSameSceneAgainRepublishesOnlyWhatGetsFreshIds) {
    model.loadSampleData(at(12, 11));
    // The spies are attached only after the first load, so they count just the signals from the
    // second, identical load. Only clipboard and notes change, because their entries get fresh
    // ids.
    AllSignals published(model);

    model.loadSampleData(at(12, 11));

    EXPECT_EQ(published.emitted(), (QStringList{"clipboardChanged()", "notesChanged()"}));
}
