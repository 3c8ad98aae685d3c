// The notch window on a real X server. The pointer and the keyboard are driven with XTest from a
// second connection, as a user would; timing runs on the real clock.
#include "NotchCore/Geometry/NotchGeometry.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchState.h"
#include "NotchCore/Support/LocalCalendar.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchUI/BlankPages.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/NotchPanel.h"
#include "NotchUI/NotchRootView.h"
#include "NotchUI/NotchWindowController.h"
#include "NotchUI/X11/X11WindowShape.h"

#include "../Design/ViewTesting.h"
#include "FakeScheduler.h"
#include "FakeSystemBridge.h"
#include "ManualClock.h"
#include "QtPrinters.h"
#include "QuietLoadSource.h"
#include "RecordingSoundPlayer.h"
#include "X11DesktopStandIns.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quillmere;

namespace {

// A user at the server's keyboard and mouse.
class User {
public:
    User() {
        connection = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        symbols = xcb_key_symbols_alloc(connection);
    }
    ~User() {
        xcb_key_symbols_free(symbols);
        xcb_disconnect(connection);
    }
    void fake(quint8 type, quint8 detail, int x = 0, int y = 0) {
        xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME,
                            type == XCB_MOTION_NOTIFY ? root : XCB_NONE, qint16(x), qint16(y), 0);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    void moveTo(QPoint p) { fake(XCB_MOTION_NOTIFY, 0, p.x(), p.y()); }
    void click(QPoint p, quint8 button = 1) {
        moveTo(p);
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    void key(quint32 keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const quint8 code = codes ? codes[0] : 0;
        std::free(codes);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
    }

    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_key_symbols_t* symbols;
};

bool pumpUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

void wait(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

// What the screen shows in a rectangle of the root window.
QImage screenPixels(const User& user, const QRect& rect) {
    const auto image = std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)>(
        xcb_get_image_reply(user.connection,
                            xcb_get_image(user.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, user.root,
                                          qint16(rect.x()), qint16(rect.y()), quint16(rect.width()),
                                          quint16(rect.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) != rect.width() * rect.height() * 4) {
        return {};
    }
    return QImage(xcb_get_image_data(image.get()), rect.width(), rect.height(),
                  QImage::Format_RGB32)
        .copy();
}

// A font file of a few pages, mapped privately as a font library maps one, every page read; when
// written, each page is written first and the mapping made read-only afterwards, so that only its
// contents tell it from one that was only read.
class MappedFont {
public:
    MappedFont(const QString& path, bool written) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes_.resize(pages * page_);
        for (std::size_t i = 0; i < bytes_.size(); ++i) {
            bytes_[i] = static_cast<char>('a' + i % 7);
        }
        const int fd = open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(write(fd, bytes_.data(), bytes_.size()), ssize_t(bytes_.size()));
        data_ = static_cast<char*>(
            mmap(nullptr, bytes_.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
        close(fd);
        EXPECT_NE(data_, MAP_FAILED);
        for (std::size_t at = 0; at < bytes_.size(); at += page_) {
            if (written) {
                data_[at] = bytes_[at] = 'W';
            }
            sum_ += static_cast<unsigned char>(data_[at]);
        }
        EXPECT_EQ(mprotect(data_, bytes_.size(), PROT_READ), 0);
    }
    ~MappedFont() { munmap(data_, bytes_.size()); }

    bool readsAsWritten() const { return std::string(data_, bytes_.size()) == bytes_; }
    // How many of its pages the program holds, without reading them (which would bring them in).
    int pagesHeld() const {
        const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
        int held = 0;
        for (std::size_t at = 0; at < bytes_.size(); at += page_) {
            const auto address = reinterpret_cast<std::uintptr_t>(data_ + at);
            std::uint64_t entry = 0;
            if (pread(pagemap, &entry, sizeof entry, off_t(address / page_ * sizeof entry)) ==
                    sizeof entry &&
                entry >> 63 & 1) {
                ++held;
            }
        }
        close(pagemap);
        return held;
    }
    static constexpr int pages = 4;

private:
    std::size_t page_ = 0;
    std::string bytes_;
    char* data_ = nullptr;
    unsigned sum_ = 0;
};

// A window that sits below the notch and records the clicks it gets.
class WindowBelow final : public QWidget {
public:
    WindowBelow() : QWidget(nullptr, Qt::X11BypassWindowManagerHint) {}
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class NotchWindowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        // The places below are a 1920x1080 screen's: CTest gives the program one of its own.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080))
            << "a 1920x1080 screen is needed (Tests/Support/own-display.sh starts one)";
        below.setGeometry(0, 0, 1920, 300);
        below.show();
        ASSERT_TRUE(
            pumpUntil([&] { return below.windowHandle() && below.windowHandle()->isExposed(); }));
        user.moveTo({960, 900});
        state = std::make_unique<NotchState>(NotchGeometry::shared().currentMetrics(), appearance);
        model = std::make_unique<AppModel>(
            *state, AppModel::Environment{clock, scheduler, appearance, defaults, sounds.player,
                                          std::make_shared<test::QuietLoadSource>(),
                                          std::make_unique<test::FakeSystemBridge>()});
        model->loadSampleData(clock.now());
        root = new NotchRootView(*model);
        controller = std::make_unique<NotchWindowController>(*state, root);
        ASSERT_TRUE(pumpUntil([&] { return controller->panel()->windowHandle()->isExposed(); }));
        wait(600); // past the warm-up and the settle time
    }
    void TearDown() override {
        controller.reset();
        model.reset();
        state.reset();
    }

    QPoint notchCentre() const { return state->metrics().notchRect.center().toPoint(); }
    bool opened(int ms = 3000) {
        return pumpUntil([&] { return state->mode() == NotchMode::expanded; }, ms);
    }
    bool closed(int ms = 3000) {
        return pumpUntil([&] { return state->mode() != NotchMode::expanded; }, ms);
    }

    test::AppearanceReset reset;
    Appearance& appearance = Appearance::shared();
    User user;
    WindowBelow below;
    test::ManualClock clock{LocalCalendar::current().date(2024, 3, 12, 11, 0).value()};
    test::FakeScheduler scheduler{clock};
    MemoryDefaultsStore defaults;
    test::RecordingSoundPlayer sounds;
    std::unique_ptr<NotchState> state;
    std::unique_ptr<AppModel> model;
    NotchRootView* root = nullptr;
    std::unique_ptr<NotchWindowController> controller;
};

TEST_F(NotchWindowX11Test, PanelSitsAtTheTopCentre) {
    const QRectF notch = state->metrics().notchRect;
    EXPECT_EQ(notch.center().x(), 960);
    EXPECT_EQ(notch.top(), 0);
    EXPECT_EQ(controller->panel()->frameGeometry(), QRect(650, 0, 620, 360));
    // Collapsed, only the notch takes pointer input...
    const auto input = X11WindowShape::inputRegion(controller->panel());
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->boundingRect(), QRect(215, 0, 190, 32));
    // ...and without a compositor the window is cut to the notch's outline.
    ASSERT_FALSE(X11WindowShape::compositorRunning());
    const auto shape = X11WindowShape::boundingRegion(controller->panel());
    ASSERT_TRUE(shape.has_value());
    EXPECT_LE(shape->boundingRect().width(), 190 + 2 * 6 + 2);
    EXPECT_LE(shape->boundingRect().height(), 33);
}

TEST_F(NotchWindowX11Test, HoverOpensAfterTheDelayAndLeavingClosesAfterTheCloseDelay) {
    QElapsedTimer timer;
    timer.start();
    user.moveTo(notchCentre());
    ASSERT_TRUE(opened());
    EXPECT_GE(timer.elapsed(), 140);
    EXPECT_FALSE(controller->panel()->ignoresMouseEvents());
    const auto input = X11WindowShape::inputRegion(controller->panel());
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->boundingRect().width(), 470 + 16);

    user.moveTo({960, 150}); // on the open panel
    wait(100);
    timer.restart();
    user.moveTo({960, 900});
    ASSERT_TRUE(closed());
    EXPECT_GE(timer.elapsed(), 220);
}

TEST_F(NotchWindowX11Test, ClickOutsideCollapses) {
    controller->toggle();
    ASSERT_EQ(state->mode(), NotchMode::expanded);
    wait(50);
    user.click({100, 800});
    EXPECT_TRUE(closed());
}

TEST_F(NotchWindowX11Test, ClickBesideTheCollapsedNotchReachesTheWindowBelow) {
    user.click({960 + 200, 20}); // inside our 620-point window, beside the notch
    EXPECT_TRUE(pumpUntil([&] { return below.presses == 1; }));
    user.click(notchCentre()); // the notch itself is ours
    wait(200);
    EXPECT_EQ(below.presses, 1);
    user.moveTo({960, 900});
}

TEST_F(NotchWindowX11Test, KeysWheelAndDragsTurnPages) {
    appearance.setTabPaging(false); // a drag turns pages, not the planner's tabs
    controller->toggle();           // opened from the keyboard: the hover keys are held
    ASSERT_EQ(state->page(), NotchPage::player);
    user.key(0xff53); // Right
    ASSERT_TRUE(pumpUntil([&] { return state->page() == NotchPage::calendar; }));

    user.moveTo({960, 120});
    wait(100);
    // One wheel step towards the user shows the next page. Qt may take the first step after the
    // pointer entered as the start of its scroll valuators and report no movement for it, so
    // steps are repeated until one arrives.
    for (int attempt = 0; attempt < 5 && state->page() == NotchPage::calendar; ++attempt) {
        user.fake(XCB_BUTTON_PRESS, 5);
        user.fake(XCB_BUTTON_RELEASE, 5);
        pumpUntil([&] { return state->page() != NotchPage::calendar; }, 400);
    }
    ASSERT_EQ(state->page(), NotchPage::planner);

    wait(400);
    user.fake(XCB_BUTTON_PRESS, 1);
    for (int x = 950; x >= 900; x -= 10) {
        user.moveTo({x, 120});
    }
    user.fake(XCB_BUTTON_RELEASE, 1);
    ASSERT_TRUE(pumpUntil([&] { return state->page() == NotchPage::control; }))
        << rawValue(state->page()).toStdString();

    user.key(0xff1b); // Escape
    EXPECT_TRUE(closed());
}

// A desktop panel keeps the top 30 pixels free: the notch hangs below it, not over it, and goes
// back to the top edge when the panel goes. Its own window keeps nothing free, and a strut on one
// of the program's own windows is not one it makes room for.
TEST_F(NotchWindowX11Test, HangsBelowAPanelsTopStrut) {
    ASSERT_EQ(controller->panel()->frameGeometry().top(), 0);
    const auto top = [&] { return controller->panel()->frameGeometry().top(); };
    {
        test::TopPanelStandIn bar(30, 0, 1919);
        ASSERT_TRUE(pumpUntil([&] { return top() == 30; })) << top();
        EXPECT_EQ(state->metrics().notchRect, QRectF(865, 30, 190, 32));
        EXPECT_EQ(controller->panel()->frameGeometry(), QRect(650, 30, 620, 360));
        // The panel opens from where the notch now is.
        user.moveTo(notchCentre());
        ASSERT_TRUE(opened());
        EXPECT_EQ(controller->panelRectOnScreen().top(), 30);
        user.moveTo({960, 900});
        ASSERT_TRUE(closed());
        bar.remove();
        ASSERT_TRUE(pumpUntil([&] { return top() == 0; })) << top();
    }
    EXPECT_EQ(state->metrics().notchRect.top(), 0);

    const auto atomOf = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            user.connection, xcb_intern_atom(user.connection, 0, quint16(qstrlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    };
    const xcb_atom_t partial = atomOf("_NET_WM_STRUT_PARTIAL");
    for (const xcb_atom_t strut : {partial, atomOf("_NET_WM_STRUT")}) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            user.connection,
            xcb_get_property(user.connection, 0, xcb_window_t(controller->panel()->winId()), strut,
                             XCB_GET_PROPERTY_TYPE_ANY, 0, 16),
            nullptr);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->type, xcb_atom_t(XCB_NONE));
        std::free(reply);
    }
    // A window of the program's own keeps 50 pixels free; another program's panel then keeps
    // 20: the notch makes room for that one only.
    const std::vector<uint32_t> own{0, 0, 50, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
    xcb_change_property(user.connection, XCB_PROP_MODE_REPLACE, xcb_window_t(below.winId()),
                        partial, XCB_ATOM_CARDINAL, 32, quint32(own.size()), own.data());
    xcb_flush(user.connection);
    test::TopPanelStandIn thin(20, 0, 1919);
    EXPECT_TRUE(pumpUntil([&] { return top() == 20; })) << top();
    wait(300);
    EXPECT_EQ(top(), 20);
    xcb_delete_property(user.connection, xcb_window_t(below.winId()), partial);
    xcb_flush(user.connection);
}

// A compositor that starts or stops while the notch rests collapsed is followed at once, with no
// hover: under one the window is what the notch draws, smooth edge and all; without one it is cut
// to the outline again, so that no black fringe is left.
TEST_F(NotchWindowX11Test, FollowsACompositorStartingAndStopping) {
    const qreal ratio = controller->panel()->devicePixelRatioF();
    const auto shape = [&] { return X11WindowShape::boundingRegion(controller->panel()); };
    ASSERT_EQ(shape(), root->outlinePixels(ratio));
    test::CompositorOwnerStandIn compositor;
    EXPECT_TRUE(pumpUntil([&] { return shape() == root->drawnRegion(); }));
    compositor.release();
    EXPECT_TRUE(pumpUntil([&] { return shape() == root->outlinePixels(ratio); }));
    EXPECT_NE(state->mode(), NotchMode::expanded);
}

// The window's shape is sent when the outline covers other pixels, not for every frame that
// announces the outline: a client that follows the shape hears of each change once.
TEST_F(NotchWindowX11Test, AnOutlineOnTheSamePixelsIsNotSentAgain) {
    const auto window = xcb_window_t(controller->panel()->winId());
    const xcb_query_extension_reply_t* shape =
        xcb_get_extension_data(user.connection, &xcb_shape_id);
    ASSERT_TRUE(shape && shape->present);
    xcb_shape_select_input(user.connection, window, 1);
    std::free(
        xcb_get_input_focus_reply(user.connection, xcb_get_input_focus(user.connection), nullptr));
    const auto notices = [&] {
        int count = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(user.connection)) {
            count += (event->response_type & 0x7f) == shape->first_event + XCB_SHAPE_NOTIFY;
            std::free(event);
        }
        return count;
    };
    for (int i = 0; i < 3; ++i) {
        emit root->outlineChanged();
        wait(100);
    }
    std::free(
        xcb_get_input_focus_reply(user.connection, xcb_get_input_focus(user.connection), nullptr));
    EXPECT_EQ(notices(), 0);

    controller->toggle();
    ASSERT_TRUE(opened());
    root->finishAnimations();
    const qreal ratio = controller->panel()->devicePixelRatioF();
    EXPECT_TRUE(pumpUntil([&] {
        return X11WindowShape::boundingRegion(controller->panel()) == root->outlinePixels(ratio);
    }));
    EXPECT_GT(notices(), 0);
}

// Without a compositor the screen shows what a pixel lacks of full alpha as black. Where the
// window's shape lets the light panel's antialiased edge through (the bottom corners, the ears'
// tips), the screen shows the panel's colour with at most its faint stroke, not a dark rim.
TEST_F(NotchWindowX11Test, TheLightPanelsEdgeShowsNoDarkPixelsWithoutACompositor) {
    ASSERT_FALSE(X11WindowShape::compositorRunning());
    appearance.setTheme(NotchTheme::system);
    appearance.setSystemIsDark(false);
    controller->toggle();
    ASSERT_TRUE(opened());
    root->finishAnimations();
    ASSERT_EQ(controller->panel()->devicePixelRatioF(), 1.0);
    ASSERT_TRUE(pumpUntil([&] {
        return X11WindowShape::boundingRegion(controller->panel()) == root->outlinePixels(1);
    }));
    wait(300); // the settled frame on the screen

    const QRegion shape = root->outlinePixels(1);
    QRegion inside = shape;
    for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
        inside &= shape.translated(step);
    }
    const QRegion edge = shape - inside;
    ASSERT_FALSE(edge.isEmpty());

    const QImage shown = screenPixels(user, controller->panel()->frameGeometry());
    ASSERT_FALSE(shown.isNull());

    // The darkest an edge pixel may show: the stroke laid whole over the panel's colour.
    const QColor panel = Palette::panelFill(false);
    const double keep = 1 - Palette::stroke().alphaF();
    const int floor = int(keep * std::min({panel.red(), panel.green(), panel.blue()})) - 6;
    int dark = 0;
    QPoint first;
    for (const QRect& part : edge) {
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                if (std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < floor) {
                    first = dark++ == 0 ? QPoint(x, y) : first;
                }
            }
        }
    }
    EXPECT_EQ(dark, 0) << "first at " << first.x() << "," << first.y() << " of "
                       << edge.boundingRect().width() << "x" << edge.boundingRect().height();
}

// Idle, the window keeps no memory under the open panel: an opening paints there and the closing
// paints it transparent, and once the content is dropped those pages go back to the system. Pages
// mapped from files are left as they are: one written before its mapping became read-only keeps
// what was written, and one only read stays (the file cache would keep it anyway, and the next
// read would fault it back in). The next opening makes the window's pages again before it paints
// and shows the same pixels as one before it.
TEST_F(NotchWindowX11Test, AClosedPanelKeepsNoMemoryWhereItOpens) {
    ASSERT_FALSE(X11WindowShape::compositorRunning());
    QWidget* window = controller->panel();
    const QRect frame = window->frameGeometry();
    const auto openAndLook = [&] {
        if (state->mode() != NotchMode::expanded) {
            controller->toggle();
        }
        EXPECT_TRUE(opened());
        root->finishAnimations();
        EXPECT_TRUE(pumpUntil(
            [&] { return X11WindowShape::boundingRegion(window) == root->outlinePixels(1); }));
        wait(300); // the settled frame on the screen
        return screenPixels(user, frame);
    };
    const QImage before = openAndLook();
    ASSERT_FALSE(before.isNull());
    QTemporaryDir fonts;
    ASSERT_TRUE(fonts.isValid());
    const MappedFont read(fonts.filePath(QStringLiteral("Face.ttf")), false);
    const MappedFont written(fonts.filePath(QStringLiteral("Face Bold.otf")), true);
    ASSERT_EQ(read.pagesHeld(), MappedFont::pages);
    ASSERT_TRUE(written.readsAsWritten());
    controller->toggle();
    ASSERT_TRUE(closed());
    root->finishAnimations();

    QBackingStore* store = window->backingStore();
    ASSERT_TRUE(store && store->paintDevice()->devType() == QInternal::Image);
    const QImage& pixels = *static_cast<QImage*>(store->paintDevice());
    ASSERT_EQ(pixels.format(), QImage::Format_ARGB32_Premultiplied);
    // The rows below the collapsed notch's look, which the open panel covered.
    const int first =
        root->drawnRegion().boundingRect().bottom() + 1 + root->mapTo(window, QPoint()).y();
    ASSERT_LT(first, pixels.height());
    const unsigned char* below = pixels.constScanLine(first);
    const std::size_t size = std::size_t(pixels.height() - first) * pixels.bytesPerLine();
    // Read before the events that drop the content have run, so before anything is given back.
    const std::size_t painted = BlankPages::resident(below, size);
    ASSERT_GT(painted, 0u) << "the opening painted nothing there";
    EXPECT_TRUE(pumpUntil([&] { return BlankPages::resident(below, size) == 0; }, 10000))
        << BlankPages::resident(below, size) << " bytes kept";
    EXPECT_EQ(read.pagesHeld(), MappedFont::pages);
    EXPECT_TRUE(written.readsAsWritten());

    // An opening makes them again at once, in one call, before it paints: not a page fault each.
    controller->toggle();
    EXPECT_EQ(BlankPages::resident(below, size), painted);
    EXPECT_TRUE(openAndLook() == before);
}

// A compositor may blur behind the whole of a window's shape rather than the region it is asked
// to: under glass the window is the open panel's outline alone, so no band of shadow margin shows
// blurred around it; the black panel keeps its shadow. A theme change re-cuts the open window.
TEST_F(NotchWindowX11Test, GlassUnderACompositorLeavesTheShadowMarginOutOfTheWindow) {
    std::optional<test::CompositorOwnerStandIn> compositor(std::in_place);
    ASSERT_TRUE(pumpUntil([&] { return root->composited(); }));
    user.moveTo(notchCentre());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return !root->isAnimating(); }));
    const QRect panel = root->panelRect().toAlignedRect();
    const QPoint inside = panel.center();
    const QPoint margins[] = {{panel.center().x(), panel.bottom() + 8},
                              {panel.left() - 8, panel.center().y()},
                              {panel.right() + 8, panel.center().y()}};
    const auto shapeHasMargin = [&] {
        const auto shape = X11WindowShape::boundingRegion(controller->panel());
        if (!shape || !shape->contains(inside)) {
            return std::optional<bool>();
        }
        bool any = false;
        for (const QPoint p : margins) {
            any = any || shape->contains(p);
        }
        return std::optional<bool>(any);
    };
    const struct {
        NotchTheme theme;
        bool margin;
    } cases[] = {{NotchTheme::black, true}, {NotchTheme::glass, false}, {NotchTheme::black, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.theme));
        appearance.setTheme(c.theme);
        EXPECT_TRUE(pumpUntil([&] { return shapeHasMargin() == c.margin; }));
    }

    // A compositor that starts while the glass panel is open finds it cut to its outline too.
    appearance.setTheme(NotchTheme::glass);
    compositor.reset();
    const qreal ratio = controller->panel()->devicePixelRatioF();
    ASSERT_TRUE(pumpUntil([&] {
        return X11WindowShape::boundingRegion(controller->panel()) == root->outlinePixels(ratio);
    }));
    compositor.emplace();
    EXPECT_TRUE(pumpUntil([&] {
        return X11WindowShape::boundingRegion(controller->panel()) == root->outlineRegion();
    }));
    EXPECT_EQ(shapeHasMargin(), false);
    EXPECT_EQ(state->mode(), NotchMode::expanded);
}

// A compositor, and the properties it reads, as the user's desktop has them.
class CompositedNotchWindowX11Test : public NotchWindowX11Test {
protected:
    void SetUp() override {
        NotchWindowX11Test::SetUp();
        compositor.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(compositor.waitForStarted());
        ASSERT_TRUE(pumpUntil([] { return X11WindowShape::compositorRunning(); }));
    }
    void TearDown() override {
        user.moveTo({960, 900});
        closed();
        compositor.terminate();
        compositor.waitForFinished();
        pumpUntil([] { return !X11WindowShape::compositorRunning(); });
        NotchWindowX11Test::TearDown();
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            user.connection, xcb_intern_atom(user.connection, 0, quint16(qstrlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }
    QByteArray atomName(xcb_atom_t value) {
        xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(
            user.connection, xcb_get_atom_name(user.connection, value), nullptr);
        QByteArray name;
        if (reply) {
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        }
        std::free(reply);
        return name;
    }
    // A property's 32-bit values; nullopt when the window has none of that name.
    std::optional<std::vector<quint32>> property(xcb_window_t window, const char* name) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(user.connection,
                                   xcb_get_property(user.connection, 0, window, atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                   nullptr);
        std::optional<std::vector<quint32>> out;
        if (reply && reply->type != XCB_NONE && reply->format == 32) {
            const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
            out = std::vector<quint32>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }
    std::vector<QByteArray> atomNames(xcb_window_t window, const char* name) {
        std::vector<QByteArray> names;
        for (quint32 value : property(window, name).value_or(std::vector<quint32>{})) {
            names.push_back(atomName(value));
        }
        return names;
    }
    xcb_window_t panelWindow() const { return xcb_window_t(controller->panel()->winId()); }
    // The blur region the panel asks for, as one region.
    std::optional<QRegion> blurRegion() {
        const auto values = property(panelWindow(), "_KDE_NET_WM_BLUR_BEHIND_REGION");
        if (!values) {
            return std::nullopt;
        }
        QRegion region;
        for (size_t i = 0; i + 3 < values->size(); i += 4) {
            region += QRect(int((*values)[i]), int((*values)[i + 1]), int((*values)[i + 2]),
                            int((*values)[i + 3]));
        }
        return region;
    }

    QProcess compositor;
};

// Compositors learn that the notch is a panel of the desktop that casts its own shadow.
TEST_F(CompositedNotchWindowX11Test, PanelSaysWhatItIs) {
    const xcb_window_t window = panelWindow();
    EXPECT_EQ(atomNames(window, "_NET_WM_WINDOW_TYPE"),
              std::vector<QByteArray>{"_NET_WM_WINDOW_TYPE_DOCK"});
    const auto states = atomNames(window, "_NET_WM_STATE");
    for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        EXPECT_NE(std::find(states.begin(), states.end(), QByteArray(state)), states.end())
            << state;
    }
    EXPECT_EQ(property(window, "_COMPTON_SHADOW"), std::vector<quint32>{0});
}

// The window is only what the notch draws: the collapsed notch's outline, the open panel with
// its shadow; no compositor draws a box around the rest of the 620×360 window.
TEST_F(CompositedNotchWindowX11Test, WindowShapeFollowsWhatTheNotchDraws) {
    ASSERT_TRUE(pumpUntil([&] {
        const auto shape = X11WindowShape::boundingRegion(controller->panel());
        return shape && shape->boundingRect().width() < 620;
    }));
    auto shape = X11WindowShape::boundingRegion(controller->panel());
    ASSERT_TRUE(shape.has_value());
    EXPECT_LE(shape->boundingRect().width(), 190 + 2 * 6 + 10);
    EXPECT_LE(shape->boundingRect().height(), 34);
    EXPECT_TRUE(shape->contains(QPoint(310, 16)));
    EXPECT_FALSE(shape->contains(QPoint(310, 60)));

    user.moveTo(notchCentre());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return !root->isAnimating(); }));
    wait(100);
    shape = X11WindowShape::boundingRegion(controller->panel());
    ASSERT_TRUE(shape.has_value());
    const QRect panel = root->panelRect().toAlignedRect();
    // The panel and its shadow, which reaches below and beside it.
    EXPECT_TRUE(shape->contains(panel.adjusted(0, 0, 0, 16)));
    EXPECT_EQ(*shape, root->drawnRegion());
    EXPECT_LT(shape->boundingRect().width(), 620);
    EXPECT_FALSE(shape->contains(QPoint(2, 2)));
}

// Behind the glass panel the compositor is asked to blur; where it offers blur, the glass keeps
// its designed clarity, else it is darker.
TEST_F(CompositedNotchWindowX11Test, GlassAsksForBlurBehindThePanel) {
    EXPECT_FALSE(blurRegion().has_value());
    appearance.setTheme(NotchTheme::glass);
    user.moveTo(notchCentre());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return !root->isAnimating(); }));
    wait(100);
    const auto blur = blurRegion();
    ASSERT_TRUE(blur.has_value());
    // The panel's outline alone: not the window's shape, whose shadow margin would show as a
    // blurred band around the panel.
    EXPECT_EQ(*blur, QRegion(root->outline().toFillPolygon().toPolygon()));
    const auto shape = X11WindowShape::boundingRegion(controller->panel());
    ASSERT_TRUE(shape.has_value());
    EXPECT_NE(*blur, *shape);
    const QRect panel = root->panelRect().toAlignedRect();
    EXPECT_FALSE(blur->contains(QPoint(panel.center().x(), panel.bottom() + 8)));
    EXPECT_FALSE(blur->contains(QPoint(panel.left() - 8, panel.center().y())));
    // xcompmgr offers no blur.
    EXPECT_FALSE(root->blurBehind());

    // A compositor that offers it says so on the root window.
    const xcb_atom_t offer = atom("_KDE_NET_WM_BLUR_BEHIND_REGION");
    const quint32 none = 0;
    xcb_change_property(user.connection, XCB_PROP_MODE_REPLACE, user.root, offer, XCB_ATOM_CARDINAL,
                        32, 1, &none);
    xcb_flush(user.connection);
    user.moveTo({960, 900});
    ASSERT_TRUE(closed());
    user.moveTo(notchCentre());
    ASSERT_TRUE(opened());
    EXPECT_TRUE(root->blurBehind());
    xcb_delete_property(user.connection, user.root, offer);
    xcb_flush(user.connection);

    appearance.setTheme(NotchTheme::black);
    EXPECT_TRUE(pumpUntil([&] { return !blurRegion().has_value(); }));
}

} // namespace
