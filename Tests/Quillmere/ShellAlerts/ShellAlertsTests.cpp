#include "QtPrinters.h"

#include "FakeAlertRunner.h"
#include "FakeScheduler.h"
#include "FakeWorkspaceOpener.h"
#include "ManualClock.h"

#include "Quillmere/AboutBox.h"
#include "Quillmere/FocusShortcutsDialog.h"
#include "Quillmere/FullDiskAccessAlert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

QStringList strings(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& url : urls) {
        out << url.toString();
    }
    return out;
}

} // namespace

TEST(AboutBox, ShowsTheNameTheTwoLinesAndOneCloseButton) {
    test::FakeAlertRunner runner;
    AboutBox::run(runner);
    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.message, QStringLiteral("Quillmere"));
    const QStringList lines = alert.informative.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_FALSE(lines.first().isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("Без аккаунтов. Всё остаётся у вас."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("Закрыть")});
}

TEST(FullDiskAccessAlert, OpensThePaneOnlyWhenOfferedAndChosen) {
    const QUrl pane(QStringLiteral("settings://privacy/files"));
    const QStringList both{QStringLiteral("Открыть настройки"), QStringLiteral("Позже")};
    const QStringList laterOnly{QStringLiteral("Позже")};
    struct Case {
        const char* name;
        std::optional<QUrl> pane;
        int answer;
        QStringList buttons;
        bool opens;
    };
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
        const bool opened = FullDiskAccessAlert::run(runner, opener, c.pane);
        ASSERT_EQ(runner.shown.size(), 1) << c.name;
        EXPECT_EQ(runner.shown.first().message, QStringLiteral("Уведомления в вырезе")) << c.name;
        EXPECT_EQ(runner.shown.first().buttons, c.buttons) << c.name;
        EXPECT_EQ(opened, c.opens) << c.name;
        EXPECT_EQ(strings(opener.opened), c.opens ? QStringList{pane.toString()} : QStringList{})
            << c.name;
    }
}

TEST(FullDiskAccessAlert, AnswersFalseWhenTheDesktopCannotOpenThePane) {
    test::FakeAlertRunner runner;
    test::FakeWorkspaceOpener opener;
    runner.answer = 0;
    opener.succeeds = false;
    EXPECT_FALSE(FullDiskAccessAlert::run(runner, opener, QUrl(QStringLiteral("settings://x"))));
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST(FullDiskAccessAlert, BodyIsTwoParagraphs) {
    const QString body = FullDiskAccessAlert::content(true).informative;
    EXPECT_EQ(body.split(QStringLiteral("\n\n")).size(), 2);
    EXPECT_FALSE(body.contains(QStringLiteral("\n\n\n")));
}

// The focus dialog over a resources folder of its own.
class FocusShortcutsDialogTest : public ::testing::Test {
protected:
    FocusShortcutsDialogTest() {
        resources = root.path() + QStringLiteral("/share/quillmere");
        QDir().mkpath(resources);
        QDir().mkpath(root.path() + QStringLiteral("/bin"));
        layout.executableFolder = root.path() + QStringLiteral("/bin");
        layout.resources = resources;
        dialog = std::make_unique<FocusShortcutsDialog>(
            runner, opener, scheduler, [this] { ++checks; }, layout);
    }

    void addFile(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plist");
    }
    void addShortcut(const QString& name) {
        addFile(resources + QLatin1Char('/') + name + QStringLiteral(".shortcut"));
    }
    QString shortcutURL(const QString& name) const {
        return QUrl::fromLocalFile(resources + QLatin1Char('/') + name +
                                   QStringLiteral(".shortcut"))
            .toString();
    }

    QTemporaryDir root;
    QString resources;
    BundleResources::Layout layout;
    test::ManualClock clock;
    test::FakeScheduler scheduler{clock};
    test::FakeAlertRunner runner;
    test::FakeWorkspaceOpener opener;
    int checks = 0;
    FocusShortcutNames names = FocusShortcutNames::standard();
    std::unique_ptr<FocusShortcutsDialog> dialog;
};

TEST_F(FocusShortcutsDialogTest, BothFilesOpenOnFirstThenOffAndAreCheckedThreeSecondsLater) {
    addShortcut(names.on);
    addShortcut(names.off);
    runner.answer = 0;
    dialog->run(names);

    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.message, QStringLiteral("Две команды для фокуса"));
    EXPECT_EQ(alert.buttons,
              (QStringList{QStringLiteral("Открыть ярлыки"), QStringLiteral("Позже")}));
    EXPECT_TRUE(alert.informative.startsWith(
        QStringLiteral("Сейчас откроются два готовых ярлыка — «%1» и «%2». ")
            .arg(names.on, names.off)));
    EXPECT_TRUE(
        alert.informative.contains(QStringLiteral("Во втором ярлыке — «%1»").arg(names.off)));
    EXPECT_EQ(strings(opener.opened), (QStringList{shortcutURL(names.on), shortcutURL(names.off)}));

    scheduler.advance(2.9);
    EXPECT_EQ(checks, 0);
    scheduler.advance(0.1);
    EXPECT_EQ(checks, 1);
    scheduler.advance(10);
    EXPECT_EQ(checks, 1) << "one check, not a repeating one";
}

TEST_F(FocusShortcutsDialogTest, AMissingFileExplainsByHandAndOffersTheShortcutsApplication) {
    addShortcut(names.on); // the off file is missing
    runner.answer = 0;
    opener.succeeds = false; // Linux has no handler for shortcuts://
    dialog->run(names);

    ASSERT_EQ(runner.shown.size(), 1);
    const AlertContent& alert = runner.shown.first();
    EXPECT_EQ(alert.buttons,
              (QStringList{QStringLiteral("Открыть Быстрые команды"), QStringLiteral("Позже")}));
    EXPECT_TRUE(alert.informative.contains(
        QStringLiteral("\n\nНазовите их «%1» и «%2» — ").arg(names.on, names.off)));
    EXPECT_EQ(strings(opener.opened), QStringList{QStringLiteral("shortcuts://")});

    scheduler.advance(3);
    EXPECT_EQ(checks, 1) << "the check follows even when nothing could open";
}

TEST_F(FocusShortcutsDialogTest, LaterOrClosingOpensNothingAndChecksNothing) {
    addShortcut(names.on);
    addShortcut(names.off);
    for (int answer : {1, -1}) {
        runner.answer = answer;
        dialog->run(names);
        dialog->run({QStringLiteral("нет"), QStringLiteral("файлов")});
    }
    EXPECT_EQ(runner.shown.size(), 4);
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(FocusShortcutsDialogTest, NamesFromTheSettingsStayInsideTheResources) {
    // A file beside the resources folder that a crafted name would reach.
    addFile(root.path() + QStringLiteral("/share/outside.shortcut"));
    addShortcut(QStringLiteral("Выкл"));
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("../outside")));
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("")));
    EXPECT_FALSE(dialog->shortcutFile(QStringLiteral("  ")));
    EXPECT_TRUE(dialog->shortcutFile(QStringLiteral("Выкл")));

    runner.answer = 0;
    dialog->run({QStringLiteral("../outside"), QStringLiteral("Выкл")});
    EXPECT_EQ(strings(opener.opened), QStringList{QStringLiteral("shortcuts://")});
}

TEST_F(FocusShortcutsDialogTest, NamesAreInsertedLiterally) {
    const FocusShortcutNames odd{QStringLiteral("Вкл %2"), QStringLiteral("Выкл %1")};
    for (bool filesFound : {true, false}) {
        const QString text = FocusShortcutsDialog::content(odd, filesFound).informative;
        EXPECT_TRUE(text.contains(QStringLiteral("«Вкл %2» и «Выкл %1»"))) << text.toStdString();
    }
}

TEST_F(FocusShortcutsDialogTest, AGoneDialogChecksNothing) {
    runner.answer = 0;
    dialog->run(names);
    EXPECT_EQ(scheduler.pendingCount(), 1);
    dialog.reset();
    scheduler.advance(5);
    EXPECT_EQ(checks, 0);
}
