#pragma once

#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/LoadSource.h"
#include "NotchCore/System/SystemBridge.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::test {

// A machine whose keep-awake switch simply follows what it is told.
class ShellSystemBridge final : public SystemBridge {
public:
    bool isCaffeineOn() const override { return caffeine; }
    bool setCaffeine(bool on) override {
        caffeine = on;
        return true;
    }
    bool caffeine = false;
};

class QuietLoadSource final : public LoadSource {
public:
    std::optional<Ticks> cpuTicks() override { return Ticks{100, 400}; }
    std::optional<Memory> memory() override { return Memory{1 << 20, 1 << 22}; }
    std::optional<NetworkBytes> networkBytes() override { return NetworkBytes{0, 0}; }
    std::optional<Disk> disk() override { return Disk{1 << 20, 1 << 22}; }
};

// Sounds that write down their names when they play.
class PlayedSounds {
public:
    NotificationSoundPlayer player{
        [this](const QString& name) { return std::make_unique<Sound>(played, name); },
        [] { return true; }};
    QStringList played;

private:
    class Sound final : public NotificationSoundPlayer::Sound {
    public:
        Sound(QStringList& log, QString name) : log_(log), name_(std::move(name)) {}
        bool isPlaying() const override { return false; }
        void stop() override {}
        void play() override { log_.append(name_); }

    private:
        QStringList& log_;
        QString name_;
    };
};

// The central model over a manual clock, a fake scheduler, settings in memory and a fake machine.
class ShellTest : public ::testing::Test {
protected:
    std::unique_ptr<AppModel> makeModel() {
        auto bridge = std::make_unique<ShellSystemBridge>();
        machine = bridge.get();
        return std::make_unique<AppModel>(
            state, AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<QuietLoadSource>(), std::move(bridge)});
    }

    ManualClock clock{700'000'000};
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    PlayedSounds sounds;
    ShellSystemBridge* machine = nullptr;
    std::unique_ptr<AppModel> owned = makeModel();
    AppModel& model = *owned;
};

} // namespace quillmere::test
