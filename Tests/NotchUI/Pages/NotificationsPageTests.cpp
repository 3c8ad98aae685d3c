/*
 * Drives NotificationsPage against a ModelHarness model and checks what it shows: banner,
 * placeholder, hint and access button in each service state, row order, ages, launching and
 * clearing, detail text cut to two lines, hover kept across list changes, and banner text and
 * scrolled list fitting the page. Before each test the fixture sets the shared Appearance to dark
 * and the model's tick to start, and it resets them on teardown. fill loads a fixed mix of
 * notifications into the model. makePage builds a shown page whose callbacks record what it asks
 * for. snapshot renders a page to a PNG for visual inspection.
 */
#include "ModelHarness.h"
#include "NotchCore/Notifications/DatabaseFiles.h"
#include "NotchCore/Notifications/NotificationService.h"
#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/NotificationsPage.h"
#include "SampleTime.h"
#include "WholeRows.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cerrno>

using namespace quillmere;
using test::start;
using namespace quillmere::test;
using State = NotificationService::State;

namespace {

// Picks the application by i % 3. For i = 4 this gives id org.example.App1/4, application
// org.example.App1 and name Приложение 1, so notes i and i + 3 share an application.
NotchNotification note(int i, const QString& title, const QString& subtitle, const QString& body,
                       Date date) {
    return {QStringLiteral("org.example.App%1/%2").arg(i % 3).arg(i),
            QStringLiteral("org.example.App%1").arg(i % 3),
            QStringLiteral("Приложение %1").arg(i % 3),
            title,
            subtitle,
            body,
            date};
}

// Each test gets a fresh harness, an empty list of launched ids and access not granted.
class NotificationsPageTest : public testing::Test {
protected:
    NotificationsPageTest() {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
        harness.model.setTick(start);
        harness.model.setNotificationState(State::running());
    }
    // Resetting again on teardown keeps a light theme set by one test, as Snapshots does, from
    // reaching the next.
    ~NotificationsPageTest() override {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
    }

    std::unique_ptr<NotificationsPage> makePage(bool withPane = false) {
        // The callbacks come in the order Environment takes them. The first records each launched
        // application id and reports success. The second supplies a settings URL only when
        // withPane is set and is an empty std::function otherwise. The third reports the fixture's
        // granted flag.
        NotificationsPage::Environment environment{
            [this](const QString& id) {
                launched << id;
                return true;
            },
            withPane ? std::function<std::optional<QUrl>()>([] {
                return std::optional<QUrl>(QUrl(QStringLiteral("settings://access")));
            })
                     : std::function<std::optional<QUrl>()>(),
            [this] { return granted; }};
        auto page = std::make_unique<NotificationsPage>(harness.model, environment);
        page->resize(470, 250);
        page->show();
        // Events are processed after show so the layout settles before a test reads geometry.
        QCoreApplication::processEvents();
        return page;
    }

    void snapshot(QWidget& page, const QString& name) {
        QCoreApplication::processEvents();
        // Renders at device pixel ratio 2, so a 470 by 250 page gives a 940 by 500 image, over a
        // background chosen to match the current theme.
        QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Appearance::shared().isDark() ? QColor(18, 18, 20) : QColor(246, 246, 248));
        QPainter painter(&image);
        page.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        // QUILLMERE_SNAPSHOT_DIR overrides the folder; otherwise snapshots go beside the test
        // binary's folder.
        QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
        if (folder.isEmpty()) {
            folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
        }
        QDir().mkpath(folder);
        // A failed save counts as a test failure, so an unwritable folder does not pass silently.
        EXPECT_TRUE(image.save(folder + '/' + name + QStringLiteral(".png")));
    }

    void fill(int count) {
        // Receives from i = count - 1 down to 0, so the newest note arrives last. Dates step back
        // 400 s per index, and i = 0 sits 5 s ahead of start. i = 1 carries the long body, i = 2
        // has no title, i = 0 has the only subtitle and i = 3 has no body.
        for (int i = count - 1; i >= 0; --i) {
            const QString body =
                i == 1 ? QStringLiteral("Очень длинный текст уведомления, который никак не "
                                        "помещается в одну строку и потому переносится на "
                                        "вторую, а всё, что не влезло и во вторую, обрезается "
                                        "многоточием в самом конце")
                       : QStringLiteral("Текст уведомления %1").arg(i);
            harness.model.receive(
                note(i, i == 2 ? QString() : QStringLiteral("Заголовок %1").arg(i),
                     i == 0 ? QStringLiteral("Подзаголовок") : QString(), i == 3 ? QString() : body,
                     start - i * 400 + (i == 0 ? 5 : 0)));
        }
    }

    ModelHarness harness{start};
    QStringList launched;
    bool granted = false;
};

} // namespace

// What shows in each state of the reader, with and without notifications.
TEST_F(NotificationsPageTest, BannerPlaceholderAndHintByState) {
    // Expected visibility of the banner, the hint and the access button for each state.
    struct Case {
        State state;
        bool banner;
        bool hint;
        bool access;
    } cases[] = {
        {State::running(), false, true, false},
        // Mirroring, with what was cleared from the database's folder to tell.
        {State::running(QStringLiteral("убрано")), true, true, false},
        {State::idle(), true, false, false},
        {State::limited(), true, false, false},
        {State::needsAccess(), true, false, true},
        {State::unavailable(QStringLiteral("нет")), true, false, false},
        {State::waiting(QStringLiteral("ждут")), true, false, false},
    };
    // The page gets a settings URL, so the access button is able to appear.
    auto page = makePage(true);
    for (const Case& c : cases) {
        harness.model.setNotificationState(c.state);
        EXPECT_EQ(page->showsBanner(), c.banner);
        // No notification has been received, so every state shows the placeholder, an empty count
        // and a hidden clear button.
        EXPECT_TRUE(page->showsPlaceholder());
        EXPECT_EQ(page->showsHint(), c.hint);
        EXPECT_EQ(page->showsAccessButton(), c.access);
        EXPECT_TRUE(page->countText().isEmpty());
        EXPECT_FALSE(page->clearButton()->isVisible());
    }
    harness.model.setNotificationState(State::unavailable(QStringLiteral("disk I/O error")));
    // An unavailable state words its reason after a fixed Russian prefix.
    EXPECT_EQ(page->bannerText(), QStringLiteral("Модуль недоступен: disk I/O error"));

    // Without a settings page on the desktop the access button stays hidden.
    auto plain = makePage(false);
    // Both pages read the same harness model, so this state change reaches the plain page too.
    harness.model.setNotificationState(State::needsAccess());
    EXPECT_TRUE(plain->showsBanner());
    EXPECT_FALSE(plain->showsAccessButton());
}

TEST_F(NotificationsPageTest, RowsCountClearAndLaunch) {
    auto page = makePage();
    fill(3);
    // The count is the number of notifications as text.
    EXPECT_EQ(page->countText(), QStringLiteral("3"));
    ASSERT_EQ(page->rows().size(), 3);
    EXPECT_FALSE(page->showsPlaceholder());
    // Newest first, an empty title shows the application's name.
    EXPECT_EQ(page->rows()[0]->note().headline(), QStringLiteral("Заголовок 0"));
    // Row 2 is i = 2, which has no title, so it shows Приложение 2, the name from 2 % 3.
    EXPECT_EQ(page->rows()[2]->note().headline(), QStringLiteral("Приложение 2"));
    // A date a few seconds ahead reads "now".
    EXPECT_EQ(page->rows()[0]->ageText(), QStringLiteral("сейчас"));
    // i = 1 is dated start - 400, that is 6 min 40 s before the tick, which reads as 6 мин.
    EXPECT_EQ(page->rows()[1]->ageText(), QStringLiteral("6 мин"));

    QTest::mouseClick(page->rows()[1], Qt::LeftButton);
    // Row 1 is the i = 1 note, so its application org.example.App1 is launched. The click leaves
    // the notification in the model.
    EXPECT_EQ(launched, QStringList{QStringLiteral("org.example.App1")});
    EXPECT_EQ(harness.model.notifications().size(), 3);

    // The ages follow the model's tick.
    harness.model.setTick(start + 3600);
    // Row 0 is dated start + 5, so at start + 3600 it is 3595 s old, which shows as 59 мин.
    EXPECT_EQ(page->rows()[0]->ageText(), QStringLiteral("59 мин"));

    // Clearing still empties the list while the state is limited, and that state's banner stays.
    harness.model.setNotificationState(State::limited());
    page->clearButton()->click();
    EXPECT_TRUE(harness.model.notifications().isEmpty());
    EXPECT_TRUE(page->showsPlaceholder());
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(page->showsBanner());
}

TEST_F(NotificationsPageTest, DetailIsCutAfterTwoLinesAndHoverIsPerRow) {
    auto page = makePage();
    fill(4);
    const auto rows = page->rows();
    ASSERT_EQ(rows.size(), 4);
    // Row 1 holds the long body. At width 300 it takes two lines, and the second ends with the
    // ellipsis U+2026.
    const QStringList lines = rows[1]->detailLines(300);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_TRUE(rows[3]->detailLines(300).isEmpty()); // no subtitle, no body
    // The extra detail lines make the long row taller than one with no detail.
    EXPECT_GT(rows[1]->height(), rows[3]->height());

    // Hover enters only row 2, the i = 2 note.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(rows[2], &enter);
    EXPECT_TRUE(rows[2]->isHovering());
    EXPECT_FALSE(rows[1]->isHovering());
    // A list change keeps the row of the same notification, and so its hover.
    harness.model.receive(note(9, QStringLiteral("Новое"), {}, QStringLiteral("x"), start));
    EXPECT_TRUE(page->rows()[3]->isHovering());
    snapshot(*page, QStringLiteral("notifications-page-hover"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(page->rows()[3], &leave);
    EXPECT_FALSE(page->rows()[3]->isHovering());
}

// A detail as long as a notification can carry shows the two lines that laying out all of it
// would give; runs of spaces and breaks after the first line, however long, take no room.
TEST(NotificationRow, ALongDetailShowsWhatLayingOutAllOfItWouldGive) {
    // Reference result. The first line is what QTextLayout fits into width in the caption font,
    // trimmed. Everything after it is trimmed, its breaks become spaces, and it is elided to the
    // same width as the second line. Newlines become QChar::LineSeparator first, so the layout
    // ends the first line at them.
    const auto allOfIt = [](QString text, int width) {
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, Typo::caption());
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        QStringList lines{text.mid(first.textStart(), first.textLength()).trimmed()};
        // A second entry is added only when the first line stops short of the end, so a body that
        // fits gives one entry.
        if (const qsizetype end = first.textStart() + first.textLength(); end < text.size()) {
            // Trimming drops the spaces and breaks right after the first line, so a run of 100 000
            // spaces before the last word takes no room.
            QString rest = text.mid(end).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << ElidedText::elide(rest, QFontMetricsF(Typo::caption()), width);
        }
        return lines;
    };
    const QString words = QStringLiteral("Счёт на оплату за декабрь ");
    // The bodies are 20000 copies of a 26-character phrase (520 000 characters), a short word, a
    // short first line ahead of the same bulk, a run of 100 000 spaces and two breaks before a
    // last word, and spaces only.
    const QString bodies[] = {
        words.repeated(20000),
        QStringLiteral("Коротко"),
        QStringLiteral("Первая строка\n") + words.repeated(20000),
        words.repeated(3) + QString(100000, u' ') + QStringLiteral("\n\nконец"),
        QStringLiteral("   "),
    };
    for (const QString& body : bodies) {
        // The row is built directly, without a page, and compared with the reference at a narrow
        // width and a wider one.
        const NotificationRowView row(note(1, QStringLiteral("Почта"), QString(), body, start), {});
        for (const int width : {40, 300}) {
            EXPECT_EQ(row.detailLines(width), allOfIt(body, width))
                << "body of " << body.size() << ", width " << width;
        }
    }
}

// The list comes to rest on whole rows at its top edge as at its bottom: with five entries at
// several heights of the page, as first shown and after swipes down and back up of any length.
TEST_F(NotificationsPageTest, TheListRestsOnWholeRows) {
    // The notes are received before any page exists, so every page starts with all five rows.
    fill(5);
    for (const int height : {230, 250, 275, 300}) {
        SCOPED_TRACE("page " + std::to_string(height) + " high");
        // A fresh page for each height, so each one starts unscrolled.
        auto page = makePage();
        page->resize(470, height);
        QCoreApplication::processEvents();
        // The list is the page's FadingScrollView child.
        auto* list = page->findChild<FadingScrollView*>();
        ASSERT_TRUE(list);
        const QList<NotificationRowView*> rows = page->rows();
        ASSERT_EQ(rows.size(), 5);
        expectWholeRows(*list, rows, "first shown");
        if (height == 230) {
            snapshot(*page, QStringLiteral("notifications-page-five"));
        }
        // Nothing resets the scroll between swipes, so each check starts where the previous swipe
        // left the list. The trace label gives steps × 5 as the distance down.
        for (const int steps : {3, 7, 12, 30}) {
            swipeList(*list, steps, -5);
            expectWholeRows(*list, rows, "down by " + std::to_string(steps * 5));
        }
        if (height == 230) {
            snapshot(*page, QStringLiteral("notifications-page-five-scrolled"));
        }
        // A positive step brings the list back up.
        swipeList(*list, 4, 6);
        expectWholeRows(*list, rows, "back up");
    }
}

// What was cleared from the database's folder, as long as it comes (root's database and its log
// set aside after a start under sudo, each under a name with a long unique part): the banner
// shows all of it, every line inside the page, in both languages, and words root's files as what
// they are.
TEST_F(NotificationsPageTest, TheWholeClearedNoticeShowsInsideThePage) {
    const QString folder = QStringLiteral("/run/user/1000/Quillmere/Notifications");
    // Describes a file of the othersFile kind set aside under asideName, with the third field
    // empty and the fourth 0. The test's header comment calls this case root's files.
    const auto aside = [](const char* name, const char* asideName) {
        return DatabaseFiles::describe(
            {DatabaseFiles::Untrusted::What::othersFile, name, {}, 0, asideName});
    };
    for (const L10n::Language language : {L10n::Language::russian, L10n::Language::english}) {
        SCOPED_TRACE(L10n::code(language).toStdString());
        L10n::setLanguage(language);
        const QStringList words{
            aside("db", "db-aside-3F2B8C1E-6A4D-4E8F-9B7A-2C5D1E0F4A6B"),
            aside("db-wal", "db-aside-3F2B8C1E-6A4D-4E8F-9B7A-2C5D1E0F4A6B-wal")};
        const QString notice = NotificationStatus::clearedMessage(folder, words);
        // The notice is built in the language under test. Russian is restored before the page is
        // built, so the page's own words stay Russian while the banner carries the notice.
        L10n::setLanguage(L10n::Language::russian);
        // Root's files that were set aside must not be blamed on another user, in either language.
        EXPECT_FALSE(notice.contains(QStringLiteral("другой пользователь")) ||
                     notice.contains(QStringLiteral("another user")))
            << notice.toStdString();
        harness.model.setNotificationState(State::running(notice));
        // The rows are there so the banner shares the page with a list, as it would in use.
        fill(2);
        auto page = makePage();
        ASSERT_TRUE(page->showsBanner());
        EXPECT_EQ(page->bannerText(), notice);
        // The banner's label is found by its object name.
        auto* text = page->findChild<QLabel*>(QStringLiteral("bannerText"));
        ASSERT_TRUE(text);
        // The label's rectangle, mapped into page coordinates, must lie within the page.
        const QRect shown(text->mapTo(page.get(), QPoint()), text->size());
        EXPECT_TRUE(page->rect().contains(shown)) << "the banner lies inside the page";
        // A label shorter than its height for its own width would clip the last lines.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "no line is cut off";
        // No word runs past the banner's edge: the long names break where they may.
        QTextLayout layout(notice, text->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(text->width());
            EXPECT_LE(line.naturalTextWidth(), text->width());
        }
        layout.endLayout();
        snapshot(*page, QStringLiteral("notifications-page-cleared-long-") + L10n::code(language));
    }
}

TEST_F(NotificationsPageTest, Snapshots) {
    {
        // Each block builds its own page after setting the state, and the page is destroyed at the
        // block's end.
        auto page = makePage();
        snapshot(*page, QStringLiteral("notifications-page-empty"));
    }
    {
        harness.model.setNotificationState(State::needsAccess());
        auto page = makePage(true);
        snapshot(*page, QStringLiteral("notifications-page-needs-access"));
    }
    {
        harness.model.setNotificationState(
            State::unavailable(QStringLiteral("базы уведомлений нет на этой системе")));
        auto page = makePage();
        snapshot(*page, QStringLiteral("notifications-page-unavailable"));
    }
    {
        // A full disk: the rows already written show, the banner says what waits and why.
        harness.model.setNotificationState(
            State::waiting(NotificationStatus::waitingMessage(3, 0, ENOSPC)));
        fill(4);
        auto page = makePage();
        // waitingMessage(3, 0, ENOSPC) puts the waiting count 3 and the no-space reason into one
        // sentence, as expected here.
        EXPECT_EQ(page->bannerText(),
                  QStringLiteral("Уведомления ждут записи (3): на диске нет места. Они будут "
                                 "записаны, как только это удастся."));
        snapshot(*page, QStringLiteral("notifications-page-waiting"));
    }
    {
        // Mirroring, after the recorder cleared a link another user put beside the database.
        harness.model.setNotificationState(State::running(NotificationStatus::clearedMessage(
            QStringLiteral("/run/user/1000/Quillmere/Notifications"),
            {DatabaseFiles::describe({DatabaseFiles::Untrusted::What::link,
                                      "db-wal",
                                      "/home/eve/notifications",
                                      1001,
                                      {}})})));
        fill(2);
        auto page = makePage();
        EXPECT_TRUE(page->showsBanner());
        // The cleared notice opens by naming the database's folder.
        EXPECT_TRUE(page->bannerText().startsWith(QStringLiteral("Из папки базы уведомлений")));
        snapshot(*page, QStringLiteral("notifications-page-cleared"));
    }
    {
        harness.model.setNotificationState(State::running());
        fill(30);
        auto page = makePage();
        // All 30 notes are listed, and the page scrolls to reach them.
        EXPECT_EQ(page->countText(), QStringLiteral("30"));
        snapshot(*page, QStringLiteral("notifications-page-rows"));
        // With the system set to light and the theme following it, isDark turns false, so the
        // second snapshot is filled with the light background.
        Appearance::shared().setSystemIsDark(false);
        Appearance::shared().setTheme(NotchTheme::system);
        snapshot(*page, QStringLiteral("notifications-page-rows-light"));
    }
}
