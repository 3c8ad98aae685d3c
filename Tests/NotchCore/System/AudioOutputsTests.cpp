/*
 * Checks how audio outputs are listed, chosen and watched against a fake of the audio hardware,
 * and how a PulseAudio sink's bus, class and port map to a transport code. The listing and
 * selection test reads and changes the fake's default device directly. The watcher test shares the
 * fake through a shared pointer, drives its listener status and default switches, and checks what
 * reaches onChange. The transport test calls the static mapping with no hardware at all.
 */
#include "FakeAudioHardware.h"
#include "QtPrinters.h"

#include "NotchCore/System/AudioOutputs.h"
#include "NotchCore/System/AudioRouteWatcher.h"
#include "NotchCore/System/PulseAudioHardware.h"

#include <gtest/gtest.h>

using namespace quillmere;
using test::FakeAudioHardware;

namespace {

TEST(AudioOutputs, ListsNamedOutputDevicesAndMarksTheDefault) {
    FakeAudioHardware hardware;
    auto speakers = FakeAudioHardware::sink(QStringLiteral("Speakers"));
    speakers.transport = AudioOutput::code("bltn");
    hardware.addDevice(1, speakers);
    auto microphone = FakeAudioHardware::sink(QStringLiteral("Microphone"));
    // A device with zero output channels, like the nameless sink added next, is left out of all(),
    // so only devices 1 and 4 are expected.
    microphone.outputChannels = 0;
    hardware.addDevice(2, microphone);
    hardware.addDevice(3, FakeAudioHardware::sink(QString()));
    hardware.addDevice(4, FakeAudioHardware::sink(QStringLiteral("USB Headset")));
    // No default has been set yet, so current() gives nothing.
    EXPECT_FALSE(AudioOutputs::current(hardware));
    hardware.setDefaultSilently(4);

    EXPECT_EQ(AudioOutputs::all(hardware),
              (QList<AudioOutput>{{1, QStringLiteral("Speakers"), false, AudioOutput::code("bltn")},
                                  {4, QStringLiteral("USB Headset"), true, 0}}));
    EXPECT_EQ(AudioOutputs::current(hardware), 4u);
    EXPECT_TRUE(AudioOutputs::select(hardware, 1));
    EXPECT_EQ(AudioOutputs::current(hardware), 1u);
    EXPECT_FALSE(AudioOutputs::select(hardware, 99)); // refused: logged
}

TEST(AudioRouteWatcher, ReportsTheNewOutputsNameAndRetriesARefusedStart) {
    auto hardware = std::make_shared<FakeAudioHardware>();
    hardware->addDevice(1, FakeAudioHardware::sink(QStringLiteral("Speakers")));
    AudioRouteWatcher watcher(hardware);
    std::vector<std::optional<QString>> names;
    watcher.onChange = [&names](const std::optional<QString>& name) { names.push_back(name); };

    // A negative listener status makes start() fail and leaves the watcher not listening. The next
    // start() tries again, and a third start() while already listening adds no second listener.
    hardware->defaultListenerStatus = -3;
    watcher.start();
    EXPECT_FALSE(watcher.isListening());
    hardware->defaultListenerStatus = 0;
    watcher.start();
    watcher.start();
    EXPECT_EQ(hardware->listenerCount(), 1);

    // Switching to device 1 reports its name, and clearing the default reports nullopt.
    hardware->switchDefault(1);
    hardware->switchDefault(std::nullopt);
    EXPECT_EQ(names,
              (std::vector<std::optional<QString>>{QStringLiteral("Speakers"), std::nullopt}));
    watcher.stop();
    EXPECT_EQ(hardware->listenerCount(), 0);
}

TEST(PulseAudioHardware, TransportFromTheSinksProperties) {
    const struct {
        const char* bus;
        const char* deviceClass;
        const char* port;
        std::uint32_t code;
    } cases[] = {
        {"pci", "sound", "analog-output-speaker", AudioOutput::code("bltn")},
        {"pci", "sound", "hdmi-output-0", AudioOutput::code("hdmi")},
        {"usb", "sound", "analog-output", AudioOutput::code("usb ")},
        {"bluetooth", "sound", "headphone-output", AudioOutput::code("blue")},
        {"", "abstract", "", AudioOutput::code("virt")},
        {"", "filter", "", AudioOutput::code("virt")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PulseAudioHardware::transport(QString::fromLatin1(c.bus),
                                                QString::fromLatin1(c.deviceClass),
                                                QString::fromLatin1(c.port)),
                  c.code)
            << c.bus << " " << c.port;
    }
    // A sound-class sink with no bus or port matches none of the cases above and yields 0.
    EXPECT_EQ(PulseAudioHardware::transport(QString(), QStringLiteral("sound"), QString()), 0u);
}

} // namespace
