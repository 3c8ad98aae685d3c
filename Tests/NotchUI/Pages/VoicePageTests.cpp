#include "../Design/ViewTesting.h"
#include "ModelHarness.h"
#include "NotchCore/Settings/PanelScale.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/DictationStore.h"
#include "NotchCore/Voice/VoiceErrorTitle.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/LevelBar.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/VoicePage.h"
#include "QtPrinters.h"
#include "RowHover.h"
#include "SampleTime.h"
#include "TextFit.h"
#include "WholeRows.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLayout>
#include <QMap>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quillmere;
using test::now;
using namespace quillmere::test;

namespace {

DictationEntry entry(const char* text, double secondsAgo) {
    return {QUuid::createUuid(), QString::fromUtf8(text), now - secondsAgo, "local"};
}

class VoicePageTest : public testing::Test {
protected:
    VoicePageTest() {
        model.setTick(now);
        model.voiceToggleHandler = [this] { ++toggles; };
        model.voiceCancelHandler = [this] { ++cancels; };
        model.dictationCopyHandler = [this](const DictationEntry& e) {
            copied << e.text;
            return copyWorks;
        };
        model.dictationRemoveHandler = [this](const QUuid& id) { removed << id; };
        model.dictationClearHandler = [this] { ++clears; };
        model.setIsVoiceModelReady(true);
    }

    std::unique_ptr<VoicePage> makePage(int height = 260, std::function<void()> openSettings = {}) {
        auto page = std::make_unique<VoicePage>(model, std::move(openSettings));
        page->resize(470, height);
        page->show();
        QCoreApplication::processEvents();
        return page;
    }
    void phase(const VoicePhase& value) {
        model.apply(VoiceSession(value), Dictation::Target::field);
        QCoreApplication::processEvents();
    }
    void snapshot(VoicePage& page, const QString& name) {
        QCoreApplication::processEvents();
        // The rows' hover fades run on the system clock.
        finishAnimations(page);
        EXPECT_TRUE(
            saveSnapshot(render(page, Appearance::shared().isDark() ? QColor(18, 18, 20)
                                                                    : QColor(246, 246, 248)),
                         name));
    }
    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    AppearanceReset appearance;
    ModelHarness harness{now};
    AppModel& model = harness.model;
    int toggles = 0, cancels = 0, clears = 0;
    bool copyWorks = true;
    QStringList copied;
    QList<QUuid> removed;
    const QList<DictationEntry> samples{
        entry("Перезвоню после обеда, сейчас на встрече", 5),
        entry("Купить билеты на поезд до Казани на пятницу, вагон купе, нижние места, если "
              "получится — у окна и подальше от тамбура",
              60 * 7),
        entry("Напомнить Ольге про отчёт", 3600 * 5),
    };
};

} // namespace

TEST_F(VoicePageTest, EmptyHistoryFitsThePlaceholderToTheHeight) {
    // Growing the page shows the title alone, then the hint with it, then the symbol too, and
    // never drops a part again.
    auto page = makePage(300);
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->countText(), "");
    EXPECT_TRUE(page->clearButton()->isHidden());
    int last = 0;
    QMap<int, int> firstHeight;
    for (int height = 60; height <= 300; height += 2) {
        page->resize(470, height);
        QCoreApplication::processEvents();
        const int parts = page->placeholderParts();
        EXPECT_GE(parts, last) << height;
        last = parts;
        if (!firstHeight.contains(parts)) {
            firstHeight[parts] = height;
        }
    }
    EXPECT_EQ(firstHeight.keys(), (QList<int>{1, 2, 3}));
    for (auto it = firstHeight.begin(); it != firstHeight.end(); ++it) {
        page->resize(470, it.value());
        QCoreApplication::processEvents();
        snapshot(*page, QStringLiteral("voice-page-empty-%1-parts").arg(it.key()));
    }
}

// The history list comes to rest on whole rows at its top edge as at its bottom, after swipes
// down and back up of any length.
TEST_F(VoicePageTest, TheHistoryRestsOnWholeRows) {
    QList<DictationEntry> entries;
    for (int i = 0; i < 4; ++i) {
        entries << samples;
    }
    model.setDictation(entries);
    for (const int height : {220, 260, 300}) {
        SCOPED_TRACE("page " + std::to_string(height) + " high");
        auto page = makePage(height);
        auto* list = page->findChild<FadingScrollView*>();
        ASSERT_TRUE(list);
        // Every row shown is one of the list's: none is left behind where it was (the history
        // holds each entry four times).
        const auto expectOnlyListRows = [&](const std::string& when) {
            qsizetype shown = 0;
            for (const DictationRow* row : page->findChildren<DictationRow*>()) {
                shown += row->isVisibleTo(page.get()) ? 1 : 0;
            }
            EXPECT_EQ(shown, page->rows().size()) << when;
        };
        expectWholeRows(*list, page->rows(), "first shown");
        for (const int steps : {3, 7, 12, 30, 60}) {
            swipeList(*list, steps, -5);
            expectWholeRows(*list, page->rows(), "down by " + std::to_string(steps * 5));
            expectOnlyListRows("down by " + std::to_string(steps * 5));
        }
        swipeList(*list, 9, 6);
        expectWholeRows(*list, page->rows(), "back up");
        expectOnlyListRows("back up");
        if (height == 260) {
            snapshot(*page, QStringLiteral("voice-page-history-scrolled"));
        }
    }
}

// With the pointer on the lowest row, a wheel notch moves the history at once to where it rests
// and brings rows under the pointer: the row now under it is drawn hovered whole, its age gone,
// its remove button shown and its background lit, and no other row shows any of these; a row
// that moves under the pointer takes the hover as one shown there does. Notch after notch, the
// pointer put on the lowest row again each time.
TEST_F(VoicePageTest, TheRowAWheelNotchBringsUnderThePointerIsDrawnHoveredWhole) {
    QList<DictationEntry> entries;
    for (int i = 0; i < 30; ++i) {
        entries << entry("Перезвоню после обеда", 3600.0 * (i + 1));
    }
    model.setDictation(entries);
    auto page = makePage();
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    std::vector<int> passed;
    QObject::connect(bar, &QScrollBar::valueChanged, page.get(),
                     [&passed](int value) { passed.push_back(value); });
    const auto putBack = pointerPutBack();
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        DictationRow* lowest = lowestWholeRow(page->rows(), *list);
        ASSERT_TRUE(lowest);
        const QUuid left = lowest->entry().id;
        QCursor::setPos(lowest->mapToGlobal(lowest->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->hovered() == left; }, 20000));

        const int before = bar->value();
        passed.clear();
        wheelUnderPointer(*page, -1);
        QCoreApplication::processEvents();
        const int after = bar->value();
        EXPECT_FALSE(list->isScrolling()) << "the history still has to come to rest";
        for (const int value : passed) {
            EXPECT_TRUE(isRestingPlace(*list, value) && (value - before) * (after - value) >= 0)
                << "passed " << value << " on the way from " << before << " to " << after;
        }
        DictationRow* under = rowAt(page->rows());
        ASSERT_TRUE(under) << "no row under the pointer";
        ASSERT_NE(under->entry().id, left) << "the history did not move";
        EXPECT_EQ(page->hovered(), under->entry().id);
        for (DictationRow* row : page->rows()) {
            expectDrawnHovered(*row, row == under, row->entry().text.toStdString());
        }
    }
    snapshot(*page, "voice-page-wheel-hover");
}

TEST_F(VoicePageTest, PhasesDriveTheStatusRow) {
    model.setDictation(samples);
    auto page = makePage();
    EXPECT_EQ(page->statusTitle(), "Готово к диктовке");
    EXPECT_TRUE(page->cancelButton()->isHidden());
    EXPECT_FALSE(page->showsLevelBar());
    EXPECT_EQ(page->recordButton()->symbol(), "mic.fill");
    EXPECT_EQ(page->countText(), "3");
    snapshot(*page, "voice-page-idle-dark");

    phase(VoicePhase::listening(0.6f));
    EXPECT_EQ(page->statusTitle(), "Слушаю");
    EXPECT_EQ(page->recordButton()->symbol(), "stop.fill");
    EXPECT_EQ(page->recordButton()->tint(), Palette::danger());
    EXPECT_FALSE(page->cancelButton()->isHidden());
    EXPECT_TRUE(page->showsLevelBar());
    EXPECT_TRUE(page->recordButton()->isProminent());
    EXPECT_FLOAT_EQ(page->levelBar()->level(), 0.6f);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(page->levelBar()->shownLevel() - 0.6) < 1e-3; }, 30000));
    snapshot(*page, "voice-page-listening");

    const struct {
        VoicePhase phase;
        const char* title;
    } busy[] = {{VoicePhase::recognizing(), "Разбираю"}, {VoicePhase::inserting(), "Вставляю"}};
    for (const auto& row : busy) {
        phase(row.phase);
        EXPECT_EQ(page->statusTitle(), QString::fromUtf8(row.title));
        EXPECT_EQ(page->recordButton()->symbol(), "mic.fill");
        EXPECT_FALSE(page->recordButton()->isProminent());
        EXPECT_FALSE(page->showsLevelBar());
        EXPECT_FALSE(page->cancelButton()->isHidden());
    }
    snapshot(*page, "voice-page-inserting");
    click(page->cancelButton());
    EXPECT_EQ(cancels, 1);
    click(page->recordButton());
    EXPECT_EQ(toggles, 1);

    // A level that is not finite draws as silence.
    phase(VoicePhase::listening(std::nanf("")));
    EXPECT_FLOAT_EQ(page->levelBar()->level(), 0.0f);

    // Without dictation the record button is off.
    model.voiceToggleHandler = nullptr;
    phase(VoicePhase::idle());
    EXPECT_FALSE(page->recordButton()->isEnabled());
}

TEST_F(VoicePageTest, FailuresOfferTheirWayOut) {
    int settingsOpened = 0;
    auto page = makePage(260, [&] { ++settingsOpened; });
    const struct {
        VoiceError error;
        const char* button;
    } cases[] = {
        {VoiceError::tooQuiet, "Повторить"},
        {VoiceError::noMicrophone, "Открыть настройки"},
        {VoiceError::insertionBlocked, ""},
        {VoiceError::modelMissing, ""},
    };
    for (const auto& row : cases) {
        phase(VoicePhase::failed(row.error));
        EXPECT_TRUE(page->showsErrorRow());
        EXPECT_EQ(page->statusTitle(), VoiceErrorTitle::text(row.error));
        EXPECT_EQ(page->errorMessage(), message(row.error));
        EXPECT_EQ(page->errorButtonText(), QString::fromUtf8(row.button));
        EXPECT_TRUE(page->cancelButton()->isHidden());
        EXPECT_FALSE(page->showsModelNotice());
    }
    phase(VoicePhase::failed(VoiceError::tooQuiet));
    snapshot(*page, "voice-page-failed");
    click(page->errorButton());
    EXPECT_EQ(toggles, 1);
    phase(VoicePhase::failed(VoiceError::noMicrophone));
    click(page->errorButton());
    EXPECT_EQ(settingsOpened, 1);

    // A retryable error without dictation has no retry.
    model.voiceToggleHandler = nullptr;
    phase(VoicePhase::failed(VoiceError::notRecognized));
    EXPECT_EQ(page->errorButtonText(), "");
}

TEST_F(VoicePageTest, ModelNoticeWhileTheModelIsMissing) {
    model.setIsVoiceModelReady(false);
    auto page = makePage();
    EXPECT_TRUE(page->showsModelNotice());
    EXPECT_EQ(page->statusTitle(), "Нет модели распознавания") << "not ready without a model";
    snapshot(*page, "voice-page-model-missing");
    phase(VoicePhase::failed(VoiceError::modelMissing));
    EXPECT_FALSE(page->showsModelNotice());
    EXPECT_TRUE(page->showsErrorRow());
    model.setIsVoiceModelReady(true);
    phase(VoicePhase::idle());
    EXPECT_FALSE(page->showsModelNotice());
    EXPECT_EQ(page->statusTitle(), "Готово к диктовке");
}

// The notice sends the user only to what the settings' model card offers for the same status: no
// download where the card says there is no point, none to start while one runs.
TEST_F(VoicePageTest, ModelNoticeOffersWhatTheModelCardOffers) {
    using Status = ModelCard::Status;
    model.setIsVoiceModelReady(false);
    auto page = makePage();
    const QString download =
        QStringLiteral("Модель распознавания ещё не загружена — скачайте её в настройках");
    const struct {
        const char* name;
        Status model;
        QString notice;
    } rows[] = {
        {"absent", Status::absent(), download},
        {"unsupported", Status::unsupported(),
         QStringLiteral("Распознавание речи на этом компьютере недоступно: модель здесь не "
                        "запускается, и скачивать её незачем.")},
        {"downloading", Status::downloading(0.4),
         QStringLiteral("Модель распознавания ещё скачивается. Диктовка заработает, как только "
                        "загрузка закончится.")},
        {"partial", Status::partial(),
         QStringLiteral("Модель распознавания скачана не до конца. Продолжите загрузку в "
                        "настройках на странице «Голос».")},
        {"off", Status::off(), download},
    };
    for (const auto& row : rows) {
        model.setVoiceModel(row.model);
        EXPECT_TRUE(page->showsModelNotice()) << row.name;
        EXPECT_EQ(page->modelNoticeText(), row.notice) << row.name;
        // No arrow to download beside "no point downloading".
        EXPECT_EQ(page->modelNoticeSymbol(),
                  row.model == Status::unsupported() ? "xmark.circle.fill" : "arrow.down.circle")
            << row.name;
    }
    model.setVoiceModel(Status::unsupported());
    snapshot(*page, "voice-page-model-unsupported");
    const LanguageReset russianAgain;
    L10n::setLanguage(L10n::Language::english);
    model.setVoiceModel(Status::absent());
    model.setVoiceModel(Status::unsupported());
    EXPECT_EQ(page->modelNoticeText(),
              "Speech recognition is not available on this computer: the model does not run "
              "here, so there is no point downloading it.");
    snapshot(*page, "voice-page-model-unsupported-en");
}

TEST_F(VoicePageTest, RowsCopyRemoveAndAge) {
    model.setDictation(samples);
    auto page = makePage();
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_EQ(page->rows()[0]->shownText(), samples[0].text);

    // Hover shows the remove button in place of the age.
    page->setHovered(samples[1].id);
    EXPECT_TRUE(page->rows()[1]->showsRemoveButton());
    EXPECT_FALSE(page->rows()[0]->showsRemoveButton());
    snapshot(*page, "voice-page-hover");

    // A copy marks the row for 1.4 s; a second copy of another row moves the mark.
    click(page->rows()[0]);
    EXPECT_EQ(copied, QStringList{samples[0].text});
    EXPECT_EQ(page->rows()[0]->shownText(), "Скопировано");
    snapshot(*page, "voice-page-copied");
    copyWorks = false;
    click(page->rows()[2]);
    EXPECT_EQ(page->rows()[2]->shownText(), "Не удалось скопировать");
    EXPECT_EQ(page->rows()[0]->shownText(), samples[0].text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->copyMark().has_value(); }, 30000));
    EXPECT_EQ(page->rows()[2]->shownText(), samples[2].text);

    // Remove and clear.
    click(page->rows()[1]->removeButton());
    EXPECT_EQ(removed, QList<QUuid>{samples[1].id});
    ASSERT_EQ(page->rows().size(), 2);
    click(page->clearButton());
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_EQ(page->countText(), "");
}

// A new dictation adds one row on top and the rows of the entries that stay are the same
// widgets; a removed entry takes its row alone.
TEST_F(VoicePageTest, ANewDictationAddsOneRowAndKeepsTheOthers) {
    model.setDictation(samples);
    auto page = makePage(300);
    const QList<DictationRow*> before = page->rows();
    ASSERT_EQ(before.size(), 3);
    QList<QPointer<DictationRow>> watched;
    for (DictationRow* row : before) {
        watched << row;
    }

    QList<DictationEntry> history = samples;
    history.prepend(entry("Новая диктовка", 1));
    model.setDictation(history);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page->rows().size(), 4);
    EXPECT_EQ(page->rows()[0]->entry().id, history[0].id);
    ASSERT_EQ(page->rows().mid(1), before) << "the rows of the entries that stay are kept";
    EXPECT_EQ(page->findChildren<DictationRow*>().size(), 4) << "one row made";
    // Below the new row, in the order of the history.
    EXPECT_LT(page->rows()[0]->geometry().bottom(), before[0]->geometry().top());

    history.removeAt(2);
    model.setDictation(history);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched[0] && watched[2]);
    EXPECT_FALSE(watched[1]) << "the removed entry's row is gone";
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_EQ(page->rows()[1], before[0]);
    EXPECT_EQ(page->rows()[2], before[2]);
    EXPECT_EQ(page->findChildren<DictationRow*>().size(), 3);
}

// A long history shows as fast as a short one: rows are made only for the entries in view, each
// row lays out no more of its text than its two lines can show, however long the entry, and the
// lines are the ones the whole text gives.
TEST_F(VoicePageTest, ALongHistoryCostsWhatItsRowsShow) {
    constexpr qsizetype entryLength = 13000;
    QList<DictationEntry> entries;
    for (int i = 0; i < 150; ++i) {
        QString text = QStringLiteral("%1. ").arg(i + 1);
        while (text.size() < entryLength) {
            text += i % 2 ? QStringLiteral("Купить билеты на поезд до Казани на пятницу. ")
                          : QStringLiteral("Notes for the meeting about the quarterly plan. ");
        }
        text.truncate(entryLength);
        entries << DictationEntry{QUuid::createUuid(), text, now - 60.0 * i, "local"};
    }
    model.setDictation(entries);
    auto page = makePage();
    snapshot(*page, "voice-page-long-history");
    const auto expectRowsShowTheirEntries = [&](const char* when) {
        SCOPED_TRACE(when);
        const QList<DictationRow*> rows = page->rows();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_LE(rows.size(), 6) << "rows for the entries in view only";
        EXPECT_EQ(page->findChildren<DictationRow*>().size(), rows.size());
        for (DictationRow* row : rows) {
            const QStringList shown = row->shownLines();
            ASSERT_EQ(shown.size(), 2) << row->entry().text.left(8).toStdString();
            EXPECT_TRUE(shown[0].startsWith(row->entry().text.left(4)));
            EXPECT_TRUE(shown[1].endsWith(QChar(0x2026)));
            EXPECT_EQ(row->height(), row->heightForWidth(row->width()));
            // Every layout pass and paint so far together.
            EXPECT_LE(row->laidOut(), 3000) << "of " << entryLength << " characters";
        }
    };
    expectRowsShowTheirEntries("first shown");
    EXPECT_EQ(page->rows().first()->entry().id, entries.first().id);
    // Down to the end: the last entry's row is made, the ones scrolled past are gone.
    auto* list = page->findChild<FadingScrollView*>();
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    expectRowsShowTheirEntries("scrolled to the end");
    EXPECT_EQ(page->rows().last()->entry().id, entries.last().id);
    list->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Hovering a row and painting it again lays out only its text beside the remove button.
    DictationRow* first = page->rows().first();
    const qsizetype before = first->laidOut();
    page->setHovered(first->entry().id);
    snapshot(*page, "voice-page-long-history-hover");
    EXPECT_LE(first->laidOut() - before, 1000);
    EXPECT_TRUE(first->showsRemoveButton());
}

namespace {

// A history file as users find it, and what the page then says: its title and words of its hint.
struct HistoryOnDisk {
    const char* what;
    std::function<bool(const QString& file)> arrange;
    const char* title;
    QStringList hint;
};

} // namespace

// Without a history to show, the page says whether nothing was dictated yet or why the history
// could not be read, and where its file is kept.
TEST_F(VoicePageTest, AnUnreadableHistorySaysWhyAndWhere) {
    const HistoryOnDisk cases[] = {
        {"none",
         [](const QString&) { return true; },
         "Пока ничего не надиктовано",
         {QStringLiteral("Надиктованное останется здесь")}},
        {"a folder in its place",
         [](const QString& file) { return QDir().mkpath(file); },
         "Историю диктовок не удалось прочитать",
         {QStringLiteral("Причина: на месте файла лежит папка."),
          QStringLiteral("поверх него ничего не пишется"), QStringLiteral("dictation.json")}},
        {"too large",
         [](const QString& file) {
             QFile big(file);
             return big.open(QIODevice::WriteOnly) && big.resize(DictationStore::maxFileBytes + 1);
         },
         "Историю диктовок не удалось прочитать",
         {QStringLiteral("Причина: файл больше 8 МиБ"), QStringLiteral("dictation.json")}},
        {"damaged",
         [](const QString& file) {
             QFile damaged(file);
             return damaged.open(QIODevice::WriteOnly) && damaged.write("[{\"id\": 1") > 0;
         },
         "Прежнюю историю диктовок не удалось прочитать",
         {QStringLiteral("повреждён и отложен как есть"), QStringLiteral("dictation-damaged-")}},
    };
    for (const HistoryOnDisk& one : cases) {
        SCOPED_TRACE(one.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(one.arrange(folder.filePath(QString::fromLatin1(DictationStore::fileName))));
        const DictationStore store(folder.path());
        model.setDictation(store.entries());
        model.setUnreadableDictation(store.unreadable());
        auto page = makePage(300);
        EXPECT_TRUE(page->showsPlaceholder());
        EXPECT_EQ(page->emptyTitleText(), QString::fromUtf8(one.title));
        const QString hint = QString(page->hintText()).remove(QChar(0x200B));
        for (const QString& words : one.hint) {
            EXPECT_TRUE(hint.contains(words)) << hint.toStdString();
        }
        if (QString::fromUtf8(one.what) == "a folder in its place") {
            snapshot(*page, "voice-page-history-unreadable");
        }
    }
    // The file read again: the page says so at once.
    auto page = makePage(300);
    model.setUnreadableDictation(std::nullopt);
    EXPECT_EQ(page->emptyTitleText(), "Пока ничего не надиктовано");
}

// Dictations made while the history's file stands blocked are listed, and a banner says they are
// not on disk, why (the cause the system gave) and which file; "Save" writes them once the file
// can be written, and the banner goes.
TEST_F(VoicePageTest, DictationsNotOnDiskSayWhyAndSaveAgain) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QString::fromLatin1(DictationStore::fileName));
    ASSERT_TRUE(QDir().mkpath(file));
    DictationStore store(folder.path());
    const auto mirror = [&] {
        model.setDictation(store.entries());
        model.setUnreadableDictation(store.unreadable());
        model.setUnsavedDictation(store.unsaved());
    };
    model.dictationRetryHandler = [&] {
        store.retry();
        mirror();
    };
    auto page = makePage(300);
    EXPECT_FALSE(page->showsUnsavedBanner());

    store.add(entry("Перезвоню после обеда", 5));
    store.add(entry("Купить билеты на поезд", 2));
    mirror();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->rows().size(), 2);
    ASSERT_TRUE(page->showsUnsavedBanner());
    const QString text = QString(page->unsavedText()).remove(QChar(0x200B));
    for (const QString& words :
         {QStringLiteral("Диктовки не записаны на диск"),
          QStringLiteral("прежний файл истории не читается (на месте файла лежит папка)"),
          QStringLiteral("dictation.json"), QStringLiteral("не пропадут")}) {
        EXPECT_TRUE(text.contains(words)) << text.toStdString();
    }
    snapshot(*page, "voice-page-history-unsaved");

    auto* save = page->findChild<QAbstractButton*>(QStringLiteral("voice.save"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text(), "Сохранить");
    click(save);
    EXPECT_TRUE(page->showsUnsavedBanner()) << "the folder is still there";

    ASSERT_TRUE(QDir().rmdir(file));
    click(page->findChild<QAbstractButton*>(QStringLiteral("voice.save")));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->showsUnsavedBanner());
    EXPECT_EQ(page->unsavedText(), "");
    EXPECT_EQ(DictationStore(folder.path()).entries().size(), 2) << "on disk now";
}

// A write refused for want of room names that cause, whatever the file.
TEST_F(VoicePageTest, TheUnsavedBannerNamesTheWritesOwnCause) {
    model.setDictation(samples);
    model.setUnsavedDictation(FileProblem::Failure{
        ENOSPC, FileProblem::Subject::folder, QStringLiteral("/data/Quillmere/dictation.json")});
    auto page = makePage(300);
    ASSERT_TRUE(page->showsUnsavedBanner());
    EXPECT_TRUE(page->unsavedText().contains(QStringLiteral("на диске нет места")))
        << page->unsavedText().toStdString();
    model.setUnsavedDictation(std::nullopt);
    EXPECT_FALSE(page->showsUnsavedBanner());
}

TEST_F(VoicePageTest, LightTheme) {
    Appearance::shared().setTheme(NotchTheme::system);
    Appearance::shared().setSystemIsDark(false);
    model.setDictation(samples);
    auto page = makePage();
    phase(VoicePhase::listening(0.3f));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::abs(page->levelBar()->shownLevel() - 0.3) < 1e-3; }, 30000));
    snapshot(*page, "voice-page-listening-light");
    phase(VoicePhase::failed(VoiceError::noMicrophone));
    snapshot(*page, "voice-page-failed-light");
}

// The status title of every phase, in both languages, at the default and the largest size:
// within the panel and clear of the cancel button, whole while it fits, else cut after a word.
TEST_F(VoicePageTest, StatusTitleFitsThePanelOrIsElidedByAWord) {
    std::vector<VoicePhase> phases{VoicePhase::idle(), VoicePhase::listening(0.4f),
                                   VoicePhase::recognizing(), VoicePhase::inserting()};
    for (const VoiceError error : allVoiceErrors) {
        phases.push_back(VoicePhase::failed(error));
    }
    LanguageReset reset;
    for (const L10n::Language language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
            Appearance::shared().setScale(scale);
            auto page = makePage();
            page->resize(int(NotchLayout::panelWidth(Appearance::shared())), 260);
            for (const VoicePhase& value : phases) {
                phase(value);
                page->layout()->activate();
                auto* title = page->findChild<ElidedLabel*>(QStringLiteral("statusTitle"));
                ASSERT_TRUE(title);
                const std::string what = QStringLiteral("%1 %2 %3")
                                             .arg(L10n::code(language), rawValue(scale))
                                             .arg(static_cast<int>(value.kind()))
                                             .toStdString() +
                                         " " + title->text().toStdString();
                const QRect box(title->mapTo(page.get(), QPoint()), title->size());
                EXPECT_GT(box.width(), 0) << what;
                EXPECT_LE(box.right(), page->width()) << what;
                if (!page->cancelButton()->isHidden()) {
                    EXPECT_LT(box.right(), page->cancelButton()->mapTo(page.get(), QPoint()).x())
                        << what;
                }
                EXPECT_TRUE(test::showsFitted(title->text(), title->shownText(),
                                              QFontMetricsF(title->font()), title->width()))
                    << what;
            }
            phase(VoicePhase::failed(VoiceError::modelMissing));
            snapshot(*page, QStringLiteral("voice-page-status-%1-%2")
                                .arg(L10n::code(language), rawValue(scale)));
        }
    }
}
