/*
 * Checks the symbol table and the icon drawing built on it. A text scan of the source tree
 * collects every symbol name the code draws or returns, and each must have a table entry. Every
 * entry and the fallback must put down ink from embedded SVG files that load. The icon composer
 * must order the battery levels by ink, tint every pixel, fall back on unknown names and draw
 * nothing for sizes that are not positive. A sheet of all symbols is then saved as a snapshot for
 * a person to look at.
 */
#include "NotchCore/System/BluetoothDeviceInfo.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/SymbolTable.h"
#include "QtPrinters.h"
#include "ViewTesting.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Sum of the alpha of every pixel: how much ink a symbol puts down.
double ink(const QImage& image) {
    // Summed in a double so that large images cannot overflow the total.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qAlpha(image.pixel(x, y));
        }
    }
    // Dividing by 255 turns the sum into fully covered pixels: eight opaque pixels give 8, and two
    // pixels at alpha 128 give about 1. So the "> 4" checks below ask for more than four pixels'
    // worth of coverage.
    return sum / 255;
}

// Symbol names in the sources: the literals in calls of anything that draws or picks a symbol or
// a glyph (`SymbolIcon::paint(...)`, `GlyphButton(...)`, `glyph(...)`, `Artwork(...)`), up to the
// end of the statement or the next brace, and the literals that functions picking a symbol
// (`symbol()`, `batterySymbol(...)`...) return. Comments are left out.
QSet<QString> symbolNamesInSources(QStringList* scannedFiles) {
    // When the variable is unset the root becomes "/Sources", the scan finds no files, and the
    // test's check on `scannedFiles` fails rather than passing with an empty set.
    const QString root = qEnvironmentVariable("QUILLMERE_SOURCE_DIR") + QStringLiteral("/Sources");
    // Matches a call whose name contains Glyph, glyph, Symbol or symbol, with an optional
    // `::member`, such as `SymbolIcon::paint(` or `batterySymbol(`. It also matches `Artwork(` and
    // `Artwork::paint(`.
    static const QRegularExpression drawCall(QStringLiteral(
        R"(\b\w*(?:[Gg]lyph|[Ss]ymbol)\w*(?:::\w+)?\s*\(|\bArtwork(?:::paint)?\s*\()"));
    // A definition header: a line that starts with a letter, a name containing symbol or Symbol, a
    // parameter list without `;`, `{` or `}`, an optional `const`, then the opening brace.
    // MultilineOption lets `^` match at each line start.
    static const QRegularExpression symbolFunction(
        QStringLiteral(R"(^[A-Za-z][^;{}\n]*\b\w*[sS]ymbol\w*\s*\([^;{}]*\)\s*(?:const\s*)?\{)"),
        QRegularExpression::MultilineOption);
    // Only `//` comments are stripped, so a name mentioned only in such a comment is not counted
    // as a use.
    static const QRegularExpression comment(QStringLiteral(R"(//[^\n]*)"));
    // Group 1 is the text of a plain or `u`-prefixed literal that starts with a lowercase letter
    // or digit and holds only lowercase letters, digits and dots.
    static const QRegularExpression literal(QStringLiteral(R"re(u?"([a-z0-9][a-z0-9.]*)")re"));
    static const QRegularExpression returnStatement(QStringLiteral(R"(\breturn\b[^;]*;)"));
    // Rejects literals the pattern above lets through but that are not dot-separated words, such
    // as "a..b" or "fill.". A name like "speaker.wave.2.fill" passes.
    static const QRegularExpression name(QStringLiteral(R"(^[a-z0-9]+(\.[a-z0-9]+)*$)"));

    QSet<QString> names;
    // The set drops duplicates, so a name used in many places is checked once.
    const auto collect = [&](QStringView text) {
        auto matches = literal.globalMatch(text);
        while (matches.hasNext()) {
            const QString found = matches.next().captured(1);
            if (name.match(found).hasMatch()) {
                names.insert(found);
            }
        }
    };
    for (const QString& target : {QStringLiteral("NotchCore"), QStringLiteral("NotchUI"),
                                  QStringLiteral("NotchVoice"), QStringLiteral("Quillmere")}) {
        QDirIterator files(root + QLatin1Char('/') + target,
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The table's own source is skipped so that names come from uses only; otherwise the
            // known-name checks in the test would pass on the table's entries alone.
            if (path.endsWith(QStringLiteral("/SymbolTable.cpp"))) {
                continue;
            }
            QFile file(path);
            // An unreadable file is skipped and is not recorded as scanned.
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            scannedFiles->append(path);
            const QString text = QString::fromUtf8(file.readAll()).remove(comment);
            auto calls = drawCall.globalMatch(text);
            while (calls.hasNext()) {
                const auto match = calls.next();
                // To the end of the statement; a definition or a block ends at its brace.
                static const QRegularExpression statementEnd(QStringLiteral("[;{]"));
                // The slice runs from the call's name to the next `;` or `{`, or to the end of the
                // text if there is none. For `SymbolIcon::paint(p, r, u"bell", 16, c);` it covers
                // the whole call, and "bell" is collected.
                const qsizetype end = text.indexOf(statementEnd, match.capturedEnd());
                collect(QStringView(text).mid(match.capturedStart(), (end < 0 ? text.size() : end) -
                                                                         match.capturedStart()));
            }
            auto functions = symbolFunction.globalMatch(text);
            while (functions.hasNext()) {
                const auto match = functions.next();
                // Starts at depth 1 for the header's brace and stops one past the matching closing
                // brace, so nested blocks stay inside the body.
                int depth = 1;
                qsizetype i = match.capturedEnd();
                for (; i < text.size() && depth > 0; ++i) {
                    depth += text[i] == QLatin1Char('{') ? 1 : text[i] == QLatin1Char('}') ? -1 : 0;
                }
                const QString body = text.mid(match.capturedEnd(), i - match.capturedEnd());
                // Only literals inside `return` statements of the body count, such as `return
                // u"hourglass";`. Other literals in the function are ignored.
                auto returns = returnStatement.globalMatch(body);
                while (returns.hasNext()) {
                    collect(returns.next().capturedView());
                }
            }
        }
    }
    return names;
}

} // namespace

TEST(SymbolTable, EverySymbolTheCodeUsesHasAnEntry) {
    QStringList scanned;
    const QSet<QString> used = symbolNamesInSources(&scanned);
    // Guards against a scan that found no files, which would otherwise leave nothing missing and
    // pass.
    ASSERT_FALSE(scanned.isEmpty());
    // The scan reaches both kinds of use: record functions and drawing calls.
    for (const char* known :
         {"tray.full", "speaker.wave.2.fill", "hourglass", "app.badge", "switch.2", "music.note"}) {
        EXPECT_TRUE(used.contains(QString::fromLatin1(known))) << known;
    }
    // Collects the names the code uses that have no entry in the table.
    QStringList missing;
    for (const QString& symbol : used) {
        if (!SymbolTable::contains(symbol)) {
            missing << symbol;
        }
    }
    // The device symbol is picked from a table of name words, which the scan cannot read.
    for (const char* device : {"AirPods Max", "AirPods Pro", "AirPods", "Magic Mouse",
                               "Pebble M350", "Magic Keyboard", "Headset"}) {
        // Each device name is checked twice, once with `left` unset and once with it set to 50, so
        // that both cases of that field reach the symbol choice.
        for (const bool earbuds : {false, true}) {
            BluetoothDeviceInfo info;
            info.name = QString::fromLatin1(device);
            if (earbuds) {
                info.left = 50;
            }
            if (!SymbolTable::contains(info.symbol())) {
                missing << info.symbol();
            }
        }
    }
    // A device can yield the same symbol in both passes. Sorting keeps the failure message the
    // same from run to run.
    missing.removeDuplicates();
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
}

TEST(SymbolTable, EveryEntryDrawsFromEmbeddedIcons) {
    // Starts from the fallback's layers, so the fallback's icons are checked for valid SVG along
    // with every entry's.
    QList<SymbolTable::Layer> layers = SymbolTable::fallback();
    for (const QString& symbol : SymbolTable::names()) {
        layers << *SymbolTable::layers(symbol);
        const QImage image = SymbolIcon::image(symbol, 16, Qt::white, 1);
        // ASSERT ends the test at the first symbol that renders nothing.
        ASSERT_FALSE(image.isNull()) << symbol.toStdString();
        EXPECT_GT(ink(image), 4) << symbol.toStdString();
    }
    for (const auto& layer : layers) {
        const QString path = SymbolTable::iconPath(layer.icon);
        // Each layer's icon must load as a valid SVG from its path.
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/Icons/LICENSE")));
}

TEST(SymbolIcon, ComposesTintsAndFallsBack) {
    // Battery levels are composed from the outline and part of the full bar: more charge, more
    // ink.
    const auto inkOf = [](const char* symbol) {
        // All levels are drawn at the same size, colour and ratio, so their ink totals compare
        // directly.
        return ink(SymbolIcon::image(QString::fromLatin1(symbol), 32, Qt::black, 1));
    };
    EXPECT_LT(inkOf("battery.0percent"), inkOf("battery.25percent"));
    EXPECT_LT(inkOf("battery.25percent"), inkOf("battery.50percent"));
    EXPECT_LT(inkOf("battery.50percent"), inkOf("battery.75percent"));
    EXPECT_LT(inkOf("battery.75percent"), inkOf("battery.100percent"));
    EXPECT_GT(inkOf("bell.badge"), inkOf("bell"));

    // Every pixel takes the tint; coverage only changes the alpha.
    const QImage red = SymbolIcon::image(QStringLiteral("bolt.fill"), 24, QColor(255, 0, 0), 2);
    // The image's pixel size is the size times the ratio: 24 × 2 = 48.
    EXPECT_EQ(red.width(), 48);
    EXPECT_EQ(red.devicePixelRatio(), 2);
    for (int y = 0; y < red.height(); ++y) {
        for (int x = 0; x < red.width(); ++x) {
            const QColor c = red.pixelColor(x, y);
            // Fully transparent pixels carry no colour worth checking. Every covered pixel must be
            // exactly the tint.
            if (c.alpha() > 0) {
                ASSERT_EQ(c.green(), 0);
                ASSERT_EQ(c.blue(), 0);
                ASSERT_EQ(c.red(), 255);
            }
        }
    }

    // An unknown name draws the fallback icon; sizes that are not positive draw nothing.
    EXPECT_GT(ink(SymbolIcon::image(QStringLiteral("no.such.symbol"), 16, Qt::black, 1)), 4);
    // Zero and NaN sizes both give a null image rather than an empty drawing.
    EXPECT_TRUE(SymbolIcon::image(QStringLiteral("bell"), 0, Qt::black, 1).isNull());
    EXPECT_TRUE(SymbolIcon::image(QStringLiteral("bell"), NAN, Qt::black, 1).isNull());
}

TEST(SymbolIcon, Snapshot) {
    const QStringList names = SymbolTable::names();
    const int columns = 10;
    const int cell = 28;
    // Rounds up so that a partial last row still gets a row: 23 names in 10 columns give (23 + 9)
    // / 10 = 3 rows.
    const int rows = (static_cast<int>(names.size()) + columns - 1) / columns;
    // The logical size is columns × cell by rows × cell, doubled in pixels for the ratio of 2 set
    // next.
    QImage sheet(QSize(columns * cell, rows * cell) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    // White symbols are drawn on black so that their shapes show in the saved sheet.
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    for (int i = 0; i < names.size(); ++i) {
        // Row-major cells: index 13 lands in column 3, row 1, at x 84, y 28.
        const QRectF box((i % columns) * cell, (i / columns) * cell, cell, cell);
        SymbolIcon::paint(painter, box, names[i], 16, Qt::white);
    }
    painter.end();
    // Only a failed save fails this test; the sheet is not compared with anything.
    EXPECT_TRUE(test::saveSnapshot(sheet, QStringLiteral("design-symbols")));
}
