/*
 * Tests that PowerService turns the battery a power source reports into a PowerInfo and passes it
 * on through onChange. The fake source shares a State object with the test. The test uses it to
 * count how often the service started and stopped the source, to make the source refuse to start
 * or stop answering, and to push new readings with test::announce. The service reports its current
 * reading once on start, then once for each announcement the source answers.
 */
#include "FakeSystemSources.h"
#include "QtPrinters.h"

#include "NotchCore/System/PowerService.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using test::FakePowerSource;

namespace {

TEST(PowerService, ConvertsTheDaemonsBattery) {
    using Battery = PowerSource::Battery;
    // Each case pairs a raw battery with the PowerInfo it should become. 89.6 rounds to 90 and
    // 100.4 is clamped to 100, while -3 and NaN both become 0. A time of zero or below becomes
    // nullopt, but a time of 1 second is kept.
    const struct {
        Battery battery;
        PowerInfo expected;
    } cases[] = {
        {{89.6, 1, false, 1800, 0}, {90, true, true, 1800.0, std::nullopt}},
        {{0.5, 2, true, 0, 5700}, {1, false, false, std::nullopt, 5700.0}}, // half away from zero
        {{100.4, 4, false, 0, 0}, {100, false, true, std::nullopt, std::nullopt}}, // full, clamped
        {{-3, 2, true, -1, -1}, {0, false, false, std::nullopt, std::nullopt}},
        {{NAN, 1, false, 0, 0}, {0, true, true, std::nullopt, std::nullopt}},
        {{57, 0, true, 0, 1}, {57, false, false, std::nullopt, 1.0}},
    };
    for (const auto& c : cases) {
        // Streams the raw percentage so that a failing case names itself.
        EXPECT_EQ(PowerService::convert(c.battery), c.expected) << c.battery.percentage;
    }
}

TEST(PowerService, StartsOnceReportsOnChangesAndStops) {
    auto state = std::make_shared<FakePowerSource::State>();
    state->battery = PowerSource::Battery{50, 2, true, 0, 3600};
    PowerService service(std::make_unique<FakePowerSource>(state));
    std::vector<std::optional<PowerInfo>> reports;
    service.onChange = [&reports](const std::optional<PowerInfo>& info) {
        reports.push_back(info);
    };

    service.stop(); // before start: nothing
    EXPECT_EQ(state->stops, 0);
    // The first start registers with the source and reports the current battery at once. That is
    // why one report exists before any announcement.
    service.start();
    service.start(); // registers nothing new, reports nothing
    EXPECT_EQ(state->starts, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->percent, 50);

    test::announce(*state, PowerSource::Battery{49, 2, true, 0, 3500});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]->percent, 49);
    test::announce(*state, std::nullopt); // the battery taken out: reported as none
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2], std::nullopt);
    state->answers = false; // a daemon gone: nothing known, nothing reported
    test::announce(*state, PowerSource::Battery{48, 2, true, 0, 3400});
    EXPECT_EQ(reports.size(), 3u);

    service.stop();
    EXPECT_EQ(state->stops, 1);
    service.start(); // again after stop
    EXPECT_EQ(state->starts, 2);
}

TEST(PowerService, AMachineWithoutABatteryReportsNone) {
    auto state = std::make_shared<FakePowerSource::State>();
    PowerService service(std::make_unique<FakePowerSource>(state));
    std::vector<std::optional<PowerInfo>> reports;
    service.onChange = [&reports](const std::optional<PowerInfo>& info) {
        reports.push_back(info);
    };
    service.start();
    EXPECT_EQ(reports, std::vector<std::optional<PowerInfo>>{std::nullopt});
}

TEST(PowerService, ARefusedStartReadsNothing) {
    auto state = std::make_shared<FakePowerSource::State>();
    state->battery = PowerSource::Battery{50, 2, true, 0, 0};
    state->refusesStart = true;
    PowerService service(std::make_unique<FakePowerSource>(state));
    int reports = 0;
    service.onChange = [&reports](const std::optional<PowerInfo>&) { ++reports; };
    service.start();
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(service.isStarted());
}

} // namespace
