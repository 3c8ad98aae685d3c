// The anchor of the start-up and playing-track benchmarks: the least a Qt Widgets program does to
// put a window on screen. One frameless 620×360 window at the top centre, painted with the
// palette's background. Benchmarks/StartupBenchmark.cpp starts it the same way as the program
// and compares the two. With --bounce, five small bars bounce at 30 frames a second, each frame
// repainting their 18×16 rectangle: the least a frame of an equalizer costs
// (Benchmarks/playing.sh). With --bottom the window sits at the bottom centre instead, clear of
// the notch when both run side by side.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

class Bars final : public QWidget {
public:
    explicit Bars(QWidget* parent) : QWidget(parent) {
        clock_.start();
        frames_.setInterval(33);
        connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::repaint));
        frames_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), Qt::black);
        const double t = clock_.elapsed() / 1000.0;
        for (int i = 0; i < 5; ++i) {
            const double h = 4 + 10 * std::fabs(std::sin(t * 3 + i));
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(i * 4, (height() - h) / 2, 2, h), 1, 1);
        }
    }

private:
    QElapsedTimer clock_;
    QTimer frames_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QApplication::primaryScreen()->geometry();
    const bool bottom = QApplication::arguments().contains(QStringLiteral("--bottom"));
    window.setGeometry(screen.center().x() - 310, bottom ? screen.bottom() + 1 - 360 : screen.top(),
                       620, 360);
    if (QApplication::arguments().contains(QStringLiteral("--bounce"))) {
        (new Bars(&window))->setGeometry(400, 8, 18, 16);
    }
    window.show();
    return QApplication::exec();
}
