/*
 * Builds a demo scene: events, notifications, clipboard entries, tasks, focus blocks, notes and
 * system readings. Every date is an offset from one `now`, and every text is picked by the current
 * language. SceneClock turns offsets and clock times into dates and falls back to `now` whenever
 * the calendar cannot compute one. SampleData::scene assembles the parts. AppModel::loadSampleData
 * then pushes each part through its setter and ends with setTick(now), so the model's clock
 * matches the scene.
 */
#include "NotchCore/State/SampleData.h"

#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/LocalCalendar.h"

namespace quillmere {

namespace {

// Dates of the scene relative to `now`.
class SceneClock {
public:
    // The calendar is held by reference and must outlive the clock.
    SceneClock(Date now, const LocalCalendar& calendar) : now_(now), calendar_(calendar) {}

    Date now() const { return now_; }
    // minutes(-25) is 1500 seconds before now.
    Date minutes(int count) const { return now_ + count * 60.0; }
    Date seconds(double count) const { return now_ + count; }
    // Falls back to now itself when the calendar cannot give a start of day.
    Date today() const { return calendar_.startOfDay(now_).value_or(now_); }
    // today(10, 0) is 10:00 on now's day; a failed lookup gives now.
    Date today(int hour, int minute) const {
        return calendar_.atTime(now_, hour, minute).value_or(now_);
    }
    // The start of the next day. A failure at either step gives now.
    Date tomorrow() const {
        const auto start = calendar_.startOfDay(now_);
        return start ? calendar_.addingDays(*start, 1).value_or(now_) : now_;
    }
    // The same clock time one day later, e.g. tomorrow(12, 0) is noon tomorrow.
    Date tomorrow(int hour, int minute) const {
        const auto time = calendar_.atTime(now_, hour, minute);
        return time ? calendar_.addingDays(*time, 1).value_or(now_) : now_;
    }

private:
    Date now_;
    const LocalCalendar& calendar_;
};

// The language is read once, when the scene is built, so a later language change does not
// retranslate the loaded data.
QString text(const char* russian, const char* english) {
    return AppModel::demoText(QString::fromUtf8(russian), QString::fromUtf8(english));
}

// The link defaults to none; events built without one have no link.
NotchEvent event(const char* id, QString title, Date start, Date end, NotchColor color,
                 std::optional<QUrl> link = std::nullopt) {
    return {QString::fromUtf8(id), std::move(title), start, end, false, color, std::move(link)};
}

NotchNotification notification(const char* id, const char* bundleID, QString appName, QString title,
                               QString subtitle, QString body, Date date) {
    return {QString::fromUtf8(id),
            QString::fromUtf8(bundleID),
            std::move(appName),
            std::move(title),
            std::move(subtitle),
            std::move(body),
            date};
}

NotchTask task(const char* id, QString title, std::optional<Date> due, bool hasTime, int priority,
               NotchColor color, QString listTitle) {
    return {QString::fromUtf8(id), std::move(title), due, hasTime, false, priority, color,
            std::move(listTitle)};
}

// A fresh random id on every call, so loading the scene twice gives notes with different ids.
Note note(QString text, Date created, std::optional<Date> updated = std::nullopt) {
    return Note(QUuid::createUuid(), text, created, updated);
}

// Only event 2 brackets now, running from 25 minutes before to 95 minutes after. The rest sit at
// fixed clock times today and tomorrow, so a load late in the day shows today's past.
QList<NotchEvent> events(const SceneClock& at) {
    return {
        event("1", text("Планёрка", "Standup"), at.today(10, 0), at.today(10, 30),
              NotchColor::markBlue, QUrl(QStringLiteral("https://meet.example.com/qm-standup"))),
        event("2", text("Съёмка", "Shoot"), at.minutes(-25), at.minutes(95), NotchColor::markAmber),
        event("3", text("Монтаж", "Edit"), at.today(16, 0), at.today(17, 30),
              NotchColor::markViolet),
        event("4", text("Созвон с клиентом", "Client call"), at.today(18, 0), at.today(18, 45),
              NotchColor::markGreen, QUrl(QStringLiteral("https://call.example.org/j/73519"))),
        event("5", text("Сдача ролика", "Delivery"), at.tomorrow(12, 0), at.tomorrow(13, 0),
              NotchColor::markViolet),
        event("6", text("Тренировка", "Gym"), at.tomorrow(19, 0), at.tomorrow(20, 0),
              NotchColor::markBlue),
    };
}

// Ages are 90 seconds, 25 minutes, 70 minutes and 5 hours, newest first.
QList<NotchNotification> notifications(const SceneClock& at) {
    return {
        notification("n1", "com.apple.MobileSMS", text("Сообщения", "Messages"),
                     text("Алиса", "Alice"), QString(),
                     text("Отправила правки по ролику", "Sent notes on the cut"), at.seconds(-90)),
        notification("n2", "com.apple.mail", text("Почта", "Mail"),
                     text("Счёт на оплату", "Invoice"),
                     QStringLiteral("billing@studio.example.com"),
                     text("Договор и смета во вложении, ждём подтверждения до пятницы",
                          "Contract and estimate attached, confirm by Friday"),
                     at.seconds(-1500)),
        notification("n3", "com.apple.iCal", text("Календарь", "Calendar"),
                     text("Съёмка через 15 минут", "Shoot in 15 minutes"), QString(), QString(),
                     at.seconds(-4200)),
        notification("n4", "com.apple.reminders", text("Задачи", "Tasks"),
                     text("Забрать объектив", "Pick up the lens"), QString(), QString(),
                     at.seconds(-18000)),
    };
}

// Copied 2 and 15 minutes before now.
QList<ClipboardEntry> clipboard(const SceneClock& at) {
    return {
        {QUuid::createUuid(),
         ClipboardEntry::Payload::text(QStringLiteral("https://studio.example.com/pricing")),
         at.seconds(-120), text("Браузер", "Browser")},
        {QUuid::createUuid(),
         ClipboardEntry::Payload::text(QStringLiteral("git switch -c feature/notch-shelf")),
         at.seconds(-900), text("Терминал", "Terminal")},
    };
}

// Due dates cover the cases: t1 is timed and 5 hours overdue, t2 is undated-time today, and t3 is
// timed 2 hours ahead. t4 is tomorrow without a time, while t5 and t6 have no due date.
QList<NotchTask> tasks(const SceneClock& at) {
    const QString shoot = text("Съёмка", "Shoot");
    const QString work = text("Работа", "Work");
    return {
        task("t1", text("Забрать объектив", "Pick up the lens"), at.seconds(-18000), true, 1,
             NotchColor::markAmber, shoot),
        task("t2", text("Подтвердить смету", "Confirm the estimate"), at.today(), false, 5,
             NotchColor::markViolet, work),
        task("t3", text("Отправить правки монтажёру", "Send notes to the editor"), at.minutes(120),
             true, 0, NotchColor::markAmber, shoot),
        task("t4", text("Оплатить студию", "Pay for the studio"), at.tomorrow(), false, 0,
             NotchColor::markViolet, work),
        task("t5", text("Купить батарейки", "Buy batteries"), std::nullopt, false, 0,
             NotchColor::markGreen, text("Дела", "Errands")),
        task("t6", text("Обновить портфолио", "Update the portfolio"), std::nullopt, false, 9,
             NotchColor::markViolet, work),
    };
}

// Ages are 3 minutes, 26 hours (edited 40 minutes ago), 28 hours, 3 days and 9 days. Only the
// second note has an update date.
QList<Note> notes(const SceneClock& at) {
    return {
        note(text("Позвонить в прокат насчёт второго объектива",
                  "Call the rental place about a second lens"),
             at.seconds(-180)),
        note(text("Идеи для ролика\nНачать с крупного плана рук, потом общий план студии",
                  "Ideas for the cut\nOpen on a close-up of hands, then a wide shot of the studio"),
             at.seconds(-93600), at.seconds(-2400)),
        note(text("Список на съёмку: штатив, два аккумулятора, петличка, отражатель и запасные "
                  "карты\nПопросить у Алисы второй свет",
                  "Shoot checklist: tripod, two batteries, lavalier mic, reflector and spare "
                  "memory cards\nAsk Alice to lend a second light"),
             at.seconds(-100800)),
        note(text("Подарок Алисе\nКнига про цвет в кино или курс по грейдингу",
                  "A gift for Alice\nA book on colour in film or a grading course"),
             at.seconds(-259200)),
        note(text("Цены студий\nЛофт — 2 500 ₽ в час, циклорама — 3 200 ₽ "
                  "в "
                  "час",
                  "Studio prices\nLoft — $40 an hour, cyclorama — $55 an hour"),
             at.seconds(-777600)),
    };
}

} // namespace

SampleData::Scene SampleData::scene(Date now, const LocalCalendar& calendar) {
    // One clock for all parts, so every date shares the same now.
    const SceneClock at(now, calendar);
    Scene scene;
    scene.events = events(at);
    scene.power = {82, true, true, 2640.0, std::nullopt};
    scene.volume = {0.62f, false, text("Динамики", "Speakers"), true};
    scene.network = {true, true, false, QStringLiteral("ORVAK 5G"), 3, QStringLiteral("en0"), true};
    scene.focus = {false, std::nullopt, QStringLiteral("moon.fill")};
    scene.devices = {{QStringLiteral("demo-airpods"), QStringLiteral("AirPods Pro"), true, 82, 79,
                      100, std::nullopt, std::nullopt}};
    scene.notifications = notifications(at);
    scene.clipboard = clipboard(at);
    scene.tasks = tasks(at);
    scene.focusBlocks = {
        FocusBlock(QStringLiteral("f1"), text("Сценарий", "Script"), at.today(13, 0), 3600)};
    scene.notes = notes(at);
    return scene;
}

// Russian only for the Russian language; every other language gets English.
QString AppModel::demoText(const QString& russian, const QString& english) {
    return L10n::language() == L10n::Language::russian ? russian : english;
}

// Beyond the scene, this sets a placeholder now-playing, marks the notification service running
// and sets reminder access to granted. These are set directly, not queried. setTick(now) comes
// last, after all data is in place.
void AppModel::loadSampleData(Date now) {
    const SampleData::Scene scene = SampleData::scene(now, LocalCalendar::current());
    setNowPlaying(NowPlayingInfo::placeholder());
    setEvents(scene.events);
    setPower(scene.power);
    setVolume(scene.volume);
    setNetwork(scene.network);
    setFocus(scene.focus);
    setDevices(scene.devices);
    setNotifications(scene.notifications);
    setNotificationState(NotificationService::State::running());
    setClipboard(scene.clipboard);
    setTasks(scene.tasks);
    setReminderAccess(ReminderAccess::granted);
    setFocusBlocks(scene.focusBlocks);
    setNotes(scene.notes);
    setTick(now);
}

} // namespace quillmere
