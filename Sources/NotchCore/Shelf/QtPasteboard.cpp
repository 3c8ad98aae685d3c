#include "NotchCore/Shelf/QtPasteboard.h"

#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/X11ClipboardReader.h"
#include "NotchCore/Support/X11Atom.h"
#include "NotchCore/System/X11Connection.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace quillmere {

namespace {

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    return internX11Atom(connection, name, true);
}

// The first 32-bit value of a window property, if it has one.
std::optional<uint32_t> cardinal(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type) {
    if (property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto cookie = xcb_get_property(connection, 0, window, property, type, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

// Whether CLIPBOARD has no owner at all, asked of the X server without Qt. Any question put to
// Qt's X11 clipboard data (even its type list) first lists what Qt could convert images to, which
// loads every image-format plugin with its libraries; an empty clipboard, the usual state at
// start-up, needs none of them.
bool emptyOnX11(const QClipboard* board) {
    xcb_connection_t* connection = applicationConnection();
    if (!connection || board->ownsClipboard()) {
        return false;
    }
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, 9, "CLIPBOARD");
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> name(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!name) {
        return false;
    }
    if (name->atom == XCB_ATOM_NONE) {
        return true; // never named on this server, so never owned
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner == XCB_WINDOW_NONE;
}

// The clipboard's data, unless there is nothing to ask Qt about.
const QMimeData* clipboardData() {
    QClipboard* board = clipboard();
    if (!board || emptyOnX11(board)) {
        return nullptr;
    }
    return board->mimeData(QClipboard::Clipboard);
}

// Another X client owns CLIPBOARD: it is read over a connection of our own, not through Qt.
bool foreignOnX11() {
    const QClipboard* board = clipboard();
    return board && applicationConnection() && !board->ownsClipboard();
}

// Whether a window of this connection owns CLIPBOARD, asked of the X server (Qt's own answer
// is what it asked for, not what it got).
bool ownedOnServer(xcb_connection_t* connection) {
    const xcb_atom_t name = atom(connection, "CLIPBOARD");
    if (name == XCB_ATOM_NONE) {
        return false;
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name),
                                      nullptr),
        &std::free);
    if (!reply || reply->owner == XCB_WINDOW_NONE) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    return (reply->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

// How long a claim the X server ignored is tried again.
constexpr int claimRetryMs = 1000;

// Hands the clipboard the content `make` builds. Qt stamps its claim with the time of the last
// X event it handled: when another program took CLIPBOARD after that and Qt has not handled the
// news yet, the server ignores the claim while Qt believes it owns the clipboard. The owner is
// therefore asked of the server, and a claim it ignored is made again once Qt has handled its
// pending events (never the user's input).
bool claimClipboard(QClipboard* board, const std::function<QMimeData*()>& make) {
    board->setMimeData(make(), QClipboard::Clipboard);
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return board->ownsClipboard();
    }
    const QDeadlineTimer deadline(claimRetryMs);
    while (!ownedOnServer(connection)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        board->setMimeData(make(), QClipboard::Clipboard);
    }
    return true;
}

} // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    if (QClipboard* board = clipboard()) {
        connect(board, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) {
                ++changes_;
                // Not within Qt's handling of the X event, nor within our own write.
                if (notice_) {
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            if (notice_) {
                                const auto notice = notice_;
                                notice();
                            }
                        },
                        Qt::QueuedConnection);
                }
            }
        });
    }
}

QtPasteboard::~QtPasteboard() {
    stopping_->store(true);
}

void QtPasteboard::read(std::function<void(PasteboardReader&)> work, std::function<void()> done) {
    if (!foreignOnX11()) {
        Pasteboard::read(std::move(work), std::move(done));
        return;
    }
    if (!reads_) {
        reads_ = std::make_unique<SerialQueue>("clipboard.read");
    }
    reads_->async([this, stop = std::shared_ptr<const std::atomic_bool>(stopping_),
                   work = std::move(work), done = std::move(done)] {
        const std::unique_ptr<PasteboardReader> reader =
            X11ClipboardReader::reader(dataSeconds, stop);
        work(*reader);
        // Still a whole object here: its destructor joins this thread before the QObject goes.
        SerialQueue::toMain(this, done);
    });
}

bool QtPasteboard::announcesChanges() const {
    xcb_connection_t* connection = applicationConnection();
    if (!clipboard() || !connection) {
        return false;
    }
    // Cached by xcb after the first question.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    return xfixes && xfixes->present;
}

void QtPasteboard::setChangeNotice(std::function<void()> notice) {
    notice_ = std::move(notice);
}

QStringList QtPasteboard::types() const {
    if (foreignOnX11()) {
        // Asked a few times per change; an answer is kept until the next change. None (the
        // owner did not answer) and an empty list (not set up yet) are asked again.
        if (typesSeen_ && typesSeen_->first == changes_) {
            return typesSeen_->second;
        }
        const std::optional<QStringList> offered = X11ClipboardReader::types();
        if (offered && !offered->isEmpty()) {
            typesSeen_ = std::pair{changes_, *offered};
        }
        return offered.value_or(QStringList());
    }
    const QMimeData* mime = clipboardData();
    return mime ? mime->formats() : QStringList();
}

std::optional<QByteArray> QtPasteboard::data(const QString& type) const {
    if (foreignOnX11()) {
        return X11ClipboardReader::data(type, readLimit, dataSeconds);
    }
    const QMimeData* mime = clipboardData();
    if (!mime || !mime->hasFormat(type)) {
        return std::nullopt;
    }
    return mime->data(type);
}

std::optional<QString> QtPasteboard::text() const {
    if (foreignOnX11()) {
        const std::optional<QByteArray> bytes =
            X11ClipboardReader::data(QStringLiteral("text/plain"), readLimit, dataSeconds);
        if (!bytes) {
            return std::nullopt;
        }
        return QString::fromUtf8(*bytes);
    }
    const QMimeData* mime = clipboardData();
    if (!mime || !mime->hasText()) {
        return std::nullopt;
    }
    return mime->text();
}

bool QtPasteboard::write(const ClipboardEntry::Payload& payload) {
    QClipboard* board = clipboard();
    if (!board) {
        return false;
    }
    QString type;
    const auto make = [&payload, &type] {
        auto* mime = new QMimeData;
        switch (payload.kind()) {
        case ClipboardEntry::Payload::Kind::text:
            mime->setText(payload.textValue());
            type = QStringLiteral("text/plain");
            break;
        case ClipboardEntry::Payload::Kind::fileURL:
            mime->setUrls({payload.url()});
            type = QStringLiteral("text/uri-list");
            break;
        case ClipboardEntry::Payload::Kind::image:
            type = ClipboardStore::imageType(payload.imageData())
                       .value_or(QStringLiteral("image/tiff"));
            mime->setData(type, payload.imageData());
            break;
        }
        return mime;
    };
    // One call hands the clipboard the new content: the old one stays until the new is taken.
    if (claimClipboard(board, make)) {
        return true;
    }
    if (applicationConnection()) {
        return false;
    }
    // Platforms without ownership (offscreen) keep the content in process.
    const std::unique_ptr<QMimeData> expected(make());
    const QMimeData* now = board->mimeData(QClipboard::Clipboard);
    return now && now->hasFormat(type) && now->data(type) == expected->data(type);
}

PasteboardContents QtPasteboard::contents(qsizetype byteLimit) const {
    QClipboard* board = clipboard();
    if (!board) {
        return {};
    }
    if (applicationConnection() && !board->ownsClipboard()) {
        return X11ClipboardReader::read(byteLimit);
    }
    return Pasteboard::contents(byteLimit);
}

bool QtPasteboard::writeItems(const QList<PasteboardItem>& items) {
    QClipboard* board = clipboard();
    if (!board || items.isEmpty()) {
        return false;
    }
    PasteboardItem merged;
    for (const PasteboardItem& item : items) {
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            merged.insert(it.key(), it.value());
        }
    }
    const auto make = [&merged] {
        auto* mime = new QMimeData;
        for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
            if (it.key() == QStringLiteral("text/plain")) {
                mime->setText(QString::fromUtf8(it.value()));
            } else {
                mime->setData(it.key(), it.value());
            }
        }
        return mime;
    };
    if (claimClipboard(board, make)) {
        return true;
    }
    if (applicationConnection()) {
        return false;
    }
    const QMimeData* now = board->mimeData(QClipboard::Clipboard);
    if (!now) {
        return false;
    }
    for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
        if (!now->hasFormat(it.key())) {
            return false;
        }
    }
    return true;
}

std::optional<QString> QtPasteboard::activeApplicationName() {
    xcb_connection_t* connection = applicationConnection();
    if (!connection) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = defaultScreen(connection);
    if (!screen) {
        return std::nullopt;
    }
    const auto window =
        cardinal(connection, screen->root, atom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const auto pid =
        cardinal(connection, *window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    const auto application = processes_.application(*pid);
    if (!application || application->localizedName.isEmpty()) {
        return std::nullopt;
    }
    return application->localizedName;
}

} // namespace quillmere
