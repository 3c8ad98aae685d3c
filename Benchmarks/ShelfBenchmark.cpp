// The shelf's speed goals: an idle clipboard poll under 2 µs; a 6000 × 4000 JPEG made into a
// 320 × 192 pixel thumbnail under 80 ms (the work the thumbnail worker does per file); 1,000 files
// of 10 KB zipped under 1 s.
#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/LibArchiveArchiver.h"
#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/Shelf/ThumbnailMaker.h"
#include "NotchCore/Support/AppFolders.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/SystemClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

QTemporaryDir& home() {
    static QTemporaryDir folder;
    return folder;
}

void ensureApplication() {
    static bool ready = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("XDG_CACHE_HOME", (home().path() + QStringLiteral("/cache")).toLocal8Bit());
        static int argc = 1;
        static char name[] = "bench_ShelfBenchmark";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        return true;
    }();
    (void)ready;
}

void BM_IdleClipboardPoll(benchmark::State& state) {
    ensureApplication();
    QtPasteboard pasteboard;
    ClipboardStore store(pasteboard, QtScheduler::shared(), SystemClock::shared());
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
    for (auto _ : state) {
        const QImage thumbnail = ThumbnailMaker::make(path, QSize(320, 192));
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

} // namespace
