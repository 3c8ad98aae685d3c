#pragma once

#include <QFileDialog>
#include <QList>
#include <QUrl>

#include <optional>

class QWidget;

namespace quillmere {

// Asks the user for files and folders, several at once, in one modal dialog.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen URLs in the dialog's order; nothing when the user cancels.
    virtual std::optional<QList<QUrl>> pick(QWidget* parent) = 0;
};

// Qt's own file dialog (the desktop's portal dialog cannot take files and folders together), in
// which "Open" takes the selected rows whether they are files or folders. A double click on a
// folder, or a lone folder's name typed in the name field, still opens it.
class FileAndFolderDialog final : public QFileDialog {
    Q_OBJECT

public:
    explicit FileAndFolderDialog(QWidget* parent = nullptr);

    // What the user chose, once the dialog is accepted.
    const QList<QUrl>& chosen() const { return chosen_; }

    void accept() override;

    // The detail view's column of the modification dates.
    static constexpr int dateColumn = 3;

private:
    QList<QUrl> chosen_;
};

class QtFilePicker final : public FilePicker {
public:
    std::optional<QList<QUrl>> pick(QWidget* parent) override;
};

} // namespace quillmere
