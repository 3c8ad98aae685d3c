#include "OpenTrace.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <utility>
#include <vector>

namespace quillmere::test {

namespace {

// The tracer writes a C string: quoted, with escapes for what is not printable.
std::optional<QByteArray> traceQuoted(const QByteArray& text) {
    if (!text.startsWith('"')) {
        return std::nullopt;
    }
    QByteArray value;
    for (qsizetype at = 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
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

// The arguments of a call as the tracer wrote them, split at the commas between them (not those
// in strings, structures, arrays or a descriptor's path).
QByteArrayList traceArguments(const QByteArray& text) {
    QByteArrayList arguments;
    QByteArray current;
    int depth = 0;
    bool quoted = false;
    bool named = false; // inside a descriptor's <path>
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            current += c;
            if (c == '\\' && at + 1 < text.size()) {
                current += text[++at];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (named) {
            current += c;
            named = c != '>';
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '<' && !current.isEmpty() &&
                   ((current.back() >= '0' && current.back() <= '9') ||
                    current.endsWith("AT_FDCWD"))) {
            named = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            arguments << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty()) {
        arguments << current.trimmed();
    }
    return arguments;
}

// A descriptor as the tracer's -y writes it: "5</path>", "AT_FDCWD</cwd>", "AT_FDCWD".
struct TraceDescriptor {
    bool workingFolder = false;
    int number = -1;
    QByteArray path;
};

TraceDescriptor traceDescriptor(const QByteArray& text) {
    TraceDescriptor descriptor;
    const qsizetype open = text.indexOf('<');
    const QByteArray head = open < 0 ? text : text.left(open);
    descriptor.workingFolder = head == "AT_FDCWD";
    descriptor.number = descriptor.workingFolder ? -1 : head.toInt();
    if (open >= 0 && text.endsWith('>')) {
        descriptor.path = text.mid(open + 1, text.size() - open - 2);
    }
    return descriptor;
}

QByteArray traceClean(const QByteArray& path) {
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path)));
}

// One line of the record, its call complete.
struct TraceLine {
    int pid = 0;
    QByteArray call;
    QByteArrayList arguments;
    long long result = -1;
    QByteArray resultPath; // the descriptor's path a call gave back (-y)
};

std::optional<TraceLine> traceLine(const QByteArray& line) {
    TraceLine parsed;
    qsizetype at = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        ++at;
    }
    if (at == 0) {
        return std::nullopt;
    }
    parsed.pid = line.left(at).toInt();
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
    const qsizetype parenthesis = line.indexOf('(', at);
    // The result follows the last " = "; the tracer pads a short call, or a resumed one, with
    // spaces before it.
    const qsizetype equals = line.lastIndexOf(" = ");
    qsizetype end = equals;
    while (end > 0 && line[end - 1] == ' ') {
        --end;
    }
    if (parenthesis < 0 || equals < 0 || end <= parenthesis || line[end - 1] != ')') {
        return std::nullopt;
    }
    --end;
    parsed.call = line.mid(at, parenthesis - at);
    parsed.arguments = traceArguments(line.mid(parenthesis + 1, end - parenthesis - 1));
    const QByteArray result = line.mid(equals + 3);
    qsizetype digits = result.startsWith('-') ? 1 : 0;
    while (digits < result.size() && result[digits] >= '0' && result[digits] <= '9') {
        ++digits;
    }
    bool number = false;
    parsed.result = result.left(digits).toLongLong(&number);
    if (!number) {
        parsed.result = -1;
    }
    if (result.mid(digits).startsWith('<')) {
        const qsizetype close = result.indexOf('>', digits);
        parsed.resultPath = result.mid(digits + 1, close - digits - 1);
    }
    return parsed;
}

// The whole lines of the record: a call the tracer cut in two while another process ran
// (<unfinished ...> ... <... call resumed>) is joined again.
QList<QByteArray> traceWholeLines(const QByteArray& record) {
    QList<QByteArray> lines;
    QHash<QByteArray, QByteArray> pending; // by pid
    QSet<QByteArray> closing;              // pids whose cut close is already in the lines
    for (const QByteArray& raw : record.split('\n')) {
        const qsizetype space = raw.indexOf(' ');
        if (space <= 0) {
            continue;
        }
        const QByteArray pid = raw.left(space);
        if (raw.endsWith(" <unfinished ...>")) {
            const QByteArray entry = raw.left(raw.size() - 17);
            // A descriptor's number is free once its close has begun: another thread's open may
            // get it and be written before the close's end, so the close counts where it began.
            if (raw.mid(space).trimmed().startsWith("close(")) {
                lines << entry + ") = 0";
                closing.insert(pid);
            } else {
                pending.insert(pid, entry);
            }
            continue;
        }
        const qsizetype resumed = raw.indexOf(" resumed>");
        if (raw.mid(space).trimmed().startsWith("<...") && resumed > 0) {
            if (!closing.remove(pid)) {
                lines << pending.take(pid) + raw.mid(resumed + 9);
            }
            continue;
        }
        lines << raw;
    }
    return lines;
}

// What a descriptor is, by how it was opened.
struct TraceHeld {
    bool walkedFolder = false; // a folder the walk holds
    bool judgedFile = false;   // a file opened by one name in such a folder, no link followed
    QByteArray how;            // the open, for the message
};
using TraceTable = QHash<int, TraceHeld>;

// The calls that take names, and where: the descriptor's and the name's argument (-1: none, the
// working folder).
struct TraceNames {
    const char* call;
    std::vector<std::pair<int, int>> pairs;
};
const TraceNames traceChanges[] = {
    {"rename", {{-1, 0}, {-1, 1}}}, {"renameat", {{0, 1}, {2, 3}}}, {"renameat2", {{0, 1}, {2, 3}}},
    {"unlink", {{-1, 0}}},          {"unlinkat", {{0, 1}}},         {"link", {{-1, 0}, {-1, 1}}},
    {"linkat", {{0, 1}, {2, 3}}},   {"symlink", {{-1, 1}}},         {"symlinkat", {{1, 2}}},
    {"mkdir", {{-1, 0}}},           {"mkdirat", {{0, 1}}},          {"rmdir", {{-1, 0}}},
    {"chmod", {{-1, 0}}},           {"fchmodat", {{0, 1}}},         {"chown", {{-1, 0}}},
    {"lchown", {{-1, 0}}},          {"fchownat", {{0, 1}}},         {"truncate", {{-1, 0}}},
    {"mknod", {{-1, 0}}},           {"mknodat", {{0, 1}}},          {"utimensat", {{0, 1}}},
    {"setxattr", {{-1, 0}}},        {"lsetxattr", {{-1, 0}}},       {"removexattr", {{-1, 0}}},
    {"lremovexattr", {{-1, 0}}},
};

const std::vector<std::pair<int, int>>* traceChangePairs(const QByteArray& call) {
    for (const TraceNames& names : traceChanges) {
        if (call == names.call) {
            return &names.pairs;
        }
    }
    return nullptr;
}

// Follows the descriptors of every process through the record, and turns each open and name
// change into an Open.
class TraceReplay {
public:
    explicit TraceReplay(const QByteArrayList& walkStarts) {
        for (const QByteArray& start : walkStarts) {
            starts_ << traceClean(start);
        }
    }

    QList<OpenTrace::Open> run(const QList<TraceLine>& lines) {
        // Who made whom, and whether they share descriptors, before anything runs: a child may
        // write its first line before its parent's clone returns.
        for (const TraceLine& line : lines) {
            if (line.result > 0 && (line.call == "clone" || line.call == "clone3" ||
                                    line.call == "fork" || line.call == "vfork")) {
                const bool shares = line.arguments.join(',').contains("CLONE_FILES");
                parents_.insert(int(line.result), {line.pid, shares});
            }
        }
        for (const TraceLine& line : lines) {
            step(line);
        }
        return found_;
    }

private:
    std::shared_ptr<TraceTable> tableOf(int pid) {
        if (const auto found = tables_.find(pid); found != tables_.end()) {
            return *found;
        }
        std::shared_ptr<TraceTable> table;
        if (const auto parent = parents_.find(pid); parent != parents_.end()) {
            tables_.insert(pid, std::make_shared<TraceTable>()); // ends a loop of relations
            const std::shared_ptr<TraceTable> parentTable = tableOf(parent->first);
            table = parent->second ? parentTable : std::make_shared<TraceTable>(*parentTable);
        } else {
            table = std::make_shared<TraceTable>();
        }
        tables_.insert(pid, table);
        return table;
    }

    void step(const TraceLine& line) {
        const std::shared_ptr<TraceTable> table = tableOf(line.pid);
        const QByteArrayList& arguments = line.arguments;
        if (line.result > 0 && (line.call == "clone" || line.call == "clone3" ||
                                line.call == "fork" || line.call == "vfork")) {
            tableOf(int(line.result)); // its descriptors as they are now
        } else if (line.call == "close" && !arguments.isEmpty()) {
            table->remove(traceDescriptor(arguments[0]).number);
        } else if (line.call == "dup" && line.result >= 0 && !arguments.isEmpty()) {
            table->insert(int(line.result), table->value(traceDescriptor(arguments[0]).number));
        } else if ((line.call == "dup2" || line.call == "dup3") && line.result >= 0 &&
                   arguments.size() >= 2) {
            table->insert(int(line.result), table->value(traceDescriptor(arguments[0]).number));
        } else if (line.call == "open" || line.call == "openat" || line.call == "openat2" ||
                   line.call == "creat") {
            open(line, *table);
        } else if (const auto* pairs = traceChangePairs(line.call)) {
            for (const auto& [folder, name] : *pairs) {
                change(line, *table, folder, name);
            }
        }
    }

    // Where a name leads from a descriptor: its folder, or the working folder.
    struct Place {
        QByteArray folder; // empty: the working folder
        QByteArray workingFolder;
        bool walked = false;
    };
    Place placeOf(const TraceTable& table, const QByteArray& argument) const {
        Place place;
        const TraceDescriptor descriptor = traceDescriptor(argument);
        if (descriptor.workingFolder) {
            place.workingFolder = descriptor.path;
            return place;
        }
        place.folder = descriptor.path;
        place.walked = table.value(descriptor.number).walkedFolder;
        return place;
    }
    static QByteArray joined(const Place& place, const QByteArray& name) {
        if (name.startsWith('/')) {
            return traceClean(name);
        }
        const QByteArray folder = place.folder.isEmpty() ? place.workingFolder : place.folder;
        return traceClean(folder.isEmpty() ? name : folder + '/' + name);
    }

    void open(const TraceLine& line, TraceTable& table) {
        const QByteArrayList& arguments = line.arguments;
        const bool relative = line.call == "openat" || line.call == "openat2";
        const int nameAt = relative ? 1 : 0;
        if (arguments.size() <= nameAt) {
            return;
        }
        OpenTrace::Open open;
        open.call = line.call;
        const Place place = relative ? placeOf(table, arguments[0]) : Place{};
        open.folder = place.folder;
        open.walkedFolder = place.walked;
        const std::optional<QByteArray> name = traceQuoted(arguments[nameAt]);
        if (!name) {
            return;
        }
        open.name = *name;
        if (line.call == "creat") {
            open.flags = "O_WRONLY|O_CREAT|O_TRUNC";
        } else {
            QByteArray flags = arguments.value(nameAt + 1);
            if (flags.startsWith("{flags=")) {
                flags = flags.mid(7);
                const qsizetype end = flags.indexOf(',');
                flags.truncate(end >= 0 ? end : flags.indexOf('}'));
            }
            open.flags = flags;
        }
        open.opened = line.result >= 0;
        open.path = joined(place, open.name);

        static const QRegularExpression throughProc(
            QStringLiteral("^/proc/(self|thread-self|[0-9]+)/fd/([0-9]+)$"));
        const QRegularExpressionMatch through = throughProc.match(QFile::decodeName(open.name));
        if (through.hasMatch()) {
            const QString whose = through.captured(1);
            const std::shared_ptr<TraceTable> source =
                whose.front().isDigit() ? tableOf(whose.toInt()) : nullptr;
            const TraceHeld held =
                (source ? *source : table).value(through.captured(2).toInt(), TraceHeld{});
            open.throughDescriptor = held.judgedFile;
            open.descriptorOrigin = held.how.isEmpty() ? QByteArray("not seen opened") : held.how;
            if (open.opened && line.resultPath.startsWith('/')) {
                open.path = traceClean(line.resultPath);
            }
        }
        if (open.opened) {
            const bool single = !open.name.contains('/') && !open.name.isEmpty();
            const bool itself = open.name == "." || open.name == "..";
            const bool step = open.walkedFolder && single && (open.has("O_NOFOLLOW") || itself);
            const bool start =
                !relative || open.folder.isEmpty()
                    ? starts_.contains(traceClean(open.name)) && open.name.startsWith('/')
                    : false;
            TraceHeld held;
            held.walkedFolder = (step || start) && (open.has("O_DIRECTORY") || itself);
            held.judgedFile = step && !open.opensFolder();
            held.how = open.describe().toUtf8();
            if (open.throughDescriptor) {
                // A reopened descriptor's file is as good as the descriptor it came from.
                held.judgedFile = *open.throughDescriptor && !open.opensFolder();
            }
            table.insert(int(line.result), held);
        }
        found_ << open;
    }

    void change(const TraceLine& line, const TraceTable& table, int folderAt, int nameAt) {
        const QByteArrayList& arguments = line.arguments;
        if (arguments.size() <= nameAt || (folderAt >= 0 && arguments.size() <= folderAt)) {
            return;
        }
        const std::optional<QByteArray> name = traceQuoted(arguments[nameAt]);
        // No name (the descriptor itself), or a descriptor's own file through /proc: nothing is
        // reached by a name.
        if (!name || name->isEmpty() || name->startsWith("/proc/")) {
            return;
        }
        OpenTrace::Open open;
        open.call = line.call;
        open.changes = true;
        const Place place = folderAt >= 0 ? placeOf(table, arguments[folderAt]) : Place{};
        open.folder = place.folder;
        open.walkedFolder = place.walked;
        open.name = *name;
        open.opened = line.result >= 0;
        open.path = joined(place, open.name);
        found_ << open;
    }

    QByteArrayList starts_;
    QHash<int, std::pair<int, bool>> parents_; // a child: its parent, and whether they share
    QHash<int, std::shared_ptr<TraceTable>> tables_;
    QList<OpenTrace::Open> found_;
};

} // namespace

bool OpenTrace::Open::has(const char* flag) const {
    return flags.split('|').contains(QByteArray(flag));
}

bool OpenTrace::Open::judged() const {
    if (throughDescriptor) {
        return *throughDescriptor;
    }
    if (!walkedFolder || folder.isEmpty() || name.contains('/') || name.isEmpty()) {
        return false;
    }
    return changes || has("O_NOFOLLOW") || name == "." || name == "..";
}

bool OpenTrace::Open::opensFolder() const {
    return !changes && (has("O_PATH") || has("O_DIRECTORY"));
}

bool OpenTrace::Open::readsFile() const {
    return !changes && !opensFolder() && !has("O_CREAT") && !has("O_WRONLY") && !has("O_RDWR") &&
           call != "creat";
}

QString OpenTrace::Open::describe() const {
    QString text =
        QStringLiteral("%1(%2, \"%3\"%4)")
            .arg(QString::fromLatin1(call),
                 folder.isEmpty() ? QStringLiteral("AT_FDCWD")
                                  : QFile::decodeName(folder) +
                                        (walkedFolder ? QString() : QStringLiteral(" [by path]")),
                 QFile::decodeName(name),
                 flags.isEmpty() ? QString() : QStringLiteral(", ") + QString::fromLatin1(flags));
    if (throughDescriptor) {
        text += QStringLiteral(" of ") + QString::fromUtf8(descriptorOrigin);
    }
    return text;
}

QStringList OpenTrace::tracer(const QString& record) {
    // One record for all processes, in the order the calls ran, so that descriptors can be
    // followed; -y names each descriptor's file, so a call relative to a folder can be placed;
    // the seccomp filter stops the program only at the calls traced.
    QStringList changes;
    for (const TraceNames& names : traceChanges) {
        changes << QLatin1String(names.call);
    }
    return {QStandardPaths::findExecutable(QStringLiteral("strace")),
            QStringLiteral("-f"),
            QStringLiteral("-qq"),
            QStringLiteral("-y"),
            QStringLiteral("-s"),
            QStringLiteral("4096"),
            QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-e"),
            QStringLiteral("trace=open,openat,openat2,creat,close,dup,dup2,dup3,clone,clone3,"
                           "fork,vfork,") +
                changes.join(QLatin1Char(',')),
            QStringLiteral("-e"),
            QStringLiteral("signal=none"),
            QStringLiteral("-o"),
            record};
}

bool OpenTrace::tracerExists() {
    return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

QList<OpenTrace::Open> OpenTrace::read(const QString& record, const QByteArrayList& walkStarts) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<TraceLine> lines;
    for (const QByteArray& line : traceWholeLines(file.readAll())) {
        if (auto parsed = traceLine(line)) {
            lines << *parsed;
        }
    }
    return TraceReplay(walkStarts).run(lines);
}

} // namespace quillmere::test
