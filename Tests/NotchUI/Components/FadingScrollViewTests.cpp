#include "../Design/ViewTesting.h"
#include "NotchUI/Components/FadingScrollView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

QWidget* whiteBlock(int height) {
    auto* block = new QWidget;
    block->setFixedHeight(height);
    block->setAutoFillBackground(true);
    QPalette palette = block->palette();
    palette.setColor(QPalette::Window, Qt::white);
    block->setPalette(palette);
    return block;
}

} // namespace

TEST(FadingScrollView, TheBottomBandFadesWhateverTheContent) {
    for (const int contentHeight : {40, 400}) {
        FadingScrollView view(20, whiteBlock(contentHeight));
        view.resize(100, 100);
        view.show();
        const QImage image = test::render(view, Qt::black, 1);
        // Above the band the content is opaque; in the band it fades to nothing at the edge.
        const auto brightness = [&](int y) { return qRed(image.pixel(50, y)); };
        if (contentHeight > 100) {
            EXPECT_EQ(brightness(50), 255);
            EXPECT_EQ(brightness(79), 255);
            EXPECT_LT(brightness(90), 200);
            EXPECT_LT(brightness(99), 20);
            EXPECT_GT(brightness(85), brightness(95));
        } else {
            // Short content above the band is untouched.
            EXPECT_EQ(brightness(10), 255);
            EXPECT_EQ(brightness(39), 255);
        }
        // The same height of empty space follows the content, so its end can scroll clear.
        EXPECT_EQ(view.widget()->sizeHint().height(), contentHeight + 20);
    }
}

TEST(FadingScrollView, NoFadeMeansNoBandAndNoSpace) {
    FadingScrollView view(0, whiteBlock(400));
    view.resize(100, 100);
    view.show();
    EXPECT_EQ(view.viewport()->graphicsEffect(), nullptr);
    EXPECT_EQ(view.widget()->sizeHint().height(), 400);
    const QImage image = test::render(view, Qt::black, 1);
    EXPECT_EQ(qRed(image.pixel(50, 99)), 255);
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(FadingScrollView, Snapshot) {
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(12, 8, 12, 0);
    for (int i = 1; i <= 12; ++i) {
        auto* label = new QLabel(QStringLiteral("Строка %1 списка, который прокручивается").arg(i));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
        layout->addWidget(label);
    }
    FadingScrollView view(28, list);
    view.resize(300, 160);
    view.show();
    EXPECT_TRUE(test::saveSnapshot(test::render(view, Qt::black),
                                   QStringLiteral("components-fading-scroll")));
}
