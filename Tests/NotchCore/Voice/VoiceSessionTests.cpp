/*
 * Checks the dictation state machine. VoiceSession::next is a pure function from a phase and an
 * event to the next phase, while handle applies it to a session, reports whether the phase
 * changed, and keeps or drops the recognized text. The remaining tests cover what each phase shows
 * (title, symbol, level and flags), the retry and privacy traits and message of every VoiceError,
 * and the hint that names the dictation hot key.
 */
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/VoiceHint.h"
#include "NotchCore/Voice/VoiceSession.h"
#include "QtPrinters.h"
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quillmere;

namespace {

using P = VoicePhase;
using E = VoiceEvent;

// Builds a readable label for failure output. The kind's integer value indexes the array, so the
// names must follow the declaration order of VoicePhase::Kind. Listening appends its level and
// failed appends the numeric error; for example, listening at 0.5 prints listening(0.500000).
std::string name(const VoicePhase& phase) {
    static const char* names[] = {"idle", "listening", "recognizing", "inserting", "failed"};
    std::string out = names[static_cast<int>(phase.kind())];
    if (phase.kind() == VoicePhase::Kind::listening) {
        out += "(" + std::to_string(phase.level()) + ")";
    }
    if (auto error = phase.error()) {
        out += "(" + std::to_string(static_cast<int>(*error)) + ")";
    }
    return out;
}

} // namespace

// Rows are grouped by trigger. Failure and cancel apply from every phase. The hot key starts from
// idle or failed, moves listening to recognizing, and is ignored while recognizing or inserting.
// Levels are clamped into 0..1 and non-finite values become 0, so 1.7 gives 1 while NaN and
// infinity give 0. Events that do not belong to the current phase leave it unchanged, and blank
// recognized text fails with notRecognized.
TEST(VoiceSession, TransitionTable) {
    const P idle = P::idle(), listening = P::listening(0.5f), recognizing = P::recognizing(),
            inserting = P::inserting(), failed = P::failed(VoiceError::offline);
    const struct {
        P from;
        E event;
        P to;
    } cases[] = {
        // Failure wins everywhere and replaces an earlier error; cancel always ends.
        {idle, E::failure(VoiceError::tooQuiet), P::failed(VoiceError::tooQuiet)},
        {inserting, E::failure(VoiceError::insertionFailed),
         P::failed(VoiceError::insertionFailed)},
        {failed, E::failure(VoiceError::tooQuiet), P::failed(VoiceError::tooQuiet)},
        {listening, E::cancel(), idle},
        {failed, E::cancel(), idle},
        {idle, E::cancel(), idle},
        // The hot key starts and stops, and is ignored while the text is on its way.
        {idle, E::hotKey(), P::listening(0)},
        {failed, E::hotKey(), P::listening(0)},
        {listening, E::hotKey(), recognizing},
        {recognizing, E::hotKey(), recognizing},
        {inserting, E::hotKey(), inserting},
        // Listening.
        {listening, E::level(0.25f), P::listening(0.25f)},
        {listening, E::level(1.7f), P::listening(1)},
        {listening, E::level(-0.2f), P::listening(0)},
        {listening, E::level(std::nanf("")), P::listening(0)},
        {listening, E::level(std::numeric_limits<float>::infinity()), P::listening(0)},
        {listening, E::silence(), recognizing},
        {listening, E::limit(), recognizing},
        {listening, E::inserted(), listening},
        {listening, E::recognized("text"), listening},
        {idle, E::level(0.5f), idle},
        {recognizing, E::level(0.5f), recognizing},
        {idle, E::silence(), idle},
        // Recognizing and inserting.
        {recognizing, E::recognized("  two words\n"), inserting},
        {recognizing, E::recognized(" \t\n "), P::failed(VoiceError::notRecognized)},
        {recognizing, E::inserted(), recognizing},
        {inserting, E::inserted(), idle},
        {inserting, E::recognized("more"), inserting},
        {failed, E::recognized("late"), failed},
    };
    // On a mismatch, this prints the starting phase, the event kind as a number, and the phase
    // that was actually produced, recomputed for the message.
    for (const auto& c : cases) {
        EXPECT_EQ(VoiceSession::next(c.from, c.event), c.to)
            << name(c.from) << " on event " << static_cast<int>(c.event.kind) << " gave "
            << name(VoiceSession::next(c.from, c.event));
    }
}

// handle returns true only when the phase compares unequal afterwards, so the same level or the
// same failure again reports false. In every row the text survives only when the phase after the
// event is inserting. Recognition sets it, trimmed, and any other outcome clears it, including
// events that leave the phase unchanged.
TEST(VoiceSession, HandleReportsPhaseChangesAndKeepsTheText) {
    const QString words = QStringLiteral("два слова");
    const struct {
        VoiceSession before;
        E event;
        bool changed;
        P phase;
        std::optional<QString> text;
        const char* why;
    } cases[] = {
        {VoiceSession(P::listening(0.5f)),
         E::level(0.5f),
         false,
         P::listening(0.5f),
         {},
         "same level"},
        {VoiceSession(P::listening(0.4f)),
         E::level(0.5f),
         true,
         P::listening(0.5f),
         {},
         "new level"},
        {VoiceSession(P::recognizing()), E::recognized(" два слова \n"), true, P::inserting(),
         words, "recognized text is trimmed"},
        {VoiceSession(P::recognizing()),
         E::recognized(" \t\n"),
         true,
         P::failed(VoiceError::notRecognized),
         {},
         "blank text fails"},
        {VoiceSession(P::failed(VoiceError::offline), words),
         E::recognized("x"),
         false,
         P::failed(VoiceError::offline),
         {},
         "recognized while failed clears the text"},
        {VoiceSession(P::inserting(), words), E::hotKey(), false, P::inserting(), words,
         "hot key while inserting keeps the text"},
        {VoiceSession(P::listening(0), words),
         E::inserted(),
         false,
         P::listening(0),
         {},
         "inserted while listening clears the text"},
        {VoiceSession(P::inserting(), words), E::inserted(), true, P::idle(), {}, "delivered"},
        {VoiceSession(P::failed(VoiceError::offline), words),
         E::hotKey(),
         true,
         P::listening(0),
         {},
         "a new dictation starts without text"},
        {VoiceSession(P::idle()),
         E::failure(VoiceError::tooQuiet),
         true,
         P::failed(VoiceError::tooQuiet),
         {},
         "failure from idle"},
        {VoiceSession(P::failed(VoiceError::tooQuiet)),
         E::failure(VoiceError::tooQuiet),
         false,
         P::failed(VoiceError::tooQuiet),
         {},
         "the same failure again"},
        {VoiceSession(P::failed(VoiceError::tooQuiet)),
         E::failure(VoiceError::offline),
         true,
         P::failed(VoiceError::offline),
         {},
         "another failure"},
        {VoiceSession(P::idle()), E::cancel(), false, P::idle(), {}, "cancel while idle"},
        {VoiceSession(P::idle()), E::level(0.7f), false, P::idle(), {}, "level while idle"},
    };
    for (const auto& c : cases) {
        // Each row works on its own copy of the session, so the cases stay independent.
        VoiceSession session = c.before;
        EXPECT_EQ(session.handle(c.event), c.changed) << c.why;
        EXPECT_EQ(session.phase, c.phase) << c.why;
        EXPECT_EQ(session.text, c.text) << c.why;
    }
}

// Idle has an empty title. Listening clamps its stored level, so 3.0 reads back as 1.0, and every
// other phase reads level 0. Only listening is capturing, and every phase except idle is active. A
// failed phase uses its error's message as its title.
TEST(VoicePhase, DerivedMembers) {
    const struct {
        P phase;
        const char* title;
        const char* symbol;
        float level;
        bool capturing, active, failed;
    } cases[] = {
        {P::idle(), "", "waveform", 0, false, false, false},
        {P::listening(0.3f), "Слушаю", "mic.fill", 0.3f, true, true, false},
        {P::listening(3.0f), "Слушаю", "mic.fill", 1.0f, true, true, false},
        {P::recognizing(), "Разбираю", "waveform", 0, false, true, false},
        {P::inserting(), "Вставляю", "waveform", 0, false, true, false},
        {P::failed(VoiceError::tooQuiet),
         "Ничего не услышал. Скажите ещё раз, чуть ближе к микрофону.",
         "exclamationmark.triangle.fill", 0, false, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.phase.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.phase.symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(c.phase.level(), c.level);
        EXPECT_EQ(c.phase.isCapturing(), c.capturing);
        EXPECT_EQ(c.phase.isActive(), c.active);
        EXPECT_EQ(c.phase.isFailed(), c.failed);
        // error() is present exactly when isFailed is true, in every row.
        EXPECT_EQ(c.phase.error().has_value(), c.failed);
    }
    EXPECT_EQ(P::failed(VoiceError::noteFailed).title(), message(VoiceError::noteFailed));
}

// Five errors are retryable, and only noMicrophone points to the privacy settings. Putting all
// twelve messages in a set proves that no two errors share a message.
TEST(VoiceError, RetryAndPrivacyFlagsAndMessages) {
    const VoiceError retryable[] = {VoiceError::captureFailed, VoiceError::offline,
                                    VoiceError::tooQuiet, VoiceError::notRecognized,
                                    VoiceError::insertionFailed};
    // Adding a VoiceError changes this count and fails the test until the retryable list and the
    // expected message count are updated as well.
    ASSERT_EQ(allVoiceErrors.size(), 12u);
    QSet<QString> messages;
    for (VoiceError error : allVoiceErrors) {
        EXPECT_EQ(isRetryable(error), std::find(std::begin(retryable), std::end(retryable),
                                                error) != std::end(retryable));
        EXPECT_EQ(needsPrivacySettings(error), error == VoiceError::noMicrophone);
        messages.insert(message(error));
    }
    EXPECT_EQ(messages.size(), 12) << "every error has its own message";
    EXPECT_EQ(message(VoiceError::notRecognized),
              QStringLiteral("Не разобрал слов. Скажите ещё раз."));
}

// Without a combo, the hint asks for keys to be assigned. With a combo, the hint begins with the
// combo's own display text, so the expected string is built from display() rather than from fixed
// key glyphs.
TEST(VoiceHint, NamesTheHotKeyOrAsksForOne) {
    EXPECT_EQ(VoiceHint::hotKey(std::nullopt),
              QStringLiteral("Назначьте клавиши диктовки в настройках — тогда её можно будет "
                             "вызвать из любого приложения"));
    const HotKeyCombo combo{2, HotKeyCombo::option | HotKeyCombo::shift};
    const QString hint = VoiceHint::hotKey(combo);
    EXPECT_EQ(hint, combo.display() +
                        QStringLiteral(" в любом приложении — текст вставится туда, где курсор"));
}
