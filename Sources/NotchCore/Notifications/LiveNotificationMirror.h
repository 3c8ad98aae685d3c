#pragma once

#include "NotchCore/Media/RestartPacer.h"
#include "NotchCore/Notifications/NotificationMirror.h"
#include "NotchCore/Notifications/NotificationService.h"

#include <QObject>
#include <QPointer>
#include <QProcess>

#include <memory>
#include <optional>

namespace quillmere {

// The mirror while the notifications module is on: runs the recorder program, which writes the
// desktop's notifications into the database, and the service that reads them back. The service
// starts once the recorder records, or once it has ended without recording (the service then
// words why there is nothing to read). A recorder that ends is started again after a pause
// that grows while it keeps ending quickly. While our recorder records it announces every write
// and the service reads then; otherwise (none runs, or another one of this user writes) the
// service polls. A recorder that cannot write the database's folder waits and tries again on
// its own rather than ending; meanwhile the state says why, whatever the service reads of an
// earlier database. Main thread only.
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

    explicit LiveNotificationMirror(Environment environment, QObject* parent = nullptr);
    ~LiveNotificationMirror() override;

    void start() override;
    void stop() override;
    void recheck() override;

    NotificationService& service() { return *service_; }
    bool isRecording() const { return recording_; }
    qint64 recorderPid() const;

private:
    void launch();
    void readOutput();
    void ended(int exitCode, QProcess::ExitStatus status);
    void startService();
    void endRecorder();
    // The recorder's trouble with the database (0: none) over the service's own state.
    void setUnwritable(int errorNumber);
    void publish();

    Environment env_;
    std::unique_ptr<NotificationService> service_;
    RestartPacer pacer_;
    QPointer<QProcess> process_;
    QByteArray output_;
    bool running_ = false;
    bool recording_ = false;
    int unwritable_ = 0;
    std::optional<NotificationService::State> published_;
};

} // namespace quillmere
