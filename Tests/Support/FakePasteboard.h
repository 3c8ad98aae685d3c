#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

#include <QHash>
#include <QList>

#include <utility>

namespace quillmere::test {

// A pasteboard in memory: tests put contents on it as another program would, and see what the
// store writes back.
class FakePasteboard final : public Pasteboard {
public:
    // Another program copies: new formats replace everything, and the count rises.
    // Announced, the notice runs at once, as the event loop would run it after the copy.
    void copy(QHash<QString, QByteArray> formats, std::optional<QString> text = std::nullopt) {
        formats_ = std::move(formats);
        text_ = std::move(text);
        ++changes_;
        if (announces && notice_) {
            notice_();
        }
    }
    void copyText(const QString& text) {
        copy({{QStringLiteral("text/plain"), text.toUtf8()}}, text);
    }

    qint64 changeCount() const override { return changes_; }
    QStringList types() const override { return formats_.keys(); }
    std::optional<QByteArray> data(const QString& type) const override {
        ++reads;
        if (!formats_.contains(type)) {
            return std::nullopt;
        }
        return formats_.value(type);
    }
    std::optional<QString> text() const override {
        ++reads;
        return text_;
    }
    bool write(const ClipboardEntry::Payload& payload) override {
        writes.append(payload);
        if (refuses) {
            return false;
        }
        formats_.clear();
        text_.reset();
        switch (payload.kind()) {
        case ClipboardEntry::Payload::Kind::text:
            text_ = payload.textValue();
            formats_.insert(QStringLiteral("text/plain"), payload.textValue().toUtf8());
            break;
        case ClipboardEntry::Payload::Kind::fileURL:
            formats_.insert(QStringLiteral("text/uri-list"), payload.url().toEncoded() + "\r\n");
            break;
        case ClipboardEntry::Payload::Kind::image:
            formats_.insert(QStringLiteral("image/png"), payload.imageData());
            break;
        }
        ++changes_;
        pendingNotices_ += announces ? 1 : 0;
        if (duringWrite) {
            duringWrite();
        }
        return true;
    }
    std::optional<QString> activeApplicationName() override { return activeApp; }
    // In memory the size of a type is known before its bytes are read.
    std::optional<qsizetype> size(const QString& type) const override {
        if (!formats_.contains(type)) {
            return std::nullopt;
        }
        return formats_.value(type).size();
    }
    void read(std::function<void(PasteboardReader&)> work, std::function<void()> done) override {
        if (!holdsReads) {
            Pasteboard::read(std::move(work), std::move(done));
            return;
        }
        heldReads_.append({std::move(work), std::move(done)});
    }
    // Runs the reads held so far, in order, as a worker and then the main thread would: each
    // reads what the clipboard holds now.
    void finishReads() {
        const auto held = std::exchange(heldReads_, {});
        for (const auto& [work, done] : held) {
            Pasteboard::read(work, done);
        }
    }
    qsizetype heldReads() const { return heldReads_.size(); }

    // Read as any pasteboard reads its one item, unless the owner does not answer.
    PasteboardContents contents(qsizetype byteLimit) const override {
        ++reads;
        if (unreadable) {
            return {{}, false};
        }
        return Pasteboard::contents(byteLimit);
    }
    bool writeItems(const QList<PasteboardItem>& items) override {
        itemWrites.append(items);
        if (refuses) {
            if (clearsOnRefusal) {
                formats_.clear();
                text_.reset();
                ++changes_;
            }
            return false;
        }
        formats_.clear();
        text_.reset();
        for (const PasteboardItem& item : items) {
            for (auto it = item.cbegin(); it != item.cend(); ++it) {
                formats_.insert(it.key(), it.value());
            }
        }
        if (formats_.contains(QStringLiteral("text/plain"))) {
            text_ = QString::fromUtf8(formats_.value(QStringLiteral("text/plain")));
        }
        ++changes_;
        pendingNotices_ += announces ? 1 : 0;
        return true;
    }
    const QHash<QString, QByteArray>& formats() const { return formats_; }

    bool announcesChanges() const override { return announces; }
    void setChangeNotice(std::function<void()> notice) override { notice_ = std::move(notice); }
    // The notices of our own writes, which the event loop runs after the write returned.
    void deliverNotices() {
        for (; pendingNotices_ > 0; --pendingNotices_) {
            if (notice_) {
                notice_();
            }
        }
    }
    bool hasNotice() const { return static_cast<bool>(notice_); }

    std::optional<QString> activeApp;
    bool refuses = false;
    // A refused write still takes the old contents away, as a failing owner change can.
    bool clearsOnRefusal = false;
    // Nothing can be read (the owner does not answer).
    bool unreadable = false;
    QList<ClipboardEntry::Payload> writes;
    QList<QList<PasteboardItem>> itemWrites;
    mutable int reads = 0;
    // Every change is announced through the notice.
    bool announces = false;
    // Runs within `write`, as events handled while a write waits for the X server.
    std::function<void()> duringWrite;
    // Reads wait for `finishReads`, as reads on a worker would.
    bool holdsReads = false;

private:
    qint64 changes_ = 0;
    std::function<void()> notice_;
    int pendingNotices_ = 0;
    QList<std::pair<std::function<void(PasteboardReader&)>, std::function<void()>>> heldReads_;
    QHash<QString, QByteArray> formats_;
    std::optional<QString> text_;
};

} // namespace quillmere::test
