#pragma once

#include <QGraphicsEffect>
#include <QPixmap>
#include <QPoint>

namespace quillmere {

// The open panel's content while the panel moves: laid over at the panel's opacity and, held
// still, drawn from one picture rather than painted anew in every frame. The panel's motion
// (opening, closing, growing to another page's height) moves nothing inside its content, so
// the picture taken at its first frame serves every frame after it; a change inside the content
// shows once the content is no longer held.
class PanelFade : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit PanelFade(QObject* parent = nullptr);

    double opacity() const { return opacity_; }
    void setOpacity(double opacity);

    bool isHeld() const { return held_; }
    // Held, the content is drawn from its picture; let go, it paints itself again.
    void setHeld(bool held);
    // The content changed: the picture is taken again at the next frame.
    void retake();

protected:
    void draw(QPainter* painter) override;
    void sourceChanged(ChangeFlags flags) override;

private:
    double opacity_ = 1;
    bool held_ = false;
    QPixmap picture_; // the content in its own coordinates, at the device's density
    QPoint offset_;
};

} // namespace quillmere
