#pragma once

// A central model on a manual clock and a fake scheduler, for the media controller and the player
// page.
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "NotchCore/Geometry/NotchMetrics.h"
#include "NotchCore/Notifications/NotificationSoundPlayer.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/System/SystemBridge.h"
#include "NotchCore/System/SystemLoadSource.h"

#include <memory>

namespace quillmere::test {

struct MediaModel {
    explicit MediaModel(Date start = 700000000) : clock(start), scheduler(clock) {}

    ManualClock clock;
    FakeScheduler scheduler;
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState state{NotchMetrics::reference(), appearance};
    AppModel model{state, AppModel::Environment{clock, scheduler, appearance, defaults,
                                                NotificationSoundPlayer::shared(),
                                                std::make_shared<SystemLoadSource>(), nullptr}};
};

} // namespace quillmere::test
