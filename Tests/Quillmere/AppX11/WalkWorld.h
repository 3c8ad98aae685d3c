#pragma once

// Everything the real program meets on a desktop, made by the test and ended with it: a system
// bus with the login manager, the power daemon, NetworkManager and BlueZ; a session bus with a
// notification server, a tray and a media player; a sound server with two outputs; a calendar
// folder with today's events and to-dos; a clipboard owner on the X display.
#include "DBusMock.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "TrayHost.h"
#include "VdirFixture.h"

#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTime>

#include <memory>
#include <optional>

namespace quillmere::test {

class AppProcess;

class WalkWorld {
public:
    // The login session the program runs in.
    static constexpr const char* sessionId = "w1";

    WalkWorld();
    ~WalkWorld();
    WalkWorld(const WalkWorld&) = delete;
    WalkWorld& operator=(const WalkWorld&) = delete;

    // Empty when every service runs, else what did not come up.
    const QString& error() const { return error_; }

    // Points the program at these services: its buses, sound server, session and calendars; and,
    // once pinned, its wall clock at the world's.
    void furnish(AppProcess& app) const;

    // The world's time: the machine's, or the one pinned. Its calendars are written from it, in
    // the program's time zone, so that they read the same at any hour: the day's events and
    // to-dos on its day, one to-do overdue since the day before.
    QDateTime now() const;
    // Sets the program's wall clock (not its monotonic one) to `time` of today in its time zone,
    // from the program's start on, and writes the calendars again from it. Before furnish().
    void pinClock(QTime time);

    // Sends a notification as an application would; false when the server did not take it.
    bool notify(const QString& title, const QString& body);

    // Clicks the program's tray icon, as the desktop's tray does (it asks the item to activate);
    // false before the icon registered or when the call fails.
    bool clickTrayIcon();

    // The calendar folder the program is pointed at.
    QString calendarFolder() const;
    // Writes `count` plain to-dos into its to-do list, "Дело 0…" numbered with `digits` digits,
    // in files and with ids named after `stem`; false when one cannot be written.
    bool addToDos(const QString& stem, int count, int digits) const;
    const PrivateBus& sessionBus() const { return session_; }
    const PrivateSoundServer& soundServer() const { return *sound_; }
    PrivateSoundServer& soundServer() { return *sound_; }
    TrayHost& tray() { return *tray_; }
    // The desktop's tray goes away (as before the panel starts at login) and comes back; whether
    // it took its name again.
    void withdrawTray() { tray_.reset(); }
    bool bringTray();
    // The power daemon ends, as when the user stops it, and starts again with its battery as
    // before; whether it came back.
    void stopPowerDaemon() { upower_.reset(); }
    bool startPowerDaemon();
    // The power and network daemons, for a test that makes them hang or changes what they
    // report. The network daemon's access point is `accessPointPath`.
    DBusMock& powerDaemon() { return *upower_; }
    DBusMock& networkDaemon() { return *networkManager_; }
    static constexpr const char* accessPointPath =
        "/org/freedesktop/NetworkManager/AccessPoint/ap0";

private:
    void fail(const QString& what);
    // A gdbus call on `address`; false (with the reason kept) when it fails.
    bool call(const QString& address, const QString& destination, const QString& path,
              const QString& method, const QStringList& arguments);
    void startServices();
    std::unique_ptr<DBusMock> startPower();
    void startPlayer();
    void writeCalendars();
    void ownClipboard();

    PrivateBus system_;
    PrivateBus session_;
    std::unique_ptr<DBusMock> logind_;
    std::unique_ptr<DBusMock> upower_;
    std::unique_ptr<DBusMock> networkManager_;
    std::unique_ptr<DBusMock> bluez_;
    std::unique_ptr<DBusMock> notifications_;
    std::unique_ptr<DBusMock> player_;
    std::unique_ptr<TrayHost> tray_;
    std::unique_ptr<PrivateSoundServer> sound_;
    QTemporaryDir folder_;
    std::unique_ptr<VdirFixture> calendars_;
    QProcess clipboard_;
    QString error_;
    // Seconds from the machine's wall clock to the world's, once pinned.
    std::optional<qint64> clockOffset_;
};

} // namespace quillmere::test
