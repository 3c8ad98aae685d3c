#include "NotchUI/Pages/FilePicker.h"

#include "NotchCore/Geometry/QtScreenProvider.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Design/WindowPlacement.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QTreeView>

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
