#include "NotchUI/Components/BidiBalance.h"

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

constexpr char16_t popFormatting = 0x202C;
constexpr char16_t popIsolate = 0x2069;
constexpr char16_t ellipsisMark = 0x2026;

bool opensEmbedding(char16_t c) {
    return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
}

bool opensIsolate(char16_t c) {
    return c >= 0x2066 && c <= 0x2068;
}

// The controls open after `text`, outermost first, as the bidirectional algorithm pairs them:
// a pop of formatting closes the last embedding unless an isolate opened after it, and a pop of
// an isolate closes the last isolate and everything opened inside it.
std::vector<char16_t> openControls(QStringView text) {
    std::vector<char16_t> open;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (opensEmbedding(unit) || opensIsolate(unit)) {
            open.push_back(unit);
        } else if (unit == popFormatting) {
            if (!open.empty() && opensEmbedding(open.back())) {
                open.pop_back();
            }
        } else if (unit == popIsolate) {
            for (auto at = open.size(); at > 0; --at) {
                if (opensIsolate(open[at - 1])) {
                    open.resize(at - 1);
                    break;
                }
            }
        }
    }
    return open;
}

void closeControls(QString& text) {
    const std::vector<char16_t> open = openControls(text);
    for (auto at = open.size(); at > 0; --at) {
        text += QChar(opensIsolate(open[at - 1]) ? popIsolate : popFormatting);
    }
}

void chopFormatCharacters(QString& text) {
    while (!text.isEmpty() && text.back().category() == QChar::Other_Format) {
        text.chop(1);
    }
}

bool onlyControls(QStringView text) {
    for (const QChar c : text) {
        if (!BidiBalance::isControl(c)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool BidiBalance::isControl(QChar c) {
    const char16_t unit = c.unicode();
    return opensEmbedding(unit) || opensIsolate(unit) || unit == popFormatting ||
           unit == popIsolate;
}

QString BidiBalance::head(const QString& text, qsizetype end) {
    QString out = text.left(end);
    chopFormatCharacters(out);
    closeControls(out);
    return out;
}

QString BidiBalance::tail(const QString& text, qsizetype start) {
    start = std::clamp<qsizetype>(start, 0, text.size());
    QString rest = text.mid(start);
    chopFormatCharacters(rest);
    if (rest.isEmpty()) {
        return {};
    }
    QString out;
    for (const char16_t control : openControls(QStringView(text).left(start))) {
        out += QChar(control);
    }
    out += rest;
    closeControls(out);
    return out;
}

QString BidiBalance::rejoined(const QString& text, const QString& elided) {
    for (qsizetype mark = elided.indexOf(QChar(ellipsisMark)); mark >= 0;
         mark = elided.indexOf(QChar(ellipsisMark), mark + 1)) {
        const QStringView before = QStringView(elided).left(mark);
        const QStringView after = QStringView(elided).mid(mark + 1);
        const bool kept = text.startsWith(before);
        const bool keptEnd = !after.isEmpty() && text.endsWith(after);
        if ((!kept && !onlyControls(before)) || (!keptEnd && !onlyControls(after))) {
            continue;
        }
        const qsizetype start = kept ? before.size() : 0;
        const qsizetype end = keptEnd ? text.size() - after.size() : text.size();
        if (end < start) {
            continue;
        }
        return head(text, start) + QChar(ellipsisMark) + (keptEnd ? tail(text, end) : QString());
    }
    QString plain;
    for (const QChar c : elided) {
        if (!isControl(c)) {
            plain += c;
        }
    }
    return plain;
}

} // namespace quillmere
