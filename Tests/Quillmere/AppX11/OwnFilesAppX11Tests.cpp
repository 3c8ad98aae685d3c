// Every file the real program and its helpers open in the user's folders, as a tracer records it
// over a start through every page: each must be opened as the user's own (a name in a folder the
// walk judged and holds, no link followed at it; a descriptor reopened through /proc/self/fd only
// when it was so opened), and every name made, renamed, removed or read as a link there must be
// one in such a folder. Then another user's file is planted at each name read, in a folder open
// to others, and the program must not take it: it names the file once in its log.
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/Voice/ParakeetModel.h"

#include "OpenTrace.h"
#include "WalkFixture.h"
#include "XTestKeyboard.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// The sandbox's folders whose files the program must take only as the user's own: the home and
// every folder of his the program opens.
const char* const ownFolderVariables[] = {"XDG_DATA_HOME",   "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                          "XDG_RUNTIME_DIR", "XDG_STATE_HOME",  "HOME"};

// What is opened there by rules of its own, by the part of its path below the user's folder (a
// wildcard pattern), and why.
struct OwnRules {
    const char* pattern;
    const char* why;
};
const OwnRules ownRules[] = {
    // Libraries the program links keep files of their own there, and open them by path.
    {"fontconfig/*", "fontconfig's caches and configuration"},
    {".fontconfig/*", "fontconfig's caches and configuration in the home"},
    {"dconf", "the GSettings keys' database's folder (dconf)"},
    {"dconf/*", "the GSettings keys' database (dconf)"},
    {".Xdefaults*", "the X resources Xlib reads from the home"},
    {".icons/*", "the cursor theme Xcursor looks for in the home"},
    {".icons/*/*", "the cursor theme Xcursor looks for in the home"},
    {".icons/*/*/*", "the cursor theme Xcursor looks for in the home"},
    {".pulse", "the sound server's client folder in the home (libpulse)"},
    {".pulse/*", "the sound server's client configuration in the home (libpulse)"},
    {".pulse-cookie", "the sound server's client cookie in the home (libpulse)"},
    {".config/pulse", "the sound server's client folder (libpulse)"},
    {".config/pulse/*", "the sound server's client configuration (libpulse)"},
    {"glib-2.0/schemas/*", "the GSettings schemas of the user"},
    {"pulse", "the sound server's client folder (libpulse)"},
    {"pulse/*", "the sound server's client cookie (libpulse)"},
    // The notification database: SQLite opens its names by path, once its store has judged the
    // folder and every name in it (set aside what is not the user's).
    {"Quillmere/Notifications", "the notification database's folder, synced by SQLite"},
    {"Quillmere/Notifications/db*", "the notification database, opened by SQLite"},
    // The instance's socket is bound in a fresh 0700 folder inside the held private runtime
    // folder (a socket is bound by path only) and then renamed into the held folder.
    {"quillmere/.instance-*", "the single instance's fresh folder for binding its socket"},
    {"quillmere/.instance-*/s", "the single instance's socket, bound there by path"},
    // A temporary file of the program's made nameless in its private temporary folder.
    {"Quillmere", "the private temporary folder's nameless file (QTemporaryFile)"},
};

// Files of the stores that keep them by rules of their own (a user's own link followed, another
// user's file set aside or refused with the store's own words), tested with each store; the walk
// checks only how they are opened.
const char* const storesFiles[] = {"Quillmere.ini", "notes.json", "dictation.json"};

constexpr int ownTimeout = 20000;
// Keysyms of the dictation key, Control+Alt+D, and the virtual key code of D as settings keep it.
constexpr quint32 ownControl = 0xffe3;
constexpr quint32 ownAlt = 0xffe9;
constexpr quint32 ownKeyD = 0x64;
constexpr quint32 ownCodeD = 2;

// What another user puts at a name: what switches the focus on at the focus file, a file of the
// published size at a model's name (sparse: nothing is read of it unless taken), else the user's
// own bytes, so that only whose the file is tells it apart.
QByteArray plantedAssertions() {
    return R"({"data":[{"storeAssertionRecords":[{"assertionDetails":)"
           R"({"assertionDetailsModeIdentifier":"com.example.focus.default"}}]}]})";
}
std::optional<qint64> modelFileBytes(const QString& name) {
    for (const ParakeetModel::File& file : ParakeetModel::files(ParakeetModel::precision)) {
        if (file.name == name) {
            return qint64(file.bytes);
        }
    }
    return std::nullopt;
}

class OwnFilesAppX11 : public WalkFixture {
protected:
    void SetUp() override {
        if (!OpenTrace::tracerExists()) {
            GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(traces.isValid());
        WalkFixture::SetUp();
    }
    void configure(AppProcess& process) override {
        for (const char* variable : ownFolderVariables) {
            const QString folder = process.environment().value(QLatin1String(variable));
            ownFolders << QFileInfo(folder).canonicalFilePath();
        }
        home = QFile::encodeName(process.environment().value(QStringLiteral("HOME")));
        process.setWrapper(OpenTrace::tracer(tracePrefix(0)));
        ASSERT_NO_FATAL_FAILURE(furnish(process));
        process.setSetting(
            Appearance::Keys::voiceKey,
            HotKeyCombo{ownCodeD, HotKeyCombo::control | HotKeyCombo::option}.storage());
    }

    // The user's own file of every kind the program reads, or the folder it is read from, so
    // that the walk opens each name: the model's folder, the focus files with a mode on, a
    // shortcut of the focus, the autostart folder, a calendar with its name, an event and a
    // to-do.
    void furnish(const AppProcess& process) {
        const QString data = process.environment().value(QStringLiteral("XDG_DATA_HOME"));
        const QString config = process.environment().value(QStringLiteral("XDG_CONFIG_HOME"));
        const QString calendar = data + QStringLiteral("/calendars/home");
        ASSERT_TRUE(QDir().mkpath(calendar));
        ASSERT_TRUE(writeFile(calendar + QStringLiteral("/displayname"), "Дом\n"));
        ASSERT_TRUE(writeFile(calendar + QStringLiteral("/color"), "#3070D0\n"));
        const QByteArray today =
            QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toLatin1();
        ASSERT_TRUE(writeFile(calendar + QStringLiteral("/event.ics"),
                              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:event\r\nDTSTAMP:20240101T000000Z\r\n"
                              "DTSTART:" +
                                  today +
                                  "T235000Z\r\nSUMMARY:Его встреча\r\n"
                                  "END:VEVENT\r\nEND:VCALENDAR\r\n"));
        ASSERT_TRUE(writeFile(calendar + QStringLiteral("/todo.ics"),
                              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n"
                              "BEGIN:VTODO\r\nUID:todo\r\nDTSTAMP:20240101T000000Z\r\n"
                              "SUMMARY:Его задача\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"));
        ASSERT_TRUE(QDir().mkpath(ParakeetModel::directory(data)));
        ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/autostart")));
        const QString focus = data + QStringLiteral("/Quillmere/DoNotDisturb/DB");
        ASSERT_TRUE(QDir().mkpath(focus));
        ASSERT_TRUE(writeFile(focus + QStringLiteral("/Assertions.json"), plantedAssertions()));
        ASSERT_TRUE(writeFile(focus + QStringLiteral("/ModeConfigurations.json"), "{}"));
        const QString shortcuts = data + QStringLiteral("/Quillmere/Shortcuts");
        ASSERT_TRUE(QDir().mkpath(shortcuts));
        QFile source(QFileInfo(AppProcess::programPath()).path() +
                     QStringLiteral("/quillmere-source-folder"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QString shipped = QString::fromUtf8(source.readAll().trimmed()) +
                                QStringLiteral("/Resources/Quillmere Focus On.shortcut");
        ASSERT_TRUE(
            QFile::copy(shipped, shortcuts + QStringLiteral("/Quillmere Focus On.shortcut")))
            << shipped.toStdString();
    }
    static bool writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // Puts another user's file at `path` in place of whatever is there, in a folder open to
    // others; false when it cannot.
    bool plant(const QString& path, uid_t other) {
        QFile original(path);
        QByteArray bytes = original.open(QIODevice::ReadOnly) ? original.readAll() : "{}";
        original.close();
        const QFileInfo info(path);
        if (info.fileName() == QLatin1String("Assertions.json")) {
            bytes = plantedAssertions();
        }
        if (!QDir().mkpath(info.path())) {
            return false;
        }
        QFile::remove(path);
        QFile planted(path);
        if (!planted.open(QIODevice::WriteOnly) || planted.write(bytes) != bytes.size()) {
            return false;
        }
        if (const auto size = modelFileBytes(info.fileName()); size && !planted.resize(*size)) {
            return false;
        }
        planted.close();
        const QByteArray native = QFile::encodeName(path);
        const QByteArray folder = QFile::encodeName(info.path());
        return ::chown(native.constData(), other, other) == 0 &&
               ::chmod(folder.constData(), 0777) == 0;
    }
    // Whether the dictation key is answered as without a model.
    bool dictationFindsNoModel() {
        const QByteArray answer = "Диктовка не удалась: нет модели распознавания";
        const qsizetype before = app->output().count(answer);
        keyboard.tap(ownKeyD, {ownControl, ownAlt});
        return pumpUntil([&] { return app->output().count(answer) > before; }, ownTimeout);
    }

    QString tracePrefix(int round) const {
        return traces.path() + QStringLiteral("/round%1").arg(round);
    }

    // The part of `path` below the nearest of the user's folders ("Quillmere/notes.json"); empty
    // when it lies in none.
    QString below(const QByteArray& path) const {
        const QString name = QFile::decodeName(path);
        QString nearest;
        for (const QString& folder : ownFolders) {
            if (name.startsWith(folder + QLatin1Char('/')) && folder.size() > nearest.size()) {
                nearest = folder;
            }
        }
        return nearest.isEmpty() ? QString() : name.mid(nearest.size() + 1);
    }
    // Whether `path` is a name in the user's folders that the program opens as his file, not
    // by rules of its own.
    bool isProgramsOwn(const QByteArray& path) const {
        const QString inside = below(path);
        if (inside.isEmpty()) {
            return false;
        }
        for (const OwnRules& rules : ownRules) {
            // A path's wildcard: "*" stays within one name.
            const QRegularExpression pattern(
                QRegularExpression::wildcardToRegularExpression(QLatin1String(rules.pattern)));
            if (pattern.match(inside).hasMatch()) {
                return false;
            }
        }
        return true;
    }

    // Turns the open panel to every page, so that each page's reader runs, closes it and does
    // `then`, then ends the program and reads what the tracer recorded of it.
    QList<OpenTrace::Open> walkPagesAndEnd(int round, const std::function<void()>& then = {}) {
        [&] {
            ASSERT_NO_FATAL_FAILURE(openPanel(ownTimeout));
            // The tools page last: its calculator takes the number keys.
            std::vector<NotchPage> pages(OptionTraits<NotchPage>::cases.begin(),
                                         OptionTraits<NotchPage>::cases.end());
            std::stable_partition(pages.begin(), pages.end(),
                                  [](NotchPage page) { return page != NotchPage::tools; });
            for (NotchPage page : pages) {
                const QByteArray name = rawValue(page).toUtf8();
                const bool turned = [&] {
                    turnToPage(page, name.constData(), ownTimeout);
                    return !HasFatalFailure();
                }();
                keepPicture(notchImage(),
                            QStringLiteral("own-%1-%2").arg(round).arg(rawValue(page)));
                ASSERT_TRUE(turned);
                pumpFor(500);
            }
            desktop.moveTo(away());
            ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, ownTimeout));
            if (then) {
                then();
            }
        }();
        app->signal(SIGTERM);
        EXPECT_TRUE(app->waitForExit(ownTimeout)) << "the program does not end";
        QList<OpenTrace::Open> opens;
        for (const OpenTrace::Open& open : OpenTrace::read(tracePrefix(round), {"/", home})) {
            if (isProgramsOwn(open.path)) {
                opens << open;
            }
        }
        return opens;
    }

    QTemporaryDir traces;
    QStringList ownFolders;
    QByteArray home;
    XTestKeyboard keyboard;
};

} // namespace

TEST_F(OwnFilesAppX11, EveryFileOfTheUsersIsOpenedAsHisAndAnotherUsersIsNamedOnceNotTaken) {
    const QList<OpenTrace::Open> opens = walkPagesAndEnd(0, [&] { dictationFindsNoModel(); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(opens.isEmpty()) << "the tracer recorded no open in the user's folders";

    QStringList otherWay;
    QStringList read;
    for (const OpenTrace::Open& open : opens) {
        // A folder is judged by the walk that reaches it (OwnFolders, PathWalk); what is
        // checked here is every file, every name changed, and every descriptor reopened.
        if ((!open.opensFolder() || open.throughDescriptor) && !open.judged()) {
            otherWay << open.describe();
        }
        const QString name = QFileInfo(QFile::decodeName(open.path)).fileName();
        const bool storesOwn =
            std::any_of(std::begin(storesFiles), std::end(storesFiles),
                        [&](const char* file) { return name == QLatin1String(file); });
        if (open.readsFile() && !open.throughDescriptor && !storesOwn &&
            !read.contains(QFile::decodeName(open.path))) {
            read << QFile::decodeName(open.path);
        }
    }
    otherWay.removeDuplicates();
    EXPECT_TRUE(otherWay.isEmpty()) << "reached another way than by name in a held folder:\n"
                                    << otherWay.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(read.isEmpty());

    if (::geteuid() != 0) {
        GTEST_SKIP() << "planting another user's files needs root, to give them to nobody";
    }
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // Every name read gets another user's file. A name read only after another (a file named in
    // the first) may not be read while that one is refused: it is planted again in a later round,
    // the others given back to the user.
    QHash<QString, std::optional<QByteArray>> his;
    for (const QString& path : read) {
        QFile file(path);
        his.insert(path,
                   file.open(QIODevice::ReadOnly) ? std::optional(file.readAll()) : std::nullopt);
    }
    QStringList left = read;
    for (int round = 1; !left.isEmpty(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const QString& path : read) {
            if (left.contains(path)) {
                ASSERT_TRUE(plant(path, nobody->pw_uid)) << path.toStdString();
            } else {
                QFile::remove(path);
                ASSERT_TRUE(!his[path] || writeFile(path, *his[path])) << path.toStdString();
            }
        }
        app->setWrapper(OpenTrace::tracer(tracePrefix(round)));
        const qsizetype from = app->output().size();
        ASSERT_TRUE(app->start()) << app->error().toStdString();
        bool noModel = true;
        const QList<OpenTrace::Open> opens =
            walkPagesAndEnd(round, [&] { noModel = dictationFindsNoModel(); });
        ASSERT_FALSE(HasFatalFailure());
        const QByteArray output = app->output().mid(from);

        // Met: opened, or refused by its folder (open to others, or not his) and named so.
        const auto namings = [&](const QString& path) {
            const QString folder = QFileInfo(path).path();
            const auto line = [](const QString& name) {
                return QStringLiteral("Файл не принят как свой: %1 — ").arg(name).toUtf8();
            };
            return output.count(line(path)) + output.count(line(folder));
        };
        QStringList met;
        for (const QString& path : left) {
            const bool opened = std::any_of(opens.begin(), opens.end(), [&](const auto& open) {
                return QFile::decodeName(open.path) == path;
            });
            if (opened || namings(path) > 0) {
                met << path;
            }
        }
        ASSERT_FALSE(met.isEmpty()) << "none of these is opened once the others were planted:\n"
                                    << left.join(QLatin1Char('\n')).toStdString() << "\n"
                                    << output.toStdString();
        for (const QString& path : met) {
            EXPECT_EQ(namings(path), 1)
                << "not named once in the log: " << path.toStdString() << "\n"
                << output.toStdString();
            left.removeAll(path);
        }
        // What another user's files would have shown.
        const auto planted = [&](const QString& name) {
            return std::any_of(met.begin(), met.end(), [&](const QString& path) {
                return QFileInfo(path).fileName() == name;
            });
        };
        if (planted(QStringLiteral("vocab.txt"))) {
            EXPECT_TRUE(noModel) << "another user's model files are taken\n"
                                 << output.toStdString();
        }
        if (planted(QStringLiteral("Assertions.json"))) {
            EXPECT_FALSE(output.contains("Фокус: Не беспокоить"))
                << "another user's focus file switches the focus on\n"
                << output.toStdString();
        }
    }
}
