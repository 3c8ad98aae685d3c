// What one save of the notes costs the thread that saves, by the size of the file: 1,000, 10,000
// (about 2.9 MB) and 35,000 notes (about 10 MB) of about 290 bytes each, one note changed per save
// (the look at the file, the encode, the write, its syncs and the look at what was put in place).
// The cost grows with the bytes written; nothing of the file is read back to tell that the
// version put in place is the save's own (where the system gives an inotify watch). The goal:
// with 10,000 notes at most 1.05x the instructions of the build before the look at what was put
// in place, counted side by side with Benchmarks/note-save.sh. Bytes are the file's size per
// save. The files go to a folder beside the benchmark (the build tree, a local disk), or to
// QUILLMERE_BENCH_DIR; QUILLMERE_BENCH_ROUNDS sets a fixed number of saves (for callgrind).
#include "BenchFolder.h"
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/Support/SafeFileWriter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

void ensureCoreApplication() {
    static int argc = 1;
    static char name[] = "bench_NoteSaveBenchmark";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

// About 200 bytes of text, different for every note: with its id and dates about 290 bytes.
QString shortNote(int i) {
    QString text = QStringLiteral("Заметка %1\n").arg(i);
    while (text.size() < 110) { // Cyrillic takes two bytes a letter
        text += QStringLiteral("строка %1 / ").arg(i * 7 + text.size());
    }
    return text;
}

void BM_NoteSave(benchmark::State& state) {
    ensureCoreApplication();
    const int count = int(state.range(0));
    QTemporaryDir dir(benchFolder() + QStringLiteral("/note-save-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    QList<Note> notes;
    for (int i = 0; i < count; ++i) {
        const Date at = 700000000 + i * 37.25;
        notes.append(Note(QUuid::createUuid(), shortNote(i), at, at));
    }
    SafeFileWriter::write(folder + QStringLiteral("/notes.json"),
                          NoteJson::encode(NoteStore::normalized(notes)).value_or(QByteArray()));
    NoteStore store(folder);
    if (store.notes().size() != count) {
        state.SkipWithError("the file was not read");
        return;
    }
    const QUuid id = store.notes().at(count / 2).id;
    int round = 0;
    double at = 800000000;
    for (auto _ : state) {
        if (store.put(id, shortNote(++round), at += 1) != NoteStorage::Outcome::saved) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    const qint64 size = QFileInfo(store.filePath()).size();
    state.SetBytesProcessed(qint64(state.iterations()) * size);
    state.counters["file_MB"] = double(size) / 1e6;
}

void saveRounds(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1000)->Arg(10000)->Arg(35000)->Unit(benchmark::kMillisecond);
    if (const int rounds = qEnvironmentVariableIntValue("QUILLMERE_BENCH_ROUNDS"); rounds > 0) {
        benchmark->Iterations(rounds);
    }
}

} // namespace

BENCHMARK(BM_NoteSave)->Apply(saveRounds);
