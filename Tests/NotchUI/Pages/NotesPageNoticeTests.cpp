// The notice over the notes page says what was set aside: the notes file itself, damaged, or
// another program's version of it that a save replaced and could not read.
#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchUI/Pages/NotesPage.h"
#include "QtPrinters.h"
#include "SampleTime.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

TEST(NotesPageNotice, AnotherProgramsVersionSetAsideIsNamedAsSuch) {
    AppearanceReset appearance;
    ModelHarness harness{now};
    const QString aside = QDir::homePath() + "/.local/share/Quillmere/notes-damaged-1.json";
    const struct {
        bool othersVersion;
        const char* text;
    } cases[] = {
        {false, "Файл заметок был повреждён, и прочитать его не удалось. Он отложен как есть: "
                "~/.local/share/Quillmere/notes-damaged-1.json"},
        {true, "Версию файла заметок, записанную другой программой, прочитать не удалось. Она "
               "отложена как есть: ~/.local/share/Quillmere/notes-damaged-1.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.othersVersion);
        harness.model.setDamagedNotesFile(aside, c.othersVersion);
        NotesPage page(harness.model);
        page.resize(470, 260);
        page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(page.damagedText().remove(QChar(0x200B)), QString::fromUtf8(c.text));
        if (c.othersVersion) {
            EXPECT_TRUE(saveSnapshot(render(page, QColor(18, 18, 20)),
                                     QStringLiteral("notes-page-others-version-damaged")));
        }
    }
}
