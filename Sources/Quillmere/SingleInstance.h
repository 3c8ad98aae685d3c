#pragma once

#include "NotchCore/Support/HeldFolder.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/Scheduler.h"
#include "Quillmere/InstanceDataLock.h"
#include "Quillmere/SessionIdentity.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

class InstanceListener;

// One running instance per user. The first start listens on a socket in a folder only this user
// can enter; a later start knocks there, which asks the first to show its panel (or its settings
// window), and then exits. A plain AF_UNIX socket watched by QSocketNotifier, so that the program
// starts without Qt Network. The socket lives in the runtime folder, which every session of the
// user shares: a later start first asks the instance which session it runs in, and knocks only
// when it is its own. The data is held too, for sessions with runtime folders of their own: the
// first start keeps a lock on a file in the application folder, and a start that finds no one at
// its socket but the data held refuses. The socket's folder is held open once it is private, and
// what stands in it is used only as the user's own (OwnEntry), the socket only where the user
// listens on it: anything else is a leftover (another user's, from a time the folder was open to
// others), cleared before this start listens in its place. The running instance watches its
// socket's name and takes it back when it no longer names its socket, and makes the folder anew
// when the one it holds no longer stands at its path (removed by a cleaner). The data lock is
// judged the same way: only the user's own plain file in the application folder is the lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a later start asks of the first.
    enum class Request { showPanel, showSettings };

    // The line a knocking start sends for each request.
    static constexpr char knock[] = "quillmere show-panel\n";
    static constexpr char settingsKnock[] = "quillmere show-settings\n";
    // What a start asks first: the running instance answers with `SessionIdentity::line()`, then
    // takes a knock on the same connection. One that closes the connection instead is of a
    // version that did not tell sessions apart: it is knocked at as before.
    static constexpr char hello[] = "quillmere hello\n";
    // How long a peer may take to send its line before it is dropped.
    static constexpr int peerTimeoutMs = 2000;
    // How long a start waits at most, all in all, for the running instance to say which
    // session it is in, the start lock included; one silent that long does not answer (stopped
    // or hung).
    static constexpr int answerWaitMs = 10000;

    // Tells which session this process runs in; asked by a start that finds a socket, and by the
    // running instance whenever a start asks. None: nothing known, every start is this session's.
    using SessionProbe = std::function<SessionIdentity()>;

    // The calls the data lock is taken with: the system's, or a test's stand-ins.
    using LockCalls = InstanceDataLock::Calls;

    // How often the running instance looks at its socket's name where the system gives no
    // inotify watch; a start that finds the data held knocks again for as long (and a moment
    // more), so that it meets an instance that takes its name back at its next look.
    static constexpr int namePollMs = 5000;

    // Where the running instance watches its socket's name from: the program's inotify hub and
    // the scheduler its polls run on (the name is looked at along with the program's other
    // polls where the hub is refused). Either missing: a hub of its own, the program's shared
    // polls.
    struct Watching {
        InotifyHub* inotify; // `{}` leaves both empty
        Scheduler* scheduler;
    };

    // `answerWait`: how long a start waits for the running instance's answer (`answerWaitMs`;
    // a test of an instance that never answers waits less), the start lock included.
    explicit SingleInstance(QObject* parent = nullptr, LockCalls calls = LockCalls::system(),
                            SessionProbe session = {}, int answerWait = answerWaitMs,
                            Watching watching = {});
    ~SingleInstance() override;

    // True: this process is the first; it holds the data and now listens and emits
    // showRequested() or settingsRequested() on every knock (also when no private folder, socket
    // or data lock could be had: the app then runs without that guard, `dataUnlocked()` says so
    // for the data, logged once). False: the caller exits; another instance runs and has been
    // given `request`, or (`otherSession`) it runs in another session and has been given
    // nothing, or (`notAnswering`) it did not answer in time and has been given nothing, or
    // (`dataHeldElsewhere`) one this start cannot reach holds the data. Two starts at once are
    // serialised by a lock on a file in the socket's folder.
    bool claim(Request request = Request::showPanel);

    // After a false claim: no instance answered at the socket, but another one holds the
    // application folder (one of another session, with a runtime folder of its own).
    bool dataHeldElsewhere() const { return dataHeldElsewhere_; }

    // After a false claim: the instance at the socket runs in another session, the one it names.
    const std::optional<SessionIdentity>& otherSession() const { return otherSession_; }

    // After a false claim: an instance of this user listens at the socket but did not answer
    // (it is stopped or hangs); `silentProcess()` is its process id, 0 when the system did not
    // say (its queue was full, or it runs in another process namespace).
    bool notAnswering() const { return notAnswering_; }
    qint64 silentProcess() const { return silentProcess_; }

    // Stops listening, removes the socket and lets go of the data, so that a new instance
    // started after this one (a relaunch) becomes the first.
    void release();

    bool isListening() const;
    bool holdsData() const { return data_.held(); }
    // After a true claim: no lock on the data could be had at all (a file system without locks),
    // so another session's instance would not be noticed, and files it may be writing are left
    // alone; `unlockedCause()` says why, in the log's words.
    bool dataUnlocked() const { return data_.unlocked(); }
    const QString& unlockedCause() const { return data_.unlockedCause(); }

    // The file in the application folder whose lock the running instance holds. The kernel lets
    // go of the lock when its holder ends, however it ends; the file itself stays.
    static QString dataLockPath();
    // How long a start waits for the data while another instance may be on its way out.
    static constexpr int dataWaitMs = InstanceDataLock::waitMs;

    // $XDG_RUNTIME_DIR/quillmere when the runtime folder is ours and 0700, else the private
    // temporary folder; created 0700. Empty when neither can be made safe.
    static std::optional<QString> folder();

signals:
    void showRequested();
    void settingsRequested();

private:
    // What the instance answers a start that asks for its session.
    QByteArray sessionLine() const;
    bool holdData();

    bool dataHeldElsewhere_ = false;
    std::optional<SessionIdentity> otherSession_;
    bool notAnswering_ = false;
    qint64 silentProcess_ = 0;
    int answerWait_;
    SessionProbe session_;
    InstanceDataLock data_;
    // The socket's folder, held while this start looks and knocks there.
    HeldFolder folder_;
    InstanceListener* listener_; // a child: it goes to the thread the instance goes to
};

} // namespace quillmere
