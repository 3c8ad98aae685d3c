/*
 * Tests the content and flow of the shell alerts: the about box, the full disk access prompt, the
 * other-session and not-responding refusals, and the focus shortcuts dialog. FakeAlertRunner
 * records each AlertContent and answers with a chosen button index, or holds the answer until the
 * test releases it. FakeWorkspaceOpener records the URLs it is asked to open. The language tests
 * switch L10n and set Russian back right after building the content, so later tests still see
 * Russian text. The focus dialog tests share a fixture with a temporary resources folder, a tool
 * that records its runs under a mutex, and a counter of completion checks that is reached through
 * the event loop.
 */
#include "QtPrinters.h"

#include "CategoryLog.h"
#include "FakeAlertRunner.h"
#include "FakeWorkspaceOpener.h"

#include "NotchCore/Support/BuildInfo.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Settings/AboutSection.h"
#include "Quillmere/AboutBox.h"
#include "Quillmere/FocusShortcutsDialog.h"
#include "Quillmere/FullDiskAccessAlert.h"
#include "Quillmere/NotAnsweringAlert.h"
#include "Quillmere/OtherSessionAlert.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace quillmere;

namespace {

// Turns the opened URLs into strings so they can be compared with a QStringList.
QStringList strings(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& url : urls) {
        out << url.toString();
    }
    return out;
}

} // namespace

TEST(AboutBox, ShowsTheNameTheVersionTheTwoLinesAndOneCloseButton) {
    test::FakeAlertRunner runner;
    AboutBox::run(runner);
    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.message, QStringLiteral("Quillmere"));
    const QStringList lines = alert.informative.split(QLatin1Char('\n'));
    // Four lines: the version, a blank line, the description, and the closing sentence.
    ASSERT_EQ(lines.size(), 4);
    // The version with the commit in parentheses, or the version alone: never a placeholder.
    const QString version = BuildInfo::version();
    ASSERT_FALSE(version.isEmpty());
    const QString commit = BuildInfo::commit();
    // Two accepted forms: with an empty commit there are no parentheses.
    EXPECT_EQ(lines.at(0), commit.isEmpty()
                               ? QStringLiteral("Версия %1").arg(version)
                               : QStringLiteral("Версия %1 (%2)").arg(version, commit));
    EXPECT_TRUE(lines.at(1).isEmpty());
    // What the program is, in the settings' About words.
    EXPECT_EQ(lines.at(2), AboutSection::description());
    EXPECT_EQ(lines.last(), QStringLiteral("Без аккаунтов. Всё остаётся у вас."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Закрыть")});
}

// Built from a git checkout, the program knows the commit, and it is one of the repository's.
TEST(AboutBox, NamesTheCommitOfTheCheckout) {
    const QString source = qEnvironmentVariable("QUILLMERE_SOURCE_DIR");
    // Skipped unless the source folder is given and contains a .git entry.
    if (source.isEmpty() || !QFileInfo::exists(source + QStringLiteral("/.git"))) {
        GTEST_SKIP() << "not built from a git checkout";
    }
    const QString commit = BuildInfo::commit();
    // The commit must be 7 to 40 lowercase hex digits before git is asked about it.
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{7,40}$")).match(commit).hasMatch())
        << commit.toStdString();
    QProcess git;
    git.setWorkingDirectory(source);
    // `git cat-file -e X^{commit}` exits with 0 only when X names a commit object in that
    // repository.
    git.start(QStringLiteral("git"), {QStringLiteral("cat-file"), QStringLiteral("-e"),
                                      commit + QStringLiteral("^{commit}")});
    ASSERT_TRUE(git.waitForFinished(60000));
    EXPECT_EQ(git.exitCode(), 0) << commit.toStdString();
}

TEST(FullDiskAccessAlert, OpensThePaneOnlyWhenOfferedAndChosen) {
    const QUrl pane(QStringLiteral("settings://privacy/files"));
    // The two-button form appears only with a valid pane. With no pane, Later is the only button,
    // so index 0 means Later.
    const QStringList both{QStringLiteral("Открыть настройки"), QStringLiteral("Позже")};
    const QStringList laterOnly{QStringLiteral("Позже")};
    struct Case {
        const char* name;
        std::optional<QUrl> pane;
        int answer;
        QStringList buttons;
        bool opens;
    };
    // Index 0 chooses settings only in the two-button rows. In the last three rows the same 0
    // chooses Later, so nothing opens.
    const Case cases[] = {
        {"settings chosen", pane, 0, both, true},
        {"later chosen", pane, 1, both, false},
        {"closed", pane, -1, both, false},
        {"no pane", std::nullopt, 0, laterOnly, false},
        {"malformed pane", QUrl(QStringLiteral("http://[::1")), 0, laterOnly, false},
        {"empty pane", QUrl(), 0, laterOnly, false},
    };
    for (const Case& c : cases) {
        test::FakeAlertRunner runner;
        test::FakeWorkspaceOpener opener;
        runner.answer = c.answer;
        std::optional<bool> opened;
        // The callback receives true only when the pane was both chosen and opened.
        FullDiskAccessAlert::run(runner, opener, c.pane, [&opened](bool done) { opened = done; });
        ASSERT_EQ(runner.shown.size(), 1) << c.name;
        EXPECT_EQ(runner.shown.first().message, QStringLiteral("Уведомления в вырезе")) << c.name;
        EXPECT_EQ(runner.shown.first().buttons, c.buttons) << c.name;
        EXPECT_EQ(opened, std::optional<bool>(c.opens)) << c.name;
        EXPECT_EQ(strings(opener.opened), c.opens ? QStringList{pane.toString()} : QStringList{})
            << c.name;
    }
}

TEST(FullDiskAccessAlert, AnswersFalseWhenTheDesktopCannotOpenThePane) {
    test::FakeAlertRunner runner;
    test::FakeWorkspaceOpener opener;
    runner.answer = 0;
    // The pane is chosen and handed to the opener, which then reports failure.
    opener.succeeds = false;
    std::optional<bool> opened;
    FullDiskAccessAlert::run(runner, opener, QUrl(QStringLiteral("settings://x")),
                             [&opened](bool done) { opened = done; });
    EXPECT_EQ(opened, std::optional<bool>(false));
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST(FullDiskAccessAlert, BodyIsTwoParagraphs) {
    const QString body = FullDiskAccessAlert::content(true).informative;
    // Splitting on a blank line must give exactly two paragraphs. The triple-newline check catches
    // an extra newline, which would still split into two parts, with the second starting with
    // "\n".
    EXPECT_EQ(body.split(QStringLiteral("\n\n")).size(), 2);
    EXPECT_FALSE(body.contains(QStringLiteral("\n\n\n")));
}

// The refusal of a start in another session says where Quillmere runs and how to have it here,
// naming the menu item as the menu does, in the user's language.
TEST(OtherSessionAlert, NamesTheOtherDisplayAndTheWayOut) {
    const struct {
        L10n::Language language;
        const char* quit;
        const char* display;
    } cases[] = {
        {L10n::Language::russian, "«Выйти»", "на дисплее :0,"},
        {L10n::Language::english, "“Quit”", "on display :0,"},
    };
    for (const auto& c : cases) {
        L10n::setLanguage(c.language);
        const AlertContent named = OtherSessionAlert::content(QStringLiteral(":0"));
        const AlertContent unnamed = OtherSessionAlert::content(QString());
        // Russian is set back before the expectations, so later tests see Russian text no matter
        // how these turn out.
        L10n::setLanguage(L10n::Language::russian);
        SCOPED_TRACE(named.informative.toStdString());
        EXPECT_TRUE(named.informative.contains(QString::fromUtf8(c.display)));
        // With no display name, the display must not appear at all.
        EXPECT_FALSE(unnamed.informative.contains(QStringLiteral(":0")));
        for (const AlertContent& content : {named, unnamed}) {
            EXPECT_TRUE(content.informative.contains(QString::fromUtf8(c.quit)));
            // No '%' left means every placeholder was filled.
            EXPECT_FALSE(content.informative.contains(QLatin1Char('%')));
            EXPECT_EQ(content.message, named.message);
            EXPECT_EQ(content.buttons.size(), 1);
        }
    }
}

// The refusal of a start the running Quillmere does not answer names that process where it is
// known, so that the user can end it, in the user's language.
TEST(NotAnsweringAlert, NamesTheSilentProcessInTheUsersLanguage) {
    const struct {
        L10n::Language language;
        const char* title;
        const char* process;
    } cases[] = {
        {L10n::Language::russian, "Quillmere не отвечает", "(процесс 4242)"},
        {L10n::Language::english, "Quillmere is not responding", "(process 4242)"},
    };
    for (const auto& c : cases) {
        L10n::setLanguage(c.language);
        const AlertContent named = NotAnsweringAlert::content(4242);
        // A process id of 0 counts as unknown, so neither the id nor a "kill" line should appear.
        const AlertContent unnamed = NotAnsweringAlert::content(0);
        L10n::setLanguage(L10n::Language::russian);
        SCOPED_TRACE(named.informative.toStdString());
        EXPECT_TRUE(named.informative.contains(QString::fromUtf8(c.process)));
        EXPECT_TRUE(named.informative.contains(QStringLiteral("kill 4242")));
        EXPECT_FALSE(unnamed.informative.contains(QStringLiteral("4242")));
        // The leading space separates an unwanted printed zero from other text that happens to
        // contain zero.
        EXPECT_FALSE(unnamed.informative.contains(QStringLiteral(" 0")));
        for (const AlertContent& content : {named, unnamed}) {
            EXPECT_EQ(content.message, QString::fromUtf8(c.title));
            EXPECT_FALSE(content.informative.contains(QLatin1Char('%')));
            EXPECT_EQ(content.buttons.size(), 1);
        }
    }
}

// The shortcuts tool's stand-in: records its runs (on the dialog's queue) and answers `ok`.
class RecordingShortcutsTool final : public FocusControl::Runner {
public:
    // Logs the arguments under the lock and returns a result with an empty first field and the
    // current ok_. The double argument is ignored.
    FocusControl::RunResult run(const QStringList& arguments, double) override {
        std::lock_guard lock(mutex_);
        runs_ << arguments;
        return {{}, ok_};
    }
    QList<QStringList> runs() {
        std::lock_guard lock(mutex_);
        // Returns a copy taken under the lock, because the dialog's queue may still be appending
        // from another thread.
        return runs_;
    }
    void setOk(bool ok) {
        std::lock_guard lock(mutex_);
        ok_ = ok;
    }

private:
    std::mutex mutex_;
    QList<QStringList> runs_;
    bool ok_ = true;
};

// The focus dialog over a resources folder of its own.
class FocusShortcutsDialogTest : public ::testing::Test {
protected:
    // Builds share/quillmere and bin inside the temporary root and points the layout at them. The
    // dialog gets the fake runner, the tool and a check callback that counts calls.
    FocusShortcutsDialogTest() {
        resources = root.path() + QStringLiteral("/share/quillmere");
        QDir().mkpath(resources);
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        layout.executableFolder = root.path() + QStringLiteral("/bin");
        layout.resources = resources;
        dialog = std::make_unique<FocusShortcutsDialog>(
            runner, tool, [this] { ++checks; }, layout);
    }

    void addFile(const QString& path) {
        QFile file(path);
        // A failed assertion here leaves only this helper, not the test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }
    void addShortcut(const QString& name) {
        addFile(resources + QLatin1Char('/') + name + QStringLiteral(".shortcut"));
    }
    QStringList install(const QString& name) const {
        // The arguments expected for one installation: "open" followed by the full path of the
        // shortcut file.
        return {QStringLiteral("open"),
                resources + QLatin1Char('/') + name + QStringLiteral(".shortcut")};
    }
    // The installation reports back through the event loop; a generous deadline only.
    bool waitForCheck() {
        // Checks arrive through the event loop, so the loop is turned in 20 ms slices for at most
        // 20 s.
        QDeadlineTimer deadline(20000);
        while (checks == 0 && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return checks > 0;
    }

    QTemporaryDir root;
    QString resources;
    BundleResources::Layout layout;
    test::FakeAlertRunner runner;
    std::shared_ptr<RecordingShortcutsTool> tool = std::make_shared<RecordingShortcutsTool>();
    int checks = 0;
    FocusShortcutNames names = FocusShortcutNames::standard();
    std::unique_ptr<FocusShortcutsDialog> dialog;
};

TEST_F(FocusShortcutsDialogTest, BothFilesAreInstalledWithTheToolOnThenOffAndChecked) {
    addShortcut(names.on);
    addShortcut(names.off);
    // Index 0 is "Установить команды", the install button.
    runner.answer = 0;
    dialog->run(names);

    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.message, QStringLiteral("Две команды для фокуса"));
    EXPECT_EQ(alert.buttons,
              (QStringList{QStringLiteral("Установить команды"), QStringLiteral("Позже")}));
    EXPECT_TRUE(alert.informative.startsWith(
        QStringLiteral("Quillmere установит две готовые команды — «%1» и «%2» — своим "
                       "инструментом quillmere-shortcuts. ")
            .arg(names.on, names.off)));

    ASSERT_TRUE(waitForCheck());
    EXPECT_EQ(checks, 1);
    // One run per file, the on file first, then the off file.
    EXPECT_EQ(tool->runs(), (QList<QStringList>{install(names.on), install(names.off)}));
    EXPECT_EQ(runner.shown.size(), 1) << "a done installation needs no second alert";
}

TEST_F(FocusShortcutsDialogTest, AnInstallationTheToolRefusesIsReported) {
    addShortcut(names.on);
    addShortcut(names.off);
    // Every run now reports failure, so the installation as a whole fails.
    tool->setOk(false);
    runner.answer = 0;
    test::CategoryLog log("com.orvak.notch.app");
    dialog->run(names);

    ASSERT_TRUE(waitForCheck());
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral("Быстрые команды фокуса не установились")});
    // The install prompt and then the failure alert.
    ASSERT_EQ(runner.shown.size(), 2);
    const AlertContent& failure = runner.shown.last();
    EXPECT_EQ(failure.message, QStringLiteral("Команды не установились"));
    EXPECT_TRUE(failure.informative.startsWith(
        QStringLiteral("Инструмент quillmere-shortcuts не установил «%1» и «%2»: ")
            .arg(names.on, names.off)));
    EXPECT_EQ(failure.buttons, QStringList{QStringLiteral("Закрыть")});
}

TEST_F(FocusShortcutsDialogTest, AMissingFileSaysThereIsNothingToInstall) {
    addShortcut(names.on); // the off file is missing
    runner.answer = 0;
    dialog->run(names);

    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Закрыть")});
    EXPECT_TRUE(alert.informative.startsWith(
        QStringLiteral("Готовых команд «%1» и «%2» среди файлов Quillmere нет")
            .arg(names.on, names.off)));
    // Lets any queued work run before checking that nothing was installed or checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool->runs().isEmpty());
    EXPECT_EQ(checks, 0);
}

TEST_F(FocusShortcutsDialogTest, LaterOrClosingInstallsNothingAndChecksNothing) {
    addShortcut(names.on);
    addShortcut(names.off);
    // Index 1 is Later and -1 is closing without a choice. Each answer is given to two runs, one
    // with real files and one with names that have no files, so four alerts are shown.
    for (int answer : {1, -1}) {
        runner.answer = answer;
        dialog->run(names);
        dialog->run({QStringLiteral("нет"), QStringLiteral("файлов")});
    }
    EXPECT_EQ(runner.shown.size(), 4);
    dialog.reset(); // its queue has run whatever it was given
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool->runs().isEmpty());
    EXPECT_EQ(checks, 0);
}

TEST_F(FocusShortcutsDialogTest, NamesFromTheSettingsStayInsideTheResources) {
    // A file beside the resources folder that a crafted name would reach.
    addFile(root.path() + QStringLiteral("/share/outside.shortcut"));
    addShortcut(QStringLiteral("Выкл"));
    // A name that climbs out of the folder, an empty name and a blank name are each rejected. An
    // existing file inside the folder is accepted.
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("../outside")));
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("")));
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("  ")));
    EXPECT_TRUE(dialog->shortcutFile(QStringLiteral("Выкл")));

    runner.answer = 0;
    // One rejected name is enough for nothing to be installed, even though the other name is
    // valid.
    dialog->run({QStringLiteral("../outside"), QStringLiteral("Выкл")});
    dialog.reset();
    EXPECT_TRUE(tool->runs().isEmpty());
}

TEST_F(FocusShortcutsDialogTest, NamesAreInsertedLiterally) {
    // The names contain %1 and %2. If the text were built with chained arg calls, the first name's
    // "%2" could be filled by the second name.
    const FocusShortcutNames odd{QStringLiteral("Вкл %2"), QStringLiteral("Выкл %1")};
    for (bool filesFound : {true, false}) {
        const QString text = FocusShortcutsDialog::content(odd, filesFound).informative;
        EXPECT_TRUE(text.contains(QStringLiteral("«Вкл %2» и «Выкл %1»"))) << text.toStdString();
    }
    EXPECT_TRUE(FocusShortcutsDialog::failure(odd).informative.contains(
        QStringLiteral("«Вкл %2» и «Выкл %1»")));
}

TEST_F(FocusShortcutsDialogTest, AGoneDialogChecksNothing) {
    addShortcut(names.on);
    addShortcut(names.off);
    runner.answer = 0;
    dialog->run(names);
    // The dialog is destroyed before the event loop turns, so the queued report must not reach the
    // check callback.
    dialog.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(runner.shown.size(), 1);
}

// The alert waits in no loop of its own: the user may answer after the dialog has gone (with the
// program's end), and then nothing of it runs.
TEST_F(FocusShortcutsDialogTest, AnAnswerAfterTheDialogWentInstallsNothing) {
    addShortcut(names.on);
    addShortcut(names.off);
    // The answer is held, so the dialog is still waiting when it is destroyed.
    runner.holds = true;
    dialog->run(names);
    ASSERT_EQ(runner.pending.size(), 1);
    dialog.reset();
    // The answer that arrives after the dialog is gone is install, yet the tool must not run.
    runner.answerHeld(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool->runs().isEmpty());
    EXPECT_EQ(checks, 0);
}
