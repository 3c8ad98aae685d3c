/*
 * Checks how AppModel handles incoming notifications: listing, showing as the activity and playing
 * the chosen sound, with the list capped at thirty and kept at one entry per id. Preferences
 * filter what is shown, but every sender is still recorded. Also covers how allowing an app edits
 * the list its filter reads, why the focus switch may refuse, and the order of steps in an access
 * recheck.
 */
#include "ModelFixture.h"
#include "QtPrinters.h"

#include <QSignalSpy>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

// Builds a notification with a fixed title. The date defaults to 0 when the sender's last-seen
// time does not matter.
NotchNotification from(const char* bundleID, const char* appName, const QString& id,
                       Date date = 0) {
    NotchNotification n;
    n.id = id;
    n.appBundleID = QString::fromUtf8(bundleID);
    n.appName = QString::fromUtf8(appName);
    n.title = QStringLiteral("Заголовок");
    n.date = date;
    return n;
}

// Reduces a list to its ids so that order and duplicates can be compared directly.
QStringList ids(const QList<NotchNotification>& list) {
    QStringList out;
    for (const NotchNotification& n : list) {
        out << n.id;
    }
    return out;
}

QStringList names(const QList<NotificationSender>& senders) {
    QStringList out;
    for (const NotificationSender& sender : senders) {
        out << sender.name;
    }
    return out;
}

} // namespace

namespace quillmere {
// Lets gtest print a FocusToggle in failure messages. The array is indexed by the kind's integer
// value, so it must follow the order of Kind's enumerators.
void PrintTo(const AppModel::FocusToggle& toggle, std::ostream* out) {
    const char* names[] = {"switched", "noShortcuts", "noAccess"};
    *out << names[static_cast<int>(toggle.kind())];
    if (toggle.kind() == AppModel::FocusToggle::Kind::switched) {
        *out << '(' << (toggle.isOn() ? "on" : "off") << ')';
    }
}
} // namespace quillmere

// The "pop" preference plays the "Pop" sound, and the activity is gone after 4.5 seconds of
// scheduler time.
TEST_F(ModelTest, AReceivedNotificationIsListedShownAndRung) {
    model.modifyNotificationPreferences(
        [](NotificationPreferences& p) { p.sound = NotificationSound::pop; });
    const NotchNotification mail = from("org.example.mail", "Почта", QStringLiteral("m1"));

    model.receive(mail);

    EXPECT_EQ(model.notifications(), QList{mail});
    EXPECT_EQ(model.activity(), NotchActivity::notification(mail));
    EXPECT_EQ(sounds.played, QStringList{"Pop"});
    scheduler.advance(4.5);
    EXPECT_FALSE(model.activity());
}

// After 31 notifications the oldest one, "1", is dropped. Receiving "10" again moves it to the
// front, with no duplicate and the size still 30.
TEST_F(ModelTest, TheListKeepsTheNewestThirtyOncePerId) {
    for (int i = 1; i <= 31; ++i) {
        model.receive(from("org.example.chat", "Чат", QString::number(i)));
    }
    ASSERT_EQ(model.notifications().size(), 30);
    EXPECT_EQ(model.notifications().first().id, QStringLiteral("31"));
    EXPECT_EQ(model.notifications().last().id, QStringLiteral("2"));

    model.receive(from("org.example.chat", "Чат", QStringLiteral("10")));
    EXPECT_EQ(model.notifications().size(), 30);
    EXPECT_EQ(ids(model.notifications()).count(QStringLiteral("10")), 1);
    EXPECT_EQ(model.notifications().first().id, QStringLiteral("10"));
    EXPECT_TRUE(sounds.played.isEmpty()) << "no sound is chosen by default";
}

// Filtered notifications are kept out of the list, the activity and the sound, but their sender is
// still recorded with the notification's date of 50.
TEST_F(ModelTest, FilteredNotificationsStillListTheirSender) {
    struct Case {
        const char* name;
        NotificationFilter filter;
        QSet<QString> muted;
        QSet<QString> favorites;
        bool shown;
    };
    const QString app = QStringLiteral("org.example.chat");
    const QList<Case> cases{
        {"muted", NotificationFilter::allExceptMuted, {app}, {}, false},
        {"not muted", NotificationFilter::allExceptMuted, {}, {app}, true},
        {"favourite", NotificationFilter::onlyFavorites, {app}, {app}, true},
        {"not a favourite", NotificationFilter::onlyFavorites, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh model per case keeps senders from earlier cases out of the comparison. The
        // shared sound recorder is cleared by hand.
        auto fresh = makeModel();
        fresh->modifyNotificationPreferences([&](NotificationPreferences& p) {
            p.filter = c.filter;
            p.muted = c.muted;
            p.favorites = c.favorites;
            p.sound = NotificationSound::glass;
        });
        sounds.played.clear();

        fresh->receive(from("org.example.chat", "Чат", QStringLiteral("1"), 50));

        EXPECT_EQ(fresh->notifications().size(), c.shown ? 1 : 0);
        EXPECT_EQ(fresh->activity().has_value(), c.shown);
        EXPECT_EQ(sounds.played.size(), c.shown ? 1 : 0);
        EXPECT_EQ(fresh->notificationSenders(),
                  (QList<NotificationSender>{{app, QStringLiteral("Чат"), 50}}));
    }
}

// Senders are keyed by bundle id, so "Альфа" and "альфа" from different apps are both kept. The
// second notification from org.example.b replaces its name with "Бета" and its last-seen time with
// 5.
TEST_F(ModelTest, SendersAreKeptOncePerAppSortedByNameWithoutRegardToCase) {
    model.receive(from("org.example.b", "бета", QStringLiteral("1"), 1));
    model.receive(from("org.example.a", "Альфа", QStringLiteral("2"), 2));
    model.receive(from("org.example.z", "альфа", QStringLiteral("3"), 3));
    model.receive(from("org.example.v", "Вега", QStringLiteral("4"), 4));
    model.receive(from("org.example.b", "Бета", QStringLiteral("5"), 5));

    EXPECT_EQ(names(model.notificationSenders()), (QStringList{"Альфа", "альфа", "Бета", "Вега"}));
    EXPECT_EQ(model.notificationSenders()[2].lastSeen, 5);
}

// Under onlyFavorites, allowing an app adds it to favorites, leaves muted alone and saves to the
// defaults. Repeating the same allow emits the signal again but calls the handler only once. Under
// allExceptMuted, allowing removes the app from muted and disallowing puts it back.
TEST_F(ModelTest, AllowingAnAppEditsOnlyTheListTheFilterReads) {
    const QString app = QStringLiteral("org.example.chat");
    model.modifyNotificationPreferences([&](NotificationPreferences& p) {
        p.muted = {app};
        p.filter = NotificationFilter::onlyFavorites;
    });
    int reported = 0;
    model.notificationPreferencesHandler = [&](const NotificationPreferences&) { ++reported; };
    QSignalSpy spy(&model, &AppModel::notificationPreferencesChanged);

    model.setNotificationAllowed(true, app);
    EXPECT_EQ(model.notificationPreferences().favorites, QSet{app});
    EXPECT_EQ(model.notificationPreferences().muted, QSet{app});
    EXPECT_EQ(NotificationSettings::load(defaults).favorites, QSet{app});

    model.setNotificationAllowed(true, app);
    EXPECT_EQ(spy.count(), 2) << "told even when nothing changed";
    EXPECT_EQ(reported, 1);

    model.modifyNotificationPreferences(
        [](NotificationPreferences& p) { p.filter = NotificationFilter::allExceptMuted; });
    model.setNotificationAllowed(true, app);
    EXPECT_TRUE(model.notificationPreferences().muted.isEmpty());
    EXPECT_EQ(model.notificationPreferences().favorites, QSet{app});
    model.setNotificationAllowed(false, app);
    EXPECT_EQ(model.notificationPreferences().muted, QSet{app});
}

// Clearing keeps the recorded senders.
TEST_F(ModelTest, ClearingNotificationsEmptiesTheList) {
    model.receive(from("org.example.chat", "Чат", QStringLiteral("1")));
    model.clearNotifications();
    EXPECT_TRUE(model.notifications().isEmpty());
    EXPECT_EQ(model.notificationSenders().size(), 1);
}

// Without access, or with shortcuts known to be missing, the handler is never asked. An unknown
// shortcut state still tries. A handler that refuses, or no handler at all, answers noShortcuts.
TEST_F(ModelTest, TheFocusSwitchAnswersWhyItDidNotSwitch) {
    struct Case {
        const char* name;
        bool available;
        std::optional<bool> installed;
        bool hasHandler;
        bool handlerAnswer;
        AppModel::FocusToggle answer;
        std::optional<bool> asked;
    };
    using Toggle = AppModel::FocusToggle;
    const QList<Case> cases{
        {"no access", false, true, true, true, Toggle::noAccess(), std::nullopt},
        {"shortcuts missing", true, false, true, true, Toggle::noShortcuts(), std::nullopt},
        {"unknown still tries", true, std::nullopt, true, true, Toggle::switched(true), true},
        {"known present", true, true, true, true, Toggle::switched(true), true},
        {"control refuses", true, std::nullopt, true, false, Toggle::noShortcuts(), true},
        {"no handler", true, true, false, true, Toggle::noShortcuts(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setIsFocusAvailable(c.available);
        model.setFocusShortcutsInstalled(c.installed);
        std::optional<bool> asked;
        // The previous case's lambda refers to that iteration's `asked` and `c`, so it is dropped
        // before the next case.
        model.focusToggleHandler = nullptr;
        if (c.hasHandler) {
            model.focusToggleHandler = [&](bool wanted) {
                asked = wanted;
                return c.handlerAnswer;
            };
        }
        EXPECT_EQ(model.toggleFocus(), c.answer);
        EXPECT_EQ(asked, c.asked);
    }

    // The switch goes the other way while a focus mode is on, and leaves `focus` to the reader.
    model.focusToggleHandler = [](bool) { return true; };
    // While focus is on, the switch asks for false, but `focus` itself stays unchanged.
    model.modifyFocus([](FocusInfo& f) { f.isActive = true; });
    EXPECT_EQ(model.toggleFocus(), Toggle::switched(false));
    EXPECT_TRUE(model.focus().isActive);
}

// The calls in order: check (no signal, already unknown), then set true (signal 1). The first
// recheck resets to unknown (signal 2), checks, sees revision 0 and raises it to 1. The second
// recheck has nothing to reset, checks, sees 1 and raises it to 2.
TEST_F(ModelTest, ARecheckForgetsTheShortcutAnswerAsksAgainAndThenRaisesTheRevision) {
    QStringList calls;
    model.focusShortcutsCheckHandler = [&] { calls << QStringLiteral("shortcuts"); };
    model.accessRecheckHandler = [&] {
        calls << QStringLiteral("access:") + QString::number(model.accessRevision());
    };
    QSignalSpy installed(&model, &AppModel::focusShortcutsInstalledChanged);

    model.checkFocusShortcuts();
    EXPECT_EQ(installed.count(), 0) << "already unknown";
    model.setFocusShortcutsInstalled(true);
    model.recheckAccess();
    model.recheckAccess();

    EXPECT_FALSE(model.focusShortcutsInstalled());
    EXPECT_EQ(installed.count(), 2);
    EXPECT_EQ(calls, (QStringList{"shortcuts", "shortcuts", "access:0", "shortcuts", "access:1"}));
    EXPECT_EQ(model.accessRevision(), 2);
}
