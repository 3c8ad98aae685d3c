#include "NotchCore/Notes/NoteStore.h"

#include <QSet>

#include <algorithm>

namespace quillmere {

namespace {

QString idText(const Note& note) {
    return note.id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QList<Note> NoteStore::normalized(const QList<Note>& notes) {
    QList<Note> kept;
    for (const Note& note : notes) {
        if (!note.text.trimmed().isEmpty()) {
            kept.append(note);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Note& a, const Note& b) {
        if (a.updated != b.updated) {
            return a.updated > b.updated;
        }
        if (a.created != b.created) {
            return a.created > b.created;
        }
        return idText(a) < idText(b);
    });
    QList<Note> out;
    QSet<QUuid> seen;
    for (const Note& note : kept) {
        if (!seen.contains(note.id)) {
            seen.insert(note.id);
            out.append(note);
        }
    }
    return out;
}

QList<Note> NoteStore::restored(const Note& note, const QList<Note>& notes) {
    const bool present = std::any_of(notes.begin(), notes.end(),
                                     [&](const Note& other) { return other.id == note.id; });
    if (present) {
        return notes;
    }
    QList<Note> out = notes;
    out.append(note);
    return normalized(out);
}

} // namespace quillmere
