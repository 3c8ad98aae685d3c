/*
 * Tests PrivacyPanes and DesktopWorkspaceOpener against fakes and a real child process.
 * PrivacyPanes is built from a FakeWorkspaceOpener, one URL provider per pane and a trust
 * callback. The tests check that each open method consults only its own provider, opens nothing
 * for an absent, empty or unparsable URL, and asks for trust before the accessibility page. The
 * DesktopWorkspaceOpener tests write a shell script named xdg-mime. It creates a "started" file,
 * polls until a "release" file exists, then prints and exits with a chosen status, so each test
 * decides when the query ends.
 */
#include "QtPrinters.h"

#include "CategoryLog.h"
#include "FakeWorkspaceOpener.h"
#include "Settles.h"

#include "Quillmere/DesktopWorkspaceOpener.h"
#include "Quillmere/PrivacyPanes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// The URL is captured by value, so the returned provider yields the same optional on every call,
// long after the argument is gone.
PrivacyPanes::PaneProvider giving(std::optional<QUrl> url) {
    return [url] { return url; };
}

} // namespace

TEST(PrivacyPanes, EachOpenerOpensWhatItsProviderNames) {
    using Opener = bool (PrivacyPanes::*)();
    struct Case {
        const char* name;
        Opener open;
        // A pointer to a data member of Providers, so one loop body can aim the page at a
        // different pane in each row.
        PrivacyPanes::PaneProvider PrivacyPanes::Providers::*provider;
    };
    const Case cases[] = {
        {"calendar", &PrivacyPanes::openCalendarAccess, &PrivacyPanes::Providers::calendar},
        {"reminders", &PrivacyPanes::openRemindersAccess, &PrivacyPanes::Providers::reminders},
        {"microphone", &PrivacyPanes::openMicrophoneAccess, &PrivacyPanes::Providers::microphone},
        {"accessibility", &PrivacyPanes::openAccessibilityAccess,
         &PrivacyPanes::Providers::accessibility},
    };
    const QUrl page(QStringLiteral("settings://privacy/page"));
    for (const Case& c : cases) {
        // Only this opener's provider names a page; the others name none.
        test::FakeWorkspaceOpener opener;
        PrivacyPanes::Providers providers;
        providers.calendar = giving(std::nullopt);
        providers.reminders = giving(std::nullopt);
        providers.microphone = giving(std::nullopt);
        providers.accessibility = giving(std::nullopt);
        // Only the provider of the current row gives the page; the other three were set to give
        // nothing just above.
        providers.*c.provider = giving(page);
        // The trust callback does nothing, so the accessibility row is judged by its provider
        // alone.
        PrivacyPanes panes(opener, providers, [] {});
        for (const Case& other : cases) {
            // All four openers run in every row, and only the row's own opener must return true.
            // Checking that the opener then holds exactly one URL shows the three false calls
            // opened nothing.
            EXPECT_EQ((panes.*other.open)(), &other == &c) << c.name << " / " << other.name;
        }
        ASSERT_EQ(opener.opened.size(), 1) << c.name;
        EXPECT_EQ(opener.opened.first(), page) << c.name;
    }
}

TEST(PrivacyPanes, WithoutPagesNothingOpens) {
    // Three ways of having no page: no value, an empty QUrl, and a URL whose IPv6 bracket is never
    // closed, so it fails to parse.
    for (const std::optional<QUrl>& pane :
         {std::optional<QUrl>{}, std::optional<QUrl>{QUrl()},
          std::optional<QUrl>{QUrl(QStringLiteral("http://[::1"))}}) {
        test::FakeWorkspaceOpener opener;
        PrivacyPanes::Providers providers;
        providers.calendar = giving(pane);
        // The trust callback is null and only the calendar provider is set, so the other openers
        // meet a default-constructed std::function.
        PrivacyPanes panes(opener, providers, nullptr);
        EXPECT_FALSE(panes.openCalendarAccess());
        EXPECT_FALSE(panes.openRemindersAccess()) << "an unset provider";
        EXPECT_FALSE(panes.openAccessibilityAccess()) << "no trust callback either";
        EXPECT_TRUE(opener.opened.isEmpty());
    }
}

TEST(PrivacyPanes, AccessibilityAsksForTrustBeforeOpening) {
    QStringList steps;
    test::FakeWorkspaceOpener opener;
    PrivacyPanes::Providers providers;
    providers.accessibility = [&] {
        steps << QStringLiteral("page");
        return std::optional<QUrl>(QUrl(QStringLiteral("settings://a11y")));
    };
    // Each step is logged in the order it happens, so the expected list ["trust", "page"] proves
    // trust is asked for before the provider is read.
    PrivacyPanes panes(opener, providers, [&] { steps << QStringLiteral("trust"); });
    EXPECT_TRUE(panes.openAccessibilityAccess());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("trust"), QStringLiteral("page")}));

    // The Providers here are empty, so there is no accessibility provider. The steps list still
    // grows from two entries to three.
    PrivacyPanes noPage(opener, {}, [&] { steps << QStringLiteral("trust"); });
    EXPECT_FALSE(noPage.openAccessibilityAccess());
    EXPECT_EQ(steps.size(), 3) << "trust is asked for even where the desktop has no page";
}

TEST(DesktopWorkspaceOpener, RefusesWhatTheDesktopCouldNotOpen) {
    QStringList probed;
    // The probe logs each scheme it is asked about and at once answers that no program handles it.
    DesktopWorkspaceOpener opener([&](const QString& scheme, std::function<void(bool)> answer) {
        probed << scheme;
        answer(false);
    });
    QList<bool> answers;
    const auto record = [&answers](bool taken) { answers << taken; };
    QTemporaryDir folder;
    // A temporary folder that was just created holds no such file, so the path cannot exist.
    opener.openFile(folder.path() + QStringLiteral("/missing.shortcut"), record);
    opener.open(QUrl(), record);
    // Without "://" this parses as a relative URL with no scheme.
    opener.open(QUrl(QStringLiteral("no-scheme")), record);
    opener.open(QUrl(QStringLiteral("shortcuts://")), record);
    EXPECT_EQ(answers, (QList<bool>{false, false, false, false}));
    // Only the shortcuts URL reaches the probe. The other three are refused before any lookup, and
    // their callbacks still receive false.
    EXPECT_EQ(probed, QStringList{QStringLiteral("shortcuts")});
}

namespace {

// A stand-in for xdg-mime in `folder`: it marks that it runs, waits until `release` exists,
// then prints `output` and ends with `status`.
QString writeQueryTool(const QTemporaryDir& folder, const char* output, int status) {
    const QString path = folder.filePath(QStringLiteral("xdg-mime"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) {
        return {};
    }
    // The first arg call fills %1 to %3 with the started path, the release path and the output,
    // and the second fills %4 with the exit status.
    script.write(QStringLiteral("#!/bin/sh\n"
                                ": > '%1'\n"
                                "while [ ! -e '%2' ]; do sleep 0.01; done\n"
                                "printf '%3'\n"
                                "exit %4\n")
                     .arg(folder.filePath(QStringLiteral("started")),
                          folder.filePath(QStringLiteral("release")), QString::fromUtf8(output))
                     .arg(status)
                     .toUtf8());
    script.close();
    // Owner-only read, write and execute, so the script can be started as a program.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(DesktopWorkspaceOpener, OnlyPlainSchemesAreLookedUp) {
    QTemporaryDir folder;
    const QString tool = writeQueryTool(folder, "never.desktop", 0);
    ASSERT_FALSE(tool.isEmpty());
    // These would change the MIME type name handed to xdg-mime.
    for (const char* scheme : {"", "a/b", "Shortcuts", "1abc", "a b", "a;b", "shortcuts\n"}) {
        std::optional<bool> answer;
        DesktopWorkspaceOpener::xdgMime(tool)(QString::fromLatin1(scheme),
                                              [&answer](bool handled) { answer = handled; });
        // The answer is checked with no wait, so each refusal has to arrive synchronously, before
        // xdgMime returns.
        EXPECT_EQ(answer, false) << scheme;
    }
    // No "started" file means the script never ran for any of these schemes.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("started"))));
}

// The query runs beside the event loop: a link waits for xdg-mime's answer, not the panel.
TEST(DesktopWorkspaceOpener, ASlowQueryKeepsNoOneWaiting) {
    // Longer than any test: only the tool's end can answer.
    constexpr int patientMs = 10 * 60 * 1000;
    QTemporaryDir folder;
    const QString tool = writeQueryTool(folder, "", 4);
    ASSERT_FALSE(tool.isEmpty());
    // Captures the messages logged under this category, so the count below can be checked.
    test::CategoryLog log("com.orvak.notch.app");
    DesktopWorkspaceOpener opener(DesktopWorkspaceOpener::xdgMime(tool, patientMs));
    QList<bool> answers;
    opener.open(QUrl(QStringLiteral("shortcuts://run")),
                [&answers](bool taken) { answers << taken; });
    // Waits until the script has begun; it now loops until the release file appears.
    ASSERT_TRUE(test::settles([&] {
        return QFile::exists(folder.filePath(QStringLiteral("started")));
    })) << "xdg-mime was never asked";
    bool turned = false;
    // A zero-delay timer fires only when the event loop turns, so `turned` becoming true shows the
    // loop kept running while the query was still open.
    QTimer::singleShot(0, [&turned] { turned = true; });
    EXPECT_TRUE(test::settles([&turned] { return turned; }));
    EXPECT_TRUE(answers.isEmpty()) << "answered before the tool";

    // Creating the release file lets the script print nothing and exit with status 4.
    QFile(folder.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::settles([&answers] { return !answers.isEmpty(); }))
        << "the tool's late answer was dropped";
    EXPECT_EQ(answers, QList<bool>{false}) << "no handler registered";
    EXPECT_EQ(log.count(QStringLiteral("Ссылка не открылась: нет программы для shortcuts")), 1);
}

TEST(DesktopWorkspaceOpener, TheQueryAnswersByTheToolsEnd) {
    const struct {
        const char* name;
        const char* output;
        int status;
        bool released;
        bool handled;
    } cases[] = {
        {"a handler named", "run.desktop\n", 0, true, true},
        {"no handler", "", 4, true, false},
        {"an empty answer", "", 0, true, false},
        // Stopped at the limit: the desktop decides.
        {"no answer in time", "", 0, false, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        const QString tool = writeQueryTool(folder, c.output, c.status);
        ASSERT_FALSE(tool.isEmpty());
        if (c.released) {
            // The release file exists before the query, so the script finishes at once with its
            // output and status.
            QFile(folder.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
        }
        std::optional<bool> answer;
        DesktopWorkspaceOpener::xdgMime(tool, c.released ? 10 * 60 * 1000 : 50)(
            QStringLiteral("shortcuts"), [&answer](bool handled) { answer = handled; });
        EXPECT_TRUE(test::settles([&answer] { return answer.has_value(); })) << c.name;
        EXPECT_EQ(answer, c.handled) << c.name;
    }
}
