#pragma once

#include "NotchCore/Shelf/Pasteboard.h"

#include <QHash>
#include <QList>

namespace quillmere::test {

// A pasteboard in memory: tests put contents on it as another program would, and see what the
// store writes back.
class FakePasteboard final : public Pasteboard {
public:
    // Another program copies: new formats replace everything, and the count rises.
    void copy(QHash<QString, QByteArray> formats, std::optional<QString> text = std::nullopt) {
        formats_ = std::move(formats);
        text_ = std::move(text);
        ++changes_;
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
        return true;
    }
    std::optional<QString> activeApplicationName() override { return activeApp; }

    std::optional<QString> activeApp;
    bool refuses = false;
    QList<ClipboardEntry::Payload> writes;
    mutable int reads = 0;

private:
    qint64 changes_ = 0;
    QHash<QString, QByteArray> formats_;
    std::optional<QString> text_;
};

} // namespace quillmere::test
