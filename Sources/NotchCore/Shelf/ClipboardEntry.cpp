/*
 * Implements the clipboard payload, which holds exactly one of text, image bytes or a file URL in
 * a variant, along with entry previews and link detection. The typed accessors return empty values
 * for the wrong kind. Equality compares the kind first and then the value in a way fitted to that
 * kind. Previews and link checks count graphemes, so their cost stays bounded even for very long
 * texts.
 */
#include "NotchCore/Shelf/ClipboardEntry.h"

#include "NotchCore/Support/Graphemes.h"
#include "NotchCore/Support/L10n.h"

namespace quillmere {

namespace {

// Trailing slashes are removed but a lone "/" is kept. For example, "/home/u/docs/" gives "docs",
// and "///" shrinks to "/" and returns it.
QString lastPathComponent(const QUrl& url) {
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    if (path == u"/") {
        return path;
    }
    return path.section(u'/', -1);
}

bool hasWhiteSpace(const QString& text) {
    for (QChar c : text) {
        if (c.isSpace()) {
            return true;
        }
    }
    return false;
}

} // namespace

// `get_if` yields null when the variant holds another kind, which produces the empty value.
QString ClipboardEntry::Payload::textValue() const {
    const auto* text = std::get_if<QString>(&value_);
    return text ? *text : QString();
}

QByteArray ClipboardEntry::Payload::imageData() const {
    const auto* data = std::get_if<QByteArray>(&value_);
    return data ? *data : QByteArray();
}

QUrl ClipboardEntry::Payload::url() const {
    const auto* url = std::get_if<QUrl>(&value_);
    return url ? *url : QUrl();
}

// The variant indexes are compared first, so the `std::get` calls below always match the held
// type. Texts try plain equality before NFC, so a precomposed "é" and "e" followed by a combining
// accent compare equal.
bool operator==(const ClipboardEntry::Payload& a, const ClipboardEntry::Payload& b) {
    if (a.value_.index() != b.value_.index()) {
        return false;
    }
    switch (a.kind()) {
    case ClipboardEntry::Payload::Kind::text: {
        const QString& x = std::get<QString>(a.value_);
        const QString& y = std::get<QString>(b.value_);
        return x == y || x.normalized(QString::NormalizationForm_C) ==
                             y.normalized(QString::NormalizationForm_C);
    }
    case ClipboardEntry::Payload::Kind::image:
        return std::get<QByteArray>(a.value_) == std::get<QByteArray>(b.value_);
    case ClipboardEntry::Payload::Kind::fileURL:
        return std::get<QUrl>(a.value_) == std::get<QUrl>(b.value_);
    }
    return false;
}

QString ClipboardEntry::preview() const {
    switch (payload.kind()) {
    case Payload::Kind::text:
        return preview(payload.textValue(), previewLimit);
    case Payload::Kind::image:
        return L10n::text(QStringLiteral("clipboard.image"), QStringLiteral("Изображение"));
    case Payload::Kind::fileURL:
        return lastPathComponent(payload.url());
    }
    return {};
}

// A non-positive limit gives an empty string. With a limit of 200, at most 800 graphemes are
// taken, trimmed, and then cut to 200.
QString ClipboardEntry::preview(const QString& text, int limit) {
    if (limit <= 0) {
        return {};
    }
    const QString head = Graphemes::prefix(text, qsizetype(limit) * 4).trimmed();
    return Graphemes::prefix(head, limit);
}

// Counting stops at 2049 graphemes, so a long text is rejected early. The text must be a strictly
// valid URL with a scheme and no white space. A "mailto" URL needs a path and http, https or ftp
// need a host, so "mailto:" fails, as does any other scheme.
bool ClipboardEntry::isLink() const {
    if (payload.kind() != Payload::Kind::text) {
        return false;
    }
    const QString text = payload.textValue();
    if (Graphemes::count(text, maxLinkLength + 1) > maxLinkLength) {
        return false;
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || hasWhiteSpace(trimmed)) {
        return false;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto") {
        return !url.path().isEmpty();
    }
    if (scheme == u"http" || scheme == u"https" || scheme == u"ftp") {
        return !url.host().isEmpty();
    }
    return false;
}

} // namespace quillmere
