#include "QtPrinters.h"

#include "FakeWorkspaceOpener.h"

#include "Quillmere/DesktopWorkspaceOpener.h"
#include "Quillmere/PrivacyPanes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

PrivacyPanes::PaneProvider giving(std::optional<QUrl> url) {
    return [url] { return url; };
}

} // namespace

TEST(PrivacyPanes, EachOpenerOpensWhatItsProviderNames) {
    using Opener = bool (PrivacyPanes::*)();
    struct Case {
        const char* name;
        Opener open;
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
        providers.*c.provider = giving(page);
        PrivacyPanes panes(opener, providers, [] {});
        for (const Case& other : cases) {
            EXPECT_EQ((panes.*other.open)(), &other == &c) << c.name << " / " << other.name;
        }
        ASSERT_EQ(opener.opened.size(), 1) << c.name;
        EXPECT_EQ(opener.opened.first(), page) << c.name;
    }
}

TEST(PrivacyPanes, WithoutPagesNothingOpens) {
    for (const std::optional<QUrl>& pane :
         {std::optional<QUrl>{}, std::optional<QUrl>{QUrl()},
          std::optional<QUrl>{QUrl(QStringLiteral("http://[::1"))}}) {
        test::FakeWorkspaceOpener opener;
        PrivacyPanes::Providers providers;
        providers.calendar = giving(pane);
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
    PrivacyPanes panes(opener, providers, [&] { steps << QStringLiteral("trust"); });
    EXPECT_TRUE(panes.openAccessibilityAccess());
    EXPECT_EQ(steps, (QStringList{QStringLiteral("trust"), QStringLiteral("page")}));

    PrivacyPanes noPage(opener, {}, [&] { steps << QStringLiteral("trust"); });
    EXPECT_FALSE(noPage.openAccessibilityAccess());
    EXPECT_EQ(steps.size(), 3) << "trust is asked for even where the desktop has no page";
}

TEST(DesktopWorkspaceOpener, RefusesWhatTheDesktopCouldNotOpen) {
    QStringList probed;
    DesktopWorkspaceOpener opener([&](const QString& scheme) {
        probed << scheme;
        return false;
    });
    QTemporaryDir folder;
    EXPECT_FALSE(opener.openFile(folder.path() + QStringLiteral("/missing.shortcut")));
    EXPECT_FALSE(opener.open(QUrl()));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("no-scheme"))));
    EXPECT_FALSE(opener.open(QUrl(QStringLiteral("shortcuts://"))));
    EXPECT_EQ(probed, QStringList{QStringLiteral("shortcuts")});
}

TEST(DesktopWorkspaceOpener, OnlyPlainSchemesAreLookedUp) {
    // These would change the MIME type name handed to xdg-mime.
    for (const char* scheme : {"", "a/b", "Shortcuts", "1abc", "a b", "a;b", "shortcuts\n"}) {
        EXPECT_FALSE(DesktopWorkspaceOpener::registeredHandler(QString::fromLatin1(scheme)))
            << scheme;
    }
}
