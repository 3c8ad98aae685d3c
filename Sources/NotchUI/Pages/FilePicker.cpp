#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Support/L10n.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QPushButton>
#include <QTreeView>

namespace quillmere {

std::optional<QList<QUrl>> QtFilePicker::pick(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(QDir::home());
    // The dialog's views take folders as well as files when several rows may be selected; the
    // open button then returns whatever rows are selected instead of entering a folder.
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    QList<QUrl> chosen;
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    if (buttons && list) {
        if (QPushButton* open = buttons->button(QDialogButtonBox::Open)) {
            QObject::disconnect(open, nullptr, &dialog, nullptr);
            QObject::connect(open, &QPushButton::clicked, &dialog, [&dialog, &chosen, list] {
                const auto* model = qobject_cast<const QFileSystemModel*>(list->model());
                const QModelIndexList rows = list->selectionModel()->selectedRows();
                for (const QModelIndex& row : rows) {
                    if (model) {
                        chosen.append(QUrl::fromLocalFile(model->filePath(row)));
                    }
                }
                if (chosen.isEmpty()) {
                    chosen = dialog.selectedUrls();
                }
                static_cast<QDialog&>(dialog).done(QDialog::Accepted);
            });
        }
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    if (chosen.isEmpty()) {
        chosen = dialog.selectedUrls();
    }
    return chosen;
}

} // namespace quillmere
