// The bridge client against a stand-in child (a shell script that plays the bridge's part), and
// end to end through perl, the bridge library and the scriptable now-playing provider.
#include "FakeScheduler.h"
#include "MediaTestSupport.h"
#include "NotchCore/Media/NowPlayingBridge.h"
#include "NotchCore/Support/BundleResources.h"
#include "QtPrinters.h"
#include "ResidentMemory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The stand-in child. Its first argument (where the bridge passes the library) is the folder
// it works in: it notes each start, its environment and where its standard error goes, prints
// the lines of "lines", and then, depending on marker files, exits at once, exits on its first
// input line, or echoes its input to "input" until "quit" or the end of its input.
const char* fakeChild = R"sh(#!/bin/sh
dir="$1"
# Before the first note the test waits on, so that a stop right after it finds TERM ignored.
[ -f "$dir/ignore-term" ] && trap '' TERM
echo "$$ $(date +%s%N)" >> "$dir/starts"
env > "$dir/env"
readlink /proc/$$/fd/2 > "$dir/stderr"
printf '%s\n' "$0" "$1" > "$dir/arguments"
[ -f "$dir/lines" ] && cat "$dir/lines"
[ -f "$dir/exit-at-once" ] && exit 0
[ -f "$dir/exit-on-input" ] && { read -r line; exit 0; }
while IFS= read -r line; do
    printf '%s\n' "$line" >> "$dir/input"
    if [ "$line" = quit ]; then
        [ -f "$dir/linger" ] && sleep 0.6
        exit 0
    fi
done
)sh";

// Collects every onUpdate value in arrival order; titles writes nullopt as "-" so sequences
// compare as string lists.
struct Updates {
    QList<std::optional<NowPlayingInfo>> values;
    QStringList titles() const {
        QStringList out;
        for (const auto& value : values) {
            out << (value ? value->title : QStringLiteral("-"));
        }
        return out;
    }
};

// The bridge starts fakeChild with /bin/sh and passes the temporary folder as its library
// argument, so everything the child notes lands in files the test reads back.
class FakeChildBridge : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QFile script(folder.filePath("child.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(fakeChild);
        script.close();
        setup.interpreter = "/bin/sh";
        setup.findScript = [this] { return std::optional<QString>(folder.filePath("child.sh")); };
        setup.findLibrary = [this] { return std::optional<QString>(folder.path()); };
        // No pid resolves to an application in these tests.
        setup.application = [](qint64) { return std::nullopt; };
        // The restart pause starts at 0.1 s and doubles up to 0.4 s; a child that ran 60 s counts
        // as stable.
        setup.firstRestartDelay = 0.1;
        setup.maxRestartDelay = 0.4;
        setup.stableRunning = 60;
    }

    // Restart pauses and run times on the manual clock instead of real time.
    void useManualTime() {
        // Must be called before make(), which hands setup to the bridge's constructor.
        setup.clock = &clock;
        setup.scheduler = &scheduler;
    }

    // onUpdate is installed before any start, so the first reading cannot be missed.
    void make() {
        bridge = std::make_unique<NowPlayingBridge>(setup);
        bridge->onUpdate = [this](const std::optional<NowPlayingInfo>& value) {
            updates.values << value;
        };
    }

    // Creates an empty marker; the child only tests whether it exists.
    void mark(const char* name) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void writeLines(const QList<QByteArray>& lines) {
        QFile file(folder.filePath("lines"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QByteArray& line : lines) {
            file.write(line + '\n');
        }
    }
    // A missing file reads as empty, so polling a note the child has not written yet is not an
    // error.
    QByteArray read(const char* name) const {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QList<QByteArray> readLines(const char* name) const {
        // Drops the empty piece after the final newline, so a file with two lines gives two
        // entries.
        QList<QByteArray> lines = read(name).split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }
    // Start times of the child, in seconds.
    QList<double> starts() const {
        QList<double> times;
        for (const QByteArray& line : readLines("starts")) {
            times << line.split(' ').value(1).toDouble() / 1e9;
        }
        return times;
    }
    bool waitForStarts(int count, int timeoutMs = 20000) {
        // Pumps the event loop while waiting, since the bridge's notices reach the main thread
        // only through it.
        return pumpUntil([&] { return starts().size() >= count; }, timeoutMs);
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeScheduler scheduler{clock};
    NowPlayingBridge::Setup setup;
    std::unique_ptr<NowPlayingBridge> bridge;
    Updates updates;
};

// A track line in the JSON form the child prints, with numbers to four decimals (10.1 becomes
// 10.1000) and a fixed timestamp.
QByteArray trackLine(const QByteArray& title, double elapsed, double rate) {
    return "{\"type\":\"track\",\"pid\":0,\"playing\":true,\"title\":\"" + title +
           "\",\"duration\":200.0000,\"elapsed\":" + QByteArray::number(elapsed, 'f', 4) +
           ",\"rate\":" + QByteArray::number(rate, 'f', 4) + ",\"timestamp\":1700000000.000}";
}

} // namespace

// Each command becomes one newline-terminated word. Seek uses two decimals, so 0.004 gives "seek
// 0.00", and a NaN seek gives an empty result. LC_NUMERIC is switched to a comma-decimal locale
// around the calls and restored afterwards.
TEST(NowPlayingBridgeCommands, WritesOneLinePerCommandInTheCLocale) {
    const struct {
        MediaCommand command;
        QByteArray line;
    } cases[] = {
        {MediaCommand::seek(12.5), "seek 12.50\n"},
        {MediaCommand::seek(62), "seek 62.00\n"},
        {MediaCommand::seek(0.004), "seek 0.00\n"},
        {MediaCommand::playPause(), "toggle\n"},
        {MediaCommand::next(), "next\n"},
        {MediaCommand::previous(), "previous\n"},
        {MediaCommand::toggleShuffle(), "shuffle\n"},
        {MediaCommand::toggleLike(), "like\n"},
        {MediaCommand::seek(std::nan("")), ""},
    };
    // A decimal comma in the environment's number format must not reach the child.
    const char* before = setlocale(LC_NUMERIC, nullptr);
    // The pointer setlocale returns may be overwritten by the next call, so the name is copied
    // before switching.
    const std::string previous = before ? before : "C";
    setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    for (const auto& c : cases) {
        EXPECT_EQ(NowPlayingBridge::commandLine(c.command), c.line);
    }
    setlocale(LC_NUMERIC, previous.c_str());
}

TEST_F(FakeChildBridge, StartsTheChildCleanlyAndPassesCommands) {
    // PERL5LIB and PERL5OPT are set only around start, to show that the child's environment lacks
    // them. The child's standard error must be /dev/null, and its arguments must be the script
    // path and the library folder.
    mark("ignore-term"); // so that it reads "quit" before it goes
    qputenv("PERL5LIB", "/somewhere/else");
    qputenv("PERL5OPT", "-Mwhatever");
    make();
    EXPECT_FALSE(bridge->isAvailable());
    bridge->start();
    ASSERT_TRUE(waitForStarts(1));
    ASSERT_TRUE(pumpUntil([&] { return bridge->isAvailable(); }));
    qunsetenv("PERL5LIB");
    qunsetenv("PERL5OPT");

    ASSERT_TRUE(pumpUntil([&] { return readLines("arguments").size() == 2; }));
    EXPECT_FALSE(read("env").contains("PERL5")) << "no perl settings from our environment";
    EXPECT_EQ(read("stderr").trimmed(), QByteArray("/dev/null"));
    EXPECT_EQ(readLines("arguments"),
              (QList<QByteArray>{folder.filePath("child.sh").toUtf8(), folder.path().toUtf8()}));

    // A start while a child runs starts no second one; starts stays at 1.
    bridge->start(); // already running: nothing happens
    bridge->send(MediaCommand::playPause());
    bridge->send(MediaCommand::seek(30));
    bridge->send(MediaCommand::toggleLike());
    // stop writes quit after the queued commands, so the child's input lists them in order, ending
    // with quit.
    bridge->stop();
    ASSERT_TRUE(pumpUntil([&] { return readLines("input").contains("quit"); }));
    EXPECT_EQ(readLines("input"), (QList<QByteArray>{"toggle", "seek 30.00", "like", "quit"}));
    EXPECT_TRUE(pumpUntil([&] { return !bridge->isAvailable(); }));
    bridge->send(MediaCommand::next()); // no child: nothing, and no failure
    pumpFor(200);
    EXPECT_EQ(starts().size(), 1);
    // Stopping publishes no nothing-playing value.
    EXPECT_TRUE(updates.values.isEmpty()) << "stopping publishes nothing";
}

TEST_F(FakeChildBridge, PublishesChangesOnly) {
    // The child prints, in turn: ready, an empty line, invalid JSON, two One readings, a track
    // with an empty title, two idle lines and two Two readings. The only changes published are
    // One, then nothing playing, then the two Two readings; the repeated idle adds nothing.
    writeLines({"{\"type\":\"ready\"}", "", "not json", trackLine("One", 10.1, 1),
                trackLine("One", 10.3, 0.5), "{\"type\":\"track\",\"title\":\"\"}",
                "{\"type\":\"idle\"}", "{\"type\":\"idle\"}", trackLine("Two", 0, 1),
                trackLine("Two", 1.2, 1)});
    make();
    bridge->start();
    auto settled = [&] {
        return !updates.values.isEmpty() && updates.values.last() &&
               updates.values.last()->elapsed == 1.2;
    };
    ASSERT_TRUE(pumpUntil(settled));
    pumpFor(200);
    // Readings that change while the main thread is busy replace each other, so what arrives is
    // the changes in order, possibly with some skipped, and always the last one.
    const QStringList changes{"One", "-", "Two", "Two"};
    const QStringList titles = updates.titles();
    // Treats the received titles as a subsequence of changes: searching from just after the
    // previous match fails on any extra or out-of-order title.
    qsizetype next = 0;
    for (const QString& title : titles) {
        next = changes.indexOf(title, next);
        ASSERT_GE(next, 0) << titles.join(' ').toStdString();
        ++next;
    }
    EXPECT_TRUE(settled()) << "nothing after the last change";
    // capturedAt is derived from the JSON timestamp by subtracting a fixed offset; it is checked
    // only when the One reading was not skipped.
    if (titles.first() == "One") {
        EXPECT_DOUBLE_EQ(updates.values[0]->capturedAt, 1700000000.0 - 978307200);
    }
}

// With exit-on-input, a command ends the child. Its end is published once as nothing playing and
// logged once, and one restart is planned. After 0.2 s on the manual clock, the new child's first
// reading is published even though it repeats the track from before the end.
TEST_F(FakeChildBridge, ReportsAnEndedChildOnceAndPublishesTheNewChildsFirstValue) {
    MediaLog log;
    useManualTime();
    writeLines({trackLine("Same", 5, 1)});
    mark("exit-on-input"); // each child ends when it is sent a command
    setup.firstRestartDelay = 0.2;
    make();
    bridge->start();
    // The track, nothing playing when the child ends, the same track again from the new child.
    ASSERT_TRUE(pumpUntil([&] { return updates.titles() == QStringList{"Same"}; }));
    bridge->send(MediaCommand::next());
    ASSERT_TRUE(pumpUntil([&] { return updates.titles() == QStringList({"Same", "-"}); }));
    // Waits until the restart is scheduled, which follows the log line, before counting the log.
    ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_EQ(log.count("мост плеера завершился, перезапуск через 0 с"), 1);
    scheduler.advance(0.2);
    ASSERT_TRUE(pumpUntil([&] { return updates.titles() == QStringList({"Same", "-", "Same"}); }));
    pumpFor(100);
    // Exactly three values: nothing more from the new child and no second end notice.
    EXPECT_EQ(updates.values.size(), 3);
    EXPECT_EQ(log.count("мост плеера завершился, перезапуск через 0 с"), 1);
    bridge->stop();
}

// Every child exits at once. For each restart, the pending pause must equal the expected one. Half
// of it passes with no new start, and the other half brings the next start.
TEST_F(FakeChildBridge, BacksOffAChildThatDiesAtOnce) {
    useManualTime();
    mark("exit-at-once");
    make();
    bridge->start();
    // Pauses of 0.1, 0.2, 0.4 and then 0.4 again (the cap); no start before its pause is over.
    const double expected[] = {0.1, 0.2, 0.4, 0.4, 0.4};
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; })) << "restart " << i;
        EXPECT_NEAR(scheduler.nextDueIn(), expected[i], 1e-6) << "restart " << i + 1;
        // Advancing only half the pause and pumping proves the restart does not fire early.
        scheduler.advance(expected[i] / 2);
        pumpFor(50);
        EXPECT_EQ(starts().size(), i + 1) << "restart " << i + 1 << " came early";
        scheduler.advance(expected[i] / 2);
        ASSERT_TRUE(waitForStarts(i + 2)) << "restart " << i + 1;
    }
    bridge->stop();
}

// The pause grows 0.2, 0.4, 0.8 while children die at once. A child that ran the full 60 s resets
// it to 0.2, and the 0.4 after that shows the doubling begins again. A child that ran 59 s does
// not reset it, so 0.8 follows.
TEST_F(FakeChildBridge, AChildThatRanLongEnoughIsRestartedQuicklyAgain) {
    useManualTime();
    mark("exit-on-input"); // each child ends when it is sent a command
    setup.firstRestartDelay = 0.2;
    setup.maxRestartDelay = 5;
    setup.stableRunning = 60;
    make();
    bridge->start();
    // The run time of each child on the manual clock, and the pause its end should bring.
    const struct {
        double runs;
        double pause;
    } children[] = {{0, 0.2}, {0, 0.4}, {0, 0.8}, {60, 0.2}, {0, 0.4}, {59, 0.8}};
    int index = 0;
    for (const auto& child : children) {
        ++index;
        ASSERT_TRUE(waitForStarts(index)) << "child " << index;
        // Available only after the start was noted on the main thread.
        ASSERT_TRUE(pumpUntil([&] { return bridge->isAvailable(); })) << "child " << index;
        // Delivers the start notice queued for the main thread before the clock moves, so the run
        // time counts from this child's start.
        QCoreApplication::sendPostedEvents();
        scheduler.advance(child.runs);
        // The command ends the child after it has run child.runs seconds on the manual clock.
        bridge->send(MediaCommand::next());
        ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; })) << "child " << index;
        EXPECT_NEAR(scheduler.nextDueIn(), child.pause, 1e-6) << "child " << index;
        scheduler.advance(child.pause);
    }
    bridge->stop();
}

// stop cancels the pending restart, so nothing is scheduled and no start follows 10 s later. A
// later start forgets the earlier exits, so the next pause is 0.1 again rather than 0.4.
TEST_F(FakeChildBridge, StoppingDropsAPlannedRestartAndStartingBeginsAfresh) {
    useManualTime();
    mark("exit-at-once");
    make();
    bridge->start();
    ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; }));
    scheduler.advance(0.1);
    ASSERT_TRUE(waitForStarts(2));
    ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_NEAR(scheduler.nextDueIn(), 0.2, 1e-6);
    bridge->stop();
    EXPECT_EQ(scheduler.pendingCount(), 0);
    scheduler.advance(10);
    pumpFor(100);
    EXPECT_EQ(starts().size(), 2) << "no restart after a stop";
    bridge->start();
    ASSERT_TRUE(waitForStarts(3));
    ASSERT_TRUE(pumpUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_NEAR(scheduler.nextDueIn(), 0.1, 1e-6) << "a deliberate start forgets earlier exits";
    bridge->stop();
}

TEST_F(FakeChildBridge, DoesNotRetryWithoutScriptOrLibrary) {
    for (bool scriptMissing : {true, false}) {
        MediaLog log;
        // A copy, so the fixture's finders stay intact for the second round.
        NowPlayingBridge::Setup missing = setup;
        if (scriptMissing) {
            missing.findScript = [] { return std::nullopt; };
        } else {
            missing.findLibrary = [] { return std::nullopt; };
        }
        NowPlayingBridge lonely(missing);
        // For a missing script and then a missing library, start logs once that the bridge is
        // absent, and no child appears within 500 ms.
        lonely.start();
        pumpFor(500);
        EXPECT_FALSE(lonely.isAvailable());
        EXPECT_EQ(log.count("не найден мост плеера — плеер работать не будет"), 1);
        EXPECT_TRUE(starts().isEmpty());
    }
}

TEST_F(FakeChildBridge, ReportsAChildThatCannotStart) {
    MediaLog log;
    // A non-existent interpreter makes the process fail to start; the failure is logged once, with
    // the reason after the prefix, and no second attempt follows within 400 ms.
    setup.interpreter = folder.filePath("no-such-interpreter");
    make();
    bridge->start();
    ASSERT_TRUE(pumpUntil([&] { return log.countStartingWith("адаптер не запустился: ") == 1; }));
    pumpFor(400);
    EXPECT_EQ(log.countStartingWith("адаптер не запустился: "), 1) << "not retried";
    EXPECT_FALSE(bridge->isAvailable());
}

TEST_F(FakeChildBridge, TheEndOfAStoppedChildLeavesItsSuccessorAlone) {
    // The old child ignores the termination signal and lingers after "quit", so its end arrives
    // while the new child runs.
    MediaLog log;
    mark("ignore-term");
    mark("linger");
    make();
    bridge->start();
    ASSERT_TRUE(waitForStarts(1));
    ASSERT_TRUE(pumpUntil([&] { return bridge->isAvailable(); }));
    // The first field of the first starts line is this child's pid.
    const pid_t first = readLines("starts")[0].split(' ')[0].toInt();
    bridge->stop();
    // The restart happens while the old child, ignoring TERM and lingering after quit, is still
    // alive.
    bridge->start();
    ASSERT_TRUE(waitForStarts(2));
    // kill with signal 0 only checks that the pid exists; a nonzero result means the old child has
    // ended.
    ASSERT_TRUE(pumpUntil([&] { return ::kill(first, 0) != 0; }, 5000)) << "old child ended";
    pumpFor(300);
    // The old child's late end leaves the bridge available, logs no end, publishes nothing and
    // causes no restart.
    EXPECT_TRUE(bridge->isAvailable());
    EXPECT_EQ(log.countStartingWith("мост плеера завершился"), 0);
    EXPECT_TRUE(updates.values.isEmpty());
    bridge->send(MediaCommand::next());
    ASSERT_TRUE(pumpUntil([&] { return readLines("input").contains("next"); }))
        << "commands reach the new child";
    EXPECT_EQ(starts().size(), 2);
}

TEST_F(FakeChildBridge, ReleasingTheBridgeEndsItsChild) {
    make();
    bridge->start();
    ASSERT_TRUE(waitForStarts(1));
    const pid_t child = readLines("starts")[0].split(' ')[0].toInt();
    // Destroying the bridge without calling stop still ends the child.
    bridge.reset();
    EXPECT_TRUE(pumpUntil([&] { return ::kill(child, 0) != 0; }));
}

namespace {

// A broken bridge: track lines, each a change, as fast as it can write them. Every 10,000 lines
// it notes how many it wrote in "written".
const char* floodChild = R"pl(
my $dir = $ARGV[0];
my $n = 0;
my $pad = "x" x 120;
while (1) {
    print "{\"type\":\"track\",\"pid\":0,\"playing\":true,\"title\":\"Flood $pad\",",
          "\"duration\":100000.0000,\"elapsed\":$n.0000,\"rate\":1.0000}\n";
    if (++$n % 10000 == 0) {
        open(my $f, ">", "$dir/written.tmp") or die;
        print $f $n;
        close($f);
        rename("$dir/written.tmp", "$dir/written");
    }
}
)pl";

} // namespace

// The perl child writes readings faster than the main thread takes them, and the main thread only
// sleeps, never pumping events. Resident memory must grow by less than 30 MB while 400000 lines
// are written, so readings have to replace each other rather than queue. When events are finally
// processed, at most two values arrive, and the last has elapsed of at least 300000, a reading
// from late in the flood.
TEST_F(FakeChildBridge, AFloodOfReadingsWhileTheMainThreadIsBusyTakesNoMemory) {
    QFile script(folder.filePath("flood.pl"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(floodChild);
    script.close();
    setup.interpreter = "/usr/bin/perl";
    // The library finder still gives the folder, which the perl child receives as its first
    // argument and writes its count into.
    setup.findScript = [this] { return std::optional<QString>(folder.filePath("flood.pl")); };
    make();
    const qint64 before = residentBytes();
    bridge->start();
    // The main thread takes no deliveries while the child writes about 70 MB of changes.
    constexpr qint64 lines = 400000;
    QDeadlineTimer deadline(120000);
    // The child publishes its count by rename, so a read never sees a half-written number.
    while (read("written").toLongLong() < lines && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_GE(read("written").toLongLong(), lines) << "the child wrote too little in time";
    const qint64 grown = residentBytes() - before;
    EXPECT_LT(grown, 30 * 1024 * 1024) << "readings piled up for the main thread";

    // Then the latest reading arrives, alone, and the flood goes on.
    QCoreApplication::processEvents();
    ASSERT_FALSE(updates.values.isEmpty());
    EXPECT_LE(updates.values.size(), 2);
    ASSERT_TRUE(updates.values.last());
    EXPECT_GE(updates.values.last()->elapsed, 300000);
    // Reset ends the still-flooding child.
    bridge.reset();
}

// The real thing: perl, the script and the bridge library from the build tree, with the
// scriptable provider standing in for the system's now-playing state.
class BridgeEndToEnd : public testing::Test {
protected:
    // Skips unless the provider, the bridge library and the script are all found next to the
    // tests. The two environment variables point the bridge library at the scriptable provider and
    // at this test's folder.
    void SetUp() override {
        provider = BundleResources::library("libNowPlayingScripted.so");
        if (!provider || !BundleResources::library(NowPlayingBridge::libraryName) ||
            !BundleResources::resource(NowPlayingBridge::scriptName)) {
            GTEST_SKIP() << "the bridge library and provider are built next to the tests";
        }
        ASSERT_TRUE(folder.isValid());
        control = QFile::encodeName(folder.filePath("control"));
        ASSERT_EQ(mkfifo(control.constData(), 0600), 0);
        // The test holds the FIFO open read-write, so the open does not block waiting for a peer,
        // and a read end stays open for the test's writes.
        controlFd = ::open(control.constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(controlFd, 0);
        qputenv("QUILLMERE_NOWPLAYING_FRAMEWORK", QFile::encodeName(*provider));
        qputenv("QUILLMERE_SCRIPTED_NOWPLAYING", QFile::encodeName(folder.path()));
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_NOWPLAYING_FRAMEWORK");
        qunsetenv("QUILLMERE_SCRIPTED_NOWPLAYING");
        if (controlFd >= 0) {
            ::close(controlFd);
        }
    }
    // Writes the starting directives, one per line, to "initial" in the folder given through the
    // environment.
    void initial(const QList<QByteArray>& lines) {
        QFile file(folder.filePath("initial"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (const QByteArray& line : lines) {
            file.write(line + '\n');
        }
    }
    void say(const QByteArray& line) {
        const QByteArray bytes = line + '\n';
        // Each directive is written whole into the FIFO; a short write fails the test.
        ASSERT_EQ(::write(controlFd, bytes.constData(), bytes.size()), bytes.size());
    }
    QByteArray calls() const {
        QFile file(folder.filePath("calls"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Prefixes a field name to form the info key used in the directives.
    static QByteArray key(const char* name) {
        return QByteArray("kMRMediaRemoteNowPlayingInfo") + name;
    }

    std::optional<QString> provider;
    QTemporaryDir folder;
    QByteArray control;
    int controlFd = -1;
};

TEST_F(BridgeEndToEnd, FollowsTheProviderAndCarriesCommands) {
    // An artwork blob of 5008 bytes: 8 fixed leading bytes followed by 5000 filler bytes.
    const QByteArray cover = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(5000, '\x07');
    // String values are hex-encoded UTF-8. pid 4242 reaches setup.application, whose answer
    // supplies appName and appBundleID.
    initial({"string " + key("Title") + ' ' + QByteArray("Песня").toHex(),
             "string " + key("Artist") + ' ' + QByteArray("Группа").toHex(),
             "number " + key("Duration") + " 138", "number " + key("ElapsedTime") + " 62",
             "number " + key("PlaybackRate") + " 1",
             "data " + key("ArtworkData") + ' ' + cover.toHex(), "pid 4242", "playing 1"});
    NowPlayingBridge::Setup setup;
    QList<qint64> pids;
    setup.application = [&pids](qint64 pid) {
        pids << pid;
        return std::optional<RunningApplication>(RunningApplication{"Тестовый", "org.test"});
    };
    NowPlayingBridge bridge(setup);
    Updates updates;
    bridge.onUpdate = [&](const std::optional<NowPlayingInfo>& v) { updates.values << v; };
    bridge.start();
    ASSERT_TRUE(pumpUntil([&] { return !updates.values.isEmpty(); }, 10000));
    ASSERT_TRUE(updates.values[0]);
    const NowPlayingInfo& first = *updates.values[0];
    EXPECT_EQ(first.title, "Песня");
    EXPECT_EQ(first.artist, "Группа");
    EXPECT_DOUBLE_EQ(first.duration, 138);
    EXPECT_DOUBLE_EQ(first.elapsed, 62);
    EXPECT_TRUE(first.isPlaying);
    EXPECT_EQ(first.artworkData, cover);
    EXPECT_EQ(first.appName, "Тестовый");
    EXPECT_EQ(first.appBundleID, "org.test");
    EXPECT_TRUE(bridge.isAvailable());

    // A new title: the artwork comes only as its key now and is taken from the cache.
    say("string " + key("Title") + ' ' + QByteArray("Другая").toHex());
    // Only the title is restated before the notice, yet the published artwork is still the same
    // 5008 bytes.
    say("notify info");
    ASSERT_TRUE(pumpUntil([&] { return updates.values.size() >= 2; }, 5000));
    EXPECT_EQ(updates.values[1]->title, "Другая");
    EXPECT_EQ(updates.values[1]->artworkData, cover);

    bridge.send(MediaCommand::next());
    bridge.send(MediaCommand::seek(12.5));
    // The seek to 12.5 shows in the provider's call log with six decimals, and the next command
    // appears as the text "send 4".
    ASSERT_TRUE(pumpUntil([&] { return calls().contains("elapsed 12.500000"); }));
    EXPECT_TRUE(calls().contains("send 4"));

    // clear followed by a notice publishes nothing playing as the third value.
    say("clear");
    say("notify info");
    ASSERT_TRUE(pumpUntil([&] { return updates.values.size() >= 3; }, 5000));
    EXPECT_FALSE(updates.values[2]) << "nothing plays";
    EXPECT_TRUE(pids.contains(4242));

    // Stopping adds no fourth value and leaves the bridge unavailable.
    bridge.stop();
    pumpFor(200);
    EXPECT_FALSE(bridge.isAvailable());
    EXPECT_EQ(updates.values.size(), 3);
}
