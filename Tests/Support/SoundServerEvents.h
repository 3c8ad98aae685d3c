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
        listening_ = awaitListening(environment);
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

    // Whether the subscription was heard to be live before the constructor returned.
    bool listening() const { return listening_; }

private:
    // A started pactl has not necessarily subscribed yet: a stream that plays before it does is
    // never reported. Another client's connection is an event of its own, so short-lived
    // clients are run until one is heard; only then do the test's events count.
    bool awaitListening(const QProcessEnvironment& environment) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && process_.state() == QProcess::Running) {
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            probe.waitForFinished(10000);
            process_.waitForReadyRead(200);
            seen_ += process_.readAllStandardOutput();
            if (seen_.contains("on client")) {
                seen_.clear();
                return true;
            }
        }
        return false;
    }

    QProcess process_;
    QByteArray seen_;
    bool listening_ = false;
};

} // namespace quillmere::test
