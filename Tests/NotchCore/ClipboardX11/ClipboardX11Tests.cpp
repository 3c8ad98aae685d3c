// The clipboard history against a real X server: another X client (this test program started
// again in helper mode) owns CLIPBOARD with the formats a test gives it, or reads it back; a
// large offer is served from a thread of this process, which counts what it is asked for.
#include "FakeScheduler.h"
#include "LateClaimRelay.h"
#include "ManualClock.h"
#include "MappedBlocks.h"
#include "QtPrinters.h"
#include "ResidentMemory.h"
#include "SelectionNotify.h"
#include "ShortSocketFolder.h"
#include "WaitFor.h"

#include "NotchCore/Shelf/ClipboardStore.h"
#include "NotchCore/Shelf/QtPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// ---- The helper X client, run before main() when the environment asks for it.

xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

xcb_window_t makeWindow(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    return window;
}

// Owns CLIPBOARD with the formats in the file `spec` (lines: target, a tab, hex bytes) until
// another client takes it or standard input closes.
int own(const char* spec) {
    std::map<xcb_atom_t, std::string> formats;
    const char* relay = getenv("QUILLMERE_CLIPBOARD_RELAY");
    xcb_connection_t* c = relay ? LateClaimRelay::connect(relay) : xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        return 3;
    }
    FILE* file = fopen(spec, "r");
    if (!file) {
        return 4;
    }
    char line[1 << 16];
    while (fgets(line, sizeof line, file)) {
        std::string text(line);
        const size_t tab = text.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        const std::string hex = text.substr(tab + 1, text.find_last_not_of("\r\n") - tab);
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        formats[intern(c, text.substr(0, tab))] = bytes;
    }
    fclose(file);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_window_t window = makeWindow(c);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    // "ready" says the server has the claim: a claim of the test's made after it comes later.
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    free(owner);
    if (!owned) {
        return 9;
    }
    printf("ready\n");
    fflush(stdout);
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR) {
                free(event);
                return 0;
            }
            if (type == XCB_SELECTION_REQUEST) {
                auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_atom_t property =
                    request->property == XCB_ATOM_NONE ? request->target : request->property;
                if (request->target == targets) {
                    std::vector<xcb_atom_t> list{targets};
                    for (const auto& [atom, bytes] : formats) {
                        list.push_back(atom);
                    }
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()),
                                        list.data());
                } else if (formats.count(request->target)) {
                    const std::string& bytes = formats[request->target];
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                                        request->target, 8, static_cast<uint32_t>(bytes.size()),
                                        bytes.data());
                } else {
                    property = XCB_ATOM_NONE;
                }
                notifySelectionRequestor(c, *request, property, property != XCB_ATOM_NONE);
                xcb_flush(c);
            }
            free(event);
        }
        if (xcb_connection_has_error(c)) {
            return 5;
        }
        poll(fds, 2, 1000);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            if (read(0, buffer, sizeof buffer) <= 0) {
                return 0;
            }
        }
    }
}

// Asks the CLIPBOARD owner for `target` and prints what it gives.
int readBack(const char* target) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        return 3;
    }
    const xcb_window_t window = makeWindow(c);
    const xcb_atom_t property = intern(c, "QUILLMERE_TEST");
    xcb_convert_selection(c, window, intern(c, "CLIPBOARD"), intern(c, target), property,
                          XCB_CURRENT_TIME);
    xcb_flush(c);
    for (int waited = 0; waited < 20000; waited += 10) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                const bool refused = notify->property == XCB_ATOM_NONE;
                free(event);
                if (refused) {
                    return 6;
                }
                auto* reply = xcb_get_property_reply(
                    c,
                    xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                    nullptr);
                if (!reply) {
                    return 7;
                }
                fwrite(xcb_get_property_value(reply), 1,
                       static_cast<size_t>(xcb_get_property_value_length(reply)), stdout);
                fflush(stdout);
                free(reply);
                return 0;
            }
            free(event);
        }
        usleep(10000);
    }
    return 8;
}

[[maybe_unused]] const bool helperRan = [] {
    const char* mode = getenv("QUILLMERE_CLIPBOARD_HELPER");
    if (!mode) {
        return false;
    }
    const char* argument = getenv("QUILLMERE_CLIPBOARD_ARGUMENT");
    _exit(strcmp(mode, "own") == 0 ? own(argument) : readBack(argument));
}();

// ---- A large offer, served from a thread of this process.

// Another X client that owns CLIPBOARD with one large type and counts what it is asked and what
// it sends: through the incremental protocol (the size announced, pieces of 256 KiB after each
// deletion of the property, held before the first piece until `release` when asked to) or as one
// plain property; it answers LENGTH when asked to. Text is letters, an image a PNG signature and
// zeros, made piece by piece.
class LargeOffer {
public:
    enum class Mode { incremental, plain };
    static constexpr qsizetype piece = 256 * 1024;

    LargeOffer(const char* target, qsizetype size, Mode mode, bool answersLength = false,
               bool holds = false)
        : connection_(xcb_connect(nullptr, nullptr)), size_(size), mode_(mode),
          answersLength_(answersLength), holds_(holds) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        image_ = QByteArray(target).startsWith("image/");
        if (mode == Mode::plain && size <= plainLimit) {
            plain_ = bytes(0, size);
        }
        window_ = makeWindow(connection_);
        clipboard_ = intern(connection_, "CLIPBOARD");
        targets_ = intern(connection_, "TARGETS");
        incr_ = intern(connection_, "INCR");
        length_ = intern(connection_, "LENGTH");
        target_ = intern(connection_, target);
    }
    ~LargeOffer() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        xcb_disconnect(connection_);
    }

    // Takes CLIPBOARD and starts answering; whether the server made it the owner.
    bool take() {
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(
                connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr),
            &std::free);
        thread_ = std::thread([this] { serve(); });
        return owner && owner->owner == window_;
    }

    // Lets a held transfer go on.
    void release() { released_ = true; }
    // The bytes it offers from `at` on.
    QByteArray bytes(qsizetype at, qsizetype length) const {
        QByteArray out(length, '\0');
        for (qsizetype i = 0; i < length; ++i) {
            const qsizetype index = at + i;
            out[i] = image_ ? (index < 8 ? "\x89PNG\r\n\x1a\n"[index] : '\0')
                            : static_cast<char>('a' + index % 26);
        }
        return out;
    }

    std::atomic<int> requests{0};
    std::atomic<int> lengthRequests{0};
    std::atomic<qint64> sent{0};
    // The requestor asked for the first piece.
    std::atomic<bool> asked{false};

private:
    // A plain property no larger than one request of the server can carry.
    static constexpr qsizetype plainLimit = 12 * 1024 * 1024;

    void serve() {
        while (!stop_ && !xcb_connection_has_error(connection_)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                } else if (type == XCB_PROPERTY_NOTIFY) {
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (transferring_ && notify->state == XCB_PROPERTY_DELETE &&
                        notify->window == requestor_ && notify->atom == property_) {
                        asked = true;
                        pending_ = true;
                    }
                }
                std::free(event);
            }
            if (pending_ && (!holds_ || released_)) {
                pending_ = false;
                next();
            }
            xcb_flush(connection_);
            pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        const xcb_atom_t property = request.property ? request.property : request.target;
        bool given = true;
        if (request.target == targets_) {
            std::vector<xcb_atom_t> list{targets_, target_};
            if (answersLength_) {
                list.push_back(length_);
            }
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, static_cast<uint32_t>(list.size()), list.data());
        } else if (request.target == length_ && answersLength_) {
            ++lengthRequests;
            const uint32_t length = static_cast<uint32_t>(size_);
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &length);
        } else if (request.target == target_) {
            ++requests;
            if (mode_ == Mode::incremental) {
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK,
                                             &events);
                const uint32_t bound = static_cast<uint32_t>(size_);
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    incr_, 32, 1, &bound);
                transferring_ = true;
                requestor_ = request.requestor;
                property_ = property;
                offset_ = 0;
            } else if (!plain_.isEmpty()) {
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                    target_, 8, static_cast<uint32_t>(plain_.size()),
                                    plain_.constData());
                sent += plain_.size();
            } else {
                given = false;
            }
        } else {
            given = false;
        }
        notifySelectionRequestor(connection_, request, property, given);
    }

    // The next piece; the empty one after the last ends the transfer.
    void next() {
        const qsizetype length = std::min(piece, size_ - offset_);
        const QByteArray bytes = this->bytes(offset_, length);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor_, property_, target_, 8,
                            static_cast<uint32_t>(length), bytes.constData());
        offset_ += length;
        sent += length;
        transferring_ = length > 0;
    }

    xcb_connection_t* connection_;
    qsizetype size_;
    Mode mode_;
    bool answersLength_;
    bool holds_;
    bool image_ = false;
    QByteArray plain_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0, length_ = 0, target_ = 0;
    bool transferring_ = false;
    bool pending_ = false;
    xcb_window_t requestor_ = XCB_WINDOW_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    qsizetype offset_ = 0;
    std::atomic<bool> released_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- The tests.

constexpr Date start = 700000000;

// Processes events until `done` or a generous deadline.
class ClipboardX11 : public testing::Test {
protected:
    ~ClipboardX11() override {
        for (QProcess* helper : helpers) {
            helper->closeWriteChannel();
            if (!helper->waitForFinished(20000)) {
                helper->kill();
                helper->waitForFinished(20000);
            }
            delete helper;
        }
    }

    // `relay`: the socket of a LateClaimRelay that an owning helper reaches the server through.
    QProcess* helper(const char* mode, const QString& argument, const QString& relay = {}) {
        auto* process = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUILLMERE_CLIPBOARD_HELPER"), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("QUILLMERE_CLIPBOARD_ARGUMENT"), argument);
        if (!relay.isEmpty()) {
            environment.insert(QStringLiteral("QUILLMERE_CLIPBOARD_RELAY"), relay);
        }
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationFilePath(), {});
        helpers.append(process);
        return process;
    }

    // The file an owning helper reads its formats from; empty when it could not be written.
    QString formatsFile(const std::vector<std::pair<const char*, QByteArray>>& formats) {
        const QString spec = folder.filePath(QStringLiteral("formats-%1").arg(helpers.size()));
        QFile file(spec);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        for (const auto& [target, bytes] : formats) {
            file.write(QByteArray(target) + '\t' + bytes.toHex() + '\n');
        }
        return spec;
    }

    // Another client copies: it owns CLIPBOARD with these formats; waits until we see the change.
    void copyElsewhere(const std::vector<std::pair<const char*, QByteArray>>& formats) {
        const QString spec = formatsFile(formats);
        ASSERT_FALSE(spec.isEmpty());
        const qint64 before = pasteboard.changeCount();
        QProcess* owner = helper("own", spec);
        ASSERT_TRUE(waitFor(
            [owner] { return owner->canReadLine() || owner->state() == QProcess::NotRunning; }));
        ASSERT_EQ(owner->readLine(), "ready\n");
        ASSERT_TRUE(waitFor([&] { return pasteboard.changeCount() != before; }))
            << "no change seen";
    }

    // Another client takes CLIPBOARD with a large offer; waits until we see the change.
    // A change seen is read: its notice (or a poll) starts the read, which then ends.
    void settle() {
        QCoreApplication::processEvents();
        scheduler.advance(ClipboardStore::pollInterval);
        ASSERT_TRUE(waitFor([this] { return !store.isReading(); }));
    }

    // Every read of what the clipboard holds now is over, its retries too: a read under way
    // when another client takes the clipboard would read the new offer for the old change.
    void quiet() {
        for (int i = 0; i <= ClipboardStore::readRetries; ++i) {
            settle();
        }
    }

    // Waits for `done`, polling as the store would where no change is announced.
    bool settleUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            scheduler.advance(ClipboardStore::pollInterval);
            return done();
        });
    }

    void offerElsewhere(LargeOffer& offer) {
        const qint64 before = pasteboard.changeCount();
        ASSERT_TRUE(offer.take());
        ASSERT_TRUE(waitFor([&] { return pasteboard.changeCount() != before; }))
            << "no change seen";
    }

    QTemporaryDir folder;
    QList<QProcess*> helpers;
    ManualClock clock{start};
    FakeScheduler scheduler{clock};
    QtPasteboard pasteboard;
    ClipboardStore store{pasteboard, scheduler, clock};
};

// Whether any image-format plugin is mapped into this process.
bool imagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// First in the file: a plugin, once loaded, stays, and the later cases decode images.
TEST_F(ClipboardX11, WatchingEmptyOrTextClipboardLoadsNoImagePlugin) {
    ASSERT_FALSE(imagePluginLoaded()) << "something before this case loaded them";
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_set_selection_owner(c, XCB_WINDOW_NONE, intern(c, "CLIPBOARD"), XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);

    store.start();
    for (int i = 0; i <= ClipboardStore::readRetries; ++i) {
        scheduler.advance(ClipboardStore::pollInterval);
    }
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_FALSE(imagePluginLoaded());

    // Nor does a text copy of another program, in UTF-8 or in Latin-1 only.
    copyElsewhere(
        {{"UTF8_STRING", QStringLiteral("чужой текст").toUtf8()}, {"text/html", "<b>x</b>"}});
    settle();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].payload,
              ClipboardEntry::Payload::text(QStringLiteral("чужой текст")));
    QStringList offered = pasteboard.types();
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"text/html", "text/plain"}));
    EXPECT_EQ(pasteboard.data("text/html"), QByteArray("<b>x</b>"));
    EXPECT_EQ(pasteboard.data("image/png"), std::nullopt);
    copyElsewhere({{"STRING", QStringLiteral("café").toLatin1()}});
    settle();
    ASSERT_EQ(store.items().size(), 2);
    EXPECT_EQ(store.items()[0].payload, ClipboardEntry::Payload::text(QStringLiteral("café")));
    EXPECT_FALSE(imagePluginLoaded());
}

TEST_F(ClipboardX11, CopiesOfAnotherClientAreRecordedOrSkipped) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    store.start();
    const auto poll = [this] { settle(); };

    copyElsewhere({{"UTF8_STRING", QStringLiteral("привет из другого окна").toUtf8()}});
    poll();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items()[0].payload,
              ClipboardEntry::Payload::text(QStringLiteral("привет из другого окна")));

    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    copyElsewhere({{"image/png", png}});
    poll();
    ASSERT_EQ(store.items().size(), 2);
    EXPECT_EQ(store.items()[0].payload, ClipboardEntry::Payload::image(png));

    copyElsewhere({{"text/uri-list", "file:///home/user/%D0%BF%D0%BB%D0%B0%D0%BD.odt\r\n"},
                   {"UTF8_STRING", "/home/user/план.odt"}});
    poll();
    ASSERT_EQ(store.items().size(), 3);
    EXPECT_EQ(store.items()[0].payload,
              ClipboardEntry::Payload::fileURL(QUrl::fromLocalFile("/home/user/план.odt")));

    copyElsewhere({{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
    poll();
    copyElsewhere({{"UTF8_STRING", "marked"}, {"org.nspasteboard.ConcealedType", ""}});
    poll();
    EXPECT_EQ(store.items().size(), 3) << "marked secrets are never recorded";
}

// Reading another program's copy leaves the C library's heap as it was: the program sets it at
// start, not the clipboard for the whole process. Nothing in this test program sets it.
TEST_F(ClipboardX11, AReadLeavesTheHeapAsItWas) {
    store.start();
    copyElsewhere({{"UTF8_STRING", "read on the worker"}});
    settle();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_FALSE(test::largeBlocksStayMapped());
}

// The X server announces a new owner of CLIPBOARD (XFixes): a copy by another program reaches
// the history without any poll (the scheduler never runs here).
TEST_F(ClipboardX11, ACopyElsewhereIsRecordedWhenTheServerAnnouncesIt) {
    ASSERT_TRUE(pasteboard.announcesChanges());
    store.start();
    EXPECT_FALSE(store.isPolling());

    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-quiet")});
    ASSERT_TRUE(xclip.waitForStarted(30000));
    const QString copied = QStringLiteral("скопировано в другой программе");
    xclip.write(copied.toUtf8());
    xclip.closeWriteChannel();
    const bool recorded = waitFor([&] {
        return !store.items().isEmpty() &&
               store.items()[0].payload == ClipboardEntry::Payload::text(copied);
    });
    xclip.terminate();
    xclip.waitForFinished(30000);
    EXPECT_TRUE(recorded);
}

// Qt stamps its claim with the time of the last X event it handled. Here another client took
// CLIPBOARD after that and nothing was handled since: the server ignores the first claim, yet the
// copy-back still takes the clipboard rather than report a success it did not have.
TEST_F(ClipboardX11, CopyBackJustAfterAnotherClientCopiedTakesTheClipboard) {
    // Qt handles a change (and the time it happened) first.
    copyElsewhere({{"UTF8_STRING", QByteArrayLiteral("раньше")}});
    const QString spec = formatsFile({{"UTF8_STRING", QByteArrayLiteral("только что")}});
    ASSERT_FALSE(spec.isEmpty());
    // The server is late with the other client's claim: its requests wait in a relay until it
    // waits on the server itself, or until our copy has been made.
    test::ShortSocketFolder sockets;
    LateClaimRelay relay(sockets.filePath(QStringLiteral("relay")).toStdString());
    ASSERT_TRUE(relay.listening());
    QProcess* owner = helper("own", spec, QString::fromStdString(relay.path()));
    // Waiting on the helper's output handles no X event.
    ASSERT_TRUE(owner->waitForReadyRead(30000));
    ASSERT_EQ(owner->readLine(), "ready\n");
    ASSERT_TRUE(pasteboard.write(ClipboardEntry::Payload::text(QStringLiteral("наше"))));
    relay.letThrough();
    // The later claim is ours: the other client loses the clipboard and leaves.
    QClipboard* board = QGuiApplication::clipboard();
    ASSERT_TRUE(
        waitFor([&] { return owner->state() == QProcess::NotRunning || !board->ownsClipboard(); }));
    EXPECT_TRUE(board->ownsClipboard()) << "the other client's claim came after ours";

    QProcess* reader = helper("read", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitFor([reader] { return reader->state() == QProcess::NotRunning; }));
    EXPECT_EQ(QString::fromUtf8(reader->readAllStandardOutput()), QStringLiteral("наше"));
}

TEST_F(ClipboardX11, CopyBackOwnsTheClipboardAndIsNotRecorded) {
    copyElsewhere({{"UTF8_STRING", "чужое"}});
    store.start();
    settle();
    ASSERT_EQ(store.items().size(), 1);
    ClipboardEntry back;
    back.id = QUuid::createUuid();
    back.payload = ClipboardEntry::Payload::text(QStringLiteral("обратно в буфер"));
    ASSERT_TRUE(store.copyBack(back));

    QProcess* reader = helper("read", QStringLiteral("UTF8_STRING"));
    ASSERT_TRUE(waitFor([reader] { return reader->state() == QProcess::NotRunning; }));
    EXPECT_EQ(reader->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(reader->readAllStandardOutput()),
              QStringLiteral("обратно в буфер"));

    QCoreApplication::processEvents();
    scheduler.advance(ClipboardStore::pollInterval);
    EXPECT_EQ(store.items().size(), 1);
}

// A copy over the history's limits is refused from the size its owner announces: no piece of an
// incremental transfer is asked for, a text announced through LENGTH is never asked for, a
// plain property is dropped unread; and the refusal is not tried again.
TEST_F(ClipboardX11, LargeCopiesAreRefusedFromTheirAnnouncedSizeOnce) {
    const struct {
        const char* target;
        qsizetype size;
        LargeOffer::Mode mode;
        bool answersLength;
        int requests;
        const char* what;
    } cases[] = {
        {"UTF8_STRING", 50'000'000, LargeOffer::Mode::incremental, false, 1,
         "a 50 MB text in pieces"},
        {"image/png", 200'000'000, LargeOffer::Mode::incremental, false, 1,
         "a 200 MB image in pieces"},
        {"UTF8_STRING", 50'000'000, LargeOffer::Mode::plain, true, 0,
         "a 50 MB text whose owner answers LENGTH"},
        {"UTF8_STRING", 10'000'000, LargeOffer::Mode::plain, false, 1,
         "a 10 MB text in one property"},
    };
    store.start();
    quiet();
    for (const auto& c : cases) {
        store.clear();
        std::optional<LargeOffer> offer(std::in_place, c.target, c.size, c.mode, c.answersLength);
        const bool peakKnown = resetPeakResident();
        const qint64 peakBefore = peakResidentBytes();
        offerElsewhere(*offer);
        ASSERT_TRUE(settleUntil([&] { return store.isTooLarge() && !store.isReading(); }))
            << c.what;
        // Polls and events that would try it again.
        for (int i = 0; i <= ClipboardStore::readRetries; ++i) {
            scheduler.advance(ClipboardStore::pollInterval);
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(store.isReading()) << c.what;
        EXPECT_TRUE(store.items().isEmpty()) << c.what;
        EXPECT_EQ(offer->requests, c.requests) << c.what;
        if (c.mode == LargeOffer::Mode::incremental) {
            EXPECT_EQ(offer->sent, 0) << c.what;
            EXPECT_FALSE(offer->asked) << c.what;
        }
        if (c.answersLength) {
            EXPECT_EQ(offer->lengthRequests, 1) << c.what;
        }
        if (peakKnown) {
            EXPECT_LT(peakResidentBytes() - peakBefore, 8 * 1024 * 1024)
                << c.what << ": read whole";
        }
        // The owner leaves, and the store sees it before the next case.
        const qint64 before = pasteboard.changeCount();
        offer.reset();
        ASSERT_TRUE(waitFor([&] { return pasteboard.changeCount() != before; }));
        quiet();
    }
}

// An allowed copy large enough to come in pieces is read on a worker: while its owner holds the
// transfer, the main thread goes on serving events, and the whole text arrives once it goes on.
TEST_F(ClipboardX11, AnAllowedCopyArrivesWhileTheMainThreadServesEvents) {
    store.start();
    quiet();
    const qsizetype size = 3'000'000;
    LargeOffer offer("UTF8_STRING", size, LargeOffer::Mode::incremental, true, true);
    offerElsewhere(offer);
    ASSERT_TRUE(waitFor([&] { return offer.asked.load(); }));
    bool served = false;
    QMetaObject::invokeMethod(
        &pasteboard, [&served] { served = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return served; }));
    EXPECT_TRUE(store.isReading());
    EXPECT_TRUE(store.items().isEmpty());
    EXPECT_EQ(offer.sent, 0);

    offer.release();
    ASSERT_TRUE(settleUntil([&] { return !store.items().isEmpty(); }));
    EXPECT_EQ(store.items()[0].payload,
              ClipboardEntry::Payload::text(QString::fromLatin1(offer.bytes(0, size))));
    EXPECT_EQ(offer.sent, size);
    EXPECT_EQ(offer.requests, 1);
    EXPECT_FALSE(store.isTooLarge());
}

} // namespace
