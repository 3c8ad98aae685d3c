// The notes module's speed goals: with 1,000 notes of 1 KiB, one put (encode, write, syncs)
// under 30 ms on a local disk and the start-up read under 10 ms; the notes page with 200 notes
// painted under 4 ms. With 0, 1,000 and 10,000 notes the page's build and first paint, the update
// after one note changed and the page's heap per note show that the list costs what is in view,
// not what is in the list. A wheel step over the list of 10,000 notes, under a pointer that rests
// on it, costs the main thread what the rows moved cost, with the hover following the pointer.
// The files go to a folder beside the benchmark (the build tree, a local disk), or to
// QUILLMERE_BENCH_DIR.
#include "BenchFolder.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/SafeFileWriter.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Pages/NotesPage.h"
#include "OffscreenApplication.h"
#include "PagePaint.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace quillmere;

namespace {

void ensureApplication() {
    ensureOffscreenApplication("bench_NotesBenchmark");
}

// About 1 KiB of text in a few lines, different for every note.
QString noteText(int i) {
    QString text = QStringLiteral("Заметка %1\n").arg(i);
    while (text.size() < 560) { // Cyrillic takes two bytes a letter
        text += QStringLiteral("строка текста с числом %1 / ").arg(i * 7 + text.size());
    }
    return text;
}

QList<Note> sampleNotes(int count) {
    QList<Note> notes;
    for (int i = 0; i < count; ++i) {
        const Date at = 700000000 + i * 37.25;
        notes.append(Note(QUuid::createUuid(), noteText(i), at, at));
    }
    return NoteStore::normalized(notes);
}

// A store folder filled with 1,000 notes.
QString filledFolder(QTemporaryDir& dir) {
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    SafeFileWriter::write(folder + QStringLiteral("/notes.json"),
                          NoteJson::encode(sampleNotes(1000)).value_or(QByteArray()));
    return folder;
}

void BM_NoteStorePut(benchmark::State& state) {
    ensureApplication();
    QTemporaryDir dir(benchFolder() + QStringLiteral("/notes-bench-XXXXXX"));
    NoteStore store(filledFolder(dir));
    const QUuid id = store.notes().at(500).id;
    int round = 0;
    double at = 800000000;
    for (auto _ : state) {
        const auto outcome = store.put(id, noteText(++round), at += 1);
        if (outcome != NoteStorage::Outcome::saved) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_NoteStorePut)->Unit(benchmark::kMillisecond);

void BM_NoteStoreRead(benchmark::State& state) {
    ensureApplication();
    QTemporaryDir dir(benchFolder() + QStringLiteral("/notes-bench-XXXXXX"));
    const QString folder = filledFolder(dir);
    for (auto _ : state) {
        NoteStore store(folder);
        if (store.notes().size() != 1000) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(store.notes().size());
    }
}
BENCHMARK(BM_NoteStoreRead)->Unit(benchmark::kMillisecond);

void BM_NotesPagePaint(benchmark::State& state) {
    ensureApplication();
    NotchState notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared());
    AppModel model(notch);
    model.setTick(700010000);
    model.setNotes(sampleNotes(200));
    NotesPage page(model);
    page.resize(470, 300);
    page.show();
    QCoreApplication::processEvents();
    paintEachIteration(state, page);
}
BENCHMARK(BM_NotesPagePaint)->Unit(benchmark::kMillisecond);

// A model with `count` notes, as the application holds them.
struct NotesScene {
    explicit NotesScene(int count)
        : notch({QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false}, Appearance::shared()),
          model(notch) {
        model.setTick(700010000 + count * 37.25);
        model.setNotes(sampleNotes(count));
    }
    NotchState notch;
    AppModel model;
};

void paintOnce(QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
}

std::unique_ptr<NotesPage> shownPage(AppModel& model) {
    auto page = std::make_unique<NotesPage>(model);
    page->resize(470, 300);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

// The page made, shown, laid out and painted once; its heap per note beside.
void BM_NotesPageBuild(benchmark::State& state) {
    ensureApplication();
    const int count = static_cast<int>(state.range(0));
    NotesScene scene(count);
    std::unique_ptr<NotesPage> page = shownPage(scene.model); // fonts and glyphs warmed
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (auto _ : state) {
        page = shownPage(scene.model);
        paintOnce(*page);
        state.PauseTiming();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    const size_t before = mallinfo2().uordblks;
    page = shownPage(scene.model);
    paintOnce(*page);
    const size_t after = mallinfo2().uordblks;
    state.counters["page_bytes"] = static_cast<double>(after - before);
    state.counters["bytes_per_note"] = count ? static_cast<double>(after - before) / count : 0.0;
}
BENCHMARK(BM_NotesPageBuild)->Arg(0)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One note edited: the model takes the new list and the page follows, then paints.
void BM_NotesPageOneNoteChanged(benchmark::State& state) {
    ensureApplication();
    const int count = std::max(1, static_cast<int>(state.range(0)));
    NotesScene scene(count);
    std::unique_ptr<NotesPage> page = shownPage(scene.model);
    QList<Note> notes = scene.model.notes();
    int round = 0;
    for (auto _ : state) {
        notes[0].text = noteText(count + (++round % 2));
        scene.model.setNotes(notes);
        QCoreApplication::processEvents();
        paintOnce(*page);
    }
}
BENCHMARK(BM_NotesPageOneNoteChanged)->Arg(1)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One wheel step at a time over the list of 10,000 notes, with the pointer resting in the middle of
// the list: each step moves the rows, makes those that come into view, hands the hover to the row
// now under the pointer, and the frames that follow are painted, hover animations included,
// until the next step comes 60 ms later (a brisk turn of the wheel). The CPU time is the main
// thread's per step; the steps turn back at either end of the list.
void BM_NotesPageWheelStep(benchmark::State& state) {
    ensureApplication();
    NotesScene scene(10000);
    std::unique_ptr<NotesPage> page = shownPage(scene.model);
    auto* list = page->findChild<FadingScrollView*>();
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    QWidget* viewport = list->viewport();
    const QPoint middle(viewport->width() / 2, viewport->height() / 2);
    QCursor::setPos(viewport->mapToGlobal(middle));
    QCoreApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    const auto settle = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    settle(200);
    int direction = -1;
    int steps = 0;
    int hovered = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - 200) {
            direction = 1;
        } else if (bar->value() == bar->minimum()) {
            direction = -1;
        }
        QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(),
                          QPoint(0, 120 * direction), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        settle(60);
        ++steps;
        hovered += page->hovered().has_value() ? 1 : 0;
    }
    // Every step should end with a row hovered: else the pointer missed the list.
    state.counters["hovered_share"] = steps ? double(hovered) / steps : 0.0;
}
BENCHMARK(BM_NotesPageWheelStep)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
