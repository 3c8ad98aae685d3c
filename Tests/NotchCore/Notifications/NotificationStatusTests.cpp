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

#include <sys/stat.h>

namespace {

bool writeFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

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
