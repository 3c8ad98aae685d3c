/*
 * Sorts shelf URLs into kinds and maps each kind to a symbol name, a raw string and size text.
 * `kindFor` checks first for an existing local directory, then looks up the lower-cased extension
 * in a fixed table, and only for extensions outside it asks Qt's MIME database, by extension
 * alone. The database's answer goes through `kindOfMime`, which tests media prefixes, then exact
 * archive names, then document prefixes, names and text inheritance. The table and name lists are
 * function-local statics, built once on first use.
 */
#include "NotchCore/Shelf/ShelfItem.h"

#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

using Kind = ShelfItem::Kind;

// The extensions we know for certain, whatever the machine's MIME database says. Office formats
// and e-books are zip files inside, but they are documents to the user.
const QHash<QString, Kind>& extensionTable() {
    // The lambda runs once, on the first call; C++ guarantees that a static local is initialised
    // exactly once, even when threads race.
    static const QHash<QString, Kind> table = [] {
        QHash<QString, Kind> out;
        const auto add = [&out](Kind kind, std::initializer_list<const char*> extensions) {
            for (const char* extension : extensions) {
                out.insert(QString::fromLatin1(extension), kind);
            }
        };
        add(Kind::image,
            {"png",  "jpg", "jpeg", "jpe",  "gif", "bmp", "tif", "tiff", "webp", "heic", "heif",
             "avif", "svg", "ico",  "icns", "psd", "raw", "cr2", "nef",  "dng",  "xcf"});
        add(Kind::video, {"mov", "mp4", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "wmv", "flv",
                          "3gp", "ogv", "mts", "m2ts"});
        add(Kind::audio, {"mp3", "m4a", "aac", "wav", "aif", "aiff", "flac", "ogg", "oga", "opus",
                          "wma", "caf", "mid", "midi"});
        add(Kind::pdf, {"pdf"});
        add(Kind::archive, {"zip", "tar", "gz", "tgz", "bz2", "tbz", "tbz2", "xz", "txz", "7z",
                            "rar", "zst", "lz", "lzma", "z", "cpio", "jar", "cab"});
        add(Kind::document,
            {"txt",  "text",  "md",  "markdown", "rtf",   "html",    "htm", "xhtml", "xml",  "json",
             "csv",  "tsv",   "log", "yaml",     "yml",   "tex",     "doc", "docx",  "dot",  "dotx",
             "odt",  "ott",   "ods", "ots",      "odp",   "otp",     "odg", "xls",   "xlsx", "xlsm",
             "ppt",  "pptx",  "pps", "ppsx",     "pages", "numbers", "key", "epub",  "fb2",  "mobi",
             "djvu", "c",     "h",   "cpp",      "hpp",   "cc",      "py",  "js",    "ts",   "sh",
             "java", "swift", "rs",  "go",       "rb",    "css"});
        return out;
    }();
    return table;
}

// MIME types that are archives by name; types that merely inherit from zip are not.
bool isArchiveMime(const QString& name) {
    // Exact names only: "application/epub+zip" or an OpenXML type may inherit from zip in the
    // database, but they are not listed here, so they fall through to the document check.
    static const QStringList names = {
        QStringLiteral("application/zip"),
        QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),
        QStringLiteral("application/x-compressed-tar"),
        QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),
        QStringLiteral("application/x-bzip-compressed-tar"),
        QStringLiteral("application/x-bzip2-compressed-tar"),
        QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-xz-compressed-tar"),
        QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),
        QStringLiteral("application/x-rar"),
        QStringLiteral("application/zstd"),
        QStringLiteral("application/x-zstd-compressed-tar"),
        QStringLiteral("application/x-lzma"),
        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-cpio"),
        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-compress"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/vnd.ms-cab-compressed"),
    };
    return names.contains(name);
}

bool isDocumentMime(const QMimeType& type) {
    const QString name = type.name();
    static const QStringList prefixes = {
        QStringLiteral("text/"),
        QStringLiteral("application/vnd.oasis.opendocument."),
        QStringLiteral("application/vnd.openxmlformats-officedocument."),
    };
    static const QStringList names = {
        QStringLiteral("application/msword"),
        QStringLiteral("application/rtf"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-powerpoint"),
        QStringLiteral("application/epub+zip"),
        QStringLiteral("application/x-mobipocket-ebook"),
        QStringLiteral("application/x-fictionbook+xml"),
        QStringLiteral("application/vnd.apple.pages"),
        QStringLiteral("application/vnd.apple.numbers"),
        QStringLiteral("application/vnd.apple.keynote"),
    };
    for (const QString& prefix : prefixes) {
        if (name.startsWith(prefix)) {
            return true;
        }
    }
    // Inheritance catches types outside both lists whose database entry derives from text/plain.
    return names.contains(name) || type.inherits(QStringLiteral("text/plain"));
}

Kind kindOfMime(const QMimeType& type) {
    // An unknown extension yields the database's default type (application/octet-stream), which
    // counts as other rather than reaching the lists.
    if (!type.isValid() || type.isDefault()) {
        return Kind::other;
    }
    const QString name = type.name();
    // Media prefixes are tested first, so "image/svg+xml" is an image even though it is also XML.
    if (name.startsWith(u"image/")) {
        return Kind::image;
    }
    if (name.startsWith(u"video/")) {
        return Kind::video;
    }
    if (name.startsWith(u"audio/")) {
        return Kind::audio;
    }
    if (name == u"application/pdf") {
        return Kind::pdf;
    }
    if (isArchiveMime(name)) {
        return Kind::archive;
    }
    if (isDocumentMime(type)) {
        return Kind::document;
    }
    return Kind::other;
}

// The extension of the last path component, lower-cased; none for a name that only begins with
// a dot.
QString extensionOf(const QString& path) {
    // Examples: "/x/archive.tar.gz" gives "gz" (last dot); "/x/.bashrc" has its dot at 0 and gives
    // none; "/x/noext" gives none; "/x/name." gives an empty string.
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

} // namespace

ShelfItem::Kind ShelfItem::kindFor(const QUrl& url) {
    // A non-local URL has only its path to go by; only a local file is looked up on disk.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (url.isLocalFile()) {
        const QFileInfo info(path);
        // Linux has no bundles that pose as files: every directory is a folder.
        if (info.exists() && info.isDir()) {
            return Kind::folder;
        }
    }
    const QString extension = extensionOf(path);
    // An empty extension (none at all, or a trailing dot) is other without asking the database.
    if (extension.isEmpty()) {
        return Kind::other;
    }
    const auto& table = extensionTable();
    if (auto found = table.constFind(extension); found != table.constEnd()) {
        return *found;
    }
    // `MatchExtension` on a made-up "file." name makes the database go by the extension alone,
    // never opening or needing the real file.
    static const QMimeDatabase database;
    return kindOfMime(database.mimeTypeForFile(QStringLiteral("file.") + extension,
                                               QMimeDatabase::MatchExtension));
}

QString ShelfItem::symbol(Kind kind) {
    switch (kind) {
    case Kind::image:
        return QStringLiteral("photo");
    case Kind::video:
        return QStringLiteral("film");
    case Kind::audio:
        return QStringLiteral("waveform");
    case Kind::pdf:
        return QStringLiteral("doc.richtext");
    case Kind::document:
        return QStringLiteral("doc.text");
    case Kind::archive:
        return QStringLiteral("shippingbox");
    case Kind::folder:
        return QStringLiteral("folder");
    case Kind::other:
        return QStringLiteral("doc");
    }
    // Reached only for a value outside the eight enumerators, which the switch covers.
    return QStringLiteral("doc");
}

QString ShelfItem::rawValue(Kind kind) {
    switch (kind) {
    case Kind::image:
        return QStringLiteral("image");
    case Kind::video:
        return QStringLiteral("video");
    case Kind::audio:
        return QStringLiteral("audio");
    case Kind::pdf:
        return QStringLiteral("pdf");
    case Kind::document:
        return QStringLiteral("document");
    case Kind::archive:
        return QStringLiteral("archive");
    case Kind::folder:
        return QStringLiteral("folder");
    case Kind::other:
        return QStringLiteral("other");
    }
    // Reached only for a value outside the eight enumerators.
    return QStringLiteral("other");
}

std::optional<ShelfItem::Kind> ShelfItem::kindFromRawValue(const QString& raw) {
    // A linear search over the eight kinds, so it accepts exactly what `rawValue` produces.
    for (Kind kind : {Kind::image, Kind::video, Kind::audio, Kind::pdf, Kind::document,
                      Kind::archive, Kind::folder, Kind::other}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

QString ShelfItem::formattedSize() const {
    if (kind == Kind::folder) {
        // Folders carry byte size 0, so the localized word is shown instead of a size.
        return L10n::text(QStringLiteral("shelf.folder"), QStringLiteral("Папка"));
    }
    // A negative size is clamped to 0 before the unsigned cast; otherwise -5 would wrap to an
    // enormous byte count.
    return Format::fileBytes(static_cast<std::uint64_t>(std::max<qint64>(byteSize, 0)));
}

} // namespace quillmere
