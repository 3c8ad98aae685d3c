#pragma once

#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"

#include <QRectF>

#include <memory>

namespace quillmere::test {

// The central model over a manual clock, a fake scheduler, settings in memory, recorded sounds and
// a fake machine, on a 1512 x 982 screen with a notch. `makeModel` builds another model over the
// same pieces (as a relaunch would); `machine` is the fake of the latest one.
class ModelHarness {
public:
    explicit ModelHarness(Date start) : clock(start) {}

    std::unique_ptr<AppModel> makeModel() {
        auto bridge = std::make_unique<FakeSystemBridge>();
        machine = bridge.get();
        return std::make_unique<AppModel>(
            state, AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                         std::make_shared<QuietLoadSource>(), std::move(bridge)});
    }

    ManualClock clock;
    FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    Appearance appearance{defaults};
    NotchState state{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), true}, appearance};
    RecordingSoundPlayer sounds;
    FakeSystemBridge* machine = nullptr;
    std::unique_ptr<AppModel> owned = makeModel();
    AppModel& model = *owned;
};

} // namespace quillmere::test
