#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Support/Format.h"
#include "QtPrinters.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// A dialog on a folder that holds a file and a folder, listed and ready for a selection.
class PickerDialogTest : public ::testing::Test {
protected:
    PickerDialogTest() {
        QFile file(folder.filePath(QStringLiteral("заметка.txt")));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        QDir(folder.path()).mkpath(QStringLiteral("Папка/внутри"));
        dialog.setDirectory(folder.path());
        list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        model = dialog.findChild<QFileSystemModel*>();
        dialog.show();
    }

    // The row of `name` in the views, in column `column`, once the folder is read; else none.
    QModelIndex row(const QString& name, int column = 0) {
        if (!list || !model) {
            return {};
        }
        const QString path = folder.filePath(name);
        if (!QTest::qWaitFor([&] { return model->index(path).isValid(); }, 20000)) {
            return {};
        }
        const QModelIndex source = model->index(path, column);
        const auto* proxy = qobject_cast<QAbstractProxyModel*>(list->model());
        return proxy ? proxy->mapFromSource(source) : source;
    }

    // Selects the rows of `names` in the list, once the folder is read.
    bool select(const QStringList& names) {
        if (!list || !model) {
            return false;
        }
        list->selectionModel()->clearSelection();
        for (const QString& name : names) {
            const QModelIndex found = row(name);
            if (!found.isValid()) {
                return false;
            }
            list->selectionModel()->select(found,
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        return true;
    }

    QPushButton* openButton() {
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(folder.filePath(name)); }

    QTemporaryDir folder;
    FileAndFolderDialog dialog;
    QListView* list = nullptr;
    QFileSystemModel* model = nullptr;
};

// Types `text` into `field` key by key, as a keyboard of any layout does.
void typeInto(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

TEST_F(PickerDialogTest, OpenTakesFilesAndFoldersTogether) {
    ASSERT_TRUE(select({QStringLiteral("заметка.txt"), QStringLiteral("Папка")}));
    QPushButton* open = openButton();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    open->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(QSet<QUrl>(dialog.chosen().begin(), dialog.chosen().end()),
              (QSet<QUrl>{url(QStringLiteral("заметка.txt")), url(QStringLiteral("Папка"))}));
}

// The detail view names the kinds in the interface language and shows whole dates.
TEST_F(PickerDialogTest, DetailsNameKindsInTheInterfaceLanguageAndShowWholeDates) {
    ASSERT_TRUE(select({QStringLiteral("заметка.txt"), QStringLiteral("Папка")}));
    const QModelIndex folderKind = model->index(folder.filePath(QStringLiteral("Папка")), 2);
    const QModelIndex fileKind = model->index(folder.filePath(QStringLiteral("заметка.txt")), 2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model->data(fileKind).toString().isEmpty(); }, 20000));
    EXPECT_EQ(model->data(folderKind).toString(), QStringLiteral("Папка"));
    EXPECT_EQ(model->data(fileKind).toString(), QStringLiteral("Файл txt"));

    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    const QString date =
        model->data(fileKind.siblingAtColumn(FileAndFolderDialog::dateColumn)).toString();
    ASSERT_FALSE(date.isEmpty());
    EXPECT_GT(details->header()->sectionSize(FileAndFolderDialog::dateColumn),
              details->fontMetrics().horizontalAdvance(date) + 8)
        << date.toStdString();
}

TEST_F(PickerDialogTest, OpenTakesALoneSelectedFolder) {
    ASSERT_TRUE(select({QStringLiteral("Папка")}));
    ASSERT_NE(openButton(), nullptr);
    ASSERT_TRUE(openButton()->isEnabled());
    openButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QList<QUrl>{url(QStringLiteral("Папка"))});
}

TEST_F(PickerDialogTest, ATypedFolderNameIsGoneInto) {
    dialog.selectFile(folder.filePath(QStringLiteral("Папка")));
    if (list) {
        list->selectionModel()->clearSelection();
    }
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.chosen().isEmpty());
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(),
              QDir(folder.filePath(QStringLiteral("Папка"))).canonicalPath());
}

// A folder's name typed in the name field and Return go into the folder, though completing the
// name selected its row; so does a name ending in "/", or a path. A file's name is chosen.
TEST_F(PickerDialogTest, AFolderNameTypedAndReturnGoIntoIt) {
    const struct {
        const char* typed;
        const char* into;
    } cases[] = {
        {"Папка", "Папка"},
        {"Папка/", "Папка"},
        {"Папка/внутри", "Папка/внутри"},
        {"Папка/внутри/", "Папка/внутри"},
    };
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.setDirectory(folder.path());
        ASSERT_TRUE(row(QStringLiteral("Папка")).isValid());
        field->setFocus();
        field->clear();
        typeInto(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible()) << "the folder is chosen rather than opened";
        EXPECT_TRUE(dialog.chosen().isEmpty());
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(),
                  QDir(folder.filePath(QString::fromUtf8(c.into))).canonicalPath());
        EXPECT_TRUE(field->text().isEmpty());
    }

    dialog.setDirectory(folder.path());
    ASSERT_TRUE(row(QStringLiteral("заметка.txt")).isValid());
    field->clear();
    typeInto(field, QStringLiteral("заметка.txt"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QList<QUrl>{url(QStringLiteral("заметка.txt"))});
}

// A folder typed and opened by Return is only opened: nothing is selected in it, the completion
// of its name no longer covers its list, and Return or "Open" with the name field empty chooses
// nothing, the folder just entered least of all.
TEST_F(PickerDialogTest, AFolderOpenedByItsNameIsNotChosenByTheNextReturnOrOpen) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(list, nullptr);
    const QString inside = QDir(folder.filePath(QStringLiteral("Папка"))).canonicalPath();
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "Open" : "Return");
        dialog.setDirectory(folder.path());
        ASSERT_TRUE(row(QStringLiteral("Папка")).isValid());
        dialog.activateWindow();
        field->setFocus();
        field->clear();
        typeInto(field, QStringLiteral("Пап"));
        const QCompleter* completer = field->completer();
        ASSERT_TRUE(completer && completer->popup());
        ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }, 20000))
            << "the name is not completed";
        typeInto(field, QStringLiteral("ка"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(QDir(dialog.directory()).canonicalPath(), inside);
        EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
        EXPECT_EQ(list->selectionModel()->selectedRows(), QModelIndexList{});
        EXPECT_EQ(dialog.selectedFiles(), QStringList{});
        EXPECT_FALSE(completer->popup()->isVisible()) << "the completion covers the folder";

        if (byButton) {
            ASSERT_NE(openButton(), nullptr);
            EXPECT_FALSE(openButton()->isEnabled());
            openButton()->click();
        } else {
            QTest::keyClick(field, Qt::Key_Return);
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.chosen(), QList<QUrl>{});
        EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), inside);
    }
}

// A name typed and taken back leaves the shown folder unchosen too.
TEST_F(PickerDialogTest, ANameTakenBackChoosesNothing) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(row(QStringLiteral("Папка")).isValid());
    field->setFocus();
    typeInto(field, QStringLiteral("з"));
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(field->text().isEmpty());
    EXPECT_EQ(dialog.selectedFiles(), QStringList{});
    ASSERT_NE(openButton(), nullptr);
    EXPECT_FALSE(openButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.chosen(), QList<QUrl>{});
}

// Sizes read as the shelf writes them, and the size and kind columns hold their texts whole.
TEST_F(PickerDialogTest, SizesAreTheProgramsOwnAndTheColumnsHoldTheirTexts) {
    QFile big(folder.filePath(QStringLiteral("большой.png")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(123456, 'x'));
    big.close();
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    ASSERT_EQ(details->model(), list->model());
    const struct {
        const char* name;
        std::uint64_t bytes;
    } files[] = {{"заметка.txt", 1}, {"большой.png", 123456}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const QModelIndex size = row(QString::fromUtf8(file.name), FileAndFolderDialog::sizeColumn);
        ASSERT_TRUE(size.isValid());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return size.data().toString() == Format::fileBytes(file.bytes); }, 20000))
            << size.data().toString().toStdString();
        for (const int column :
             {FileAndFolderDialog::sizeColumn, FileAndFolderDialog::kindColumn}) {
            const QString text = size.siblingAtColumn(column).data().toString();
            EXPECT_GT(details->header()->sectionSize(column),
                      details->fontMetrics().horizontalAdvance(text) + 8)
                << "column " << column << ": " << text.toStdString();
        }
    }
    // The dialog opens wide enough to show every column.
    EXPECT_GE(details->viewport()->width(), details->header()->length())
        << "the dialog is " << dialog.width() << " wide";
    for (const std::uint64_t bytes : {999ULL, 999'000ULL, 999'900'000ULL, 999'990'000'000ULL}) {
        EXPECT_GT(details->header()->sectionSize(FileAndFolderDialog::sizeColumn),
                  details->fontMetrics().horizontalAdvance(Format::fileBytes(bytes)) + 8)
            << Format::fileBytes(bytes).toStdString();
    }
}

// The dialog waits for the user without holding the program's other windows.
TEST(PickerDialog, LeavesTheProgramsOtherWindowsFree) {
    FileAndFolderDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    EXPECT_FALSE(dialog.isModal());
    QWidget other;
    other.show();
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// A name typed that is not there is said so in a sheet of the dialog that waits in no loop of its
// own, nor holds the program's other windows.
TEST_F(PickerDialogTest, AMissingNameIsSaidWithoutWaiting) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(row(QStringLiteral("заметка.txt")).isValid());
    // Runs once the event loop turns: within the key press, should the dialog wait in a loop of
    // its own; the box is then closed, so that the test goes on.
    bool typing = true;
    bool waitedInside = false;
    QObject turn;
    QTimer::singleShot(0, &turn, [&] {
        waitedInside = typing;
        if (QWidget* modal = QApplication::activeModalWidget(); waitedInside && modal) {
            modal->close();
        }
    });
    typeInto(field, QStringLiteral("нет-такого.txt"));
    QTest::keyClick(field, Qt::Key_Return);
    typing = false;
    EXPECT_FALSE(waitedInside) << "the dialog waits in a loop of its own";
    QMessageBox* box = nullptr;
    for (QMessageBox* one : dialog.findChildren<QMessageBox*>()) {
        if (one->isVisible()) {
            box = one;
        }
    }
    ASSERT_NE(box, nullptr) << "nothing says the name is not there";
    EXPECT_NE(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("нет-такого.txt")))
        << box->informativeText().toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.chosen().isEmpty());
    box->close();
}
