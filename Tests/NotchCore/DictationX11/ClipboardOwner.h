#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <thread>

#include <xcb/xcb.h>

namespace quillmere::test {

// A connection to the display; a server that turns a connection away right after other clients
// left is asked again for up to 20 s.
xcb_connection_t* openDisplay();

// Another X client that takes CLIPBOARD and answers requests for it from a thread of its own, as
// another program would while the test's main thread waits: TARGETS lists the offered types in
// their order, each type comes in its own format, and data over `incrementalAbove` bytes comes
// through the incremental protocol in pieces of that size.
class ClipboardOwner {
public:
    struct Type {
        QByteArray name;
        QByteArray data;
        // Bits per unit: 8, 16 or 32 (the data's size a multiple of the unit).
        uint8_t format = 8;
    };

    explicit ClipboardOwner(QList<Type> types, int incrementalAbove = 64 * 1024);
    ~ClipboardOwner();
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    // Whether the server made it the owner.
    bool owns() const { return owns_; }

private:
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype sent = 0;
        bool finished = false;
    };

    void serve();
    void answer(const xcb_selection_request_event_t& request);
    void next(Transfer& transfer);
    xcb_atom_t intern(const QByteArray& name);
    xcb_timestamp_t timestamp();

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0;
    QList<Type> types_;
    QList<xcb_atom_t> atoms_;
    int incrementalAbove_;
    QList<Transfer> transfers_;
    bool owns_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quillmere::test
