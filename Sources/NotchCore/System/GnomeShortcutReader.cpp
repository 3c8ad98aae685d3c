/*
 * Collects the shortcuts the desktop has bound. It runs gsettings once per schema with
 * list-recursively, parses each output line into accelerators, and then queries every custom
 * keybinding path named in that listing for its binding. Output flows through splitLine into key
 * and value, strings pulls the quoted strings out of the printed value, and parseAccelerator peels
 * off the angle-bracket modifiers before looking up the remaining keysym name. The keysym table is
 * built on first use from fixed names plus the key-name table. A schema or path whose command
 * fails is skipped, so the result is whatever could be read.
 */
#include "NotchCore/System/GnomeShortcutReader.h"

#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/KeyCode.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace quillmere {

namespace {

const QString customSchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
constexpr qsizetype maxOutput = 1 << 20;
constexpr int maxCustomBindings = 64;

// Runs the tool with a copy of the current environment and no standard input. It returns nullopt
// when the tool does not start within 2 s, stays silent for 2 s while still running, prints more
// than maxOutput bytes, or exits abnormally or with a nonzero code.
std::optional<QString> runGsettings(const QStringList& arguments) {
    static const QString program = QStringLiteral("/usr/bin/gsettings");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Variables whose names start with PERL or NODE_ are removed from the child's environment; all
    // others pass through unchanged.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("PERL")) || name.startsWith(QLatin1String("NODE_"))) {
            environment.remove(name);
        }
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(2000)) {
        return std::nullopt;
    }
    QByteArray output;
    // Output is read while the process runs, so the size limit is checked as it grows; standard
    // error is drained and discarded on each turn.
    while (process.state() != QProcess::NotRunning) {
        // waitForReadyRead also returns false when the process has just exited, so the state is
        // checked again before treating the silence as a stall and killing it.
        if (!process.waitForReadyRead(2000) && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
            return std::nullopt;
        }
        output += process.readAllStandardOutput();
        process.readAllStandardError();
        if (output.size() > maxOutput) {
            process.kill();
            process.waitForFinished(1000);
            return std::nullopt;
        }
    }
    // Collects output written between the last read and the exit, which is why the size limit is
    // checked once more below.
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 ||
        output.size() > maxOutput) {
        return std::nullopt;
    }
    return QString::fromUtf8(output);
}

// Maps X keysym names to the key codes that hot keys are stored with. It is built on the first
// call and kept for the life of the process.
const QHash<QString, quint32>& keysyms() {
    static const QHash<QString, quint32> table = [] {
        QHash<QString, quint32> out{
            {QStringLiteral("space"), 49},       {QStringLiteral("Return"), 36},
            {QStringLiteral("Escape"), 53},      {QStringLiteral("Tab"), 48},
            {QStringLiteral("BackSpace"), 51},   {QStringLiteral("Delete"), 117},
            {QStringLiteral("Left"), 123},       {QStringLiteral("Right"), 124},
            {QStringLiteral("Up"), 126},         {QStringLiteral("Down"), 125},
            {QStringLiteral("minus"), 27},       {QStringLiteral("equal"), 24},
            {QStringLiteral("bracketleft"), 33}, {QStringLiteral("bracketright"), 30},
            {QStringLiteral("backslash"), 42},   {QStringLiteral("semicolon"), 41},
            {QStringLiteral("apostrophe"), 39},  {QStringLiteral("comma"), 43},
            {QStringLiteral("period"), 47},      {QStringLiteral("slash"), 44},
            {QStringLiteral("grave"), 50},       {QStringLiteral("Above_Tab"), 50},
            {QStringLiteral("Home"), 115},       {QStringLiteral("End"), 119},
            {QStringLiteral("Page_Up"), 116},    {QStringLiteral("Page_Down"), 121},
            {QStringLiteral("KP_Decimal"), 65},  {QStringLiteral("KP_Multiply"), 67},
            {QStringLiteral("KP_Add"), 69},      {QStringLiteral("KP_Subtract"), 78},
            {QStringLiteral("KP_Divide"), 75},   {QStringLiteral("KP_Enter"), 76},
            {QStringLiteral("KP_Equal"), 81},
        };
        // Letters, top-row digits and function keys by the names the key-name table gives them.
        for (quint32 code = 0; code < 128; ++code) {
            // Codes 0 to 127 are offered to the key-name table; a code it has no name for adds
            // nothing.
            const auto name = KeyName::of(code);
            if (!name) {
                continue;
            }
            if (KeyName::isFunction(code)) {
                out.insert(*name, code);
            } else if (name->size() == 1 && name->at(0).isLetterOrNumber()) {
                out.insert(*name, code);
                out.insert(name->toLower(), code);
            }
        }
        // KP_0 to KP_9 take their codes from this list by index; for example, KP_9 gets keypad[9].
        const std::array<quint32, 10> keypad{82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (int digit = 0; digit < 10; ++digit) {
            out.insert(QStringLiteral("KP_%1").arg(digit), keypad[digit]);
        }
        return out;
    }();
    return table;
}

// Names are matched case-insensitively. Primary and the Control spellings give control, Alt, Mod1
// and Meta give option, and Super and Mod4 give command. Release is accepted but adds no bit; any
// other name, such as Hyper, makes the whole accelerator unmappable.
std::optional<quint32> modifierBit(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("primary") || lower == QLatin1String("control") ||
        lower == QLatin1String("ctrl") || lower == QLatin1String("ctl")) {
        return HotKeyCombo::control;
    }
    if (lower == QLatin1String("shift") || lower == QLatin1String("shft")) {
        return HotKeyCombo::shift;
    }
    if (lower == QLatin1String("alt") || lower == QLatin1String("mod1") ||
        lower == QLatin1String("meta")) {
        return HotKeyCombo::option;
    }
    if (lower == QLatin1String("super") || lower == QLatin1String("mod4")) {
        return HotKeyCombo::command;
    }
    if (lower == QLatin1String("release")) {
        return 0;
    }
    return std::nullopt;
}

// A line of `gsettings list-recursively`: "<schema> <key> <value>".
struct ListingLine {
    QString key;
    QString value;
};

// The key is the text between the first and the second space, and the value is everything after
// the second space, spaces included. A line with fewer than two spaces, such as a trailing empty
// line, gives nullopt. Example: "org.gnome.shell.keybindings toggle-overview ['<Super>s']" gives
// the key toggle-overview and the value ['<Super>s'].
std::optional<ListingLine> splitLine(QStringView line) {
    const qsizetype first = line.indexOf(QLatin1Char(' '));
    const qsizetype second = first < 0 ? -1 : line.indexOf(QLatin1Char(' '), first + 1);
    if (second < 0) {
        return std::nullopt;
    }
    return ListingLine{line.mid(first + 1, second - first - 1).toString(),
                       line.mid(second + 1).toString()};
}

} // namespace

GnomeShortcutReader::GnomeShortcutReader() : runner_(runGsettings) {}

GnomeShortcutReader::GnomeShortcutReader(Runner runner) : runner_(std::move(runner)) {}

const QStringList& GnomeShortcutReader::schemas() {
    static const QStringList list{
        QStringLiteral("org.gnome.desktop.wm.keybindings"),
        QStringLiteral("org.gnome.shell.keybindings"),
        QStringLiteral("org.gnome.mutter.keybindings"),
        QStringLiteral("org.gnome.mutter.wayland.keybindings"),
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
    };
    return list;
}

QSet<SystemHotKeys::Assignment> GnomeShortcutReader::read() const {
    QSet<SystemHotKeys::Assignment> out;
    // A reader built with an empty runner reports no shortcuts.
    if (!runner_) {
        return out;
    }
    for (const QString& schema : schemas()) {
        const auto listing = runner_({QStringLiteral("list-recursively"), schema});
        if (!listing) {
            continue;
        }
        out.unite(parseListing(*listing));
        // Each custom path is read under the custom schema as "schema:path", with a separate get
        // of its binding key. A failed get skips only that path.
        for (const QString& path : customBindingPaths(*listing)) {
            const auto binding =
                runner_({QStringLiteral("get"), customSchema + QLatin1Char(':') + path,
                         QStringLiteral("binding")});
            if (!binding) {
                continue;
            }
            // All results go into one set, so a shortcut bound in several places counts once.
            for (const QString& accelerator : strings(*binding)) {
                if (const auto assignment = parseAccelerator(accelerator)) {
                    out.insert(*assignment);
                }
            }
        }
    }
    return out;
}

QSet<SystemHotKeys::Assignment> GnomeShortcutReader::parseListing(const QString& listing) {
    QSet<SystemHotKeys::Assignment> out;
    for (QStringView line : QStringView(listing).split(QLatin1Char('\n'))) {
        const auto parsed = splitLine(line);
        // The custom-keybindings value holds paths, not accelerators, so it is left to
        // customBindingPaths. Any other key's value may hold several accelerators; each one that
        // maps is added and the rest are dropped.
        if (!parsed || parsed->key == QLatin1String("custom-keybindings")) {
            continue;
        }
        for (const QString& accelerator : strings(parsed->value)) {
            if (const auto assignment = parseAccelerator(accelerator)) {
                out.insert(*assignment);
            }
        }
    }
    return out;
}

QStringList GnomeShortcutReader::customBindingPaths(const QString& listing) {
    // A path must start and end with '/', use only letters, digits, '_', '-' and '/', be 3 to 202
    // characters long, and contain no "//". So "/a/b/" passes, while "/a//b/" and "/a b/" do not.
    static const QRegularExpression wellFormed(QStringLiteral("^/[A-Za-z0-9_/-]{1,200}/\\z"));
    QStringList out;
    for (QStringView line : QStringView(listing).split(QLatin1Char('\n'))) {
        const auto parsed = splitLine(line);
        if (!parsed || parsed->key != QLatin1String("custom-keybindings")) {
            continue;
        }
        for (const QString& path : strings(parsed->value)) {
            // The cap is checked before each candidate, so once 64 paths are kept every later one
            // is ignored, well-formed or not. Repeated paths are kept only once.
            if (out.size() >= maxCustomBindings) {
                return out;
            }
            if (wellFormed.match(path).hasMatch() && !path.contains(QLatin1String("//")) &&
                !out.contains(path)) {
                out << path;
            }
        }
    }
    return out;
}

// Scans for a single or double quote and collects characters up to the next quote of the same
// kind. A backslash takes the next character literally, so 'it\'s' gives it's, and a quote of the
// other kind stays as text. Anything outside quotes, such as brackets and commas, is skipped, and
// an unclosed string at the end is dropped. Example: ['a', "b"] gives a and b.
QStringList GnomeShortcutReader::strings(const QString& value) {
    QStringList out;
    qsizetype i = 0;
    while (i < value.size()) {
        const QChar quote = value.at(i);
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"')) {
            ++i;
            continue;
        }
        QString text;
        ++i;
        bool closed = false;
        while (i < value.size()) {
            const QChar c = value.at(i);
            // A backslash that is the last character is treated as ordinary text.
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                text += value.at(i + 1);
                i += 2;
                continue;
            }
            ++i;
            if (c == quote) {
                closed = true;
                break;
            }
            text += c;
        }
        if (closed) {
            out << text;
        }
    }
    return out;
}

std::optional<SystemHotKeys::Assignment>
GnomeShortcutReader::parseAccelerator(const QString& accelerator) {
    quint32 modifiers = 0;
    QStringView rest(accelerator);
    // Each leading <...> group must name a known modifier, or the whole accelerator gives nullopt.
    // Whatever follows the last '>' must be a keysym in the table. Example: "<Primary><Alt>t"
    // gives control|option with the code of t, and "<Hyper>t" gives nullopt.
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        if (close < 0) {
            return std::nullopt;
        }
        const auto bit = modifierBit(rest.mid(1, close - 1).toString());
        if (!bit) {
            return std::nullopt;
        }
        modifiers |= *bit;
        rest = rest.mid(close + 1);
    }
    const auto code = keyCode(rest.toString());
    if (!code) {
        return std::nullopt;
    }
    return SystemHotKeys::Assignment{*code, modifiers};
}

std::optional<quint32> GnomeShortcutReader::keyCode(const QString& keysym) {
    const auto& table = keysyms();
    // The lookup is case-sensitive: "Return" maps but "return" does not. Letters are the
    // exception, since the table holds them in both cases.
    const auto it = table.constFind(keysym);
    if (it == table.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace quillmere
