// The voice page's speed goal: with 150 entries of 13,000 characters (a history within its
// budget), the page opens (made, shown, laid out and painted once) within 1.5 times the time it
// takes with 150 short entries, and takes a new dictation as fast: a row costs what it shows,
// never its whole text.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchUI/Pages/VoicePage.h"
#include "OffscreenApplication.h"
#include "PagePaint.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillmere;

namespace {

constexpr int voiceBenchEntries = 150;

// Entry `i`: a short sentence, or one dictation of 13,000 characters of prose.
QString voiceBenchText(int i, bool longText) {
    QString text = QStringLiteral("%1. Перезвоню после обеда, сейчас на встрече").arg(i + 1);
    if (!longText) {
        return text;
    }
    while (text.size() < 13000) {
        text += i % 2 ? QStringLiteral(" Купить билеты на поезд до Казани на пятницу.")
                      : QStringLiteral(" Notes for the meeting about the quarterly plan.");
    }
    text.truncate(13000);
    return text;
}

// A model whose history holds 150 entries, short (0) or long (1).
struct VoiceScene {
    explicit VoiceScene(bool longTexts)
        : notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, Appearance::shared()),
          model(notch) {
        model.setTick(700010000);
        model.setIsVoiceModelReady(true);
        for (int i = 0; i < voiceBenchEntries; ++i) {
            history << DictationEntry{QUuid::createUuid(), voiceBenchText(i, longTexts),
                                      700000000.0 - 60 * i, QStringLiteral("local")};
        }
        model.setDictation(history);
    }
    NotchState notch;
    AppModel model;
    QList<DictationEntry> history;
};

std::unique_ptr<VoicePage> shownVoicePage(AppModel& model) {
    auto page = std::make_unique<VoicePage>(model);
    showAsPage(*page);
    return page;
}

void dropVoicePage(std::unique_ptr<VoicePage>& page) {
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The page made, shown, laid out and painted once, as the panel opens on it.
void BM_VoicePageOpen(benchmark::State& state) {
    ensureOffscreenApplication("bench_VoicePageBenchmark");
    VoiceScene scene(state.range(0) != 0);
    std::unique_ptr<VoicePage> page = shownVoicePage(scene.model); // fonts and glyphs warmed
    dropVoicePage(page);
    for (auto _ : state) {
        page = shownVoicePage(scene.model);
        PageFrame(*page).paint();
        state.PauseTiming();
        dropVoicePage(page);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoicePageOpen)->ArgName("long")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new dictation reaches the open page: its rows are made again, laid out and painted.
void BM_VoicePageNewDictation(benchmark::State& state) {
    ensureOffscreenApplication("bench_VoicePageBenchmark");
    VoiceScene scene(state.range(0) != 0);
    std::unique_ptr<VoicePage> page = shownVoicePage(scene.model);
    PageFrame frame(*page);
    int added = 0;
    for (auto _ : state) {
        QList<DictationEntry> next = scene.history;
        next.removeLast();
        next.prepend(DictationEntry{QUuid::createUuid(),
                                    voiceBenchText(++added, state.range(0) != 0), 700000100.0,
                                    QStringLiteral("local")});
        scene.model.setDictation(next);
        QCoreApplication::processEvents();
        frame.paint();
    }
}
BENCHMARK(BM_VoicePageNewDictation)->ArgName("long")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
