#pragma once

// Shared by the tests of the application's own windows (settings, welcome, note editor): such a
// window is opaque under every theme of the panel.
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace quillmere::test {

// No see-through attribute, an opaque background colour and surface, and a render of the
// window (its background drawn as a window draws it) without one transparent pixel.
inline ::testing::AssertionResult isOpaqueWindow(QWidget& window) {
    if (window.testAttribute(Qt::WA_TranslucentBackground)) {
        return ::testing::AssertionFailure() << "translucent background";
    }
    if (window.testAttribute(Qt::WA_NoSystemBackground)) {
        return ::testing::AssertionFailure() << "no system background";
    }
    if (!window.autoFillBackground()) {
        return ::testing::AssertionFailure() << "background not filled";
    }
    const QColor background = window.palette().color(QPalette::Window);
    if (background.alpha() != 255) {
        return ::testing::AssertionFailure() << "background alpha " << background.alpha();
    }
    if (window.windowHandle() && window.windowHandle()->format().hasAlpha()) {
        return ::testing::AssertionFailure() << "surface with an alpha channel";
    }
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return ::testing::AssertionFailure()
                       << "transparent pixel at " << x << "," << y << " alpha " << qAlpha(line[x]);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace quillmere::test
