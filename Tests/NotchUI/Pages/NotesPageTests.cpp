#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/LevelBar.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/NoteList.h"
#include "NotchUI/Pages/NotesPage.h"
#include "PaintCounter.h"
#include "QtPrinters.h"
#include "RowHover.h"
#include "SampleTime.h"
#include "WholeRows.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace quillmere;
using test::now;
using namespace quillmere::test;

namespace {

Note note(const char* text, double minutesAgo) {
    const Date at = now - minutesAgo * 60;
    return Note(QUuid::createUuid(), QString::fromUtf8(text), at, at);
}

// `count` notes a minute apart, newest first; with `previewEvery`, the first and then one in so
// many have a preview line.
QList<Note> manyNotes(int count, int previewEvery = 0) {
    QList<Note> notes;
    for (int i = 0; i < count; ++i) {
        notes << note(previewEvery && i % previewEvery == 0 ? "Заметка\nс превью" : "Заметка", i);
    }
    return notes;
}

// Ten thousand notes, every other one with a preview line, a minute apart.
QList<Note> tenThousandNotes() {
    QList<Note> many;
    for (int i = 0; i < 10000; ++i) {
        many << note(i % 2 ? "Заметка\nс превью" : "Заметка", i);
    }
    return many;
}

class NotesPageTest : public testing::Test {
protected:
    NotesPageTest() {
        model.setTick(now);
        model.noteOpenHandler = [this](const std::optional<QUuid>& id) { opened << id; };
        model.noteRemoveHandler = [this](const QUuid& id) { removed << id; };
        model.noteRetryHandler = [this] { ++retries; };
        model.voiceCancelHandler = [this] { ++cancels; };
    }

    std::unique_ptr<NotesPage> makePage(std::function<void()> openSettings = {}) {
        auto page = std::make_unique<NotesPage>(model, std::move(openSettings));
        page->resize(470, 260);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    void withDictation() {
        model.setVoiceNoteHandler([this] { ++dictations; });
    }
    void dictate(const VoicePhase& phase) {
        model.apply(VoiceSession(phase), Dictation::Target::note);
    }
    void snapshot(NotesPage& page, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            saveSnapshot(render(page, Appearance::shared().isDark() ? QColor(18, 18, 20)
                                                                    : QColor(246, 246, 248)),
                         name));
    }
    static void click(QWidget* widget, QPoint at = QPoint(-1, -1)) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.x() < 0 ? widget->rect().center() : at);
    }

    AppearanceReset appearance;
    ModelHarness harness{now};
    AppModel& model = harness.model;
    QList<std::optional<QUuid>> opened;
    QList<QUuid> removed;
    int retries = 0, cancels = 0, dictations = 0;
    const QList<Note> samples{
        note("Покупки\nмолоко, хлеб, яблоки", 3),
        note("Позвонить в сервис", 90),
        note("Идеи для отпуска\n\nгоры или море — решить до пятницы", 60 * 26),
    };
};

} // namespace

TEST_F(NotesPageTest, EmptyWithAndWithoutDictation) {
    auto page = makePage();
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8("Заметок пока нет"));
    EXPECT_EQ(page->hintText(),
              QString::fromUtf8("Кнопка «+» вверху откроет окно для первой заметки"));
    EXPECT_TRUE(page->micButton()->isHidden());
    EXPECT_TRUE(page->countText().isEmpty());
    snapshot(*page, "notes-page-empty");

    withDictation();
    EXPECT_EQ(page->hintText(), QString::fromUtf8("Надиктуйте первую микрофоном вверху или "
                                                  "напишите — «+» откроет окно"));
    EXPECT_FALSE(page->micButton()->isHidden());
    EXPECT_EQ(page->micButton()->symbol(), "mic.fill");
    snapshot(*page, "notes-page-empty-dictation");

    click(page->plusButton());
    EXPECT_EQ(opened, (QList<std::optional<QUuid>>{std::nullopt}));
    click(page->micButton());
    EXPECT_EQ(dictations, 1);
}

TEST_F(NotesPageTest, SaysWhenTheNotesCouldNotBeReadAndWhereTheFileIsKept) {
    model.setUnreadableNotesFile(QDir::homePath() +
                                 "/.local/share/Quillmere/"
                                 "notes-damaged-0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B.json");
    withDictation();
    auto page = makePage();
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8("Заметки не удалось прочитать"));
    EXPECT_EQ(page->hintText().remove(QChar(0x200B)),
              QString::fromUtf8("Их файл оставлен как был: ~/.local/share/Quillmere/"
                                "notes-damaged-0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B.json"));
    snapshot(*page, "notes-page-unreadable");

    model.setUnreadableNotesFile(std::nullopt);
    EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8("Заметок пока нет"));
}

TEST_F(NotesPageTest, ListsNotesWithTitlePreviewAndAge) {
    model.setNotes(samples);
    auto page = makePage();
    EXPECT_FALSE(page->showsPlaceholder());
    EXPECT_EQ(page->countText(), "3");
    const QList<NoteRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->ageText(), QString::fromUtf8("3 мин"));
    EXPECT_EQ(rows[1]->ageText(), QString::fromUtf8("1 ч"));
    EXPECT_EQ(rows[2]->ageText(), QString::fromUtf8("1 дн"));
    EXPECT_LT(rows[1]->height(), rows[0]->height()) << "one line without a preview";
    model.setTick(now + 3600);
    EXPECT_EQ(rows[0]->ageText(), QString::fromUtf8("1 ч"));
    model.setTick(now);
    snapshot(*page, "notes-page-list");

    click(rows[1], QPoint(20, 8));
    EXPECT_EQ(opened, (QList<std::optional<QUuid>>{samples[1].id}));
}

// A note of one endless line (a pasted log) costs its row what the row draws: a head of the
// line, taken out once, elided as the whole line would be.
TEST_F(NotesPageTest, ARowDrawsAHeadOfALongLine) {
    QString line;
    while (line.size() < 1000000) {
        line += QStringLiteral("строка журнала без переноса ");
    }
    const Note pasted(QUuid::createUuid(), line + QStringLiteral("\nвторая ") + line, now, now);
    model.setNotes({pasted});
    auto page = makePage();
    ASSERT_EQ(page->rows().size(), 1);
    const NoteRow* row = page->rows().first();
    EXPECT_LE(row->titleText().size(), 4097);
    EXPECT_LE(row->previewText().size(), 4097);
    for (const double width : {60.0, 380.0, 2000.0}) {
        EXPECT_EQ(ElidedText::elide(row->titleText(), QFontMetricsF(Typo::body()), width),
                  ElidedText::elide(pasted.title(), QFontMetricsF(Typo::body()), width));
        EXPECT_EQ(ElidedText::elide(row->previewText(), QFontMetricsF(Typo::caption()), width),
                  ElidedText::elide(pasted.preview(), QFontMetricsF(Typo::caption()), width));
    }
    snapshot(*page, "notes-page-long-line");
}

TEST_F(NotesPageTest, HoverShowsRemoveAndRemovalOffersUndo) {
    model.setNotes(samples);
    model.noteRestoreHandler = [](const Note&) {};
    auto page = makePage();
    NoteRow* row = page->rows()[0];
    EXPECT_FALSE(row->showsRemoveButton());
    QTest::mouseMove(row, row->rect().center());
    QEnterEvent enter(row->rect().center(), row->mapToGlobal(row->rect().center()),
                      row->mapToGlobal(row->rect().center()));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_EQ(page->hovered(), samples[0].id);
    EXPECT_TRUE(row->showsRemoveButton());
    EXPECT_FALSE(row->removeButton()->isHidden());
    snapshot(*page, "notes-page-hover");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->showsRemoveButton());
    QCoreApplication::sendEvent(row, &enter);

    click(row->removeButton());
    EXPECT_TRUE(opened.isEmpty()) << "the remove button does not open the note";
    EXPECT_EQ(removed, QList<QUuid>{samples[0].id});
    EXPECT_NE(page->hovered(), samples[0].id);
    EXPECT_EQ(page->rows().size(), 2);
    EXPECT_TRUE(page->showsRemovedRow());
    EXPECT_EQ(page->removedText(), QString::fromUtf8("Удалено: «Покупки»"));
    snapshot(*page, "notes-page-removed");

    // Only the last removal can be undone.
    click(page->rows()[0]->removeButton());
    EXPECT_EQ(page->removedText(), QString::fromUtf8("Удалено: «Позвонить в сервис»"));
    click(page->link(QStringLiteral("notes.restore")));
    EXPECT_FALSE(page->showsRemovedRow());
    ASSERT_EQ(page->rows().size(), 2);
    EXPECT_EQ(page->rows()[0]->note().id, samples[1].id);
}

// A long title cut in the middle keeps a direction override on its own side of the "…": the
// text after it is not drawn reversed.
TEST_F(NotesPageTest, ARemovedTitleCutInTheMiddleClosesItsOverrideBeforeTheEllipsis) {
    const QString title = QString::fromUtf8("о\u202Eтпуск-фото-летом-gpj.exe ").repeated(6);
    model.setNotes({Note(QUuid::createUuid(), title, now - 180, now - 180)});
    model.noteRestoreHandler = [](const Note&) {};
    auto page = makePage();
    model.removeNote(model.notes().front().id);
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->showsRemovedRow());
    const auto labels = page->findChildren<QLabel*>();
    const auto shown = std::find_if(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text().contains(QChar(0x2026));
    });
    ASSERT_NE(shown, labels.end()) << "the title is cut";
    const QString text = (*shown)->text();
    const qsizetype mark = text.indexOf(QChar(0x2026));
    for (const QStringView side : {QStringView(text).left(mark), QStringView(text).mid(mark + 1)}) {
        EXPECT_EQ(side.count(QChar(0x202E)), side.count(QChar(0x202C))) << text.toStdString();
    }
}

TEST_F(NotesPageTest, TheUndoOfferEndsWithThePage) {
    model.setNotes(samples);
    auto page = makePage();
    model.removeNote(samples[2].id);
    EXPECT_TRUE(page->showsRemovedRow());
    page.reset();
    EXPECT_FALSE(model.removedNote());
    page = makePage();
    EXPECT_FALSE(page->showsRemovedRow());
    EXPECT_EQ(page->rows().size(), 2);
}

TEST_F(NotesPageTest, TheUnsavedBannerOffersARetry) {
    model.setNotes(samples);
    auto page = makePage();
    EXPECT_FALSE(page->showsUnsavedRow());
    model.setNotesUnsaved(true);
    EXPECT_TRUE(page->showsUnsavedRow());
    snapshot(*page, "notes-page-unsaved");
    click(page->link(QStringLiteral("notes.save")));
    EXPECT_EQ(retries, 1);
    model.setNotesUnsaved(false);
    EXPECT_FALSE(page->showsUnsavedRow());

    // Both banners at once, over the list, on the light theme.
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    model.setNotesUnsaved(true);
    model.removeNote(samples[0].id);
    snapshot(*page, "notes-page-banners-light");
}

// The banner names the cause the system gave for the failed write; none is taken for a full disk.
TEST_F(NotesPageTest, TheUnsavedBannerNamesTheCause) {
    model.setNotes(samples);
    auto page = makePage();
    model.setNotesUnsaved(true);
    const struct {
        int writeError;
        int readError;
        const char* cause;
    } cases[] = {
        {ENOSPC, 0, "на диске нет места"},
        {EACCES, 0, "нет прав на запись в папку"},
        {EROFS, 0, "диск доступен только для чтения"},
        {ENOTDIR, 0, "на месте папки лежит файл"},
        {EIO, 0, "Input/output error"},
        {0, 0, "файл не удалось записать"},
        {EACCES, EACCES,
         "прежний файл заметок не читается (нет прав на чтение файла), а поверх него они не "
         "пишутся"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        model.setNotesWriteError(c.writeError);
        model.setNotesReadError(c.readError);
        EXPECT_EQ(page->unsavedText(),
                  QString::fromUtf8("Заметки не записаны на диск: %1. Пока приложение открыто, "
                                    "они не пропадут.")
                      .arg(QString::fromUtf8(c.cause)));
    }
    model.setNotesWriteError(EROFS);
    model.setNotesReadError(0);
    snapshot(*page, "notes-page-unsaved-read-only");
}

// A failure the writer put on the notes file itself (made read-only) names the file; one on a
// data folder that is a link to nothing names the link and where it leads.
TEST_F(NotesPageTest, TheUnsavedBannerNamesTheFileOrTheFolderLink) {
    model.setNotes(samples);
    auto page = makePage();
    model.setNotesUnsaved(true);
    const auto banner = [](const QString& cause) {
        return QString::fromUtf8("Заметки не записаны на диск: %1. Пока приложение открыто, они "
                                 "не пропадут.")
            .arg(cause);
    };
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Quillmere");
    const QString gone = dir.path() + QStringLiteral("/Sync/Gone");
    ASSERT_TRUE(QFile::link(gone, folder));
    model.setNotesWriteFailure(
        {ENOENT, FileProblem::Subject::folder, folder + QStringLiteral("/notes.json")});
    EXPECT_EQ(page->unsavedText(),
              banner(QString::fromUtf8("папка %1 — ссылка на %2, которой нет").arg(folder, gone)));

    model.setNotesWriteFailure(
        {EACCES, FileProblem::Subject::file,
         QDir::homePath() + QStringLiteral("/.local/share/Quillmere/notes.json")});
    EXPECT_EQ(page->unsavedText(), banner(QString::fromUtf8("нет прав на запись в файл")));
    snapshot(*page, "notes-page-unsaved-read-only-file");
}

// A file that cannot be opened stays where it is: the page says why and where, at every start.
TEST_F(NotesPageTest, SaysWhyTheNotesFileCannotBeOpenedAndThatItStays) {
    model.setUnreadableNotesFile(QDir::homePath() + "/.local/share/Quillmere/notes.json");
    model.setNotesReadError(EACCES);
    auto page = makePage();
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8("Заметки не удалось прочитать"));
    EXPECT_EQ(page->hintText().remove(QChar(0x200B)),
              QString::fromUtf8("Причина: нет прав на чтение файла. Файл оставлен как был, поверх "
                                "него ничего не пишется: ~/.local/share/Quillmere/notes.json"));
    snapshot(*page, "notes-page-unopenable");
}

// A file too large to read, or a folder in its place, is no damaged file: the page says which, the
// size that is read, and that it stays.
TEST_F(NotesPageTest, SaysWhenTheNotesFileIsTooLargeOrAFolderAndThatItStays) {
    const struct {
        int readError;
        const char* snapshot;
        const char* cause;
    } cases[] = {
        {EFBIG, "notes-page-too-large", "файл больше 64 МиБ, а больших файлов заметки не читаются"},
        {EISDIR, "notes-page-folder", "на месте файла лежит папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snapshot);
        model.setUnreadableNotesFile(QDir::homePath() + "/.local/share/Quillmere/notes.json");
        model.setNotesReadError(c.readError);
        auto page = makePage();
        EXPECT_TRUE(page->showsPlaceholder());
        EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8("Заметки не удалось прочитать"));
        EXPECT_EQ(page->hintText().remove(QChar(0x200B)),
                  QString::fromUtf8("Причина: %1. Файл оставлен как был, поверх него ничего не "
                                    "пишется: ~/.local/share/Quillmere/notes.json")
                      .arg(QString::fromUtf8(c.cause)));
        snapshot(*page, QString::fromLatin1(c.snapshot));
    }
}

// A damaged file set aside is named over the page, also at later starts, until dismissed.
TEST_F(NotesPageTest, ADamagedFileSetAsideIsNamedUntilDismissed) {
    const QString aside = QDir::homePath() +
                          "/.local/share/Quillmere/"
                          "notes-damaged-0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B.json";
    model.setNotes(samples);
    model.setDamagedNotesFile(aside);
    auto page = makePage();
    EXPECT_EQ(page->damagedText().remove(QChar(0x200B)),
              QString::fromUtf8("Файл заметок был повреждён, и прочитать его не удалось. Он "
                                "отложен как есть: ~/.local/share/Quillmere/"
                                "notes-damaged-0F8E5A2C-1B3D-4E5F-9A8B-7C6D5E4F3A2B.json"));
    snapshot(*page, "notes-page-damaged");
    page.reset();

    // A later start.
    std::unique_ptr<AppModel> later = harness.makeModel();
    EXPECT_EQ(later->damagedNotesFile(), aside);
    auto again = std::make_unique<NotesPage>(*later);
    again->resize(470, 260);
    again->show();
    EXPECT_FALSE(again->damagedText().isEmpty());
    click(again->link(QStringLiteral("notes.damaged.dismiss")));
    EXPECT_TRUE(again->damagedText().isEmpty());
    EXPECT_EQ(harness.makeModel()->damagedNotesFile(), std::nullopt);
}

TEST_F(NotesPageTest, DictationRowsFollowThePhase) {
    model.setNotes(samples);
    withDictation();
    auto page = makePage();
    EXPECT_TRUE(page->dictationLine().isEmpty());

    dictate(VoicePhase::listening(0.6f));
    EXPECT_EQ(page->dictationLine(), "recording");
    EXPECT_EQ(page->dictationText(), QString::fromUtf8("Слушаю"));
    ASSERT_TRUE(page->levelBar());
    EXPECT_FLOAT_EQ(page->levelBar()->level(), 0.6f);
    EXPECT_EQ(page->micButton()->symbol(), "stop.fill");
    EXPECT_EQ(page->micButton()->tint(), Palette::danger());
    EXPECT_TRUE(page->micButton()->isEnabled());
    snapshot(*page, "notes-page-recording");
    dictate(VoicePhase::listening(NAN));
    EXPECT_FLOAT_EQ(page->levelBar()->level(), 0.0f);
    click(page->findChild<GlyphButton*>(QStringLiteral("cancel")));
    EXPECT_EQ(cancels, 1);

    dictate(VoicePhase::recognizing());
    EXPECT_EQ(page->dictationText(), QString::fromUtf8("Разбираю"));
    EXPECT_FALSE(page->levelBar());
    EXPECT_FALSE(page->micButton()->isEnabled());
    EXPECT_EQ(page->micButton()->symbol(), "mic.fill");

    dictate(VoicePhase::idle());
    EXPECT_TRUE(page->dictationLine().isEmpty());

    // A dictation into a text field never shows here.
    model.apply(VoiceSession(VoicePhase::listening(0.5f)), Dictation::Target::field);
    EXPECT_TRUE(page->dictationLine().isEmpty());
    EXPECT_FALSE(page->micButton()->isEnabled());
}

TEST_F(NotesPageTest, FailuresOfferTheirOwnWayOut) {
    int settingsOpened = 0;
    withDictation();
    auto withSettings = makePage([&] { ++settingsOpened; });
    auto without = makePage();

    dictate(VoicePhase::failed(VoiceError::tooQuiet));
    EXPECT_EQ(withSettings->dictationLine(), "error");
    ASSERT_TRUE(withSettings->link(QStringLiteral("voice.retry")));
    EXPECT_FALSE(withSettings->link(QStringLiteral("common.openSettings")));
    snapshot(*withSettings, "notes-page-error");
    click(withSettings->link(QStringLiteral("voice.retry")));
    EXPECT_EQ(dictations, 1);

    dictate(VoicePhase::failed(VoiceError::noMicrophone));
    ASSERT_TRUE(withSettings->link(QStringLiteral("common.openSettings")));
    click(withSettings->link(QStringLiteral("common.openSettings")));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(without->dictationLine(), "error");
    EXPECT_FALSE(without->link(QStringLiteral("common.openSettings")))
        << "no settings page on this desktop";

    dictate(VoicePhase::failed(VoiceError::modelMissing));
    EXPECT_EQ(withSettings->dictationLine(), "error");
    EXPECT_FALSE(withSettings->link(QStringLiteral("voice.retry")));
    EXPECT_FALSE(withSettings->link(QStringLiteral("common.openSettings")));

    dictate(VoicePhase::failed(VoiceError::noteFailed));
    EXPECT_TRUE(withSettings->dictationLine().isEmpty());

    // Retry only while dictation is still available.
    dictate(VoicePhase::failed(VoiceError::offline));
    model.setVoiceNoteHandler(nullptr);
    EXPECT_EQ(withSettings->dictationLine(), "error");
    EXPECT_FALSE(withSettings->link(QStringLiteral("voice.retry")));
}

TEST_F(NotesPageTest, ALongListMakesRowsOnlyForWhatShows) {
    QList<Note> many;
    for (int i = 0; i < 10000; ++i) {
        many << note(i % 2 ? "Заметка\nс превью" : "Заметка", i);
    }
    model.setNotes(many);
    auto page = makePage();
    EXPECT_EQ(page->countText(), "10000");
    const auto made = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChildren<NoteRow*>().size();
    };
    const QList<NoteRow*> first = page->rows();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first[0]->note().id, many[0].id);
    const int screenful = page->height() / std::max(1, first[0]->sizeHint().height()) + 2;
    EXPECT_LE(made(), screenful);

    // Scrolled to the end, the last notes show, the rows made still a screenful.
    auto* scroller = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(scroller);
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(made(), screenful);
    ASSERT_FALSE(page->rows().isEmpty());
    NoteRow* last = page->rows().last();
    EXPECT_EQ(last->note().id, many.last().id);
    EXPECT_EQ(last->ageText(), QString::fromUtf8("6 дн"));
    EXPECT_TRUE(last->isVisibleTo(page.get()));
    EXPECT_GE(last->mapTo(scroller->viewport(), QPoint(0, last->height())).y(), 0);
    EXPECT_LE(last->mapTo(scroller->viewport(), QPoint(0, 0)).y(), scroller->viewport()->height());
    click(last, QPoint(20, 8));
    EXPECT_EQ(opened, (QList<std::optional<QUuid>>{many.last().id}));

    // Back at the top after the list shrinks.
    model.setNotes(many.mid(0, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rows().size(), 5);
    EXPECT_EQ(page->rows()[0]->note().id, many[0].id);
    EXPECT_LE(made(), 5);
}

TEST_F(NotesPageTest, AChangeToOneNoteRebindsOnlyItsRow) {
    model.setNotes(samples);
    auto page = makePage();
    const QList<NoteRow*> before = page->rows();
    ASSERT_EQ(before.size(), 3);
    PaintCounter paints(before[0]);

    QList<Note> changed = samples;
    changed[0].text = QString::fromUtf8("Покупки\nмолоко, хлеб");
    changed[0].updated = now - 60;
    model.setNotes(changed);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rows(), before) << "the rows stay, the changed one takes the new text";
    EXPECT_EQ(page->rows()[0]->note().text, changed[0].text);
    EXPECT_EQ(page->rows()[0]->ageText(), QString::fromUtf8("1 мин"));
    EXPECT_GE(paints.count, 1);
}

TEST_F(NotesPageTest, TenThousandNotesMakeNoWidgetTallerThanTheView) {
    model.setNotes(tenThousandNotes());
    auto page = makePage();
    auto* scroller = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(scroller);
    QScrollBar* bar = scroller->verticalScrollBar();
    EXPECT_GE(bar->maximum(), 10000 * NoteRow::heightFor(false) - scroller->viewport()->height())
        << "every note can be scrolled to";
    for (const int at : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(at);
        QCoreApplication::processEvents();
        for (const QWidget* widget : page->findChildren<QWidget*>()) {
            EXPECT_LE(widget->height(), page->height())
                << widget->metaObject()->className() << " scrolled to " << at;
        }
    }

    bar->setValue(bar->maximum() / 2);
    snapshot(*page, "notes-page-long-list");

    // The wheel scrolls the list (a row passes it on to the view).
    bar->setValue(0);
    QCoreApplication::processEvents();
    const QPointF at(20, 8);
    QWheelEvent wheel(at, scroller->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroller->viewport(), &wheel);
    QCoreApplication::processEvents();
    EXPECT_GT(bar->value(), 0);
    ASSERT_FALSE(page->rows().isEmpty());
    EXPECT_NE(page->rows()[0]->note().id, model.notes()[0].id);
}

// The list, one line or two a note, comes to rest on whole rows at its top edge as at its
// bottom, after swipes down and back up of any length, down to its end.
TEST_F(NotesPageTest, TheListRestsOnWholeRows) {
    const QList<Note> notes = manyNotes(24, 3);
    model.setNotes(notes);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    expectWholeRows(*list, page->rows(), "first shown");
    for (const int steps : {3, 7, 12, 30, 60, 200}) {
        swipeList(*list, steps, -5);
        expectWholeRows(*list, page->rows(), "down by " + std::to_string(steps * 5));
    }
    EXPECT_EQ(page->rows().last()->note().id, notes.last().id) << "the last note shows";
    swipeList(*list, 9, 6);
    expectWholeRows(*list, page->rows(), "back up");
    snapshot(*page, "notes-page-scrolled");
}

// A wheel over the list moves the rows under a pointer that stays where it was: the row now under
// it is the hovered one, with its remove button in place of its age, as a move of the pointer
// would make it; the row that left shows its age again.
TEST_F(NotesPageTest, AfterAWheelStepTheRowUnderThePointerIsHovered) {
    const QList<Note> notes = manyNotes(24);
    model.setNotes(notes);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    // A row in the middle, which stays in view as the list moves.
    ASSERT_GE(page->rows().size(), 6);
    NoteRow* middle = page->rows()[4];
    const QPoint pointer = middle->mapToGlobal(middle->rect().center());
    // The pointer comes onto the row, and Qt tells it so; it goes back where it was at the end,
    // clear of the pages the next tests make.
    const auto putBack = pointerPutBack();
    QCursor::setPos(pointer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hovered() == notes[4].id; }, 20000));

    swipeList(*list, 12, -5);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    NoteRow* under = rowAt(page->rows(), pointer);
    ASSERT_TRUE(under) << "no row under the pointer";
    EXPECT_NE(under->note().id, notes[4].id);
    EXPECT_TRUE(page->rows().contains(middle)) << "the row left stays in view";
    EXPECT_EQ(page->hovered(), under->note().id);
    EXPECT_TRUE(under->showsRemoveButton());
    EXPECT_FALSE(under->removeButton()->isHidden());
    for (NoteRow* row : page->rows()) {
        EXPECT_EQ(row->showsRemoveButton(), row == under) << row->note().text.toStdString();
    }
}

// The list follows the pointer by its own events, not by asking where the pointer is at each
// step: here the pointer's moves reach the window alone, while the system's pointer stays away
// from the page, and the row under the place the list last saw takes the hover after a wheel.
TEST_F(NotesPageTest, AfterAWheelStepTheHoverFollowsWhereTheListLastSawThePointer) {
    const QList<Note> notes = manyNotes(24);
    model.setNotes(notes);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    ASSERT_GE(page->rows().size(), 6);
    const auto putBack = pointerPutBack();
    QCursor::setPos(page->frameGeometry().bottomRight() + QPoint(200, 200));
    QCoreApplication::processEvents();
    NoteRow* middle = page->rows()[4];
    QWindow* window = page->windowHandle();
    ASSERT_TRUE(window);
    const QPoint inWindow = middle->mapTo(page.get(), middle->rect().center());
    QTest::mouseMove(window, inWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->hovered() == notes[4].id; }, 20000));

    swipeList(*list, 12, -5);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    NoteRow* under = nullptr;
    for (NoteRow* row : page->rows()) {
        if (row->isVisible() &&
            row->geometry().contains(row->parentWidget()->mapFrom(page.get(), inWindow))) {
            under = row;
        }
    }
    ASSERT_TRUE(under) << "no row under the pointer";
    EXPECT_NE(under->note().id, notes[4].id);
    EXPECT_EQ(page->hovered(), under->note().id);

    // The pointer leaves the list from there: no row keeps the hover (Qt tells the row it
    // entered before the wheel that it left, not the one now under it), and a wheel hands it
    // to none.
    QTest::mouseMove(window, QPoint(page->width() / 2, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->hovered(); }, 20000));
    swipeList(*list, 4, 5);
    EXPECT_FALSE(page->hovered().has_value());
}

// A wheel's notch moves the list at once to rows that rest whole at both edges, through no place
// it does not rest at: nothing is left to move it back once the wheel stops. Down to the end and
// back up, over notes of one line and of two.
TEST_F(NotesPageTest, AWheelNotchGoesStraightToWhereTheListRests) {
    const QList<Note> notes = manyNotes(24, 3);
    model.setNotes(notes);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<int> passed;
    QObject::connect(bar, &QScrollBar::valueChanged, page.get(),
                     [&passed](int value) { passed.push_back(value); });
    const auto putBack = pointerPutBack();
    QCursor::setPos(list->viewport()->mapToGlobal(list->viewport()->rect().center()));
    QCoreApplication::processEvents();
    std::vector<int> turns(12, -1);
    turns.resize(40, 1);
    for (const int notch : turns) {
        const int before = bar->value();
        if (notch > 0 && before == 0) {
            break;
        }
        passed.clear();
        wheelUnderPointer(*page, notch);
        QCoreApplication::processEvents();
        const int after = bar->value();
        const std::string step = "a notch from " + std::to_string(before);
        SCOPED_TRACE(step);
        EXPECT_FALSE(list->isScrolling()) << "the list still has to come to rest";
        EXPECT_TRUE(isRestingPlace(*list, after)) << "at " << after;
        for (const int value : passed) {
            EXPECT_TRUE(isRestingPlace(*list, value) && (value - before) * (after - value) >= 0)
                << "passed " << value << " on the way to " << after;
        }
        expectWholeRows(*list, page->rows(), step);
    }
    EXPECT_EQ(bar->value(), 0) << "back at the top";
}

// With the pointer on the lowest row, a wheel notch brings rows into view under it: the row now
// under the pointer is drawn hovered whole, its age gone, its remove button shown and its
// background lit, and no other row shows any of these. Notch after notch, the pointer put on the
// lowest row again each time.
TEST_F(NotesPageTest, TheRowAWheelNotchBringsUnderThePointerIsDrawnHoveredWhole) {
    const QList<Note> notes = manyNotes(30);
    model.setNotes(notes);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    const auto putBack = pointerPutBack();
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        NoteRow* lowest = lowestWholeRow(page->rows(), *list);
        ASSERT_TRUE(lowest);
        const QUuid left = lowest->note().id;
        QCursor::setPos(lowest->mapToGlobal(lowest->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->hovered() == left; }, 20000));

        wheelUnderPointer(*page, -1);
        QCoreApplication::processEvents();
        NoteRow* under = rowAt(page->rows());
        ASSERT_TRUE(under) << "no row under the pointer";
        ASSERT_NE(under->note().id, left) << "the list did not move";
        EXPECT_EQ(page->hovered(), under->note().id);
        for (NoteRow* row : page->rows()) {
            expectDrawnHovered(*row, row == under, row->note().text.toStdString());
        }
    }
    snapshot(*page, "notes-page-wheel-hover");
}

// A hover that moves from one row to another repaints those two rows, not every row in view.
TEST_F(NotesPageTest, AHoverThatMovesRepaintsOnlyTheRowsItLeavesAndReaches) {
    const QList<Note> notes = manyNotes(24, 1);
    model.setNotes(notes);
    auto page = makePage();
    const QList<NoteRow*> rows = page->rows();
    ASSERT_GE(rows.size(), 4);
    page->setHovered(notes[1].id);
    QTest::qWait(400); // the hover's fade ends
    std::vector<std::unique_ptr<PaintCounter>> paints;
    for (NoteRow* row : rows) {
        paints.push_back(std::make_unique<PaintCounter>(row));
    }
    page->setHovered(notes[2].id);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return paints[1]->count > 0 && paints[2]->count > 0; }, 20000));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i != 1 && i != 2) {
            EXPECT_EQ(paints[size_t(i)]->count, 0) << "row " << i;
        }
    }
    EXPECT_TRUE(rows[2]->showsRemoveButton());
    EXPECT_FALSE(rows[1]->showsRemoveButton());
}

namespace {

// Where `row`, drawn at one pixel a point, differs from a row of the same size and age with a
// blank note: the ink of its lines.
QRect lineInk(NotesPage& page, NoteRow& row) {
    NoteRow blank(page, Note(QUuid::createUuid(), QStringLiteral(" "), row.note().created,
                             row.note().updated));
    blank.resize(row.size());
    const QImage drawn = render(row, QColor(18, 18, 20), 1);
    const QImage without = render(blank, QColor(18, 18, 20), 1);
    QRect ink;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != without.pixel(x, y)) {
                ink |= QRect(x, y, 1, 1);
            }
        }
    }
    return ink;
}

} // namespace

// A Thai title and preview fall back to a Thai font whose marks reach far above and below the
// interface font's line: each row shows them whole, the title as tall as the same text drawn
// alone, unclipped, and nothing reaches the row's edges, where the row would cut it.
TEST_F(NotesPageTest, AThaiNoteShowsWholeInItsRow) {
    const char* title = "ปี่ป้อม ผู้ใหญ่ ฎีกา";
    model.setNotes({note(title, 3), note("ปี่ป้อม ผู้ใหญ่ ฎีกา\nที่ปู่ญี่ปุ่น ฤดู", 5)});
    auto page = makePage();
    const QList<NoteRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    QImage alone(600, 100, QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    QPainter painter(&alone);
    painter.setFont(Typo::body());
    painter.setPen(Qt::white);
    painter.drawText(QPointF(0, 50), QString::fromUtf8(title));
    painter.end();
    int aloneTop = alone.height();
    int aloneBottom = -1;
    for (int y = 0; y < alone.height(); ++y) {
        for (int x = 0; x < alone.width(); ++x) {
            if (qAlpha(alone.pixel(x, y)) != 0) {
                aloneTop = std::min(aloneTop, y);
                aloneBottom = y;
            }
        }
    }
    for (NoteRow* row : rows) {
        SCOPED_TRACE(row->note().text.toStdString());
        const QRect ink = lineInk(*page, *row);
        EXPECT_GT(ink.top(), 0);
        EXPECT_LT(ink.bottom(), row->height() - 1);
        EXPECT_GE(ink.height(), aloneBottom - aloneTop + 1);
    }
    snapshot(*page, "notes-page-thai");
}

// A row lays out its title and preview once for each width it draws them at (beside the age,
// and beside the remove button while hovered), not at every paint.
TEST_F(NotesPageTest, ARowLaysOutItsLinesOncePerWidth) {
    // The pointer away from the page: the rows start without the hover.
    const auto putBack = pointerPutBack();
    QCursor::setPos(QPoint(-1000, -1000));
    QCoreApplication::processEvents();
    model.setNotes(samples);
    auto page = makePage();
    ASSERT_FALSE(page->hovered().has_value());
    NoteRow* row = page->rows().first();
    const auto paint = [&] { (void)render(*page, QColor(246, 246, 248)); };
    paint();
    const qsizetype plain = row->laidOut();
    EXPECT_GT(plain, 0);
    for (int i = 0; i < 3; ++i) {
        paint();
    }
    EXPECT_EQ(row->laidOut(), plain) << "painted again at the same width";
    page->setHovered(samples[0].id);
    paint();
    const qsizetype both = row->laidOut();
    EXPECT_GT(both, plain) << "the remove button narrows the lines";
    for (int i = 0; i < 3; ++i) {
        page->setHovered(std::nullopt);
        paint();
        page->setHovered(samples[0].id);
        paint();
    }
    EXPECT_EQ(row->laidOut(), both) << "the hover coming and going lays out nothing again";
    page->resize(page->width() - 40, page->height());
    paint();
    EXPECT_GT(row->laidOut(), both) << "a new width lays out again";
}

TEST_F(NotesPageTest, AChangeToOneOfTenThousandNotesReadsAndRebindsOnlyThatNote) {
    auto page = makePage(); // the rows' owner
    int reads = 0;
    auto* list = new NoteList(
        [&](const Note& shown, QWidget* parent) { return new NoteRow(*page, shown, parent); },
        [&](const Note& read) {
            ++reads;
            return NoteRow::heightFor(read.hasPreview());
        },
        6);
    FadingScrollView view(18, list, nullptr, FadingScrollView::Scrolling::byContent);
    list->follow(&view);
    view.resize(400, 200);
    // Away from the pointer, wherever an earlier test of the program left it: a row under it
    // would repaint for its hover.
    QCursor::setPos(view.geometry().bottomRight() + QPoint(500, 500));
    view.show();
    QList<Note> notes = tenThousandNotes();
    list->setNotes(notes);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 10000);

    // Only the row of the note that changed repaints; the others stay as they are.
    const QList<NoteRow*> before = list->rows();
    ASSERT_GE(before.size(), 3);
    std::vector<std::unique_ptr<PaintCounter>> paints;
    for (NoteRow* row : before) {
        paints.push_back(std::make_unique<PaintCounter>(row));
    }
    reads = 0;
    notes[1].text = QString::fromUtf8("Заметка\nс другим превью");
    list->setNotes(notes);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(list->rows(), before);
    EXPECT_EQ(before[1]->note().text, notes[1].text);
    for (size_t i = 0; i < paints.size(); ++i) {
        EXPECT_EQ(paints[i]->count > 0, i == 1) << "row " << i;
    }

    struct Change {
        const char* name;
        std::function<void(QList<Note>&)> make;
        int reads;
    };
    const Change changes[] = {
        {"edited to one line", [](QList<Note>& all) { all[1].text = QStringLiteral("Одна"); }, 1},
        {"edited and moved to the top",
         [](QList<Note>& all) {
             Note edited = all.takeAt(4);
             edited.text += QStringLiteral("\nи ещё строка");
             all.prepend(edited);
         },
         1},
        {"added at the top", [](QList<Note>& all) { all.prepend(note("Новая\nзаметка", 0)); }, 1},
        {"removed", [](QList<Note>& all) { all.removeAt(2); }, 0},
    };
    for (const Change& change : changes) {
        reads = 0;
        change.make(notes);
        list->setNotes(notes);
        QCoreApplication::processEvents();
        EXPECT_EQ(reads, change.reads) << change.name;
        // The rows show the new list in order, each under the one before.
        const QList<NoteRow*> rows = list->rows();
        ASSERT_GE(rows.size(), 3) << change.name;
        EXPECT_EQ(rows[0]->y(), 0) << change.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->note(), notes[i]) << change.name << ", row " << i;
            EXPECT_EQ(rows[i]->height(), NoteRow::heightFor(notes[i].hasPreview()))
                << change.name << ", row " << i;
            if (i > 0) {
                EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1 + 6)
                    << change.name << ", row " << i;
            }
        }
    }
}

TEST(NoteRowTest, TakesTheHeightOfAPreviewLineExactlyWhenTheNoteHasOne) {
    for (const char* text :
         {"", "одна", "одна\n", "одна\nдве", " \t\n одна \n\n\t две", "одна\n \t\u00a0\n",
          "одна\r\nдве", "одна\u2028две", "одна\u0085две", "\n\n\nодна", "одна\u200b\n\u200b"}) {
        const Note sample(QUuid::createUuid(), QString::fromUtf8(text), 0, std::nullopt);
        EXPECT_EQ(sample.hasPreview(), !sample.preview().isEmpty()) << text;
    }
}
