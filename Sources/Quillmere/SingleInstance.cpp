#include "Quillmere/SingleInstance.h"

#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnEntry.h"
#include "Quillmere/InstanceFolder.h"
#include "Quillmere/InstanceKnocker.h"
#include "Quillmere/InstanceListener.h"
#include "Quillmere/StartLockFile.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace quillmere {

namespace {

constexpr int startLockWaitMs = 5000;
// How late the instance's look at its name may come: the poll's tolerance, and a moment more.
constexpr int namePollLateMs = SingleInstance::namePollMs / 4 + 250;
constexpr int startLockRetryMs = 10;
constexpr int knockRetryMs = 50;

} // namespace

SingleInstance::SingleInstance(QObject* parent, LockCalls calls, SessionProbe session,
                               int answerWait, Watching watching)
    : QObject(parent), answerWait_(answerWait), session_(std::move(session)),
      data_(std::move(calls)), listener_(new InstanceListener(
                                   watching, [this] { return sessionLine(); },
                                   [this](Request request) {
                                       if (request == Request::showSettings) {
                                           emit settingsRequested();
                                       } else {
                                           emit showRequested();
                                       }
                                   },
                                   this)) {}

SingleInstance::~SingleInstance() {
    release();
}

std::optional<QString> SingleInstance::folder() {
    return InstanceFolder::path();
}

bool SingleInstance::isListening() const {
    return listener_->isListening();
}

QString SingleInstance::dataLockPath() {
    return InstanceDataLock::path();
}

bool SingleInstance::claim(Request request) {
    using Knock = InstanceKnocker::Knock;
    using Leftovers = InstanceKnocker::Leftovers;
    if (isListening() || holdsData()) {
        return true;
    }
    dataHeldElsewhere_ = false;
    otherSession_.reset();
    notAnswering_ = false;
    silentProcess_ = 0;
    const std::optional<QString> dir = folder();
    folder_ = dir ? InstanceFolder::hold(*dir) : HeldFolder();
    if (!folder_) {
        qCWarning(Log::app()) << "Нет личной папки для сокета: второй запуск не будет замечен";
        return holdData();
    }
    const QByteArray socketPath = QFile::encodeName(*dir + '/' + InstanceFolder::socketName);
    // Before the lock, which holds other starts up: asking the session bus takes a moment.
    // Asked only where an instance may run.
    const bool instanceThere = [&] {
        const std::optional<OwnEntry> there =
            OwnEntry::look(folder_, InstanceFolder::socketName.data());
        return there && there->isOwn(OwnEntry::Kind::socket);
    }();
    const SessionIdentity own = session_ && instanceThere ? session_() : SessionIdentity{};
    // One bound for every wait of this start, whatever other starts do meanwhile.
    const QDeadlineTimer deadline(answerWait_);
    QElapsedTimer started;
    started.start();
    InstanceKnocker knocker(folder_, socketPath);
    const auto knockAt = [&](Leftovers leftovers) {
        const Knock knocked = knocker.knock(request, own, deadline, leftovers);
        silentProcess_ = knocker.silentProcess();
        otherSession_ = knocker.otherSession();
        return knocked;
    };
    // Says what a knock that reached an instance came to; false, as the claim's.
    const auto told = [&](Knock knocked) {
        switch (knocked) {
        case Knock::answered:
            if (request == Request::showSettings) {
                qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена "
                                      "просьба открыть настройки";
            } else {
                qCInfo(Log::app()) << "Quillmere уже запущен: первому экземпляру отправлена "
                                      "просьба показать панель";
            }
            break;
        case Knock::unreachable:
            notAnswering_ = true;
            qCWarning(Log::app()).noquote()
                << (silentProcess_ > 0
                        ? QStringLiteral("Первый экземпляр Quillmere (процесс %1) не отвечает; "
                                         "второй не запускается")
                              .arg(silentProcess_)
                        : QStringLiteral("Первый экземпляр Quillmere не отвечает; второй не "
                                         "запускается"));
            break;
        case Knock::otherSession:
            qCWarning(Log::app()).noquote()
                << QStringLiteral("Quillmere уже запущен в другом сеансе (дисплей «%1»); ему "
                                  "ничего не передано, этот запуск не продолжается")
                       .arg(otherSession_->display);
            break;
        case Knock::nobody:
            break;
        }
        return false;
    };

    // A running instance is knocked at without the start lock, so that a start waiting at one
    // that does not answer holds no other start up. What is not the user's is left for the look
    // under the lock.
    Knock knocked = knockAt(Leftovers::keep);
    if (knocked != Knock::nobody) {
        return told(knocked);
    }

    // Two starts at the same moment would both find no one listening; the lock lets one of them
    // look and listen before the other looks.
    StartLockFile lock(folder_, InstanceFolder::lockName.data());
    // Another start holds it while it looks, knocks and takes the data, or waits for an instance
    // to take its name back: retry often rather than block without a bound.
    bool locked = lock.tryLock();
    const QDeadlineTimer lockWait(std::min<qint64>(startLockWaitMs, deadline.remainingTime()));
    while (!locked && !lockWait.hasExpired()) {
        QThread::msleep(startLockRetryMs);
        locked = lock.tryLock();
    }
    if (!locked) {
        qCWarning(Log::app()) << "Блокировка запуска не получена; проверка идёт без неё";
    }
    // Another start may have begun to listen meanwhile.
    knocked = knockAt(Leftovers::clear);
    if (knocked != Knock::nobody) {
        return told(knocked);
    }
    // Before listening: a start that may not run never answers a knock.
    if (!holdData()) {
        // An instance whose socket's name was taken or removed takes it back once it sees so:
        // at once with inotify, at its next look without (or once it sees this start clear
        // what another user put there). It is knocked at until then, within the start's bound.
        if (dataHeldElsewhere_) {
            const QDeadlineTimer lookedAgain(std::min<qint64>(
                namePollMs + namePollLateMs - started.elapsed(), deadline.remainingTime()));
            knocked = knockAt(Leftovers::keep);
            if (knocked == Knock::nobody && !lookedAgain.hasExpired()) {
                qCInfo(Log::app()).noquote()
                    << QStringLiteral("Данные Quillmere заняты, а на сокете никого: ждём до %1 мс, "
                                      "не вернёт ли экземпляр себе имя сокета")
                           .arg(lookedAgain.remainingTime());
            }
            while (knocked == Knock::nobody && !lookedAgain.hasExpired()) {
                QThread::msleep(knockRetryMs);
                knocked = knockAt(Leftovers::keep);
            }
            if (knocked != Knock::nobody) {
                dataHeldElsewhere_ = false;
                return told(knocked);
            }
            qCCritical(Log::app())
                << "Данные Quillmere заняты другим его экземпляром, которого этот запуск не "
                   "достигает (другой сеанс); запуск отменён";
        }
        return false;
    }
    if (!listener_->listen(std::move(folder_), *dir, socketPath)) {
        qCWarning(Log::app()) << "Сокет единственного экземпляра не открыт; второй запуск не "
                                 "будет замечен";
    }
    return true;
}

void SingleInstance::release() {
    data_.release();
    listener_->release();
}

bool SingleInstance::holdData() {
    if (data_.hold()) {
        return true;
    }
    dataHeldElsewhere_ = true;
    return false;
}

QByteArray SingleInstance::sessionLine() const {
    return (session_ ? session_() : SessionIdentity{}).line();
}

} // namespace quillmere
