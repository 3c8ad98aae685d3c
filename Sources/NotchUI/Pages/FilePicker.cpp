#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Support/L10n.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QTreeView>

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

} // namespace

FileAndFolderDialog::FileAndFolderDialog(QWidget* parent) : QFileDialog(parent) {
    setWindowTitle(L10n::text(QStringLiteral("shelf.picker.title"),
                              QStringLiteral("Файлы и папки для полки")));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowModality(Qt::ApplicationModal);
    // The provider outlives every dialog: the dialog's model keeps a pointer to it.
    static LocalizedFileKinds kinds;
    setIconProvider(&kinds);
    setDirectory(QDir::home());
    // The date column as wide as the longest date the model writes, in the dialog's font.
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const QString longest = QLocale::system().toString(
            QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
        const int width = details->fontMetrics().horizontalAdvance(longest) +
                          details->header()->fontMetrics().averageCharWidth() * 4;
        details->header()->resizeSection(dateColumn,
                                         qMax(details->header()->sectionSize(dateColumn), width));
    }
}

void FileAndFolderDialog::accept() {
    const auto* list = findChild<QListView*>(QStringLiteral("listView"));
    const bool picked = list && list->selectionModel() && list->selectionModel()->hasSelection();
    const QStringList paths = selectedFiles();
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (!entry.exists()) {
            QFileDialog::accept(); // a typed name that is not there: the dialog says so
            return;
        }
        urls.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    }
    // A lone folder named in the name field is one to go into, as in every file dialog.
    if (urls.isEmpty() || (!picked && paths.size() == 1 && QFileInfo(paths.first()).isDir())) {
        QFileDialog::accept();
        return;
    }
    chosen_ = urls;
    QDialog::accept();
}

std::optional<QList<QUrl>> QtFilePicker::pick(QWidget* parent) {
    FileAndFolderDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty()) {
        return std::nullopt;
    }
    return dialog.chosen();
}

} // namespace quillmere
