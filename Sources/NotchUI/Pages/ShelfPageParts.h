#pragma once

#include "NotchCore/Shelf/ClipboardEntry.h"
#include "NotchCore/Shelf/ShelfItem.h"

#include <QAbstractButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace quillmere {

class ElidedLabel;
class GlyphButton;
class ThumbnailCache;

// A tab of the shelf page: its symbol, title and, from 1 on, a count, on a capsule.
class ShelfTabChip : public QAbstractButton {
    Q_OBJECT

public:
    ShelfTabChip(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void configure(bool active, int count);
    bool isActive() const { return active_; }
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString title_;
    bool active_ = false;
    int count_ = 0;
};

// The files tab with an empty shelf: where to drop, turning to the accent while a drag hovers.
class ShelfDropZone : public QWidget {
    Q_OBJECT

public:
    explicit ShelfDropZone(QWidget* parent = nullptr);
    void setTargeted(bool targeted);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool targeted_ = false;
    QLabel* symbol_ = nullptr;
};

// A symbol, a title and a hint, centred: the empty state of a tab.
class ShelfPlaceholder : public QWidget {
    Q_OBJECT

public:
    ShelfPlaceholder(const QString& symbol, const QString& title, const QString& hint,
                     QWidget* parent = nullptr);
};

// One shelf item: thumbnail, name and size. A click toggles its selection; a drag carries it.
class ShelfCard : public QWidget {
    Q_OBJECT

public:
    ShelfCard(const ShelfItem& item, bool selected, ThumbnailCache& thumbnails,
              QWidget* parent = nullptr);

    const ShelfItem& item() const { return item_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    std::function<void()> onClick;
    std::function<void()> onDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ShelfItem item_;
    bool selected_ = false;
    std::optional<QPoint> pressedAt_;
};

// One entry of the clipboard history: its kind's symbol (or the copy mark), its preview and
// source, and its age, which gives way to a remove button while the pointer is over the row.
class ClipboardRow : public QWidget {
    Q_OBJECT

public:
    struct Mark {
        QUuid id;
        bool ok = false;
        friend bool operator==(const Mark&, const Mark&) = default;
    };

    ClipboardRow(const ClipboardEntry& entry, QWidget* parent = nullptr);

    const ClipboardEntry& entry() const { return entry_; }
    // Shows another entry (or the same one changed); configure() follows.
    void setEntry(const ClipboardEntry& entry);
    // The row's state: its mark (only when it is this row's), whether it is hovered, and "now".
    void configure(std::optional<Mark> mark, bool hovered, double now);

    QString symbol() const { return symbol_; }
    QColor symbolColor() const { return symbolColor_; }
    QString titleText() const;
    bool showsSource() const;
    QString ageText() const;
    GlyphButton* removeButton() const { return remove_; }

    // The symbol of an unmarked entry.
    static QString symbolFor(const ClipboardEntry& entry);

    std::function<void()> onClick;
    std::function<void()> onRemove;
    std::function<void(bool)> onHover;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ClipboardEntry entry_;
    // The entry's own symbol and preview, worked out once: its text never changes, and a row is
    // configured again on every tick and hover.
    QString entrySymbol_;
    QString entryPreview_;
    QString symbol_;
    QColor symbolColor_;
    QWidget* icon_ = nullptr;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* source_ = nullptr;
    QLabel* age_ = nullptr;
    GlyphButton* remove_ = nullptr;
};

} // namespace quillmere
