#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/SettingsDefaultsStore.h"
#include "QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;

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

INSTANTIATE_TEST_SUITE_P(Stores, StoreParity, ::testing::Values("memory", "file"));
