#include "../Design/ViewTesting.h"
#include "FakeScheduler.h"
#include "NotchUI/Components/FadingScrollView.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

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

namespace {

// One wheel event: the angle in eighths of a degree (120 a notch), the pixels a touchpad gives,
// and its phase.
struct WheelStep {
    int angle = 0;
    int pixels = 0;
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
};

std::vector<WheelStep> notches(int count) {
    return std::vector<WheelStep>(static_cast<size_t>(std::abs(count)),
                                  {count < 0 ? -120 : 120, 0, Qt::NoScrollPhase});
}

// A touchpad swipe of `count` steps of `pixels` each (negative: down the list), the angle as
// big as the pixels as a touchpad driver reports them; with its phases or, as X11 gives it,
// without.
std::vector<WheelStep> swipe(int count, int pixels, bool phased) {
    std::vector<WheelStep> steps;
    if (phased) {
        steps.push_back({0, 0, Qt::ScrollBegin});
    }
    for (int i = 0; i < count; ++i) {
        steps.push_back({pixels, pixels, phased ? Qt::ScrollUpdate : Qt::NoScrollPhase});
    }
    if (phased) {
        steps.push_back({0, 0, Qt::ScrollEnd});
    }
    return steps;
}

void sendWheel(FadingScrollView& view, const WheelStep& step) {
    const QPointF at(40, 40);
    QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(0, step.pixels),
                      QPoint(0, step.angle), Qt::NoButton, Qt::NoModifier, step.phase, false);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

// A view moved by `scheduler`, 300 wide and `height` high, over content of lines that end at
// `ends`, shown.
std::unique_ptr<FadingScrollView> linedView(int fade, const std::vector<int>& ends,
                                            Scheduler& scheduler, int height = 200) {
    auto* content = new QWidget;
    content->setFixedHeight(ends.back());
    auto view = std::make_unique<FadingScrollView>(fade, content, nullptr,
                                                   FadingScrollView::Scrolling::moved, &scheduler);
    view->setLineEnds(ends);
    view->resize(300, height);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

} // namespace

// A touchpad swipe follows the fingers point by point, and only once the scroll stops (the
// gesture's end, or a quiet spell on the scheduler's clock for steps without phases) does the
// list come to rest on the nearest place where a line starts at the top, its visible height cut
// to whole lines. A wheel's notch goes at once to the place the same length of swipe rests at,
// passing no place it does not rest at, and stays there: nothing moves it back after the quiet
// spell. Lines every 48 points; a notch is 60 points.
TEST(FadingScrollView, WheelAndTouchpadRestOnWholeLinesTheWheelAtOnce) {
    struct Case {
        const char* name;
        int line;  // height of every line
        int start; // where the list rests before
        std::vector<WheelStep> steps;
        int moved;         // points moved before the rest, for a touchpad
        int rest;          // where it rests
        double gap = 0.01; // seconds between steps
    };
    const Case cases[] = {
        {"a notch down", 48, 0, notches(-1), 0, 48},
        {"a notch's length swiped, with phases", 48, 0, swipe(15, -8, true), 60, 48},
        {"a notch's length swiped, without phases", 48, 0, swipe(15, -8, false), 60, 48},
        {"three notches in a row", 48, 0, notches(-3), 0, 192},
        {"a notch in eighths, from a fine wheel", 48, 0,
         std::vector<WheelStep>(8, {-15, 0, Qt::NoScrollPhase}), 0, 48},
        {"three eighths of a notch", 48, 0, std::vector<WheelStep>(3, {-15, 0, Qt::NoScrollPhase}),
         0, 0},
        {"a notch in eighths turned slowly", 48, 0,
         std::vector<WheelStep>(8, {-15, 0, Qt::NoScrollPhase}), 0, 48, 1},
        {"three notches turned slowly", 48, 0, notches(-3), 0, 144, 1},
        {"a swipe under half a line", 48, 0, swipe(5, -8, false), 20, 0},
        {"a swipe past half a line", 48, 0, swipe(7, -8, true), 28, 48},
        {"a notch's length swiped up", 48, 480, swipe(15, 8, true), -60, 432},
        {"a notch up", 48, 480, notches(1), 0, 432},
        {"a notch down through a tall line", 150, 0, notches(-1), 0, 150},
        {"a notch's length swiped through a tall line", 150, 0, swipe(15, -8, true), 60, 150},
        {"a short swipe in a tall line", 150, 0, swipe(5, -8, true), 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        test::FakeScheduler scheduler(clock);
        std::vector<int> ends;
        for (int i = 1; i <= 40; ++i) {
            ends.push_back(i * c.line);
        }
        const auto view = linedView(8, ends, scheduler);
        QScrollBar* bar = view->verticalScrollBar();
        ASSERT_EQ(bar->singleStep() * QApplication::wheelScrollLines(), 60);
        bar->setValue(c.start);
        ASSERT_EQ(bar->value(), c.start);
        std::vector<int> passed;
        QObject::connect(bar, &QScrollBar::valueChanged, view.get(),
                         [&passed](int value) { passed.push_back(value); });

        const bool wheel =
            c.steps.front().pixels == 0 && c.steps.front().phase == Qt::NoScrollPhase;
        for (const WheelStep& step : c.steps) {
            sendWheel(*view, step);
            if (step.phase != Qt::ScrollEnd) {
                scheduler.advance(c.gap);
            }
        }
        if (wheel) {
            EXPECT_FALSE(view->isScrolling());
            EXPECT_EQ(bar->value(), c.rest) << "at once";
            for (const int value : passed) {
                EXPECT_TRUE(value % c.line == 0 && (value - c.start) * (c.rest - value) >= 0)
                    << "passed " << value << " on the way from " << c.start << " to " << c.rest;
            }
            scheduler.advance(1);
        } else if (c.steps.back().phase != Qt::ScrollEnd) {
            EXPECT_EQ(bar->value() - c.start, c.moved) << "moved while scrolling";
            EXPECT_TRUE(view->isScrolling());
            scheduler.advance(1);
        }
        EXPECT_FALSE(view->isScrolling());
        EXPECT_EQ(bar->value(), c.rest) << "at rest";
        // Whole lines at the top and at the bottom of what shows.
        EXPECT_EQ(bar->value() % c.line, 0);
        EXPECT_EQ((bar->value() + view->viewport()->height()) % c.line, 0)
            << "the view ends in a line, " << view->viewport()->height() << " high";
        EXPECT_GE(view->viewport()->height(), c.line);
    }
}

// Each notch of a quick turn moves on from where the one before left the list, to a place the
// list rests at, whatever the lines: one the notch before came to by rounding up, a tall line
// after short ones, tall lines only.
TEST(FadingScrollView, EveryNotchOfAQuickTurnMovesOn) {
    struct Case {
        const char* name;
        std::vector<int> heights;
    };
    const auto lines = [](std::initializer_list<int> first, int rest, int count) {
        std::vector<int> heights(first);
        heights.resize(heights.size() + static_cast<size_t>(count), rest);
        return heights;
    };
    const Case cases[] = {
        {"a tall line after two short ones", lines({40, 40, 150}, 40, 20)},
        {"tall lines", lines({}, 150, 20)},
        {"lines a notch high", lines({}, 60, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ManualClock clock;
        test::FakeScheduler scheduler(clock);
        std::vector<int> ends;
        for (const int height : c.heights) {
            ends.push_back((ends.empty() ? 0 : ends.back()) + height);
        }
        const auto view = linedView(8, ends, scheduler);
        QScrollBar* bar = view->verticalScrollBar();
        for (int notch = 1; notch <= 5; ++notch) {
            SCOPED_TRACE(notch);
            const int before = bar->value();
            sendWheel(*view, {-120, 0, Qt::NoScrollPhase});
            scheduler.advance(0.01);
            EXPECT_GT(bar->value(), before);
            EXPECT_NE(std::find(ends.cbegin(), ends.cend(), bar->value()), ends.cend())
                << "at " << bar->value();
            EXPECT_FALSE(view->isScrolling());
        }
    }
}

// Wherever it was scrolled, the list rests with a line's top at its top edge and a line's end
// at its bottom edge, down to the end, where the last line shows whole; and back to the top.
TEST(FadingScrollView, RestsOnWholeLinesAllTheWayDownAndUp) {
    test::ManualClock clock;
    test::FakeScheduler scheduler(clock);
    // Lines of differing heights, as a heading with its first row and single rows make.
    std::vector<int> ends;
    int y = 0;
    for (int i = 0; i < 30; ++i) {
        y += i % 5 == 0 ? 62 : 34;
        ends.push_back(y);
    }
    const auto view = linedView(6, ends, scheduler, 211);
    QScrollBar* bar = view->verticalScrollBar();
    const auto check = [&](const std::string& when) {
        SCOPED_TRACE(when);
        const int top = bar->value();
        const int bottom = top + view->viewport()->height();
        EXPECT_TRUE(top == 0 || std::find(ends.cbegin(), ends.cend(), top) != ends.cend())
            << "a line cut at the top, at " << top;
        EXPECT_TRUE(bottom >= ends.back() ||
                    std::find(ends.cbegin(), ends.cend(), bottom) != ends.cend())
            << "a line cut at the bottom, at " << bottom;
    };
    check("first shown");
    int last = -1;
    for (int notch = 1; notch <= 40 && bar->value() != last; ++notch) {
        last = bar->value();
        sendWheel(*view, {-120, 0, Qt::NoScrollPhase});
        scheduler.advance(1);
        check("down " + std::to_string(notch));
    }
    EXPECT_GE(bar->value() + view->viewport()->height(), ends.back()) << "the last line shows";
    for (int swipe = 1; swipe <= 60 && bar->value() > 0; ++swipe) {
        for (const WheelStep& step : ::swipe(15, 8, true)) {
            sendWheel(*view, step);
        }
        check("up " + std::to_string(swipe));
    }
    EXPECT_EQ(bar->value(), 0);
}

// Rows a pitch apart with a gap between them but none after the last, as a grid of cards lays
// them out: the list goes down until the last row shows whole, and rests with a row's top at its
// top edge there too.
TEST(FadingScrollView, RowsWithNoGapAfterTheLastRestOnWholeRowsAtTheEnd) {
    constexpr int row = 50;
    constexpr int gap = 8;
    for (const int rows : {5, 9, 10, 23}) {
        SCOPED_TRACE(rows);
        test::ManualClock clock;
        test::FakeScheduler scheduler(clock);
        auto* content = new QWidget;
        content->setFixedHeight(rows * row + (rows - 1) * gap);
        FadingScrollView view(gap, content, nullptr, FadingScrollView::Scrolling::moved,
                              &scheduler);
        view.setRowPitch(row + gap);
        view.resize(300, 200);
        view.show();
        QCoreApplication::processEvents();
        QScrollBar* bar = view.verticalScrollBar();
        int last = -1;
        for (int notch = 1; notch <= 40 && bar->value() != last; ++notch) {
            last = bar->value();
            sendWheel(view, {-120, 0, Qt::NoScrollPhase});
            scheduler.advance(1);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(bar->value() % (row + gap), 0) << "the top row is cut at " << bar->value();
        EXPECT_GE(bar->value() + view.viewport()->height(), content->height())
            << "the last row is cut";
    }
}
