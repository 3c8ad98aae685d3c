// The real program's notes page with more notes than it shows: the pointer rests on a row and a
// wheel notch moves the list under it. The row now under the pointer shows its remove button and
// the row that left shows its age again, as they do once the pointer moves: moving it by a pixel
// changes nothing in the list. And the page lists what another program writes to the notes file
// while it shows.
#include "NotchCore/Notes/NoteJson.h"
#include "NotchCore/Notes/NoteStore.h"
#include "NotchCore/State/NotchPage.h"
#include "NotchCore/Support/Date.h"

#include "AppProcess.h"
#include "Pump.h"
#include "WalkFixture.h"
#include "XDesktop.h"

#include <QDateTime>
#include <QImage>
#include <QSaveFile>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::test;

namespace {

// Generous: the machine may be busy with other tests.
constexpr int notesHoverTimeout = 20000;
// In the open panel: a place on the list, and the part of the panel the list fills.
const QPoint notesHoverPoint(240, 135);
const QRect notesHoverList(24, 60, 442, 180);

class NotesHoverAppX11 : public WalkFixture {
protected:
    void configure(AppProcess& started) override {
        NoteStore store(started.environment().value(QStringLiteral("XDG_DATA_HOME")) +
                        QStringLiteral("/Quillmere"));
        const Date now = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
        for (int i = 0; i < 30; ++i) {
            // Days apart, so that no age changes while the test runs.
            store.put(QUuid::createUuid(), QStringLiteral("Заметка %1").arg(i, 2, 10, QChar(u'0')),
                      now - (i + 1) * 86400.0);
        }
    }

    // From the collapsed notch the program starts with, the open panel's notes page.
    void showNotesPage() {
        ASSERT_TRUE(pumpUntil([&] { return isClosed(); }, startTimeout))
            << "no collapsed notch\n"
            << app->output().toStdString();
        notchId = notchWindow()->id;
        ASSERT_NO_FATAL_FAILURE(turnToPage(NotchPage::notes, "notes", notesHoverTimeout));
    }

    // The list's part of the panel, once two looks a moment apart are the same.
    QImage settledList() {
        const QImage shown = stillNotchImage(400, notesHoverTimeout);
        return shown.isNull() ? shown : shown.copy(notesHoverList);
    }
};

} // namespace

TEST_F(NotesHoverAppX11, AfterAWheelNotchTheRowUnderThePointerIsHovered) {
    ASSERT_NO_FATAL_FAILURE(showNotesPage());

    const auto drawn = notchOnScreen();
    ASSERT_TRUE(drawn.has_value());
    desktop.moveTo(drawn->topLeft() + notesHoverPoint);
    const QImage hovered = settledList();
    ASSERT_FALSE(hovered.isNull());

    desktop.click(5);
    const QImage scrolled = settledList();
    keepPicture(scrolled, QStringLiteral("walk-notes-hover-scrolled"));
    ASSERT_TRUE(scrolled != hovered) << "the wheel does not move the list";

    desktop.moveTo(drawn->topLeft() + notesHoverPoint + QPoint(1, 0));
    const QImage moved = settledList();
    keepPicture(moved, QStringLiteral("walk-notes-hover-moved"));
    EXPECT_TRUE(scrolled == moved) << "the hover follows the pointer only once it moves";
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

// A sync client replaces the notes file while the notes page shows, with no editor open: the page
// lists the notes it brought, and only those.
TEST_F(NotesHoverAppX11, ThePageListsWhatAnotherProgramWritesToTheNotesFile) {
    ASSERT_NO_FATAL_FAILURE(showNotesPage());
    // The pointer off the list, so that no row is hovered.
    const auto drawn = notchOnScreen();
    ASSERT_TRUE(drawn.has_value());
    desktop.moveTo(drawn->topLeft() + QPoint(drawn->width() / 2, 20));
    const QImage before = settledList();
    ASSERT_FALSE(before.isNull());

    const Date now = DateTime::fromQDateTime(QDateTime::currentDateTimeUtc());
    const QList<Note> theirs{
        Note(QUuid::createUuid(), QStringLiteral("Из другой программы\nс телефона"),
             now - 3 * 86400.0, now - 3 * 86400.0),
        Note(QUuid::createUuid(), QStringLiteral("Вторая оттуда же"), now - 5 * 86400.0,
             now - 5 * 86400.0),
    };
    QSaveFile file(app->environment().value(QStringLiteral("XDG_DATA_HOME")) +
                   QStringLiteral("/Quillmere/notes.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NoteJson::encode(theirs).value_or(QByteArray()));
    ASSERT_TRUE(file.commit());

    QImage after;
    EXPECT_TRUE(pumpUntil(
        [&] {
            after = settledList();
            return !after.isNull() && after != before;
        },
        notesHoverTimeout))
        << "the page still lists the notes the file no longer holds";
    keepPicture(after, QStringLiteral("walk-notes-followed"));
    ASSERT_TRUE(app->isRunning()) << app->output().toStdString();
    const QStringList unexpected = output.unexpected(app->output());
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}
