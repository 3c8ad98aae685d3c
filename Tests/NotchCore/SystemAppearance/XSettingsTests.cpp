// The X settings manager's block: the theme's name out of it, and nothing out of a broken one.
#include "NotchCore/System/XSettings.h"
#include "QtPrinters.h"
#include "XSettingsBlock.h"

#include <gtest/gtest.h>

#include <optional>

using namespace quillmere;
using quillmere::test::XSettingsBlock;

namespace {

const QString themeKey = QLatin1String(XSettings::themeNameKey);

// One block and the theme the reader must give for it; none means no name at all, which differs
// from an empty name.
struct BlockCase {
    const char* name;
    QByteArray data;
    std::optional<QString> theme;
};

// A full block with the theme among other settings, cut to `size` bytes.
QByteArray cut(qsizetype size) {
    // The full block is 52 bytes: 12 of header, 4 of type, pad and name length, 16 for the padded
    // 13-byte name, 4 of serial, 4 of value length and 12 of value.
    return XSettingsBlock().string("Net/ThemeName", "Adwaita-dark").bytes().left(size);
}

} // namespace

TEST(XSettingsBlock, TheThemeNameIsFoundAndABrokenBlockGivesNothing) {
    const QByteArray typical = XSettingsBlock()
                                   .integer("Net/DoubleClickTime", 400)
                                   .color("Gtk/ColorPalette")
                                   .string("Gtk/FontName", "Cantarell 11")
                                   .string("Net/ThemeName", "Adwaita-dark")
                                   .string("Net/IconThemeName", "Adwaita")
                                   .bytes();
    // Each broken copy changes one field of the known layout: the byte-order byte at 0, and in the
    // 44-byte block for "Arc" the type at 12, the name length at 14 and 15, and the value length
    // at 36 to 39.
    QByteArray unknownOrder = typical;
    unknownOrder[0] = 2;
    QByteArray unknownType = XSettingsBlock().string("Net/ThemeName", "Arc").bytes();
    unknownType[12] = 9;
    QByteArray nameTooLong = XSettingsBlock().string("Net/ThemeName", "Arc").bytes();
    // The name length becomes 65535, far past the end of the block.
    nameTooLong[14] = char(0xff);
    nameTooLong[15] = char(0xff);
    QByteArray valueTooLong = XSettingsBlock().string("Net/ThemeName", "Arc").bytes();
    // The little-endian value length becomes 0x7f0000ff, still positive as a signed 32-bit number
    // yet far past the end.
    valueTooLong[36] = char(0xff);
    valueTooLong[39] = char(0x7f);
    // cut(11) stops one byte short of the header, cut(20) stops inside the name at 16 to 31, and
    // the last cut drops the final four value bytes (48 of 52); cut(1000) is the whole block,
    // since left() keeps everything when asked for more.
    const BlockCase cases[] = {
        {"among others", typical, QStringLiteral("Adwaita-dark")},
        {"big-endian", XSettingsBlock(true).integer("A", 1).string("Net/ThemeName", "Yaru").bytes(),
         QStringLiteral("Yaru")},
        {"UTF-8 name", XSettingsBlock().string("Net/ThemeName", "Тема-dark").bytes(),
         QStringLiteral("Тема-dark")},
        {"empty name", XSettingsBlock().string("Net/ThemeName", "").bytes(), QString()},
        {"first of two",
         XSettingsBlock().string("Net/ThemeName", "A").string("Net/ThemeName", "B").bytes(),
         QStringLiteral("A")},
        {"missing", XSettingsBlock().string("Net/IconThemeName", "Adwaita-dark").bytes(),
         std::nullopt},
        {"not a string", XSettingsBlock().integer("Net/ThemeName", 1).bytes(), std::nullopt},
        {"no settings", XSettingsBlock().bytes(), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"header only, cut", cut(11), std::nullopt},
        {"cut in the name", cut(20), std::nullopt},
        {"cut in the value", cut(cut(1000).size() - 4), std::nullopt},
        {"more entries than bytes", XSettingsBlock().string("Net/ThemeName", "Arc").bytes(1000000),
         std::nullopt},
        {"more entries than there are", XSettingsBlock().string("Net/ThemeName", "Arc").bytes(2),
         std::nullopt},
        {"unknown byte order", unknownOrder, std::nullopt},
        {"unknown type", unknownType, std::nullopt},
        {"name longer than the block", nameTooLong, std::nullopt},
        {"value longer than the block", valueTooLong, std::nullopt},
        {"too large",
         XSettingsBlock().string("Net/ThemeName", QByteArray(XSettings::maxBytes, 'a')).bytes(),
         std::nullopt},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XSettings::string(c.data, themeKey), c.theme);
    }
}

// Random bytes never crash the reader, whatever they claim, and name no theme. A real block with
// bytes changed names no theme or one no longer than the value it held, and the theme itself when
// the changes left it as it was.
TEST(XSettingsBlock, NoiseNeverCrashesAndNamesNoTheme) {
    // A fixed seed makes every run draw the same bytes, so a failing round repeats; each draw is
    // bits 16 to 23 of the state.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return char(state >> 16);
    };
    const QString theme = QStringLiteral("Adwaita-dark");
    const QByteArray real = XSettingsBlock().string("Net/ThemeName", theme.toUtf8()).bytes();
    int unchanged = 0;
    int named = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray data = real;
        // One to four bytes change per round; one draw picks the position and the next the new
        // byte, which may equal the old one and leave the block as it was.
        for (int flips = 0; flips < 1 + round % 4; ++flips) {
            data[std::uint8_t(next()) % data.size()] = next();
        }
        const std::optional<QString> read = XSettings::string(data, themeKey);
        if (data == real) {
            ++unchanged;
            EXPECT_EQ(read, theme) << round;
        } else if (read) {
            ++named;
            EXPECT_LE(read->size(), theme.size()) << round;
        }
        // Pure noise of 0 to 96 bytes must never yield a name.
        QByteArray noise;
        for (int i = 0; i < round % 97; ++i) {
            noise.append(next());
        }
        EXPECT_EQ(XSettings::string(noise, themeKey), std::nullopt) << round;
    }
    // Both kinds of changed block came up, so both properties were tried.
    EXPECT_GT(named, 0);
    EXPECT_LT(unchanged + named, 2000);
}

TEST(XSettingsBlock, DarkThemesAreThoseNamedSo) {
    // These count as dark despite differing case and a trailing space; below, "dark" at the start
    // or inside a longer word does not.
    for (const char* name : {"Adwaita-dark", "Arc-Dark", "Yaru-dark ", "Breeze-DARK"}) {
        EXPECT_TRUE(XSettings::isDarkTheme(QString::fromUtf8(name))) << name;
    }
    for (const char* name : {"Adwaita", "Darkish", "dark-blue", "", "Arc-Darker"}) {
        EXPECT_FALSE(XSettings::isDarkTheme(QString::fromUtf8(name))) << name;
    }
}
