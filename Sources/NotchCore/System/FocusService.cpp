#include "NotchCore/System/FocusService.h"

#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/FolderProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <array>
#include <cerrno>

namespace quillmere {

namespace {

constexpr uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t fileMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Whether the arrays and objects of a JSON text nest no deeper than `limit` (strings skipped),
// checked before Qt's parser, whose own limit is far deeper.
bool shallow(const QByteArray& data, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : data) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<QJsonObject> parseObject(const QByteArray& data) {
    if (!shallow(data, FocusService::depthLimit)) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

} // namespace

FocusService::FocusService(QString root, InotifyHub& inotify, Scheduler& scheduler)
    : root_(std::move(root)), assertionsPath_(root_ + QStringLiteral("/Assertions.json")),
      configurationsPath_(root_ + QStringLiteral("/ModeConfigurations.json")), inotify_(inotify),
      scheduler_(scheduler), reader_(Log::system()) {}

FocusService::~FocusService() = default;

QString FocusService::defaultRoot() {
    return AppFolders::applicationFolder() + QStringLiteral("/DoNotDisturb/DB");
}

FocusInfo FocusService::inactive() {
    return FocusInfo{false, std::nullopt, QStringLiteral("moon.fill")};
}

bool FocusService::testAccess() {
    // Checked every time, not only while there is no database yet: a folder that holds one may
    // still be reached through a folder of another user's, whose files are not this user's focus.
    // A fresh account gets an empty one of its own, made from the data folder down.
    errno = 0;
    if (!OwnFolders::ensure(root_)) {
        const int error = errno;
        // The way to the folder is at fault (another user's folder or link, a link to nothing
        // or round): that stays until the user changes it. Anything else (a read-only disk that
        // keeps the folder's rights from being narrowed) leaves reading to decide.
        if (error == EPERM || error == ELOOP || error == ENOENT || error == ENOTDIR) {
            const QString cause = FolderProblem::reason(root_, error);
            if (cause != refusal_) {
                refusal_ = cause;
                qCWarning(Log::system()).noquote()
                    << QStringLiteral("Фокус недоступен: %1").arg(cause);
            }
            return false;
        }
    }
    refusal_.clear();
    return QFileInfo(root_).isDir() &&
           ::access(QFile::encodeName(root_).constData(), R_OK | X_OK) == 0;
}

void FocusService::start() {
    const bool available = testAccess();
    if (!available && refusal_.isEmpty()) {
        qCInfo(Log::system()) << "Фокус недоступен: папка режима фокуса не открывается";
    }
    apply(available);
}

bool FocusService::recheck() {
    return apply(testAccess());
}

bool FocusService::apply(bool available) {
    if (available != isAvailable_) {
        isAvailable_ = available;
        if (!available) {
            qCInfo(Log::system()) << "Фокус: доступа к диску больше нет — слежение выключено";
            stop();
            last_ = inactive();
            if (onChange) {
                const auto report = onChange;
                report(last_);
            }
            return false;
        }
        qCInfo(Log::system()) << "Фокус: доступ есть — включаем слежение";
        watchFolder();
        watchFile();
        publish();
        return true;
    }
    if (!available) {
        return false;
    }
    publish();
    return true;
}

void FocusService::stop() {
    folderWatch_.reset();
    fileWatch_.reset();
    poll_.cancel();
}

std::unique_ptr<InotifyHub::Watch> FocusService::watch(const QString& path, uint32_t mask,
                                                       int& refusal) {
    std::weak_ptr<bool> alive = alive_;
    auto added = inotify_.add(path, mask,
                              {[](const inotify_event&) {},
                               [this, alive] {
                                   if (alive.lock()) {
                                       event();
                                   }
                               }});
    refusal = added.watch ? 0 : added.error;
    return std::move(added.watch);
}

void FocusService::watchFolder() {
    folderWatch_ = watch(root_, folderMask, folderRefusal_);
    updatePoll();
}

void FocusService::watchFile() {
    // A file that is not there yet is seen coming through the folder's watch.
    fileWatch_ = watch(assertionsPath_, fileMask, fileRefusal_);
    if (!InotifyHub::isRefusal(fileRefusal_)) {
        fileRefusal_ = 0;
    }
    updatePoll();
}

bool FocusService::isWatchingFolder() const {
    return folderWatch_ && folderWatch_->isActive();
}

bool FocusService::isWatchingFile() const {
    return fileWatch_ && fileWatch_->isActive();
}

bool FocusService::refused() const {
    return InotifyHub::isRefusal(folderRefusal_) || fileRefusal_ != 0;
}

void FocusService::updatePoll() {
    // A folder that cannot be watched for whatever cause, or a file the system refused: the
    // files are read at every turn instead, and the watches tried again.
    const bool wanted = isAvailable_ && (!isWatchingFolder() || fileRefusal_ != 0);
    const int refusal = InotifyHub::isRefusal(folderRefusal_) ? folderRefusal_ : fileRefusal_;
    if (wanted && refusal != 0 && !toldUnwatched_) {
        toldUnwatched_ = true;
        qCWarning(Log::system()).noquote()
            << QStringLiteral("Фокус: изменения не отслеживаются (%1) — файлы перечитываются "
                              "каждые %2 с")
                   .arg(InotifyHub::refusalText(refusal))
                   .arg(pollInterval);
    } else if (!wanted) {
        toldUnwatched_ = false;
    }
    if (wanted == poll_.isActive()) {
        return;
    }
    poll_.cancel();
    poll_ = {};
    if (!wanted) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    turnsToWatch_ = refused() ? watchRetryInterval / pollInterval - 1 : 0;
    polled_.reset();
    poll_ = scheduler_.every(pollInterval, pollInterval / 4.0, [this, alive] {
        if (!alive.lock() || !isAvailable_) {
            return;
        }
        // A refusal stands for a while (the user's other programs hold what the system allows):
        // tried again once a minute, a folder missing at every turn.
        if (turnsToWatch_ > 0) {
            --turnsToWatch_;
        } else {
            if (!isWatchingFolder()) {
                folderWatch_ = watch(root_, folderMask, folderRefusal_);
            }
            watchFile();
            turnsToWatch_ = refused() ? watchRetryInterval / pollInterval - 1 : 0;
        }
        // Looked at before they are read: a change after the look is seen at the next turn.
        const FileStamps now = stampsNow();
        if (polled_ != now) {
            polled_ = now;
            publish();
        }
    });
}

FocusService::FileStamps FocusService::stampsNow() const {
    return {PathStamp::of(assertionsPath_), PathStamp::of(configurationsPath_)};
}

void FocusService::event() {
    publish();
    // The file may have been replaced or made: it is watched again once the event's delivery is
    // over. A folder gone is watched again, or polled while it cannot be.
    std::weak_ptr<bool> alive = alive_;
    QMetaObject::invokeMethod(
        qApp,
        [this, alive] {
            if (!alive.lock() || !isAvailable_) {
                return;
            }
            if (!isWatchingFolder()) {
                watchFolder();
            }
            watchFile();
            // What was written before the new watch held (in place, into a file just renamed
            // over) reported nothing: read once more.
            publish();
        },
        Qt::QueuedConnection);
}

void FocusService::publish() {
    const FocusInfo state = read();
    if (state == last_) {
        return;
    }
    last_ = state;
    const QString shown = !state.isActive ? QStringLiteral("выключен")
                          : state.name    ? *state.name
                                          : QStringLiteral("включён");
    qCInfo(Log::system()).noquote() << QStringLiteral("Фокус: %1").arg(shown);
    if (onChange) {
        const auto report = onChange;
        report(state);
    }
}

FocusInfo FocusService::read() const {
    const auto assertions = reader_.read(assertionsPath_, fileLimit);
    if (!assertions) {
        return inactive();
    }
    const auto identifier = activeModeIdentifier(*assertions);
    if (!identifier) {
        return inactive();
    }
    if (const auto configurations = reader_.read(configurationsPath_, fileLimit)) {
        if (const auto found = mode(*identifier, *configurations)) {
            return FocusInfo{true, found->first, found->second};
        }
    }
    return FocusInfo{true, fallbackName(*identifier), QStringLiteral("moon.fill")};
}

std::optional<QString> FocusService::activeModeIdentifier(const QByteArray& data) {
    const auto top = parseObject(data);
    if (!top || !top->value(QLatin1String("data")).isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& element : top->value(QLatin1String("data")).toArray()) {
        const QJsonValue records = element.toObject().value(QLatin1String("storeAssertionRecords"));
        for (const QJsonValue& record : records.toArray()) {
            const QJsonValue details = record.toObject().value(QLatin1String("assertionDetails"));
            if (!details.isObject()) {
                continue;
            }
            const QJsonValue id =
                details.toObject().value(QLatin1String("assertionDetailsModeIdentifier"));
            if (id.isString() && !id.toString().isEmpty()) {
                return id.toString();
            }
        }
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> FocusService::mode(const QString& identifier,
                                                              const QByteArray& data) {
    const auto top = parseObject(data);
    if (!top || !top->value(QLatin1String("data")).isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& element : top->value(QLatin1String("data")).toArray()) {
        const QJsonValue configurations =
            element.toObject().value(QLatin1String("modeConfigurations"));
        const QJsonValue entry = configurations.toObject().value(identifier);
        const QJsonValue mode = entry.toObject().value(QLatin1String("mode"));
        if (!mode.isObject()) {
            continue;
        }
        const QJsonValue name = mode.toObject().value(QLatin1String("name"));
        if (!name.isString() || name.toString().isEmpty()) {
            continue;
        }
        const QJsonValue symbol = mode.toObject().value(QLatin1String("symbolImageName"));
        const QString symbolName = symbol.isString() ? symbol.toString() : QString();
        const bool usable = !symbolName.isEmpty() && !symbolName.contains(QLatin1String(".hidden"));
        return std::pair{name.toString(), usable ? symbolName : QStringLiteral("moon.fill")};
    }
    return std::nullopt;
}

QString FocusService::fallbackName(const QString& identifier) {
    struct Rule {
        const char* suffix;
        const char* key;
        const char* russian;
    };
    static constexpr std::array rules{
        Rule{".default", "focus.dnd", "Не беспокоить"},
        Rule{".work", "focus.work", "Работа"},
        Rule{".sleep", "focus.sleep", "Сон"},
        Rule{".driving", "focus.driving", "За рулём"},
        Rule{".personal", "focus.personal", "Личное"},
        Rule{".fitness", "focus.fitness", "Тренировка"},
        Rule{".gaming", "focus.gaming", "Игры"},
        Rule{".mindfulness", "focus.mindfulness", "Осознанность"},
        Rule{".reading", "focus.reading", "Чтение"},
    };
    for (const Rule& rule : rules) {
        if (identifier.endsWith(QLatin1String(rule.suffix))) {
            return L10n::text(QLatin1String(rule.key), QString::fromUtf8(rule.russian));
        }
    }
    return L10n::text(QStringLiteral("focus.on"), QStringLiteral("Включён"));
}

} // namespace quillmere
