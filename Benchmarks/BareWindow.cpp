// The anchor of the start-up benchmark: the least a Qt Widgets program does to put a window on
// screen. One frameless 620×360 window at the top centre, painted with the palette's background.
// Benchmarks/StartupBenchmark.cpp starts it the same way as the program and compares the two.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    const QRect screen = QApplication::primaryScreen()->geometry();
    window.setGeometry(screen.center().x() - 310, screen.top(), 620, 360);
    window.show();
    return QApplication::exec();
}
