/*
 * Checks that VoiceRowHeights, built from a 13-pixel body font and an 11-pixel caption font,
 * counts at a 300-pixel width the same lines as ShownLines::count with 2 as its last argument, for
 * texts chosen to trip a hand-made line count. It also checks that its age width is the caption
 * font's advance rounded up to a whole pixel.
 */
#include "NotchUI/Components/ShownLines.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/VoiceRowHeights.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;

namespace {

struct RowText {
    const char* what;
    QString text;
};

} // namespace

// The lines told from the characters' advances are the ones the text's layout gives, for the
// texts a history holds: the rows out of view then stand where they will show.
TEST(VoiceRowHeights, TellsTheLinesTheLayoutGives) {
    QFont body = Typo::body();
    body.setPixelSize(13);
    QFont caption = Typo::body();
    caption.setPixelSize(11);
    VoiceRowHeights heights(body, caption);
    const double width = 300;
    const QString sentence = QStringLiteral("Перезвоню после обеда");
    QString prose;
    // The 45-character sentence is appended until the size reaches 13,000, which takes 289 copies
    // and gives 13,005 characters ending in a space.
    while (prose.size() < 13000) {
        prose += QStringLiteral("Купить билеты на поезд до Казани на пятницу. ");
    }
    // The cases cover trailing spaces, wrapping, three kinds of explicit break, words wider than
    // the row, text with no spaces to break at, a character stored as a surrogate pair, and the
    // empty string.
    const QList<RowText> cases{
        {"a short sentence", sentence},
        {"spaces after it", sentence + QStringLiteral("      ")},
        {"a sentence that wraps", sentence + QStringLiteral(", а сейчас на встрече с партнёрами")},
        {"13,000 characters", prose},
        {"a line feed", QStringLiteral("Список\nхлеб")},
        {"a line separator",
         QStringLiteral("Список") + QChar::LineSeparator + QStringLiteral("хлеб")},
        {"a paragraph separator",
         QStringLiteral("Список") + QChar::ParagraphSeparator + QStringLiteral("хлеб")},
        {"one long word", QString(60, QChar(u'ж'))},
        {"one long word, then more", QString(60, QChar(u'ж')) + QStringLiteral(" и ещё")},
        {"no spaces at all",
         QStringLiteral("会議は午後三時から始まりますので資料を準備してください。"
                        "会議は午後三時から始まります")},
        {"beyond the first plane", QStringLiteral("Готово 🎉 отправил")},
        {"empty", QString()},
    };
    // The row's label is streamed into the failure message so a mismatch names its case.
    for (const RowText& row : cases) {
        EXPECT_EQ(heights.lines(row.text, width), ShownLines::count(row.text, body, width, 2).lines)
            << row.what;
    }
    // The comparison is exact, so ageWidth must round up with ceil, not round or truncate.
    EXPECT_EQ(heights.ageWidth(QStringLiteral("7 мин")),
              std::ceil(QFontMetricsF(caption).horizontalAdvance(QStringLiteral("7 мин"))));
}
