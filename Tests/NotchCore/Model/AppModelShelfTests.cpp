/*
 * Covers the shelf and clipboard parts of AppModel. ShelfTest writes real files into a temporary
 * folder and passes their URLs to addToShelf, so names, sizes and kinds are read from disk, and
 * the folder goes away with the test. The selection tests drive toggleShelfSelection and check
 * that removing, clearing and dragging respect it. Clipboard edits change the model's list at once
 * and are passed on to the history handlers.
 */
#include "ModelFixture.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillmere;
using quillmere::test::ModelTest;

namespace {

class ShelfTest : public ModelTest {
protected:
    // Writes the contents, seven bytes by default, to a new file in the folder and returns its
    // file URL. A failed open is reported, but the URL is still returned.
    QUrl file(const QString& name, const QByteArray& contents = "1234567") {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(contents);
        return QUrl::fromLocalFile(path);
    }

    QList<QUuid> itemIDs() const {
        QList<QUuid> out;
        for (const ShelfItem& item : model.shelfItems()) {
            out << item.id;
        }
        return out;
    }

    QTemporaryDir folder;
};

// A text entry with a newly created id, so two entries never compare equal.
ClipboardEntry entry(const char* text) {
    return {QUuid::createUuid(), ClipboardEntry::Payload::text(QString::fromUtf8(text)), 0, {}};
}

} // namespace

// Five URLs give four items. The repeated photo is skipped within the same call, while the missing
// file and the folder are kept. A second add of notes finds it already there and returns 0.
TEST_F(ShelfTest, AddingFilesReadsTheirNameSizeAndKindAndSkipsOnesAlreadyThere) {
    const QUrl photo = file(QStringLiteral("снимок.png"));
    const QUrl notes = file(QStringLiteral("notes.txt"), "abc");
    const QUrl gone = QUrl::fromLocalFile(folder.filePath(QStringLiteral("нет.pdf")));
    QDir(folder.path()).mkdir(QStringLiteral("папка"));
    const QUrl directory = QUrl::fromLocalFile(folder.filePath(QStringLiteral("папка")));

    EXPECT_EQ(model.addToShelf({photo, notes, photo, gone, directory}), 4);
    EXPECT_EQ(model.addToShelf({notes}), 0);

    const QList<ShelfItem>& items = model.shelfItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].name, QStringLiteral("снимок.png"));
    EXPECT_EQ(items[0].byteSize, 7);
    EXPECT_EQ(items[0].kind, ShelfItem::Kind::image);
    EXPECT_EQ(items[0].addedAt, clock.now());
    EXPECT_EQ(items[1].byteSize, 3);
    EXPECT_EQ(items[2].name, QStringLiteral("нет.pdf"))
        << "an unreadable file keeps its URL's name";
    // A missing file gets size 0 but still takes its kind from the .pdf extension.
    EXPECT_EQ(items[2].byteSize, 0);
    EXPECT_EQ(items[2].kind, ShelfItem::Kind::pdf);
    EXPECT_EQ(items[3].kind, ShelfItem::Kind::folder);
    EXPECT_EQ(items[3].byteSize, 0);
    EXPECT_NE(items[0].id, items[1].id);
}

// Toggling an id twice deselects it, leaving items 0 and 2. Removing and clearing also take the
// affected ids out of the selection.
TEST_F(ShelfTest, RemovingItemsAlsoDropsThemFromTheSelection) {
    model.addToShelf(
        {file(QStringLiteral("a")), file(QStringLiteral("b")), file(QStringLiteral("c"))});
    const QList<QUuid> ids = itemIDs();
    model.toggleShelfSelection(ids[0]);
    model.toggleShelfSelection(ids[1]);
    model.toggleShelfSelection(ids[1]);
    model.toggleShelfSelection(ids[2]);
    EXPECT_EQ(model.shelfSelection(), (QSet{ids[0], ids[2]}));

    model.removeFromShelf({ids[0], ids[1]});
    EXPECT_EQ(itemIDs(), QList{ids[2]});
    EXPECT_EQ(model.shelfSelection(), QSet{ids[2]});

    model.clearShelf();
    EXPECT_TRUE(model.shelfItems().isEmpty());
    EXPECT_TRUE(model.shelfSelection().isEmpty());
}

// With every file present, refresh publishes nothing. Once one file is deleted, only its item
// goes.
TEST_F(ShelfTest, RefreshingDropsOnlyItemsWhoseFilesAreGone) {
    const QUrl kept = file(QStringLiteral("kept"));
    const QUrl removed = file(QStringLiteral("removed"));
    model.addToShelf({kept, removed});
    QSignalSpy spy(&model, &AppModel::shelfItemsChanged);

    model.refreshShelf();
    EXPECT_EQ(spy.count(), 0);

    QFile::remove(removed.toLocalFile());
    model.refreshShelf();
    ASSERT_EQ(model.shelfItems().size(), 1);
    EXPECT_EQ(model.shelfItems().first().url, kept);
}

// An item selected on its own drags as a single file. An item inside a larger selection carries
// every selected item as an archive, in shelf order rather than toggle order. An unselected item
// drags alone.
TEST_F(ShelfTest, ADragCarriesTheSelectionOnlyWhenTheDraggedItemIsPartOfIt) {
    model.addToShelf({file(QStringLiteral("a")), file(QStringLiteral("b")),
                      file(QStringLiteral("c")), file(QStringLiteral("d"))});
    const QList<ShelfItem> items = model.shelfItems();
    model.toggleShelfSelection(items[2].id);
    EXPECT_EQ(model.dragging(items[2]), ShelfDrag::file(items[2])) << "one selected item";

    model.toggleShelfSelection(items[0].id);
    model.toggleShelfSelection(items[1].id);
    EXPECT_EQ(model.selectedShelfItems(), (QList{items[0], items[1], items[2]}));
    EXPECT_EQ(model.dragging(items[1]), ShelfDrag::archive({items[0], items[1], items[2]}));
    EXPECT_EQ(model.dragging(items[3]), ShelfDrag::file(items[3]));
}

// With no copy handler, copying fails; once a handler is set, its answer is the result. Removing
// and clearing update the list at once and pass the removed ids, or a clear call, to their
// handlers.
TEST_F(ModelTest, ClipboardEditsShowAtOnceAndReachTheHistoryStore) {
    const ClipboardEntry a = entry("раз");
    const ClipboardEntry b = entry("два");
    model.setClipboard({a, b});
    EXPECT_FALSE(model.copyToPasteboard(a)) << "no pasteboard without the shelf module";

    QList<QSet<QUuid>> removed;
    int cleared = 0;
    model.clipboardCopyHandler = [&](const ClipboardEntry& e) { return e == b; };
    model.clipboardRemoveHandler = [&](const QSet<QUuid>& ids) { removed.append(ids); };
    model.clipboardClearHandler = [&] { ++cleared; };

    EXPECT_TRUE(model.copyToPasteboard(b));
    EXPECT_FALSE(model.copyToPasteboard(a));
    model.removeFromClipboard({a.id});
    EXPECT_EQ(model.clipboard(), QList{b});
    EXPECT_EQ(removed, QList{QSet{a.id}});
    model.clearClipboard();
    EXPECT_TRUE(model.clipboard().isEmpty());
    EXPECT_EQ(cleared, 1);
}
