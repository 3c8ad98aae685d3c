#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/AlertBox.h"
#include "NotchUI/Design/WindowPlacement.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace quillmere {

namespace {

// The kinds of the detail view's type column in the interface language: qtbase's translations
// have no texts for Qt's own provider, which says "Folder" and "File" in every language.
class LocalizedFileKinds final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return L10n::text(QStringLiteral("shelf.picker.kind.drive"), QStringLiteral("Диск"));
        }
        if (info.isDir()) {
            return L10n::text(QStringLiteral("shelf.picker.kind.folder"), QStringLiteral("Папка"));
        }
        const QString suffix = info.suffix();
        if (suffix.isEmpty()) {
            return L10n::text(QStringLiteral("shelf.picker.kind.file"), QStringLiteral("Файл"));
        }
        return L10n::text(QStringLiteral("shelf.picker.kind.typed"), QStringLiteral("Файл %1"))
            .arg(suffix);
    }
};

// Files' sizes in the program's own words, as the shelf shows them, rather than Qt's.
class PickerSizeTexts final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == FileAndFolderDialog::sizeColumn && role == Qt::DisplayRole) {
            const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
            const QModelIndex source = mapToSource(index);
            if (files && source.isValid() && !files->isDir(source)) {
                return Format::fileBytes(
                    static_cast<std::uint64_t>(std::max<qint64>(0, files->size(source))));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Widens a column of the detail view to hold the widest of `texts` and its title.
void widenPickerColumn(QTreeView& details, int column, std::initializer_list<QString> texts) {
    QHeaderView& header = *details.header();
    int widest = header.fontMetrics().horizontalAdvance(
        header.model() ? header.model()->headerData(column, Qt::Horizontal).toString() : QString());
    for (const QString& text : texts) {
        widest = std::max(widest, details.fontMetrics().horizontalAdvance(text));
    }
    // Room for the cell's margins and, in the title, the sort arrow.
    const int width = widest + header.fontMetrics().averageCharWidth() * 4;
    header.resizeSection(column, std::max(header.sectionSize(column), width));
}

} // namespace

FileAndFolderDialog::FileAndFolderDialog(QWidget* parent) : QFileDialog(parent) {
    setWindowTitle(L10n::text(QStringLiteral("shelf.picker.title"),
                              QStringLiteral("Файлы и папки для полки")));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    // Not modal: the notch keeps its menu, keys and buttons while the dialog is open.
    setWindowModality(Qt::NonModal);
    // The provider outlives every dialog: the dialog's model keeps a pointer to it.
    static LocalizedFileKinds kinds;
    setIconProvider(&kinds);
    // Before the columns are sized: a new model resets the views.
    setProxyModel(new PickerSizeTexts(this));
    setDirectory(QDir::home());
    // An empty name field (cleared after a folder is entered, or by the user) makes Qt select the
    // shown folder itself, which no row shows and "Open" would take: only rows are choices.
    if (const auto* list = findChild<QListView*>(QStringLiteral("listView"));
        list && list->selectionModel()) {
        QItemSelectionModel* selection = list->selectionModel();
        connect(selection, &QItemSelectionModel::selectionChanged, this, [list, selection] {
            const QModelIndex shown = list->rootIndex();
            if (shown.isValid() && selection->isSelected(shown)) {
                selection->select(shown, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
            }
        });
    }
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // Each column as wide as the longest text the model writes in it, in the dialog's font:
        // sizes at the widest of each unit, kinds with a four-letter suffix, the longest date.
        const std::uint64_t widestSizes[] = {999, 999'499, 999'949'999, 999'994'999'999};
        widenPickerColumn(*details, sizeColumn,
                          {Format::fileBytes(widestSizes[0]), Format::fileBytes(widestSizes[1]),
                           Format::fileBytes(widestSizes[2]), Format::fileBytes(widestSizes[3])});
        const LocalizedFileKinds& named = kinds;
        widenPickerColumn(*details, kindColumn,
                          {named.type(QFileInfo(QDir::rootPath())),
                           named.type(QFileInfo(QDir::homePath())),
                           named.type(QFileInfo(QStringLiteral("/x/file"))),
                           named.type(QFileInfo(QStringLiteral("/x/file.jpeg")))});
        widenPickerColumn(
            *details, dateColumn,
            {QLocale::system().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)),
                                        QLocale::ShortFormat)});
    }
}

void FileAndFolderDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (widened_) {
        return;
    }
    widened_ = true;
    // The dialog sized itself before its columns were widened: as much wider as they need, on
    // its screen, around the same middle.
    const auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details || !details->isVisible()) {
        return;
    }
    const int missing = details->header()->length() - details->viewport()->width();
    if (missing <= 0) {
        return;
    }
    QRect frame = frameGeometry();
    frame.setWidth(frame.width() + missing);
    if (const QScreen* shown = screen()) {
        const QRect free = shown->availableGeometry();
        frame.setWidth(std::min(frame.width(), free.width()));
        frame.moveLeft(std::clamp(frame.left() - missing / 2, free.left(),
                                  std::max(free.left(), free.right() + 1 - frame.width())));
    }
    resize(width() + frame.width() - frameGeometry().width(), height());
    move(frame.topLeft());
}

std::optional<QString> FileAndFolderDialog::typedFolder() const {
    const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString typed = field ? field->text() : QString();
    // Quotes list several names.
    if (typed.isEmpty() || typed.contains(QLatin1Char('"'))) {
        return std::nullopt;
    }
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/"))) {
        typed = QDir::homePath() + typed.mid(1);
    }
    const QFileInfo entry(directory().absoluteFilePath(typed));
    if (!entry.isDir()) {
        return std::nullopt;
    }
    const QString folder = QDir::cleanPath(entry.absoluteFilePath());
    // Completing the name selects its row, and the rows of the folders typed on the way to it;
    // a row the user picked besides them is a choice.
    const auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (list && list->selectionModel()) {
        for (const QModelIndex& row : list->selectionModel()->selectedRows()) {
            const QString path =
                QDir::cleanPath(row.data(QFileSystemModel::FilePathRole).toString());
            if (path != folder && !folder.startsWith(path + QLatin1Char('/'))) {
                return std::nullopt;
            }
        }
    }
    return folder;
}

void FileAndFolderDialog::accept() {
    // A folder named in the name field is one to go into, as in every file dialog.
    if (const std::optional<QString> folder = typedFolder()) {
        setDirectory(*folder);
        if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            field->clear();
            // The completion of the name would cover the folder's list until a click.
            if (const QCompleter* completer = field->completer(); completer && completer->popup()) {
                completer->popup()->hide();
            }
        }
        return;
    }
    const QStringList paths = selectedFiles();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (!entry.exists()) {
            sayMissing(entry.fileName());
            return;
        }
        urls.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    }
    if (urls.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    chosen_ = urls;
    QDialog::accept();
}

void FileAndFolderDialog::sayMissing(const QString& name) {
    // A sheet of the dialog that waits in no loop of its own; Qt's own warning would, holding
    // every window of the program meanwhile.
    QMessageBox* box =
        AlertBox::make({L10n::text(QStringLiteral("shelf.picker.missing"),
                                   QStringLiteral("Такого файла или папки нет")),
                        L10n::format(QStringLiteral("shelf.picker.missing.name"),
                                     QStringLiteral("Проверьте имя «%1»."), {name}),
                        {L10n::text(QStringLiteral("common.close"), QStringLiteral("Закрыть"))}},
                       this)
            .release();
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QtFilePicker::~QtFilePicker() {
    delete dialog_.data();
}

void QtFilePicker::pick(const std::optional<QRect>& clear, Chosen chosen) {
    chosen_ = std::move(chosen);
    if (!dialog_) {
        auto* dialog = new FileAndFolderDialog;
        dialog_ = dialog;
        QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) {
            // Asked for once per showing: a later ask starts from a new dialog.
            dialog->deleteLater();
            const Chosen answer = std::exchange(chosen_, {});
            if (result == QDialog::Accepted && !dialog->chosen().isEmpty() && answer) {
                answer(dialog->chosen());
            }
        });
        // Where the user sees all of it: on the notch's screen, below the notch's window, which
        // the collapsed notch and the open panel share and which stays above other windows.
        WindowPlacement::place(*dialog, std::nullopt, dialog->sizeHint(),
                               QtScreenProvider::shared(), true, clear);
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

} // namespace quillmere
