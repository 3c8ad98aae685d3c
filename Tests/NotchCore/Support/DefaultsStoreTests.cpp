#include "FakeScheduler.h"
#include "NotchCore/Support/IniText.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"
#include "StreamedValues.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

using namespace quillmere;

namespace {

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file QSettings itself writes for `values`.
QByteArray qsettingsText(const QMap<QString, QVariant>& values) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qsettings.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            settings.setValue(it.key(), it.value());
        }
    }
    return fileText(path);
}

} // namespace

TEST(DefaultsStore, ConversionRules) {
    using D = DefaultsStore;
    EXPECT_EQ(D::toBool(true), true);
    EXPECT_EQ(D::toBool(QStringLiteral("true")), true);
    EXPECT_EQ(D::toBool(QStringLiteral("NO")), false);
    EXPECT_EQ(D::toBool(QStringLiteral("0")), false);
    EXPECT_EQ(D::toBool(QStringLiteral("2")), true);
    EXPECT_EQ(D::toBool(3), true);
    EXPECT_EQ(D::toBool(QStringLiteral("maybe")), std::nullopt);
    EXPECT_EQ(D::toBool(QVariant()), std::nullopt);

    EXPECT_EQ(D::toInteger(QStringLiteral("42")), 42);
    EXPECT_EQ(D::toInteger(QStringLiteral("-3.9")), -3);
    EXPECT_EQ(D::toInteger(7.8), 7);
    EXPECT_EQ(D::toInteger(1e30), std::nullopt);
    EXPECT_EQ(D::toInteger(QStringLiteral("inf")), std::nullopt);
    EXPECT_EQ(D::toInteger(QStringLiteral("x")), std::nullopt);

    EXPECT_EQ(D::toDouble(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(D::toDouble(QStringLiteral("1,5")), std::nullopt); // never the user's locale
    EXPECT_EQ(D::toDouble(2), 2.0);

    EXPECT_EQ(D::toString(QStringLiteral("glass")), QStringLiteral("glass"));
    EXPECT_EQ(D::toString(0.1), QStringLiteral("0.10000000000000001"));
    EXPECT_EQ(D::toString(QStringList{}), std::nullopt);

    EXPECT_EQ(D::toData(QByteArray("\x01\x02", 2)), QByteArray("\x01\x02", 2));
    EXPECT_EQ(D::toData(QStringLiteral("ä")), QByteArray("\xc3\xa4"));

    EXPECT_EQ(D::toStringList(QStringLiteral("one")), QStringList{QStringLiteral("one")});
    EXPECT_EQ(D::toStringList(QString()), QStringList{});
    EXPECT_EQ(D::toStringList(QVariantList{1, QStringLiteral("b")}), (QStringList{"1", "b"}));
    EXPECT_EQ(D::toStringList(true), std::nullopt);
}

// Both stores must answer alike, including after the INI file is read back by a new process.
class StoreParity : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (QString::fromLatin1(GetParam()) == QLatin1String("memory")) {
            store_ = std::make_unique<MemoryDefaultsStore>();
        } else {
            path_ = dir_.path() + QStringLiteral("/settings.conf");
            store_ = std::make_unique<SettingsDefaultsStore>(path_);
        }
    }
    // Re-opens the file store, as the next start of the program would.
    DefaultsStore& reopened() {
        if (!path_.isEmpty()) {
            store_->sync();
            // Gone first: a store of a path that is still open shares its values unread.
            store_.reset();
            store_ = std::make_unique<SettingsDefaultsStore>(path_);
        }
        return *store_;
    }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<DefaultsStore> store_;
};

TEST_P(StoreParity, ValuesSurviveWithTheirTypes) {
    store_->setValue(QStringLiteral("module.player"), false);
    store_->setValue(QStringLiteral("standby.delay"), 300.5);
    store_->setValue(QStringLiteral("appearance.theme"), QStringLiteral("glass"));
    store_->setValue(QStringLiteral("history.limit"), 25);
    store_->setValue(QStringLiteral("planner.focusBlocks"), QByteArray("[{\"a\":1}]\n\0x", 13));
    store_->setValue(QStringLiteral("list.one"), QStringList{QStringLiteral("a")});
    store_->setValue(QStringLiteral("list.two"),
                     QStringList{QStringLiteral("a"), QStringLiteral("b,c")});
    store_->setValue(QStringLiteral("list.none"), QStringList{});
    store_->setValue(QStringLiteral("text.unicode"), QStringLiteral("Фокус: вкл = да; #1"));

    DefaultsStore& s = reopened();
    EXPECT_EQ(s.boolValue(QStringLiteral("module.player")), false);
    EXPECT_EQ(s.doubleValue(QStringLiteral("standby.delay")), 300.5);
    EXPECT_EQ(s.stringValue(QStringLiteral("appearance.theme")), QStringLiteral("glass"));
    EXPECT_EQ(s.integerValue(QStringLiteral("history.limit")), 25);
    EXPECT_EQ(s.dataValue(QStringLiteral("planner.focusBlocks")),
              QByteArray("[{\"a\":1}]\n\0x", 13));
    EXPECT_EQ(s.stringListValue(QStringLiteral("list.one")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(s.stringListValue(QStringLiteral("list.two")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b,c")}));
    EXPECT_TRUE(s.contains(QStringLiteral("list.none")));
    EXPECT_EQ(s.stringListValue(QStringLiteral("list.none")), QStringList{});
    EXPECT_EQ(s.stringValue(QStringLiteral("text.unicode")), QStringLiteral("Фокус: вкл = да; #1"));
}

TEST_P(StoreParity, PresenceAndRemoval) {
    EXPECT_FALSE(store_->contains(QStringLiteral("tab.shelf.files")));
    EXPECT_EQ(store_->boolValue(QStringLiteral("tab.shelf.files")), std::nullopt);
    store_->setValue(QStringLiteral("tab.shelf.files"), true);
    store_->setValue(QStringLiteral("tab.tools.load"), true);
    EXPECT_TRUE(store_->contains(QStringLiteral("tab.shelf.files")));
    store_->remove(QStringLiteral("tab.shelf.files"));
    DefaultsStore& s = reopened();
    EXPECT_FALSE(s.contains(QStringLiteral("tab.shelf.files")));
    EXPECT_EQ(s.keys(), QStringList{QStringLiteral("tab.tools.load")});
}

// A person editing the file sees an empty value, not Qt's "@Invalid()"; files written that way
// by earlier versions still read as empty lists.
TEST(SettingsDefaultsStore, WritesAnEmptyListAsAnEmptyValue) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.conf");
    {
        SettingsDefaultsStore store(path);
        store.setValue(QStringLiteral("pages.order"), QStringList{});
        store.setValue(QStringLiteral("pages.hidden"), QVariantList{});
        store.sync();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_FALSE(text.contains("@Invalid")) << text.constData();
    EXPECT_TRUE(text.contains("pages.order=\n")) << text.constData();
    EXPECT_TRUE(text.contains("pages.hidden=\n")) << text.constData();

    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("old.list=@Invalid()\n");
    file.close();
    SettingsDefaultsStore store(path);
    for (const char* key : {"pages.order", "pages.hidden", "old.list"}) {
        EXPECT_TRUE(store.contains(QString::fromLatin1(key))) << key;
        EXPECT_EQ(store.stringListValue(QString::fromLatin1(key)), QStringList{}) << key;
    }
}

// The file must stay what QSettings writes and reads: earlier versions of the program read and
// wrote it through QSettings, and a person may edit it.
TEST(IniText, WritesWhatQSettingsWrites) {
    QMap<QString, QVariant> values{
        {QStringLiteral("module.player"), false},
        {QStringLiteral("history.limit"), 25},
        {QStringLiteral("big"), Q_INT64_C(12345678901234)},
        {QStringLiteral("standby.delay"), 300.5},
        {QStringLiteral("tenth"), 0.1},
        {QStringLiteral("single"), 1.5f},
        {QStringLiteral("NSWindow Frame QuillmereSettings"), QStringLiteral("10 20 660 480")},
        {QStringLiteral("text.unicode"), QStringLiteral("Фокус: вкл = да; #1 ä€😀")},
        {QStringLiteral("text.spaces"), QStringLiteral(" lead")},
        {QStringLiteral("text.trailing"), QStringLiteral("trail ")},
        {QStringLiteral("text.escapes"), QStringLiteral("say \"hi\" \\ \n\t\r\a\b\f\v\x01"
                                                        "a\x7f")},
        {QStringLiteral("text.at"), QStringLiteral("@Rect(1 2 3 4)")},
        {QStringLiteral("text.null"), QString(QChar(0)) + QStringLiteral("b1")},
        {QStringLiteral("text.empty"), QString()},
        {QStringLiteral("list.one"), QStringList{QStringLiteral("a")}},
        {QStringLiteral("list.two"), QStringList{QStringLiteral("a"), QStringLiteral("b,c")}},
        {QStringLiteral("list.none"), QStringList{}},
        {QStringLiteral("list.mixed"), QVariantList{1, QStringLiteral("x"), QByteArray("\xff")}},
        {QStringLiteral("list.variantOne"), QVariantList{1}},
        {QStringLiteral("old.list"), QVariant()},
        {QStringLiteral("key%;=#[]ü\u0416 x"), 2},
        {QStringLiteral("group/inner"), 3},
        {QStringLiteral("General/x"), 4},
        {QStringLiteral("z/deep/er"), 5},
    };
    values.insert(test::streamedValues());
    // But for DEL, which IniText writes as an escape (QSettings reads it back as it is).
    const QByteArray expected = qsettingsText(values).replace("\x7f", "\\x7f");
    EXPECT_EQ(IniText::write(values), expected) << IniText::write(values).constData() << "\n---\n"
                                                << expected.constData();
    EXPECT_EQ(IniText::write({}), QByteArray());
}

// A surrogate without its partner: QSettings' encoder holds it for the next character it encodes
// and then gives U+FFFD, or drops it at the end of the value.
TEST(IniText, WritesLoneSurrogatesAsQSettingsDoes) {
    const QChar high(0xD800);
    const QChar low(0xDC00);
    const QMap<QString, QVariant> values{
        {QStringLiteral("alone.high"), QString(high)},
        {QStringLiteral("alone.low"), QString(low)},
        {QStringLiteral("before.text"), QString(high) + QStringLiteral("x")},
        {QStringLiteral("low.before.text"), QString(low) + QStringLiteral("x")},
        {QStringLiteral("after.text"), QStringLiteral("x") + QString(high)},
        {QStringLiteral("before.pair"), QString(high) + QString(high) + QString(low)},
        {QStringLiteral("before.escape"), QString(high) + QStringLiteral("\"x")},
        {QStringLiteral("before.newline"), QString(high) + QStringLiteral("\n")},
        {QStringLiteral("before.space"), QString(high) + QStringLiteral(" ")},
        {QStringLiteral("before.comma"), QString(high) + QStringLiteral(",x")},
        {QStringLiteral("in.list"), QStringList{QString(high), QStringLiteral("y")}},
    };
    const QByteArray expected = qsettingsText(values);
    EXPECT_EQ(IniText::write(values), expected) << IniText::write(values).constData() << "\n---\n"
                                                << expected.constData();
}

// QSettings' reader takes a U+FEFF that begins a value's first run of UTF-8 (after escapes or a
// quote) for a byte order mark and drops it: written to the file and read back, every text keeps
// it, wherever it is.
TEST(SettingsDefaultsStore, TextsKeepAZeroWidthNoBreakSpaceWhereverItIs) {
    const QChar mark(QChar::ByteOrderMark);
    const struct {
        const char* key;
        QVariant value;
        QVariant read; // when not the value itself
    } cases[] = {
        {"alone", QString(mark), {}},
        {"first", mark + QStringLiteral("Заметки"), {}},
        {"twice", QString(mark) + mark + QStringLiteral("x"), {}},
        {"after.ascii", QStringLiteral("x") + mark, {}},
        {"after.escape", QStringLiteral("\t") + mark + QStringLiteral("x"), {}},
        {"after.quote", QStringLiteral("\"") + mark, {}},
        {"after.space", QStringLiteral(" ") + mark + QStringLiteral(" "), {}},
        {"quoted", mark + QStringLiteral("a, b"), {}},
        {"before.hex", mark + QStringLiteral("a1"), {}},
        {"after.letter", QStringLiteral("ё") + mark, {}},
        {"at", QStringLiteral("@") + mark, {}},
        {"list.first", QStringList{QString(mark), QStringLiteral("y")}, {}},
        {"list.later", QStringList{QStringLiteral("x"), mark + QStringLiteral("y")}, {}},
        // A lone surrogate reads back as U+FFFD, in its place.
        {"after.surrogate", QString(QChar(0xD800)) + mark + QStringLiteral("x"),
         QString(QChar::ReplacementCharacter) + mark + QStringLiteral("x")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    {
        SettingsDefaultsStore store(path);
        for (const auto& c : cases) {
            store.setValue(QString::fromLatin1(c.key), c.value);
        }
        store.sync();
        ASSERT_FALSE(store.writeStatus().failed());
    }
    SettingsDefaultsStore reopened(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(reopened.value(QString::fromLatin1(c.key)), c.read.isValid() ? c.read : c.value)
            << fileText(path).constData();
    }
}

// A rectangle built from corners may span more than an int holds: it is written without signed
// overflow on the way.
TEST(IniText, WritesRectanglesWhoseSpanOverflowsAnInt) {
    struct Case {
        QRect rect;
        const char* text;
    };
    // The far edge wrapped, as QSettings' reader leaves it.
    const Case cases[] = {
        {QRect(QPoint(INT_MAX, 0), QPoint(INT_MIN + 8, 9)), "@Rect(2147483647 0 10 10)"},
        {QRect(QPoint(0, INT_MAX), QPoint(9, INT_MIN + 8)), "@Rect(0 2147483647 10 10)"},
        {QRect(QPoint(0, 0), QPoint(INT_MAX, INT_MAX)), "@Rect(0 0 -2147483648 -2147483648)"},
        {QRect(QPoint(INT_MIN, INT_MIN), QPoint(-2, -2)), "@Rect(-2147483648 -2147483648 "
                                                          "2147483647 2147483647)"},
        {QRect(QPoint(-5, 3), QPoint(4, 2)), "@Rect(-5 3 10 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniText::write({{QStringLiteral("rect"), c.rect}}),
                  QByteArray("[General]\nrect=") + c.text + '\n');
    }
}

// Through the store: a rectangle whose far edge does not fit an int (QSettings would wrap it) is
// a line that does not read; the version holding it is set aside as it is, the other keys kept.
TEST(SettingsDefaultsStore, ARectangleWhoseEdgeDoesNotFitAnIntIsADamagedLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    const QByteArray text =
        "[General]\nsearch.scope=notes\nwindow.frame=@Rect(2147483647 0 10 10)\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    {
        SettingsDefaultsStore store(path);
        EXPECT_EQ(store.stringValue(QStringLiteral("search.scope")), QStringLiteral("notes"));
        EXPECT_FALSE(store.value(QStringLiteral("window.frame")).isValid());
        store.setValue(QStringLiteral("app.language"), QStringLiteral("ru"));
        store.sync();
        ASSERT_FALSE(store.writeStatus().failed());
    }
    EXPECT_EQ(fileText(path), QByteArray("[General]\napp.language=ru\nsearch.scope=notes\n"));
    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral("Quillmere-damaged-*.ini")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileText(dir.filePath(aside.first())), text);
}

// The program keeps several stores of the one file (preferences, appearance, the shell's own):
// each sees the others' changes and no write drops them.
TEST(SettingsDefaultsStore, StoresOfOneFileShareTheirValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Quillmere.ini"));
    {
        SettingsDefaultsStore preferences(path);
        SettingsDefaultsStore appearance(path);
        preferences.setValue(QStringLiteral("app.language"), QStringLiteral("ru"));
        appearance.setValue(QStringLiteral("appearance.theme"), QStringLiteral("dark"));
        EXPECT_EQ(preferences.stringValue(QStringLiteral("appearance.theme")),
                  QStringLiteral("dark"));
        appearance.sync();
        preferences.remove(QStringLiteral("app.language"));
        preferences.sync();
    }
    SettingsDefaultsStore reopened(path);
    EXPECT_EQ(reopened.keys(), QStringList{QStringLiteral("appearance.theme")});
}

// A write that fails is tried again on its own: 2 s after, then twice as long each time up to a
// minute. The first that goes through clears the failure and ends the retries, and the next
// failure starts again from 2 s.
TEST(SettingsDefaultsStore, RetriesAFailedWriteUntilItGoesThrough) {
    QTemporaryDir dir;
    // A file where the settings folder must be: nothing is written until it is a folder again.
    const QString folder = dir.filePath(QStringLiteral("Quillmere"));
    const QString path = folder + QStringLiteral("/Quillmere.ini");
    const auto block = [&] {
        QFile blocker(folder);
        return blocker.open(QIODevice::WriteOnly);
    };
    const auto unblock = [&] { return QFile::remove(folder) && QDir().mkdir(folder); };
    ASSERT_TRUE(block());
    test::ManualClock clock;
    test::FakeScheduler scheduler(clock);
    SettingsDefaultsStore store(path, scheduler);

    store.setValue(QStringLiteral("module.player"), false);
    store.sync();
    ASSERT_TRUE(store.writeStatus().failed());
    std::vector<double> delays;
    for (int retry = 0; retry < 7; ++retry) {
        delays.push_back(scheduler.nextDueIn());
        scheduler.advance(scheduler.nextDueIn());
        EXPECT_TRUE(store.writeStatus().failed());
    }
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 32, 60, 60}));
    EXPECT_EQ(scheduler.pendingCount(), 1);

    // Room again: the next retry writes what waited in memory, with no change to prompt it.
    ASSERT_TRUE(unblock());
    scheduler.advance(60);
    EXPECT_FALSE(store.writeStatus().failed());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(fileText(path).contains("module.player=false")) << fileText(path).constData();

    ASSERT_TRUE(QFile::remove(path) && QDir().rmdir(folder) && block());
    store.setValue(QStringLiteral("module.notes"), false);
    store.sync();
    ASSERT_TRUE(store.writeStatus().failed());
    EXPECT_EQ(scheduler.nextDueIn(), 2);

    // A write that goes through before the retry (asked for, or the next change's) ends it.
    ASSERT_TRUE(unblock());
    store.sync();
    EXPECT_FALSE(store.writeStatus().failed());
    EXPECT_EQ(scheduler.pendingCount(), 0);
    EXPECT_TRUE(fileText(path).contains("module.notes=false")) << fileText(path).constData();
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreParity, ::testing::Values("memory", "file"));
