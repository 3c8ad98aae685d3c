/*
 * Builds the fake desktop the walk's tests run the program in: the constructor starts two private
 * buses, then the mock services on them, the tray, the sound server, the media player, the
 * calendars and the clipboard owner, returning early when a step the later ones need did not come
 * up. Every failure goes through fail(), which keeps only the first reason, so error() names what
 * broke first. Mocks are driven either through DBusMock::control or, in call(), through the gdbus
 * command line. The clock offset set by pinClock() feeds both now(), which dates the calendars,
 * and furnish(), which hands the offset to the program; so a pin must come before furnish().
 */
#include "WalkWorld.h"

#include "AppProcess.h"
#include "PrivateSystemServices.h"
#include "Pump.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDate>
#include <QFile>
#include <QImage>
#include <QTimeZone>

namespace quillmere::test {

namespace {

// The bus name and object path the mock media player is published under; startPlayer() adds the
// player's properties at exactly this name and path.
const QString playerName = QStringLiteral("org.mpris.MediaPlayer2.walkplayer");
const QString playerPath = QStringLiteral("/org/mpris/MediaPlayer2");

// Year, month and day run together with no separators, the form an iCalendar DATE value and the
// date part of a local DATE-TIME take.
QString day(const QDate& date) {
    return date.toString(QStringLiteral("yyyyMMdd"));
}

// The program's time zone. Both the pinned clock and the calendars' "today" are reckoned in it, so
// that they agree with the day the program itself sees.
QTimeZone programZone() {
    return QTimeZone(QByteArray(AppProcess::timeZone));
}

// libfaketime, from Debian's libfaketime: moves the wall clock only, leaving the monotonic clock
// (timers) and file times alone.
constexpr const char* wallClockShim = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

} // namespace

// The buses, the mocks and the tray stop construction when they fail; a failing player leaves only
// error_ set and construction goes on. startServices() returns nothing, so its outcome is read
// from error_.
WalkWorld::WalkWorld() {
    if (!system_.isRunning() || !session_.isRunning()) {
        fail("no private bus: " + system_.error() + session_.error());
        return;
    }
    startServices();
    if (!error_.isEmpty()) {
        return;
    }
    tray_ = std::make_unique<TrayHost>(session_.address());
    if (!tray_->isRegistered()) {
        fail(QStringLiteral("the tray did not take its name"));
        return;
    }
    sound_ = std::make_unique<PrivateSoundServer>(QList<std::pair<QString, QString>>{
        {QStringLiteral("walk_speakers"), QStringLiteral("Динамики")},
        {QStringLiteral("walk_headphones"), QStringLiteral("Наушники")}});
    if (!sound_->isRunning()) {
        fail("sound server: " + sound_->error());
        return;
    }
    startPlayer();
    writeCalendars();
    ownClipboard();
}

// The clipboard owner is killed and waited for, so that no xclip outlives the test still holding
// the display's clipboard.
WalkWorld::~WalkWorld() {
    if (clipboard_.state() != QProcess::NotRunning) {
        clipboard_.kill();
        clipboard_.waitForFinished(5000);
    }
}

// The first reason wins: later failures, often results of the first, do not overwrite it.
void WalkWorld::fail(const QString& what) {
    if (error_.isEmpty()) {
        error_ = what;
    }
}

// Runs gdbus and waits for it, with stdout and stderr merged so a failure keeps gdbus's own error
// text. Waiting longer than three times callTimeout or a non-zero exit records "method: output"
// and returns false. `arguments` follow the method in gdbus's textual value form.
bool WalkWorld::call(const QString& address, const QString& destination, const QString& path,
                     const QString& method, const QStringList& arguments) {
    QProcess gdbus;
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--address"), address,
                            QStringLiteral("--dest"), destination, QStringLiteral("--object-path"),
                            path, QStringLiteral("--method"), method} +
                    arguments);
    if (!gdbus.waitForFinished(callTimeout * 3) || gdbus.exitCode() != 0) {
        fail(method + ": " + QString::fromUtf8(gdbus.readAll()));
        return false;
    }
    return true;
}

void WalkWorld::startServices() {
    // A mock that did not start is still returned, so no member is left null; its failure is only
    // recorded.
    const auto start = [this](const QString& address, const QString& name, const QString& bus,
                              const QString& parameters = {}) {
        auto mock = std::make_unique<DBusMock>(address, DBusMock::Template{name, bus, parameters});
        if (!mock->isRunning()) {
            fail(name + ": " + mock->error());
        }
        return mock;
    };
    logind_ = start(system_.address(), QStringLiteral("logind"),
                    QStringLiteral("org.freedesktop.login1"));
    upower_ = startPower();
    networkManager_ = start(system_.address(), QStringLiteral("networkmanager"),
                            QStringLiteral("org.freedesktop.NetworkManager"));
    bluez_ = start(system_.address(), QStringLiteral("bluez5"), QStringLiteral("org.bluez"));
    notifications_ = start(session_.address(), QStringLiteral("notification_daemon"),
                           QStringLiteral("org.freedesktop.Notifications"));
    // The session, network and adapter set-up below need every mock running, so they wait until
    // all five have started.
    if (!error_.isEmpty()) {
        return;
    }

    // Adds session sessionId on seat0 for uid 1000, the session furnish() names in XDG_SESSION_ID,
    // so the program finds its own session on this login manager.
    const QDBusMessage session =
        logind_->control(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("AddSession"),
                         {QString::fromLatin1(sessionId), QStringLiteral("seat0"),
                          QVariant::fromValue(quint32(1000)), QStringLiteral("walker"), true});
    if (session.type() != QDBusMessage::ReplyMessage) {
        fail("AddSession: " + session.errorMessage());
    }
    // joinWiFi reports failure as a non-empty text and success as an empty one.
    if (const QString joined = joinWiFi(*networkManager_, QStringLiteral("Прогулка"), 72);
        !joined.isEmpty()) {
        fail(joined);
    }
    // AddAdapter is a control method of the mock's own org.bluez.Mock interface.
    const QDBusMessage adapter = bluez_->control(
        QStringLiteral("/org/bluez"), QStringLiteral("AddAdapter"),
        {QStringLiteral("hci0"), QStringLiteral("walk-laptop")}, QStringLiteral("org.bluez.Mock"));
    if (adapter.type() != QDBusMessage::ReplyMessage) {
        fail("AddAdapter: " + adapter.errorMessage());
    }
}

// Used at construction and again by startPowerDaemon(). The template starts on battery, then a
// discharging battery is added; the mock is returned even when it did not start, so the caller can
// still ask isRunning().
std::unique_ptr<DBusMock> WalkWorld::startPower() {
    auto upower = std::make_unique<DBusMock>(
        system_.address(),
        DBusMock::Template{QStringLiteral("upower"), QStringLiteral("org.freedesktop.UPower"),
                           QStringLiteral("{\"OnBattery\": true}")});
    if (!upower->isRunning()) {
        fail("upower: " + upower->error());
        return upower;
    }
    const QDBusMessage battery = upower->control(
        QStringLiteral("/org/freedesktop/UPower"), QStringLiteral("AddDischargingBattery"),
        {QStringLiteral("BAT0"), QStringLiteral("Батарея"), 64.0, qint64(3 * 3600)});
    if (battery.type() != QDBusMessage::ReplyMessage) {
        fail("AddDischargingBattery: " + battery.errorMessage());
    }
    return upower;
}

// The old mock is replaced, and so ended, first. The result also needs error_ empty, so any
// earlier failure of the world makes this false even when the daemon came back.
bool WalkWorld::startPowerDaemon() {
    upower_ = startPower();
    return upower_->isRunning() && error_.isEmpty();
}

// Both property sets go in through the mock interface's AddProperties: the first call fills the
// root MPRIS interface, the second the Player one. Their failures are recorded but do not stop the
// rest.
void WalkWorld::startPlayer() {
    // A bare object at the player's path, playing one track with a cover.
    player_ = std::make_unique<DBusMock>(
        session_.address(),
        DBusMock::Object{playerName, playerPath, QStringLiteral("org.mpris.MediaPlayer2.Player")});
    if (!player_->isRunning()) {
        fail("player: " + player_->error());
        return;
    }
    // A 64×64 solid picture in the world's temporary folder, which the track's artUrl points at
    // through %1.
    const QString cover = folder_.path() + QStringLiteral("/cover.png");
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(200, 90, 40));
    image.save(cover);
    const QString mock = QString::fromLatin1(DBusMock::mockInterface) + ".AddProperties";
    call(session_.address(), playerName, playerPath, mock,
         {QStringLiteral("org.mpris.MediaPlayer2"),
          QStringLiteral("{'Identity': <'Walk Player'>, 'DesktopEntry': <'walkplayer'>, "
                         "'CanQuit': <false>, 'CanRaise': <false>, 'HasTrackList': <false>}")});
    call(session_.address(), playerName, playerPath, mock,
         {QStringLiteral("org.mpris.MediaPlayer2.Player"),
          QStringLiteral(
              "{'PlaybackStatus': <'Playing'>, 'LoopStatus': <'None'>, 'Rate': <1.0>, "
              "'Shuffle': <false>, 'Volume': <1.0>, 'Position': <int64 42000000>, "
              "'MinimumRate': <1.0>, 'MaximumRate': <1.0>, 'CanGoNext': <true>, "
              "'CanGoPrevious': <true>, 'CanPlay': <true>, 'CanPause': <true>, "
              "'CanSeek': <true>, 'CanControl': <true>, "
              "'Metadata': <{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/track/1'>, "
              "'mpris:length': <int64 245000000>, 'xesam:title': <'Прогулочная песня'>, "
              "'xesam:artist': <['Исполнитель']>, 'xesam:album': <'Альбом'>, "
              "'mpris:artUrl': <'file://%1'>}>}")
              .arg(cover)});
}

// Empty when construction stopped before the calendars were written.
QString WalkWorld::calendarFolder() const {
    return calendars_ ? calendars_->root() : QString();
}

// Files go into the tasks calendar's folder. With i = 7 and digits = 3 the number is "007", giving
// <stem>-007.ics and UID walk-<stem>-007. The first file that cannot be opened stops the loop,
// leaving the earlier ones written.
bool WalkWorld::addToDos(const QString& stem, int count, int digits) const {
    const QString tasks = calendarFolder() + QStringLiteral("/tasks");
    for (int i = 0; i < count; ++i) {
        const QString number = QStringLiteral("%1").arg(i, digits, 10, QLatin1Char('0'));
        QFile file(tasks + QStringLiteral("/%1-%2.ics").arg(stem, number));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//walk//EN\r\n"
                                  "BEGIN:VTODO\r\nUID:walk-%1-%2\r\nDTSTAMP:20240101T000000Z\r\n"
                                  "SUMMARY:Дело %2\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")
                       .arg(stem, number)
                       .toUtf8());
    }
    return true;
}

QDateTime WalkWorld::now() const {
    // Without a pin the offset is 0, so this is the machine's own UTC time.
    return QDateTime::currentDateTimeUtc().addSecs(clockOffset_.value_or(0));
}

// The offset is the signed seconds from the machine's clock to `time` today in the program's zone:
// pinning an hour already passed today gives a negative offset. The calendars are written again so
// their "today" follows the pinned clock.
void WalkWorld::pinClock(QTime time) {
    const QDateTime pinned(QDateTime::currentDateTimeUtc().toTimeZone(programZone()).date(), time,
                           programZone());
    clockOffset_ = QDateTime::currentDateTimeUtc().secsTo(pinned);
    writeCalendars();
}

void WalkWorld::writeCalendars() {
    // A fresh VdirFixture on every call replaces the previous one, so the calendars are rebuilt
    // from now() each time.
    calendars_ = std::make_unique<VdirFixture>(folder_.path());
    const QDate today = now().toTimeZone(programZone()).date();
    calendars_->calendar(QStringLiteral("work"), QStringLiteral("Работа"),
                         QStringLiteral("#3a7bd5"));
    calendars_->item(QStringLiteral("work/all-day.ics"),
                     VdirFixture::event(QStringLiteral("walk-all-day"),
                                        {"DTSTART;VALUE=DATE:" + day(today),
                                         "DTEND;VALUE=DATE:" + day(today.addDays(1)),
                                         QStringLiteral("SUMMARY:День прогулки")}));
    calendars_->item(QStringLiteral("work/meeting.ics"),
                     VdirFixture::event(QStringLiteral("walk-meeting"),
                                        {"DTSTART;TZID=Europe/Moscow:" + day(today) + "T120000",
                                         "DTEND;TZID=Europe/Moscow:" + day(today) + "T130000",
                                         QStringLiteral("SUMMARY:Встреча у фонтана")}));
    calendars_->calendar(QStringLiteral("tasks"), QStringLiteral("Дела"),
                         QStringLiteral("#e0a030"));
    calendars_->item(
        QStringLiteral("tasks/bread.ics"),
        VdirFixture::todo(QStringLiteral("walk-bread"),
                          {"DUE;VALUE=DATE:" + day(today), QStringLiteral("SUMMARY:Купить хлеб")}));
    // Overdue whatever the hour: the tasks tab always opens on the overdue section.
    calendars_->item(
        QStringLiteral("tasks/letter.ics"),
        VdirFixture::todo(QStringLiteral("walk-letter"),
                          {"DUE;TZID=Europe/Moscow:" + day(today.addDays(-1)) + "T180000",
                           QStringLiteral("PRIORITY:1"),
                           QStringLiteral("SUMMARY:Отправить письмо")}));
}

// With -quiet xclip stays in the foreground, so this QProcess holds it for as long as it owns the
// clipboard and the destructor can end it. The text written to its input, ended by closing the
// channel, becomes the clipboard's content.
void WalkWorld::ownClipboard() {
    // xclip takes the clipboard and keeps it until someone else copies.
    clipboard_.start(
        QStringLiteral("xclip"),
        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    if (!clipboard_.waitForStarted(callTimeout)) {
        fail("xclip did not start");
        return;
    }
    clipboard_.write("Скопировано до прогулки");
    clipboard_.closeWriteChannel();
}

// Only for a world whose error() is empty: sound_ and calendars_ are dereferenced here.
void WalkWorld::furnish(AppProcess& app) const {
    app.setVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session_.address());
    app.setVariable(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system_.address());
    app.setVariable(QStringLiteral("XDG_SESSION_ID"), QString::fromLatin1(sessionId));
    app.setVariable(QStringLiteral("PULSE_SERVER"), sound_->address());
    app.setSetting(QStringLiteral("calendar.folder"), calendars_->root());
    // The clock variables are set only once pinned. A negative offset carries its own sign
    // ("-3600"); a positive one gets a "+" ("+7200"). The monotonic clock is left real so the
    // program's timers run normally, and file times are not faked.
    if (clockOffset_) {
        app.setVariable(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(wallClockShim));
        // A signed number of seconds: a clock that goes on from there.
        app.setVariable(QStringLiteral("FAKETIME"),
                        (*clockOffset_ < 0 ? QString() : QStringLiteral("+")) +
                            QString::number(*clockOffset_));
        app.setVariable(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        app.setVariable(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
    }
}

bool WalkWorld::bringTray() {
    // A new host replaces any earlier one, so this also serves after withdrawTray().
    tray_ = std::make_unique<TrayHost>(session_.address());
    return tray_->isRegistered();
}

// Activates only the first registered item, at point (0, 0); with no item registered it returns
// false without any call.
bool WalkWorld::clickTrayIcon() {
    const QStringList items = tray_->items();
    return !items.isEmpty() &&
           call(session_.address(), items.first(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem.Activate"),
                {QStringLiteral("0"), QStringLiteral("0")});
}

// Notify's arguments in order: the application name, 0 for a new notification rather than a
// replacement, no icon, the summary, the body, no actions, no hints, and an expiry of 5000
// milliseconds.
bool WalkWorld::notify(const QString& title, const QString& body) {
    return call(session_.address(), QStringLiteral("org.freedesktop.Notifications"),
                QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications.Notify"),
                {QStringLiteral("Прогулка"), QStringLiteral("0"), QString(), title, body,
                 QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("5000")});
}

} // namespace quillmere::test
