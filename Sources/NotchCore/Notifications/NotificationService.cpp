#include "NotchCore/Notifications/NotificationService.h"

#include "NotchCore/Notifications/DesktopEntryNames.h"
#include "NotchCore/Notifications/NotificationDBReader.h"
#include "NotchCore/Notifications/NotificationPayload.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"

#include <QScopeGuard>

namespace quillmere {

using Failure = NotificationSource::Failure;
using Mode = NotificationSource::Mode;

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
}

NotificationService::~NotificationService() {
    timer_.cancel();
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

void NotificationService::start() {
    if (started_) {
        return;
    }
    started_ = true;
    connect();
    updateTimer();
}

void NotificationService::stop() {
    started_ = false;
    timer_.cancel();
    timer_ = {};
    reader_.reset();
    failures_ = 0;
}

void NotificationService::setAnnounced(bool announced) {
    announced_ = announced;
    updateTimer();
}

void NotificationService::updateTimer() {
    const bool wanted = started_ && !(announced_ && reader_ && failures_ == 0 && !backlog_);
    if (wanted == timer_.isActive()) {
        return;
    }
    timer_.cancel();
    timer_ = {};
    if (!wanted) {
        return;
    }
    std::weak_ptr<int> life = life_;
    timer_ = env_.scheduler.every(interval, tolerance, [this, life] {
        if (!life.expired()) {
            poll();
        }
    });
}

void NotificationService::recheck() {
    if (state_.kind() == State::Kind::idle) {
        return;
    }
    if (reader_) {
        poll();
    } else {
        connect();
    }
}

void NotificationService::connect() {
    // Whether a reader opened decides whether the poll runs.
    const auto pollAfter = qScopeGuard([this] { updateTimer(); });
    lastAttempt_ = env_.clock.monotonic();
    failures_ = 0;
    backlog_ = false;
    reader_.reset();
    auto opened = env_.open(databasePath_);
    std::optional<Failure> failure;
    if (opened) {
        auto first = opened.value()->cursor();
        if (first) {
            cursor_ = first.value();
            reader_ = std::move(opened.value());
        } else {
            failure = first.failure();
        }
    } else {
        failure = opened.failure();
    }
    if (failure) {
        reader_.reset();
        switch (failure->kind) {
        case Failure::Kind::badSchema:
            report(State::unavailable(L10n::format(QStringLiteral("notifications.badSchema"),
                                                   QStringLiteral("неизвестная схема базы: %1"),
                                                   {failure->text})),
                   QStringLiteral("Схема базы уведомлений не та, что мы умеем читать: ") +
                       failure->text);
            break;
        case Failure::Kind::sqlite:
            report(State::unavailable(failure->text), QStringLiteral("SQLite: ") + failure->text);
            break;
        case Failure::Kind::missing:
            report(State::unavailable(L10n::text(QStringLiteral("notifications.missingDB"),
                                                 QStringLiteral("базы уведомлений нет на этой "
                                                                "системе"))),
                   QStringLiteral("Базы уведомлений нет по ожидаемому пути"));
            break;
        case Failure::Kind::noAccess:
            report(
                State::needsAccess(),
                QStringLiteral("Нет доступа к базе уведомлений — зеркало уведомлений выключено"));
            break;
        }
        return;
    }
    env_.defaults.setValue(accessKey, true);
    const Mode mode = reader_->mode();
    const State old = state_;
    const State now = state(mode);
    set(now);
    const bool wasOpen = old.kind() == State::Kind::running || old.kind() == State::Kind::limited;
    if (wasOpen && old == now) {
        return;
    }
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

void NotificationService::poll() {
    if (!reader_) {
        if (state_.kind() == State::Kind::idle) {
            return;
        }
        if (!lastAttempt_ || env_.clock.monotonic() - *lastAttempt_ > retryInterval) {
            connect();
        }
        return;
    }
    std::optional<Failure> failure = reader_->reopen();
    QList<Source::Row> rows;
    if (!failure) {
        set(state(reader_->mode()));
        auto read = reader_->rows(cursor_, rowsPerPoll);
        if (read) {
            rows = std::move(read.value());
        } else {
            failure = read.failure();
        }
    }
    if (failure) {
        ++failures_;
        qCCritical(Log::notifications()).noquote()
            << QStringLiteral("Чтение базы не удалось: ") + failure->description();
        if (failures_ >= maxFailures) {
            qCCritical(Log::notifications()).noquote()
                << QStringLiteral("Соединение с базой уведомлений потеряно — переоткрываем");
            reader_.reset();
            connect();
        }
        // Until a read succeeds again the poll retries it, announced or not.
        updateTimer();
        return;
    }
    failures_ = 0;
    // A full page may leave rows behind, which the poll reads on its next turn.
    backlog_ = rows.size() >= rowsPerPoll;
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
