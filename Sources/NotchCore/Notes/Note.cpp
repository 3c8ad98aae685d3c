#include "NotchCore/Notes/Note.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace quillmere {

namespace {

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Spaces and tabs: the tab and the space separators, not other invisible characters.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(QStringView line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(line[end - 1])) {
        --end;
    }
    return line.sliced(begin, end - begin).toString();
}

// The first `wanted` lines that are not blank, each trimmed. A carriage return and line feed
// split like one break, and runs of breaks give no empty lines.
QStringList leading(const QString& text, int wanted) {
    QStringList out;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        if (end > start) {
            const QString line = trimmedBlanks(QStringView(text).sliced(start, end - start));
            if (!line.isEmpty()) {
                out << line;
            }
        }
    };
    for (qsizetype i = 0; i < text.size() && out.size() < wanted; ++i) {
        if (isLineBreak(text[i])) {
            take(i);
            start = i + 1;
        }
    }
    if (out.size() < wanted) {
        take(text.size());
    }
    return out;
}

bool isCanonicalUuid(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace

QString Note::title() const {
    const QStringList lines = leading(text, 1);
    return lines.isEmpty() ? QString() : lines.first();
}

QString Note::preview() const {
    const QStringList lines = leading(text, 2);
    return lines.size() < 2 ? QString() : lines.at(1);
}

bool Note::hasPreview() const {
    // A line counts once it has more than spaces and tabs; the preview is the second such line.
    bool firstLine = false;
    bool filled = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            firstLine = firstLine || filled;
            filled = false;
        } else if (!filled && !isBlank(c)) {
            if (firstLine) {
                return true;
            }
            filled = true;
        }
    }
    return false;
}

QJsonObject Note::toJson() const {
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
    return Note(QUuid::fromString(id.toString()), text.toString(), created.toDouble(),
                updated.toDouble());
}

} // namespace quillmere
