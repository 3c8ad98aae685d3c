#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace quillmere {

// An application window (settings, note editor) that tells its owner when it closes and when its
// frame changes while shown, so the owner can keep the frame and let go of the window.
class FramedWindow final : public QWidget {
    Q_OBJECT

public:
    FramedWindow(std::function<void()> closed, std::function<void()> frameChanged);

    // A window of `owner`'s in the application's style: edit and window keys (the bar itself
    // hidden), the panel's theme, `minimumSize` and an empty vertical layout without margins for
    // the content. The notices reach `closed` and `frameChanged` only while `owner` exists: the
    // window may outlive it.
    static FramedWindow* make(QObject* owner, std::function<void()> closed,
                              std::function<void()> frameChanged, QSize minimumSize);

    // Puts `window` on the screen under the pointer: at `kept` where that lies there, else centred
    // (see WindowPlacement).
    static void place(QWidget& window, const std::optional<QRect>& kept, QSize size);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> closed_;
    std::function<void()> frameChanged_;
};

} // namespace quillmere
