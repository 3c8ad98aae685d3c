// End-to-end runs of the bridge through /usr/bin/perl with the scriptable now-playing provider.
#include "BridgeRun.h"
#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

using namespace quillmere::test;

namespace {

// Call::at is in monotonic nanoseconds, so one millisecond is a million of them and 80 * ms below
// is an 80 ms gap on that clock.
constexpr quint64 ms = 1000000;
// What the bridge reports for a command line longer than its buffer.
const QByteArray tooLong = "слишком длинная команда отброшена\n";

// Starts a bridge and reads its ready line and first snapshot.
void startAndSettle(BridgeRun& run, const char* firstType = "track") {
    // The bridge always writes its ready line before the first snapshot, so these two reads come
    // in a fixed order.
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
    // Each case starts a fresh bridge, so no snapshot or logged call carries over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRun run;
        run.setInitial(c.initial);
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.readLine(), QByteArray(R"({"type":"ready"})"));
        const QJsonObject first = run.readObject();
        EXPECT_EQ(first["type"], c.firstType);
        // Only a track line carries these fields; an idle line from the other cases has none to
        // check.
        if (first["type"] == "track") {
            EXPECT_EQ(first["title"], "Halo");
            EXPECT_EQ(first["pid"], 812);
            EXPECT_EQ(first["playing"], true);
        }
        // The bridge registers for notifications before it asks what plays.
        const QList<BridgeRun::Call> calls = run.calls();
        // Checked first because first() on an empty list must not be reached.
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.first().event, "register");
        // A short quiet spell shows the start-up produced one snapshot and no second one.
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
    // The first case names a file that cannot be opened and expects a report naming the path; the
    // second's empty diagnostic is contained in any error output, so only the first case checks
    // what is written there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        BridgeRun run(c.framework);
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.readLine(), c.line);
        ASSERT_TRUE(run.waitForExit());
        // After the error line and the exit nothing more may arrive on standard output.
        EXPECT_FALSE(run.readLine(100).has_value());
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        // A normal exit with a non-zero code, not a crash or a signal, is how start-up failure is
        // reported.
        EXPECT_NE(run.exitCode(), 0);
        EXPECT_TRUE(run.standardError().contains(c.diagnostic)) << run.standardError().data();
    }
}

// An installed copy under another prefix than the one it was built for (or moved with its
// folder) opens the provider beside it instead of failing at the built-in path.
TEST(Bridge, AnInstalledCopyElsewhereOpensTheProviderBesideIt) {
    // With a provider at the built-in path the bridge could succeed by opening that one, and the
    // test would prove nothing about finding the copy beside the library.
    if (QFileInfo::exists(QStringLiteral(TESSALINE_INSTALLED_PROVIDER))) {
        GTEST_SKIP() << "a provider is installed at the built-in path";
    }
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    // The copied folder holds the library, its CoreFoundation dependency and the scripted provider
    // under the provider file name the library looks for beside itself.
    const QString folder = prefix.path() + "/lib/quillmere";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString library = folder + "/libTessaline.so";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALINE_INSTALLED_LIBRARY), library));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(CORE_FOUNDATION_LIBRARY), folder + "/libCoreFoundation.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIPTED_PROVIDER), folder + "/libNowPlayingMPRIS.so"));

    // An empty framework name so that the bridge has to find the provider on its own.
    BridgeRun run{QString()};
    run.setLibrary(library);
    run.setInitial({setString("title", "Halo"), "pid 812", "playing 1"});
    ASSERT_TRUE(run.start());
    // The error output is printed on failure, since a failed lookup shows up only there.
    EXPECT_EQ(run.readLine(), QByteArray(R"({"type":"ready"})")) << run.standardError().data();
    EXPECT_EQ(run.readObject()["title"], "Halo");
}

TEST(Bridge, SnapshotsANotificationAfterTheDebounce) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    // The count includes the start-up snapshot's get-info call, so exactly one more is expected
    // after the notification.
    const qsizetype before = run.callsNamed("get-info").size();

    run.control("notify info");
    EXPECT_EQ(run.readObject()["title"], "Halo");
    const QList<BridgeRun::Call> notes = run.callsNamed("notify");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(notes.size(), 1);
    ASSERT_EQ(infos.size(), before + 1);
    // The snapshot's get-info may not start sooner than 80 ms after the notification was logged.
    EXPECT_GE(infos.last().at - notes.first().at, 80 * ms);
}

TEST(Bridge, FoldsABurstOfNotificationsIntoOneSnapshot) {
    struct Case {
        const char* name;
        QList<QByteArray> burst;
    };
    const Case cases[] = {
        {"spread out", {"notify info 3 10"}},
        {"many at once", {"notify playing 100"}},
        {"of every kind", {"notify info", "notify playing", "notify application 5"}},
    };
    // One bridge serves all cases; the counts taken at the top of each iteration keep the cases
    // apart.
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype notesBefore = run.callsNamed("notify").size();
        const qsizetype before = run.callsNamed("get-info").size();
        // The burst comes while a snapshot waits 2.5 s for a late answer: the burst's debounced
        // snapshot cannot begin before that one ends, so the burst folds even when a busy
        // machine takes longer than the 80 ms to deliver it.
        run.control("delay info 2500");
        // The delay must be in place before the refresh asks, or the refresh would answer at once
        // and the burst could not arrive during it.
        ASSERT_TRUE(run.sync());
        run.send("refresh");
        // Waiting for the refresh's get-info call makes sure the burst is sent while that snapshot
        // is still waiting for its answer.
        ASSERT_TRUE(run.waitForCalls("get-info", before + 1));
        for (const QByteArray& line : c.burst) {
            run.control(line);
        }
        // Without a delay the burst's single snapshot answers at once after its debounce.
        run.control("delay info 0");
        EXPECT_EQ(run.readObject()["title"], "Halo"); // the refresh
        EXPECT_EQ(run.readObject()["title"], "Halo"); // the burst's one snapshot
        EXPECT_TRUE(run.quietFor(300));
        // Only the notifications of this case, since earlier cases logged their own.
        const QList<BridgeRun::Call> notes = run.callsNamed("notify").mid(notesBefore);
        const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
        ASSERT_FALSE(notes.isEmpty());
        // Two calls only: one for the refresh and one for the whole burst, however many
        // notifications it held.
        ASSERT_EQ(infos.size(), before + 2);
        // The debounce is measured from the burst's first notification, not its last.
        EXPECT_GE(infos.last().at - notes.first().at, 80 * ms);
    }
}

TEST(Bridge, ARequestDuringASnapshotSchedulesTheNextOne) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype before = run.callsNamed("get-info").size();
    // A 300 ms delay keeps the first snapshot waiting long enough for a second notification to
    // arrive during it.
    run.control("delay info 300");
    run.control("notify info");
    ASSERT_TRUE(run.waitForCalls("get-info", before + 1));
    run.control("notify application"); // while that snapshot waits for its answer
    // Two lines: the first snapshot and the one the notification during it asked for.
    ASSERT_TRUE(run.readLine().has_value());
    ASSERT_TRUE(run.readLine().has_value());
    EXPECT_TRUE(run.quietFor(400));
    const QList<BridgeRun::Call> notes = run.callsNamed("notify");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    // The request made while a snapshot ran was neither dropped nor folded into that snapshot.
    ASSERT_EQ(infos.size(), before + 2);
    // The second snapshot still keeps the 80 ms debounce, counted from the notification that came
    // during the first.
    EXPECT_GE(infos.last().at - notes.last().at, 80 * ms);
}

TEST(Bridge, SendsArtworkOncePerChange) {
    // An eight-byte PNG signature followed by 200000 filler bytes, large enough for the base64
    // round trip to be a real check.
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
    // The same artwork on a later snapshot travels as its hash only.
    EXPECT_EQ(again["artworkHash"], coverKey);
    EXPECT_FALSE(again.contains("artwork"));

    run.control(setData("artwork", other));
    // sync makes sure the provider holds the new artwork before the refresh reads it.
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    const QJsonObject changed = run.readObject();
    EXPECT_NE(changed["artworkHash"], coverKey);
    EXPECT_EQ(QByteArray::fromBase64(changed["artwork"].toString().toLatin1()), other);

    run.control("remove " + infoKey("artwork"));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    const QJsonObject without = run.readObject();
    // With the artwork removed both the hash and the data disappear from the line.
    EXPECT_FALSE(without.contains("artworkHash"));
    EXPECT_FALSE(without.contains("artwork"));

    // After a line without artwork the same artwork travels in full again; so after idle.
    run.control(setData("artwork", other));
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    // The artwork had been sent before, yet it travels in full again because the previous line had
    // none.
    EXPECT_TRUE(run.readObject().contains("artwork"));
    run.control("clear");
    ASSERT_TRUE(run.sync());
    run.send("refresh");
    // The idle line likewise resets what was sent, so the same artwork is sent in full again after
    // it.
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
    // One bridge for all commands; each iteration compares against the counts logged before its
    // own command.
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
        // The first call logged after the command is the command itself; the snapshot's calls
        // follow it.
        const QList<BridgeRun::Call> calls = run.calls().mid(logged);
        ASSERT_FALSE(calls.isEmpty());
        // Seek arguments appear in the log with six decimals; "seek abc" and an empty argument
        // both give 0, and "seek  7.25xyz" gives 7.25, extra spaces and trailing letters
        // notwithstanding.
        EXPECT_EQ(calls.first().event + ' ' + calls.first().argument, c.call);
        // Exactly one snapshot per command, so commands are not folded together here.
        EXPECT_EQ(run.callsNamed("get-info").size(), snapshots + 1);
    }
    // None of these lines, including the one ending in a carriage return, was reported as unknown.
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
    // A 511-byte line is still taken as a line and so is reported as unknown; the 600-byte one
    // gets only the too-long report.
    run.send(QByteArray(511, 'x')); // the longest line taken
    run.send(QByteArray(600, 'x')); // refused whole
    run.send("");
    run.send("Stop");
    // Lines are handled in order, so the last one's report comes after all the others.
    ASSERT_TRUE(run.waitForStandardError("неизвестная команда: Stop\n"));
    EXPECT_TRUE(run.quietFor(300));
    // None of these lines reached the provider.
    EXPECT_EQ(run.calls().size(), logged);
    const QByteArray errors = run.standardError();
    EXPECT_TRUE(errors.contains("неизвестная команда: seek\n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: play \n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: Play\n"));
    EXPECT_TRUE(errors.contains("неизвестная команда: " + QByteArray(511, 'x') + '\n'));
    // Five reports: seek, "play ", Play, the 511-byte line and Stop; the empty line produces none
    // and the 600-byte line gets the too-long report instead.
    EXPECT_EQ(errors.count("неизвестная команда"), 5);
    EXPECT_EQ(errors.count(tooLong), 1);
}

TEST(Bridge, RefusesALineTooLongForItsBufferWhole) {
    const QByteArray longest(511, 'A');
    struct Case {
        const char* name;
        QList<QByteArray> writes; // each handed to the pipe on its own
    };
    // Each long line ends in a command just where a reader taking it in buffer-sized pieces of
    // 511 bytes would begin a new line.
    const Case cases[] = {
        {"next", {longest + "next\n"}},
        {"a command with an argument", {longest + "seek 42\n"}},
        {"quit", {longest + "quit\n"}},
        {"written in pieces", {QByteArray(300, 'A'), QByteArray(211, 'A'), "ne", "xt\n"}},
        {"longer than the pipe holds", {QByteArray(511 * 400, 'A') + "next\n"}},
        {"the line feed written on its own", {longest + "next", "\n"}},
    };
    // The run is shared across cases, so the too-long count grows by one per case.
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    qsizetype refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype logged = run.calls().size();
        for (const QByteArray& bytes : c.writes) {
            run.sendRaw(bytes);
        }
        // The next line works as usual and is the only one carried to the framework.
        run.send("play");
        EXPECT_EQ(run.readObject()["type"], "track");
        QList<QByteArray> carried;
        for (const BridgeRun::Call& call : run.calls().mid(logged)) {
            // Only send and elapsed calls show a command reaching the framework; snapshot calls
            // are logged as well and are left out.
            if (call.event == "send" || call.event == "elapsed") {
                carried << call.event + ' ' + call.argument;
            }
        }
        // The refused line's trailing command must not have been carried; only the following play
        // reached the framework.
        EXPECT_EQ(carried, QList<QByteArray>{"send 0"});
        EXPECT_TRUE(run.waitForStandardError(tooLong, ++refused));
        EXPECT_FALSE(run.standardError().contains("неизвестная команда"));
    }
}

TEST(Bridge, RefreshSnapshotsWithoutTheDebounce) {
    BridgeRun run;
    run.setInitial({setString("title", "Halo")});
    startAndSettle(run);
    const qsizetype before = run.callsNamed("get-info").size();
    // Both lines go in one write, so the refresh is read while the play command's debounced
    // snapshot is still pending.
    run.sendRaw("play\nrefresh\n");
    ASSERT_TRUE(run.readLine().has_value());
    ASSERT_TRUE(run.readLine().has_value());
    const QList<BridgeRun::Call> sent = run.callsNamed("send");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    // The refresh snapshot comes at once and the command's own comes later, so the second get-info
    // call belongs to play.
    ASSERT_EQ(infos.size(), before + 2);
    // Two snapshots: a debounced refresh would have folded into the command's one. The
    // command's own comes 80 ms after it.
    EXPECT_GE(infos[before + 1].at - sent.last().at, 80 * ms);
}

TEST(Bridge, EndsWithStatusZeroOnQuitOrAtTheEndOfInput) {
    // Both ways of ending must give a normal exit with status zero.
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
    // A 3000000-byte artwork makes each snapshot line several megabytes long once in base64.
    run.setInitial({setString("title", "Halo"), setData("artwork", QByteArray(3000000, 'q'))});
    ASSERT_TRUE(run.start());
    ASSERT_EQ(run.readObject()["type"], "ready");
    // The first snapshot, carrying the first artwork, is read and set aside.
    ASSERT_TRUE(run.readLine().has_value());
    run.control(setData("artwork", QByteArray(3000000, 'r')));
    ASSERT_TRUE(run.sync());
    // Quit arrives right behind the refresh, so the bridge may be ending while the large line is
    // being written.
    run.sendRaw("refresh\nquit\n");
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), 0);
    // Either the refreshed line came whole or not at all.
    while (const auto line = run.readLine(100)) {
        // A cut-off line would not parse, giving an object without a type, and fail here.
        EXPECT_EQ(QJsonDocument::fromJson(*line).object()["type"], "track");
    }
}

TEST(Bridge, SnapshotsAtOnceWhenThePlayerProcessEnds) {
    QProcess player;
    // A real process whose id is handed to the provider, so that its end can be observed.
    player.start("/bin/sleep", {"60"});
    ASSERT_TRUE(player.waitForStarted());
    BridgeRun run;
    run.setInitial(
        {setString("title", "Halo"), "pid " + QByteArray::number(player.processId()), "playing 1"});
    startAndSettle(run);
    ASSERT_TRUE(run.sync());

    // The player is gone and nothing plays now; no notification says so.
    run.control("clear");
    // The state changes without any notification, so only the end of the process can cause the
    // next snapshot.
    run.control("pid 0");
    ASSERT_TRUE(run.sync());
    const qsizetype before = run.callsNamed("get-info").size();
    // Taken before the kill, so a get-info call logged at or after it must have followed the kill.
    const quint64 killedAt = BridgeRun::monotonicNow();
    player.kill();
    player.waitForFinished();
    EXPECT_EQ(run.readObject()["type"], "idle");
    const QList<BridgeRun::Call> infos = run.callsNamed("get-info");
    ASSERT_EQ(infos.size(), before + 1);
    // No notification was sent during the whole run, so the snapshot came from the process ending.
    EXPECT_EQ(run.callsNamed("notify").size(), 0);
    EXPECT_GE(infos.last().at, killedAt);
}

TEST(Bridge, FrameworkWithOnlyTheNowPlayingCallStillReports) {
    // A provider offering only the now-playing call.
    BridgeRun run(SCRIPTED_PROVIDER_MINIMAL);
    run.setInitial({setString("title", "Halo"), "pid 812", "playing 1"});
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.readObject()["type"], "ready");
    const QJsonObject first = run.readObject();
    EXPECT_EQ(first["title"], "Halo");
    // The initial lines set a process id and a playing state, yet the line shows 0 and false, so
    // these values do not come from this provider.
    EXPECT_EQ(first["pid"], 0);
    EXPECT_EQ(first["playing"], false);
    // Commands do nothing but still lead to a snapshot each.
    for (const QByteArray command : {"next", "seek 3"}) {
        SCOPED_TRACE(command.data());
        run.send(command);
        EXPECT_EQ(run.readObject()["title"], "Halo");
    }
    EXPECT_TRUE(run.quietFor(200));
    // No command and no seek reached the provider, and nothing was registered for notifications.
    EXPECT_TRUE(run.callsNamed("send").isEmpty());
    EXPECT_TRUE(run.callsNamed("elapsed").isEmpty());
    EXPECT_TRUE(run.callsNamed("register").isEmpty());
    for (const char* name : {"kMRMediaRemoteNowPlayingInfoDidChangeNotification",
                             "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification",
                             "kMRMediaRemoteNowPlayingApplicationDidChangeNotification"}) {
        // Each of the three notification names gets its own report on the error output.
        EXPECT_TRUE(run.waitForStandardError(QByteArray("нет уведомления ") + name + '\n')) << name;
    }
}

TEST(Bridge, ANotificationNameHoldingNothingIsSkipped) {
    BridgeRun run;
    // Only the playing notification's name is made to hold nothing.
    run.setInitial({setString("title", "Halo"), "null-name playing"});
    startAndSettle(run);
    // Written before the ready line, all at once.
    EXPECT_TRUE(run.waitForStandardError(
        "нет уведомления kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification"));
    // Exactly one report: the other two notifications are still registered.
    EXPECT_EQ(run.standardError().count("нет уведомления"), 1);
    run.control("notify info");
    // Notifications that were registered still lead to a snapshot.
    EXPECT_EQ(run.readObject()["type"], "track");
}

TEST(Bridge, AnAnswerTooLateForItsWaitDoesNotStopTheSnapshot) {
    BridgeRun run;
    // The process id comes long after the bridge's 2 s wait for it (the run ends first).
    run.setInitial({setString("title", "Halo"), "pid 812", "delay pid 600000"});
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.readObject()["type"], "ready");
    // The line is written without it.
    const QJsonObject first = run.readObject();
    EXPECT_EQ(first["title"], "Halo");
    // The snapshot is still written, with a process id of 0 in place of the late answer.
    EXPECT_EQ(first["pid"], 0);
}

TEST(Bridge, WritesValidJsonWhateverTheTextsNumbersAndLocale) {
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    // When a German locale can be built, the bridge runs under it so that a locale writing decimal
    // commas would show up in the numbers; otherwise the default locale is used.
    const bool haveComma = QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8",
                                                           locales.filePath("de_DE.UTF-8")}) == 0;
    BridgeRun run;
    if (haveComma) {
        run.setEnvironment("LOCPATH", locales.path());
        run.setEnvironment("LC_ALL", "de_DE.UTF-8");
    }
    // A tab, quotes, a backslash, a control byte and Cyrillic text, each needing its own JSON
    // handling.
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
    // Elapsed and rate are written with four decimals, so 61.23456 becomes 61.2346 and 0.5 becomes
    // 0.5000; the date comes out 978307200 s larger, 800000000.25 becoming 1778307200.250, with
    // three decimals.
    EXPECT_TRUE(line->contains(R"("elapsed":61.2346,"rate":0.5000,"timestamp":1778307200.250)"))
        << line->data();
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(*line, &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(object["title"].toString().toUtf8(), title);
    EXPECT_EQ(object["artist"], "line\nbreak");
    // The NaN duration leaves the key out of the line.
    EXPECT_FALSE(object.contains("duration")); // NaN has no JSON spelling

    // Without a date the line carries the time it was built.
    run.control("remove " + infoKey("timestamp"));
    ASSERT_TRUE(run.sync());
    // Taken before the refresh, and with one second of slack on each side, so the line's build
    // time must fall within this window.
    const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    run.send("refresh");
    const QJsonObject now = run.readObject();
    EXPECT_GE(now["timestamp"].toDouble(), before - 1);
    EXPECT_LE(now["timestamp"].toDouble(), QDateTime::currentMSecsSinceEpoch() / 1000.0 + 1);
}

} // namespace
