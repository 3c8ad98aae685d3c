#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Support/L10n.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>

namespace quillmere {

FileAndFolderDialog::FileAndFolderDialog(QWidget* parent) : QFileDialog(parent) {
    setWindowTitle(L10n::text(QStringLiteral("shelf.picker.title"),
                              QStringLiteral("Файлы и папки для полки")));
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setWindowModality(Qt::ApplicationModal);
    setDirectory(QDir::home());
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
