#pragma once

// Checks for one-line texts in boxes: whole while they fit, else cut after a word with "…".
#include "NotchCore/Support/L10n.h"
#include "QtPrinters.h"

#include <QFontMetricsF>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace quillmere::test {

// Puts the tests' language (Russian) back when a test that switches it ends.
struct LanguageReset {
    ~LanguageReset() { L10n::setLanguage(L10n::Language::russian); }
};

// `shown` is what a box `room` points wide shows of `full` in the font of `metrics`: all of it
// while it fits; else the longest run of whole words that fits with "…" after it (part of the
// first word only when not even that word fits).
inline testing::AssertionResult showsFitted(const QString& full, const QString& shown,
                                            const QFontMetricsF& metrics, double room) {
    constexpr double slack = 0.01;
    const QString ellipsis(QChar(0x2026));
    const QString line = full.simplified();
    const auto fits = [&](const QString& text) {
        return metrics.horizontalAdvance(text) <= room + slack;
    };
    const auto says = [&] {
        return QStringLiteral("\"%1\" shows \"%2\" in %3 points (whole %4)")
            .arg(line, shown)
            .arg(room, 0, 'f', 1)
            .arg(metrics.horizontalAdvance(line), 0, 'f', 1)
            .toStdString();
    };
    if (fits(line)) {
        return shown == line ? testing::AssertionSuccess()
                             : testing::AssertionFailure() << "elided while it fits: " << says();
    }
    if (!shown.endsWith(ellipsis)) {
        return testing::AssertionFailure() << "cut without an ellipsis: " << says();
    }
    if (!fits(shown)) {
        return testing::AssertionFailure() << "wider than its box: " << says();
    }
    const QString head = shown.chopped(1);
    if (!line.startsWith(head) || head.size() >= line.size()) {
        return testing::AssertionFailure() << "not the start of the text: " << says();
    }
    const QChar next = line.at(head.size());
    const bool atWord = !head.isEmpty() && (next.isSpace() || next.isPunct());
    const QString firstWord = line.section(QLatin1Char(' '), 0, 0);
    const bool firstWordTooLong = !fits(firstWord + ellipsis);
    if (!atWord && !(firstWordTooLong && firstWord.startsWith(head))) {
        return testing::AssertionFailure() << "cut within a word: " << says();
    }
    // Not shorter than it needs to be: the next whole word would not fit.
    qsizetype end = head.size();
    while (end < line.size() && !line.at(end).isLetterOrNumber()) {
        ++end;
    }
    while (end < line.size() && line.at(end).isLetterOrNumber()) {
        ++end;
    }
    if (atWord && end < line.size() && fits(line.left(end) + ellipsis)) {
        return testing::AssertionFailure() << "elided sooner than it needs to be: " << says();
    }
    return testing::AssertionSuccess();
}

// The rightmost device-pixel column in `area` (device pixels) that holds ink (alpha above a
// faint edge), or -1.
inline int inkRight(const QImage& image, const QRect& area) {
    const QRect bounds = area.intersected(image.rect());
    for (int x = bounds.right(); x >= bounds.left(); --x) {
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 24) {
                return x;
            }
        }
    }
    return -1;
}

} // namespace quillmere::test
