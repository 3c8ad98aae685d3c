/*
 * Tests NetworkService's conversions from signal strength to bars and from per cent to dBm,
 * NetworkManagerSource's decoding of network names, and the reports that NetworkService publishes
 * from a FakeNetworkSource. The fixture shares the fake's State, so tests can set Wi-Fi data, fire
 * path and Wi-Fi changes, and inspect power requests. Every onChange report is kept in order.
 */
#include "FakeSystemSources.h"
#include "QtPrinters.h"

#include "NotchCore/System/NetworkManagerSource.h"
#include "NotchCore/System/NetworkService.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::FakeNetworkSource;
using WiFi = NetworkSource::WiFi;

namespace {

TEST(NetworkService, BarsFromSignalStrength) {
    const struct {
        int rssi;
        bool linked;
        int bars;
    } cases[] = {{-55, true, 3}, {-56, true, 2}, {-67, true, 2}, {-68, true, 1},
                 {-80, true, 1}, {-81, true, 0}, {-40, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkService::bars(c.rssi, c.linked), c.bars) << c.rssi;
    }
    // The daemon's strength in per cent as dBm.
    EXPECT_EQ(NetworkService::rssi(100), -40);
    EXPECT_EQ(NetworkService::rssi(75), -55);
    EXPECT_EQ(NetworkService::rssi(0), -100);
    EXPECT_EQ(NetworkService::rssi(250), -40);
}

TEST(NetworkService, NetworkNamesAreCutAndRepaired) {
    // Names are cut to 32 bytes, so 40 'a's come back as 32, and an invalid UTF-8 byte becomes
    // U+FFFD.
    EXPECT_EQ(NetworkManagerSource::ssidText(QByteArray("Home")), QStringLiteral("Home"));
    EXPECT_EQ(NetworkManagerSource::ssidText(QByteArray(40, 'a')), QString(32, u'a'));
    EXPECT_EQ(NetworkManagerSource::ssidText(QByteArray("caf\xff")), QStringLiteral("caf\uFFFD"));
}

class NetworkServiceTest : public ::testing::Test {
protected:
    NetworkServiceTest() {
        service.onChange = [this](const NetworkInfo& info) { reports.push_back(info); };
    }

    std::shared_ptr<FakeNetworkSource::State> state = std::make_shared<FakeNetworkSource::State>();
    NetworkService service{std::make_unique<FakeNetworkSource>(state)};
    std::vector<NetworkInfo> reports;
};

TEST_F(NetworkServiceTest, BeforeThePathReportAnAssociatedInterfaceCountsAsOnline) {
    state->wifi = WiFi{true, -60, QStringLiteral("Дача"), QStringLiteral("wlan0")};
    service.start();
    ASSERT_EQ(reports.size(), 1u);
    // Until the first path report arrives, an associated interface counts as connected.
    EXPECT_EQ(reports[0], (NetworkInfo{true, true, false, QStringLiteral("Дача"), 2,
                                       QStringLiteral("wlan0"), true}));
    state->pathChanged({false, false}); // from now on only the path decides
    EXPECT_FALSE(reports.back().isConnected);
}

TEST_F(NetworkServiceTest, WiredWithWiFiOffIsOnlineOverTheCable) {
    state->wifi = WiFi{false, 0, std::nullopt, QStringLiteral("wlan0")};
    service.start();
    state->pathChanged({true, true});
    EXPECT_EQ(reports.back(),
              (NetworkInfo{false, true, true, std::nullopt, 0, QStringLiteral("wlan0"), true}));
    EXPECT_EQ(reports.back().symbol(), QStringLiteral("cable.connector"));
}

TEST_F(NetworkServiceTest, WithoutWiFiThePathStillCounts) {
    service.start();
    EXPECT_EQ(reports.back(),
              (NetworkInfo{false, false, false, std::nullopt, 3, std::nullopt, false}));
    state->pathChanged({true, true});
    EXPECT_TRUE(reports.back().isConnected);
    // With no Wi-Fi present, setWiFiPower fails without sending any request.
    EXPECT_FALSE(service.setWiFiPower(true));
    EXPECT_TRUE(state->powerRequests.empty());
}

TEST_F(NetworkServiceTest, PowerSwitchReportsOnSuccessOnly) {
    state->wifi = WiFi{true, -50, QStringLiteral("Home"), QStringLiteral("wlan0")};
    service.start();
    EXPECT_TRUE(service.setWiFiPower(false));
    EXPECT_FALSE(reports.back().isWiFiPowered);
    EXPECT_EQ(reports.back().signalBars, 0);
    const auto count = reports.size();
    // A failed power change publishes nothing. The next Wi-Fi event carries the real state.
    state->powerError = QStringLiteral("Not authorized");
    EXPECT_FALSE(service.setWiFiPower(true));
    EXPECT_EQ(reports.size(), count);
    state->wifi->powered = true; // the next event reports the real state
    state->wifiChanged();
    EXPECT_TRUE(reports.back().isWiFiPowered);
}

TEST_F(NetworkServiceTest, TheNameRequestReportsAtOnce) {
    state->wifi = WiFi{true, -50, QStringLiteral("Home"), QStringLiteral("wlan0")};
    service.start();
    service.requestNameAccess();
    service.requestNameAccess();
    // start reports once and each name request reports at once, three reports in all. stop then
    // stops the source.
    EXPECT_EQ(reports.size(), 3u);
    service.stop();
    EXPECT_FALSE(state->started);
}

} // namespace
