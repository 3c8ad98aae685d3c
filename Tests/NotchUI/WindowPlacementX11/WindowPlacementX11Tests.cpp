// Two monitors at two scales on a virtual display of the test's own: an application window (the
// note editor's) opens on the monitor under the pointer, wholly inside it, at that monitor's
// scale. Each start is a
// child process, since the scales are fixed when the application starts.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/MemoryDefaultsStore.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchUI/Notes/NoteEditorWindowController.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace quillmere;

namespace {

const char* const placementChild = "QUILLMERE_TEST_PLACEMENT_POINTER";
const char* const placementKept = "QUILLMERE_TEST_PLACEMENT_KEPT";
// "x y": after opening, the window is moved there in the server's pixels, as a window manager
// moves a window the user drags to another monitor.
const char* const placementDrag = "QUILLMERE_TEST_PLACEMENT_DRAG";
// A monitor: after opening, the window is closed, the pointer goes there and it opens again.
const char* const placementReopen = "QUILLMERE_TEST_PLACEMENT_REOPEN";
// Set: the glass theme is chosen before the window opens.
const char* const placementGlass = "QUILLMERE_TEST_PLACEMENT_GLASS";

// The window's bits per pixel on the X server (32 for a see-through window); 0 when unknown.
int nativeDepth(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.windowHandle()) {
        return 0;
    }
    xcb_connection_t* connection = x11->connection();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window.winId())),
            nullptr),
        &std::free);
    return geometry ? geometry->depth : 0;
}

// The window's area on the X screen in the server's pixels; empty when it cannot be read.
QRect nativeFrame(QWidget& window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.windowHandle()) {
        return {};
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!geometry) {
        return {};
    }
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin) {
        return {};
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void pointTo(const QString& monitor) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == monitor) {
            QCursor::setPos(screen, screen->geometry().center());
        }
    }
}

// Run as a child, this program is one start: it puts the pointer on the named monitor, opens
// the note editor's window (at its default size, or the kept frame if given), reopens or drags
// it if asked, and prints where the window lies on the X screen.
const bool ranAsChild = [] {
    if (!qEnvironmentVariableIsSet(placementChild)) {
        return false;
    }
    int argc = 1;
    char name[] = "placement";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    pointTo(qEnvironmentVariable(placementChild));
    if (qEnvironmentVariableIsSet(placementGlass)) {
        Appearance::shared().setTheme(NotchTheme::glass);
    }
    MemoryDefaultsStore defaults;
    const QString kept = qEnvironmentVariable(placementKept);
    if (!kept.isEmpty()) {
        defaults.setValue(NoteEditorWindowController::frameKey, kept);
    }
    NoteEditorWindowController editor(
        [](const QUuid&, const QString&, const QString&) { return NoteStorage::Outcome::saved; },
        [](const QUuid&) { return std::optional<QString>(); }, QtScheduler::shared(), defaults);
    editor.open(std::nullopt);
    QWidget* window = editor.window();
    bool exposed = QTest::qWaitForWindowExposed(window, 20000);
    const QString reopen = qEnvironmentVariable(placementReopen);
    if (exposed && !reopen.isEmpty()) {
        editor.close();
        pointTo(reopen);
        editor.open(std::nullopt);
        exposed = QTest::qWaitForWindowExposed(window, 20000);
    }
    const QStringList drag = qEnvironmentVariable(placementDrag).split(QLatin1Char(' '));
    if (exposed && drag.size() == 2) {
        const QSize size = window->size();
        QScreen* const before = window->screen();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        const uint32_t to[] = {drag[0].toUInt(), drag[1].toUInt()};
        xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window->winId()),
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
        xcb_flush(x11->connection());
        // Settled: on the new monitor, at its old size in that monitor's pixels.
        exposed = QTest::qWaitFor(
            [&] {
                return window->screen() != before && window->size() == size &&
                       nativeFrame(*window).size() == size * window->devicePixelRatio();
            },
            20000);
    }
    const QRect frame = nativeFrame(*window);
    std::printf("placed %s %d %d %d %d %d %d\n", qPrintable(window->screen()->name()),
                exposed ? 1 : 0, frame.x(), frame.y(), frame.width(), frame.height(),
                nativeDepth(*window));
    std::fflush(stdout);
    std::_Exit(0);
}();

// An X server of the test's own, three monitors' width wide, declared as two monitors A and B.
class TwoMonitors {
public:
    TwoMonitors() {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        // The server picks a free display and writes its number on standard output.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("3840x1080x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // The monitors stay when their client goes.
                       QStringLiteral("-noreset")});
        if (!server_.waitForStarted(20000)) {
            error_ = QStringLiteral("Xvfb did not start");
            return;
        }
        QByteArray number;
        while (!number.contains('\n') && server_.waitForReadyRead(30000)) {
            number += server_.readAllStandardOutput();
        }
        if (number.trimmed().isEmpty()) {
            error_ = QStringLiteral("Xvfb named no display");
            return;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        const QStringList monitors[] = {
            {QStringLiteral("--setmonitor"), QStringLiteral("A"),
             QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")},
            {QStringLiteral("--setmonitor"), QStringLiteral("B"),
             QStringLiteral("1920/508x1080/286+1920+0"), QStringLiteral("none")},
        };
        for (const QStringList& monitor : monitors) {
            QProcess xrandr;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), display_);
            xrandr.setProcessEnvironment(environment);
            xrandr.setProcessChannelMode(QProcess::MergedChannels);
            xrandr.start(QStringLiteral("xrandr"), monitor);
            if (!xrandr.waitForFinished(30000) || xrandr.exitCode() != 0) {
                error_ = QStringLiteral("xrandr: ") + QString::fromLocal8Bit(xrandr.readAll());
                return;
            }
        }
    }
    ~TwoMonitors() {
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(10000);
        }
    }

    const QString& error() const { return error_; }

    struct Placed {
        QString screen;
        bool exposed = false;
        QRect frame;
        int depth = 0;
    };
    // Starts the window with monitor A at scale 1 and B at scale 2 and the pointer on `pointerOn`.
    std::optional<Placed> open(const QString& pointerOn, const QString& kept = {},
                               const QString& drag = {}, const QString& reopen = {},
                               bool glass = false) const {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("A=1;B=2"));
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.insert(QString::fromLatin1(placementChild), pointerOn);
        environment.insert(QString::fromLatin1(placementKept), kept);
        environment.insert(QString::fromLatin1(placementDrag), drag);
        environment.insert(QString::fromLatin1(placementReopen), reopen);
        if (glass) {
            environment.insert(QString::fromLatin1(placementGlass), QStringLiteral("1"));
        }
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return std::nullopt;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        if (words.size() != 8 || words[0] != "placed") {
            return std::nullopt;
        }
        return Placed{QString::fromUtf8(words[1]), words[2] == "1",
                      QRect(words[3].toInt(), words[4].toInt(), words[5].toInt(), words[6].toInt()),
                      words[7].toInt()};
    }

private:
    QProcess server_;
    QString display_;
    QString error_;
};

} // namespace

TEST(WindowPlacementX11, OpensWhollyOnThePointersMonitorAtItsScale) {
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty());
    TwoMonitors desktop;
    ASSERT_EQ(desktop.error(), QString());
    // The monitors in the server's pixels.
    const QRect a(0, 0, 1920, 1080);
    const QRect b(1920, 0, 1920, 1080);
    const struct {
        const char* name;
        QString pointerOn;
        QString kept;
        QString reopen;
        QRect monitor;
        QSize size; // in the server's pixels: the logical size at the monitor's scale
    } rows[] = {
        {"pointer on A", "A", {}, {}, a, {420, 360}},
        {"pointer on B", "B", {}, {}, b, {840, 720}},
        {"kept on A, pointer on B", "B", "100 100 700 500", {}, b, {1400, 1000}},
        {"kept on A, pointer on A", "A", "100 100 700 500", {}, a, {700, 500}},
        {"closed on A, opened again from B", "A", {}, "B", b, {840, 720}},
        {"closed on B, opened again from A", "B", {}, "A", a, {420, 360}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto placed = desktop.open(row.pointerOn, row.kept, {}, row.reopen);
        const QString screen = row.reopen.isEmpty() ? row.pointerOn : row.reopen;
        ASSERT_TRUE(placed);
        EXPECT_TRUE(placed->exposed);
        EXPECT_EQ(placed->screen, screen);
        EXPECT_EQ(placed->frame.size(), row.size);
        EXPECT_TRUE(row.monitor.contains(placed->frame))
            << placed->frame.x() << "," << placed->frame.y() << " " << placed->frame.width() << "x"
            << placed->frame.height();
    }
}

// Dragged to the other monitor, a window keeps its size: the same number of its own units, so
// half or twice the server's pixels.
TEST(WindowPlacementX11, ADraggedWindowKeepsItsSizeOnTheOtherMonitor) {
    TwoMonitors desktop;
    ASSERT_EQ(desktop.error(), QString());
    const struct {
        const char* name;
        QString from;
        QString to; // where the window manager puts it, in the server's pixels
        QString screen;
        QSize size;
    } rows[] = {
        {"from B to A", "B", "100 100", "A", {420, 360}},
        {"from A to B", "A", "2000 20", "B", {840, 720}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto placed = desktop.open(row.from, {}, row.to);
        ASSERT_TRUE(placed);
        EXPECT_TRUE(placed->exposed) << "did not settle";
        EXPECT_EQ(placed->screen, row.screen);
        EXPECT_EQ(placed->frame.size(), row.size);
    }
}

// Under the glass theme the panel is see-through, the note editor is not: its window has the
// screen's opaque depth, not the 32 bits of one a compositor would show through (and one that,
// without a compositor, keeps whatever was drawn before).
TEST(WindowPlacementX11, TheNoteEditorUnderGlassIsOpaqueOnTheServer) {
    TwoMonitors desktop;
    ASSERT_EQ(desktop.error(), QString());
    const auto placed = desktop.open(QStringLiteral("A"), {}, {}, {}, true);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->exposed);
    EXPECT_EQ(placed->depth, 24);
}
