#pragma once
// Sits between one X client and the X server of $DISPLAY, on a socket of its own, and makes the
// server late to handle the client's selection claim: from the client's SetSelectionOwner on, its
// requests are held until it waits on the server for the owner (GetSelectionOwner) or until
// letThrough(). A client that takes its claim for done before the server says so is caught.
// The client connects without authorisation data: the display must not ask for any (Xvfb).

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace quillmere::test {

class LateClaimRelay {
public:
    // Listens on `path` (a socket file in a folder of the test's own).
    explicit LateClaimRelay(std::string path) : path_(std::move(path)) {
        listening_ = listenOn(path_);
        if (listening_ >= 0 && ::pipe(wake_) == 0) {
            thread_ = std::thread([this] {
                run();
                std::lock_guard lock(mutex_);
                finished_ = true;
                done_.notify_all();
            });
        }
    }
    ~LateClaimRelay() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int fd : {listening_, client_, server_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::unlink(path_.c_str());
    }
    LateClaimRelay(const LateClaimRelay&) = delete;
    LateClaimRelay& operator=(const LateClaimRelay&) = delete;

    bool listening() const { return thread_.joinable(); }
    const std::string& path() const { return path_; }

    // Sends what is held on to the server and holds nothing more; returns once it is sent.
    void letThrough() {
        std::unique_lock lock(mutex_);
        open_ = true;
        const int asked = ++released_;
        lock.unlock();
        wake();
        lock.lock();
        done_.wait(lock, [&] { return sent_ >= asked || finished_; });
    }

    // The client's end: a connection to the server through the relay.
    static xcb_connection_t* connect(const char* path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return nullptr;
        }
        return xcb_connect_to_fd(fd, nullptr);
    }

private:
    static constexpr uint8_t setSelectionOwner = 22;
    static constexpr uint8_t getSelectionOwner = 23;

    static int listenOn(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 1) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            return -1;
        }
        return fd;
    }

    // The X server of $DISPLAY, by its socket file.
    static int connectServer() {
        int display = 0;
        char* host = nullptr;
        if (!xcb_parse_display(nullptr, &host, &display, nullptr)) {
            return -1;
        }
        std::free(host);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    void wake() {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }

    // The length of the first whole message in `bytes` (the connection setup first, requests
    // after it), or 0 while it is not all there. The client's byte order is the machine's.
    size_t nextMessage(const std::string& bytes) const {
        const auto word = [&](size_t at) {
            return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
                   static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
        };
        const auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
        if (!setupSeen_) {
            return bytes.size() >= 12 && bytes.size() >= 12 + padded(word(6)) + padded(word(8))
                       ? 12 + padded(word(6)) + padded(word(8))
                       : 0;
        }
        if (bytes.size() < 4) {
            return 0;
        }
        size_t length = word(2) * 4;
        if (length == 0) { // BIG-REQUESTS: the length follows in 32 bits
            if (bytes.size() < 8) {
                return 0;
            }
            length = (word(4) | word(6) << 16) * 4;
        }
        return bytes.size() >= length ? length : 0;
    }

    void run() {
        pollfd accepting[2] = {{listening_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(accepting, 2, -1) <= 0 || !(accepting[0].revents & POLLIN)) {
            return;
        }
        client_ = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        server_ = connectServer();
        if (client_ < 0 || server_ < 0) {
            return;
        }
        std::string pending; // from the client, not yet a whole message
        std::string held;    // whole requests held back
        bool holding = false;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                if (open_ && (!held.empty() || !pending.empty() || sent_ < released_)) {
                    if (!sendAll(server_, held.data(), held.size()) ||
                        !sendAll(server_, pending.data(), pending.size())) {
                        return;
                    }
                    held.clear();
                    pending.clear();
                    sent_ = released_;
                    done_.notify_all();
                }
            }
            pollfd fds[3] = {{client_, POLLIN, 0}, {server_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                return;
            }
            char buffer[1 << 16];
            if (fds[2].revents & POLLIN) {
                [[maybe_unused]] const ssize_t drained = ::read(wake_[0], buffer, sizeof buffer);
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t got = ::read(server_, buffer, sizeof buffer);
                if (got <= 0 || !sendAll(client_, buffer, static_cast<size_t>(got))) {
                    return;
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                const ssize_t got = ::read(client_, buffer, sizeof buffer);
                if (got <= 0) {
                    return;
                }
                std::lock_guard lock(mutex_);
                if (open_) {
                    if (!sendAll(server_, buffer, static_cast<size_t>(got))) {
                        return;
                    }
                    continue;
                }
                pending.append(buffer, static_cast<size_t>(got));
                while (const size_t length = nextMessage(pending)) {
                    const bool request = setupSeen_;
                    setupSeen_ = true;
                    const auto opcode = static_cast<uint8_t>(pending[0]);
                    holding = holding || (request && opcode == setSelectionOwner);
                    if (holding) {
                        held.append(pending, 0, length);
                    } else if (!sendAll(server_, pending.data(), length)) {
                        return;
                    }
                    pending.erase(0, length);
                    if (holding && request && opcode == getSelectionOwner) {
                        // The client waits for the server: what it sent reaches it now.
                        if (!sendAll(server_, held.data(), held.size())) {
                            return;
                        }
                        held.clear();
                        holding = false;
                    }
                }
            }
        }
    }

    std::string path_;
    int listening_ = -1;
    int client_ = -1;
    int server_ = -1;
    int wake_[2] = {-1, -1};
    bool setupSeen_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopping_ = false;
    bool finished_ = false;
    bool open_ = false;
    int released_ = 0;
    int sent_ = 0;
    std::thread thread_;
};

} // namespace quillmere::test
