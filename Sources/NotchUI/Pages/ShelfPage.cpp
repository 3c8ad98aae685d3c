/*
 * Shows the shelf in two tabs, files and clipboard, under a toolbar of tab chips, a selection
 * count and archive, add and trash buttons, with a dismissable notice line for failures. Model
 * signals lead to rebuildContent(). It either rebuilds the content area as a drop zone, a
 * three-column grid of cards or a placeholder, or reconciles the rows of a clipboard list already
 * shown, in place, through syncRows(). Files dropped on the page are added as copies, and a card
 * dragged out carries either its own URL or a zip made on demand. Archiving a selection runs off
 * the main thread through the environment's runArchive; the scheduler, clock, picker, archiver and
 * thumbnails all come from the Environment given at construction.
 */
#include "NotchUI/Pages/ShelfPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Shelf/LibArchiveArchiver.h"
#include "NotchCore/Shelf/ThumbnailCache.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/Clock.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/Log.h"
#include "NotchCore/Support/QtScheduler.h"
#include "NotchCore/Support/Scheduler.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchCore/Support/SystemClock.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Pages/FilePicker.h"
#include "NotchUI/Pages/FollowTicks.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>

namespace quillmere {

namespace {

// Sizes go through Appearance::fontSize, as every other text size on the page does.
QFont pageFont(double size, QFont::Weight weight) {
    return Fonts::font(Appearance::shared().fontSize(size), weight);
}

// What a drag of several items carries: a zip of them, written when the drop target first asks
// for the file, and then handed to every later request.
class ArchiveMimeData final : public QMimeData {
public:
    // Keeps its own copies of the item lists; the archive is not made until retrieveData() is
    // first asked for the URI list.
    ArchiveMimeData(QList<ShelfItem> items, QList<ShelfItem> keeping, Archiver& archiver,
                    Clock& clock)
        : items_(std::move(items)), keeping_(std::move(keeping)), archiver_(archiver),
          clock_(clock) {}

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override {
        return type == QStringLiteral("text/uri-list");
    }

protected:
    // const by the QMimeData interface, which is why built_ and zip_ are mutable. built_ is set
    // before archiving, so a failed archive is tried once only: every later request finds zip_
    // empty and gets a null variant, and the drop target receives no file.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != QStringLiteral("text/uri-list")) {
            return {};
        }
        if (!built_) {
            built_ = true;
            const ShelfStore::ArchiveResult result =
                ShelfStore::archive(items_, std::nullopt, keeping_, archiver_, clock_.now());
            if (result.zipPath) {
                zip_ = QUrl::fromLocalFile(*result.zipPath);
            } else if (result.error) {
                qCCritical(Log::shelf()).noquote() << QStringLiteral("Архивация не удалась: %1")
                                                          .arg(result.error->errorDescription());
            }
        }
        if (zip_.isEmpty()) {
            return {};
        }
        // The URI list is handed back as a list of QUrl variants holding the one zip.
        return QVariant(QList<QVariant>{QVariant(zip_)});
    }

private:
    QList<ShelfItem> items_;
    QList<ShelfItem> keeping_;
    Archiver& archiver_;
    Clock& clock_;
    mutable bool built_ = false;
    mutable QUrl zip_;
};

// The dashed accent frame over the grid while a drag hovers.
class TargetFrame final : public QWidget {
public:
    explicit TargetFrame(QWidget* parent) : QWidget(parent) {
        // Clicks fall through to the cards and the scroll view beneath the frame.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::accent(), 1);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        const double radius = Appearance::shared().innerRadius(12);
        // Inset by half a pixel so the one-pixel pen lies on pixel centres inside the widget; the
        // radius shrinks by the same half pixel to follow the inset edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5,
                                radius - 0.5);
    }
};

// The warning triangle in front of a line that tells of a problem, in `colour`.
QLabel* warningSymbol(QWidget* parent, const QColor& colour, qreal ratio) {
    // ratio is the device pixel ratio the image is drawn at.
    auto* symbol = new QLabel(parent);
    symbol->setPixmap(
        QPixmap::fromImage(SymbolIcon::image(QStringLiteral("exclamationmark.triangle"),
                                             Appearance::shared().fontSize(11), colour, ratio)));
    return symbol;
}

// The line over the clipboard tab telling that the latest copy was not kept.
QWidget* tooLargeLine(QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        warningSymbol(line, Palette::warning(), parent ? parent->devicePixelRatioF() : 1.0), 0,
        Qt::AlignVCenter);
    auto* text = new ElidedLabel(pageFont(11, QFont::Normal), Palette::textSecondary(),
                                 Qt::ElideRight, line);
    text->setObjectName(QStringLiteral("tooLarge"));
    text->setText(L10n::text(QStringLiteral("clipboard.tooLarge"),
                             QStringLiteral("Последняя копия слишком большая — не сохранена")));
    row->addWidget(text, 1, Qt::AlignVCenter);
    return line;
}

} // namespace

ShelfPage::Environment ShelfPage::Environment::live() {
    // The picker holds its dialog, a widget: it goes with the application.
    static QtFilePicker* pickerSlot = nullptr;
    // The function-local statics mean every call to live() hands out the same picker and archiver.
    QtFilePicker& picker = ApplicationLifetime::own(pickerSlot, [] { return new QtFilePicker; });
    static LibArchiveArchiver archiver;
    return {
        QtScheduler::shared(),
        SystemClock::shared(),
        picker,
        archiver,
        ThumbnailCache::shared(),
        [](std::function<ShelfStore::ArchiveResult()> work,
           std::function<void(const ShelfStore::ArchiveResult&)> done) {
            // work() runs on a pool thread; the result is copied into the posted closure, and
            // done() runs on the main thread, where it may touch widgets and the model.
            QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)] {
                const ShelfStore::ArchiveResult result = work();
                SerialQueue::toMain(QCoreApplication::instance(), [done, result] { done(result); });
            });
        }};
}

ShelfPage::ShelfPage(AppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), model_(model), env_(std::move(environment)) {
    // Without accepting drops, none of the drag events below would reach the page.
    setAcceptDrops(true);
    build();
    connect(&model_, &AppModel::shelfItemsChanged, this, &ShelfPage::rebuildContent);
    connect(&model_, &AppModel::shelfTabChanged, this, &ShelfPage::rebuildContent);
    connect(&model_, &AppModel::clipboardChanged, this, &ShelfPage::rebuildContent);
    connect(&model_, &AppModel::clipboardTooLargeChanged, this, &ShelfPage::rebuildContent);
    connect(&model_, &AppModel::enabledTabsChanged, this, &ShelfPage::rebuildContent);
    connect(&model_, &AppModel::shelfSelectionChanged, this, &ShelfPage::refreshSelection);
    // refreshRows passes model_.tick() to each row, so following the ticks updates the rows
    // without rebuilding the list.
    followTicks(this, model_, NotchPage::shelf, [this] { refreshRows(); });
}

void ShelfPage::build() {
    auto* page = new QVBoxLayout(this);
    const int pad = qRound(Metric::hPad());
    page->setContentsMargins(pad, 0, pad, 0);
    page->setSpacing(qRound(Appearance::shared().padding(8)));

    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(qRound(Metric::toolbarHeight()));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    chipBox_ = new QWidget(toolbar);
    auto* chipRow = new QHBoxLayout(chipBox_);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    bar->addWidget(chipBox_);
    bar->addStretch(1);
    status_ = new ElidedLabel(pageFont(11, QFont::Normal), Palette::textSecondary(), Qt::ElideRight,
                              toolbar);
    status_->setObjectName(QStringLiteral("status"));
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->addWidget(status_, 0, Qt::AlignVCenter);
    // Every toolbar button shares size, weight and colour; only its symbol and action differ.
    const auto button = [toolbar](const char* symbol, std::function<void()> action) {
        return new GlyphButton(QString::fromLatin1(symbol), 12, QFont::Medium,
                               Palette::textSecondary(), false, std::move(action), toolbar);
    };
    archive_ = button("archivebox", [this] { archiveSelection(); });
    add_ = button("plus", [this] { pickFiles(); });
    // Trash acts on the current tab: on the clipboard tab it empties the clipboard; on files it
    // removes the selection if there is one, otherwise every shelf item.
    trash_ = button("trash", [this] {
        dismissNotice();
        if (model_.shelfTab() == AppModel::ShelfTab::clipboard) {
            model_.clearClipboard();
        } else if (!model_.shelfSelection().isEmpty()) {
            model_.removeFromShelf(model_.shelfSelection());
        } else {
            model_.clearShelf();
        }
    });
    // The three buttons sit right of the stretch and the status label, in this order.
    for (GlyphButton* glyph : {archive_, add_, trash_}) {
        bar->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    page->addWidget(toolbar);

    // A problem, whole on as many lines as it needs, with a button to put it away.
    noticeLine_ = new QWidget(this);
    noticeLine_->setObjectName(QStringLiteral("notice"));
    auto* noticeRow = new QHBoxLayout(noticeLine_);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(6);
    // The symbol takes the danger colour, like the text below, unlike the warning colour of the
    // too-large line.
    QLabel* noticeSymbol = warningSymbol(noticeLine_, Palette::danger(), devicePixelRatioF());
    noticeRow->addWidget(noticeSymbol, 0, Qt::AlignTop);
    noticeText_ = new QLabel(noticeLine_);
    noticeText_->setFont(pageFont(11, QFont::Normal));
    // Plain text keeps an error description from being read as markup; word wrap lets a long one
    // take as many lines as it needs.
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setWordWrap(true);
    noticeText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette noticeColors = noticeText_->palette();
    noticeColors.setColor(QPalette::WindowText, Palette::danger());
    noticeText_->setPalette(noticeColors);
    noticeRow->addWidget(noticeText_, 1, Qt::AlignTop);
    noticeDismiss_ = new GlyphButton(
        QStringLiteral("xmark"), 9, QFont::Medium, Palette::textTertiary(), false,
        [this] { dismissNotice(); }, noticeLine_);
    noticeDismiss_->setObjectName(QStringLiteral("dismissNotice"));
    noticeDismiss_->setToolTip(
        L10n::text(QStringLiteral("shelf.notice.dismiss"), QStringLiteral("Скрыть")));
    noticeDismiss_->setAccessibleName(noticeDismiss_->toolTip());
    noticeRow->addWidget(noticeDismiss_, 0, Qt::AlignTop);
    // The symbol and the first line sit level with the middle of the button.
    const int lift = std::max(0, qRound((noticeDismiss_->sizeHint().height() -
                                         QFontMetricsF(noticeText_->font()).height()) /
                                        2));
    noticeText_->setContentsMargins(0, lift, 0, 0);
    noticeSymbol->setContentsMargins(0, lift, 0, 0);
    // Stays hidden until showNotice().
    noticeLine_->hide();
    page->addWidget(noticeLine_);

    content_ = new QWidget(this);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(8);
    page->addWidget(content_, 1);
    // First fill of the content; it also builds the chips through syncChips().
    rebuildContent();
}

void ShelfPage::syncChips() {
    // The chips follow the enabled tabs; their counts are set with the toolbar.
    const QList<AppModel::ShelfTab> tabs = model_.shelfTabs();
    // chips_ is empty on the first call, so the chips are built then even when the tab list equals
    // chipTabs_.
    if (tabs == chipTabs_ && !chips_.isEmpty()) {
        return;
    }
    chipTabs_ = tabs;
    // Later: a chip may be rebuilt from its own click.
    for (ShelfTabChip* chip : std::as_const(chips_)) {
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    for (AppModel::ShelfTab tab : tabs) {
        // The chip's object name carries the tab's raw value, which refreshToolbar() reads back to
        // tell a files chip from a clipboard one.
        auto* chip = new ShelfTabChip(symbol(tab), title(tab), chipBox_);
        chip->setObjectName(rawValue(tab));
        connect(chip, &QAbstractButton::clicked, this, [this, tab] {
            dismissNotice();
            model_.setShelfTab(tab);
        });
        chipBox_->layout()->addWidget(chip);
        chip->show();
        chips_.append(chip);
    }
}

void ShelfPage::clearContent() {
    // takeAt(0) empties the layout front to back until it returns null; each widget is hidden at
    // once and deleted later, and each layout item is deleted now.
    while (QLayoutItem* item = contentLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These pointed into the content just taken away; clearing them keeps setTargeted(),
    // rebuildContent() and refreshRows() off widgets waiting for deletion.
    gridOverlay_ = nullptr;
    dropZone_ = nullptr;
    tooLarge_ = nullptr;
    clipList_ = nullptr;
    clipColumn_ = nullptr;
    clipRows_.clear();
}

void ShelfPage::rebuildContent() {
    syncChips();
    const bool clipboard = model_.shelfTab() == AppModel::ShelfTab::clipboard;
    // The in-place path needs the clipboard tab, a non-empty clipboard and a list already built; a
    // switch from files, an emptied clipboard or a first build all fall through to a full rebuild.
    if (clipboard && !model_.clipboard().isEmpty() && clipList_) {
        // The clipboard list stays: a new copy adds one row and the oldest may go.
        if (model_.clipboardTooLarge() != (tooLarge_ != nullptr)) {
            if (tooLarge_) {
                contentLayout_->removeWidget(tooLarge_);
                tooLarge_->hide();
                tooLarge_->deleteLater();
                tooLarge_ = nullptr;
            } else {
                tooLarge_ = tooLargeLine(content_);
                contentLayout_->insertWidget(0, tooLarge_);
                tooLarge_->show();
            }
        }
        // Only the rows made or re-bound take the marks and the time; the others have them.
        for (ClipboardRow* row : syncRows()) {
            row->configure(copyMark_, hoveredEntry_ == row->entry().id, model_.tick());
        }
        refreshToolbar();
        return;
    }
    clearContent();

    if (clipboard) {
        if (model_.clipboardTooLarge()) {
            tooLarge_ = tooLargeLine(content_);
            contentLayout_->addWidget(tooLarge_);
        }
        if (model_.clipboard().isEmpty()) {
            contentKind_ = QStringLiteral("clipboardEmpty");
            contentLayout_->addWidget(new ShelfPlaceholder(
                QStringLiteral("doc.on.clipboard"),
                L10n::text(QStringLiteral("clipboard.empty"), QStringLiteral("Буфер пуст")),
                L10n::text(QStringLiteral("clipboard.empty.hint"),
                           QStringLiteral("Скопируйте что-нибудь — появится здесь")),
                content_));
        } else {
            contentKind_ = QStringLiteral("clipboard");
            // Built without a parent and handed to the FadingScrollView below.
            clipList_ = new QWidget;
            clipColumn_ = new QVBoxLayout(clipList_);
            clipColumn_->setContentsMargins(0, 0, 0, 0);
            clipColumn_->setSpacing(6);
            clipColumn_->addStretch(1);
            // The list is not shown yet, so syncRows() leaves its new rows to be shown along with
            // it.
            syncRows();
            contentLayout_->addWidget(new FadingScrollView(
                18, clipList_, content_, FadingScrollView::Scrolling::moved, &env_.scheduler));
        }
    } else if (model_.shelfItems().isEmpty()) {
        contentKind_ = QStringLiteral("dropZone");
        dropZone_ = new ShelfDropZone(content_);
        // A drag already hovering keeps its look across the rebuild.
        dropZone_->setTargeted(targeted_);
        contentLayout_->addWidget(dropZone_);
    } else {
        contentKind_ = QStringLiteral("grid");
        auto* holder = new QWidget(content_);
        auto* stack = new QGridLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        auto* cells = new QWidget;
        auto* grid = new QGridLayout(cells);
        grid->setContentsMargins(0, 0, 0, 2);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(qRound(Appearance::shared().padding(10)));
        // Three equal columns with a small minimum width; the cards' Ignored horizontal policy
        // lets their widths follow the columns rather than their own size hints.
        for (int column = 0; column < 3; ++column) {
            grid->setColumnStretch(column, 1);
            grid->setColumnMinimumWidth(column, 10);
        }
        int index = 0;
        for (const ShelfItem& item : model_.shelfItems()) {
            auto* card = new ShelfCard(item, model_.shelfSelection().contains(item.id),
                                       env_.thumbnails, cells);
            card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            const QUuid id = item.id;
            card->onClick = [this, id] {
                dismissNotice();
                model_.toggleShelfSelection(id);
            };
            card->onDrag = [this, item] { startDrag(item); };
            // Items fill row by row: index 4 lands in row 1, column 1.
            grid->addWidget(card, index / 3, index % 3, Qt::AlignTop);
            ++index;
        }
        // The stretch goes to the first row after the cards so they stay at the top: 7 cards fill
        // rows 0 to 2 and (7 + 2) / 3 = 3; 6 cards fill rows 0 and 1, and the stretch goes to row
        // 2.
        grid->setRowStretch((index + 2) / 3, 1);
        stack->addWidget(new FadingScrollView(18, cells, holder, FadingScrollView::Scrolling::moved,
                                              &env_.scheduler),
                         0, 0);
        // The frame shares cell 0,0 with the scroll view, so it lies over the grid; it shows only
        // while a drag is targeted.
        gridOverlay_ = new TargetFrame(holder);
        stack->addWidget(gridOverlay_, 0, 0);
        gridOverlay_->setVisible(targeted_);
        contentLayout_->addWidget(holder);
    }
    // Shown now rather than on the next pass of the event loop, so the page is complete at once.
    for (int i = 0; i < contentLayout_->count(); ++i) {
        if (QWidget* widget = contentLayout_->itemAt(i)->widget()) {
            widget->show();
        }
    }
    refreshToolbar();
    // After a full rebuild every row is configured, not only the touched ones.
    refreshRows();
}

void ShelfPage::refreshToolbar() {
    const bool files = model_.shelfTab() == AppModel::ShelfTab::files;
    for (ShelfTabChip* chip : std::as_const(chips_)) {
        // Any chip whose name is not the files raw value counts as the clipboard chip.
        const bool isFiles = chip->objectName() == rawValue(AppModel::ShelfTab::files);
        const AppModel::ShelfTab tab =
            isFiles ? AppModel::ShelfTab::files : AppModel::ShelfTab::clipboard;
        chip->configure(
            model_.shelfTab() == tab,
            static_cast<int>(isFiles ? model_.shelfItems().size() : model_.clipboard().size()));
    }
    // A count of other digits makes a chip wider or narrower: laid out at once, as a new chip is
    // when it is shown.
    for (QWidget* widget = chipBox_; widget; widget = widget->parentWidget()) {
        if (QLayout* layout = widget->layout()) {
            layout->activate();
        }
        if (widget == this) {
            break;
        }
    }
    status_->setText(statusText());
    status_->setVisible(!status_->text().isEmpty());
    // The archive button appears only on the files tab with two or more items selected, the same
    // bound archiveSelection() checks.
    archive_->setVisible(files && model_.shelfSelection().size() >= 2);
    add_->setVisible(files);
    // Trash is enabled whenever the current tab has anything to remove.
    trash_->setEnabled(files ? !model_.shelfItems().isEmpty() : !model_.clipboard().isEmpty());
}

QString ShelfPage::statusText() const {
    // Empty on the clipboard tab or without a selection, which hides the status label; otherwise
    // the label text is followed by the count, so three selected items add "3".
    if (model_.shelfTab() == AppModel::ShelfTab::files && !model_.shelfSelection().isEmpty()) {
        return L10n::text(QStringLiteral("shelf.selected"), QStringLiteral("Выбрано: ")) +
               QString::number(model_.shelfSelection().size());
    }
    return {};
}

void ShelfPage::refreshSelection() {
    // Only the selected look of the existing cards changes; the grid is not rebuilt.
    for (ShelfCard* card : cards()) {
        card->setSelected(model_.shelfSelection().contains(card->item().id));
    }
    refreshToolbar();
}

void ShelfPage::refreshRows() {
    for (ClipboardRow* row : std::as_const(clipRows_)) {
        row->configure(copyMark_, hoveredEntry_ == row->entry().id, model_.tick());
    }
}

void ShelfPage::refreshRow(const QUuid& id) {
    for (ClipboardRow* row : std::as_const(clipRows_)) {
        if (row->entry().id == id) {
            row->configure(copyMark_, hoveredEntry_ == id, model_.tick());
        }
    }
}

ClipboardRow* ShelfPage::makeRow(const ClipboardEntry& entry) {
    auto* row = new ClipboardRow(entry, clipList_);
    // The row's entry at the time: a row is re-bound when its entry changes.
    row->onClick = [this, row] {
        // Held by value before copy() runs, since copy may wait in the event loop, where the row
        // could be deleted.
        const ClipboardEntry entry = row->entry();
        copy(entry);
    };
    row->onRemove = [this, row] { model_.removeFromClipboard({row->entry().id}); };
    // Tracks one hovered entry. Moving from row A to row B: B's enter sets B and refreshes A and
    // B; A's later leave finds B hovered, leaves it, and refreshes A only.
    row->onHover = [this, row](bool inside) {
        const QUuid id = row->entry().id;
        const std::optional<QUuid> was = hoveredEntry_;
        if (inside) {
            hoveredEntry_ = id;
        } else if (hoveredEntry_ == id) {
            hoveredEntry_.reset();
        }
        if (was && was != hoveredEntry_) {
            refreshRow(*was);
        }
        refreshRow(id);
    };
    return row;
}

QList<ClipboardRow*> ShelfPage::syncRows() {
    // touched collects only the rows created or re-bound, for the caller to configure.
    QList<ClipboardRow*> touched;
    QHash<QUuid, ClipboardRow*> byId;
    for (ClipboardRow* row : std::as_const(clipRows_)) {
        byId.insert(row->entry().id, row);
    }
    QList<ClipboardRow*> rows;
    rows.reserve(model_.clipboard().size());
    for (const ClipboardEntry& entry : model_.clipboard()) {
        // take removes the match, so what remains in byId afterwards are the rows whose entries
        // have left the model.
        ClipboardRow* row = byId.take(entry.id);
        if (!row) {
            row = makeRow(entry);
            touched << row;
        } else if (!(row->entry() == entry)) {
            row->setEntry(entry);
            touched << row;
        }
        rows << row;
    }
    for (ClipboardRow* gone : std::as_const(byId)) {
        clipColumn_->removeWidget(gone);
        // A hover on a removed row must not outlive it.
        if (hoveredEntry_ == gone->entry().id) {
            hoveredEntry_.reset();
        }
        // Later: the click that removed the entry may still be on its way to the row.
        gone->hide();
        gone->deleteLater();
    }
    // Mostly one row comes in at the top: the rows after it are in place already.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        ClipboardRow* row = rows[i];
        // The column's stretch was added first and rows are inserted before it, so it stays last
        // and keeps the rows at the top. Example: a new entry N above [A, B] gives [N, A, B]; N is
        // not in the column yet, so it is inserted at 0, and A and B already stand at 1 and 2.
        if (clipColumn_->indexOf(row) != i) {
            clipColumn_->removeWidget(row);
            clipColumn_->insertWidget(static_cast<int>(i), row);
        }
        // A row made on a list already shown is shown by hand; on a new list, with it.
        if (!row->isVisible() && clipList_->isVisible()) {
            row->show();
        }
    }
    // The new order replaces the old list; rows() and refreshRows() read it.
    clipRows_ = rows;
    return touched;
}

QList<ShelfCard*> ShelfPage::cards() const {
    QList<ShelfCard*> out;
    for (ShelfCard* card : content_->findChildren<ShelfCard*>()) {
        // clearContent() hides the old widgets before their deferred deletion, so this check keeps
        // their cards out.
        if (card->isVisibleTo(content_)) {
            out.append(card);
        }
    }
    return out;
}

QList<ClipboardRow*> ShelfPage::rows() const {
    return clipRows_;
}

// ---- Files

QList<QUrl> ShelfPage::acceptedFiles(const QMimeData* mime, Qt::DropActions actions) const {
    // Nothing is accepted unless the data has URLs, the source allows a copy and the files tab is
    // enabled.
    if (!mime || !mime->hasUrls() || !(actions & Qt::CopyAction) ||
        !model_.shelfTabs().contains(AppModel::ShelfTab::files)) {
        return {};
    }
    QList<QUrl> files;
    for (const QUrl& url : mime->urls()) {
        // Only local files with a path pass; a dropped web link is left out, and if nothing is
        // left the drag is refused.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            files.append(url);
        }
    }
    return files;
}

void ShelfPage::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptedFiles(event->mimeData(), event->possibleActions()).isEmpty()) {
        event->ignore();
        return;
    }
    // Only ever a copy: a move would let the source delete the file the shelf points at.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void ShelfPage::dragMoveEvent(QDragMoveEvent* event) {
    if (acceptedFiles(event->mimeData(), event->possibleActions()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ShelfPage::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    // The target look is cleared however the drag leaves.
    setTargeted(false);
}

void ShelfPage::dropEvent(QDropEvent* event) {
    // Cleared first, so the frame goes even on a drop that is then refused.
    setTargeted(false);
    // The file list is worked out again from the drop's own data.
    const QList<QUrl> files = acceptedFiles(event->mimeData(), event->possibleActions());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    dismissNotice();
    model_.addToShelf(files);
}

void ShelfPage::setTargeted(bool targeted) {
    // Kept so that content rebuilt during a drag starts in the same state.
    targeted_ = targeted;
    if (dropZone_) {
        dropZone_->setTargeted(targeted);
    }
    if (gridOverlay_) {
        gridOverlay_->setVisible(targeted);
        // Raised so it stays above the scroll view that shares its cell.
        gridOverlay_->raise();
    }
}

QMimeData* ShelfPage::dragData(const ShelfItem& item) {
    // The model decides the kind: an archive drag carries the items the model names plus the whole
    // shelf, and any other drag carries the one item's URL.
    const ShelfDrag drag = model_.dragging(item);
    if (drag.kind == ShelfDrag::Kind::archive) {
        return new ArchiveMimeData(drag.items, model_.shelfItems(), env_.archiver, env_.clock);
    }
    auto* mime = new QMimeData;
    mime->setUrls({item.url});
    return mime;
}

void ShelfPage::startDrag(const ShelfItem& item) {
    // The drag runs an event loop of its own, in which the panel may close and the page go: it
    // belongs to the page's window (the notch's, which lives as long as the program), its data
    // reaches only the environment's services, and nothing here runs after it.
    auto* drag = new QDrag(window());
    // QDrag takes ownership of the mime data.
    drag->setMimeData(dragData(item));
    // Copy only: whatever the target does, the file stays where it is.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ShelfPage::archiveSelection() {
    const QList<ShelfItem> selected = model_.selectedShelfItems();
    // Needs at least two selected items, as the archive button does, and a runArchive to run them
    // on.
    if (selected.size() < 2 || !env_.runArchive) {
        return;
    }
    dismissNotice();
    // Everything the worker needs is taken now, by value, and the clock is read here on the main
    // thread, so the work closure reaches neither the page nor the model.
    const QList<ShelfItem> all = model_.shelfItems();
    Archiver* archiver = &env_.archiver;
    const Date now = env_.clock.now();
    const QPointer<ShelfPage> self(this);
    AppModel* model = &model_;
    const QPointer<AppModel> liveModel(model);
    env_.runArchive(
        [selected, all, archiver, now] {
            return ShelfStore::archive(selected, std::nullopt, all, *archiver, now);
        },
        [self, liveModel](const ShelfStore::ArchiveResult& result) {
            if (result.zipPath) {
                if (liveModel) {
                    liveModel->setShelfSelection({});
                    liveModel->addToShelf({QUrl::fromLocalFile(*result.zipPath)});
                }
                return;
            }
            const QString problem = result.error ? result.error->errorDescription() : QString();
            qCCritical(Log::shelf()).noquote()
                << QStringLiteral("Архивация не удалась: %1").arg(problem);
            if (self) {
                self->showNotice(problem);
            }
        });
}

void ShelfPage::showNotice(const QString& notice) {
    notice_ = notice;
    noticeText_->setText(notice);
    noticeLine_->show();
    // A newer notice takes the older one's place and its own full time.
    noticeTimer_.cancel();
    const QPointer<ShelfPage> self(this);
    // The timer holds only a QPointer, so a page gone before it fires is left untouched.
    noticeTimer_ = env_.scheduler.after(readingSeconds(notice), [self] {
        if (self) {
            self->dismissNotice();
        }
    });
}

void ShelfPage::dismissNotice() {
    // The timer is cancelled and reset even when no notice is showing; with nothing shown the call
    // ends there.
    noticeTimer_.cancel();
    noticeTimer_ = {};
    if (!notice_) {
        return;
    }
    notice_.reset();
    noticeLine_->hide();
    noticeText_->clear();
}

double ShelfPage::readingSeconds(const QString& notice) {
    // About fifteen characters a second, after a moment to notice the line at all.
    constexpr double charactersPerSecond = 15;
    constexpr double noticing = 4;
    // Example: 60 characters give 4 + 60 / 15 = 8 seconds, and never less than noticeSeconds.
    return std::max(noticeSeconds, noticing + double(notice.size()) / charactersPerSecond);
}

void ShelfPage::pickFiles() {
    dismissNotice();
    // The dialog outlives the page (the panel closes as the pointer leaves for it): what the
    // user chooses goes to the model, which lives as long as the program.
    const QPointer<AppModel> model(&model_);
    const QWidget* panel = window();
    // The panel's frame is passed only while the panel is on screen, otherwise no rectangle.
    env_.picker.pick(panel->isVisible() ? std::optional<QRect>(panel->frameGeometry())
                                        : std::nullopt,
                     [model](const QList<QUrl>& urls) {
                         if (model) {
                             model->addToShelf(urls);
                         }
                     });
}

void ShelfPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the page is shown, the model refreshes the shelf.
    model_.refreshShelf();
}

// ---- Clipboard

void ShelfPage::copy(const ClipboardEntry& entry) {
    // Handing the clipboard over may wait for the X server in the event loop, where the panel
    // may close and the page go: after it, the page carries on only if it is still there.
    const QPointer<ShelfPage> self(this);
    const QUuid copied = entry.id;
    const bool ok = model_.copyToPasteboard(entry);
    if (!self) {
        return;
    }
    // The mark records which entry was copied and whether the copy worked; refreshRows() passes it
    // to every row.
    copyMark_ = ClipboardRow::Mark{copied, ok};
    refreshRows();
    // The timer clears the mark only if it still belongs to this copy, so an earlier copy's timer
    // cannot clear a later copy's mark.
    env_.scheduler.after(copyMarkSeconds, [self, copied] {
        if (self && self->copyMark_ && self->copyMark_->id == copied) {
            self->copyMark_.reset();
            self->refreshRows();
        }
    });
}

QString ShelfPage::text(const ClipboardRow::Mark& mark) {
    // ok picks the copied text, otherwise the failure text.
    return mark.ok ? L10n::text(QStringLiteral("clipboard.copied"), QStringLiteral("Скопировано"))
                   : L10n::text(QStringLiteral("clipboard.copyFailed"),
                                QStringLiteral("Не удалось скопировать"));
}

} // namespace quillmere
