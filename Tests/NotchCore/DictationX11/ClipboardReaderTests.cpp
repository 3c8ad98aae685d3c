// The bounded reader of another program's clipboard against owners of the test's own: the type
// cap, data in 16- and 32-bit units, and incremental transfers.
#include "ClipboardOwner.h"
#include "QtPrinters.h"

#include "NotchCore/Shelf/X11ClipboardReader.h"
#include "NotchCore/Voice/PasteboardSnapshot.h"

#include <QStringList>

#include <memory>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Past the reader's usual second: the owner's thread may wait for the processor on a busy machine.
constexpr double generousSeconds = 30;

QList<ClipboardOwner::Type> numbered(int count) {
    QList<ClipboardOwner::Type> types;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "application/x-type-" + QByteArray::number(i);
        types.append({name, "data " + QByteArray::number(i)});
    }
    return types;
}

QByteArray pattern(qsizetype size, int step) {
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * step + i / 256);
    }
    return bytes;
}

QStringList names(const QList<ClipboardOwner::Type>& types) {
    QStringList result;
    for (const auto& type : types) {
        result.append(QString::fromLatin1(type.name));
    }
    result.sort();
    return result;
}

} // namespace

TEST(ClipboardReaderTypes, AtMostSixtyFourTypesInTheOwnersOrder) {
    const struct {
        int offered;
        int kept;
        bool complete;
    } cases[] = {{63, 63, true}, {64, 64, true}, {65, 64, false}, {100, 64, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        const QList<ClipboardOwner::Type> types = numbered(c.offered);
        ClipboardOwner owner(types);
        ASSERT_TRUE(owner.owns());
        const PasteboardContents contents = X11ClipboardReader::read(
            PasteboardSnapshot::maxBytes, X11ClipboardReader::maxTypes, generousSeconds);
        ASSERT_EQ(contents.items.size(), 1);
        // The first types offered are the ones kept, each with its own bytes.
        EXPECT_EQ(contents.items.first().keys(), names(types.first(c.kept)));
        EXPECT_EQ(contents.items.first().value("application/x-type-0"), "data 0");
        EXPECT_EQ(contents.isComplete, c.complete);
    }
}

TEST(ClipboardReaderTypes, EveryFormatAndIncrementalTransfersComplete) {
    const QByteArray large = pattern(300'000, 7);
    const QList<ClipboardOwner::Type> types{
        {"UTF8_STRING", QByteArrayLiteral("текст")},
        {"application/x-words", QByteArray("\x01\x02\x03\x04\x05\x06", 6), 16},
        {"application/x-numbers", QByteArray("\x01\x00\x00\x00\x02\x00\x00\x00", 8), 32},
        // Pieces of 64 KiB and a last short one.
        {"image/png", large},
    };
    ClipboardOwner owner(types);
    ASSERT_TRUE(owner.owns());
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const PasteboardContents contents = X11ClipboardReader::read(
            PasteboardSnapshot::maxBytes, X11ClipboardReader::maxTypes, generousSeconds);
        ASSERT_EQ(contents.items.size(), 1);
        const PasteboardItem& item = contents.items.first();
        EXPECT_EQ(item.keys(), (QStringList{"application/x-numbers", "application/x-words",
                                            "image/png", "text/plain"}));
        EXPECT_EQ(item.value("text/plain"), types[0].data);
        EXPECT_EQ(item.value("application/x-words"), types[1].data);
        EXPECT_EQ(item.value("application/x-numbers"), types[2].data);
        EXPECT_TRUE(item.value("image/png") == large) << item.value("image/png").size();
        EXPECT_TRUE(contents.isComplete);
    }
}

// The offer is one item: a type that does not fit beside the others leaves the whole item out,
// and what was read of it before is dropped too.
TEST(ClipboardReaderTypes, AnItemOverTheBoundIsLeftOutWhole) {
    const qsizetype MiB = 1024 * 1024;
    const struct {
        const char* what;
        QList<ClipboardOwner::Type> types;
        int incrementalAbove;
        qsizetype bound;
    } cases[] = {
        {"announced",
         {{"image/png", pattern(10 * MiB, 7)}, {"image/tiff", pattern(8 * MiB, 13)}},
         1024 * 1024,
         16 * MiB},
        {"a small type after a large one",
         {{"application/x-first", pattern(150'000, 13)},
          {"application/x-second", pattern(60'000, 7)},
          {"UTF8_STRING", QByteArrayLiteral("текст")}},
         64 * 1024,
         200'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClipboardOwner owner(c.types, c.incrementalAbove);
        ASSERT_TRUE(owner.owns());
        const PasteboardContents contents =
            X11ClipboardReader::read(c.bound, X11ClipboardReader::maxTypes, generousSeconds);
        EXPECT_TRUE(contents.items.isEmpty())
            << contents.items.value(0).keys().join(' ').toStdString();
        EXPECT_FALSE(contents.isComplete);
    }
}

TEST(ClipboardReaderTypes, TransferOverTheBoundMixesWithNothingLater) {
    const QList<ClipboardOwner::Type> types{
        {"image/png", pattern(1'000'000, 7)},
        {"application/x-second", pattern(150'000, 13)},
        {"UTF8_STRING", QByteArrayLiteral("текст")},
    };
    ClipboardOwner owner(types);
    ASSERT_TRUE(owner.owns());
    // The first type passes the bound halfway through its pieces; its owner goes on offering
    // pieces while the later types are read.
    const std::unique_ptr<PasteboardReader> reader = X11ClipboardReader::reader(generousSeconds);
    EXPECT_EQ(reader->data("image/png", 200'000).status, PasteboardData::Status::tooLarge);
    const PasteboardData second = reader->data("application/x-second", 200'000);
    EXPECT_EQ(second.status, PasteboardData::Status::data);
    EXPECT_TRUE(second.bytes == types[1].data) << second.bytes.size();
    EXPECT_EQ(reader->data("text/plain", 200'000).bytes, types[2].data);
}
