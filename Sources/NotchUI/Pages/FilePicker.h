#pragma once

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

// Qt's own file dialog, set up so that files and folders can be chosen together (the desktop's
// portal dialog cannot).
class QtFilePicker final : public FilePicker {
public:
    std::optional<QList<QUrl>> pick(QWidget* parent) override;
};

} // namespace quillmere
