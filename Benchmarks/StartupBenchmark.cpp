// Start-up of the real program against a bare Qt Widgets window (bench_BareWindow): from exec to
// the first pixels each draws at the top centre of the screen, in alternating pairs, with the
// median of each and their ratio as counters; the map of the first window is counted too.
//
// The first pixels are seen on the X server itself: the probe paints the root window a colour no
// window here uses and, once the started program has mapped a window, reads a small patch at the
// top centre until it shows anything else. Qt's windows have no background of their own, so the
// patch changes only when the program puts its first frame there. Both programs cover that
// patch: the collapsed notch hangs from the top centre, the anchor is 620×360 centred at the top.
//
// The programs run with this process's environment (Benchmarks/startup.sh gives them a display of
// their own, a session bus and a throw-away home); each start is ended with SIGTERM before the
// next. QUILLMERE_PROGRAM and QUILLMERE_ANCHOR name the two programs (default: beside the probe);
// STARTUP_PAIRS the number of pairs (default 30).
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Magenta: neither the notch nor Qt's default palette draws it.
constexpr uint32_t rootColour = 0xff00ff;
constexpr int patchSize = 8;
constexpr auto startDeadline = std::chrono::seconds(20);

std::string besideProbe(const char* variable, const char* name) {
    if (const char* given = std::getenv(variable)) {
        return given;
    }
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? size_t(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

int pairsWanted() {
    const char* given = std::getenv("STARTUP_PAIRS");
    const int pairs = given ? std::atoi(given) : 0;
    return pairs > 0 ? pairs : 30;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

class Screen {
public:
    Screen() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        patchX_ = int16_t(screen->width_in_pixels / 2 - patchSize / 2);
        // Every map of a top-level window is reported to us.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXEL, &rootColour);
        xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
        pidAtom_ = atom("_NET_WM_PID");
        xcb_flush(connection_);
    }
    ~Screen() {
        if (root_ != XCB_NONE) {
            // None gives the root window its default background back.
            const uint32_t none = XCB_BACK_PIXMAP_NONE;
            xcb_change_window_attributes(connection_, root_, XCB_CW_BACK_PIXMAP, &none);
            xcb_clear_area(connection_, 0, root_, 0, 0, 0, 0);
            xcb_flush(connection_);
        }
        xcb_disconnect(connection_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool isConnected() const { return root_ != XCB_NONE; }

    void dropEvents() {
        while (xcb_generic_event_t* stale = xcb_poll_for_event(connection_)) {
            std::free(stale);
        }
    }

    // Whether a window of `owner` was mapped since the last call, waiting up to `milliseconds`.
    bool waitForMap(pid_t owner, int milliseconds) {
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&fd, 1, milliseconds);
        bool mapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                mapped = mapped || windowOwner(map->window) == owner;
            }
            std::free(event);
        }
        return mapped;
    }

    // Whether anything but the root's colour shows in the patch at the top centre.
    bool patchDrawn() {
        Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                              patchX_, patchY, patchSize, patchSize, ~0u),
                                nullptr),
            &std::free);
        if (!image || image->depth < 24) {
            return false;
        }
        const uint8_t* data = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        for (int offset = 0; offset + 4 <= length; offset += 4) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, data + offset, 4);
            if ((pixel & 0xffffff) != rootColour) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int16_t patchY = 4;

    xcb_atom_t atom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    pid_t windowOwner(xcb_window_t window) {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
            return 0;
        }
        uint32_t owner = 0;
        std::memcpy(&owner, xcb_get_property_value(reply.get()), 4);
        return pid_t(owner);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t pidAtom_ = XCB_NONE;
    int16_t patchX_ = 0;
};

void stop(pid_t child) {
    ::kill(child, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            return;
        }
        ::usleep(5000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

struct Start {
    double mapped; // seconds from exec to the first window of the program mapped
    double drawn;  // seconds from exec to its first pixels at the top centre
};

// One start of `program`, ended once its first pixels are on screen; nullopt with `error` set
// when it showed none in time.
std::optional<Start> startOnce(Screen& screen, const std::string& program, std::string& error) {
    // The previous window must be gone, or its pixels would count for this start.
    const auto clear = Clock::now() + std::chrono::seconds(5);
    while (screen.patchDrawn()) {
        if (Clock::now() > clear) {
            error = "something covers the top centre of the screen";
            return std::nullopt;
        }
        ::usleep(5000);
    }
    screen.dropEvents();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The programs' logs would drown the results.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = 0;
    const auto started = Clock::now();
    const int spawned = ::posix_spawn(&child, program.c_str(), &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) {
        error = "cannot start " + program;
        return std::nullopt;
    }
    const auto deadline = started + startDeadline;
    // Nothing can be drawn before a window is mapped; the patch is read only from then on, so
    // that the reads do not compete with the start itself.
    bool mapped = false;
    while (!mapped && Clock::now() < deadline) {
        mapped = screen.waitForMap(child, 100);
    }
    const auto mappedAt = Clock::now();
    bool drawn = false;
    while (mapped && !drawn && Clock::now() < deadline) {
        drawn = screen.patchDrawn();
        if (!drawn) {
            ::usleep(500);
        }
    }
    const auto drawnAt = Clock::now();
    stop(child);
    if (!drawn) {
        error = program + (mapped ? " drew nothing at the top centre" : " mapped no window") +
                " within 20 s";
        return std::nullopt;
    }
    return Start{std::chrono::duration<double>(mappedAt - started).count(),
                 std::chrono::duration<double>(drawnAt - started).count()};
}

double medianMs(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const size_t n = seconds.size();
    return (n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2) * 1000;
}

void StartToFirstPaint(benchmark::State& state) {
    Screen screen;
    if (!screen.isConnected()) {
        state.SkipWithError("no X display");
        return;
    }
    const std::string program = besideProbe("QUILLMERE_PROGRAM", "Quillmere");
    const std::string anchor = besideProbe("QUILLMERE_ANCHOR", "bench_BareWindow");
    std::vector<double> programMapped, programDrawn, anchorMapped, anchorDrawn;
    int pair = 0;

    for (auto _ : state) {
        // Alternating which goes first spreads any drift of the machine over both.
        const bool anchorFirst = pair++ % 2 == 1;
        std::optional<Start> ours, bare;
        std::string error;
        for (int turn = 0; turn < 2 && error.empty(); ++turn) {
            if ((turn == 0) == anchorFirst) {
                bare = startOnce(screen, anchor, error);
            } else {
                ours = startOnce(screen, program, error);
            }
        }
        if (!ours || !bare) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(ours->drawn);
        programMapped.push_back(ours->mapped);
        programDrawn.push_back(ours->drawn);
        anchorMapped.push_back(bare->mapped);
        anchorDrawn.push_back(bare->drawn);
    }
    if (programDrawn.empty()) {
        return;
    }
    state.counters["pairs"] = double(programDrawn.size());
    state.counters["program_map_ms"] = medianMs(programMapped);
    state.counters["program_paint_ms"] = medianMs(programDrawn);
    state.counters["anchor_map_ms"] = medianMs(anchorMapped);
    state.counters["anchor_paint_ms"] = medianMs(anchorDrawn);
    state.counters["paint_ratio"] = medianMs(programDrawn) / medianMs(anchorDrawn);
}

} // namespace

BENCHMARK(StartToFirstPaint)
    ->UseManualTime()
    ->Iterations(pairsWanted())
    ->Unit(benchmark::kMillisecond);
