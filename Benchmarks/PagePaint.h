#pragma once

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
