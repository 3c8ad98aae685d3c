#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchUI/Pages/VoicePage.h"
#include "QtPrinters.h"
#include "SampleTime.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// A dictation that stopped for want of a speech model, on both pages that show its line.
class NoModelLineTest : public testing::Test {
protected:
    NoModelLineTest() {
        model.setTick(test::now);
        model.voiceToggleHandler = [] {};
    }

    AppearanceReset appearance;
    ModelHarness harness{test::now};
    AppModel& model = harness.model;
};

} // namespace

const QString noModelWait = QStringLiteral("Модель распознавания ещё скачивается. Диктовка "
                                           "заработает, как только загрузка закончится.");
const QString noModelGet = QStringLiteral("Модель распознавания не скачана. Скачайте её в "
                                          "настройках на странице «Голос».");

TEST_F(NoModelLineTest, TheVoicePageAsksToWaitOnlyWhileTheModelDownloads) {
    using Status = ModelCard::Status;
    const struct {
        const char* name;
        Status model;
        QString line;
    } rows[] = {
        {"absent", Status::absent(), noModelGet},
        {"partial", Status::partial(), noModelGet},
        {"failed", Status::failed(ModelDownloadError::offline, false), noModelGet},
        {"downloading", Status::downloading(0.3), noModelWait},
    };
    auto voice = std::make_unique<VoicePage>(model, std::function<void()>{});
    voice->resize(470, 260);
    voice->show();
    model.apply(VoiceSession(VoicePhase::failed(VoiceError::modelMissing)),
                Dictation::Target::field);
    for (const auto& row : rows) {
        // The download starting or stopping under the shown line changes it.
        model.setVoiceModel(row.model);
        EXPECT_EQ(voice->errorMessage(), row.line) << row.name;
    }
}
