/*
 * Drives the shelf page, meaning the files tab with its drop zone and grid and the clipboard tab
 * with its rows, against a model harness with a manual clock and a fake scheduler. makePage builds
 * the page from the scheduler, the clock, a file picker, the current archiver, a thumbnail cache,
 * and a runner that does archive work at once on the calling thread. Because of that runner, an
 * archive's result or failure is already shown when archiveSelection returns. FakePicker holds the
 * page's request until a test answers it, and FailingArchiver returns a failure the test sets.
 * Notices and copy marks end only when scheduler.advance moves time. Files live in a temporary
 * folder that goes with the fixture.
 */
#include "FakeScheduler.h"
#include "ManualClock.h"
#include "ModelHarness.h"
#include "QtPrinters.h"

#include "NotchCore/Shelf/LibArchiveArchiver.h"
#include "NotchCore/Shelf/ThumbnailCache.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/State/NotchLayout.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Pages/FilePicker.h"
#include "NotchUI/Pages/ShelfPage.h"
#include "SampleTime.h"
#include "TextFit.h"
#include "WholeRows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

using namespace quillmere;
using test::start;
using namespace quillmere::test;

namespace {

// Keeps the page's ask until the test answers it as the user would.
class FakePicker final : public FilePicker {
public:
    // The requested placement is ignored. Each call is counted, and its callback is kept until
    // open() answers it or a test drops it.
    void pick(const std::optional<QRect>&, Chosen chosen) override {
        ++asked;
        pending = std::move(chosen);
    }
    // The user opens `urls` in the dialog.
    void open(const QList<QUrl>& urls) {
        // std::exchange empties `pending` before the callback runs, so an answer reaches the page
        // at most once, and a callback that asks again is not overwritten.
        if (const Chosen answer = std::exchange(pending, {})) {
            answer(urls);
        }
    }
    Chosen pending;
    int asked = 0;
};

// Fails every archive: by default with the given error number.
class FailingArchiver final : public Archiver {
public:
    // Every write fails with the kind, item name and status set on the object at the time of the
    // call, and nothing is written.
    std::optional<Failure> write(const QString&, const QString&, const QList<Source>&) override {
        return Failure{kind, itemName, status, {}};
    }
    Failure::Kind kind = Failure::Kind::archiver;
    QString itemName;
    // With the default archiver kind, status 1 shows as "Архиватор вернул код 1" in the tests
    // below.
    int status = 1;
};

class ShelfPageTest : public testing::Test, public ModelHarness {
protected:
    ShelfPageTest() : ModelHarness(start) {
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
        model.setTick(start);
        // The folder for files() is made once per fixture, inside the temporary directory.
        QDir().mkpath(files());
    }
    ~ShelfPageTest() override {
        // The page goes first, so the appearance resets below reach no page.
        page.reset();
        Appearance::shared().reset();
        Appearance::shared().setSystemIsDark(true);
    }

    ShelfPage& makePage() { return makePage(picker); }
    // Each call replaces the page that existed before. The archiver is read through `archiver` at
    // this moment, so a test points it at another archiver before calling. The runner calls
    // `done(work())` on the spot instead of on another thread.
    ShelfPage& makePage(FilePicker& with) {
        page = std::make_unique<ShelfPage>(
            model,
            ShelfPage::Environment{
                scheduler, clock, with, *archiver, thumbnails,
                [](std::function<ShelfStore::ArchiveResult()> work,
                   std::function<void(const ShelfStore::ArchiveResult&)> done) { done(work()); }});
        page->resize(440, 210);
        page->show();
        return *page;
    }

    QString files() const { return temporary.filePath(QStringLiteral("files")); }
    // Writes `bytes` to a new file under files() and returns its local URL. A failed open is
    // reported but not fatal.
    QUrl file(const QString& name, const QByteArray& bytes = "x") {
        QFile out(files() + '/' + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }
    // A 640×400 PNG with a darker band and a light disc, so its thumbnail shows something
    // recognisable in snapshots.
    QUrl image(const QString& name, QColor color) {
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(color);
        QPainter painter(&picture);
        painter.fillRect(QRect(0, 250, 640, 150), color.darker(160));
        painter.setBrush(QColor(255, 230, 140));
        painter.drawEllipse(QPoint(470, 120), 60, 60);
        painter.end();
        const QString path = files() + '/' + name;
        EXPECT_TRUE(QImageWriter(path, "png").write(picture));
        return QUrl::fromLocalFile(path);
    }

    // Sends a drag over the page and, when `drop`, drops it; answers whether the page took it.
    bool drag(const QList<QUrl>& urls, Qt::DropActions actions, bool drop,
              Qt::DropAction* chosen = nullptr) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = page->rect().center();
        QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &enter);
        // A refused enter ends the drag, as does a drag that is not meant to drop. Either way the
        // answer is whether the enter was accepted.
        if (!enter.isAccepted() || !drop) {
            return enter.isAccepted();
        }
        QDropEvent dropped(QPointF(at), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(page.get(), &dropped);
        // The action the page settled on is passed back on request, for checking that a drop
        // copies.
        if (chosen) {
            *chosen = dropped.dropAction();
        }
        return dropped.isAccepted();
    }

    QImage render() {
        // Thumbnail requests finish before painting, so the grid's cards show their pictures.
        thumbnails.waitForRequests();
        QCoreApplication::processEvents();
        QImage picture(page->size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(QColor(18, 18, 20));
        QPainter painter(&picture);
        page->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture;
    }
    void snapshot(const QString& name) {
        QString folder = qEnvironmentVariable("QUILLMERE_SNAPSHOT_DIR");
        if (folder.isEmpty()) {
            folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../snapshots");
        }
        QDir().mkpath(folder);
        EXPECT_TRUE(render().save(folder + '/' + name + QStringLiteral(".png")));
    }
    static void click(QWidget* widget) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // capturedAt is `age` seconds before `start`, so with the tick at `start` the row shows that
    // age. For example, 120 shows as "2 мин".
    ClipboardEntry entry(ClipboardEntry::Payload payload, double age,
                         std::optional<QString> source = std::nullopt) {
        ClipboardEntry out;
        out.id = QUuid::createUuid();
        out.payload = std::move(payload);
        out.capturedAt = start - age;
        out.sourceAppName = std::move(source);
        return out;
    }

    QTemporaryDir temporary;
    FakePicker picker;
    LibArchiveArchiver realArchiver;
    // Defaults to the real archiver; tests that need failures point this at a FailingArchiver and
    // build a new page.
    Archiver* archiver = &realArchiver;
    ThumbnailCache thumbnails;
    std::unique_ptr<ShelfPage> page;
};

TEST_F(ShelfPageTest, DropsTakeLocalFilesAsCopiesWhileTheFilesTabIsOn) {
    makePage();
    EXPECT_EQ(page->contentKind(), QStringLiteral("dropZone"));
    const QUrl a = file("a.txt"), b = file("b.txt"), c = file("c.txt");

    Qt::DropAction chosen = Qt::IgnoreAction;
    // Only local files are taken from a drop that mixes in a web URL, in the order dropped. The
    // drop is accepted as a copy even though a move was also offered.
    EXPECT_TRUE(drag({a, QUrl(QStringLiteral("https://example.org/x")), b},
                     Qt::CopyAction | Qt::MoveAction, true, &chosen));
    EXPECT_EQ(chosen, Qt::CopyAction) << "never a move";
    ASSERT_EQ(model.shelfItems().size(), 2);
    EXPECT_EQ(model.shelfItems()[0].url, a);
    EXPECT_EQ(model.shelfItems()[1].url, b);
    EXPECT_EQ(page->contentKind(), QStringLiteral("grid"));

    // A drag that can only move is refused; a file already there is not added twice.
    EXPECT_FALSE(drag({c}, Qt::MoveAction, true));
    EXPECT_TRUE(drag({a}, Qt::CopyAction, true));
    EXPECT_EQ(model.shelfItems().size(), 2);

    // Dropped while the clipboard tab shows: onto the shelf, the tab stays.
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    // A drop on the clipboard tab still lands on the shelf, without switching the tab.
    EXPECT_TRUE(drag({c}, Qt::CopyAction, true));
    EXPECT_EQ(model.shelfItems().size(), 3);
    EXPECT_EQ(model.shelfTab(), AppModel::ShelfTab::clipboard);

    // Only the clipboard tab on: nothing is taken.
    model.setEnabledTabs({ModuleTab::clipboard});
    // With only the clipboard tab enabled, even the drag enter is refused.
    EXPECT_FALSE(drag({file("d.txt")}, Qt::CopyAction, false));
    EXPECT_EQ(model.shelfItems().size(), 3);
}

TEST_F(ShelfPageTest, DragDataIsTheFileOrAZipMadeOnTheFirstRequest) {
    makePage();
    model.addToShelf({file("a.txt", "A"), file("b.txt", "B"), file("c.txt", "C")});
    const QList<ShelfItem> items = model.shelfItems();

    // An item outside the selection drags its own URL, and so does an unselected card while others
    // are selected.
    std::unique_ptr<QMimeData> single(page->dragData(items[0]));
    EXPECT_EQ(single->urls(), QList<QUrl>{items[0].url});

    model.setShelfSelection({items[0].id, items[1].id});
    std::unique_ptr<QMimeData> own(page->dragData(items[2]));
    EXPECT_EQ(own->urls(), QList<QUrl>{items[2].url}) << "an unselected card carries itself";

    // Archive work folders are counted in the program's cache folder under XDG_CACHE_HOME. This
    // shows whether a zip was made, and when.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Quillmere");
    const auto workFolders = [&] {
        return QDir(cache).entryList({ShelfStore::archivePrefix + '*'}, QDir::Dirs);
    };
    const qsizetype before = workFolders().size();
    // Dragging a selected card while two are selected gives mime data that makes no zip until its
    // URLs are read. The first read creates one work folder and a zip named "Полка.zip". The
    // second read returns the same URL without making another.
    std::unique_ptr<QMimeData> several(page->dragData(items[1]));
    EXPECT_EQ(workFolders().size(), before) << "nothing is zipped before the target asks";
    const QList<QUrl> zip = several->urls();
    ASSERT_EQ(zip.size(), 1);
    EXPECT_EQ(zip[0].fileName(), QStringLiteral("Полка.zip"));
    EXPECT_TRUE(QFileInfo::exists(zip[0].toLocalFile()));
    EXPECT_EQ(several->urls(), zip) << "made once";
    EXPECT_EQ(workFolders().size(), before + 1);
}

TEST_F(ShelfPageTest, ToolbarFollowsTheSelection) {
    makePage();
    model.addToShelf({file("a.txt"), file("b.txt"), file("c.txt")});
    const QList<ShelfItem> items = model.shelfItems();
    EXPECT_TRUE(page->archiveButton()->isHidden());
    EXPECT_TRUE(page->statusText().isEmpty());

    // A click on a card selects it and shows the count. The archive button appears only from two
    // selected cards, and a second click adds to the selection rather than replacing it.
    click(page->cards()[0]);
    EXPECT_EQ(page->statusText(), QStringLiteral("Выбрано: 1"));
    EXPECT_TRUE(page->archiveButton()->isHidden());
    click(page->cards()[2]);
    EXPECT_FALSE(page->archiveButton()->isHidden());
    EXPECT_TRUE(page->cards()[2]->isSelected());

    // The trash removes the selection, then everything; an empty shelf disables it.
    click(page->trashButton());
    ASSERT_EQ(model.shelfItems().size(), 1);
    EXPECT_EQ(model.shelfItems()[0].id, items[1].id);
    click(page->trashButton());
    EXPECT_TRUE(model.shelfItems().isEmpty());
    EXPECT_FALSE(page->trashButton()->isEnabled());

    // No selection count in the clipboard tab; chips count, 0 shows no number.
    model.addToShelf({file("d.txt")});
    model.toggleShelfSelection(model.shelfItems()[0].id);
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    EXPECT_TRUE(page->statusText().isEmpty());
    ASSERT_EQ(page->chips().size(), 2);
    EXPECT_EQ(page->chips()[0]->count(), 1);
    EXPECT_TRUE(page->chips()[1]->isActive());
}

TEST_F(ShelfPageTest, ArchiveActionAddsTheZipOrShowsTheProblem) {
    makePage();
    model.addToShelf({file("a.txt"), file("b.txt")});
    model.setShelfSelection({model.shelfItems()[0].id, model.shelfItems()[1].id});
    // A successful archive appends a zip item, as the third item here, and clears the selection.
    page->archiveSelection();
    EXPECT_TRUE(model.shelfSelection().isEmpty());
    ASSERT_EQ(model.shelfItems().size(), 3);
    EXPECT_EQ(model.shelfItems()[2].kind, ShelfItem::Kind::archive);
    EXPECT_EQ(model.shelfItems()[2].name, QStringLiteral("Полка.zip"));

    FailingArchiver failing;
    archiver = &failing;
    // A new page is needed because the archiver is read when the page is built.
    makePage();
    model.setShelfSelection({model.shelfItems()[0].id, model.shelfItems()[1].id});
    page->archiveSelection();
    EXPECT_EQ(page->notice(), QStringLiteral("Архиватор вернул код 1"));
    EXPECT_EQ(page->noticeLabel()->text(), QStringLiteral("Архиватор вернул код 1"));
    EXPECT_TRUE(page->noticeLine()->isVisible());
    EXPECT_EQ(page->statusText(), QStringLiteral("Выбрано: 2")) << "the count keeps its place";
    // The second failure comes 2 s after the first. When it is 0.5 s short of its own reading
    // time, the first notice's timer, which is due earlier, must not already have removed it.
    scheduler.advance(2);
    failing.status = 2;
    page->archiveSelection();
    const double reading = ShelfPage::readingSeconds(QStringLiteral("Архиватор вернул код 2"));
    scheduler.advance(reading - 0.5);
    EXPECT_EQ(page->notice(), QStringLiteral("Архиватор вернул код 2")) << "not cut short";
    scheduler.advance(0.5);
    EXPECT_FALSE(page->notice());
    EXPECT_FALSE(page->noticeLine()->isVisible());
    // A failed archive adds nothing: the shelf still holds the two files and the first zip.
    EXPECT_EQ(model.shelfItems().size(), 3);
}

// A problem that stopped an archive shows whole, on as many lines as it takes, in both languages
// and at the default and the largest size, and stays long past a glance: until it has had its
// reading time.
TEST_F(ShelfPageTest, ArchiveProblemsShowWholeAndStayToBeRead) {
    // LanguageReset puts the language back when the test ends, since the loop switches it.
    LanguageReset reset;
    FailingArchiver failing;
    archiver = &failing;
    const struct {
        const char* what;
        Archiver::Failure::Kind kind;
        QString item;
        int status;
        bool wraps;
    } problems[] = {
        {"changed", Archiver::Failure::Kind::changed,
         QStringLiteral("Отчёт за второй квартал (окончательная версия).odt"), 0, true},
        {"diskFull", Archiver::Failure::Kind::archiver, {}, ENOSPC, false},
    };
    for (const L10n::Language language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
            Appearance::shared().setScale(scale);
            for (const auto& problem : problems) {
                const std::string what = (L10n::code(language) + ' ' + rawValue(scale) + ' ' +
                                          QString::fromLatin1(problem.what))
                                             .toStdString();
                failing.kind = problem.kind;
                failing.itemName = problem.item;
                failing.status = problem.status;
                // A fresh page for each pass, built after the language, scale and failure are set,
                // on a shelf cleared so that the selection is just the two new files.
                makePage();
                page->resize(int(NotchLayout::panelWidth(Appearance::shared())), 210);
                model.clearShelf();
                model.addToShelf({file("a.txt"), file("b.txt")});
                model.setShelfSelection({model.shelfItems()[0].id, model.shelfItems()[1].id});
                page->archiveSelection();
                QCoreApplication::processEvents();
                page->layout()->activate();

                ASSERT_TRUE(page->notice()) << what;
                QLabel* label = page->noticeLabel();
                EXPECT_TRUE(label->isVisibleTo(page.get())) << what;
                EXPECT_EQ(label->text(), *page->notice()) << what;
                if (problem.kind == Archiver::Failure::Kind::changed) {
                    EXPECT_TRUE(label->text().contains(problem.item)) << what;
                }
                // Every line of the wrapped text has its room, inside the page.
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << what;
                const QRect onPage(label->mapTo(page.get(), QPoint()), label->size());
                EXPECT_TRUE(page->rect().contains(onPage)) << what;
                const QFontMetricsF metrics(label->font());
                if (problem.wraps) {
                    // To prove it wraps: the text is wider than the label, and the label is about
                    // two lines high or more, with 1 px allowed for rounding.
                    EXPECT_GT(metrics.horizontalAdvance(label->text()), label->width()) << what;
                    EXPECT_GE(label->height(), 2 * metrics.height() - 1) << what;
                }
                EXPECT_TRUE(page->noticeDismissButton()->isVisibleTo(page.get())) << what;
                snapshot(QStringLiteral("shelf-archive-problem-%1-%2-%3")
                             .arg(L10n::code(language), rawValue(scale),
                                  QString::fromLatin1(problem.what)));

                // Every notice gets at least 10 s to be read. It must survive 5 s, then survive
                // until 0.1 s before its reading time, and be gone 0.1 s later, along with its
                // line.
                const double reading = ShelfPage::readingSeconds(*page->notice());
                EXPECT_GE(reading, 10.0) << what;
                scheduler.advance(5);
                EXPECT_TRUE(page->notice()) << what << ": still there after 5 s";
                scheduler.advance(reading - 5 - 0.1);
                EXPECT_TRUE(page->notice()) << what;
                scheduler.advance(0.1);
                EXPECT_FALSE(page->notice()) << what;
                EXPECT_FALSE(page->noticeLine()->isVisibleTo(page.get())) << what;
            }
        }
    }
    // A long text is given longer to read.
    EXPECT_GT(ShelfPage::readingSeconds(QString(300, QChar('a'))),
              ShelfPage::readingSeconds(QStringLiteral("a")));
}

// The user's next step on the shelf, or the dismiss button, puts a problem away at once.
TEST_F(ShelfPageTest, AProblemGoesWithTheUsersNextStep) {
    FailingArchiver failing;
    archiver = &failing;
    makePage();
    model.addToShelf({file("a.txt"), file("b.txt"), file("c.txt")});
    const QList<ShelfItem> items = model.shelfItems();
    // Selects the first two files and archives them with the failing archiver, answering whether
    // the notice is shown.
    const auto fail = [&] {
        model.setShelfSelection({items[0].id, items[1].id});
        page->archiveSelection();
        QCoreApplication::processEvents();
        return page->notice().has_value() && page->noticeLine()->isVisible();
    };
    // Each step must put the notice away on its own: the dismiss button, a card, the add button,
    // or the clipboard chip.
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"dismiss", [&] { click(page->noticeDismissButton()); }},
        {"card", [&] { click(page->cards()[2]); }},
        {"picker", [&] { click(page->addButton()); }},
        {"tab", [&] { click(page->chips()[1]); }},
    };
    for (const auto& [what, step] : steps) {
        // Back to the files tab before each failure, since the chip step leaves the clipboard tab
        // on.
        model.setShelfTab(AppModel::ShelfTab::files);
        ASSERT_TRUE(fail()) << what;
        step();
        EXPECT_FALSE(page->notice()) << what;
        EXPECT_FALSE(page->noticeLine()->isVisible()) << what;
    }
    // Its timer, still pending, spares a later problem.
    model.setShelfTab(AppModel::ShelfTab::files);
    // The first notice is replaced by a second one 1 s before the first's reading time. When its
    // timer comes due 2 s later, the second notice, then only 2 s old, must stay.
    ASSERT_TRUE(fail());
    scheduler.advance(ShelfPage::readingSeconds(*page->notice()) - 1);
    ASSERT_TRUE(fail());
    scheduler.advance(2);
    EXPECT_TRUE(page->notice());
}

TEST_F(ShelfPageTest, PickerAddsWhatIsChosen) {
    makePage();
    click(page->addButton());
    EXPECT_EQ(picker.asked, 1);
    // Dropping the kept callback stands for a cancelled dialog: nothing reaches the shelf.
    picker.pending = {}; // cancelled
    EXPECT_TRUE(model.shelfItems().isEmpty());
    QDir(files()).mkpath("one");
    QDir(files()).mkpath("two");
    click(page->addButton());
    // Two folders and a file are opened together, giving three items, with the first taken as a
    // folder.
    picker.open({QUrl::fromLocalFile(files() + "/one"), QUrl::fromLocalFile(files() + "/two"),
                 file("f.txt")});
    ASSERT_EQ(model.shelfItems().size(), 3);
    EXPECT_EQ(model.shelfItems()[0].kind, ShelfItem::Kind::folder);
}

// The panel closes as the pointer leaves it for the file dialog, and its page goes: the page's
// click returns without waiting for the user, and what the user opens afterwards still reaches
// the shelf. The dialog opens clear of the window the page is in.
TEST_F(ShelfPageTest, FilesOpenedAfterThePageWentStillReachTheShelf) {
    // The real picker opens a real dialog, placing the page at the top centre of the screen so
    // that there is room for the dialog beside it.
    QtFilePicker live;
    makePage(live);
    page->move(page->screen()->availableGeometry().center().x() - page->width() / 2, 0);
    QCoreApplication::processEvents();
    const QRect panel = page->frameGeometry();
    const QUrl chosen = file("picked.txt");
    const auto dialog = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<FileAndFolderDialog*>(window);
                found && found->isVisible()) {
                return found;
            }
        }
        return static_cast<FileAndFolderDialog*>(nullptr);
    };
    // Runs once the event loop turns: within the click, should the dialog wait in a loop of its
    // own; it is then cancelled, so that nothing of the page runs on after it went.
    bool clicking = true;
    bool waitedInside = false;
    QObject turn;
    QTimer::singleShot(0, &turn, [&] {
        waitedInside = clicking;
        if (waitedInside && dialog()) {
            dialog()->reject();
        }
    });
    click(page->addButton());
    clicking = false;
    ASSERT_FALSE(waitedInside) << "the page's click waits for the dialog in a loop of its own";
    FileAndFolderDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    const auto text = [](const QRect& rect) {
        return QStringLiteral("%1x%2+%3+%4")
            .arg(rect.width())
            .arg(rect.height())
            .arg(rect.x())
            .arg(rect.y())
            .toStdString();
    };
    // The dialog's frame must not overlap the page's window frame.
    EXPECT_FALSE(shown->frameGeometry().intersects(panel))
        << text(shown->frameGeometry()) << " covers the page's window " << text(panel);

    // The page is destroyed and its deferred deletions run before the user answers. The accepted
    // file must then reach the model with no page left.
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shown->setDirectory(files());
    shown->selectFile(chosen.toLocalFile());
    shown->accept();
    ASSERT_EQ(model.shelfItems().size(), 1);
    EXPECT_EQ(model.shelfItems()[0].url, chosen);
    // The dialog goes with its answer; the next ask makes a new one.
    const QPointer<FileAndFolderDialog> gone(shown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(ShelfPageTest, VanishedFilesLeaveWhenThePageShows) {
    const QUrl gone = file("gone.txt");
    model.addToShelf({gone, file("kept.txt")});
    // The file is deleted before the page exists; building the page drops its item from the shelf.
    QFile::remove(gone.toLocalFile());
    makePage();
    ASSERT_EQ(model.shelfItems().size(), 1);
    EXPECT_EQ(model.shelfItems()[0].name, QStringLiteral("kept.txt"));
}

// Handing the clipboard over may wait for the X server in the event loop, where the panel may
// close and its page go: the copy still happens and nothing of the gone page is touched.
TEST_F(ShelfPageTest, APageGoneWhileTheClipboardIsHandedOverIsLeftAlone) {
    QList<QUuid> copied;
    // The handler destroys the page in the middle of a copy, as a closed panel would. The copy
    // must still be recorded, and the page must touch nothing of itself afterwards.
    model.clipboardCopyHandler = [&](const ClipboardEntry& e) {
        copied << e.id;
        page.reset();
        return true;
    };
    const ClipboardEntry only = entry(ClipboardEntry::Payload::text(QStringLiteral("слово")), 30);
    model.setClipboard({only});
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    makePage();
    ASSERT_EQ(page->rows().size(), 1);
    page->copy(only);
    EXPECT_EQ(copied, QList<QUuid>{only.id});
    EXPECT_EQ(page, nullptr);
    // The mark's timer finds no page either.
    scheduler.advance(ShelfPage::copyMarkSeconds + 1);
}

TEST_F(ShelfPageTest, CopyMarksLastTheirTimeOnTheirRow) {
    bool accepts = true;
    QList<QUuid> copied;
    model.clipboardCopyHandler = [&](const ClipboardEntry& e) {
        copied << e.id;
        return accepts;
    };
    model.setClipboard({entry(ClipboardEntry::Payload::text(QStringLiteral("https://example.org")),
                              30, QStringLiteral("Браузер")),
                        entry(ClipboardEntry::Payload::text(QStringLiteral("два слова")), 600)});
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    makePage();
    auto rows = page->rows();
    ASSERT_EQ(rows.size(), 2);
    // A text that is a URL gets the link symbol and plain text the text symbol. The source line
    // shows only for entries that have a source app.
    EXPECT_EQ(rows[0]->symbol(), QStringLiteral("link"));
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("text.alignleft"));
    EXPECT_TRUE(rows[0]->showsSource());
    EXPECT_FALSE(rows[1]->showsSource());

    // A click copies and marks the row with a checkmark and "Скопировано", hiding its source line
    // while the mark shows.
    click(rows[0]);
    EXPECT_EQ(rows[0]->symbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(rows[0]->titleText(), QStringLiteral("Скопировано"));
    EXPECT_FALSE(rows[0]->showsSource());
    scheduler.advance(0.5);
    click(rows[1]);
    EXPECT_EQ(rows[0]->symbol(), QStringLiteral("link")) << "the mark moves at once";
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("checkmark"));
    // By 1.5 s after the first click, that click's timer has run, yet row 1, clicked 1.0 s ago,
    // keeps its mark. 0.4 s later, 1.4 s after its own click, the mark is gone.
    scheduler.advance(1.0);
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("checkmark")) << "the first timer spares it";
    scheduler.advance(0.4);
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("text.alignleft"));

    // A refused copy: the amber warning, the history unchanged.
    accepts = false;
    // A refused copy still reaches the handler, which makes the third call. The row shows the
    // warning, and the history keeps both entries.
    click(rows[1]);
    EXPECT_EQ(rows[1]->symbol(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_EQ(rows[1]->titleText(), QStringLiteral("Не удалось скопировать"));
    EXPECT_EQ(model.clipboard().size(), 2);
    EXPECT_EQ(copied.size(), 3);
}

TEST_F(ShelfPageTest, RemoveButtonShowsOnHoverAndRemovesOnlyThatEntry) {
    QSet<QUuid> removed;
    model.clipboardRemoveHandler = [&](const QSet<QUuid>& ids) { removed = ids; };
    model.clipboardCopyHandler = [](const ClipboardEntry&) { return true; };
    model.setClipboard({entry(ClipboardEntry::Payload::text(QStringLiteral("a")), 10),
                        entry(ClipboardEntry::Payload::text(QStringLiteral("b")), 10)});
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    makePage();
    ClipboardRow* row = page->rows()[1];
    EXPECT_FALSE(row->ageText().isEmpty());
    // Hovering a row trades its age for the remove button.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->ageText().isEmpty());
    ASSERT_FALSE(row->removeButton()->isHidden());
    const QUuid id = row->entry().id;
    // Only the hovered row's id goes to the remove handler, and no copy mark appears.
    click(row->removeButton());
    EXPECT_EQ(removed, QSet<QUuid>{id});
    EXPECT_FALSE(page->copyMark()) << "removing copies nothing";
    EXPECT_EQ(model.clipboard().size(), 1);

    model.clearClipboard();
    // Emptying the clipboard turns the content into the empty state.
    EXPECT_EQ(page->contentKind(), QStringLiteral("clipboardEmpty"));
}

// The clipboard list and the grid of files come to rest on whole rows at their top edge as at
// their bottom, after swipes down and back up of any length.
TEST_F(ShelfPageTest, ListAndGridRestOnWholeRows) {
    // 14 clipboard entries and 14 files, enough to scroll at each page height tried.
    QList<ClipboardEntry> history;
    for (int i = 0; i < 14; ++i) {
        history << entry(ClipboardEntry::Payload::text(QStringLiteral("копия %1").arg(i)),
                         60.0 * (i + 1));
    }
    model.setClipboard(history);
    QList<QUrl> files;
    for (int i = 0; i < 14; ++i) {
        files << file(QStringLiteral("файл %1.txt").arg(i));
    }
    model.addToShelf(files);
    for (const bool clipboard : {true, false}) {
        SCOPED_TRACE(clipboard ? "clipboard" : "files");
        model.setShelfTab(clipboard ? AppModel::ShelfTab::clipboard : AppModel::ShelfTab::files);
        for (const int height : {190, 210, 260}) {
            SCOPED_TRACE("page " + std::to_string(height) + " high");
            makePage();
            page->resize(440, height);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            auto* list = page->findChild<FadingScrollView*>();
            ASSERT_TRUE(list);
            // Rows are the direct children of the scroll view's content, whether they are
            // clipboard rows or file cards.
            const auto rows = [&] {
                QList<QWidget*> out;
                for (QWidget* child :
                     list->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    out << child;
                }
                return out;
            };
            ASSERT_GE(rows().size(), 14);
            expectWholeRows(*list, rows(), "first shown");
            // Swipes of growing length down, then one back up. After each one, the list must rest
            // with whole rows at both edges.
            for (const int steps : {3, 7, 12, 30, 60}) {
                swipeList(*list, steps, -5);
                expectWholeRows(*list, rows(), "down by " + std::to_string(steps * 5));
            }
            swipeList(*list, 9, 6);
            expectWholeRows(*list, rows(), "back up");
            // Only at 210 px high, a scrolled state is saved for a visual check.
            if (height == 210) {
                swipeList(*list, 7, -5);
                snapshot(clipboard ? QStringLiteral("shelf-clipboard-scrolled")
                                   : QStringLiteral("shelf-files-scrolled"));
            }
        }
    }
}

TEST_F(ShelfPageTest, ANewCopyAddsOneRowAndTheOldestGoes) {
    QList<ClipboardEntry> history;
    for (int i = 0; i < 30; ++i) {
        history << entry(ClipboardEntry::Payload::text(QStringLiteral("копия %1").arg(i)),
                         60.0 * (i + 1));
    }
    model.setClipboard(history);
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    makePage();
    // Deferred deletions are flushed first, so rows that the page let go are not counted among its
    // children.
    const auto made = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page->findChildren<ClipboardRow*>();
    };
    const QList<ClipboardRow*> before = page->rows();
    ASSERT_EQ(before.size(), 30);
    const QList<ClipboardRow*> alive = made();
    // Guards the row of the oldest entry, which must be deleted once that entry leaves the
    // history.
    const QPointer<ClipboardRow> oldest(before.last());

    // One new entry in front and the oldest gone: the page must make exactly one row and keep the
    // other 29, shifted down by one.
    history.prepend(entry(ClipboardEntry::Payload::text(QStringLiteral("новая")), 120));
    history.removeLast();
    model.setClipboard(history);
    const QList<ClipboardRow*> after = page->rows();
    ASSERT_EQ(after.size(), 30);
    EXPECT_EQ(after.mid(1), before.mid(0, 29)) << "the other rows stay";
    EXPECT_EQ(after[0]->entry().id, history[0].id);
    EXPECT_EQ(after[0]->titleText(), QStringLiteral("новая"));
    EXPECT_EQ(after[0]->ageText(), QStringLiteral("2 мин"));
    const QList<ClipboardRow*> now = made();
    EXPECT_FALSE(oldest);
    EXPECT_EQ(now.size(), 30);
    EXPECT_EQ(std::count_if(now.cbegin(), now.cend(),
                            [&](ClipboardRow* row) { return !alive.contains(row); }),
              1);
    // On screen the new row is on top, the rest follow in order.
    QCoreApplication::processEvents();
    EXPECT_TRUE(after[0]->isVisible());
    for (qsizetype i = 1; i < after.size(); ++i) {
        EXPECT_GT(after[i]->y(), after[i - 1]->y()) << i;
    }

    // An entry brought to the top keeps its row; a tick and a hover make no row.
    history.move(5, 0);
    model.setClipboard(history);
    EXPECT_EQ(page->rows()[0], after[5]);
    model.setTick(start + 3600);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->rows()[2], &enter);
    EXPECT_TRUE(page->rows()[2]->ageText().isEmpty());
    EXPECT_FALSE(page->rows()[3]->ageText().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(made().size(), 30);
    for (ClipboardRow* row : made()) {
        EXPECT_TRUE(alive.contains(row) || row == after[0]);
    }
    EXPECT_LT(page->rows()[0]->y(), page->rows()[1]->y());

    // Fewer entries, a count of one digit: the chip is as wide as its count at once.
    model.setClipboard(history.mid(0, 9));
    EXPECT_EQ(page->rows().size(), 9);
    ASSERT_EQ(page->chips().size(), 2);
    EXPECT_EQ(page->chips()[1]->count(), 9);
    EXPECT_EQ(page->chips()[1]->width(), page->chips()[1]->sizeHint().width());
}

TEST_F(ShelfPageTest, Snapshots) {
    makePage();
    snapshot(QStringLiteral("shelf-files-empty"));

    // A drag enter with a local file puts the page in its targeted look for the snapshot. The
    // leave event takes it out again before items are added.
    QMimeData mime;
    mime.setUrls({file("x.txt")});
    QDragEnterEvent enter(page->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(page.get(), &enter);
    EXPECT_TRUE(page->isTargeted());
    snapshot(QStringLiteral("shelf-files-targeted"));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(page.get(), &leave);

    QDir(files()).mkpath("Фотографии");
    model.addToShelf({image("Закат над морем.png", QColor(220, 110, 60)),
                      image("lake.png", QColor(60, 120, 200)), file("Отчёт за квартал.pdf", "%PDF"),
                      QUrl::fromLocalFile(files() + "/Фотографии"), file("notes.txt", "hello"),
                      file("song.mp3", QByteArray(4'200'000, 'x'))});
    model.setShelfSelection({model.shelfItems()[0].id, model.shelfItems()[2].id});
    snapshot(QStringLiteral("shelf-files-grid-selected"));
    // Shows a notice directly, without an archive, to record its look over the grid.
    page->showNotice(QStringLiteral("Архиватор вернул код 1"));
    snapshot(QStringLiteral("shelf-files-grid-notice"));

    model.setClipboard(
        {entry(ClipboardEntry::Payload::text(QStringLiteral("https://example.org/docs")), 20,
               QStringLiteral("Браузер")),
         entry(
             ClipboardEntry::Payload::text(QStringLiteral("Встреча перенесена на четверг, 15:00")),
             300, QStringLiteral("Почта")),
         entry(ClipboardEntry::Payload::image(QByteArray("\x89PNG....")), 4000),
         entry(ClipboardEntry::Payload::fileURL(QUrl::fromLocalFile("/home/user/План.odt")), 90000,
               QStringLiteral("Файлы")),
         entry(ClipboardEntry::Payload::text(QStringLiteral("ещё одна строка")), 200000)});
    model.clipboardCopyHandler = [](const ClipboardEntry&) { return true; };
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    // A taller page shows more rows. Row 1 gets a copy mark and row 3 the hover, so both looks are
    // in one picture.
    page->resize(440, 300);
    click(page->rows()[1]);
    QEnterEvent hover(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(page->rows()[3], &hover);
    snapshot(QStringLiteral("shelf-clipboard-rows"));

    model.setClipboard({});
    page->resize(440, 210);
    snapshot(QStringLiteral("shelf-clipboard-empty"));
}

} // namespace

// A copy too large to keep is told in a line over the clipboard tab, shown whole at the panel's
// width in both languages and at the default and the largest size, with the history or without.
TEST_F(ShelfPageTest, ACopyTooLargeIsToldOverTheClipboardTab) {
    LanguageReset reset;
    // A rebuilt page's old parts wait hidden for their deletion.
    const auto line = [this]() -> ElidedLabel* {
        for (auto* label : page->findChildren<ElidedLabel*>(QStringLiteral("tooLarge"))) {
            if (label->isVisibleTo(page.get())) {
                return label;
            }
        }
        return nullptr;
    };
    for (const L10n::Language language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
            Appearance::shared().setScale(scale);
            // The flag and the history are cleared before the page is built, so every pass starts
            // without the line.
            model.setClipboardTooLarge(false);
            model.setClipboard({});
            model.setShelfTab(AppModel::ShelfTab::clipboard);
            makePage();
            page->resize(int(NotchLayout::panelWidth(Appearance::shared())), 210);
            EXPECT_EQ(line(), nullptr);
            // Setting the flag after the page exists must add the line, shown whole at the panel's
            // width, over the empty clipboard state.
            model.setClipboardTooLarge(true);
            QCoreApplication::processEvents();
            page->layout()->activate();
            const std::string what = (L10n::code(language) + ' ' + rawValue(scale)).toStdString();
            ElidedLabel* label = line();
            ASSERT_TRUE(label) << what;
            EXPECT_EQ(page->contentKind(), QStringLiteral("clipboardEmpty")) << what;
            EXPECT_EQ(label->shownText(), label->text()) << what;
            EXPECT_TRUE(test::showsFitted(label->text(), label->shownText(),
                                          QFontMetricsF(label->font()), label->width()))
                << what;
            snapshot(QStringLiteral("shelf-clipboard-too-large-%1-%2")
                         .arg(L10n::code(language), rawValue(scale)));
        }
    }

    // Over the history, until the notice goes.
    model.setClipboard(
        {entry(ClipboardEntry::Payload::text(QStringLiteral("Встреча перенесена на четверг")), 300,
               QStringLiteral("Почта")),
         entry(ClipboardEntry::Payload::image(QByteArray("\x89PNG....")), 4000)});
    QCoreApplication::processEvents();
    EXPECT_TRUE(line());
    EXPECT_EQ(page->rows().size(), 2);
    snapshot(QStringLiteral("shelf-clipboard-too-large-rows"));
    model.setShelfTab(AppModel::ShelfTab::files);
    EXPECT_EQ(line(), nullptr) << "the files tab";
    model.setShelfTab(AppModel::ShelfTab::clipboard);
    model.setClipboardTooLarge(false);
    EXPECT_EQ(line(), nullptr);
    EXPECT_EQ(page->rows().size(), 2);
}

// The toolbar's status shows whole when there is room beside the chips and buttons, in both
// languages and at the default and the largest size.
TEST_F(ShelfPageTest, SelectionCountShowsWholeWithRoomToSpare) {
    LanguageReset reset;
    for (const L10n::Language language : {L10n::Language::russian, L10n::Language::english}) {
        L10n::setLanguage(language);
        for (const PanelScale scale : {PanelScale::regular, PanelScale::large}) {
            Appearance::shared().setScale(scale);
            makePage();
            page->resize(int(NotchLayout::panelWidth(Appearance::shared())), 210);
            // The shelf is refilled on each pass so the count is always 2, and the status text
            // must end in that digit, shown whole.
            model.clearShelf();
            model.addToShelf({file("a.txt"), file("b.txt")});
            model.setShelfSelection({model.shelfItems()[0].id, model.shelfItems()[1].id});
            QCoreApplication::processEvents();
            page->layout()->activate();
            auto* status = page->findChild<ElidedLabel*>(QStringLiteral("status"));
            ASSERT_TRUE(status);
            const std::string what = (L10n::code(language) + ' ' + rawValue(scale)).toStdString();
            EXPECT_TRUE(status->text().endsWith(QLatin1String("2"))) << what;
            EXPECT_EQ(status->shownText(), status->text()) << what;
            EXPECT_TRUE(test::showsFitted(status->text(), status->shownText(),
                                          QFontMetricsF(status->font()), status->width()))
                << what;
            snapshot(
                QStringLiteral("shelf-selection-%1-%2").arg(L10n::code(language), rawValue(scale)));
        }
    }
}
