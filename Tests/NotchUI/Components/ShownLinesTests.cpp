#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/ShownLines.h"
#include "NotchUI/Design/Fonts.h"
#include "QtPrinters.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The lines a row shows, found by laying out the whole text: each of the first `limit` lines
// trimmed, the last one, when more follows, all the rest on one line elided.
QStringList linesOfWholeText(const QString& text, const QFont& font, double width, int limit) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QList<QTextLine> lines;
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        lines << line;
    }
    layout.endLayout();
    QStringList shown;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        QString piece = text.mid(line.textStart(), line.textLength());
        if (i == lines.size() - 1 && line.textStart() + line.textLength() < text.size()) {
            piece = ElidedText::elide(text.mid(line.textStart()).simplified(), QFontMetricsF(font),
                                      width);
        }
        shown << piece.trimmed();
    }
    return shown;
}

QString repeated(const QString& part, qsizetype length) {
    QString text;
    while (text.size() < length) {
        text += part;
    }
    text.truncate(length);
    return text;
}

} // namespace

// Whatever the text, the row shows the lines the whole text would give it, from a head that
// costs what two lines hold, however long the text.
TEST(ShownLines, AreTheWholeTextsLinesFromAHeadOfIt) {
    const QFont font = Fonts::font(13, QFont::Normal);
    const struct {
        const char* what;
        QString text;
    } texts[] = {
        {"empty", QString()},
        {"a word", QStringLiteral("Привет")},
        {"a short sentence", QStringLiteral("Перезвоню после обеда, сейчас на встрече")},
        {"a dictation of 13,000 characters",
         repeated(QStringLiteral("Купить билеты на поезд до Казани на пятницу, вагон купе. "),
                  13000)},
        {"a long word", repeated(QStringLiteral("https://example.org/a/b/c?d=e&"), 5000)},
        {"line breaks", QStringLiteral("первая\nвторая\nтретья строка\n") +
                            repeated(QStringLiteral("ещё слова "), 3000)},
        {"runs of spaces", repeated(QStringLiteral("слово      \t  "), 4000)},
        {"ideographs", repeated(QStringLiteral("今日は会議があります。"), 4000)},
        {"surrogate pairs", repeated(QStringLiteral("😀 мир 𝒜𝒷𝒸 "), 4000)},
        {"right to left", repeated(QStringLiteral("שלום עולם "), 4000)},
    };
    for (const double width : {40.0, 180.0, 331.0}) {
        for (const auto& row : texts) {
            SCOPED_TRACE(std::string(row.what) + " at " + std::to_string(width));
            const ShownLines::Result shown = ShownLines::of(row.text, font, width, 2);
            EXPECT_EQ(shown.lines, linesOfWholeText(row.text, font, width, 2));
            // Two lines at these widths hold well under 300 characters; a head of at most 512
            // is laid out, twice at most besides the shorter heads tried.
            EXPECT_LE(shown.laidOut, 2048);
            // Laying a row out counts the same lines from less.
            const ShownLines::Count count = ShownLines::count(row.text, font, width, 2);
            EXPECT_EQ(count.lines, std::max<qsizetype>(1, shown.lines.size()));
            EXPECT_LE(count.laidOut, std::max(shown.laidOut, qsizetype(64)));
        }
    }
}

// A limit of one line shows the rest of the text elided on it; more lines show more.
TEST(ShownLines, ShowAsManyLinesAsTheLimitAllows) {
    const QFont font = Fonts::font(13, QFont::Normal);
    const QString text = repeated(QStringLiteral("Напомнить Ольге про отчёт и таблицы. "), 2000);
    for (const int limit : {1, 2, 3, 5}) {
        SCOPED_TRACE(limit);
        const ShownLines::Result shown = ShownLines::of(text, font, 200, limit);
        ASSERT_EQ(shown.lines.size(), limit);
        EXPECT_EQ(shown.lines, linesOfWholeText(text, font, 200, limit));
        EXPECT_TRUE(shown.lines.last().endsWith(ElidedText::ellipsis));
    }
}
