#include "OpenTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillmere::test {

namespace {

// The tracer writes a C string: quoted, with escapes for what is not printable.
std::optional<QByteArray> traceQuoted(const QByteArray& text, qsizetype& at) {
    if (at >= text.size() || text[at] != '"') {
        return std::nullopt;
    }
    QByteArray value;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return value;
        }
        if (c != '\\' || at + 1 >= text.size()) {
            value += c;
            continue;
        }
        const char next = text[++at];
        switch (next) {
        case 'n':
            value += '\n';
            break;
        case 't':
            value += '\t';
            break;
        case 'r':
            value += '\r';
            break;
        case 'v':
            value += '\v';
            break;
        case 'f':
            value += '\f';
            break;
        case 'x':
            value += char(text.mid(at + 1, 2).toInt(nullptr, 16));
            at += 2;
            break;
        default:
            if (next >= '0' && next <= '7') {
                qsizetype end = at;
                while (end < text.size() && end < at + 3 && text[end] >= '0' && text[end] <= '7') {
                    ++end;
                }
                value += char(text.mid(at, end - at).toInt(nullptr, 8));
                at = end - 1;
            } else {
                value += next;
            }
        }
    }
    return std::nullopt;
}

// A descriptor argument, "N</path>" with the tracer's -y: the folder's path; empty for
// AT_FDCWD (the working folder, which -y names too).
std::optional<QByteArray> traceFolderArgument(const QByteArray& text, qsizetype& at) {
    const bool workingFolder = text.mid(at).startsWith("AT_FDCWD");
    if (workingFolder && text.mid(at + 8).startsWith(", ")) {
        at += 8;
        return QByteArray();
    }
    const qsizetype open = text.indexOf('<', at);
    const qsizetype close = text.indexOf(">, ", open);
    if (open < 0 || close < 0) {
        return std::nullopt;
    }
    const QByteArray path = text.mid(open + 1, close - open - 1);
    at = close + 1;
    return workingFolder ? QByteArray() : path;
}

bool traceSkip(const QByteArray& text, qsizetype& at, const char* expected) {
    const qsizetype length = qsizetype(qstrlen(expected));
    if (text.mid(at, length) != expected) {
        return false;
    }
    at += length;
    return true;
}

QByteArray traceJoined(const QByteArray& folder, const QByteArray& name) {
    if (name.startsWith('/') || folder.isEmpty()) {
        return QFile::encodeName(QDir::cleanPath(QFile::decodeName(name)));
    }
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(folder + '/' + name)));
}

} // namespace

bool OpenTrace::Open::has(const char* flag) const {
    return flags.split('|').contains(QByteArray(flag));
}

bool OpenTrace::Open::judged() const {
    if (folder.isEmpty() || name.contains('/') || name.isEmpty()) {
        return false;
    }
    return has("O_NOFOLLOW") || name == "." || name == "..";
}

bool OpenTrace::Open::opensFolder() const {
    return has("O_PATH") || has("O_DIRECTORY");
}

bool OpenTrace::Open::readsFile() const {
    return !opensFolder() && !has("O_CREAT") && !has("O_WRONLY") && !has("O_RDWR") &&
           call != "creat";
}

QStringList OpenTrace::tracer(const QString& prefix) {
    // -y names each descriptor's file, so an open relative to a folder can be placed; the
    // seccomp filter stops the program only at the calls traced.
    return {QStandardPaths::findExecutable(QStringLiteral("strace")),
            QStringLiteral("-f"),
            QStringLiteral("-ff"),
            QStringLiteral("-qq"),
            QStringLiteral("-y"),
            QStringLiteral("-s"),
            QStringLiteral("4096"),
            QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-e"),
            QStringLiteral("trace=open,openat,openat2,creat"),
            QStringLiteral("-e"),
            QStringLiteral("signal=none"),
            QStringLiteral("-o"),
            prefix};
}

bool OpenTrace::tracerExists() {
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

std::optional<OpenTrace::Open> OpenTrace::parse(const QByteArray& line) {
    Open open;
    const qsizetype parenthesis = line.indexOf('(');
    if (parenthesis <= 0) {
        return std::nullopt;
    }
    open.call = line.left(parenthesis);
    if (open.call != "open" && open.call != "openat" && open.call != "openat2" &&
        open.call != "creat") {
        return std::nullopt;
    }
    qsizetype at = parenthesis + 1;
    if (open.call == "openat" || open.call == "openat2") {
        const auto folder = traceFolderArgument(line, at);
        if (!folder || !traceSkip(line, at, ", ")) {
            return std::nullopt;
        }
        open.folder = *folder;
    }
    const auto name = traceQuoted(line, at);
    if (!name || !traceSkip(line, at, ", ")) {
        return std::nullopt;
    }
    open.name = *name;
    if (open.call == "openat2") {
        traceSkip(line, at, "{flags=");
    }
    qsizetype end = at;
    while (end < line.size() && line[end] != ',' && line[end] != ')' && line[end] != '}') {
        ++end;
    }
    open.flags =
        open.call == "creat" ? QByteArray("O_WRONLY|O_CREAT|O_TRUNC") : line.mid(at, end - at);
    const qsizetype result = line.lastIndexOf(") = ");
    open.opened =
        result > 0 && line.mid(result + 4).at(0) != '-' && line.mid(result + 4).at(0) != '?';
    open.path = traceJoined(open.folder, open.name);
    return open;
}

QList<OpenTrace::Open> OpenTrace::read(const QString& prefix) {
    QList<Open> opens;
    const QFileInfo where(prefix);
    const QStringList files =
        QDir(where.path()).entryList({where.fileName() + QStringLiteral(".*")}, QDir::Files);
    for (const QString& name : files) {
        QFile file(where.path() + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (auto open = parse(line)) {
                opens << *open;
            }
        }
    }
    return opens;
}

} // namespace quillmere::test
