// The settings file is read line by line, as QSettings reads its own format: every key QSettings
// takes from a text is taken, with the same value and type, and a line that does not read is
// dropped alone, where QSettings would lose more or call the whole file wrong. QSettings stays the
// format's reference: these tests read each text with it too.
#include "NotchCore/Support/IniReader.h"
#include "NotchCore/Support/IniText.h"
#include "QtPrinters.h"
#include "StreamedValues.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// What QSettings reads from `text`, key by key.
QMap<QString, QVariant> qsettingsValues(const QByteArray& text) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

void expectSameValues(const QMap<QString, QVariant>& ours, const QMap<QString, QVariant>& theirs) {
    EXPECT_EQ(ours.keys(), theirs.keys());
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant mine = ours.value(it.key());
        EXPECT_EQ(mine.typeId(), it.value().typeId());
        EXPECT_EQ(mine, it.value());
    }
}

} // namespace

// Texts QSettings reads whole: the same keys, values and types, and nothing dropped.
TEST(SettingsReading, ReadsWhatQSettingsReads) {
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"sections, repeated and in any case",
         "a=1\n[General]\nb=2\n[x]\nc=3\n[X]\nc=4\n[general]\nd=5\n[x]\ne=6\nc=7\n"},
        {"a group named General", "[%General]\na=1\n[ General ]\nb=2\n[gen%65ral]\nc=3\n"},
        {"a group named General in another case", "[%GenerAl]\na=1\n[%general]\nb=2\n"},
        {"key escapes", "[General]\n%C3%BC=1\nk%U0416=2\n\xC3\xBC=3\ngroup\\inner=4\n%zz=5\n"},
        {"spaces, CR LF and lone CR", "  a = 1  \r\nb=2\rc=\t3\t\n\n\n d=\"  4 \"  \n"},
        {"comments", "; top\n[General]\na=1 ; after\nb=\"x;y\"\n  ; indented\nc=2\n"},
        {"escapes", "[General]\na=\\x41\\101\\q\\?\\\"\\t\\n\\\\z\nb=\\x1F600\nc=x\\0y\n"
                    "d=\\x\n"},
        {"lists", "[General]\na=a, b,c\nb=\"x, y\", z\nc=  a  ,  \nd=,\ne=\"a\"b\"c\" , \" d \"\n"},
        {"@ forms",
         "[General]\nr=@Rect(1 2 3 4)\ns=@Size(5 6)\np=@Point(7 8)\nb=@ByteArray(\\x1\\0ab)\n"
         "t=@String(x\\0y)\ni=@Invalid()\nat=@@x\nl=@x, y\nll=@@x, y\nodd=@Rect(1)2 3 4)\n"},
        {"UTF-8 and DEL as QSettings writes them", "[General]\na=\xD0\x96\x7F\xF0\x9F\x98\x80\n"},
        {"a value without a text", "[General]\ny=\n"},
        {"a later key of the same name wins", "[General]\na=1\na=2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniReader::Read read = IniReader::read(c.text);
        EXPECT_EQ(read.dropped, QList<int>());
        EXPECT_TRUE(read.ended);
        expectSameValues(read.values, qsettingsValues(c.text));
    }
}

// Everything IniText writes reads back as it was, here and by QSettings: DEL, NUL, U+FEFF,
// quotes, lists, every @ form.
TEST(SettingsReading, ReadsBackWhatIniTextWrites) {
    QMap<QString, QVariant> values{
        {QStringLiteral("module.player"), QStringLiteral("false")},
        {QStringLiteral("text.escapes"), QStringLiteral("say \"hi\" \\ \n\t\r\a\b\f\v\x01"
                                                        "a\x7f")},
        {QStringLiteral("text.del"), QString(QChar(0x7F))},
        {QStringLiteral("text.unicode"), QStringLiteral("Фокус: вкл = да; #1 ä€😀")},
        {QStringLiteral("text.mark"), QString(QChar::ByteOrderMark) + QStringLiteral("x")},
        {QStringLiteral("text.spaces"), QStringLiteral(" lead ")},
        {QStringLiteral("text.null"), QString(QChar(0)) + QStringLiteral("b1")},
        {QStringLiteral("text.at"), QStringLiteral("@Rect(1 2 3 4)")},
        {QStringLiteral("list.two"), QStringList{QStringLiteral("a"), QStringLiteral("b,c")}},
        {QStringLiteral("list.mixed"), QVariantList{QStringLiteral("x"), QByteArray("\xff")}},
        {QStringLiteral("key%;=#[]ü\u0416 x"), QStringLiteral("2")},
        {QStringLiteral("group/inner"), QStringLiteral("3")},
        {QStringLiteral("General/x"), QStringLiteral("4")},
        {QStringLiteral("GenerAl/x"), QStringLiteral("5")},
        {QStringLiteral("general/x"), QStringLiteral("6")},
        {QStringLiteral("GENERAL/x"), QStringLiteral("7")},
    };
    values.insert(test::streamedValues());
    const QByteArray text = IniText::write(values);
    EXPECT_FALSE(text.contains('\x7f')) << "DEL is written as an escape";
    const IniReader::Read read = IniReader::read(text);
    EXPECT_EQ(read.dropped, QList<int>());
    expectSameValues(read.values, values);
    expectSameValues(qsettingsValues(text), values);
}

// A line that does not read is dropped, and only it: every other key is read as QSettings reads
// the text without that line. (QSettings would take the lines after an open quote or a closing
// '\' into that value, and calls a file with any such line wrong.)
TEST(SettingsReading, DropsOnlyTheLineThatDoesNotRead) {
    const QByteArray before = "[General]\nalpha=1\n";
    const QByteArray after = "beta=two words\n[window]\nheight=480\n";
    const struct {
        const char* what;
        QByteArray line;
    } cases[] = {
        {"no equals sign", "this is not a setting"},
        {"a NUL byte", QByteArray("gamma=3\0\0", 9)},
        {"only NUL bytes", QByteArray("\0\0\0\0", 4)},
        {"a control character", "gamma=\x01x"},
        {"not UTF-8", "gamma=\xE9t\xE9"},
        {"a quote left open", "gamma=say \"hi"},
        {"an escaping backslash at its end", "gamma=C:\\dir\\"},
        {"a stream that does not decode", "gamma=@Variant(garbage)"},
        {"a rect's right edge past INT_MAX", "gamma=@Rect(2147483647 0 10 10)"},
        {"a rect's top edge below INT_MIN", "gamma=@Rect(0 -2147483648 5 0)"},
        {"a rect's number past INT_MAX", "gamma=@Rect(0 0 4294967306 10)"},
        {"a size's number past INT_MAX", "gamma=@Size(2147483648 1)"},
        {"a point's number below INT_MIN", "gamma=@Point(1 -2147483649)"},
        {"a rect past INT_MAX in a list", "gamma=x, @Rect(2147483647 0 10 10)"},
        {"garbage", "\x01\x02garbage\xFF\xFE=zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniReader::Read read = IniReader::read(before + c.line + '\n' + after);
        EXPECT_EQ(read.dropped, QList<int>{3});
        expectSameValues(read.values, qsettingsValues(before + after));
    }
    // A section cut before its ']' is dropped, and its keys go where QSettings puts them.
    const QByteArray cut = before + "[wind\nheight=480\n";
    const IniReader::Read read = IniReader::read(cut);
    EXPECT_EQ(read.dropped, QList<int>{3});
    expectSameValues(read.values, qsettingsValues(cut));
}

// Comments: ';' and '#' lines hold no key, whatever they say; a byte order mark before the first
// line is an editor's. QSettings reads "# x=y" as a key and calls both a format error.
TEST(SettingsReading, CommentsAndAByteOrderMarkHoldNoKey) {
    const QByteArray text = "\xEF\xBB\xBF# my settings\n[General]\n#old=1\n; x=y\na=1\n";
    const IniReader::Read read = IniReader::read(text);
    EXPECT_EQ(read.dropped, QList<int>());
    EXPECT_EQ(read.values, (QMap<QString, QVariant>{{QStringLiteral("a"), QStringLiteral("1")}}));
}

// Whether the last line is followed by a line break: a write cut short leaves one that is not.
TEST(SettingsReading, TellsAnUnendedLastLine) {
    EXPECT_TRUE(IniReader::read("").ended);
    EXPECT_TRUE(IniReader::read("a=1\n").ended);
    EXPECT_TRUE(IniReader::read("a=1\r\n  ").ended);
    EXPECT_FALSE(IniReader::read("a=1\nb=2").ended);
    EXPECT_FALSE(IniReader::read("a=1\n[wi").ended);
}

// Whatever a text holds, what is read from it, written again, reads back whole to the same text
// (the settings fuzz target's rule), for the texts that once broke it.
TEST(SettingsReading, WhatIsReadIsWrittenBackAsRead) {
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"a group named General in another case, escaped", "[Gener%41l]\na=1\n"},
        {"a group named General in another case", "[%gENERAL]\na=1\n"},
        // Claims 1,027,635,250 items: Qt takes a refused reservation as no reservation.
        {"a streamed list whose count is damaged", "v=@Variant(\\0\\0\\0\\t=@x2\\0\\0\\0\\x1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const IniReader::Read read = IniReader::read(c.text);
        const QByteArray written = IniText::write(read.values);
        const IniReader::Read again = IniReader::read(written);
        EXPECT_EQ(again.dropped, QList<int>()) << written.toStdString();
        EXPECT_TRUE(again.ended);
        expectSameValues(again.values, read.values);
        EXPECT_EQ(IniText::write(again.values), written);
    }
}
