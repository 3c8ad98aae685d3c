#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

// Paints `widget` with its children into a black frame at twice its size once per iteration:
// what a page costs to draw on a high-density screen.
inline void paintEachIteration(benchmark::State& state, QWidget& widget) {
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter painter(&image);
        widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

// A page's frame at twice its size on the panel's dark ground, painted again on each `paint()`.
class PageFrame {
public:
    explicit PageFrame(QWidget& widget)
        : widget_(widget), image_(widget.size() * 2, QImage::Format_ARGB32_Premultiplied) {
        image_.setDevicePixelRatio(2);
    }

    void paint() {
        image_.fill(QColor(24, 24, 27));
        QPainter painter(&image_);
        widget_.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }

private:
    QWidget& widget_;
    QImage image_;
};

// Shows `page` at the open panel's page size, laid out, as the pager shows it.
inline void showAsPage(QWidget& page) {
    page.resize(470, 207);
    page.show();
    QCoreApplication::processEvents();
}
