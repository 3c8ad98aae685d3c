/*
 * Checks that installing Qt's own translations for the interface language makes Qt's built-in
 * dialog texts follow it, and that English loads nothing.
 */
#include "Quillmere/QtTranslations.h"

#include <QApplication>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Takes off every translator a test installed.
struct TranslatorsOff {
    // Runs at scope end, even after a failed ASSERT, removing and deleting every translator under
    // the application so one test's language never reaches the next.
    ~TranslatorsOff() {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

} // namespace

TEST(QtTranslations, QtsOwnDialogsSpeakTheInterfaceLanguage) {
    TranslatorsOff off;
    // English is Qt's own: nothing to load.
    EXPECT_FALSE(QtTranslations::install(L10n::Language::english, *qApp));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");

    ASSERT_TRUE(QtTranslations::install(L10n::Language::russian, *qApp));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Перейти к:");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
}
