#include "NotchUI/Components/BidiBalance.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FittedText.h"
#include "NotchUI/Design/Fonts.h"
#include "QtPrinters.h"
#include "TextFit.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

const QString ellipsis(QChar(0x2026));

// `line` elided by measuring all of it and every run of its words, for lines whose words are
// parted by spaces alone: the longest run that fits with the ellipsis, else a cut within the first
// word.
QString elidedMeasuringAll(const QString& line, const QFontMetricsF& metrics, double width) {
    if (ElidedText::fits(line, metrics, width)) {
        return line;
    }
    if (!ElidedText::fits(ellipsis, metrics, width)) {
        return {};
    }
    QString best;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    for (qsizetype end = words.toNextBoundary(); end > 0; end = words.toNextBoundary()) {
        if (!(words.boundaryReasons() & QTextBoundaryFinder::EndOfItem) || end == line.size()) {
            continue;
        }
        const QString run = line.left(end).trimmed();
        if (!run.isEmpty() && ElidedText::fits(run + ellipsis, metrics, width)) {
            best = run;
        }
    }
    if (!best.isEmpty()) {
        return best + ellipsis;
    }
    const QString cut = metrics.elidedText(line, Qt::ElideRight, width + 0.01);
    return ElidedText::fits(cut, metrics, width) ? cut : ellipsis;
}

} // namespace

// Cuts fall after whole words, with no dangling mark before the ellipsis; a first word that
// alone is too long is cut within; a text that fits, even by a hair, stays whole.
TEST(ElidedText, CutsAfterTheLastWholeWordThatFits) {
    const QFont font = Fonts::font(11, QFont::Normal);
    const QFontMetricsF metrics(font);
    const auto room = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    const struct {
        QString text;
        double width;
        QString shown;
    } cases[] = {
        {"Время вышло", room("Время вышло"), "Время вышло"},
        {"Время вышло", room("Время вышло") - 0.005, "Время вышло"},
        {"Время вышло", room("Время вышло") - 1, "Время" + ellipsis},
        {"Модель распознавания не найдена", room("Модель распознавания" + ellipsis),
         "Модель распознавания" + ellipsis},
        {"Модель распознавания не найдена", room("Модель распознавания" + ellipsis) - 0.5,
         "Модель" + ellipsis},
        {"Первое, второе и третье", room("Первое, второе" + ellipsis) - 0.5, "Первое" + ellipsis},
        {"Сверхдлинноеслово и ещё", room("Сверх" + ellipsis) + 0.2, "Сверх" + ellipsis},
        {"Слово", room(ellipsis), ellipsis},
        {"Слово", room(ellipsis) - 0.5, QString()},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        const QString shown = ElidedText::elide(c.text, font, c.width);
        EXPECT_EQ(shown, c.shown) << c.text.toStdString() << " in " << c.width;
        if (!shown.isEmpty() && c.width > 0) {
            EXPECT_TRUE(test::showsFitted(c.text, shown, metrics, c.width))
                << c.text.toStdString() << " in " << c.width;
        }
    }
}

// In a line of many words, the cut falls after the last word that fits, for every width: at the
// first word, in the middle, and just before the whole line.
TEST(ElidedText, ALongLineIsCutAfterItsLastWordThatFitsAtEveryWidth) {
    const QFont font = Fonts::font(11, QFont::Normal);
    const QFontMetricsF metrics(font);
    QStringList words;
    for (int i = 0; i < 60; ++i) {
        words << QStringLiteral("слово%1,").arg(i);
    }
    const QString line = words.join(u' ');
    for (qsizetype count = 1; count < words.size(); ++count) {
        QString head = words.mid(0, count).join(u' ');
        head.chop(1); // the comma would dangle before the ellipsis
        const double room = metrics.horizontalAdvance(head + ellipsis);
        EXPECT_EQ(ElidedText::elide(line, font, room), head + ellipsis) << count;
        EXPECT_EQ(ElidedText::elide(line, font, room + 1), head + ellipsis) << count;
    }
}

// A line many times the width is elided by measuring a head of it; what shows is what measuring
// all of it would give, at every width, wherever the head ends.
TEST(ElidedText, ALongLineShowsWhatMeasuringAllOfItWouldGive) {
    const QString words = QString::fromUtf8("строка текста с числом 12345 / ").repeated(40);
    const QString emoji = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467 ");
    const QString lines[] = {
        QString(),
        QStringLiteral("Короткая"),
        words,
        words.left(63),
        words.left(64),
        words.left(65),
        QString(300, QChar(u'ж')),                                // one word longer than any row
        QString(200, QChar(u'i')),                                // narrow letters
        QString::fromUtf8("x").repeated(63) + emoji.repeated(40), // a pair split at the cut
        emoji.repeated(60),                                       // many code units a glyph
        QString(500, QChar(0x0301)) + words,                      // marks of no width first
    };
    for (const QFont& font : {Fonts::font(13, QFont::Normal), Fonts::font(11, QFont::Normal)}) {
        const QFontMetricsF metrics(font);
        for (const double width : {0.0, 8.0, 120.0, 340.5, 2000.0}) {
            for (const QString& line : lines) {
                EXPECT_EQ(ElidedText::elide(line, metrics, width),
                          elidedMeasuringAll(line, metrics, width))
                    << "width " << width << ", line of " << line.size();
            }
        }
    }
}

// A line too wide even at the smallest size is measured by a head of it and elided at that size,
// at the end by a word or elsewhere by a character; one that fits stays whole at its size.
TEST(FittedText, ALongLineShowsWhatMeasuringAllOfItWouldGive) {
    const QFont font = Fonts::font(13, QFont::Normal);
    const QFont least = FittedText::smallest(font, 0.8);
    ASSERT_EQ(least.pixelSize(), 11);
    const QFontMetricsF leastMetrics(least);
    const QString words = QString::fromUtf8("строка текста с числом 12345 / ").repeated(40);
    for (const QString& line : {words, QString(300, QChar(u'ж')), words.left(65)}) {
        for (const double width : {0.0, 8.0, 120.0, 200.5}) {
            const FittedText right = FittedText::fit(line, font, width, 0.8);
            EXPECT_EQ(right.font, least) << width;
            EXPECT_EQ(right.text, elidedMeasuringAll(line, leastMetrics, width)) << width;
            const FittedText left = FittedText::fit(line, font, width, 0.8, Qt::ElideLeft);
            EXPECT_EQ(left.text, leastMetrics.elidedText(line, Qt::ElideLeft, width)) << width;
        }
    }
    const QString shortLine = words.left(40);
    const double whole = QFontMetricsF(font).horizontalAdvance(shortLine);
    EXPECT_EQ(FittedText::fit(shortLine, font, whole, 0.8).text, shortLine);
    EXPECT_EQ(FittedText::fit(shortLine, font, whole, 0.8).font, font);
}

// Shrinking a line keeps it whole where it can; eliding it then cuts by a word.
TEST(FittedText, ShrinksThenElidesByAWord) {
    const QFont font = Fonts::font(20, QFont::Normal);
    const QString text = QStringLiteral("Запись остановлена без звука");
    const double whole = QFontMetricsF(font).horizontalAdvance(text);

    const FittedText shrunk = FittedText::fit(text, font, whole * 0.9, 0.8);
    EXPECT_EQ(shrunk.text, text);
    EXPECT_LT(shrunk.font.pixelSize(), 20);

    const FittedText elided = FittedText::fit(text, font, whole * 0.5, 0.8);
    EXPECT_EQ(elided.font.pixelSize(), 16);
    EXPECT_TRUE(test::showsFitted(text, elided.text, QFontMetricsF(elided.font), whole * 0.5))
        << elided.text.toStdString();
}

// The label asks for its whole line, rounded up, so a layout with room never elides it; squeezed,
// it elides by a word and reports the whole text.
TEST(ElidedLabel, AsksForItsWholeLineAndGivesWayByAWord) {
    ElidedLabel label(Fonts::font(11, QFont::Normal), Qt::white);
    label.setText(QStringLiteral("Выбрано: 2"));
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), QStringLiteral("Выбрано: 2"));

    label.setText(QStringLiteral("Готово к диктовке\nпо горячей клавише"));
    EXPECT_EQ(label.shownText().left(6), QStringLiteral("Готово")) << "squeezed at its old width";
    label.resize(label.sizeHint());
    EXPECT_EQ(label.shownText(), QStringLiteral("Готово к диктовке по горячей клавише"));
    label.resize(label.sizeHint().width() / 2, label.height());
    EXPECT_TRUE(test::showsFitted(label.text(), label.shownText(), QFontMetricsF(label.font()),
                                  label.width()))
        << label.shownText().toStdString();
    EXPECT_EQ(label.minimumSizeHint().width(), 0);

    // What it shows follows a larger font at the same width, and the same text again.
    const QString half = label.shownText();
    label.setFont(Fonts::font(30, QFont::Normal));
    EXPECT_TRUE(test::showsFitted(label.text(), label.shownText(), QFontMetricsF(label.font()),
                                  label.width()))
        << label.shownText().toStdString();
    EXPECT_NE(label.shownText(), half);
    label.setFont(Fonts::font(11, QFont::Normal));
    EXPECT_EQ(label.shownText(), half);
}

// A line is measured as far as the limit asked for: exactly when narrower, else the limit.
TEST(ElidedText, AdvanceUpToALimitMeasuresNoFurther) {
    const QFontMetricsF metrics(Fonts::font(11, QFont::Normal));
    const QString words = QStringLiteral("Песня для замера ");
    for (const QString& line : {QString(), words, words.repeated(8), words.repeated(30000)}) {
        const double whole = metrics.horizontalAdvance(line);
        for (const double limit : {0.0, 50.0, 1000.0, ElidedText::widestLine}) {
            EXPECT_DOUBLE_EQ(ElidedText::advanceUpTo(line, metrics, limit), std::min(limit, whole))
                << line.size() << " " << limit;
        }
    }
}

// However long its text, the label asks for no more than any layout holds, measured only that
// far, and shows what eliding all of it would.
TEST(ElidedLabel, ALongTextAsksForTheWidestLayoutAtMost) {
    const QFont font = Fonts::font(11, QFont::Normal);
    ElidedLabel label(font, Qt::white);
    const QString words = QStringLiteral("Песня для замера ").repeated(30000);
    label.setText(words);
    EXPECT_EQ(label.sizeHint().width(), ElidedText::widestLine);
    label.resize(200, label.sizeHint().height());
    EXPECT_EQ(label.shownText(), ElidedText::elide(words, QFontMetricsF(font), 200));
    label.setText(QStringLiteral("Песня"));
    EXPECT_EQ(label.sizeHint().width(), ElidedText::boxWidth(QStringLiteral("Песня"), font));
}

namespace {

// Whether every override, embedding and isolate `text` opens is closed in it, and it closes
// none it did not open. A pop of an isolate also ends what was opened inside the isolate.
bool closesWhatItOpens(QStringView text) {
    QString open;
    const auto isolate = [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2068; };
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if ((unit >= 0x202A && unit <= 0x202E && unit != 0x202C) || isolate(c)) {
            open += c;
        } else if (unit == 0x202C) {
            if (open.isEmpty() || isolate(open.back())) {
                return false;
            }
            open.chop(1);
        } else if (unit == 0x2069) {
            qsizetype at = open.size();
            while (at > 0 && !isolate(open.at(at - 1))) {
                --at;
            }
            if (at == 0) {
                return false;
            }
            open.truncate(at - 1);
        }
    }
    return open.isEmpty();
}

// A format character that closes nothing: a control that opens, a joiner, a mark.
bool stray(QChar c) {
    return c.category() == QChar::Other_Format && c.unicode() != 0x202C && c.unicode() != 0x2069;
}

// The text without its format characters (directional controls, joiners): what it shows.
QString withoutControls(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Format) {
            out += c;
        }
    }
    return out;
}

} // namespace

// Qt's elision keeps the directional controls of what it cut away beside the "…": a stray
// override after it, or an override left open over the "…" and what follows. Each side of the
// "…" closes what it opens, a part after a cut opens again what was open there, and no format
// character dangles by the "…". Qt's cut is found where the elision cuts, with the direction mark
// Qt may put after its "…", which stays; the text's own ellipses are text.
TEST(BidiBalance, EachSideOfTheEllipsisClosesWhatItOpens) {
    constexpr auto right = Qt::ElideRight;
    constexpr auto left = Qt::ElideLeft;
    constexpr auto middle = Qt::ElideMiddle;
    const struct {
        const char* text;
        Qt::TextElideMode mode;
        const char* elided; // as Qt elides it
        const char* shown;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz\u202E", right, "abcdefghijkl…\u202E", "abcdefghijkl…"},
        {"\u202Eabcdefghijklmnopqrstuvwxyz\u202C end", right, "\u202Eabcdefghijklm…\u202C",
         "\u202Eabcdefghijklm\u202C…"},
        {"abcdef\u202Eghijklmnopqrstuvw\u202Cxyz tail end", middle, "abcdef\u202Eg…tail end",
         "abcdef\u202Eg\u202C…tail end"},
        {"abcdef\u202Eghijklmnopqrstuvw\u202Cxyz tail end", left, "\u202E…tuvw\u202Cxyz tail end",
         "…\u202Etuvw\u202Cxyz tail end"},
        {"abc \u202Edefghijklmnopqrstuvwxyz", left, "\u202E…pqrstuvwxyz",
         "…\u202Epqrstuvwxyz\u202C"},
        {"abc \u202Edefghijklmnopqrstuvwxyz", middle, "abc \u202E…vwxyz", "abc …\u202Evwxyz\u202C"},
        {"ab\u2067cd\u202Eefgh\u2069ij", right, "ab\u2067cd\u202Ee…",
         "ab\u2067cd\u202Ee\u202C\u2069…"},
        {"a\u200Dbcdefgh", right, "a\u200D…", "a…"},
        {"a…b\u202Ecdefgh", right, "a…b\u202Ecd…", "a…b\u202Ecd\u202C…"},
        {"plain text here", right, "plain…", "plain…"},
        // Not of Qt's shape: Qt's text, balanced.
        {"weird", right, "x\u202E…y", "x…\u202Ey\u202C"},
        // A direction mark after Qt's "…" is part of the cut, at every place of it.
        {"\u202Eabcdefghijklmnopqrstuvwxyz\u202C end", right, "\u202Eabcdefghijklm…\u200F\u202C",
         "\u202Eabcdefghijklm\u202C…\u200F"},
        {"abcdefghijklmnopqrstuvwxyz\u202E", right, "abcdefghijkl…\u200E\u202E",
         "abcdefghijkl…\u200E"},
        {"abcdef\u202Eghijklmnopqrstuvw\u202Cxyz tail end", left,
         "\u202E…\u200Etuvw\u202Cxyz tail end", "…\u200E\u202Etuvw\u202Cxyz tail end"},
        {"abc \u202Edefghijklmnopqrstuvwxyz", middle, "abc \u202E…\u200Fvwxyz",
         "abc …\u200F\u202Evwxyz\u202C"},
        {"\u2067abcdefghijklmnopqrstuvwxyz\u2069 end", left, "\u2067…\u200Frstuvwxyz\u2069 end",
         "…\u200F\u2067rstuvwxyz\u2069 end"},
        // The text's own "…" before Qt's cut is not the cut, nor what follows it a kept end.
        {"\u202Eab…cdefghcd…", right, "\u202Eab…cd…", "\u202Eab…cd\u202C…"},
        {"ab…c\u202Eqrstuvwc…wxyz", middle, "ab…c…wxyz", "ab…c…\u202Ewxyz\u202C"},
        {"ab…c\u202Eqrstuvwc…wxyz", middle, "ab…c…\u200Fwxyz", "ab…c…\u200F\u202Ewxyz\u202C"},
        // ...nor is one after Qt's cut at the start.
        {"\u202Eabcdef…ghij…kl\u202C", left, "\u202E…ghij…kl\u202C", "…\u202Eghij…kl\u202C"},
        // Qt joins its "…" to an Arabic letter on either side with a joiner, which belongs to
        // the cut: the line's own "…" stays text.
        {"مرحبا بالعالم… هذا نص عربي طويل جدا يتم اختصاره في الوسط… والنهاية هنا", middle,
         "مرحبا بالعالم… هذ\u200D…\u200Dوسط… والنهاية هنا", "مرحبا بالعالم… هذ…وسط… والنهاية هنا"},
        {"مرحبا بالعالم… هذا نص عربي طويل جدا يتم اختصاره في الوسط… والنهاية هنا", left,
         "…\u200Dط… والنهاية هنا", "…ط… والنهاية هنا"},
        {"مرحبا بالعالم… هذا نص عربي طويل جدا يتم اختصاره في الوسط… والنهاية هنا", right,
         "مرحبا بالعالم… ه\u200D…", "مرحبا بالعالم… ه…"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString shown = BidiBalance::rejoined(text, QString::fromUtf8(c.elided), c.mode);
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.elided;
    }
}

// Every elision, at the end by a word or by a character, in the middle or at the start, leaves
// the "…" outside any override, each side balanced, and no format character by the "…".
TEST(ElidedText, DirectionalControlsStayOnTheirSideOfTheEllipsis) {
    const QFont font = Fonts::font(11, QFont::Normal);
    const QFontMetricsF metrics(font);
    const QString texts[] = {
        QString::fromUtf8("Время \u202Eвышло совсем\u202C и ещё немного слов"),
        QString::fromUtf8("\u202Eабвгдеёжзийклмнопрстуфхцчшщ"),
        QString::fromUtf8("отчёт \u202Eтдп.exe за прошлый месяц\u202E"),
        QString::fromUtf8("фото\u2067 \u202Eгпж\u2069.exe и ещё\u200D"),
    };
    for (const QString& text : texts) {
        const double whole = metrics.horizontalAdvance(text);
        for (const double share : {0.25, 0.5, 0.75}) {
            const double width = whole * share;
            const std::pair<const char*, QString> results[] = {
                {"by a word", ElidedText::elide(text, metrics, width)},
                {"in the middle",
                 ElidedText::elideByCharacter(text, metrics, width, Qt::ElideMiddle)},
                {"at the start", ElidedText::elideByCharacter(text, metrics, width, Qt::ElideLeft)},
                {"at the end", ElidedText::elideByCharacter(text, metrics, width, Qt::ElideRight)},
            };
            for (const auto& [how, shown] : results) {
                SCOPED_TRACE(std::string(how) + " in " + std::to_string(width));
                const qsizetype mark = shown.indexOf(ellipsis);
                ASSERT_GE(mark, 0) << shown.toStdString();
                EXPECT_TRUE(closesWhatItOpens(QStringView(shown).left(mark)))
                    << shown.toStdString();
                EXPECT_TRUE(closesWhatItOpens(QStringView(shown).mid(mark + 1)))
                    << shown.toStdString();
                EXPECT_FALSE(mark > 0 && stray(shown.at(mark - 1))) << shown.toStdString();
                EXPECT_FALSE(stray(shown.back())) << shown.toStdString();
                const QString visible = withoutControls(text);
                EXPECT_TRUE(visible.startsWith(withoutControls(shown.left(mark))))
                    << shown.toStdString();
                EXPECT_TRUE(visible.endsWith(withoutControls(shown.mid(mark + 1))))
                    << shown.toStdString();
                EXPECT_TRUE(ElidedText::fits(shown, metrics, width)) << shown.toStdString();
            }
        }
    }
}

// A middle-elided label (a file's name on the shelf) keeps its "…" outside the name's override.
TEST(ElidedLabel, AMiddleCutClosesTheOverrideBeforeTheEllipsis) {
    ElidedLabel label(Fonts::font(11, QFont::Normal), Qt::white, Qt::ElideMiddle);
    const QString name = QString::fromUtf8("о\u202Eтпуск-фото-летом-gpj.exe");
    label.setText(name);
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    const QString shown = label.shownText();
    const qsizetype mark = shown.indexOf(ellipsis);
    ASSERT_GE(mark, 0) << shown.toStdString();
    EXPECT_TRUE(closesWhatItOpens(QStringView(shown).left(mark))) << shown.toStdString();
    EXPECT_TRUE(closesWhatItOpens(QStringView(shown).mid(mark + 1))) << shown.toStdString();
}
