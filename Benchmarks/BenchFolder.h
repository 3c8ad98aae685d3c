#pragma once

#include <QCoreApplication>
#include <QString>

// Where a benchmark puts its files: beside the benchmark (the build tree, a local disk), or in
// QUILLMERE_BENCH_DIR.
inline QString benchFolder() {
    const QString chosen = qEnvironmentVariable("QUILLMERE_BENCH_DIR");
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() : chosen;
}
