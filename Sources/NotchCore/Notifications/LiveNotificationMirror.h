#pragma once

#include "NotchCore/Media/RestartPacer.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Support/InotifyHub.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

#include <memory>
#include <optional>

namespace quillmere {

// The mirror while the notifications module is on: runs the recorder program, which writes the
// desktop's notifications into the database, and the service that reads them back. The service
// starts once the recorder records, or once it has ended without recording (the service then
// words why there is nothing to read); it reads every row written since the module started,
// whenever it gets to open the database, and none from before. A recorder that ends is started
// again after a pause that grows while it keeps ending quickly. The service reads when the
// database's files change, whoever wrote them (our recorder, or another session's), and when our
// recorder announces a write; it polls where the files cannot be watched (a network file system,
// inotify refused, the folder gone). A recorder that cannot write the database's folder waits and
// tries again on its own rather than ending; meanwhile the state says why, whatever the service
// reads of an earlier database. A folder that waiting does not mend (someone else's, a link to
// nothing) ends the recorder: the state keeps the cause and no restart follows until the module
// starts again or the access is checked again. Rows the recorder keeps in memory until the disk has
// room, and a database that refuses writes (read-only, kept by another session), are shown as the
// waiting state; the recorder gives them one last write as it ends, and the log says how many it
// could not write. Main thread only.
class LiveNotificationMirror final : public QObject, public NotificationMirror {
    Q_OBJECT

public:
    struct Environment {
        const Clock& clock;
        Scheduler& scheduler;
        DefaultsStore& defaults;
        // The recorder program; empty: quillmere-notification-recorder from the bundle.
        QString recorder;
        // Arguments for the recorder besides the database.
        QStringList recorderArguments;
        // The database; empty: NotificationDBReader::defaultPath().
        QString database;
        // For the service; empty members take its defaults.
        NotificationService::Opener open;
        std::function<std::optional<QString>(const QString&)> appName;
        // The watch on the database's files; empty: inotify, on a hub of the mirror's own.
        std::function<std::unique_ptr<DatabaseWatcher>()> makeWatcher = {};
    };

    static constexpr double firstRestart = 1;
    static constexpr double maxRestart = 300;
    static constexpr double stableRunning = 60;
    // The line the recorder prints once it records.
    static inline const QByteArray readyLine = QByteArrayLiteral("recording");
    // The line the recorder prints after each write.
    static inline const QByteArray writtenLine = QByteArrayLiteral("wrote");
    // The start of the line the recorder prints, with the system's error number, while it cannot
    // write the database's folder.
    static inline const QByteArray unwritableLine = QByteArrayLiteral("unwritable ");
    // The start of the line the recorder prints while the database's folder gives no locks, with
    // the system's error number: "unlocked ERRNO". It tries again meanwhile, as when the folder
    // cannot be written.
    static inline const QByteArray unlockedLine = QByteArrayLiteral("unlocked ");
    // The start of the line the recorder prints while rows wait in memory to be written, or the
    // database refuses writes before any row waits: "waiting ROWS DROPPED ERRNO"; "waiting 0 0 0"
    // once it takes them again.
    static inline const QByteArray waitingLine = QByteArrayLiteral("waiting ");
    // The start of the line the recorder prints, at most once a second, while it misses calls
    // (a flood the notification server answers too slowly): "missed TOTAL".
    static inline const QByteArray missedLine = QByteArrayLiteral("missed ");
    // The start of the line the recorder prints as it ends with rows it could not write:
    // "lost ROWS DROPPED ERRNO" (DROPPED: those it had dropped before, ERRNO: the last refusal).
    static inline const QByteArray lostLine = QByteArrayLiteral("lost ");
    // How long the recorder is given to end once told to: its last write may wait for another
    // writer's lock on the folder and then on the database (busyTimeoutMs each).
    static constexpr int recorderEndMs = 10000;
    // The recorder prints DatabaseFiles::line for each name it cleared before it opened the
    // database (a link, another user's file): while mirroring works, the state names them.

    explicit LiveNotificationMirror(Environment environment, QObject* parent = nullptr);
    ~LiveNotificationMirror() override;

    void start() override;
    void stop() override;
    void recheck() override;

    NotificationService& service() { return *service_; }
    bool isRecording() const { return recording_; }
    qint64 recorderPid() const;

private:
    // Marks where the service starts reading, when it does not run yet, then spawns the
    // recorder.
    void launch();
    void spawn();
    void readOutput();
    void ended(int exitCode, QProcess::ExitStatus status);
    void startService();
    void endRecorder();
    // The recorder's trouble with the database (0: none) over the service's own state.
    void setUnwritable(int errorNumber);
    // Rows the recorder could not write yet, those it had to drop, and why.
    struct Waiting {
        qint64 rows = 0;
        qint64 dropped = 0;
        int errorNumber = 0;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    // A waiting line's values, with a log line where writing stops or the dropped rows are known.
    void takeWaiting(const Waiting& waiting);
    void setWaiting(const Waiting& waiting);
    // A lost line's count in the log.
    void tellLost(const QByteArray& line);
    // One name the recorder cleared from the database's folder.
    void cleared(const QByteArray& line);
    void publish();

    Environment env_;
    std::unique_ptr<InotifyHub> inotify_; // without a watch given; outlives the service's
    std::unique_ptr<NotificationService> service_;
    RestartPacer pacer_;
    QPointer<QProcess> process_;
    QByteArray output_;
    bool running_ = false;
    bool recording_ = false;
    int unwritable_ = 0;
    // The recorder ended for a folder that waiting does not mend.
    bool refused_ = false;
    Waiting waiting_;
    // What the recorders cleared from the database's folder since the module started, in the
    // user's words.
    QStringList cleared_;
    std::optional<NotificationService::State> published_;
};

} // namespace quillmere
