#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace quillmere {

class AnimatedValue;
class GlyphButton;

// A list row of the pages that shows its age at the top right, replaced by a remove button while
// the pointer is over it, on a background that brightens with the hover. The page keeps which
// row is hovered, so exactly one row shows its button however fast the pointer crosses rows.
// A left click on the row (not on the button) calls `activate`.
class RemovableRow : public QWidget {
    Q_OBJECT

public:
    // How the row reads and sets the page's hovered row.
    struct Hover {
        std::function<std::optional<QUuid>()> current;
        std::function<void(const std::optional<QUuid>&)> set;
    };

    RemovableRow(const QUuid& id, Hover hover, std::function<void()> remove,
                 QWidget* parent = nullptr);

    GlyphButton* removeButton() const { return remove_; }
    bool showsRemoveButton() const;
    // Takes up the page's hovered row and the texts of the row again.
    virtual void refresh();
    // The page's hover goes to this row (`under`), or to no row: for rows that moved under a
    // pointer that stayed, of which Qt tells nothing until the pointer moves.
    void followPointer(bool under);
    // The background shows the hover as it is now, with no fade: for rows that moved, which
    // the list shows at their place at once.
    void settleHover();

protected:
    // What a left click on the row does.
    virtual void activate() = 0;
    // Height of the first text line, on which the button is centred.
    virtual double firstLineHeight() const = 0;

    // Space the age or the button takes at the right, without the row's own margin.
    double trailingWidth(const QString& age, const QFont& caption) const;
    // The rounded background, brighter by the hover.
    void paintBackground(QPainter& painter) const;
    // The age at the top right on the first line's baseline, unless the button shows.
    void paintAge(QPainter& painter, const QString& age, const QFont& body,
                  const QFont& caption) const;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // The row's inner margins around its texts.
    static constexpr double side = 7;
    static constexpr double top = 5;

private:
    QUuid id_;
    Hover hover_;
    GlyphButton* remove_;
    AnimatedValue* hoverShare_;
};

} // namespace quillmere
