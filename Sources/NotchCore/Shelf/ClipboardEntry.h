#pragma once

#include "NotchCore/Support/Date.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <variant>

namespace quillmere {

// One entry of the clipboard history.
struct ClipboardEntry {
    // What was copied: plain text, encoded image bytes, or a file by its URL.
    class Payload {
    public:
        enum class Kind { text, image, fileURL };

        static Payload text(const QString& text) { return Payload(text); }
        static Payload image(const QByteArray& data) { return Payload(data); }
        static Payload fileURL(const QUrl& url) { return Payload(url); }

        Kind kind() const { return static_cast<Kind>(value_.index()); }
        // The carried value; empty when the payload is of another kind.
        QString textValue() const;
        QByteArray imageData() const;
        QUrl url() const;

        // What de-duplicates the history: texts equal as canonically composed text, images
        // byte for byte, URLs as URLs.
        friend bool operator==(const Payload& a, const Payload& b);

    private:
        explicit Payload(std::variant<QString, QByteArray, QUrl> value)
            : value_(std::move(value)) {}
        std::variant<QString, QByteArray, QUrl> value_;
    };

    static constexpr int previewLimit = 200;   // characters
    static constexpr int maxLinkLength = 2048; // characters

    QUuid id;
    Payload payload = Payload::text({});
    Date capturedAt = 0;
    std::optional<QString> sourceAppName; // the frontmost application at capture, when known

    // The short text shown for the entry.
    QString preview() const;
    // The first 4 × `limit` characters, trimmed, cut to `limit` characters: the cost stays
    // bounded however long the text is.
    static QString preview(const QString& text, int limit);
    // A text that is one web, ftp or mail link and nothing else.
    bool isLink() const;

    friend bool operator==(const ClipboardEntry&, const ClipboardEntry&) = default;
};

} // namespace quillmere
