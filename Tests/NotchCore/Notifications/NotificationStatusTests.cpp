#include "NotchCore/Notifications/LockHolders.h"
#include "NotchCore/Notifications/LockList.h"
#include "NotchCore/Notifications/NotificationDatabaseWriter.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Notifications/NotificationText.h"
#include "NotchCore/Support/L10n.h"
#include "PlatformWords.h"
#include "ReadOnlyPlaces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <linux/capability.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stands for another user of the machine.
constexpr uid_t someoneElse = 65534;

bool writeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// A process of `user` that opened `path` and holds it locked until it is destroyed: a folder with
// flock, as the writers take their turn there, a file with a record lock, as SQLite locks its
// files. Forked bare: only async-signal-safe calls run in the child.
class LockingProcess {
public:
    // `handedOn`: the process that takes the lock (flock, which goes with the open file) starts
    // a child that keeps it, and ends.
    LockingProcess(const QString& path, uid_t user, bool handedOn = false) {
        const QByteArray native = QFile::encodeName(path);
        int told[2];
        int hold[2];
        if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            error_ = errno;
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(told[0]);
            ::close(hold[1]);
            const int file = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            char result = 'n';
            if (file >= 0 && ::setresgid(user, user, user) == 0 &&
                ::setresuid(user, user, user) == 0 &&
                (handedOn ? ::flock(file, LOCK_EX) == 0 : lock(file))) {
                result = 'y';
            }
            if (handedOn) {
                const pid_t keeper = result == 'y' ? ::fork() : -1;
                if (keeper == 0) {
                    char end = 0;
                    (void)!::read(hold[0], &end, 1);
                    ::_exit(0);
                }
                char said[1 + sizeof(pid_t)] = {keeper > 0 ? 'y' : 'n'};
                std::memcpy(said + 1, &keeper, sizeof(pid_t));
                (void)!::write(told[1], said, sizeof(said));
                ::_exit(0);
            }
            (void)!::write(told[1], &result, 1);
            char end = 0;
            (void)!::read(hold[0], &end, 1); // until the test closes its end
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(hold[0]);
        release_ = hold[1];
        char result = 'n';
        holds_ = pid_ > 0 && ::read(told[0], &result, 1) == 1 && result == 'y';
        if (handedOn) {
            pid_t keeper = -1;
            holds_ = holds_ && ::read(told[0], &keeper, sizeof(keeper)) == sizeof(keeper);
            ::waitpid(pid_, nullptr, 0); // gone before the lock is looked for
            pid_ = holds_ ? keeper : -1;
        }
        error_ = holds_ ? 0 : EPERM;
        ::close(told[0]);
    }
    ~LockingProcess() {
        if (release_ >= 0) {
            ::close(release_);
        }
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool holds() const { return holds_; }
    int error() const { return error_; }
    qint64 pid() const { return pid_; }
    // The name the kernel gives it: the test program's, inherited through the fork.
    QString command() const {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid_));
        return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed())
                                              : QString();
    }

private:
    static bool lock(int file) {
        struct stat info {};
        if (::fstat(file, &info) != 0) {
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            return ::flock(file, LOCK_EX) == 0;
        }
        struct flock range {};
        range.l_type = F_RDLCK; // all a descriptor opened for reading may take
        range.l_whence = SEEK_SET;
        return ::fcntl(file, F_SETLK, &range) == 0;
    }

    pid_t pid_ = -1;
    int release_ = -1;
    bool holds_ = false;
    int error_ = 0;
};

} // namespace

using namespace quillmere;
using State = NotificationService::State;
using Tone = NotificationStatus::Tone;

TEST(NotificationStatus, WordsEveryState) {
    struct Case {
        const char* name;
        State state;
        bool moduleEnabled;
        bool granted;
        const char* symbol;
        Tone tone;
        const char* startOfText;
        bool offersAccess;
    } cases[] = {
        {"idle, module on", State::idle(), true, false, "moon.zzz", Tone::quiet,
         "Модуль ещё не запустился.", false},
        {"idle, module off", State::idle(), false, true, "moon.zzz", Tone::quiet,
         "Модуль выключен во вкладке «Модули».", false},
        {"running", State::running(), false, false, "checkmark.circle.fill", Tone::good,
         "Уведомления зеркалятся в вырез.", false},
        {"running, with what was cleared from the database's folder",
         State::running(QStringLiteral("Из папки базы уведомлений /run/x убрано")), true, true,
         "exclamationmark.triangle.fill", Tone::warning, "Из папки базы уведомлений /run/x убрано",
         false},
        {"limited", State::limited(), true, true, "exclamationmark.triangle.fill", Tone::warning,
         "База читается снимком без журнала", false},
        {"needs access, never granted", State::needsAccess(), true, false,
         "exclamationmark.triangle.fill", Tone::warning, "Нет доступа к базе уведомлений", true},
        {"needs access, granted before", State::needsAccess(), false, true,
         "exclamationmark.triangle.fill", Tone::warning, "Доступ уже был", true},
        {"unavailable", State::unavailable(QStringLiteral("disk I/O error")), true, true,
         "xmark.circle.fill", Tone::bad, "Модуль недоступен: disk I/O error", false},
        {"waiting to be written", State::waiting(NotificationStatus::waitingMessage(2, 0, ENOSPC)),
         true, true, "exclamationmark.triangle.fill", Tone::warning,
         "Уведомления ждут записи (2): на диске нет места.", false},
        {"waiting for another session's recorder or another program",
         State::waiting(NotificationStatus::waitingMessage(3, 0, EWOULDBLOCK)), true, true,
         "exclamationmark.triangle.fill", Tone::warning,
         "Уведомления ждут записи (3): базу уведомлений сейчас держит другая программа или "
         "другой сеанс. Они будут записаны, как только это удастся.",
         false},
        {"waiting, the oldest dropped",
         State::waiting(NotificationStatus::waitingMessage(1000, 7, EROFS)), true, true,
         "exclamationmark.triangle.fill", Tone::warning,
         "Уведомления ждут записи (1000): диск доступен только для чтения. Они будут записаны, "
         "как только это удастся; самые старые (7) не уместились в памяти.",
         false},
        {"waiting for a read-only file",
         State::waiting(NotificationStatus::waitingMessage(2, 0, EPERM)), true, true,
         "exclamationmark.triangle.fill", Tone::warning,
         "Уведомления ждут записи (2): файл базы уведомлений доступен только для чтения.", false},
        {"refused before any waits",
         State::waiting(NotificationStatus::waitingMessage(0, 0, EWOULDBLOCK)), true, true,
         "exclamationmark.triangle.fill", Tone::warning,
         "База уведомлений сейчас не принимает записи: базу уведомлений сейчас держит другая "
         "программа или другой сеанс. Новые уведомления подождут в памяти",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = NotificationStatus::presentation(c.state, c.moduleEnabled, c.granted);
        EXPECT_EQ(shown.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(shown.tone, c.tone);
        EXPECT_TRUE(shown.text.startsWith(QString::fromUtf8(c.startOfText)))
            << shown.text.toStdString();
        EXPECT_EQ(shown.offersAccess, c.offersAccess);
        // The sentence is written for this desktop.
        EXPECT_FALSE(test::platformWords().find(shown.text, false)) << shown.text.toStdString();
    }
}

// No permission to write is named for what refused it: the database's folder where the user
// took its write right away (it then takes no new file), else the file.
TEST(NotificationStatus, NoPermissionNamesTheFolderOrTheFile) {
    for (const test::ReadOnlyPlace& c : test::readOnlyPlaces) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Notifications"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/db")));
        ASSERT_EQ(::chmod(QFile::encodeName(folder + QStringLiteral("/db")).constData(), c.file),
                  0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.folder), 0);
        const QString said = NotificationStatus::waitingMessage(1, 0, EACCES, folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        EXPECT_TRUE(said.contains(c.subject == FileProblem::Subject::folder
                                      ? QStringLiteral("папка базы уведомлений ") + folder +
                                            QStringLiteral(" доступна только для чтения")
                                      : QStringLiteral("файл базы уведомлений доступен только для "
                                                       "чтения")))
            << said.toStdString();
    }
}

namespace {

// Whether this thread may trace other users' processes, and so read their descriptors.
bool mayTraceOthers() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_SYS_PTRACE / 32].effective & (1u << (CAP_SYS_PTRACE % 32))) != 0;
}

// What `look` gives in a thread of its own that has given up the right to trace other users'
// processes (for that thread alone), as an ordinary user looks: the system shows it no other
// user's descriptors. Nothing where the right could not be given up.
std::optional<QString> asAnOrdinaryUser(const std::function<QString()>& look) {
    std::optional<QString> seen;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return;
        }
        data[CAP_SYS_PTRACE / 32].effective &= ~(1u << (CAP_SYS_PTRACE % 32));
        if (::syscall(SYS_capset, &header, data) == 0 && !mayTraceOthers()) {
            seen = look();
        }
    }).join();
    return seen;
}

} // namespace

// Another user's program holds a lock in the database's folder (she opened the folder, or a file
// in it, while it was open to others, and keeps the descriptor): the sentence names her, the
// program and what it holds, since it is hers to let go. A lock of the user's own program is
// another session's or program's, as before. An ordinary user sees which process took a lock,
// but not another user's descriptors: a lock kept by a child of hers after the process that took
// it ended is named only by a program that may trace hers (root), and is another program's or
// session's to an ordinary user. Where the tests run as root, the ordinary user's view is had by
// giving that right up; as an ordinary user, only the user's own program can be run.
TEST(NotificationStatus, ALockOfAnotherUsersProgramNamesHerAndWhatSheHoldsAsFarAsTheUserSees) {
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        const char* locked; // in the folder; empty: the folder itself
        bool hers;          // else the user's own
        bool handedOn;      // the process that took it has ended, a child of it keeps it
        const char* said;
    };
    const char* herFolder = "папку базы уведомлений %1 держит запертой "
                            "программа пользователя %2 (%3, процесс %4)";
    const char* herFile =
        "файл базы уведомлений db держит запертым программа пользователя %2 (%3, процесс %4)";
    const char* unnamed = "базу уведомлений сейчас держит другая программа или другой сеанс";
    const Case cases[] = {
        {"her lock on the folder", "", true, false, herFolder},
        {"her lock on the database file", "db", true, false, herFile},
        {"her lock on the file, kept by a child of the process that took it", "db", true, true,
         herFile},
        {"her lock on the folder, kept by a child", "", true, true, herFolder},
        {"the user's own program", "", false, false, unnamed},
        {"the user's own program, kept by a child", "db", false, true, unnamed},
    };
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hers && !root) {
            ++skipped; // only root can run a process as another user
            continue;
        }
        const uid_t holder = c.hers ? someoneElse : ::getuid();
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Notifications"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/db")));
        const QString locked =
            *c.locked ? folder + QLatin1Char('/') + QLatin1String(c.locked) : folder;
        const LockingProcess her(locked, holder, c.handedOn);
        ASSERT_TRUE(her.holds()) << std::strerror(her.error());
        const struct passwd* account = ::getpwuid(holder);
        ASSERT_TRUE(account);
        const QString named =
            QString::fromUtf8(c.said)
                .replace(QStringLiteral("%1"), folder)
                .replace(QStringLiteral("%2"), QString::fromLocal8Bit(account->pw_name))
                .replace(QStringLiteral("%3"), her.command())
                .replace(QStringLiteral("%4"), QString::number(her.pid()));
        const auto look = [&] {
            return NotificationStatus::waitingMessage(2, 0, EWOULDBLOCK, folder);
        };
        if (mayTraceOthers()) {
            SCOPED_TRACE("with the right to trace other users' processes");
            const QString said = look();
            EXPECT_TRUE(said.contains(named)) << said.toStdString();
        }
        SCOPED_TRACE("as an ordinary user");
        const std::optional<QString> said = root ? asAnOrdinaryUser(look) : look();
        ASSERT_TRUE(said) << "the right to trace others could not be given up";
        const QString expected = c.handedOn ? QString::fromUtf8(unnamed) : named;
        EXPECT_TRUE(said->contains(expected)) << said->toStdString();
    }
    if (skipped > 0) {
        GTEST_SKIP() << skipped << " cases need root to run a process as another user";
    }
}

// The locks held in /proc/locks, by process and file; waiters and lines of another form left out.
TEST(LockHolders, ReadsTheLocksHeldFromTheKernelsList) {
    const QByteArray text = "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF\n"
                            "1: -> FLOCK  ADVISORY  WRITE 1300 00:1a:5678 0 EOF\n"
                            "2: POSIX  ADVISORY  READ 99 fd:01:131074 128 128\n"
                            "3: OFDLCK ADVISORY  WRITE -1 00:19:42 0 0\n"
                            "4: LEASE  ACTIVE    READ 77 00:1a:notanumber 0 EOF\n"
                            "garbage\n";
    const QList<LockHolders::Lock> expected{
        {1234, 0x00, 0x1a, 5678}, {99, 0xfd, 0x01, 131074}, {-1, 0x00, 0x19, 42}};
    EXPECT_EQ(LockHolders::parse(text), expected);
}

namespace {

// The kernel's list as it changes between reads: each read gives whole lines of the list as it
// stands then, from the line the offset falls in, at most a page.
class ChangingLockList : public LockList::Source {
public:
    static constexpr qint64 page = 64;
    // `lists[i]` stands from the i-th read on; the last one stays.
    explicit ChangingLockList(QList<QByteArray> lists) : lists_(std::move(lists)) {}
    qint64 readAt(char* into, qint64 most, qint64 offset) override {
        const QByteArray& list = lists_[std::min<qsizetype>(reads_++, lists_.size() - 1)];
        if (offset >= list.size()) {
            return 0;
        }
        QByteArray piece = list.mid(offset, std::min(most, page));
        if (offset + piece.size() < list.size() && piece.contains('\n')) {
            piece.truncate(piece.lastIndexOf('\n') + 1);
        }
        std::memcpy(into, piece.constData(), size_t(piece.size()));
        return piece.size();
    }

private:
    QList<QByteArray> lists_;
    qsizetype reads_ = 0;
};

QByteArray lockLines(int first, int count) {
    QByteArray text;
    for (int i = first; i < first + count; ++i) {
        text += QByteArray::number(i) + ": FLOCK ADVISORY WRITE " + QByteArray::number(1000 + i) +
                " 00:1a:" + QByteArray::number(5000 + i) + " 0 EOF\n";
    }
    return text;
}

} // namespace

// The list as it stood, however it changed between the reads of its pieces: a list that shrank
// after its first page was read is not taken for that page alone, and one that changes at every
// read still gives every lock held all along.
TEST(LockHolders, TheKernelsListIsReadAsItStood) {
    const QByteArray onePage = lockLines(1, 1);
    const QByteArray fourPages = lockLines(1, 4);
    // A line a page: four lines are four reads.
    ASSERT_GT(2 * onePage.size(), ChangingLockList::page);
    struct Case {
        const char* name;
        QList<QByteArray> lists;
        QByteArray read;
    };
    const Case cases[] = {
        {"one page, steady", {onePage}, onePage},
        {"four pages, steady", {fourPages}, fourPages},
        {"shrinks to one page of another lock after the first page",
         {fourPages, lockLines(4, 1)},
         lockLines(4, 1)},
        {"grows after the first page", {onePage, fourPages}, fourPages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangingLockList list(c.lists);
        EXPECT_EQ(LockList::read(list, 1 << 20), c.read);
    }
    // A lock that comes and goes at every read beside one held all along.
    QList<QByteArray> changing;
    for (int i = 0; i < 64; ++i) {
        changing << lockLines(1, 1) + lockLines(100 + i, 1);
    }
    ChangingLockList list(changing);
    const QList<LockHolders::Lock> locks = LockHolders::parse(LockList::read(list, 1 << 20));
    EXPECT_TRUE(locks.contains(LockHolders::Lock{1001, 0x00, 0x1a, 5001}));
}

TEST(NotificationStatus, FocusWarningOnlyWhileTheModeIsOnAndTheMirrorIsNotRunning) {
    for (const State& state : {State::idle(), State::running(), State::limited(),
                               State::needsAccess(), State::unavailable(QStringLiteral("x"))}) {
        EXPECT_FALSE(NotificationStatus::focusHold(false, state));
    }
    EXPECT_FALSE(NotificationStatus::focusHold(true, State::running()));
    const auto warning = NotificationStatus::focusHold(true, State::limited());
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(warning->tone, Tone::warning);
    EXPECT_TRUE(warning->text.startsWith(QStringLiteral("Уведомления в вырез сейчас не идут")));
    EXPECT_FALSE(warning->offersAccess);
}

TEST(NotificationText, PlainTextAndBounds) {
    const struct {
        const char* markup;
        const char* plain;
    } cases[] = {
        {"<b>Bold</b> and <i>it</i>", "Bold and it"},
        {"a &lt; b &amp;&amp; c &gt; d", "a < b && c > d"},
        {"x < y", "x < y"},
        {"<a href=\"https://e.com\">link</a>", "link"},
        {"&#1071;&#x44F;", "Яя"},
        {"&#xD800; &#0; &bogus;", "  &bogus;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotificationText::plainText(QString::fromUtf8(c.markup)),
                  QString::fromUtf8(c.plain))
            << c.markup;
    }
    EXPECT_EQ(NotificationText::bounded(QStringLiteral("  abcdef  "), 3), QStringLiteral("abc"));
    // A cut never leaves half of a surrogate pair.
    const QString emoji = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(NotificationText::bounded(emoji, 2), QStringLiteral("a"));
}
