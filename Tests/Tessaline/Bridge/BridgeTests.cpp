// End-to-end runs of the bridge through /usr/bin/perl with the scriptable now-playing provider.
#include "BridgeRun.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quillmere::test;

namespace {

constexpr quint64 ms = 1000000;

// Starts a bridge and reads its ready line and first snapshot.
void startAndSettle(BridgeRun& run, const char* firstType = "track") {
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.readObject()["type"], "ready");
    EXPECT_EQ(run.readObject()["type"], firstType);
}

TEST(Bridge, StartsWithReadyAndTheFirstSnapshot) {
    struct Case {
        const char* name;
        QList<QByteArray> initial;
        const char* firstType;
    };
    const Case cases[] = {
        {"nothing plays", {}, "idle"},
        {"an empty description", {"empty"}, "idle"},
        {"a track", {setString("title", "Halo"), "pid 812", "playing 1"}, "track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRun run;
        run.setInitial(c.initial);
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.readLine(), QByteArray(R"({"type":"ready"})"));
        const QJsonObject first = run.readObject();
        EXPECT_EQ(first["type"], c.firstType);
        if (first["type"] == "track") {
            EXPECT_EQ(first["title"], "Halo");
            EXPECT_EQ(first["pid"], 812);
            EXPECT_EQ(first["playing"], true);
        }
        // The bridge registers for notifications before it asks what plays.
        const QList<BridgeRun::Call> calls = run.calls();
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.first().event, "register");
        EXPECT_TRUE(run.quietFor(200));
    }
}

TEST(Bridge, ReportsWhyStartUpFailedAndEnds) {
    struct Case {
        QString framework;
        QByteArray line;
        QByteArray diagnostic;
    };
    const Case cases[] = {
        {"/nonexistent/libNowPlaying.so", R"({"type":"error","reason":"dlopen"})",
         "MediaRemote не загрузился: /nonexistent/libNowPlaying.so"},
        {SCRIPTED_PROVIDER_NOINFO, R"({"type":"error","reason":"symbols"})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        BridgeRun run(c.framework);
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.readLine(), c.line);
        ASSERT_TRUE(run.waitForExit());
        EXPECT_FALSE(run.readLine(100).has_value());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run.exitCode(), 0);
        EXPECT_TRUE(run.standardError().contains(c.diagnostic)) << run.standardError().data();
    }
}

TEST(Bridge, FoldsABurstOfNotificationsIntoOneSnapshot) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype before = run.callsNamed("get-info").size();

    run.control("notify info 3 10");
    EXPECT_EQ(run.readObject()["title"], "Halo");
    EXPECT_TRUE(run.quietFor(300));
    const QList<BridgeRun::Call> notes = run.callsNamed("notify");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(notes.size(), 3);
    ASSERT_EQ(infos.size(), before + 1);
    // One snapshot, 80 ms after the first notification of the burst.
    const quint64 delay = infos.last().at - notes.first().at;
    EXPECT_GE(delay, 80 * ms);
    EXPECT_LT(delay, 400 * ms);

    run.control("notify playing 100");
    EXPECT_TRUE(run.readLine().has_value());
    EXPECT_TRUE(run.quietFor(300));
    EXPECT_EQ(run.callsNamed("get-info").size(), before + 2);
}

TEST(Bridge, ARequestDuringASnapshotSchedulesTheNextOne) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype before = run.callsNamed("get-info").size();
    run.control("delay info 300");
    run.control("notify info");
    ASSERT_TRUE(run.waitForCalls("get-info", before + 1));
    run.control("notify application"); // while that snapshot waits for its answer
    ASSERT_TRUE(run.readLine().has_value());
    ASSERT_TRUE(run.readLine().has_value());
    EXPECT_TRUE(run.quietFor(400));
    const QList<BridgeRun::Call> notes = run.callsNamed("notify");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(infos.size(), before + 2);
    EXPECT_GE(infos.last().at - notes.last().at, 80 * ms);
}

TEST(Bridge, SendsArtworkOncePerChange) {
    const QByteArray cover = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(200000, '\x5a');
    const QByteArray other = QByteArray(1000, '\x01');
    BridgeRun run;
    run.setInitial({setString("title", "Halo"), setData("artwork", cover)});
    ASSERT_TRUE(run.start());
    ASSERT_EQ(run.readObject()["type"], "ready");

    const QJsonObject first = run.readObject();
    const QString coverKey = first["artworkHash"].toString();
    EXPECT_FALSE(coverKey.isEmpty());
    EXPECT_EQ(QByteArray::fromBase64(first["artwork"].toString().toLatin1()), cover);

    run.send("refresh");
    const QJsonObject again = run.readObject();
    EXPECT_EQ(again["artworkHash"], coverKey);
    EXPECT_FALSE(again.contains("artwork"));

    run.control(setData("artwork", other));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    const QJsonObject changed = run.readObject();
    EXPECT_NE(changed["artworkHash"], coverKey);
    EXPECT_EQ(QByteArray::fromBase64(changed["artwork"].toString().toLatin1()), other);

    run.control("remove " + infoKey("artwork"));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    const QJsonObject without = run.readObject();
    EXPECT_FALSE(without.contains("artworkHash"));
    EXPECT_FALSE(without.contains("artwork"));

    // After a line without artwork the same artwork travels in full again; so after idle.
    run.control(setData("artwork", other));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    EXPECT_TRUE(run.readObject().contains("artwork"));
    run.control("clear");
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    EXPECT_EQ(run.readObject()["type"], "idle");
    run.control(setString("title", "Halo"));
    run.control(setData("artwork", other));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    EXPECT_TRUE(run.readObject().contains("artwork"));
}

TEST(Bridge, CarriesEveryCommandToTheFrameworkAndShowsItsEffect) {
    struct Case {
        QByteArray line;
        QByteArray call; // the provider's log of it
    };
    const Case cases[] = {
        {"play", "send 0"},
        {"pause", "send 1"},
        {"toggle", "send 2"},
        {"next", "send 4"},
        {"previous", "send 5"},
        {"shuffle", "send 6"},
        {"repeat", "send 7"},
        {"like", "send 106"},
        {"dislike", "send 107"},
        {"play\r", "send 0"},
        {"seek 12.5", "elapsed 12.500000"},
        {"seek abc", "elapsed 0.000000"},
        {"seek ", "elapsed 0.000000"},
        {"seek  7.25xyz", "elapsed 7.250000"},
    };
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const qsizetype snapshots = run.callsNamed("get-info").size();
        const qsizetype logged = run.calls().size();
        run.send(c.line);
        // Every command is followed by a snapshot that shows what it did.
        EXPECT_EQ(run.readObject()["type"], "track");
        const QList<BridgeRun::Call> calls = run.calls().mid(logged);
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.first().event + ' ' + calls.first().argument, c.call);
        EXPECT_EQ(run.callsNamed("get-info").size(), snapshots + 1);
    }
    EXPECT_FALSE(run.standardError().contains("неизвестная команда"));
}

TEST(Bridge, ReportsUnknownCommandsOnItsErrorOutputOnly) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype logged = run.calls().size();
    run.send("seek");
    run.send("play ");
    run.send("Play");
    run.send(QByteArray(600, 'x')); // read as a 511-byte piece and an 89-byte one
    run.send("");
    EXPECT_TRUE(run.quietFor(300));
    EXPECT_EQ(run.calls().size(), logged);
    const QByteArray errors = run.standardError();
    EXPECT_TRUE(errors.contains("неизвестная команда: seek\n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: play \n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: Play\n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: " + QByteArray(511, 'x') + '\n'));
    EXPECT_TRUE(errors.contains("неизвестная команда: " + QByteArray(89, 'x') + '\n'));
    EXPECT_EQ(errors.count("неизвестная команда"), 5);
}

TEST(Bridge, RefreshSnapshotsWithoutTheDebounce) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype before = run.callsNamed("get-info").size();
    run.sendRaw("play\nrefresh\n");
    ASSERT_TRUE(run.readLine().has_value());
    ASSERT_TRUE(run.readLine().has_value());
    const QList<BridgeRun::Call> sent = run.callsNamed("send");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(infos.size(), before + 2);
    // Two snapshots: a debounced refresh would have folded into the command's one. The
    // command's own comes 80 ms after it.
    EXPECT_GE(infos[before + 1].at - sent.last().at, 80 * ms);
}

TEST(Bridge, EndsWithStatusZeroOnQuitOrAtTheEndOfInput) {
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "end of input");
        BridgeRun run;
        run.setInitial({setString("title", "Halo")});
        startAndSettle(run);
        if (quit) {
            run.send("quit");
        } else {
            run.closeInput();
        }
        ASSERT_TRUE(run.waitForExit());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
    }
}

TEST(Bridge, QuitLeavesNoHalfLineBehind) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo"), setData("artwork", QByteArray(3000000, 'q'))});
    ASSERT_TRUE(run.start());
    ASSERT_EQ(run.readObject()["type"], "ready");
    ASSERT_TRUE(run.readLine().has_value());
    run.control(setData("artwork", QByteArray(3000000, 'r')));
    ASSERT_TRUE(run.sync());
    run.sendRaw("refresh\nquit\n");
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), 0);
    // Either the refreshed line came whole or not at all.
    while (const auto line = run.readLine(100)) {
        EXPECT_EQ(QJsonDocument::fromJson(*line).object()["type"], "track");
    }
}

TEST(Bridge, SnapshotsAtOnceWhenThePlayerProcessEnds) {
    QProcess player;
    player.start("/bin/sleep", {"60"});
    ASSERT_TRUE(player.waitForStarted());
    BridgeRun run;
    run.setInitial(
        {setString("title", "Halo"), "pid " + QByteArray::number(player.processId()), "playing 1"});
    startAndSettle(run);
    ASSERT_TRUE(run.sync());

    // The player is gone and nothing plays now; no notification says so.
    run.control("clear");
    run.control("pid 0");
    ASSERT_TRUE(run.sync());
    const qsizetype before = run.callsNamed("get-info").size();
    const quint64 killedAt = BridgeRun::monotonicNow();
    player.kill();
    player.waitForFinished();
    EXPECT_EQ(run.readObject()["type"], "idle");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(infos.size(), before + 1);
    EXPECT_EQ(run.callsNamed("notify").size(), 0);
    EXPECT_LT(infos.last().at - killedAt, 1000 * ms);
}

TEST(Bridge, FrameworkWithOnlyTheNowPlayingCallStillReports) {
    BridgeRun run(SCRIPTED_PROVIDER_MINIMAL);
    run.setInitial({setString("title", "Halo"), "pid 812", "playing 1"});
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.readObject()["type"], "ready");
    const QJsonObject first = run.readObject();
    EXPECT_EQ(first["title"], "Halo");
    EXPECT_EQ(first["pid"], 0);
    EXPECT_EQ(first["playing"], false);
    // Commands do nothing but still lead to a snapshot.
    run.send("next");
    run.send("seek 3");
    EXPECT_EQ(run.readObject()["title"], "Halo");
    EXPECT_TRUE(run.quietFor(200));
    EXPECT_TRUE(run.callsNamed("send").isEmpty());
    EXPECT_TRUE(run.callsNamed("register").isEmpty());
    const QByteArray errors = run.standardError();
    for (const char* name : {"kMRMediaRemoteNowPlayingInfoDidChangeNotification",
                             "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification",
                             "kMRMediaRemoteNowPlayingApplicationDidChangeNotification"}) {
        EXPECT_TRUE(errors.contains(QByteArray("нет уведомления ") + name + '\n')) << name;
    }
}

TEST(Bridge, ANotificationNameHoldingNothingIsSkipped) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo"), "null-name playing"});
    startAndSettle(run);
    EXPECT_EQ(run.standardError().count("нет уведомления"), 1);
    EXPECT_TRUE(run.standardError().contains(
        "нет уведомления kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification"));
    run.control("notify info");
    EXPECT_EQ(run.readObject()["type"], "track");
}

TEST(Bridge, AnAnswerTooLateForItsWaitDoesNotStopTheSnapshot) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo"), "pid 812", "delay pid 2500"});
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.readObject()["type"], "ready");
    // The process id does not come within its 2 s: the line is written without it.
    const QJsonObject first = run.readObject(6000);
    EXPECT_EQ(first["title"], "Halo");
    EXPECT_EQ(first["pid"], 0);
}

TEST(Bridge, WritesValidJsonWhateverTheTextsNumbersAndLocale) {
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const bool haveComma = QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8",
                                                           locales.filePath("de_DE.UTF-8")}) == 0;
    BridgeRun run;
    if (haveComma) {
        run.setEnvironment("LOCPATH", locales.path());
        run.setEnvironment("LC_ALL", "de_DE.UTF-8");
    }
    const QByteArray title = QByteArray("Tab\there \"quoted\" back\\slash \x01 ") + "Привет";
    run.setInitial({setString("title", title), setString("artist", "line\nbreak"),
                    setNumber("duration", std::numeric_limits<double>::quiet_NaN()),
                    setNumber("elapsed", 61.23456), setNumber("rate", 0.5),
                    "date " + infoKey("timestamp") + " 800000000.25"});
    ASSERT_TRUE(run.start());
    ASSERT_EQ(run.readObject()["type"], "ready");
    const std::optional<QByteArray> line = run.readLine();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->contains(R"("title":"Tab\there \"quoted\" back\\slash \u0001 Привет")"))
        << line->data();
    EXPECT_TRUE(line->contains(R"("elapsed":61.2346,"rate":0.5000,"timestamp":1778307200.250)"))
        << line->data();
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(*line, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object["title"].toString().toUtf8(), title);
    EXPECT_EQ(object["artist"], "line\nbreak");
    EXPECT_FALSE(object.contains("duration")); // NaN has no JSON spelling

    // Without a date the line carries the time it was built.
    run.control("remove " + infoKey("timestamp"));
    ASSERT_TRUE(run.sync());
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    run.send("refresh");
    const QJsonObject now = run.readObject();
    EXPECT_GE(now["timestamp"].toDouble(), before - 1);
    EXPECT_LE(now["timestamp"].toDouble(), QDateTime::currentMSecsSinceEpoch() / 1000.0 + 1);
}

} // namespace
