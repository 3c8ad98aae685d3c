/*
 * Runs the notification recorder as a child process while a NotificationService reads the database
 * it writes. The recorder's standard output is taken in whole lines, each a status the mirror acts
 * on. Restarts after it ends are timed by pacer_. Every change goes through publish, which folds
 * the service's state and the mirror's own findings into one state.
 */
#include "NotchCore/Notifications/LiveNotificationMirror.h"

#include "NotchCore/Media/ChildProcess.h"
#include "NotchCore/Notifications/DatabaseFiles.h"
#include "NotchCore/Notifications/InotifyDatabaseWatcher.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QFileInfo>

#include <csignal>
#include <limits>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmere {

namespace {

// Recorder exit codes that ended tells apart; only refusedFolderStatus can stop restarts.
constexpr int refusedStatus = 2;
constexpr int busyStatus = 3;
constexpr int refusedFolderStatus = 4;
// Bytes of output kept without a newline before they are dropped.
constexpr qsizetype maxOutput = 4096;

} // namespace

// Missing parts of the environment are filled in; a recorder not found beside the application
// leaves the path empty, which spawn reports.
LiveNotificationMirror::LiveNotificationMirror(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)),
      pacer_(env_.clock, env_.scheduler, firstRestart, maxRestart, stableRunning) {
    if (env_.database.isEmpty()) {
        env_.database = NotificationDBReader::defaultPath();
    }
    if (env_.recorder.isEmpty()) {
        env_.recorder = BundleResources::library(QStringLiteral("quillmere-notification-recorder"))
                            .value_or(QString());
    }
    if (!env_.makeWatcher) {
        inotify_ = std::make_unique<InotifyHub>();
        env_.makeWatcher = [hub = inotify_.get()] {
            return std::make_unique<InotifyDatabaseWatcher>(*hub);
        };
    }
    NotificationService::Environment service{env_.clock, env_.scheduler, env_.defaults, env_.open,
                                             env_.appName};
    service.makeWatcher = env_.makeWatcher;
    service_ = std::make_unique<NotificationService>(env_.database, std::move(service));
    // The callback is copied before the call, so a handler that replaces onNotification does not
    // destroy the function it is running in.
    service_->onNotification = [this](const NotchNotification& note) {
        if (onNotification) {
            const auto deliver = onNotification;
            deliver(note);
        }
    };
    service_->onStateChange = [this](const NotificationService::State&) { publish(); };
}

LiveNotificationMirror::~LiveNotificationMirror() {
    stop();
}

qint64 LiveNotificationMirror::recorderPid() const {
    return process_ ? process_->processId() : 0;
}

// refused_ is cleared and the pacer reset, so an earlier run's refusal does not hold this one
// back.
void LiveNotificationMirror::start() {
    if (running_) {
        return;
    }
    running_ = true;
    refused_ = false;
    pacer_.reset();
    launch();
}

// The recorder is ended first, so its lost rows are still logged; then every status publish folds
// in is cleared and the service stopped.
void LiveNotificationMirror::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    pacer_.cancel();
    endRecorder();
    recording_ = false;
    unwritable_ = 0;
    refused_ = false;
    waiting_ = {};
    cleared_.clear();
    service_->stop();
}

// Only a recorder stopped over a refused folder is tried again here; otherwise the service is
// asked to read again.
void LiveNotificationMirror::recheck() {
    if (running_ && refused_ && !process_) {
        // The user may have mended the folder: one more try, not a loop.
        refused_ = false;
        setUnwritable(0);
        pacer_.reset();
        launch();
        return;
    }
    service_->recheck();
}

// The service's first start is deferred until mark calls back; the QPointer keeps a mirror
// destroyed meanwhile from being used.
void LiveNotificationMirror::launch() {
    if (!running_) {
        return;
    }
    if (!service_->isStarted()) {
        // What the database holds before the recorder runs is not shown, everything written
        // from then on is: the point is taken before the recorder can write a row behind it.
        const QPointer<LiveNotificationMirror> self(this);
        service_->mark([self] {
            if (self) {
                self->spawn();
            }
        });
        return;
    }
    spawn();
}

void LiveNotificationMirror::spawn() {
    if (!running_) {
        return;
    }
    recording_ = false;
    output_.clear();
    // Without a recorder nothing records, but the service still reads what the database holds.
    if (env_.recorder.isEmpty()) {
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Программы записи уведомлений нет рядом с приложением");
        startService();
        return;
    }
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(env_.recorder);
    process->setArguments(QStringList{QStringLiteral("--database"), env_.database} +
                          env_.recorderArguments);
    process->setEnvironment(ChildProcess::cleanEnvironment());
    process->setInputChannelMode(QProcess::ManagedInputChannel);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The recorder goes with the application, however the application ends.
    process->setChildProcessModifier([parent = ::getpid()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Runs in the child before exec: if the application died before the death signal was set,
        // the parent is already another process and the child exits at once.
        if (::getppid() != parent) {
            ::_exit(1);
        }
    });
    QObject::connect(process, &QProcess::readyReadStandardOutput, this,
                     &LiveNotificationMirror::readOutput);
    QObject::connect(process, &QProcess::finished, this, &LiveNotificationMirror::ended);
    QObject::connect(process, &QProcess::errorOccurred, this,
                     [this, process](QProcess::ProcessError error) {
                         // A process that fails to start emits no finished signal, so it is ended
                         // here as a crash; errors from an earlier process are ignored.
                         if (error == QProcess::FailedToStart && process == process_) {
                             ended(-1, QProcess::CrashExit);
                         }
                     });
    // The pacer learns of the launch before start, because a failure to start reaches ended, which
    // calls pacer_.ended.
    pacer_.launched();
    process->start();
}

void LiveNotificationMirror::readOutput() {
    if (!process_) {
        return;
    }
    output_ += process_->readAllStandardOutput();
    // Only complete lines are handled; the bytes after the last newline wait for more output, and
    // a partial line that grows past maxOutput is discarded.
    const qsizetype end = output_.lastIndexOf('\n');
    if (end < 0) {
        if (output_.size() > maxOutput) {
            output_.clear();
        }
        return;
    }
    const QList<QByteArray> lines = output_.left(end).split('\n');
    output_.remove(0, end + 1);
    bool wrote = false;
    for (const QByteArray& line : lines) {
        // Lines about opening the database count only before readyLine, and lines about writing
        // only after it; lost and cleared lines are taken in any state.
        if (line.startsWith(unwritableLine) && !recording_) {
            bool number = false;
            const int errorNumber = line.mid(unwritableLine.size()).toInt(&number);
            // Zero or an unparsable number is ignored, so a malformed line cannot clear a reported
            // problem.
            if (number && errorNumber > 0) {
                setUnwritable(errorNumber);
                if (OwnFolders::mendsByWaiting(errorNumber)) {
                    // What an earlier run wrote can still be read meanwhile.
                    startService();
                } else {
                    // Nothing is read from a folder that is not the user's.
                    service_->stop();
                }
            }
        } else if (line.startsWith(unlockedLine) && !recording_) {
            // Two recorders could write over each other's rows: none records until a lock holds.
            bool number = false;
            const int errorNumber = line.mid(unlockedLine.size()).toInt(&number);
            if (number && errorNumber > 0) {
                setUnwritable(errorNumber);
                startService();
            }
        } else if (line == readyLine && !recording_) {
            // Recording clears any problem reported earlier in this run.
            recording_ = true;
            setUnwritable(0);
            qCInfo(Log::notifications()).noquote() << QStringLiteral("Запись уведомлений идёт");
            startService();
        } else if (line == writtenLine && recording_) {
            wrote = true;
        } else if (line.startsWith(missedLine) && recording_) {
            bool number = false;
            const qulonglong missed = line.mid(missedLine.size()).toULongLong(&number);
            if (number) {
                qCWarning(Log::notifications()).noquote()
                    << QStringLiteral("Программа записи не успела принять уведомлений: %1 "
                                      "(всего с её запуска): они приходили быстрее, чем их "
                                      "принимал сервер уведомлений")
                           .arg(missed);
            }
        } else if (line.startsWith(lostLine)) {
            tellLost(line);
        } else if (line.startsWith(DatabaseFiles::linePrefix)) {
            cleared(line);
        } else if (line.startsWith(waitingLine) && recording_) {
            // Each field must parse and lie in 0..INT_MAX, or the whole line is ignored; for
            // example "5 0 -1" fails on its last field.
            const QList<QByteArray> fields = line.mid(waitingLine.size()).split(' ');
            bool ok = fields.size() == 3;
            qint64 values[3] = {};
            for (qsizetype i = 0; ok && i < 3; ++i) {
                values[i] = fields[i].toLongLong(&ok);
                ok = ok && values[i] >= 0 && values[i] <= std::numeric_limits<int>::max();
            }
            const Waiting waiting{values[0], values[1], int(values[2])};
            if (ok) {
                takeWaiting(waiting);
            }
        }
    }
    // Several written lines in one batch cost one recheck.
    if (wrote) {
        service_->recheck();
    }
}

void LiveNotificationMirror::ended(int exitCode, QProcess::ExitStatus status) {
    QProcess* process = process_;
    if (!process) {
        return;
    }
    // The last lines first: the cause a recorder gives before it ends.
    readOutput();
    // process_ is cleared only after that read, since readOutput does nothing without it; a second
    // ended for the same recorder then returns at once.
    process_ = nullptr;
    process->deleteLater();
    recording_ = false;
    // The rows it kept in memory went with it.
    setWaiting({});
    // Restarts stop only when this exit code comes with a problem an earlier line already
    // reported; recheck is the way back.
    if (status == QProcess::NormalExit && exitCode == refusedFolderStatus && running_ &&
        unwritable_ != 0) {
        // Waiting or a restart would find the same folder: the cause stays shown.
        refused_ = true;
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Программа записи уведомлений остановлена: папка базы не годится");
        return;
    }
    // Why a recorder that ended could not write is no longer known.
    setUnwritable(0);
    if (!running_) {
        return;
    }
    if (status == QProcess::NormalExit && exitCode == refusedStatus) {
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Шина не пустила монитор: уведомления не записываются");
    } else if (status == QProcess::NormalExit && exitCode == busyStatus) {
        qCInfo(Log::notifications()).noquote()
            << QStringLiteral("Уведомления этой шины уже записывает другая программа записи");
    } else {
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Программа записи уведомлений завершилась (код %1)").arg(exitCode);
    }
    // The service words what there is to read, a database of an earlier run included.
    startService();
    const QPointer<LiveNotificationMirror> self(this);
    // The pacer decides when launch runs again; the QPointer guards against a mirror destroyed
    // before then.
    pacer_.ended([self] {
        if (self) {
            self->launch();
        }
    });
}

// Logs and publishes only on a change, so repeated lines with the same error are logged once; 0
// means no problem.
void LiveNotificationMirror::setUnwritable(int errorNumber) {
    if (errorNumber == unwritable_) {
        return;
    }
    unwritable_ = errorNumber;
    if (errorNumber != 0) {
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("База уведомлений не открывается: %1")
                   .arg(FileProblem::systemText(errorNumber));
    }
    publish();
}

void LiveNotificationMirror::takeWaiting(const Waiting& waiting) {
    // Logged when an error first appears, and when nothing is left waiting after some rows were
    // dropped, using the dropped count from the earlier report.
    if (waiting.errorNumber != 0 && waiting_.errorNumber == 0) {
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Уведомления не записываются в базу: %1")
                   .arg(FileProblem::systemText(waiting.errorNumber));
    } else if (waiting == Waiting{} && waiting_.dropped > 0) {
        qCWarning(Log::notifications()).noquote()
            << QStringLiteral("Ждавшие уведомления записаны; не уместились в памяти: %1")
                   .arg(waiting_.dropped);
    }
    setWaiting(waiting);
}

void LiveNotificationMirror::setWaiting(const Waiting& waiting) {
    if (waiting == waiting_) {
        return;
    }
    waiting_ = waiting;
    publish();
}

// Three fields, each in 0..INT_MAX; the second and third are added to the log only when non-zero.
void LiveNotificationMirror::tellLost(const QByteArray& line) {
    const QList<QByteArray> fields = line.mid(lostLine.size()).split(' ');
    bool ok = fields.size() == 3;
    qint64 values[3] = {};
    for (qsizetype i = 0; ok && i < 3; ++i) {
        values[i] = fields[i].toLongLong(&ok);
        ok = ok && values[i] >= 0 && values[i] <= std::numeric_limits<int>::max();
    }
    if (!ok) {
        return;
    }
    QString text = QStringLiteral("Программа записи уведомлений завершилась, не записав "
                                  "уведомлений: %1")
                       .arg(values[0]);
    if (values[1] > 0) {
        text += QStringLiteral("; ещё %1 не уместились в памяти раньше").arg(values[1]);
    }
    if (values[2] > 0) {
        text += QStringLiteral(": ") + FileProblem::systemText(int(values[2]));
    }
    qCCritical(Log::notifications()).noquote() << text;
}

// The name is logged every time, but its description joins cleared_ only once, so a repeated line
// does not publish again.
void LiveNotificationMirror::cleared(const QByteArray& line) {
    const std::optional<DatabaseFiles::Untrusted> found = DatabaseFiles::parse(line);
    if (!found) {
        return;
    }
    const QString words = DatabaseFiles::describe(*found);
    qCCritical(Log::notifications()).noquote()
        << QStringLiteral("Из папки базы уведомлений %1 %2, не открывая: %3")
               .arg(QFileInfo(env_.database).path(),
                    found->asideName.isEmpty() ? QStringLiteral("удалено")
                                               : QStringLiteral("отложено"),
                    words);
    if (!cleared_.contains(words)) {
        cleared_ << words;
        publish();
    }
}

void LiveNotificationMirror::publish() {
    // Precedence rises from the service's own state to a running state with the cleared names,
    // then waiting rows, then an unwritable database, which overrides all else; for example, with
    // unwritable_ set and rows waiting, only the unwritable state is published.
    NotificationService::State state = service_->state();
    if (state == NotificationService::State::running() && !cleared_.isEmpty()) {
        state = NotificationService::State::running(
            NotificationStatus::clearedMessage(QFileInfo(env_.database).path(), cleared_));
    }
    if (unwritable_ != 0) {
        state = NotificationService::State::unavailable(
            L10n::format(QStringLiteral("notifications.unwritable"),
                         QStringLiteral("база уведомлений не открывается: %1"),
                         {FolderProblem::reason(QFileInfo(env_.database).path(), unwritable_)}));
    } else if (waiting_.rows > 0 || waiting_.errorNumber != 0) {
        state = NotificationService::State::waiting(NotificationStatus::waitingMessage(
            waiting_.rows, waiting_.dropped, waiting_.errorNumber,
            QFileInfo(env_.database).path()));
    }
    // Only a state unlike the last one published reaches onStateChange, and the callback is copied
    // before the call.
    if (published_ == state) {
        return;
    }
    published_ = state;
    if (onStateChange) {
        const auto notify = onStateChange;
        notify(state);
    }
}

void LiveNotificationMirror::startService() {
    if (service_->isStarted()) {
        service_->recheck();
    } else {
        service_->start();
    }
}

// Called from stop: process_ is cleared and the signals disconnected first, so ended and
// readOutput never run for this recorder.
void LiveNotificationMirror::endRecorder() {
    QProcess* process = process_;
    process_ = nullptr;
    if (!process) {
        return;
    }
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        // A recorder that outlasts recorderEndMs after the terminate signal is killed and waited
        // for up to two more seconds, blocking the calling thread.
        if (!process->waitForFinished(recorderEndMs)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    // What it could not write before it ended is said here too, its other last lines no longer
    // matter.
    output_ += process->readAllStandardOutput();
    // Only lost lines are taken from the rest of the output, and the split also yields a final
    // line that has no newline.
    for (const QByteArray& line : output_.split('\n')) {
        if (line.startsWith(lostLine)) {
            tellLost(line);
        }
    }
    output_.clear();
    delete process;
}

} // namespace quillmere
