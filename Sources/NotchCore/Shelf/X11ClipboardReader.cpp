/*
 * Reads the X11 CLIPBOARD selection over its own xcb connection. Session owns that connection and
 * a hidden input-only window. Its convert asks the owner to write one target into a property of
 * the window, waits for the answer, and reads the bytes either at once or through the INCR
 * protocol. Every read is bounded by a byte room and one deadline. listTargets turns the TARGETS
 * answer into parallel lists of atoms and names. X11ContentReader opens a Session on first use and
 * serves type and data lookups from one listing. read takes every content target into a single
 * item under a shared byte budget.
 */
#include "NotchCore/Shelf/X11ClipboardReader.h"

#include "NotchCore/System/X11Connection.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>

namespace quillmere {

namespace {

// xcb hands out replies allocated with malloc; this owner frees them with std::free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Targets that describe the selection rather than hold its contents.
const QSet<QByteArray>& metaTargets() {
    // Names in this set are skipped both when listing types and when reading contents.
    static const QSet<QByteArray> names{
        "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",  "DELETE",
        "INCR",    "INSERT_SELECTION", "INSERT_PROPERTY", "_QT_SELECTION", "LENGTH"};
    return names;
}

using StopFlag = std::shared_ptr<const std::atomic_bool>;

// One xcb connection with its own window and interned atoms. Its waits run on the calling thread
// and check the caller's deadline and an optional stop flag.
class Session {
public:
    // If the connection still fails when the deadline passes or a stop is set, construction
    // returns early and ready() stays false.
    explicit Session(const QDeadlineTimer& deadline, StopFlag stop = {})
        : connection_(xcb_connect(nullptr, nullptr)), stop_(std::move(stop)) {
        // A server busy with clients that just left may turn a new connection away; another
        // try a moment later gets through.
        while (xcb_connection_has_error(connection_)) {
            if (deadline.hasExpired() || stopped()) {
                return;
            }
            // Retries are 5 ms apart; each failed connection is released before the next one is
            // made.
            QThread::msleep(5);
            xcb_disconnect(connection_);
            connection_ = xcb_connect(nullptr, nullptr);
        }
        // Without a screen no window can be created, so ready_ stays false.
        const xcb_screen_t* screen = defaultScreen(connection_);
        if (!screen) {
            return;
        }
        // The property-change mask is what delivers the PropertyNotify events that incremental
        // waits for.
        window_ = xcb_generate_id(connection_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        // Each name is interned, created if absent. An atom of NONE leaves ready_ false.
        clipboard_ = intern("CLIPBOARD");
        targets_ = intern("TARGETS");
        incr_ = intern("INCR");
        length_ = intern("LENGTH");
        // Owners write every converted value into this property of the session's window.
        property_ = intern("QUILLMERE_CLIPBOARD_SNAPSHOT");
        ready_ = clipboard_ && targets_ && incr_ && length_ && property_;
    }
    ~Session() { xcb_disconnect(connection_); }

    bool ready() const { return ready_; }
    // The unit size in bits (8, 16 or 32) of the last data delivered.
    uint8_t format() const { return format_; }

    // Returns NONE when the server gives no reply.
    xcb_atom_t intern(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // All lookups are sent before any reply is read, so the round trips overlap. A failed lookup
    // yields an empty name, which keeps the result aligned index by index with atoms.
    QList<QByteArray> names(const QList<xcb_atom_t>& atoms) {
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (xcb_atom_t atom : atoms) {
            cookies.append(xcb_get_atom_name(connection_, atom));
        }
        QList<QByteArray> result;
        for (const auto& cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> reply(
                xcb_get_atom_name_reply(connection_, cookie, nullptr), &std::free);
            result.append(reply ? QByteArray(xcb_get_atom_name_name(reply.get()),
                                             xcb_get_atom_name_name_length(reply.get()))
                                : QByteArray());
        }
        return result;
    }

    // data: bytes were placed in out. absent: the owner refused, or there was nothing. tooLarge:
    // the value exceeds room. late: no answer before the deadline, a stop or a connection error.
    enum class Outcome { data, absent, tooLarge, late };

    // The bytes the owner gives for `target`, no more than `room`.
    Outcome convert(xcb_atom_t target, qsizetype room, const QDeadlineTimer& deadline,
                    QByteArray& out, xcb_atom_t* type = nullptr) {
        // Clearing the property first means leftovers of an earlier conversion cannot be read as
        // this answer.
        xcb_delete_property(connection_, window_, property_);
        xcb_convert_selection(connection_, window_, clipboard_, target, property_,
                              XCB_CURRENT_TIME);
        xcb_flush(connection_);
        std::optional<xcb_atom_t> notified;
        // While waiting, every event other than the matching SelectionNotify is discarded.
        const bool answered = waitFor(deadline, [&](xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                return false;
            }
            auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
            // Matching both requestor and target ignores answers meant for other requests.
            if (notify->requestor != window_ || notify->target != target) {
                return false;
            }
            notified = notify->property;
            return true;
        });
        if (!answered) {
            return Outcome::late;
        }
        // A property of NONE in the notify is the owner's refusal of the target.
        if (!notified || *notified == XCB_ATOM_NONE) {
            return Outcome::absent;
        }
        // The size first, without the bytes.
        Reply<xcb_get_property_reply_t> head(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
                                   nullptr),
            &std::free);
        // The zero-length read returns the type and, in bytes_after, the full size. For example, a
        // 10-byte value gives bytes_after 10 without sending any bytes.
        if (!head || head->type == XCB_ATOM_NONE) {
            return Outcome::absent;
        }
        if (type) {
            *type = head->type;
        }
        // An INCR type means the owner will send the value in pieces.
        if (head->type == incr_) {
            // The owner announces a lower bound of the size before it sends anything: a larger
            // one is refused without a single piece asked for.
            if (const std::optional<quint32> bound = firstCardinal(); bound && *bound > room) {
                abandon();
                return Outcome::tooLarge;
            }
            return incremental(room, deadline, out);
        }
        // For example, with a room of 64, a 100-byte value is refused. The property is deleted so
        // the value is not left on the window.
        if (static_cast<qsizetype>(head->bytes_after) > room) {
            xcb_delete_property(connection_, window_, property_);
            xcb_flush(connection_);
            return Outcome::tooLarge;
        }
        // This read deletes the property. Its length is counted in 32-bit units rounded up: 10
        // bytes ask for 3 units, which covers the whole value.
        Reply<xcb_get_property_reply_t> body(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    (head->bytes_after + 3) / 4),
                                   nullptr),
            &std::free);
        if (!body) {
            return Outcome::absent;
        }
        // The value's length is already in bytes, whatever the format.
        out = QByteArray(static_cast<const char*>(xcb_get_property_value(body.get())),
                         xcb_get_property_value_length(body.get()));
        // The unit size is kept so callers such as announcedLength and listTargets can interpret
        // the bytes.
        format_ = body->format;
        return Outcome::data;
    }

    // The size of the selection as the owner tells it through LENGTH, when it does.
    std::optional<quint32> announcedLength(const QDeadlineTimer& deadline) {
        // LENGTH is expected as one 32-bit value, so 64 bytes of room is ample; any other answer
        // counts as no length.
        QByteArray value;
        if (convert(length_, 64, deadline, value) != Outcome::data || format_ != 32 ||
            value.size() < 4) {
            return std::nullopt;
        }
        quint32 length;
        std::memcpy(&length, value.constData(), 4);
        return length;
    }

private:
    // A missing flag means the session is never stopped.
    bool stopped() const { return stop_ && stop_->load(); }

    // The first 32-bit value of the property now delivered, left in place.
    std::optional<quint32> firstCardinal() {
        // The read leaves the property in place (delete 0) and asks for only one 32-bit unit.
        // Deleting it is left to incremental, because that deletion starts the transfer.
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
            return std::nullopt;
        }
        quint32 value;
        std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
        return value;
    }

    // Each piece arrives as a new value of the property. Reading it with delete set removes it,
    // which asks the owner for the next piece. A zero-length piece ends the transfer.
    Outcome incremental(qsizetype room, const QDeadlineTimer& deadline, QByteArray& out) {
        // Deleting the INCR property asks the owner for the first piece.
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        QByteArray collected;
        for (;;) {
            const bool piece = waitFor(deadline, [&](xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                    return false;
                }
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                return notify->window == window_ && notify->atom == property_ &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece) {
                return Outcome::late;
            }
            // A length of 0x1fffffff units takes a whole piece in one read.
            Reply<xcb_get_property_reply_t> body(
                xcb_get_property_reply(connection_,
                                       xcb_get_property(connection_, 1, window_, property_,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
                                       nullptr),
                &std::free);
            xcb_flush(connection_);
            if (!body) {
                return Outcome::absent;
            }
            const qsizetype length = xcb_get_property_value_length(body.get());
            if (length == 0) {
                out = std::move(collected);
                return Outcome::data;
            }
            // For example, with a room of 1000 and 900 bytes collected, a 200-byte piece abandons
            // the transfer before it is appended.
            if (collected.size() + length > room) {
                abandon();
                return Outcome::tooLarge;
            }
            collected.append(static_cast<const char*>(xcb_get_property_value(body.get())), length);
            format_ = body->format;
        }
    }

    // The owner of an unfinished transfer goes on writing pieces whenever the property it writes
    // to is deleted; later types are asked into a property of their own, so no stray piece mixes
    // with their data.
    void abandon() {
        // Each abandoned transfer gets a new numbered property. If interning the name fails, the
        // old property stays in use.
        const QByteArray name = "QUILLMERE_CLIPBOARD_SNAPSHOT_" + QByteArray::number(++abandoned_);
        if (const xcb_atom_t fresh = intern(name.constData())) {
            property_ = fresh;
        }
    }

    // Returns true as soon as match accepts an event, freeing every event it looks at.
    template <typename Match> bool waitFor(const QDeadlineTimer& deadline, Match match) {
        for (;;) {
            // Events already queued are drained before any check or wait.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool found = match(event);
                std::free(event);
                if (found) {
                    return true;
                }
            }
            // Gives up on a connection error, an expired deadline or a stop. Otherwise it waits on
            // the socket for the remaining time, clamped to 1..100 ms: with 350 ms left it waits
            // 100 ms and loops.
            if (xcb_connection_has_error(connection_) || deadline.hasExpired() || stopped()) {
                return false;
            }
            // In short slices, so that a stop is heard soon.
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
        }
    }

    xcb_connection_t* connection_;
    StopFlag stop_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE,
               length_ = XCB_ATOM_NONE, property_ = XCB_ATOM_NONE;
    // True only when a screen was found and all five atoms were interned.
    bool ready_ = false;
    // Updated only by a successful data read or an INCR piece, so after another outcome it still
    // holds an earlier value.
    uint8_t format_ = 0;
    // Counts abandoned transfers, to name each fresh property.
    int abandoned_ = 0;

public:
    // Exposed so listTargets can ask for the target list.
    xcb_atom_t targetsAtom() const { return targets_; }
};

// The targets the owner offers with their names; none when it did not answer in time (or
// nothing could be asked), empty when nothing owns CLIPBOARD.
std::optional<std::pair<QList<xcb_atom_t>, QList<QByteArray>>>
listTargets(Session& session, const QDeadlineTimer& deadline) {
    // The list is read with 64 KiB of room. No owner (absent) gives an empty pair; a list too
    // large or late gives none.
    QByteArray list;
    const auto listed = session.convert(session.targetsAtom(), 64 * 1024, deadline, list);
    if (listed != Session::Outcome::data) {
        if (listed == Session::Outcome::absent) {
            return std::pair<QList<xcb_atom_t>, QList<QByteArray>>{};
        }
        return std::nullopt;
    }
    QList<xcb_atom_t> atoms;
    // A list not made of 32-bit atoms names nothing.
    for (qsizetype i = 0; session.format() == 32 && i + 4 <= list.size(); i += 4) {
        xcb_atom_t atom;
        std::memcpy(&atom, list.constData() + i, 4);
        atoms.append(atom);
    }
    // The names come back parallel to atoms, empty where a lookup failed.
    QList<QByteArray> names = session.names(atoms);
    return std::pair{atoms, names};
}

// These three targets are treated as plain text.
bool isTextTarget(const QByteArray& name) {
    return name == "UTF8_STRING" || name == "STRING" || name == "TEXT";
}

// One look at the owner's offer over one connection, opened on first use; everything within one
// deadline.
class X11ContentReader final : public PasteboardReader {
public:
    // The deadline starts at construction and is shared by every later call; for example, 0.25
    // seconds gives 250 ms in all.
    X11ContentReader(double seconds, StopFlag stop)
        : deadline_(static_cast<qint64>(seconds * 1000)), stop_(std::move(stop)) {}

    std::optional<QStringList> types() override { return types(X11ClipboardReader::maxTypes); }

    // Skips meta and unnamed targets and merges the text targets into one "text/plain", with no
    // duplicates. typeLimit counts distinct output types; for example, a limit of 2 stops after
    // two.
    std::optional<QStringList> types(int typeLimit) {
        const auto* targets = listed();
        if (!targets) {
            return std::nullopt;
        }
        QStringList out;
        for (const QByteArray& name : targets->second) {
            if (out.size() == typeLimit) {
                break;
            }
            if (name.isEmpty() || metaTargets().contains(name)) {
                continue;
            }
            const QString type =
                isTextTarget(name) ? QStringLiteral("text/plain") : QString::fromLatin1(name);
            if (!out.contains(type)) {
                out.append(type);
            }
        }
        return out;
    }

    PasteboardData data(const QString& type, qsizetype byteLimit) override {
        using Status = PasteboardData::Status;
        const auto* targets = listed();
        if (!targets) {
            return {Status::late, {}};
        }
        const QList<QByteArray>& names = targets->second;
        const bool text = type == QStringLiteral("text/plain");
        // Any type other than text is asked for under its own name as the target.
        QByteArray target = type.toLatin1();
        if (text) {
            // UTF-8 when the owner offers it, else Latin-1 text converted.
            if (names.contains("UTF8_STRING")) {
                target = "UTF8_STRING";
            } else if (names.contains("STRING")) {
                target = "STRING";
            } else if (!names.contains("text/plain")) {
                return {};
            }
            // Owners that answer LENGTH give their text's: a longer one is never asked for.
            // Latin-1 takes no more bytes than its UTF-8.
            if (names.contains("LENGTH")) {
                if (const auto length = session_->announcedLength(deadline_);
                    length && *length > static_cast<quint64>(byteLimit)) {
                    return {Status::tooLarge, {}};
                }
            }
        } else if (!names.contains(target)) {
            return {};
        }
        // Interning creates the atom when the server lacks it; only a failed reply gives NONE.
        const xcb_atom_t atom = session_->intern(target.constData());
        if (atom == XCB_ATOM_NONE) {
            return {};
        }
        QByteArray bytes;
        switch (session_->convert(atom, byteLimit, deadline_, bytes)) {
        case Session::Outcome::data:
            break;
        case Session::Outcome::absent:
            return {};
        case Session::Outcome::tooLarge:
            return {Status::tooLarge, {}};
        case Session::Outcome::late:
            return {Status::late, {}};
        }
        // Latin-1 converted to UTF-8 can grow ('é' takes 1 byte, then 2), so the limit is checked
        // again.
        if (target == "STRING") {
            bytes = QString::fromLatin1(bytes).toUtf8();
            if (bytes.size() > byteLimit) {
                return {Status::tooLarge, {}};
            }
        }
        return {Status::data, bytes};
    }

private:
    using Targets = std::pair<QList<xcb_atom_t>, QList<QByteArray>>;

    // The owner's targets, asked once; none when they could not be had in time.
    const Targets* listed() {
        // The session is made on first call only. If it is not ready, targets_ stays empty and
        // every later call reports none.
        if (!session_) {
            session_.emplace(deadline_, stop_);
            if (session_->ready()) {
                targets_ = listTargets(*session_, deadline_);
            }
        }
        return targets_ ? &*targets_ : nullptr;
    }

    // One deadline covers the connection, the listing and every conversion.
    QDeadlineTimer deadline_;
    StopFlag stop_;
    std::optional<Session> session_;
    std::optional<Targets> targets_;
};

} // namespace

std::unique_ptr<PasteboardReader>
X11ClipboardReader::reader(double seconds, std::shared_ptr<const std::atomic_bool> stop) {
    return std::make_unique<X11ContentReader>(seconds, std::move(stop));
}

// One-shot reader that opens its own connection and has no stop flag.
std::optional<QStringList> X11ClipboardReader::types(int typeLimit, double seconds) {
    return X11ContentReader(seconds, {}).types(typeLimit);
}

// Any status other than data collapses to none.
std::optional<QByteArray> X11ClipboardReader::data(const QString& type, qsizetype byteLimit,
                                                   double seconds) {
    PasteboardData read = X11ContentReader(seconds, {}).data(type, byteLimit);
    if (read.status != PasteboardData::Status::data) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

// Opens one connection under one deadline and spends a single byte budget across all the targets
// it reads.
PasteboardContents X11ClipboardReader::read(qsizetype byteLimit, int typeLimit, double seconds) {
    PasteboardContents contents;
    const QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    Session session(deadline);
    if (!session.ready()) {
        // Nothing could be read: not the same as an empty clipboard.
        contents.isComplete = false;
        return contents;
    }
    const auto targets = listTargets(session, deadline);
    if (!targets) {
        contents.isComplete = false;
        return contents;
    }
    const auto& [atoms, names] = *targets;
    // Decides whether STRING stands in as the plain text.
    const bool hasUtf8 = names.contains("UTF8_STRING");
    PasteboardItem item;
    qsizetype total = 0;
    int taken = 0;
    QSet<QByteArray> seen;
    for (qsizetype i = 0; i < atoms.size(); ++i) {
        const QByteArray& name = names[i];
        // A name offered twice is taken once.
        if (name.isEmpty() || metaTargets().contains(name) || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        // Other text targets are derived from the UTF-8 one when it is written back.
        const bool latin1 = name == "STRING" && !hasUtf8;
        if (name == "TEXT" || name == "COMPOUND_TEXT" || (name == "STRING" && !latin1)) {
            continue;
        }
        // taken counts each attempted target, including those later found late or empty.
        if (taken == typeLimit) {
            contents.isComplete = false;
            break;
        }
        ++taken;
        if (deadline.hasExpired()) {
            contents.isComplete = false;
            break;
        }
        QByteArray data;
        // The room is what is left of the budget: with a limit of 1000 and 600 bytes taken, the
        // next target may use 400.
        const auto outcome = session.convert(atoms[i], byteLimit - total, deadline, data);
        if (outcome == Session::Outcome::tooLarge) {
            // The item does not fit whole: none of it is kept, and nothing more is read.
            contents.isComplete = false;
            return contents;
        }
        if (outcome == Session::Outcome::late) {
            contents.isComplete = false;
            // A late target marks the contents incomplete, but the loop moves on to the next one.
            continue;
        }
        if (outcome != Session::Outcome::data || data.isEmpty()) {
            continue;
        }
        QString key = QString::fromLatin1(name);
        if (name == "UTF8_STRING") {
            key = QStringLiteral("text/plain");
        } else if (latin1) {
            key = QStringLiteral("text/plain");
            data = QString::fromLatin1(data).toUtf8();
            if (total + data.size() > byteLimit) {
                contents.isComplete = false;
                return contents;
            }
        }
        // A "text/plain" target and UTF8_STRING share one key. The later value replaces the
        // earlier one: 10 bytes followed by 12 bytes leave a total of 12.
        total += data.size();
        total -= item.value(key).size();
        item.insert(key, data);
    }
    // An empty clipboard gives no item, and isComplete keeps its default.
    if (!item.isEmpty()) {
        contents.items.append(item);
    }
    return contents;
}

} // namespace quillmere
