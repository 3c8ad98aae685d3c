#include "NotchCore/Notifications/NotificationService.h"

#include "NotchCore/Notifications/DesktopEntryNames.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationPayload.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/InotifyHub.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/SerialQueue.h"

#include <QLocale>
#include <QScopeGuard>

#include <cerrno>

namespace quillmere {

using Failure = NotificationSource::Failure;
using Mode = NotificationSource::Mode;

struct NotificationService::Opened {
    std::unique_ptr<Source> reader;
    std::optional<Failure> failure;
    Source::Cursor cursor;
    Mode mode = Mode::direct;
    QString identity;
    bool writing = false; // a writer was committing when the newest row was taken
};

struct NotificationService::Polled {
    std::optional<Failure> failure;
    std::optional<Mode> mode; // the reopen went through
    // The reopen found another file at the path: its rows were read from the first.
    std::optional<QString> madeAnew;
    QList<Source::Row> rows;
    int limit = 0;         // the rows asked for
    qint64 passedOver = 0; // rows that went before the read could take them
    bool writing = false;  // a writer was committing when the read began
};

NotificationService::NotificationService(QString databasePath, Environment environment)
    : databasePath_(std::move(databasePath)), env_(std::move(environment)) {
    if (!env_.open) {
        env_.open = [](const QString& path) -> Source::Result<std::unique_ptr<Source>> {
            auto opened = NotificationDBReader::open(path);
            if (!opened) {
                return opened.failure();
            }
            return std::unique_ptr<Source>(std::move(opened.value()));
        };
    }
    if (!env_.appName) {
        env_.appName = &DesktopEntryNames::name;
    }
    if (!env_.stamp) {
        env_.stamp = &NotificationDBReader::filesStamp;
    }
    if (!env_.background) {
        context_ = std::make_unique<QObject>();
        queue_ = std::make_unique<SerialQueue>("com.orvak.notch.notifications");
        env_.background = [queue = queue_.get(), context = context_.get()](
                              std::function<void()> work, std::function<void()> done) {
            queue->async([work = std::move(work), done = std::move(done), context] {
                work();
                SerialQueue::toMain(context, done);
            });
        };
    }
}

NotificationService::~NotificationService() {
    timer_.cancel();
    passedOverQuiet_.cancel();
    // Finishes the job under way before the context its result goes to is gone.
    queue_.reset();
}

bool NotificationService::accessWasGrantedBefore(const DefaultsStore& defaults) {
    return defaults.boolValue(accessKey).value_or(false);
}

NotificationService::State NotificationService::state(Source::Mode mode) {
    return mode == Mode::snapshot ? State::limited() : State::running();
}

QString NotificationService::fallbackName(const QString& bundleID) {
    const QStringList pieces = bundleID.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? bundleID : pieces.last();
}

void NotificationService::mark(std::function<void()> done) {
    if (started_) {
        done();
        return;
    }
    auto marked = std::make_shared<std::optional<Source::Cursor>>();
    auto identity = std::make_shared<QString>();
    run(
        [marked, identity, open = env_.open, path = databasePath_] {
            auto made = open(path);
            if (!made) {
                // A database made later holds nothing older than this point, nor one whose
                // tables are not made yet (another writer keeps the new file meanwhile).
                if (made.failure().kind == Failure::Kind::missing ||
                    made.failure().kind == Failure::Kind::badSchema ||
                    made.failure().kind == Failure::Kind::noRoom) {
                    *marked = Source::Cursor::beginning();
                }
                return;
            }
            auto newest = made.value()->cursor();
            if (newest) {
                *marked = newest.value();
                *identity = made.value()->fileIdentity();
            }
        },
        [this, marked, identity, done = std::move(done)] {
            positioned_ = marked->has_value();
            fileIdentity_ = *identity;
            if (positioned_) {
                cursor_ = **marked;
            }
            done();
        });
}

void NotificationService::start() {
    if (started_) {
        return;
    }
    started_ = true;
    updateTimer();
    connect();
}

void NotificationService::stop() {
    started_ = false;
    timer_.cancel();
    timer_ = {};
    reader_.reset();
    if (watcher_) {
        watcher_->unwatch();
    }
    watching_ = false;
    refusedAt_.reset();
    failures_ = 0;
    owed_ = false;
    pageRows_ = rowsPerPoll;
    // What was not said yet is said now; the next start counts afresh.
    passedOverQuiet_.cancel();
    passedOverQuiet_ = {};
    tellPassedOver(false);
    passedOver_ = 0;
    passedOverTold_ = 0;
    lastStamp_.clear();
    positioned_ = false;
    // A job under way finishes on the worker; its result is dropped.
    ++generation_;
    busy_ = false;
    again_ = false;
}

void NotificationService::updateTimer() {
    // Only the watch tells of every writer's rows: our recorder announces its own alone, never
    // another session's.
    const bool settled = reader_ && failures_ == 0 && !owed_;
    const bool wanted = started_ && !(settled && watching_);
    const double every = settled ? interval : catchUpInterval;
    if (wanted == timer_.isActive() && (!wanted || every == timerInterval_)) {
        return;
    }
    timer_.cancel();
    timer_ = {};
    if (!wanted) {
        return;
    }
    timerInterval_ = every;
    std::weak_ptr<int> life = life_;
    timer_ = env_.scheduler.every(every, tolerance, [this, life] {
        if (!life.expired()) {
            tick();
        }
    });
}

void NotificationService::tick() {
    // The watch is tried again (the folder made anew, an instance freed) before the read, which
    // then takes in what came before it.
    if (!watching_ && watchDue()) {
        watchDatabase();
    }
    // Nothing is owed: only another session's rows can be new, and only if the files changed
    // since the last read began.
    if (reader_ && !busy_ && failures_ == 0 && !owed_ && !watching_ &&
        env_.stamp(databasePath_) == lastStamp_) {
        return;
    }
    poll();
}

bool NotificationService::watchDue() const {
    return !refusedAt_ || env_.clock.monotonic() - *refusedAt_ >= watchRetryInterval;
}

void NotificationService::watchDatabase() {
    if (!watcher_ && env_.makeWatcher) {
        watcher_ = env_.makeWatcher();
        if (watcher_) {
            watcher_->onChange = [this] { databaseChanged(); };
        }
    }
    const bool watched = watching_;
    watching_ = watcher_ && watcher_->watch(databasePath_);
    if (watching_ && !watched) {
        // Whatever was read so far began before this watch held.
        ++watchGeneration_;
        owed_ = true;
    }
    const int refusal = watching_ || !watcher_ ? 0 : watcher_->refusal();
    if (refusal != 0) {
        refusedAt_ = env_.clock.monotonic();
    } else {
        refusedAt_.reset();
    }
    if (refusal != 0 && !toldUnwatched_) {
        toldUnwatched_ = true;
        qCWarning(Log::notifications()).noquote()
            << QStringLiteral("Изменения базы уведомлений не отслеживаются (%1): база "
                              "проверяется каждые %2 с")
                   .arg(InotifyHub::refusalText(refusal),
                        QLocale(QLocale::Russian).toString(interval));
    } else if (watching_) {
        toldUnwatched_ = false;
    }
}

void NotificationService::databaseChanged() {
    if (!started_) {
        return;
    }
    // The folder may have gone: watched again where it is, polled while it cannot be.
    watchDatabase();
    updateTimer();
    recheck();
}

void NotificationService::recheck() {
    // The job under way may have read before what prompted this: read again after it.
    if (busy_) {
        again_ = true;
        return;
    }
    if (state_.kind() == State::Kind::idle) {
        return;
    }
    if (reader_) {
        poll();
    } else {
        connect();
    }
}

void NotificationService::run(std::function<void()> work, std::function<void()> done) {
    busy_ = true;
    const std::weak_ptr<int> life = life_;
    const int generation = generation_;
    env_.background(std::move(work), [this, life, generation, done = std::move(done)] {
        if (life.expired() || generation != generation_) {
            return;
        }
        busy_ = false;
        done();
        if (!life.expired() && !busy_ && again_) {
            again_ = false;
            recheck();
        }
    });
}

void NotificationService::connect() {
    lastAttempt_ = env_.clock.monotonic();
    failures_ = 0;
    reader_.reset();
    // Watched before the newest row is taken: whatever is written after it is told of.
    if (!watching_ && watchDue()) {
        watchDatabase();
    }
    owed_ = false;
    updateTimer();
    lastStamp_ = env_.stamp(databasePath_);
    auto opened = std::make_shared<Opened>();
    const int watchedFrom = watchNow();
    run(
        [opened, open = env_.open, path = databasePath_] {
            auto made = open(path);
            if (!made) {
                opened->failure = made.failure();
                return;
            }
            opened->writing = made.value()->isBeingWritten();
            auto first = made.value()->cursor();
            if (!first) {
                opened->failure = first.failure();
                return;
            }
            opened->cursor = first.value();
            opened->mode = made.value()->mode();
            opened->identity = made.value()->fileIdentity();
            opened->reader = std::move(made.value());
        },
        [this, opened, watchedFrom] { connected(*opened, watchedFrom); });
}

void NotificationService::connected(Opened& opened, int watchedFrom) {
    // Whether a reader opened decides whether the poll runs. The state callback may end the
    // service.
    const std::weak_ptr<int> life = life_;
    const auto pollAfter = qScopeGuard([this, life] {
        if (!life.expired()) {
            updateTimer();
        }
    });
    if (opened.failure) {
        fail(*opened.failure);
        return;
    }
    // A reconnection, or the first connection after a mark, reads on from where this run got
    // to, at once: no write may come to prompt it. A database whose newest row lies before that
    // was made anew meanwhile: it starts after its newest row. Another file than the one read
    // before was made anew during this run (the old one removed): it is read from its first row.
    const bool anotherFile = positioned_ && !fileIdentity_.isEmpty() &&
                             !opened.identity.isEmpty() && opened.identity != fileIdentity_;
    if (anotherFile) {
        cursor_ = Source::Cursor::beginning();
    }
    const bool readOn = positioned_ && opened.cursor.id >= cursor_.id;
    const bool behind = readOn && opened.cursor.id > cursor_.id;
    if (!readOn) {
        cursor_ = opened.cursor;
    }
    positioned_ = true;
    fileIdentity_ = opened.identity;
    reader_ = std::move(opened.reader);
    if (!watching_ && watchDue()) {
        watchDatabase();
    }
    // A row a writer was committing, or one written before the watch held, may lie past the
    // newest row taken, and nothing may tell of it: read again soon.
    owed_ = opened.writing || (watching_ && watchedFrom != watchGeneration_);
    env_.defaults.setValue(accessKey, true);
    const Mode mode = opened.mode;
    const State old = state_;
    const State now = state(mode);
    set(now);
    if (life.expired()) {
        return;
    }
    const bool wasOpen = old.kind() == State::Kind::running || old.kind() == State::Kind::limited;
    if (!wasOpen || old != now) {
        qCInfo(Log::notifications()).noquote()
            << QStringLiteral("База уведомлений открыта (%1), последняя запись %2")
                   .arg(Source::rawValue(mode))
                   .arg(cursor_.id);
        if (mode == Mode::snapshot) {
            qCCritical(Log::notifications()).noquote()
                << QStringLiteral("База открыта снимком без журнала: новые уведомления могут не "
                                  "появляться");
        }
    }
    if (behind && reader_) {
        poll();
    }
}

void NotificationService::fail(const Failure& failure) {
    reader_.reset();
    switch (failure.kind) {
    case Failure::Kind::badSchema:
        report(State::unavailable(L10n::format(QStringLiteral("notifications.badSchema"),
                                               QStringLiteral("неизвестная схема базы: %1"),
                                               {failure.text})),
               QStringLiteral("Схема базы уведомлений не та, что мы умеем читать: ") +
                   (failure.logText.isEmpty() ? failure.text : failure.logText));
        break;
    case Failure::Kind::sqlite:
        report(State::unavailable(failure.text), QStringLiteral("SQLite: ") + failure.text);
        break;
    case Failure::Kind::missing:
        report(State::unavailable(L10n::text(QStringLiteral("notifications.missingDB"),
                                             QStringLiteral("базы уведомлений нет на этой "
                                                            "системе"))),
               QStringLiteral("Базы уведомлений нет по ожидаемому пути"));
        break;
    case Failure::Kind::noAccess:
        report(State::needsAccess(),
               QStringLiteral("Нет доступа к базе уведомлений — зеркало уведомлений выключено"));
        break;
    case Failure::Kind::tooLarge: {
        // The limit, not the size, goes into the state: a size that keeps changing would word
        // (and log) the same refusal anew at every retry.
        const QString limit = QString::number(NotificationDBReader::maxCopyBytes / (1024 * 1024));
        report(State::unavailable(
                   L10n::format(QStringLiteral("notifications.tooLarge"),
                                QStringLiteral("база уведомлений занята, а для копии она "
                                               "слишком велика (больше %1 МБ)"),
                                {limit})),
               QStringLiteral("База уведомлений занята, а копировать её не будем: %1 байт, "
                              "предел %2 МБ")
                   .arg(failure.text, limit));
        break;
    }
    case Failure::Kind::noRoom:
        report(
            State::unavailable(L10n::format(QStringLiteral("notifications.unwritable"),
                                            QStringLiteral("база уведомлений не открывается: %1"),
                                            {FileProblem::reason(ENOSPC)})),
            QStringLiteral("База уведомлений ещё не создана: на диске нет места (%1)")
                .arg(failure.text));
        break;
    case Failure::Kind::untrusted:
        report(State::unavailable(L10n::format(
                   QStringLiteral("notifications.unwritable"),
                   QStringLiteral("база уведомлений не открывается: %1"), {failure.text})),
               QStringLiteral("База уведомлений не читается: ") + failure.logText);
        break;
    }
}

void NotificationService::poll() {
    // A tick while a job runs: that job is the read.
    if (busy_) {
        return;
    }
    if (!reader_) {
        if (state_.kind() == State::Kind::idle) {
            return;
        }
        if (!lastAttempt_ || env_.clock.monotonic() - *lastAttempt_ > retryInterval) {
            connect();
        }
        return;
    }
    lastStamp_ = env_.stamp(databasePath_);
    auto outcome = std::make_shared<Polled>();
    const int watchedFrom = watchNow();
    run(
        [outcome, reader = reader_, after = cursor_, known = fileIdentity_, limit = pageRows_] {
            outcome->failure = reader->reopen();
            if (outcome->failure) {
                return;
            }
            outcome->mode = reader->mode();
            outcome->writing = reader->isBeingWritten();
            const QString now = reader->fileIdentity();
            const bool anew = !known.isEmpty() && !now.isEmpty() && now != known;
            if (anew) {
                outcome->madeAnew = now;
            }
            outcome->limit = limit;
            auto read = reader->rows(anew ? Source::Cursor::beginning() : after, limit);
            if (read) {
                outcome->rows = std::move(read.value());
                outcome->passedOver = reader->passedOver();
            } else {
                outcome->failure = read.failure();
            }
        },
        [this, outcome, watchedFrom] { polled(*outcome, watchedFrom); });
}

void NotificationService::polled(Polled& result, int watchedFrom) {
    if (result.mode) {
        set(state(*result.mode));
    }
    if (result.madeAnew) {
        fileIdentity_ = *result.madeAnew;
        cursor_ = Source::Cursor::beginning();
    }
    if (result.failure && (result.failure->kind == Failure::Kind::tooLarge ||
                           result.failure->kind == Failure::Kind::untrusted)) {
        // The copy made anew after a change would not fit, or what the path names now is not
        // the user's: as a failed connection, retried after the usual wait.
        lastAttempt_ = env_.clock.monotonic();
        failures_ = 0;
        fail(*result.failure);
        updateTimer();
        return;
    }
    if (result.failure) {
        ++failures_;
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Чтение базы не удалось: ") + result.failure->description();
        if (failures_ >= maxFailures) {
            qCCritical(Log::notifications()).noquote()
                << QStringLiteral("Соединение с базой уведомлений потеряно — переоткрываем");
            reader_.reset();
            connect();
            return;
        }
        // Until a read succeeds again the poll retries it, watched or not.
        updateTimer();
        return;
    }
    const QList<Source::Row> rows = std::move(result.rows);
    failures_ = 0;
    // A full page leaves rows behind; a writer that was committing as the read began, or changes
    // made before the watch held, may leave one that nothing will tell of: the poll reads on.
    const bool full = rows.size() >= result.limit;
    owed_ = full || result.writing || (watching_ && watchedFrom != watchGeneration_);
    // A write told of while a full page was read is read on at once (after this): the page grows
    // until the reads keep up with the writer, and keeps its size while writes go on. Once a
    // read takes all there was and nothing was written meanwhile, pages are small again.
    if (!full && !again_) {
        pageRows_ = rowsPerPoll;
    } else if (full && again_) {
        qsizetype bytes = 0;
        for (const Source::Row& row : rows) {
            bytes += row.payload.size();
        }
        if (bytes <= maxBytesToGrow) {
            pageRows_ = std::min(pageRows_ * 2, maxRowsPerRead);
        }
    }
    if (result.passedOver > 0) {
        passedOver_ += result.passedOver;
        tellPassedOver();
    }
    updateTimer();
    if (rows.isEmpty()) {
        return;
    }
    // The cursor moves past every row first: a row that fails to decode is not read again.
    cursor_ = {rows.last().deliveredAt, rows.last().id};
    const std::weak_ptr<int> life = life_;
    for (const Source::Row& row : rows) {
        if (row.appIdentifier == env_.ownBundleID) {
            continue;
        }
        const QString appName = name(row.appIdentifier);
        const QString fallback = row.appIdentifier + QLatin1Char('-') + QString::number(row.id);
        auto note = NotificationPayload::parse(row.payload, row.appIdentifier, appName,
                                               row.deliveredAt, fallback);
        if (!note) {
            continue;
        }
        qCInfo(Log::notifications()).noquote()
            << QStringLiteral("Уведомление от %1").arg(note->appBundleID);
        if (onNotification) {
            const auto deliver = onNotification;
            deliver(*note);
            if (life.expired()) {
                return;
            }
        }
    }
}

void NotificationService::tellPassedOver(bool thenQuiet) {
    if (passedOver_ == passedOverTold_ || passedOverQuiet_.isActive()) {
        return;
    }
    qCWarning(Log::notifications()).noquote()
        << QStringLiteral("Зеркало не успело прочитать уведомлений: %1 (всего с его запуска: %2): "
                          "их записывали быстрее, чем они читались, а база хранит только "
                          "последние %3")
               .arg(passedOver_ - passedOverTold_)
               .arg(passedOver_)
               .arg(NotificationDatabaseWriter::defaultKeep);
    passedOverTold_ = passedOver_;
    if (!thenQuiet) {
        return;
    }
    std::weak_ptr<int> life = life_;
    passedOverQuiet_ = env_.scheduler.after(1, [this, life] {
        if (!life.expired()) {
            passedOverQuiet_ = {};
            tellPassedOver();
        }
    });
}

void NotificationService::set(const State& state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    if (onStateChange) {
        const auto notify = onStateChange;
        notify(state_);
    }
}

void NotificationService::report(const State& state, const QString& logText) {
    if (state == state_) {
        return;
    }
    state_ = state;
    if (onStateChange) {
        const auto notify = onStateChange;
        notify(state_);
    }
    qCCritical(Log::notifications()).noquote() << logText;
}

QString NotificationService::name(const QString& bundleID) {
    if (const auto known = names_.constFind(bundleID); known != names_.constEnd()) {
        return *known;
    }
    QString found = env_.appName(bundleID).value_or(QString());
    if (found.isEmpty()) {
        found = fallbackName(bundleID);
    }
    if (names_.size() >= maxNames) {
        names_.clear();
    }
    names_.insert(bundleID, found);
    return found;
}

} // namespace quillmere
