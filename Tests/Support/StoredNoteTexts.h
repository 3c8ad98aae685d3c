#pragma once

// The texts of the notes a notes file holds, in the file's order; none when it cannot be read or
// does not hold notes.
#include "NotchCore/Notes/NoteJson.h"

#include <QFile>
#include <QString>
#include <QStringList>

namespace quillmere::test {

inline QStringList storedNoteTexts(const QString& path) {
    QFile file(path);
    QStringList texts;
    if (file.open(QIODevice::ReadOnly)) {
        for (const Note& note : NoteJson::decode(file.readAll()).value_or(QList<Note>())) {
            texts << note.text;
        }
    }
    return texts;
}

} // namespace quillmere::test
