// Start-up of the real program: from exec to its collapsed notch mapped on the X server, over 9
// starts with their median as a counter. The program runs with this process's environment
// (Benchmarks/startup.sh gives it a display, a session bus and a throw-away home); each start is
// ended with SIGTERM before the next.
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string programPath() {
    if (const char* given = std::getenv("QUILLMERE_PROGRAM")) {
        return given;
    }
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path(self, length > 0 ? size_t(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + "Quillmere";
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

pid_t windowOwner(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr),
        &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
        return 0;
    }
    uint32_t owner = 0;
    std::memcpy(&owner, xcb_get_property_value(reply.get()), 4);
    return pid_t(owner);
}

void stop(pid_t child) {
    ::kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(child, nullptr, WNOHANG) == child) {
            return;
        }
        ::usleep(50000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

void StartToCollapsedNotch(benchmark::State& state) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        state.SkipWithError("no X display");
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Every map of a top-level window is reported to us.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const std::string program = programPath();
    std::vector<double> times;

    for (auto _ : state) {
        while (xcb_generic_event_t* stale = xcb_poll_for_event(connection)) {
            std::free(stale);
        }
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t child = 0;
        const auto started = std::chrono::steady_clock::now();
        if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        bool mapped = false;
        const auto deadline = started + std::chrono::seconds(20);
        while (!mapped && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    mapped = mapped || windowOwner(connection, map->window, pidAtom) == child;
                }
                std::free(event);
            }
        }
        const auto shown = std::chrono::steady_clock::now();
        stop(child);
        if (!mapped) {
            state.SkipWithError("the program showed no window within 20 s");
            break;
        }
        const double seconds = std::chrono::duration<double>(shown - started).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    xcb_disconnect(connection);
    if (!times.empty()) {
        // The first start also pays for cold caches; the median says what a start usually costs.
        std::sort(times.begin(), times.end());
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
        state.counters["max_ms"] = times.back() * 1000;
    }
}

} // namespace

BENCHMARK(StartToCollapsedNotch)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
