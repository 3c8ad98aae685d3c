#pragma once

#include "NotchCore/Notes/Note.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace quillmere {

// The form of notes.json: one array of objects with "id", "text", "created", "updated" in this
// order, no whitespace between tokens, non-ASCII text as itself, "/" escaped, ids upper-case,
// dates as plain decimal numbers of seconds since 2001. Written by hand because Qt's writer sorts
// members and leaves "/" bare.
class NoteJson {
public:
    NoteJson() = delete;

    // None when a date is not a finite number, which JSON cannot hold.
    static std::optional<QByteArray> encode(const QList<Note>& notes);
    // The notes of a file, in file order; none when the text is not such an array or any element
    // lacks a member, has one of the wrong type or an id that is not a UUID. Members may come in
    // any order; others are ignored. Bytes that are not UTF-8 become U+FFFD.
    static std::optional<QList<Note>> decode(const QByteArray& data);

    // A date as the file writes it: the shortest decimal that reads back as the same double.
    static void appendNumber(QByteArray& out, double value);
    // A string literal with the file's escapes.
    static void appendString(QByteArray& out, const QString& text);
};

} // namespace quillmere
