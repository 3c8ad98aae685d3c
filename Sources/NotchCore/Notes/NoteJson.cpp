/*
 * Writes and reads notes.json. encode checks every date first, so a non-finite one fails before
 * any output, then builds the array by hand with appendString and appendNumber. decode repairs
 * invalid UTF-8, parses the whole file with simdjson's DOM parser and turns each object into a
 * note through stringMember, numberMember and canonicalUuid. The first bad element fails the whole
 * file instead of being skipped.
 */
#include "NotchCore/Notes/NoteJson.h"

#include "NotchCore/Support/Utf8.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace quillmere {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 36-character form, either case: five hexadecimal groups of 8-4-4-4-12 joined by hyphens.
std::optional<QUuid> canonicalUuid(std::string_view text) {
    // The length is checked first so that the indexed loop stays inside the text. The hyphens sit
    // at 8, 13, 18 and 23, after groups of 8, 4, 4 and 4 digits, and 12 digits follow the last
    // one.
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i])) {
            return std::nullopt;
        }
    }
    return QUuid::fromString(QLatin1StringView(text.data(), 36));
}

std::optional<std::string_view> stringMember(const simdjson::dom::object& object,
                                             std::string_view key) {
    std::string_view value;
    // A missing key fails at_key and a non-string fails get_string: both give nothing. The view
    // points into the parser's document, so it is only valid while that parser lives.
    if (object.at_key(key).get_string().get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> numberMember(const simdjson::dom::object& object, std::string_view key) {
    double value = 0;
    // Integers count too: a date without a fraction is written without one.
    if (object.at_key(key).get_double().get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

} // namespace

void NoteJson::appendNumber(QByteArray& out, double value) {
    char buffer[64];
    // Fixed notation reads naturally for dates; far from them the scientific form stays short.
    const double magnitude = std::fabs(value);
    // Zero and magnitudes from 1e-6 up to but not including 1e16 are written in fixed form, with
    // no precision given, so the output is the shortest form that reads back the same. For
    // example, 725000000.5 becomes "725000000.5", while 1e20 becomes "1e+20".
    const auto format = value == 0 || (magnitude >= 1e-6 && magnitude < 1e16)
                            ? std::chars_format::fixed
                            : std::chars_format::scientific;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    // result.ptr marks the end of the written characters, and no terminator is added.
    out.append(buffer, result.ptr - buffer);
}

void NoteJson::appendString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    const char* begin = utf8.constData();
    const char* end = begin + utf8.size();
    const char* run = begin; // start of the bytes copied as they are
    for (const char* p = begin; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // UTF-8 lead and continuation bytes are all 0x80 or more, so multibyte characters are
        // copied unchanged.
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
            continue;
        }
        // The unchanged run before the special byte is copied first, and the next run starts after
        // it.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '/':
            out.append("\\/", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    // This copies the bytes after the last escaped one, or the whole text when nothing needed
    // escaping.
    out.append(run, end - run);
    out.append('"');
}

std::optional<QByteArray> NoteJson::encode(const QList<Note>& notes) {
    QByteArray out;
    // Two bytes cover the brackets. Each note adds 1.5 times its text's UTF-16 length plus 120 for
    // the id, the keys and the numbers. This is only a reserve: the array grows past it when
    // needed.
    qsizetype estimate = 2;
    for (const Note& note : notes) {
        if (!std::isfinite(note.created) || !std::isfinite(note.updated)) {
            return std::nullopt;
        }
        estimate += note.text.size() * 3 / 2 + 120;
    }
    out.reserve(estimate);
    out.append('[');
    bool first = true;
    for (const Note& note : notes) {
        if (!first) {
            out.append(',');
        }
        first = false;
        out.append("{\"id\":\"", 7);
        // QUuid writes lower case without braces, and toUpper turns it into the file's form.
        out.append(note.id.toByteArray(QUuid::WithoutBraces).toUpper());
        out.append("\",\"text\":", 9);
        appendString(out, note.text);
        out.append(",\"created\":", 11);
        appendNumber(out, note.created);
        out.append(",\"updated\":", 11);
        appendNumber(out, note.updated);
        out.append('}');
    }
    out.append(']');
    return out;
}

std::optional<QList<Note>> NoteJson::decode(const QByteArray& raw) {
    // The parser refuses a document with a single bad byte anywhere; repaired first, such a byte
    // in a note's text costs that one character.
    const QByteArray data = Utf8::repaired(raw);
    simdjson::dom::parser parser;
    simdjson::dom::array array;
    // The third argument lets the parser copy the bytes into a padded buffer of its own. A parse
    // error, or a top level that is not an array, gives nothing.
    if (parser.parse(data.constData(), static_cast<std::size_t>(data.size()), true)
            .get_array()
            .get(array) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    QList<Note> notes;
    notes.reserve(static_cast<qsizetype>(array.size()));
    for (const simdjson::dom::element element : array) {
        simdjson::dom::object object;
        // A single element that is not an object fails the whole file.
        if (element.get_object().get(object) != simdjson::SUCCESS) {
            return std::nullopt;
        }
        const auto id = stringMember(object, "id");
        const auto text = stringMember(object, "text");
        const auto created = numberMember(object, "created");
        const auto updated = numberMember(object, "updated");
        if (!id || !text || !created || !updated) {
            return std::nullopt;
        }
        const std::optional<QUuid> uuid = canonicalUuid(*id);
        if (!uuid) {
            return std::nullopt;
        }
        // The text is copied out of the parser's buffer here, before the parser goes out of scope.
        notes.append(Note(*uuid,
                          QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())),
                          *created, *updated));
    }
    return notes;
}

} // namespace quillmere
