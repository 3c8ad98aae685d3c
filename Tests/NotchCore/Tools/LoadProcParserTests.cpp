/*
 * Tests LoadProcParser on fixed text in the layout of the Linux /proc/stat, /proc/meminfo and
 * /proc/net/dev files, then SystemLoadSource on the running machine. The parser cases fix which
 * counters count as busy time, how kB become bytes, which interfaces are summed, how large
 * counters saturate, and which malformed inputs give no reading. The live tests check only ranges
 * and presence, and the last one compares the disk figures with df, skipping itself where df
 * cannot be run.
 */
#include "NotchCore/System/LoadMonitor.h"
#include "NotchCore/System/LoadProcParser.h"
#include "NotchCore/System/SystemLoadSource.h"
#include "QtPrinters.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quillmere;

namespace {

// Only the aggregate "cpu " line is used. By the expectations below, busy is
// user+nice+system+irq+softirq+steal (4705+150+1120+30+40+5 = 6050), total adds idle and iowait
// (6050+16250+520 = 22820), and the last two counters belong to neither.
const char* const kStat = "cpu  4705 150 1120 16250 520 30 40 5 100 0\n"
                          "cpu0 2350 75 560 8125 260 15 20 2 50 0\n"
                          "intr 114930548 113199788 3 0 5 263 0 4 [...]\n"
                          "ctxt 1990473\n";

// Values are in kB and the parser multiplies them by 1024; MemFree and Buffers are not used.
const char* const kMeminfo = "MemTotal:       16316412 kB\n"
                             "MemFree:         1863880 kB\n"
                             "MemAvailable:    9880272 kB\n"
                             "Buffers:          455132 kB\n";

// Two header lines, then one line per interface. The bytes received are the first number after the
// colon and the bytes sent the ninth. docker0 has no leading space, and the malformed "broken"
// line does not make the whole reading fail.
const char* const kNetDev =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n"
    "    lo: 8000000   50000    0    0    0     0          0         0  8000000   50000    0 "
    "   0    0     0       0          0\n"
    "  eth0: 1000000    9000    0    0    0     0          0       120   200000    1500    0 "
    "   0    0     0       0          0\n"
    " wlan0:  300000    2000    0    0    0     0          0         0    50000     700    0 "
    "   0    0     0       0          0\n"
    "docker0:  777777    100    0    0    0     0          0         0    66666      80    0 "
    "   0    0     0       0          0\n"
    " broken: 12 x\n";

// Stands in for the interface filter, so only eth0 and wlan0 are summed: received 1000000+300000,
// sent 200000+50000.
bool ethernetAndWifi(std::string_view name) {
    return name == "eth0" || name == "wlan0";
}

} // namespace

TEST(LoadProcParser, ProcessorTicks) {
    const auto ticks = LoadProcParser::cpuTicks(kStat);
    ASSERT_TRUE(ticks);
    EXPECT_EQ(ticks->busy, 4705 + 150 + 1120 + 30 + 40 + 5);
    EXPECT_EQ(ticks->total, ticks->busy + 16250 + 520);

    // Kernels that give only the first four counters.
    const auto old = LoadProcParser::cpuTicks("cpu 10 20 30 40\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->busy, 60);
    EXPECT_EQ(old->total, 100);

    // No input, only a per-CPU line, too few counters, a non-number, a value past the 64-bit
    // range, and a name that merely begins with "cpu" must all give no reading.
    for (const char* bad : {"", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n",
                            "cpu 1 2 3 99999999999999999999999\n", "cpux 1 2 3 4\n"}) {
        EXPECT_FALSE(LoadProcParser::cpuTicks(bad)) << bad;
    }
}

TEST(LoadProcParser, MemoryInUseIsTotalMinusAvailable) {
    const auto memory = LoadProcParser::memory(kMeminfo);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->total, 16316412ull * 1024);
    EXPECT_EQ(memory->used, (16316412ull - 9880272ull) * 1024);

    // Available above total gives 0 used rather than wrapping around, and the order of the lines
    // does not matter.
    const auto spare = LoadProcParser::memory("MemAvailable: 20 kB\nMemTotal: 10 kB\n");
    ASSERT_TRUE(spare);
    EXPECT_EQ(spare->used, 0u);

    // A missing MemAvailable, a non-number and trailing text after the unit each reject the whole
    // reading.
    for (const char* bad : {"", "MemTotal: 100 kB\n", "MemTotal: lots kB\nMemAvailable: 1 kB\n",
                            "MemTotal: 100 kB extra\nMemAvailable: 1 kB\n"}) {
        EXPECT_FALSE(LoadProcParser::memory(bad)) << bad;
    }
}

TEST(LoadProcParser, NetworkBytesOfTheCountedInterfaces) {
    const auto bytes = LoadProcParser::networkBytes(kNetDev, ethernetAndWifi);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->received, 1300000u);
    EXPECT_EQ(bytes->sent, 250000u);

    // Interfaces but none counted: zeros, not a failed reading.
    const auto none = LoadProcParser::networkBytes(kNetDev, [](std::string_view) { return false; });
    ASSERT_TRUE(none);
    EXPECT_EQ(none->received, 0u);
    EXPECT_EQ(none->sent, 0u);

    // No interface lines at all: no reading.
    const std::string headers = std::string(kNetDev).substr(0, std::string(kNetDev).find("    lo"));
    EXPECT_FALSE(LoadProcParser::networkBytes(headers, ethernetAndWifi));
    EXPECT_FALSE(LoadProcParser::networkBytes("", ethernetAndWifi));

    // Counters at the top of the range saturate instead of wrapping.
    const auto huge = LoadProcParser::networkBytes(
        "a: 18446744073709551615 0 0 0 0 0 0 0 1 0\nb: 5 0 0 0 0 0 0 0 1 0\n",
        [](std::string_view) { return true; });
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->received, 18446744073709551615ull);
    EXPECT_EQ(huge->sent, 2u);
}

TEST(SystemLoadSource, RejectsNamesThatAreNotInterfaces) {
    // Empty, loopback, dot and path-like names and an overlong name must all be refused.
    for (const char* name : {"", "lo", ".", "..", "../../etc", "a/b", "averyveryverylongname"}) {
        EXPECT_FALSE(SystemLoadSource::isPhysicalInterface(name)) << name;
    }
}

// The real files of this machine, read once.
TEST(SystemLoadSource, ReadsTheLiveSystem) {
    // Depends on the machine the tests run on, so only the relations between figures are checked,
    // not their values.
    SystemLoadSource source;
    const auto ticks = source.cpuTicks();
    ASSERT_TRUE(ticks);
    EXPECT_GT(ticks->total, 0);
    EXPECT_LE(ticks->busy, ticks->total);

    const auto memory = source.memory();
    ASSERT_TRUE(memory);
    EXPECT_GT(memory->total, 0u);
    EXPECT_LE(memory->used, memory->total);

    EXPECT_TRUE(source.networkBytes()); // loopback at least is listed

    EXPECT_TRUE(source.disk());

    EXPECT_GT(SystemLoadSource::uptime(), 0);
}

// The startup volume as `df` counts it; other programs may write in between, so the bytes may
// differ by a little.
TEST(SystemLoadSource, TheDiskIsCountedAsDfCountsIt) {
    // -B1 makes df report bytes, and --output limits it to the used, available and percent columns
    // for the root volume.
    QProcess df;
    df.start(
        QStringLiteral("df"),
        {QStringLiteral("-B1"), QStringLiteral("--output=used,avail,pcent"), QStringLiteral("/")});
    // A df that cannot run, does not finish within 30 s, or fails skips the test instead of
    // failing it.
    if (!df.waitForFinished(30000) || df.exitCode() != 0) {
        GTEST_SKIP() << "no df here";
    }
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split(u'\n');
    ASSERT_GE(lines.size(), 2);
    const QStringList fields = lines[1].simplified().split(u' ');
    ASSERT_EQ(fields.size(), 3);
    const double used = fields[0].toDouble();
    const double available = fields[1].toDouble();
    // chopped(1) removes the trailing percent sign before the number is parsed.
    const int percent = fields[2].chopped(1).toInt();

    SystemLoadSource source;
    const auto disk = source.disk();
    ASSERT_TRUE(disk);
    // One percent of the volume's counted size allows for writes by other programs between the two
    // readings.
    const double slack = (used + available) / 100;
    EXPECT_NEAR(double(disk->used), used, slack);
    EXPECT_NEAR(double(disk->available), available, slack);
    LoadSnapshot snapshot;
    snapshot.diskUsed = disk->used;
    snapshot.diskAvailable = disk->available;
    // Within one point of df's own percent, since both round but may see slightly different bytes.
    EXPECT_NEAR(snapshot.diskPercent(), percent, 1);
}
