#include "NotchUI/Pages/FilePicker.h"

#include "QtPrinters.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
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
        model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        dialog.show();
    }

    // Selects the rows of `names` in the list, once the folder is read.
    bool select(const QStringList& names) {
        if (!list || !model) {
            return false;
        }
        list->selectionModel()->clearSelection();
        for (const QString& name : names) {
            const QString path = folder.filePath(name);
            if (!QTest::qWaitFor([&] { return model->index(path).isValid(); }, 20000)) {
                return false;
            }
            list->selectionModel()->select(model->index(path),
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
