/*
 * Resolves a process id to the application it belongs to by reading the stat, exe link, comm and
 * cgroup files under the proc root and matching them against an index of desktop entries from the
 * application folders. The index is built on the first lookup, and rebuilt when a match fails and
 * it is older than indexLifetime. Matching tries the cgroup's application id first, then the
 * program named by TryExec or Exec, then the entry id or window class. Results are remembered per
 * pid together with the process start time, so a reused pid is resolved afresh.
 */
#include "NotchCore/Media/ProcessInfo.h"

#include "NotchCore/Support/L10n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace quillmere {

namespace {

// How long a desktop-entry index is trusted before a failed match may rebuild it (applications
// installed while we run).
constexpr auto indexLifetime = std::chrono::seconds(30);
// Once this many pids are remembered, the whole memory is emptied before the next insert rather
// than dropping one entry.
constexpr int rememberedLimit = 64;

// Reads one byte past the limit, so a file of exactly maxFileBytes is accepted and a larger one is
// refused whole rather than cut off; a file that cannot be opened gives nothing.
std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(ProcessInfo::maxFileBytes + 1);
    if (bytes.size() > ProcessInfo::maxFileBytes) {
        return std::nullopt;
    }
    return bytes;
}

QString baseName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// The first word of an Exec line, with the quoting rules of desktop entries.
QString firstWord(const QString& line, qsizetype* end) {
    QString word;
    qsizetype i = 0;
    while (i < line.size() && line[i].isSpace()) {
        ++i;
    }
    bool quoted = false;
    // Quotes may open and close anywhere in the word and are dropped; inside them a backslash
    // takes the next character as is, outside them whitespace ends the word. Example: `"/opt/my
    // app"/bin --x` gives `/opt/my app/bin`, with `end` at the space before `--x`.
    for (; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c.isSpace()) {
            break;
        } else {
            word += c;
        }
    }
    *end = i;
    return word;
}

// The program an Exec line starts, looking through "env NAME=value ...".
QString execProgram(QString exec) {
    // Skips at most 32 leading words: env itself, NAME=value assignments and, after the first
    // word, words starting with '-'. Example: `env FOO=1 /usr/bin/app %U` gives `app`; an empty
    // line or too many skipped words give an empty string.
    for (int guard = 0; guard < 32; ++guard) {
        qsizetype end = 0;
        const QString word = firstWord(exec, &end);
        if (word.isEmpty()) {
            return QString();
        }
        exec = exec.mid(end);
        if (baseName(word) == QLatin1String("env") || word.contains(QLatin1Char('=')) ||
            (word.startsWith(QLatin1Char('-')) && guard > 0)) {
            continue;
        }
        return baseName(word);
    }
    return QString();
}

// Turns each \xHH escape into the character with that code and copies a malformed one unchanged;
// for example `org.foo\x2dbar` becomes `org.foo-bar`.
QString unescapeUnit(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 3 < text.size() &&
            text[i + 1] == QLatin1Char('x')) {
            bool ok = false;
            const int code = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

ProcessInfo::ProcessInfo(QString procRoot, std::optional<QStringList> applicationFolders)
    : procRoot_(std::move(procRoot)),
      folders_(applicationFolders ? *applicationFolders : defaultApplicationFolders()) {}

QStringList ProcessInfo::defaultApplicationFolders() {
    QStringList folders;
    // The data home comes first, so loadIndex keeps its entries over system entries with the same
    // id.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    folders << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        folders << dir + QStringLiteral("/applications");
    }
    return folders;
}

std::optional<ProcessInfo::DesktopEntry>
ProcessInfo::parseDesktopEntry(const QString& id, const QByteArray& text, const QString& language) {
    DesktopEntry entry;
    entry.id = id;
    QString localizedName;
    QString exec;
    QString tryExec;
    bool inMain = false;
    bool sawMain = false;
    // Only the first [Desktop Entry] group is read: groups before it are skipped and the scan
    // stops at the group after it.
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (inMain) {
                break; // only the main group counts
            }
            inMain = line == QLatin1String("[Desktop Entry]");
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines that start with it, which would have an empty key.
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // A Type other than Application, or Hidden=true, drops the whole entry wherever it sits in
        // the group.
        if (key == QLatin1String("Type") && value != QLatin1String("Application")) {
            return std::nullopt;
        }
        if (key == QLatin1String("Hidden") && value == QLatin1String("true")) {
            return std::nullopt;
        }
        if (key == QLatin1String("Name")) {
            entry.name = value;
        } else if (key == QStringLiteral("Name[%1]").arg(language)) {
            localizedName = value;
        } else if (key == QLatin1String("Exec")) {
            exec = value;
        } else if (key == QLatin1String("TryExec")) {
            tryExec = value;
        } else if (key == QLatin1String("StartupWMClass")) {
            entry.startupWMClass = value.toLower();
        }
    }
    // An entry needs the main group and a plain or localized name; when both exist the localized
    // one wins.
    if (!sawMain || (entry.name.isEmpty() && localizedName.isEmpty())) {
        return std::nullopt;
    }
    if (!localizedName.isEmpty()) {
        entry.name = localizedName;
    }
    // TryExec names the binary directly, so it is taken over the first word of Exec.
    entry.program = tryExec.isEmpty() ? execProgram(exec) : baseName(tryExec);
    return entry;
}

// Example: `0::/user.slice/app-run-org.foo.Bar-1234.scope` gives the unit
// `app-run-org.foo.Bar-1234.scope`, the body `run-org.foo.Bar` after the suffix and trailing
// number go, and then `org.foo.Bar`.
QString ProcessInfo::scopeApplicationId(const QByteArray& cgroup) {
    // The unified hierarchy's line ("0::/path") names the process's own unit last.
    for (const QByteArray& line : cgroup.split('\n')) {
        if (!line.startsWith("0::")) {
            continue;
        }
        QString unit = QString::fromUtf8(line.mid(3)).trimmed();
        // Without a slash lastIndexOf gives -1, so the whole path is taken as the unit.
        unit = unit.mid(unit.lastIndexOf(QLatin1Char('/')) + 1);
        // Only the first unified-hierarchy line is looked at; a unit not named app-... gives no
        // id.
        if (!unit.startsWith(QLatin1String("app-"))) {
            return QString();
        }
        QString body = unit.mid(4);
        if (body.endsWith(QLatin1String(".scope"))) {
            body.chop(6);
            const qsizetype dash = body.lastIndexOf(QLatin1Char('-'));
            // The trailing part after the last dash must follow a non-empty id.
            if (dash <= 0) {
                return QString();
            }
            body = body.left(dash);
        } else if (body.endsWith(QLatin1String(".service"))) {
            body.chop(8);
            const qsizetype at = body.indexOf(QLatin1Char('@'));
            // A templated service keeps only what precedes '@'.
            if (at >= 0) {
                body = body.left(at);
            }
        } else {
            return QString();
        }
        // Dashes inside the id are escaped, so a plain one ends the launcher's name.
        const qsizetype launcher = body.indexOf(QLatin1Char('-'));
        // Without a dash the whole body is taken as the id.
        if (launcher >= 0) {
            body = body.mid(launcher + 1);
        }
        return unescapeUnit(body);
    }
    return QString();
}

// Rebuilds from scratch; the first file found for an id wins, and order_ keeps the finding order
// so matching prefers earlier folders.
void ProcessInfo::loadIndex() {
    entries_.clear();
    order_.clear();
    const QString language = L10n::code(L10n::language());
    for (const QString& folder : folders_) {
        const QString root = QDir(folder).absolutePath();
        QDirIterator it(root, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Entries in subfolders have ids joined with '-' (kde/foo.desktop is kde-foo).
            QString id = path.mid(root.size() + 1);
            // Removes the eight characters of ".desktop".
            id.chop(8);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (entries_.contains(id)) {
                continue;
            }
            // An oversized, unreadable or rejected file leaves its id free for a later file with
            // the same id.
            const auto text = readSmallFile(path);
            if (!text) {
                continue;
            }
            if (auto entry = parseDesktopEntry(id, *text, language)) {
                entries_.insert(id, *entry);
                order_ << id;
            }
        }
    }
    // Stamped even when nothing was found, so an empty index is only rebuilt after a failed match
    // once the lifetime has passed.
    indexedAt_ = std::chrono::steady_clock::now();
}

std::optional<ProcessInfo::DesktopEntry> ProcessInfo::match(const QString& scopeId,
                                                            const QString& executable,
                                                            const QString& command) const {
    // Each pass takes the first hit in index order; the command name stands in for the program
    // only when the exe link gave nothing.
    if (!scopeId.isEmpty()) {
        if (auto it = entries_.find(scopeId); it != entries_.end()) {
            return *it;
        }
    }
    if (executable.isEmpty() && command.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& id : order_) {
        const DesktopEntry& entry = entries_[id];
        if (!entry.program.isEmpty() &&
            (entry.program == executable || (executable.isEmpty() && entry.program == command))) {
            return entry;
        }
    }
    const QString name = (executable.isEmpty() ? command : executable).toLower();
    for (const QString& id : order_) {
        const DesktopEntry& entry = entries_[id];
        const QString lowerId = id.toLower();
        // Example: an executable `bar` matches the id `org.foo.Bar` through its `.bar` suffix.
        if (lowerId == name || lowerId.endsWith(QLatin1Char('.') + name) ||
            entry.startupWMClass == name) {
            return entry;
        }
    }
    return std::nullopt;
}

std::optional<RunningApplication> ProcessInfo::application(qint64 pid) {
    // Ids outside 1 up to the 32-bit maximum are refused before any path is built.
    if (pid <= 0 || pid > std::numeric_limits<qint32>::max()) {
        return std::nullopt;
    }
    const QString folder = procRoot_ + QLatin1Char('/') + QString::number(pid);
    if (!QFileInfo(folder).isDir()) {
        return std::nullopt;
    }
    // The start time tells a reused process id from the process we remember.
    QByteArray startTime;
    if (const auto stat = readSmallFile(folder + QStringLiteral("/stat"))) {
        // The command name in stat sits in parentheses and may hold spaces, so fields are split
        // after the last ')'; index 19 there is the line's 22nd field, the start time.
        const qsizetype close = stat->lastIndexOf(')');
        if (close >= 0) {
            const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
            if (fields.size() > 19) {
                startTime = fields[19];
            }
        }
    }
    // Without a start time nothing is looked up or remembered, so every call reads the files
    // again.
    if (!startTime.isEmpty()) {
        if (auto it = remembered_.find(pid);
            it != remembered_.end() && it->startTime == startTime) {
            return it->application;
        }
    }

    QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
    // A removed or replaced binary's link target ends in " (deleted)", which is ten characters.
    if (executable.endsWith(QLatin1String(" (deleted)"))) {
        executable.chop(10);
    }
    executable = baseName(executable);
    QString command;
    if (const auto comm = readSmallFile(folder + QStringLiteral("/comm"))) {
        command = QString::fromUtf8(comm->trimmed());
    }
    QString scopeId;
    if (const auto cgroup = readSmallFile(folder + QStringLiteral("/cgroup"))) {
        scopeId = scopeApplicationId(*cgroup);
    }

    bool freshIndex = false;
    if (!indexedAt_) {
        loadIndex();
        freshIndex = true;
    }
    auto entry = match(scopeId, executable, command);
    // A failed match rebuilds the index at most once per call, and only when it was not just built
    // and is older than indexLifetime.
    if (!entry && !freshIndex && std::chrono::steady_clock::now() - *indexedAt_ > indexLifetime) {
        loadIndex();
        entry = match(scopeId, executable, command);
    }

    RunningApplication application;
    if (entry) {
        application.localizedName = entry->name;
        application.bundleIdentifier = entry->id;
    } else {
        // An unmatched process gets no bundle identifier and is named by its executable, or by
        // comm when the exe link gave nothing.
        application.localizedName = executable.isEmpty() ? command : executable;
    }
    if (!startTime.isEmpty()) {
        if (remembered_.size() >= rememberedLimit) {
            remembered_.clear();
        }
        remembered_.insert(pid, {startTime, application});
    }
    return application;
}

} // namespace quillmere
