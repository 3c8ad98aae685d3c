#pragma once

#include "NotchCore/Support/Date.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere {

// One plain-text note. It has no title of its own: title and preview come from its text.
struct Note {
    QUuid id;
    QString text; // as the user typed it, never trimmed
    Date created = 0;
    Date updated = 0; // when the text last changed

    Note() = default;
    // Without `updated`, the note counts as changed when it was created.
    Note(const QUuid& id, const QString& text, Date created, std::optional<Date> updated)
        : id(id), text(text), created(created), updated(updated.value_or(created)) {}

    // The first line that is not blank, trimmed of spaces and tabs; empty when there is none.
    QString title() const;
    // The second such line; empty when there is none.
    QString preview() const;
    // Whether `preview()` is not empty, found without making the lines: lists ask it of every
    // note.
    bool hasPreview() const;

    // {"id": upper-case UUID, "text", "created", "updated": seconds since 2001}.
    QJsonObject toJson() const;
    // Reads a note from a file that may have been damaged: all four members must be present
    // with their types, and the id must be a UUID in its 36-character form (either case).
    static std::optional<Note> fromJson(const QJsonValue& value);

    friend bool operator==(const Note&, const Note&) = default;
};

} // namespace quillmere
