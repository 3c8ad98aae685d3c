/*
 * Puts dictated text at the cursor. insert sanitizes the text, plan picks a route from the method
 * and whether the keystroke can be sent, and the route ends in a direct write to the focused
 * field, in paste, or in leaving the text on the clipboard. paste restores any snapshot still
 * pending, snapshots the clipboard, puts the text with transient markers, sends Ctrl+V and
 * schedules the snapshot's return after delay_. pending_ and restoring_ hold the one outstanding
 * restore.
 */
#include "NotchCore/Voice/TextInserter.h"

#include "NotchCore/Support/GraphemeBreaks.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Voice/AccessibleText.h"
#include "NotchCore/Voice/X11Paste.h"

namespace quillmere {

const QString TextInserter::transientType = QStringLiteral("org.nspasteboard.TransientType");
const QString TextInserter::passwordHintType = QStringLiteral("x-kde-passwordManagerHint");

// Values outside the two enumerators give an empty string.
QString rawValue(InsertionMethod method) {
    switch (method) {
    case InsertionMethod::clipboard:
        return QStringLiteral("clipboard");
    case InsertionMethod::accessibility:
        return QStringLiteral("accessibility");
    }
    return {};
}

TextInserter::Actions TextInserter::systemActions() {
    return Actions{[] { return X11Paste::isAvailable(); }, [] { return X11Paste::pressPaste(); },
                   [](const QString& text) { return AccessibleText::writeToFocused(text); }};
}

TextInserter::TextInserter(std::unique_ptr<Pasteboard> pasteboard, Scheduler& scheduler,
                           double delay, Actions actions)
    : pasteboard_(std::move(pasteboard)), scheduler_(scheduler), delay_(delay),
      actions_(std::move(actions)) {}

TextInserter::~TextInserter() {
    // A restore still pending is dropped: the dictated text stays on the clipboard.
    restoring_.cancel();
}

namespace {

// The text without its unpaired surrogates: they stand for no character, and every conversion
// (toUcs4, toUtf8) turns them into U+FFFD, which no longer reads as one.
QString withoutLoneSurrogates(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // A high surrogate is kept only with the low unit right after it, and ++i skips that low
        // unit; any unpaired unit is dropped, so "a" followed by a lone high surrogate becomes
        // "a".
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept += unit;
            kept += text.at(++i);
        } else if (!unit.isSurrogate()) {
            kept += unit;
        }
    }
    return kept;
}

bool droppable(const QString& cluster) {
    const auto scalars = cluster.toUcs4();
    // Only a cluster of exactly one scalar can be dropped, so a format or control character inside
    // a longer cluster stays with it.
    if (scalars.size() != 1) {
        return false;
    }
    const char32_t scalar = scalars.first();
    // Line feed and tab are control characters too, but they are kept.
    if (scalar == U'\n' || scalar == U'\t') {
        return false;
    }
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return true;
    default:
        return false;
    }
}

} // namespace

QString TextInserter::sanitized(const QString& text) {
    QString unified = withoutLoneSurrogates(text);
    // CRLF is replaced before lone CR, so "a\r\nb" becomes "a\nb"; the other order would give
    // "a\n\nb".
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString kept;
    kept.reserve(unified.size());
    GraphemeBreaks breaks(unified);
    qsizetype start = 0;
    qsizetype characters = 0;
    // Counts kept grapheme clusters, not UTF-16 units; dropped clusters do not count toward
    // maxLength.
    while (characters < maxLength) {
        const qsizetype end = breaks.toNext();
        if (end < 0) {
            break;
        }
        const QString cluster = unified.mid(start, end - start);
        start = end;
        if (!droppable(cluster)) {
            kept += cluster;
            ++characters;
        }
    }
    // Trimming comes after the cut, so white space at either end goes, line feeds included, and
    // the result may hold fewer than maxLength clusters.
    return kept.trimmed();
}

std::optional<TextInserter::Plan> TextInserter::plan(const QString& text, Method method,
                                                     bool isTrusted) {
    // Text empty after sanitizing gets no plan, which insert reports as notRecognized.
    if (sanitized(text).isEmpty()) {
        return std::nullopt;
    }
    // Without the keystroke the method does not matter: the text can only be left on the
    // clipboard.
    if (!isTrusted) {
        return Plan::clipboardOnly;
    }
    return method == Method::accessibility ? Plan::direct : Plan::paste;
}

std::optional<VoiceError> TextInserter::insert(const QString& text, Method method) {
    const QString clean = sanitized(text);
    // A missing trusted action counts as false.
    const std::optional<Plan> planned =
        plan(clean, method, actions_.trusted ? actions_.trusted() : false);
    if (!planned) {
        return VoiceError::notRecognized;
    }
    switch (*planned) {
    case Plan::clipboardOnly:
        if (!put(clean)) {
            return VoiceError::insertionFailed;
        }
        qCInfo(Log::voice()) << "Без «Универсального доступа» текст оставлен в буфере";
        // The text is on the clipboard but not inserted, so the result still reports the insertion
        // as blocked.
        return VoiceError::insertionBlocked;
    case Plan::direct:
        if (actions_.writeFocused && actions_.writeFocused(clean)) {
            qCInfo(Log::voice()) << "Текст записан прямо в поле, буфер не тронут";
            return std::nullopt;
        }
        qCInfo(Log::voice()) << "Поле не приняло прямую запись, вставляем через буфер";
        // A field that refuses the direct write, or no writer at all, falls back to pasting.
        return paste(clean);
    case Plan::paste:
        return paste(clean);
    }
    return VoiceError::insertionFailed;
}

std::optional<VoiceError> TextInserter::paste(const QString& text) {
    // The previous dictation's snapshot goes back first, so this one sees the user's contents.
    finishRestore();
    PasteboardSnapshot snapshot =
        PasteboardSnapshot::take(*pasteboard_, PasteboardSnapshot::maxBytes);
    if (!put(text)) {
        // The refused write may have cleared the clipboard: the user's contents go back.
        restore(snapshot);
        return VoiceError::insertionFailed;
    }
    // With no keystroke the snapshot is dropped and no restore is scheduled, so the dictated text
    // stays on the clipboard for the user to paste.
    if (!actions_.press || !actions_.press()) {
        return VoiceError::insertionBlocked;
    }
    const bool complete = snapshot.isComplete;
    schedule(std::move(snapshot));
    if (!complete) {
        qCWarning(Log::voice()) << "Буфер слишком велик для снимка — вернём только часть";
        return VoiceError::clipboardTruncated;
    }
    return std::nullopt;
}

bool TextInserter::put(const QString& text) {
    // One item: the text as UTF-8 plus the two marker types, the transient one with empty data.
    const PasteboardItem item{
        {QStringLiteral("text/plain"), text.toUtf8()},
        {transientType, QByteArray()},
        {passwordHintType, QByteArrayLiteral("secret")},
    };
    const bool written = pasteboard_->writeItems({item});
    // Called whether or not the write succeeded.
    if (onOwnWrite) {
        onOwnWrite();
    }
    if (!written) {
        qCWarning(Log::voice()) << "Система не приняла надиктованный текст в буфер";
    }
    return written;
}

void TextInserter::schedule(PasteboardSnapshot snapshot) {
    // At most one restore is outstanding: an earlier task is cancelled before pending_ is
    // replaced.
    restoring_.cancel();
    pending_ = std::move(snapshot);
    // The closure captures this; the weak copy expires once the inserter and its alive_ are
    // destroyed, and the closure then returns without touching members.
    std::weak_ptr<bool> alive = alive_;
    restoring_ = scheduler_.after(delay_, [this, alive] {
        // pending_ is empty when finishRestore already put the snapshot back.
        if (alive.expired() || !pending_) {
            return;
        }
        // Moved out and cleared before the write, so isRestoring is false by the time onOwnWrite
        // runs.
        const PasteboardSnapshot snapshot = std::move(*pending_);
        pending_.reset();
        restore(snapshot);
    });
}

void TextInserter::finishRestore() {
    if (!pending_) {
        return;
    }
    restoring_.cancel();
    const PasteboardSnapshot snapshot = std::move(*pending_);
    pending_.reset();
    restore(snapshot);
}

// With a snapshot count of 10, the paste's own write makes it 11 and the snapshot goes back; at 12
// or more another copy has arrived and the snapshot is discarded.
void TextInserter::restore(const PasteboardSnapshot& snapshot) {
    // Our own write raised the count by one; anything beyond is someone else's newer copy.
    if (pasteboard_->changeCount() > snapshot.changeCount + 1) {
        qCInfo(Log::voice()) << "Буфер уже занят новой копией — снимок не возвращаем";
        return;
    }
    // onOwnWrite follows only a restore the clipboard accepted; an empty snapshot writes nothing.
    if (snapshot.restore(*pasteboard_) && onOwnWrite) {
        onOwnWrite();
    }
}

// Writes only the text/plain type, without transient markers and without calling onOwnWrite, so
// the clipboard history records it; text empty after sanitizing leaves the clipboard untouched.
bool TextInserter::copy(const QString& text) {
    const QString clean = sanitized(text);
    if (clean.isEmpty()) {
        return false;
    }
    if (!pasteboard_->writeItems(
            {PasteboardItem{{QStringLiteral("text/plain"), clean.toUtf8()}}})) {
        qCWarning(Log::voice()) << "Система не приняла фразу в буфер";
        return false;
    }
    return true;
}

} // namespace quillmere
