/*
 * Tests FocusService, which reads the active focus mode from an assertions file and a
 * mode-configurations file under a DoNotDisturb/DB folder and publishes a FocusInfo through
 * onChange when it changes. The static parsing helpers are tested alone on JSON built by
 * assertionsFor and configuration. The fixture tests run a real service against a temporary folder
 * with a real InotifyHub and the shared Qt scheduler. Further tests cover file ownership and
 * links, losing and regaining folder access, and polling with a manual clock and a fake scheduler
 * when inotify calls are refused. Some tests depend on the user id: the access test skips as root,
 * and the folder-link test runs only as root.
 */
#include "CategoryLog.h"
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "RefusingInotifyCalls.h"
#include "SystemInotify.h"

#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/System/FocusService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;

namespace {

constexpr int waitDeadlineMs = 20000;

// Builds one assertions document whose records carry the given mode identifiers in order, comma
// separated, under the first element of data. An empty list gives an empty record array, which
// reads as no active mode.
QByteArray assertionsFor(const QList<QByteArray>& identifiers) {
    QByteArray records;
    for (const QByteArray& id : identifiers) {
        if (!records.isEmpty()) {
            records += ',';
        }
        records += R"({"assertionDetails":{"assertionDetailsModeIdentifier":")" + id + R"("}})";
    }
    return R"({"data":[{"storeAssertionRecords":[)" + records + "]}]}";
}

// mode is spliced in as raw text, so callers pass the text of a JSON object.
QByteArray configuration(const QByteArray& id, const QByteArray& mode) {
    return R"({"data":[{"modeConfigurations":{")" + id + R"(":{"mode":)" + mode + "}}}]}";
}

// Truncates first so that a shorter rewrite leaves no old bytes behind. Returns true only if the
// open succeeds and every byte is written.
bool write(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

class FocusServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        service.onChange = [this](const FocusInfo& info) { published.append(info); };
    }
    // Gives the owner access to the folder again, because a test may chmod it to 0, which would
    // stop QTemporaryDir from removing it.
    void TearDown() override { ::chmod(QFile::encodeName(root).constData(), 0700); }

    QTemporaryDir folder;
    // Members are initialized in declaration order, so folder.path() is valid here. The DB folder
    // itself is not created here; start or the test creates it.
    QString root = folder.path() + QStringLiteral("/DoNotDisturb/DB");
    InotifyHub inotify;
    // service is declared after root and inotify, so both exist when it is built.
    FocusService service{root, inotify, QtScheduler::shared()};
    QList<FocusInfo> published;
};

} // namespace

// Each case feeds raw bytes to activeModeIdentifier. The first non-empty identifier in any data
// element wins. A shape mismatch, broken JSON or 100 levels of nested arrays all give nullopt.
TEST(FocusServiceReading, ActiveModeIdentifier) {
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QString> expected;
    } cases[] = {
        {"second element",
         R"({"data":[{},{"storeAssertionRecords":[{"assertionDetails":{"assertionDetailsModeIdentifier":"x.default"}}]}]})",
         QStringLiteral("x.default")},
        {"empty identifier passed over", assertionsFor({"", "y.work"}), QStringLiteral("y.work")},
        {"no records", R"({"data":[{"storeAssertionRecords":[]}]})", std::nullopt},
        {"details not an object",
         R"({"data":[{"storeAssertionRecords":[{"assertionDetails":"x"}]}]})", std::nullopt},
        {"data not an array", R"({"data":{}})", std::nullopt},
        {"top level an array", "[1]", std::nullopt},
        {"not JSON", "{\"data\":", std::nullopt},
        {"too deep", QByteArray(100, '[') + QByteArray(100, ']'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FocusService::activeModeIdentifier(c.data), c.expected) << c.name;
    }
}

// Only the configuration for the requested identifier counts. A symbol ending in ".hidden", an
// empty symbol or no symbol becomes moon.fill. An empty name means no mode, and an element with an
// empty name is passed over for a later named one.
TEST(FocusServiceReading, ModeNamesAndSymbols) {
    using Mode = std::optional<std::pair<QString, QString>>;
    const struct {
        const char* name;
        QByteArray data;
        Mode expected;
    } cases[] = {
        {"name and symbol",
         configuration("m.work", R"({"name":"Работа","symbolImageName":"briefcase.fill"})"),
         Mode{{QStringLiteral("Работа"), QStringLiteral("briefcase.fill")}}},
        {"hidden symbol", configuration("m.work", R"({"name":"W","symbolImageName":"a.hidden"})"),
         Mode{{QStringLiteral("W"), QStringLiteral("moon.fill")}}},
        {"empty symbol", configuration("m.work", R"({"name":"W","symbolImageName":""})"),
         Mode{{QStringLiteral("W"), QStringLiteral("moon.fill")}}},
        {"no symbol", configuration("m.work", R"({"name":"W"})"),
         Mode{{QStringLiteral("W"), QStringLiteral("moon.fill")}}},
        {"empty name", configuration("m.work", R"({"name":"","symbolImageName":"x"})"),
         std::nullopt},
        {"other mode", configuration("m.sleep", R"({"name":"S"})"), std::nullopt},
        {"first named element wins",
         R"({"data":[{"modeConfigurations":{"m.work":{"mode":{"name":""}}}},{"modeConfigurations":{"m.work":{"mode":{"name":"Second"}}}}]})",
         Mode{{QStringLiteral("Second"), QStringLiteral("moon.fill")}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FocusService::mode(QStringLiteral("m.work"), c.data), c.expected) << c.name;
    }
}

// Each identifier ends in a known suffix that picks the name. An unlisted suffix, custom here,
// gets the generic wording.
TEST(FocusServiceReading, FallbackNames) {
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"a.default", "Не беспокоить"},
        {"a.work", "Работа"},
        {"a.sleep", "Сон"},
        {"a.driving", "За рулём"},
        {"a.personal", "Личное"},
        {"a.fitness", "Тренировка"},
        {"a.gaming", "Игры"},
        {"a.mindfulness", "Осознанность"},
        {"a.reading", "Чтение"},
        {"a.custom", "Включён"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FocusService::fallbackName(QString::fromUtf8(c.id)), QString::fromUtf8(c.name))
            << c.id;
    }
}

TEST_F(FocusServiceTest, AFreshAccountGetsAPrivateEmptyDatabase) {
    // start creates the missing folder chain and gives the DB folder mode 0700. The inactive state
    // it reads matches the state it started with, so nothing is published.
    service.start();
    EXPECT_TRUE(service.isAvailable());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(published.isEmpty()) << "inactive, as it started";
    // Watched where the system gives an instance; a busy machine's other programs may hold them
    // all, and the files are polled.
    EXPECT_EQ(service.isWatchingFolder(), test::inotifyRefusal().isEmpty());
}

TEST_F(FocusServiceTest, ReadsTheActiveModeWithItsFallbackName) {
    QDir().mkpath(root);
    // With no configurations file, the name comes from the fallback and the symbol is moon.fill.
    // start publishes synchronously, so the size is checked without waiting.
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"com.example.mode.default"})));
    service.start();
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0],
              (FocusInfo{true, QStringLiteral("Не беспокоить"), QStringLiteral("moon.fill")}));
}

TEST_F(FocusServiceTest, OversizedFilesHoldNoActiveMode) {
    QDir().mkpath(root);
    QByteArray big = assertionsFor({"a.work"});
    // Appending fileLimit spaces keeps the JSON valid but pushes the file past the limit, so it is
    // rejected on size alone. An oversized configurations file is ignored the same way, and the
    // fallback name is used.
    big.append(QByteArray(FocusService::fileLimit, ' '));
    ASSERT_TRUE(write(service.assertionsPath(), big));
    EXPECT_FALSE(service.read().isActive);

    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.work"})));
    QByteArray bigConfig = configuration("a.work", R"({"name":"Custom"})");
    bigConfig.append(QByteArray(FocusService::fileLimit, ' '));
    ASSERT_TRUE(write(service.configurationsPath(), bigConfig));
    EXPECT_EQ(service.read().name, QStringLiteral("Работа")) << "the configured name is ignored";
}

// Only the user's own files are his focus: what another user put at their names while the folder
// was open to others (her files, links to hers, or links at all) sets nothing, and is named once.
TEST_F(FocusServiceTest, FilesThatAreNotTheUsersOwnSetNoFocus) {
    // A uid other than the test user's. lchown changes the entry itself, so for a link it gives
    // away the link, not its target.
    constexpr uid_t her = 65534;
    const QString hers = folder.path() + QStringLiteral("/hers");
    QDir().mkpath(root);
    QDir().mkpath(hers);
    const auto giveHer = [](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), her, her), 0);
    };
    const auto herFile = [&](const QString& name, const QByteArray& data) {
        ASSERT_TRUE(write(hers + name, data));
        giveHer(hers + name);
    };
    const QByteArray on = assertionsFor({"her.mode.custom"});
    const QByteArray named = configuration("her.mode.custom", R"({"name":"Её режим"})");
    const struct {
        const char* name;
        std::function<void()> plant;
        const char* cause;
    } cases[] = {
        {"her own files",
         [&] {
             ASSERT_TRUE(write(service.assertionsPath(), on));
             giveHer(service.assertionsPath());
             ASSERT_TRUE(write(service.configurationsPath(), named));
             giveHer(service.configurationsPath());
         },
         "файл пользователя nobody"},
        {"her links to her files",
         [&] {
             herFile(QStringLiteral("/a.json"), on);
             herFile(QStringLiteral("/c.json"), named);
             ASSERT_TRUE(QFile::link(hers + "/a.json", service.assertionsPath()));
             giveHer(service.assertionsPath());
             ASSERT_TRUE(QFile::link(hers + "/c.json", service.configurationsPath()));
             giveHer(service.configurationsPath());
         },
         "ссылка пользователя nobody"},
        {"links of his to files elsewhere",
         [&] {
             ASSERT_TRUE(write(hers + "/a.json", on));
             ASSERT_TRUE(QFile::link(hers + "/a.json", service.assertionsPath()));
         },
         "ссылка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no files in either place, so one case's planted files cannot leak
        // into the next.
        QFile::remove(service.assertionsPath());
        QFile::remove(service.configurationsPath());
        QFile::remove(hers + "/a.json");
        QFile::remove(hers + "/c.json");
        c.plant();
        // The log is opened after planting, so only the messages from reading are counted.
        test::CategoryLog log("com.orvak.notch.system");
        // Two reads with a single matching log line show that the refusal is named once, not on
        // every read.
        EXPECT_EQ(service.read(), FocusService::inactive());
        EXPECT_EQ(service.read(), FocusService::inactive());
        // The message names the assertions file and the cause: another user's file, another user's
        // link, or any link at all, even the user's own.
        const QString told = QStringLiteral("Файл не принят как свой: %1 — %2")
                                 .arg(service.assertionsPath(), QString::fromUtf8(c.cause));
        EXPECT_EQ(log.count(told), 1) << log.messages().join('\n').toStdString();
    }

    // His own Assertions.json beside her ModeConfigurations.json: his mode, not her name for it.
    QFile::remove(service.assertionsPath());
    QFile::remove(service.configurationsPath());
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"his.mode.work"})));
    ASSERT_TRUE(write(service.configurationsPath(),
                      configuration("his.mode.work", R"({"name":"Её режим"})")));
    // Only the configurations file belongs to another user, so the mode stays active but its name
    // falls back to the built-in one.
    giveHer(service.configurationsPath());
    EXPECT_EQ(service.read(),
              (FocusInfo{true, QStringLiteral("Работа"), QStringLiteral("moon.fill")}));
}

TEST_F(FocusServiceTest, PublishesChangesOnlyAndFollowsAFileRenamedOver) {
    // The folder does not exist yet, so start creates it, and the first files arrive through the
    // folder's watch.
    service.start();
    // A file that did not exist at start comes in through the folder's watch.
    ASSERT_TRUE(write(service.configurationsPath(),
                      configuration("a.work", R"({"name":"Deep","symbolImageName":"brain"})")));
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.work"})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() == 1; }, waitDeadlineMs));
    EXPECT_EQ(published.last().name, QStringLiteral("Deep"));

    // The same state written again publishes nothing; a new symbol does.
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.work"})));
    QTest::qWait(200);
    EXPECT_EQ(published.size(), 1);

    // Replaced by rename: later writes to the new file are still seen.
    const QString temporary = root + QStringLiteral("/.Assertions.tmp");
    ASSERT_TRUE(write(temporary, assertionsFor({})));
    ASSERT_TRUE(::rename(QFile::encodeName(temporary).constData(),
                         QFile::encodeName(service.assertionsPath()).constData()) == 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() == 2; }, waitDeadlineMs));
    EXPECT_FALSE(published.last().isActive);

    // Only the symbol differs from the first publication, so the third report shows that changes
    // to the configurations file are published too.
    ASSERT_TRUE(write(service.configurationsPath(),
                      configuration("a.work", R"({"name":"Deep","symbolImageName":"bolt"})")));
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.work"})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() == 3; }, waitDeadlineMs));
    EXPECT_EQ(published.last().symbol, QStringLiteral("bolt"));
}

TEST_F(FocusServiceTest, LosingAccessReportsInactiveAndRegainingItRearms) {
    // Root ignores permission bits, so removing access would have no effect.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every folder";
    }
    QDir().mkpath(root);
    ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.sleep"})));
    service.start();
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published.last().isActive);

    ::chmod(QFile::encodeName(root).constData(), 0);
    EXPECT_FALSE(service.recheck());
    EXPECT_FALSE(service.isAvailable());
    EXPECT_FALSE(service.isWatchingFolder());
    ASSERT_EQ(published.size(), 2);
    EXPECT_EQ(published.last(), FocusService::inactive());
    EXPECT_FALSE(service.recheck());
    EXPECT_EQ(published.size(), 2) << "the loss is reported once";

    ::chmod(QFile::encodeName(root).constData(), 0700);
    EXPECT_TRUE(service.recheck());
    EXPECT_TRUE(service.isWatchingFolder());
    EXPECT_TRUE(service.isWatchingFile());
    ASSERT_EQ(published.size(), 3);
    EXPECT_EQ(published.last().name, QStringLiteral("Сон"));
}

// Where the system gives no inotify (the user's instances or watches used up) the focus files are
// read at every turn of the poll: each change is published, the refusal is said once with its
// cause, and the watches are tried again once a minute, and taken up once the system gives them.
TEST(FocusServiceWithoutInotify, ChangesAreReadByPollingAndTheRefusalIsSaidOnce) {
    // It watches again once the system gives an instance, which a busy machine does not.
    if (const QString refusal = test::inotifyRefusal(); !refusal.isEmpty()) {
        GTEST_SKIP() << refusal.toStdString();
    }
    const struct {
        const char* name;
        int instance;
        int watch;
        const char* cause;
    } cases[] = {
        {"the user's instances used up", EMFILE, 0, "max_user_instances"},
        {"the user's watches used up", 0, ENOSPC, "max_user_watches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString root = folder.path() + QStringLiteral("/DoNotDisturb/DB");
        auto refusals = std::make_shared<test::RefusingInotifyCalls::Refusals>();
        refusals->instance = c.instance;
        refusals->watch = c.watch;
        const auto inotify = test::RefusingInotifyCalls::hub(refusals);
        test::ManualClock clock;
        test::FakeScheduler scheduler(clock);
        test::CategoryLog log("com.orvak.notch.system");
        // FakeScheduler driven by ManualClock makes the polling and the retry deterministic. Each
        // advance runs whatever has fallen due.
        FocusService service(root, *inotify, scheduler);
        QList<FocusInfo> published;
        service.onChange = [&published](const FocusInfo& info) { published.append(info); };

        service.start();
        ASSERT_TRUE(service.isAvailable());
        EXPECT_FALSE(service.isWatchingFolder());
        EXPECT_TRUE(service.isPolling());
        ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.sleep"})));
        // One poll interval later the new file is read and published.
        scheduler.advance(FocusService::pollInterval);
        ASSERT_EQ(published.size(), 1);
        EXPECT_EQ(published.last().name, QStringLiteral("Сон"));

        ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({})));
        scheduler.advance(FocusService::pollInterval);
        ASSERT_EQ(published.size(), 2);
        EXPECT_FALSE(published.last().isActive);
        EXPECT_EQ(log.count(QStringLiteral("Фокус: изменения не отслеживаются")), 1)
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.count(QString::fromUtf8(c.cause)), 1)
            << log.messages().join('\n').toStdString();

        // The system gives inotify again: the next try, a minute after the refusal, takes the
        // watches up and the poll ends.
        const int asked = refusals->instancesAsked + refusals->watchesAsked;
        refusals->instance = 0;
        refusals->watch = 0;
        // Two poll intervals have passed since start, so this advance reaches the retry interval
        // minus one poll. The next single poll interval lands exactly on the retry interval, which
        // is measured from the refusal at start.
        scheduler.advance(FocusService::watchRetryInterval - 3 * FocusService::pollInterval);
        EXPECT_EQ(refusals->instancesAsked + refusals->watchesAsked, asked);
        EXPECT_TRUE(service.isPolling());
        scheduler.advance(FocusService::pollInterval);
        EXPECT_TRUE(service.isWatchingFolder());
        EXPECT_TRUE(service.isWatchingFile());
        EXPECT_FALSE(service.isPolling());
        ASSERT_TRUE(write(service.assertionsPath(), assertionsFor({"a.work"})));
        // After the retry, the change arrives through inotify and the real event loop, so the test
        // waits for it instead of advancing the scheduler.
        ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() == 3; }, waitDeadlineMs));
        EXPECT_EQ(published.last().name, QStringLiteral("Работа"));
        // The retry did not repeat the line saying changes are not being watched.
        EXPECT_EQ(log.count(QStringLiteral("Фокус: изменения не отслеживаются")), 1);
    }
}

namespace {

// Filled by a global handler, so it keeps messages from any category logged during start.
QStringList focusLog;

// qInstallMessageHandler takes a plain function pointer, which is why the messages go to a global
// list.
void keepFocusLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    focusLog.append(message);
}

} // namespace

// The focus folder is checked every time, not only while it holds no database: a link of the
// user's into another user's folder that already holds one is refused, and the log names the
// link and whose folder it leads into.
TEST(FocusServiceFolders, ALinkIntoAnotherUsersFolderIsRefusedEvenWithADatabaseThere) {
    // Changing files to another owner's uid requires root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making another user's folder needs root";
    }
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const QString other = top.filePath(QStringLiteral("other"));
    const QString data = top.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/DND/DB")));
    ASSERT_TRUE(write(other + QStringLiteral("/DND/DB/Assertions.json"),
                      assertionsFor({"com.example.mode.default"})));
    // The whole chain down to the database file is handed to uid 4242, and the top folder is
    // opened to everyone with mode 0777.
    for (const QString& path :
         {other, other + QStringLiteral("/DND"), other + QStringLiteral("/DND/DB"),
          other + QStringLiteral("/DND/DB/Assertions.json")}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 4242, 4242), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(other).constData(), 0777), 0);
    ASSERT_TRUE(QDir().mkpath(data));
    const QString link = data + QStringLiteral("/DoNotDisturb");
    // The service's folder is a symlink into the other user's tree, which already holds a
    // database.
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/DND"), link));

    focusLog.clear();
    // The previous handler is restored right after start, so only start's messages are kept and
    // later tests log normally.
    const QtMessageHandler previous = qInstallMessageHandler(keepFocusLog);
    InotifyHub inotify;
    FocusService service(link + QStringLiteral("/DB"), inotify, QtScheduler::shared());
    service.start();
    qInstallMessageHandler(previous);

    EXPECT_FALSE(service.isAvailable());
    EXPECT_FALSE(service.isWatchingFolder());
    const QString said = focusLog.join(QLatin1Char('\n'));
    // The log must name the link and say that it leads into another user's folder.
    EXPECT_TRUE(said.contains(link) && said.contains(QStringLiteral("другого пользователя")))
        << said.toStdString();
}
