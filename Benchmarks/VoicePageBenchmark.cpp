// The voice page's speed goals. Its first frame (the page made, shown, laid out and painted
// once, as the panel opens on it) costs what its rows in view show: with 150 entries about what it
// costs with 3, and with 150 entries of 13,000 characters (a history within its budget) within
// 1.5 times 150 short ones. A new dictation reaching the open page adds one row and moves the
// others, whether the history holds 3 entries or 150.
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

// A model whose history holds `entries` entries, short or long.
struct VoiceScene {
    VoiceScene(int entries, bool longTexts)
        : notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, Appearance::shared()),
          model(notch) {
        model.setTick(700010000);
        model.setIsVoiceModelReady(true);
        for (int i = 0; i < entries; ++i) {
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
    VoiceScene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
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
BENCHMARK(BM_VoicePageOpen)
    ->ArgNames({"entries", "long"})
    ->Args({0, 0})
    ->Args({3, 0})
    ->Args({150, 0})
    ->Args({150, 1})
    ->Unit(benchmark::kMillisecond);

// A new dictation reaches the open page, which is laid out and painted; the oldest entry goes.
void BM_VoicePageNewDictation(benchmark::State& state) {
    ensureOffscreenApplication("bench_VoicePageBenchmark");
    const bool longTexts = state.range(1) != 0;
    VoiceScene scene(static_cast<int>(state.range(0)), longTexts);
    std::unique_ptr<VoicePage> page = shownVoicePage(scene.model);
    PageFrame frame(*page);
    frame.paint();
    int added = 0;
    for (auto _ : state) {
        scene.history.removeLast();
        scene.history.prepend(DictationEntry{QUuid::createUuid(),
                                             voiceBenchText(++added, longTexts), 700000100.0,
                                             QStringLiteral("local")});
        scene.model.setDictation(scene.history);
        QCoreApplication::processEvents();
        frame.paint();
        // The rows that went are freed outside the measure, as the event loop would later.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VoicePageNewDictation)
    ->ArgNames({"entries", "long"})
    ->Args({3, 0})
    ->Args({150, 0})
    ->Args({150, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace
