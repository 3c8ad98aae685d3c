// One dictation from end to end on a real X server and a private sound server: a hot key pressed
// through XTest starts it, samples fed into a pipe source are recorded and end on silence, a fake
// engine's text is pasted with XTest Ctrl+V into a line edit, and the clipboard that xclip held
// comes back after the restore delay, unless something newer was copied meanwhile.
#include "ClipboardOwner.h"
#include "FakeScheduler.h"
#include "FakeVoice.h"
#include "ManualClock.h"
#include "PipeSource.h"
#include "PrivateSoundServer.h"
#include "QtPrinters.h"
#include "XTestKeyboard.h"

#include "NotchCore/Shelf/QtPasteboard.h"
#include "NotchCore/Shelf/X11ClipboardReader.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchCore/System/HotKeyCenter.h"
#include "NotchCore/Voice/AudioRecorder.h"
#include "NotchCore/Voice/Dictation.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/TextInserter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <xcb/xcb.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

constexpr int generousMs = 30000;

template <typename Condition> bool waitUntil(Condition condition) {
    const QDeadlineTimer deadline(generousMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString pasteboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
    // The owner is this process: keep answering it while xclip asks.
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; })) {
        return QStringLiteral("<xclip hung>");
    }
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

// xclip takes the clipboard with `text` and keeps it until someone else copies.
void xclipCopy(QProcess& process, const QString& text) {
    process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-quiet"});
    ASSERT_TRUE(process.waitForStarted(generousMs));
    process.write(text.toUtf8());
    process.closeWriteChannel();
}

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sound.isRunning()) << sound.error().toStdString();
        ASSERT_TRUE(microphone.isLoaded());
        ASSERT_TRUE(sound.pactl({"set-default-source", microphone.name()}));

        auto text = std::make_unique<TextInserter>(std::make_unique<QtPasteboard>(), scheduler);
        inserter = text.get();
        engine = std::make_shared<FakeEngine>();
        engine->answer = TranscriptionOutcome::text(QStringLiteral("распознанный текст"));
        dictation = std::make_unique<Dictation>(
            std::make_unique<AudioRecorder>(SystemClock::shared(), sound.address()),
            std::vector<std::shared_ptr<TranscriptionEngine>>{engine}, std::move(text), &history,
            Dictation::Settings{}, [] { return AudioRecorder::isGranted(); }, [] { return false; },
            SystemClock::shared());

        // Option-Shift-D in the stored form: the virtual key 2 with the Carbon bits.
        hotKey = HotKeyCenter::shared().registerKey(
            2, 0x0800 | 0x0200, [this] { dictation->toggle(Dictation::Target::field); });
        ASSERT_TRUE(hotKey);

        field.resize(400, 40);
        field.show();
        field.activateWindow();
        field.setFocus();
        ASSERT_TRUE(waitUntil([&] { return field.hasFocus() && field.isActiveWindow(); }));
    }
    void TearDown() override {
        if (hotKey) {
            HotKeyCenter::shared().unregister(*hotKey);
        }
        for (QProcess* process : {&first, &second}) {
            process->kill();
            process->waitForFinished(generousMs);
        }
    }

    void feed(int count, float amplitude) { ASSERT_TRUE(microphone.feed(count, amplitude, 300)); }

    // Hot key, speech, then silence until the recording ends and the text is pasted.
    void dictate() {
        keyboard.chord({0xffe9 /* Alt_L */, 0xffe1 /* Shift_L */, 0x64 /* d */});
        ASSERT_TRUE(waitUntil([&] { return dictation->session().phase.isCapturing(); }));
        feed(24000, 0.5f);
        // Silence in pieces, until 1.5 s of it after the speech ends the recording.
        ASSERT_TRUE(waitUntil([&] {
            if (!dictation->session().phase.isCapturing()) {
                return true;
            }
            feed(4800, 0.0f);
            return false;
        }));
        ASSERT_TRUE(waitUntil([&] { return field.text() == "распознанный текст"; }))
            << field.text().toStdString() << " phase "
            << static_cast<int>(dictation->session().phase.kind());
        EXPECT_EQ(dictation->session().phase.kind(), VoicePhase::Kind::idle);
    }

    PrivateSoundServer sound{QList<std::pair<QString, QString>>()};
    PipeSource microphone{sound};
    QTemporaryDir historyDir;
    DictationStore history{historyDir.path()};
    ManualClock clock;
    FakeScheduler scheduler{clock};
    TextInserter* inserter = nullptr;
    std::shared_ptr<FakeEngine> engine;
    std::unique_ptr<Dictation> dictation;
    std::optional<quint32> hotKey;
    QLineEdit field;
    XTestKeyboard keyboard;
    QProcess first, second;
};

} // namespace

TEST_F(DictationEndToEnd, TextPastedAndClipboardBack) {
    xclipCopy(first, QStringLiteral("прежнее содержимое"));
    ASSERT_TRUE(waitUntil([] { return pasteboardText() == "прежнее содержимое"; }));

    dictate();
    EXPECT_EQ(history.entries().size(), 1);
    ASSERT_TRUE(inserter->isRestoring());
    scheduler.advance(TextInserter::restoreDelay - 0.01);
    EXPECT_EQ(pasteboardText(), "распознанный текст");
    scheduler.advance(0.01);
    EXPECT_EQ(pasteboardText(), "прежнее содержимое");
}

TEST_F(DictationEndToEnd, NewerCopyKept) {
    xclipCopy(first, QStringLiteral("прежнее"));
    ASSERT_TRUE(waitUntil([] { return pasteboardText() == "прежнее"; }));
    dictate();
    ASSERT_TRUE(inserter->isRestoring());
    xclipCopy(second, QStringLiteral("новая копия"));
    ASSERT_TRUE(waitUntil([] { return pasteboardText() == "новая копия"; }));
    scheduler.advance(1);
    EXPECT_EQ(pasteboardText(), "новая копия");
}

namespace {

// The bytes of one clipboard type as another program reads them.
QByteArray clipboardBytes(const QString& target) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", target});
    // The owner may be this process: keep answering it while xclip asks.
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; })) {
        return QByteArrayLiteral("<xclip hung>");
    }
    return xclip.readAllStandardOutput();
}

} // namespace

TEST_F(DictationEndToEnd, AnotherProgramsTypesComeBack) {
    // Not a picture a decoder would accept: only bytes passed through unchanged compare equal.
    QByteArray picture(100'000, '\0');
    for (qsizetype i = 0; i < picture.size(); ++i) {
        picture[i] = static_cast<char>(i * 31 + i / 256);
    }
    ClipboardOwner owner({{"image/png", picture}, {"UTF8_STRING", QByteArrayLiteral("прежнее")}});
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(waitUntil([] { return pasteboardText() == "прежнее"; }));

    dictate();
    ASSERT_TRUE(inserter->isRestoring());
    EXPECT_EQ(pasteboardText(), "распознанный текст");
    scheduler.advance(TextInserter::restoreDelay);
    const QList<QByteArray> targets = clipboardBytes(QStringLiteral("TARGETS")).split('\n');
    EXPECT_TRUE(targets.contains("image/png"));
    EXPECT_TRUE(targets.contains("UTF8_STRING"));
    const QByteArray restored = clipboardBytes(QStringLiteral("image/png"));
    EXPECT_TRUE(restored == picture) << restored.size();
    EXPECT_EQ(pasteboardText(), "прежнее");
}

namespace {

// Owns CLIPBOARD through a connection of its own and never answers a request.
class SilentOwner {
public:
    SilentOwner() : connection_(openDisplay()) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char* name = "CLIPBOARD";
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        xcb_set_selection_owner(connection_, window, reply->atom, XCB_CURRENT_TIME);
        std::free(reply);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~SilentOwner() { xcb_disconnect(connection_); }

private:
    xcb_connection_t* connection_;
};

} // namespace

TEST(ClipboardReaderX11, BoundsOnSizeAndTime) {
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big"));
    const QByteArray picture(300'000, 'b');
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture);
    }
    QProcess owner;
    owner.start(QStringLiteral("xclip"),
                {"-selection", "clipboard", "-t", "image/png", "-quiet", big});
    ASSERT_TRUE(owner.waitForStarted(generousMs));
    // Until xclip owns it, the earlier owner answers, which may be this process with a picture
    // of its own: a reader asking it from this thread would wait for an answer that cannot come.
    // Only xclip has these bytes.
    ASSERT_TRUE(waitUntil([&] { return clipboardBytes(QStringLiteral("image/png")) == picture; }));
    // A generous time bound: on a busy machine the transfer itself may take longer than the
    // reader's usual second, and only the size bound is under test here.
    const double generousSeconds = generousMs / 1000.0;
    // The type fits a large enough bound; read first, while no aborted transfer is pending.
    const PasteboardContents fitted =
        X11ClipboardReader::read(1'000'000, X11ClipboardReader::maxTypes, generousSeconds);
    ASSERT_EQ(fitted.items.size(), 1);
    EXPECT_EQ(fitted.items.first().value(QStringLiteral("image/png")).size(), 300'000);
    // Only what the owner offers, nothing read past the end of its list of types.
    EXPECT_EQ(fitted.items.first().keys(), QStringList{QStringLiteral("image/png")});
    EXPECT_TRUE(fitted.isComplete);
    // The same type over a smaller bound is left out.
    const PasteboardContents tooLarge =
        X11ClipboardReader::read(200'000, X11ClipboardReader::maxTypes, generousSeconds);
    EXPECT_TRUE(tooLarge.items.isEmpty());
    EXPECT_FALSE(tooLarge.isComplete);
    owner.kill();
    owner.waitForFinished(generousMs);

    SilentOwner silent;
    const PasteboardContents late = X11ClipboardReader::read(PasteboardSnapshot::maxBytes, 64, 0.3);
    EXPECT_TRUE(late.items.isEmpty());
    EXPECT_FALSE(late.isComplete);
}
