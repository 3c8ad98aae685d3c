#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>

namespace quillmere::test {

// Follows a sound server's events through `pactl subscribe`, from its making on: a stream that
// plays for a moment only is still seen, however late the test looks.
class SoundServerEvents {
public:
    // `environment` names the server (PULSE_SERVER), else the process's own is used.
    explicit SoundServerEvents(
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        process_.waitForStarted(30000);
    }
    ~SoundServerEvents() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    SoundServerEvents(const SoundServerEvents&) = delete;
    SoundServerEvents& operator=(const SoundServerEvents&) = delete;

    // Waits, for a generous deadline, until an event whose line contains `event` comes (one not
    // taken by an earlier wait); runs `nudge` meanwhile and between waits.
    bool await(const QByteArray& event, const std::function<void()>& nudge = {}) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            if (nudge) {
                nudge();
            }
            process_.waitForReadyRead(200);
            seen_ += process_.readAllStandardOutput();
            const qsizetype at = seen_.indexOf(event);
            if (at >= 0) {
                seen_.remove(0, at + event.size());
                return true;
            }
            QCoreApplication::processEvents();
        }
        return false;
    }

    // A stream began to play.
    static constexpr const char* newStream = "'new' on sink-input";

private:
    QProcess process_;
    QByteArray seen_;
};

} // namespace quillmere::test
