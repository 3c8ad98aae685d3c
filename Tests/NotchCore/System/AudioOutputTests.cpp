#include "NotchCore/System/AudioOutput.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(AudioOutput, ShortNameKeepsShortNamesAndFindsATellingWord) {
    const struct {
        const char* name;
        const char* shortName;
    } cases[] = {
        {"Built-in Spkr", "Built-in Spkr"},          // 13 characters: whole
        {"Wide Screen Display", "Display"},          // a listed word
        {"External Headphones", "Headphones"},       // a listed word, as written
        {"Office Desk Speakers", "Speakers"},        //
        {"Внешние  Наушники USB", "Наушники"},       // empty pieces dropped; Cyrillic word
        {"Thunderbolt Dock Audio", "Thunderbolt"},   // first piece of 4 or more
        {"My USB audio interface", "My USB audio "}, // else the first 13 characters
        {"Supercalifragi", "Supercalifragi"},        // one word of 14: whole by the third rule
        {"👩‍👩‍👧‍👦 Дом 👩‍👩‍👧‍👦 кухня",
         "👩‍👩‍👧‍👦 Дом 👩‍👩‍👧‍👦 кухня"}, // 13 characters,
                                                                                   // many more code
                                                                                   // units
    };
    for (const auto& c : cases) {
        const AudioOutput output{1, QString::fromUtf8(c.name), false, 0};
        EXPECT_EQ(output.shortName(), QString::fromUtf8(c.shortName)) << c.name;
    }
}

TEST(AudioOutput, ShortNameCutsWholeCharacters) {
    // A family emoji is one character of seven code units: the cut falls between characters.
    const QString family = QString::fromUtf8("👩‍👩‍👧‍👦");
    const AudioOutput output{1, QStringLiteral("ab ") + family.repeated(14), false, 0};
    EXPECT_EQ(output.shortName(), QStringLiteral("ab ") + family.repeated(10));
}

TEST(AudioOutput, SymbolByTransport) {
    const struct {
        std::uint32_t transport;
        const char* symbol;
    } cases[] = {
        {AudioOutput::code("usb "), "hifispeaker"},
        {AudioOutput::code("thun"), "hifispeaker"},
        {AudioOutput::code("virt"), "waveform"},
        {AudioOutput::code("grup"), "waveform"},
        {AudioOutput::code("hdmi"), "display"},
        {AudioOutput::code("dprt"), "display"},
        {AudioOutput::code("airp"), "airplayaudio"},
        {AudioOutput::code("blue"), "airpodspro"},
        {AudioOutput::code("blea"), "airpodspro"},
        {AudioOutput::code("bltn"), "laptopcomputer"},
        {0, "laptopcomputer"},
    };
    for (const auto& c : cases) {
        const AudioOutput output{7, QStringLiteral("Out"), true, c.transport};
        EXPECT_EQ(output.symbol(), QString::fromLatin1(c.symbol)) << c.transport;
    }
    EXPECT_EQ(AudioOutput::code("bltn"), 0x62'6c'74'6eu);
}
