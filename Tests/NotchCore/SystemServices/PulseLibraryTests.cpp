// libpulse's table, opened on first use: a missing library or function leaves a defined failure,
// and the sound outputs then work as without a reachable server.
#include "CategoryLog.h"

#include "NotchCore/System/PulseAudioHardware.h"
#include "NotchCore/System/PulseLibrary.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

struct MissingPulseCase {
    const char* library;
    const char* failureNames; // what the failure text must name
};

class PulseLibraryMissing : public ::testing::TestWithParam<MissingPulseCase> {};

TEST_P(PulseLibraryMissing, GivesNoTableAndSaysWhy) {
    QString failure;
    EXPECT_EQ(PulseLibrary::open(GetParam().library, failure), nullptr);
    EXPECT_TRUE(failure.contains(QLatin1String(GetParam().failureNames))) << failure.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Libraries, PulseLibraryMissing,
                         ::testing::Values(
                             // No such library on the search path.
                             MissingPulseCase{"libquillmere-no-such-sound.so.0",
                                              "libquillmere-no-such-sound.so.0"},
                             // A library that opens but has none of the functions.
                             MissingPulseCase{"libc.so.6", "no function pa_"}));

TEST(PulseLibrary, TheInstalledLibraryOpensWhole) {
    QString failure;
    const auto table = PulseLibrary::open(PulseLibrary::soname, failure);
    ASSERT_NE(table, nullptr) << failure.toStdString();
    EXPECT_TRUE(failure.isEmpty());
    ASSERT_NE(PulseLibrary::shared(), nullptr) << PulseLibrary::sharedFailure().toStdString();
    EXPECT_TRUE(PulseLibrary::sharedFailure().isEmpty());
}

TEST(PulseLibrary, WithoutTheLibraryTheOutputsAreEmptyAndRefuseWrites) {
    test::CategoryLog log("com.orvak.notch.system");
    {
        PulseAudioHardware hardware(QString(), nullptr);
        EXPECT_TRUE(hardware.devices().empty());
        EXPECT_EQ(hardware.defaultOutput(), std::nullopt);
        const AudioHardware::DeviceID first = PulseAudioHardware::deviceID(0);
        EXPECT_FALSE(hardware.setVolume(first, AudioHardware::Control::virtualMain, 0.5f));
        EXPECT_NE(hardware.setMute(first, true), 0);
        EXPECT_NE(hardware.setDefaultOutput(first), 0);
        EXPECT_FALSE(hardware.addDeviceListener(first, [] {}).ok());
    }
    EXPECT_EQ(log.count(QStringLiteral("Звуковой сервер недоступен")), 1)
        << log.messages().join('\n').toStdString();
}

} // namespace
