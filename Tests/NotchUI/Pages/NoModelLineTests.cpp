/*
 * Checks the line that a dictation stopped for lack of a speech model shows on the voice page and
 * on the notes page. Each page's line must point the user to what the model card offers for the
 * model's status. The fixture gives the model a tick time and an empty voice toggle handler. Both
 * tests apply the modelMissing failure once and then only change the model status, so the shown
 * line must follow each status change.
 */
#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchUI/Pages/NotesPage.h"
#include "NotchUI/Pages/VoicePage.h"
#include "QtPrinters.h"
#include "SampleTime.h"

#include <QLabel>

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

// These three lines are shared by both tests: absent maps to get, downloading to wait, and a
// failure with nothing on disk to retry.
const QString noModelWait = QStringLiteral("Модель распознавания ещё скачивается. Диктовка "
                                           "заработает, как только загрузка закончится.");
const QString noModelGet = QStringLiteral("Модель распознавания не скачана. Скачайте её в "
                                          "настройках на странице «Голос».");
const QString noModelRetry = QStringLiteral("Модель распознавания не скачалась. Повторите "
                                            "загрузку в настройках на странице «Голос».");

// The line sends the user to what the settings' model card offers for the model's status, and to
// nothing it does not: no download where the card has none.
TEST_F(NoModelLineTest, TheVoicePageOffersWhatTheModelCardOffers) {
    using Status = ModelCard::Status;
    // This line is used both for a partial download and for a failure that left files on disk,
    // such as a full disk. The incomplete and removeFailed failures have lines of their own.
    const QString resume = QStringLiteral("Модель распознавания скачана не до конца. Продолжите "
                                          "загрузку в настройках на странице «Голос».");
    const struct {
        const char* name;
        Status model;
        QString line;
    } rows[] = {
        {"absent", Status::absent(), noModelGet},
        {"partial", Status::partial(), resume},
        {"failed with nothing on disk", Status::failed(ModelDownloadError::offline, false),
         noModelRetry},
        {"failed with files on disk", Status::failed(ModelDownloadError::noSpace, true), resume},
        {"failed incomplete", Status::failed(ModelDownloadError::incomplete, true),
         QStringLiteral("Модель распознавания скачалась не целиком. Скачайте её заново в "
                        "настройках на странице «Голос».")},
        {"not removed", Status::failed(ModelDownloadError::removeFailed, true),
         QStringLiteral("Модель распознавания удалилась не до конца. Удалите её в настройках на "
                        "странице «Голос» и скачайте заново.")},
        {"unsupported", Status::unsupported(),
         QStringLiteral("Распознавание речи на этом компьютере недоступно: модель здесь не "
                        "запускается, и скачивать её незачем.")},
        {"downloading", Status::downloading(0.3), noModelWait},
        // Not worked out yet: the module's services are starting.
        {"off", Status::off(), noModelGet},
    };
    // An empty settings callback is passed because this test clicks no link.
    auto voice = std::make_unique<VoicePage>(model, std::function<void()>{});
    voice->resize(470, 260);
    voice->show();
    // The failure is applied once before the loop, so each row checks only the effect of the
    // status change below it.
    model.apply(VoiceSession(VoicePhase::failed(VoiceError::modelMissing)),
                Dictation::Target::field);
    for (const auto& row : rows) {
        // The download starting or stopping under the shown line changes it.
        model.setVoiceModel(row.model);
        // The row name is printed with a failure so the failing status can be identified.
        EXPECT_EQ(voice->errorMessage(), row.line) << row.name;
    }
}

TEST_F(NoModelLineTest, TheNotesPageOffersWhatTheModelCardOffers) {
    using Status = ModelCard::Status;
    // The empty voice note handler makes dictation available on the notes page, as withDictation
    // does in the other notes tests.
    model.setVoiceNoteHandler([] {});
    auto notes = std::make_unique<NotesPage>(model, std::function<void()>{});
    notes->resize(470, 260);
    notes->show();
    // The shown error line; a replaced one goes later, hidden.
    const auto line = [&] {
        // Pending events are processed first so the page has applied the status change. The lambda
        // then returns the first "message" label still visible within the page, because a replaced
        // label can linger hidden until it is removed, and it returns an empty string when no
        // label is visible.
        QCoreApplication::processEvents();
        for (QLabel* text : notes->findChildren<QLabel*>(QStringLiteral("message"))) {
            if (text->isVisibleTo(notes.get())) {
                return text->text();
            }
        }
        return QString();
    };
    // Here the status is set before the failure is applied, whereas the voice page test sets it
    // after.
    model.setVoiceModel(Status::absent());
    model.apply(VoiceSession(VoicePhase::failed(VoiceError::modelMissing)),
                Dictation::Target::note);
    EXPECT_EQ(line(), noModelGet);
    EXPECT_TRUE(saveSnapshot(render(*notes, QColor(18, 18, 20)), "notes-page-no-model"));
    model.setVoiceModel(Status::downloading(0.3));
    EXPECT_EQ(line(), noModelWait);
    EXPECT_TRUE(
        saveSnapshot(render(*notes, QColor(18, 18, 20)), "notes-page-no-model-downloading"));
    // Offline with no files on disk gives the retry line, matching the voice page row with the
    // same status.
    model.setVoiceModel(Status::failed(ModelDownloadError::offline, false));
    EXPECT_EQ(line(), noModelRetry);
}
