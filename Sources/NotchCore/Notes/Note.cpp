/*
 * Derives a note's title and preview from its text through NoteLines, and turns a note into a JSON
 * object and back. title and preview take the first one or two non-blank, trimmed lines, while
 * hasPreview answers the same question in one scan that builds no strings. fromJson gives nothing
 * for an object with a missing member, a wrong type or an id that is not the hyphenated UUID form.
 */
#include "NotchCore/Notes/Note.h"

#include "NotchCore/Notes/NoteLines.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace quillmere {

namespace {

bool isCanonicalUuid(const QString& text) {
    // The anchors demand the bare 8-4-4-4-12 form, so braces or extra text fail; \z ends at the
    // very end of the text, where $ would also let a trailing newline through.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace

QString Note::title() const {
    const QStringList lines = NoteLines::leading(text, 1);
    return lines.isEmpty() ? QString() : lines.first();
}

QString Note::preview() const {
    const QStringList lines = NoteLines::leading(text, 2);
    // A note with only one non-blank line has a title but an empty preview.
    return lines.size() < 2 ? QString() : lines.at(1);
}

bool Note::hasPreview() const {
    // A line counts once it has more than spaces and tabs; the preview is the second such line.
    bool firstLine = false;
    bool filled = false;
    for (const QChar c : text) {
        if (NoteLines::isLineBreak(c)) {
            // firstLine turns true at the first break after a line that had a non-blank character.
            // For " a\n\n b", 'a' fills the line, the first '\n' sets firstLine, the second '\n'
            // only clears filled, and 'b' returns true. "a  " has no break and gives false.
            firstLine = firstLine || filled;
            filled = false;
        } else if (!filled && !NoteLines::isBlank(c)) {
            if (firstLine) {
                return true;
            }
            filled = true;
        }
    }
    return false;
}

QJsonObject Note::toJson() const {
    // The id is upper-cased to match the form NoteJson writes.
    return QJsonObject{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("text"), text},
        {QStringLiteral("created"), created},
        {QStringLiteral("updated"), updated},
    };
}

std::optional<Note> Note::fromJson(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue created = object.value(QStringLiteral("created"));
    const QJsonValue updated = object.value(QStringLiteral("updated"));
    if (!id.isString() || !text.isString() || !created.isDouble() || !updated.isDouble()) {
        return std::nullopt;
    }
    if (!isCanonicalUuid(id.toString())) {
        return std::nullopt;
    }
    // `updated` is passed as a value, so it is kept rather than replaced by `created`.
    return Note(QUuid::fromString(id.toString()), text.toString(), created.toDouble(),
                updated.toDouble());
}

} // namespace quillmere
