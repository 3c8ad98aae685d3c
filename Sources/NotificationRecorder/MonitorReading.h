#pragma once

#include <functional>

typedef struct DBusConnection DBusConnection;

namespace quillmere::recorder {

// Reads the monitor connection without waiting and hands every whole message to its filter. At
// an end it takes in everything the bus has sent the monitor so far: one read takes only a few
// kilobytes, while a recorder that was kept from running (stopped, or waiting for a lock) finds
// thousands of messages in its socket and more in the bus's queue for it.
class MonitorReading {
public:
    // `questions`, an ordinary connection to the same bus (may be null), asks the bus whether it
    // holds more for the monitor; the monitor itself may send nothing.
    MonitorReading(DBusConnection* monitor, DBusConnection* questions)
        : monitor_(monitor), questions_(questions) {}

    // One read of what the socket holds now, every whole message of it dispatched: false once
    // the bus is gone.
    bool readNow();
    // Reads until the socket is empty and the bus, asked after that, has written nothing more,
    // or the bus is gone; `taken` runs after every read, so that what was taken can be written
    // as it piles up. False where `mostMs` passed first (a flood that goes on): the rest is left
    // unread.
    bool drain(int mostMs, const std::function<void()>& taken);

private:
    // Whether the socket has something to read (or its end) now.
    bool readable() const;
    // One call to the bus and its answer within `ms`: the bus has run its loop since, writing
    // what it held for the monitor as far as the socket takes it. False where it could not ask.
    bool askBus(int ms) const;

    DBusConnection* monitor_;
    DBusConnection* questions_;
};

} // namespace quillmere::recorder
