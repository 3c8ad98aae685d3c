#pragma once

#include "NotchCore/Support/Date.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillmere {

// A file or folder the user dropped on the shelf. The shelf keeps the reference, never a copy.
struct ShelfItem {
    enum class Kind { image, video, audio, pdf, document, archive, folder, other };

    QUuid id;
    QUrl url;
    QString name;        // fixed when the item is added
    qint64 byteSize = 0; // at the time it was added; 0 where unknown (folders)
    Kind kind = Kind::other;
    Date addedAt = 0;

    // The kind of a dropped URL: a folder when it is one, else by its extension through an
    // explicit table, and for extensions outside the table by the MIME type registered for it.
    // A file that no longer exists is still classified by its name.
    static Kind kindFor(const QUrl& url);

    static QString symbol(Kind kind);
    static QString rawValue(Kind kind);
    // Exactly the eight raw values, case-sensitive.
    static std::optional<Kind> kindFromRawValue(const QString& raw);

    // "Папка" for a folder, else the size as a file manager writes it (multiples of 1000).
    QString formattedSize() const;

    friend bool operator==(const ShelfItem&, const ShelfItem&) = default;
};

} // namespace quillmere
