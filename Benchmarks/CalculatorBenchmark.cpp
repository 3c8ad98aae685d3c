// Evaluation speed of the calculator on long lines: the model evaluates its whole line on every
// keystroke.
#include "NotchCore/Tools/Calculator.h"

#include <benchmark/benchmark.h>

using namespace quillmere;

namespace {

// A line of about `size` characters as the calculator shows it: grouped numbers, decimal
// commas, display operators, brackets and percentages.
QString longLine(int size) {
    const QString piece = QString::fromUtf8("12 345,67×(89−0,5)÷3+4,2%−");
    QString line;
    while (line.size() + piece.size() < size) {
        line += piece;
    }
    line += QStringLiteral("1");
    return line;
}

void BM_EvaluateOneKibibyte(benchmark::State& state) {
    const QString line = longLine(1024);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Calculator::evaluate(line));
    }
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_EvaluateOneKibibyte);

void BM_EvaluateTypicalLine(benchmark::State& state) {
    const QString line = QString::fromUtf8("(1 250,5+380)×12%−7÷3");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Calculator::evaluate(line));
    }
}
BENCHMARK(BM_EvaluateTypicalLine);

void BM_Display(benchmark::State& state) {
    double value = -12345.678;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Calculator::display(value));
        value += 0.001;
    }
}
BENCHMARK(BM_Display);

} // namespace
