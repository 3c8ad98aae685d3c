#pragma once

#include <QWidget>

#include <functional>

namespace quillmere {

// An application window (settings, note editor) that tells its owner when it closes and when its
// frame changes while shown, so the owner can keep the frame and let go of the window.
class FramedWindow final : public QWidget {
    Q_OBJECT

public:
    FramedWindow(std::function<void()> closed, std::function<void()> frameChanged);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> closed_;
    std::function<void()> frameChanged_;
};

} // namespace quillmere
