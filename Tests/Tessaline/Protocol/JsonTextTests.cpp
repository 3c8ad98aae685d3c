/*
 * Checks the helpers that append text to a ByteBuffer: JSON string escaping, fixed-point and
 * integer numbers, Base64, and the artwork hash. Each test appends into a fresh buffer and
 * compares the bytes as a std::string, so the exact spelling is checked rather than a parsed
 * value.
 */
#include "Tessaline/ArtworkHash.h"
#include "Tessaline/Base64.h"
#include "Tessaline/JsonText.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

using namespace quillmere;

namespace {

// Copies exactly size bytes instead of stopping at a terminator.
std::string text(const ByteBuffer& buffer) {
    return std::string(buffer.data(), buffer.size());
}

TEST(JsonText, EscapesControlBytesQuotesAndBackslashesOnly) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"Halo", "\"Halo\""},
        {"a\tb", "\"a\\tb\""},
        {"line\nbreak\r", "\"line\\nbreak\\r\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path", "\"C:\\\\path\""},
        {"\x01", "\"\\u0001\""},
        {"\x1f\x08\x0c", "\"\\u001f\\u0008\\u000c\""},
        {"del\x7f", "\"del\x7f\""},
        {"Привет, мир", "\"Привет, мир\""},
        {"\xF0\x9F\x8E\xB5 tab\there", "\"\xF0\x9F\x8E\xB5 tab\\there\""},
    };
    for (const Case& c : cases) {
        ByteBuffer out;
        appendJsonString(out, c.in.c_str());
        EXPECT_EQ(text(out), c.out) << c.in;
    }
}

// Values are rounded to the given number of decimals: 12.34567 at 4 gives 12.3457. NaN and the
// infinities make appendFixed return false and append nothing.
TEST(JsonText, FixedNumbersUseAFullStopAndRefuseWhatJsonCannotSpell) {
    struct Case {
        double value;
        int decimals;
        const char* out;
    };
    const Case cases[] = {
        {138, 4, "138.0000"},
        {0.5, 3, "0.500"},
        {-1.25, 4, "-1.2500"},
        {12.34567, 4, "12.3457"},
        {0, 4, "0.0000"},
        {1797172769.7851, 3, "1797172769.785"},
        {1e20, 4, "100000000000000000000.0000"},
    };
    for (const Case& c : cases) {
        ByteBuffer out;
        EXPECT_TRUE(appendFixed(out, c.value, c.decimals));
        EXPECT_EQ(text(out), c.out);
    }
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        ByteBuffer out;
        EXPECT_FALSE(appendFixed(out, bad, 4));
        EXPECT_EQ(out.size(), 0u);
    }
    // The largest double has 309 integer digits. A full stop and four decimals add 5, for 314
    // bytes.
    ByteBuffer huge;
    EXPECT_TRUE(appendFixed(huge, 1.7976931348623157e308, 4));
    EXPECT_EQ(huge.size(), 309u + 5u);
}

TEST(JsonText, NumbersIgnoreACommaLocaleOfTheProcess) {
    // Build a German locale into a private folder: the machine need not have one installed.
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    const int built = QProcess::execute(
        "localedef", {"-i", "de_DE", "-f", "UTF-8", locales.filePath("de_DE.UTF-8")});
    if (built != 0 || !QDir(locales.filePath("de_DE.UTF-8")).exists()) {
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8";
    }
    const QByteArray oldLocpath = qgetenv("LOCPATH");
    // LOCPATH makes the C library look up locales in the private folder. Both LOCPATH and
    // LC_NUMERIC are put back before the checks below.
    qputenv("LOCPATH", locales.path().toUtf8());
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    char probe[16];
    // With the German locale active, the C library's own formatting writes a comma. The later
    // check therefore proves appendFixed does not depend on it.
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string processFormat = probe;

    ByteBuffer out;
    appendFixed(out, 1.5, 4);
    out.append(' ');
    appendFixed(out, 138, 4);

    setlocale(LC_NUMERIC, previous.c_str());
    if (oldLocpath.isNull()) {
        qunsetenv("LOCPATH");
    } else {
        qputenv("LOCPATH", oldLocpath);
    }
    EXPECT_EQ(processFormat, "1,5"); // the trap the bridge must not fall into
    EXPECT_EQ(text(out), "1.5000 138.0000");
}

TEST(JsonText, IntegersInDecimal) {
    ByteBuffer out;
    appendInteger(out, 0);
    out.append(' ');
    // The edges: the most negative 32-bit value as a signed integer, and the largest 64-bit
    // unsigned value.
    appendInteger(out, -2147483648LL);
    out.append(' ');
    appendUnsigned(out, 18446744073709551615ULL);
    EXPECT_EQ(text(out), "0 -2147483648 18446744073709551615");
}

TEST(Base64, MatchesTheStandardVectorsAndAnyLength) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, expected] : vectors) {
        ByteBuffer out;
        appendBase64(out, reinterpret_cast<const unsigned char*>(in.data()), in.size());
        EXPECT_EQ(text(out), expected) << in;
    }
    // Random bytes at lengths leaving every remainder modulo 3, and around 256, compared against
    // Qt's own encoder.
    for (int length : {1, 2, 3, 255, 256, 257, 4096}) {
        QByteArray bytes(length, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
        }
        ByteBuffer out;
        appendBase64(out, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<size_t>(bytes.size()));
        EXPECT_EQ(QByteArray(out.data(), static_cast<qsizetype>(out.size())), bytes.toBase64())
            << length;
    }
}

TEST(ArtworkHash, IsSixtyFourBitFnv1a) {
    const auto hash = [](const std::string& bytes) {
        return artworkHash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    EXPECT_EQ(hash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(hash("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(hash("foobar"), 0x85944171f73967e8ull);
}

} // namespace
