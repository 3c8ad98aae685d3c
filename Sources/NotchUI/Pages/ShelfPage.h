#pragma once

#include "NotchCore/Shelf/ShelfStore.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchUI/Pages/ShelfPageParts.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QMimeData;

namespace quillmere {

class AppModel;
class Archiver;
class Clock;
class FilePicker;
class GlyphButton;
class Scheduler;
class ThumbnailCache;

// The shelf page of the open panel: a chip per shelf tab, and under it the files on the shelf
// (dropped onto the page, selected, archived, dragged out) or the clipboard history (copied back
// with a click). Files are referenced where they lie; only an archive of several items is
// written, into a work folder of our own. The page holds no service: it reads the model and
// calls its shelf and clipboard operations.
class ShelfPage : public QWidget {
    Q_OBJECT

public:
    // What the page runs on besides the model.
    struct Environment {
        Scheduler& scheduler;
        Clock& clock;
        FilePicker& picker;
        Archiver& archiver;
        ThumbnailCache& thumbnails;
        // Runs `work` away from the main thread, then `done` with its result on the main thread.
        std::function<void(std::function<ShelfStore::ArchiveResult()> work,
                           std::function<void(const ShelfStore::ArchiveResult&)> done)>
            runArchive;

        static Environment live();
    };

    // A problem stays at least this long, longer when its text takes longer to read.
    static constexpr double noticeSeconds = 10;
    static constexpr double copyMarkSeconds = 1.4;

    ShelfPage(AppModel& model, Environment environment, QWidget* parent = nullptr);

    // What a drag of the item carries: its own file, or (for two or more selected items among
    // which it is) a zip of the selection, made when the drop target first asks for it.
    QMimeData* dragData(const ShelfItem& item);
    void archiveSelection();
    void pickFiles();
    void copy(const ClipboardEntry& entry);
    // Shows a problem whole, wrapped, in a line under the toolbar, until the user dismisses it
    // or acts on the shelf again, or its reading time has passed; a newer notice is never cut
    // short.
    void showNotice(const QString& notice);
    void dismissNotice();
    // How long a notice stays unless the user acts: long enough to read it.
    static double readingSeconds(const QString& notice);
    static QString text(const ClipboardRow::Mark& mark);

    // What the page shows now, for tests.
    bool isTargeted() const { return targeted_; }
    std::optional<QString> notice() const { return notice_; }
    std::optional<ClipboardRow::Mark> copyMark() const { return copyMark_; }
    QString statusText() const;
    QList<ShelfTabChip*> chips() const { return chips_; }
    QList<ShelfCard*> cards() const;
    QList<ClipboardRow*> rows() const;
    GlyphButton* archiveButton() const { return archive_; }
    GlyphButton* addButton() const { return add_; }
    GlyphButton* trashButton() const { return trash_; }
    // The line that shows the notice, with its text and its dismiss button.
    QWidget* noticeLine() const { return noticeLine_; }
    QLabel* noticeLabel() const { return noticeText_; }
    GlyphButton* noticeDismissButton() const { return noticeDismiss_; }
    // "dropZone", "grid", "clipboard" or "clipboardEmpty".
    QString contentKind() const { return contentKind_; }

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build();
    void rebuildContent();
    void refreshToolbar();
    void refreshSelection();
    void refreshRows();
    void refreshRow(const QUuid& id);
    void syncChips();
    // Brings the clipboard list to the model's entries: rows of entries still there stay (one
    // that changed is re-bound), new entries get a row, rows of entries gone are dropped.
    // Returns the rows made or re-bound.
    QList<ClipboardRow*> syncRows();
    ClipboardRow* makeRow(const ClipboardEntry& entry);
    void clearContent();
    void setTargeted(bool targeted);
    QList<QUrl> acceptedFiles(const QMimeData* mime, Qt::DropActions actions) const;
    void startDrag(const ShelfItem& item);

    AppModel& model_;
    Environment env_;
    bool targeted_ = false;
    std::optional<ClipboardRow::Mark> copyMark_;
    std::optional<QUuid> hoveredEntry_;
    std::optional<QString> notice_;
    ScheduledTask noticeTimer_;

    QList<ShelfTabChip*> chips_;
    QList<AppModel::ShelfTab> chipTabs_;
    QWidget* chipBox_ = nullptr;
    ElidedLabel* status_ = nullptr;
    GlyphButton* archive_ = nullptr;
    GlyphButton* add_ = nullptr;
    GlyphButton* trash_ = nullptr;
    QWidget* noticeLine_ = nullptr;
    QLabel* noticeText_ = nullptr;
    GlyphButton* noticeDismiss_ = nullptr;
    QBoxLayout* contentLayout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* gridOverlay_ = nullptr;
    ShelfDropZone* dropZone_ = nullptr;
    QWidget* tooLarge_ = nullptr;
    QWidget* clipList_ = nullptr;
    QBoxLayout* clipColumn_ = nullptr;
    QList<ClipboardRow*> clipRows_; // top to bottom
    QString contentKind_;
};

} // namespace quillmere
