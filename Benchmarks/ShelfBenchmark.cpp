// The shelf's speed goals: an idle clipboard poll under 2 µs; a 6000 × 4000 JPEG made into a
// 320 × 192 pixel thumbnail under 80 ms (the work the thumbnail worker does per file); 1,000 files
// of 10 KB zipped under 1 s. A clipboard entry's preview and link check cost the same for a
// 2,000-character text as for a 4 MiB one. The shelf page's tick with the usual clipboard history
// (30 entries) and files shelf (20 items) and with ten times as many, with what building the page
// and its first paint took (build_ms) and the heap memory the data and page hold (added_MB).
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/LibArchiveArchiver.h"
#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Shelf/ThumbnailCache.h"
#include "NotchCore/Shelf/ThumbnailMaker.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/OwnFile.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Pages/FilePicker.h"
#include "NotchUI/Pages/ShelfPage.h"
#include "PagePaint.h"

#include "ResidentMemory.h"

#include <QApplication>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// Made on first call and kept for the whole program, so files written here, such as the test
// photo, are shared by every benchmark and reused by later runs of the same one.
QTemporaryDir& home() {
    static QTemporaryDir folder;
    return folder;
}

// This program sets up its own application so that it can point only the cache folder into
// `home()`; both variables must be set before QApplication is made.
void ensureApplication() {
    static bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CACHE_HOME", (home().path() + QStringLiteral("/cache")).toLocal8Bit());
        static int argc = 1;
        static char name[] = "bench_ShelfBenchmark";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        // Motion is set off once, for every benchmark in the program.
        Appearance::shared().setSpeed(MotionSpeed::off);
        return true;
    }();
    (void)ready;
}

void BM_IdleClipboardPoll(benchmark::State& state) {
    ensureApplication();
    QtPasteboard pasteboard;
    ClipboardStore store(pasteboard, QtScheduler::shared(), SystemClock::shared());
    // Nothing in the loop changes the clipboard, so every poll between start and stop takes the
    // idle path.
    store.start();
    for (auto _ : state) {
        store.poll();
    }
    store.stop();
}
BENCHMARK(BM_IdleClipboardPoll);

void BM_JpegThumbnail(benchmark::State& state) {
    ensureApplication();
    const QString path = home().filePath(QStringLiteral("photo.jpg"));
    // The 6000 × 4000 photo, a gradient with a disc saved at quality 90, is written only when it
    // is missing, so its making is never measured.
    if (!QFileInfo::exists(path)) {
        QImage photo(6000, 4000, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 6000, 4000);
        sky.setColorAt(0, QColor(240, 140, 60));
        sky.setColorAt(1, QColor(40, 60, 160));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(250, 230, 150));
        painter.drawEllipse(QPoint(4200, 1200), 600, 600);
        painter.end();
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.write(photo);
    }
    OwnFileReader files(Log::shelf());
    for (auto _ : state) {
        // Each pass reads and scales the whole file again; after SkipWithError the loop must be
        // left, hence the break.
        const QImage thumbnail = ThumbnailMaker::make(path, QSize(320, 192), files);
        if (thumbnail.isNull()) {
            state.SkipWithError("no thumbnail");
            break;
        }
        benchmark::DoNotOptimize(thumbnail.constBits());
    }
}
BENCHMARK(BM_JpegThumbnail)->Unit(benchmark::kMillisecond);

void BM_ZipThousandFiles(benchmark::State& state) {
    ensureApplication();
    const QString files = home().filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    QList<ShelfItem> items;
    // Every file is refilled with random printable bytes (32 to 126, the upper bound excluded), so
    // no two files hold the same content.
    QByteArray bytes(10 * 1024, '\0');
    for (int i = 0; i < 1000; ++i) {
        for (char& byte : bytes) {
            byte = static_cast<char>(QRandomGenerator::global()->bounded(32, 127));
        }
        const QString path = files + QStringLiteral("/file-%1.txt").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        ShelfItem item;
        item.id = QUuid::createUuid();
        item.url = QUrl::fromLocalFile(path);
        item.name = QFileInfo(path).fileName();
        items.append(item);
    }
    LibArchiveArchiver archiver;
    const QString base = home().filePath(QStringLiteral("archives"));
    QDir().mkpath(base);
    for (auto _ : state) {
        // Only the archiving is timed; the folder holding the zip is then removed while paused, so
        // each pass starts with no earlier archive under `base`.
        const ShelfStore::ArchiveResult result =
            ShelfStore::archive(items, base, {}, archiver, SystemClock::shared().now());
        state.PauseTiming();
        if (!result.zipPath) {
            state.SkipWithError("no archive");
            break;
        }
        AppFolders::removeTree(QFileInfo(*result.zipPath).path());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZipThousandFiles)->Unit(benchmark::kMillisecond);

// A text of `length` characters of mixed words, a line break now and then.
QString clipboardText(qsizetype length) {
    const QString words = QString::fromUtf8("Заметка про встречу, notes from the meeting; café ☕ ");
    QString text;
    // The loop can run past `length` by at most one copy of `words` and a line break, so this
    // reserve avoids growing the string before the truncate.
    text.reserve(length + words.size());
    while (text.size() < length) {
        text += words;
        // A break follows only when the running length is a multiple of 7, so breaks fall at
        // uneven intervals instead of after every copy.
        if (text.size() % 7 == 0) {
            text += u'\n';
        }
    }
    text.truncate(length);
    return text;
}

// Entry 0 is stamped 1.7e9 and each later index one minute older, so index 29 is 1.7e9 − 1740; a
// negative index gives a newer stamp.
ClipboardEntry textEntry(const QString& text, int index) {
    return ClipboardEntry{QUuid::createUuid(), ClipboardEntry::Payload::text(text),
                          1.7e9 - index * 60.0, QStringLiteral("Editor")};
}

void BM_ClipboardPreview(benchmark::State& state) {
    const ClipboardEntry entry = textEntry(clipboardText(state.range(0)), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry.preview());
    }
}
// 4 << 20 is 4,194,304 characters, the large text the preview must cost no more for than the
// 2,000-character one.
BENCHMARK(BM_ClipboardPreview)->Arg(2000)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

void BM_ClipboardIsLink(benchmark::State& state) {
    const ClipboardEntry entry = textEntry(clipboardText(state.range(0)), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry.isLink());
    }
}
BENCHMARK(BM_ClipboardIsLink)->Arg(2000)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

class IdlePicker final : public FilePicker {
public:
    // Never calls `Chosen`, so the page can be built without any file ever being picked.
    void pick(const std::optional<QRect>&, Chosen) override {}
};

struct ShelfScene {
    NotchState notch{{QRectF(0, 0, 1512, 982), QRectF(661, 0, 190, 32), false},
                     Appearance::shared()};
    AppModel model{notch};
    IdlePicker picker;
    LibArchiveArchiver archiver;
    ThumbnailCache thumbnails;
    std::unique_ptr<ShelfPage> page;

    // The archive runner calls `work` and then `done` on the spot, so any archiving finishes
    // inside the call rather than later.
    void build() {
        page = std::make_unique<ShelfPage>(
            model,
            ShelfPage::Environment{
                QtScheduler::shared(), SystemClock::shared(), picker, archiver, thumbnails,
                [](std::function<ShelfStore::ArchiveResult()> work,
                   std::function<void(const ShelfStore::ArchiveResult&)> done) { done(work()); }});
        // Shown at the page size and with posted events handled, so layout is done before the
        // first paint.
        page->resize(470, 207);
        page->show();
        QCoreApplication::processEvents();
    }
};

// Ticks and paints the page for every iteration, as while the panel is open.
void tickAndPaintShelf(benchmark::State& state, ShelfScene& scene, qint64 before) {
    // The timer starts before building, so build_ms covers building, showing and the first paint,
    // while added_MB is measured from `before`, taken before the caller made its data.
    QElapsedTimer built;
    built.start();
    scene.build();
    PageFrame frame(*scene.page);
    const auto paint = [&] { frame.paint(); };
    paint();
    state.counters["build_ms"] = double(built.nsecsElapsed()) / 1e6;
    state.counters["added_MB"] = double(test::heapInUseBytes() - before) / 1e6;
    // Each pass moves the model's tick on by half a second from where it stood, as the panel's
    // clock does.
    Date tick = scene.model.tick();
    for (auto _ : state) {
        tick += 0.5;
        scene.model.setTick(tick);
        paint();
    }
}

// Rows of 2,000-character texts, and the same with one 4 MiB text among them.
void BM_ShelfClipboardTick(benchmark::State& state) {
    ensureApplication();
    ShelfScene scene;
    const qint64 before = test::heapInUseBytes();
    QList<ClipboardEntry> entries;
    const QString usual = clipboardText(2000);
    for (int i = 0; i < state.range(0); ++i) {
        // With `huge` set, only the second entry holds the 4,194,304-character text; every other
        // entry holds the 2,000-character one.
        entries << textEntry(i == 1 && state.range(1) ? clipboardText(4 << 20) : usual, i);
    }
    // The tick is 30 seconds after the newest entry's stamp.
    scene.model.setTick(1.7e9 + 30);
    scene.model.setShelfTab(AppModel::ShelfTab::clipboard);
    scene.model.setClipboard(entries);
    tickAndPaintShelf(state, scene, before);
}
BENCHMARK(BM_ShelfClipboardTick)
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({300, 0})
    ->ArgNames({"entries", "huge"})
    ->Unit(benchmark::kMillisecond);

// A new copy while the clipboard tab shows: the newest entry comes in on top, the oldest goes,
// and the page is painted; with the usual history and ten times as long.
void BM_ShelfClipboardCopy(benchmark::State& state) {
    ensureApplication();
    ShelfScene scene;
    QList<ClipboardEntry> entries;
    const QString usual = clipboardText(2000);
    for (int i = 0; i < state.range(0); ++i) {
        entries << textEntry(usual, i);
    }
    scene.model.setTick(1.7e9 + 30);
    scene.model.setShelfTab(AppModel::ShelfTab::clipboard);
    scene.model.setClipboard(entries);
    scene.build();
    PageFrame frame(*scene.page);
    const auto paint = [&] { frame.paint(); };
    paint();
    int copies = 0;
    for (auto _ : state) {
        // Indexes −1, −2, … stamp each copy 60, 120, … seconds after 1.7e9, so it is newer than
        // every entry before it; dropping the last keeps the count at the argument.
        entries.prepend(textEntry(usual, -++copies));
        entries.removeLast();
        scene.model.setClipboard(entries);
        paint();
        // The loop never runs an event loop, so anything the page scheduled with deleteLater is
        // destroyed here instead of piling up across passes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_ShelfClipboardCopy)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ShelfFilesTick(benchmark::State& state) {
    ensureApplication();
    ShelfScene scene;
    const qint64 before = test::heapInUseBytes();
    const QString folder = home().filePath(QStringLiteral("shelf"));
    QDir().mkpath(folder);
    QList<ShelfItem> items;
    for (int i = 0; i < state.range(0); ++i) {
        // Cyrillic names, each file 1,024 bytes, matching the `byteSize` given below; opening with
        // WriteOnly truncates files left by an earlier run.
        const QString path = folder + QStringLiteral("/Документ %1.txt").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1024, 'x'));
        ShelfItem item;
        item.id = QUuid::createUuid();
        item.url = QUrl::fromLocalFile(path);
        item.name = QFileInfo(path).fileName();
        item.byteSize = 1024;
        item.kind = ShelfItem::Kind::document;
        items << item;
    }
    scene.model.setTick(1.7e9);
    scene.model.setShelfTab(AppModel::ShelfTab::files);
    scene.model.setShelfItems(items);
    tickAndPaintShelf(state, scene, before);
}
BENCHMARK(BM_ShelfFilesTick)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
