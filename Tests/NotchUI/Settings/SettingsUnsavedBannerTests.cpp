// The banner under the settings while they cannot be written: it names the cause the system gave
// and its button tries the write again.
#include "QtPrinters.h"
#include "SettingsTesting.h"

#include "NotchCore/Support/FileProblem.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Each test gets a fresh SettingsFixture, so a failure switched on in one test does not carry
// over.
class SettingsUnsavedBannerTest : public testing::Test, protected SettingsFixture {
protected:
    static QPushButton* retryButton(SettingsView& view) {
        // Found by object name; null when the view has built no banner.
        return view.findChild<QPushButton*>(QStringLiteral("settings.unsaved.retry"));
    }
    // The banner's words.
    static QString bannerText(SettingsView& view) {
        QPushButton* retry = retryButton(view);
        // The banner is taken to be the retry button's parent. An empty string means no banner or
        // no label.
        if (!retry || !retry->parentWidget()) {
            return {};
        }
        const auto labels = retry->parentWidget()->findChildren<QLabel*>();
        // The first label found under the banner is read as its message.
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
    // A change whose write fails with `errorNumber`.
    void failWith(int errorNumber) {
        // Switching failures on is not enough: the write of `module.player` makes a failure
        // actually happen, and the view reacts to it.
        harness.defaults.setWritesFail(true, errorNumber);
        harness.defaults.setValue(QStringLiteral("module.player"), false);
    }
};

} // namespace

TEST_F(SettingsUnsavedBannerTest, NamesTheCauseTheSystemGave) {
    struct Case {
        int errorNumber;
        QString cause;
    };
    // Each row pairs an errno with words the banner must contain. EIO expects the system's own
    // text, and 0 a generic one.
    const Case cases[] = {
        {ENOSPC, QStringLiteral("на диске нет места")},
        {EACCES, QStringLiteral("нет прав на запись в папку")},
        {EROFS, QStringLiteral("диск доступен только для чтения")},
        {ENOTDIR, QStringLiteral("на месте папки лежит файл")},
        {EIO, FileProblem::systemText(EIO)},
        {0, QStringLiteral("файл не удалось записать")},
    };
    auto view = this->view(SettingsTab::general);
    // All cases run on one view, so each failure must replace the banner text left by the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        failWith(c.errorNumber);
        ASSERT_TRUE(view->showsUnsavedBanner());
        const QString text = bannerText(*view);
        EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
        // Only ENOSPC may speak of missing space; a stale cause left from the first case would
        // fail here.
        if (c.errorNumber != ENOSPC) {
            EXPECT_FALSE(text.contains(QStringLiteral("нет места"))) << text.toStdString();
        }
    }
    // A view opened while the failure lasts names it at once.
    failWith(EROFS);
    auto later = this->view(SettingsTab::modules);
    EXPECT_TRUE(later->showsUnsavedBanner());
    EXPECT_TRUE(bannerText(*later).contains(QStringLiteral("только для чтения")))
        << bannerText(*later).toStdString();
}

TEST_F(SettingsUnsavedBannerTest, ItsButtonTriesTheWriteAgain) {
    auto view = this->view(SettingsTab::general);
    failWith(ENOSPC);
    ASSERT_TRUE(view->showsUnsavedBanner());
    QPushButton* retry = retryButton(*view);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Повторить"));

    // Still no room: the banner stays.
    retry->click();
    EXPECT_TRUE(view->showsUnsavedBanner());

    // With writes working again, the next click stores the pending value and the banner goes.
    harness.defaults.setWritesFail(false);
    retry->click();
    EXPECT_FALSE(view->showsUnsavedBanner());
    // The value failWith tried to write, false, is now in the store.
    EXPECT_EQ(harness.defaults.boolValue(QStringLiteral("module.player")), false);
}
