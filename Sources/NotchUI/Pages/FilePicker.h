#pragma once

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillmere {

// Asks the user for files and folders, several at once, in one dialog. The dialog is the picker's
// and the ask returns at once: the page that asked may be gone before the user answers (its panel
// closes as the pointer leaves it for the dialog), and the notch answers as usual meanwhile.
class FilePicker {
public:
    using Chosen = std::function<void(const QList<QUrl>&)>;

    virtual ~FilePicker() = default;
    // Shows the dialog clear of `clear` (the notch's window) and returns. `chosen` gets the
    // chosen URLs in the dialog's order; it is not called when the user cancels. Asked again
    // while the dialog shows, the dialog comes to the front and answers the later `chosen`.
    virtual void pick(const std::optional<QRect>& clear, Chosen chosen) = 0;
};

// Qt's own file dialog (the desktop's portal dialog cannot take files and folders together), in
// which "Open" takes the selected rows whether they are files or folders. A double click on a
// folder, or a folder's name typed in the name field, still opens it. Sizes read as the shelf
// writes them, and the columns are wide enough for their texts.
class FileAndFolderDialog final : public QFileDialog {
    Q_OBJECT

public:
    explicit FileAndFolderDialog(QWidget* parent = nullptr);

    // What the user chose, once the dialog is accepted.
    const QList<QUrl>& chosen() const { return chosen_; }

    void accept() override;

    // The detail view's columns of the sizes, the kinds and the modification dates.
    static constexpr int sizeColumn = 1;
    static constexpr int kindColumn = 2;
    static constexpr int dateColumn = 3;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The folder the name field names alone, if it names one.
    std::optional<QString> typedFolder() const;
    // Tells that the name typed is not there.
    void sayMissing(const QString& name);

    QList<QUrl> chosen_;
    // Whether the first showing made room for every column.
    bool widened_ = false;
};

// The file dialog above, without a parent window and without an event loop of its own. Main
// thread only; it must go before the application object.
class QtFilePicker final : public FilePicker {
public:
    QtFilePicker() = default;
    ~QtFilePicker() override;
    QtFilePicker(const QtFilePicker&) = delete;
    QtFilePicker& operator=(const QtFilePicker&) = delete;

    void pick(const std::optional<QRect>& clear, Chosen chosen) override;

    // The dialog while it shows, for tests.
    FileAndFolderDialog* dialog() const { return dialog_.data(); }

private:
    QPointer<FileAndFolderDialog> dialog_;
    Chosen chosen_;
};

} // namespace quillmere
