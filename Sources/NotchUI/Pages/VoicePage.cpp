/*
 * Builds and refreshes the voice page: a toolbar with the entry count and a clear button, a status
 * row (record or stop, title, hotkey hint under a level bar, cancel), an error row, a model
 * notice, a banner for dictations not yet saved, and either a placeholder or the scrolled history.
 * DictationRow shows one entry as a RemovableRow; it reads the hovered entry and the copy mark
 * from the page, so both states live on the page and each row only draws them. Model signals drive
 * the refresh methods, and each of them ends by refitting the placeholder. build() has to run
 * before any refresh, because every refresh uses the widgets it makes; restyle() throws those
 * widgets away and builds them again.
 */
#include "NotchUI/Pages/VoicePage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/DictationFileProblem.h"
#include "NotchCore/Voice/ModelAdvice.h"
#include "NotchCore/Voice/VoiceErrorTitle.h"
#include "NotchCore/Voice/VoiceHint.h"
#include "NotchUI/Components/BannerRow.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/FadingScrollView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/LevelBar.h"
#include "NotchUI/Components/ShownPath.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Components/TextLink.h"
#include "NotchUI/Design/AnimatedValue.h"
#include "NotchUI/Design/ColorMix.h"
#include "NotchUI/Design/Metric.h"
#include "NotchUI/Design/Motion.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Pages/FollowTicks.h"
#include "NotchUI/Pages/PageParts.h"
#include "NotchUI/Pages/VoiceHistoryList.h"
#include "NotchUI/Pages/VoiceRowHeights.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

// Each call builds a new font at the Appearance size, rounded to whole pixels, so texts take a new
// size only when they are built again.
QFont sized(double size, QFont::Weight weight = QFont::Normal) {
    QFont font = Typo::body();
    font.setPixelSize(static_cast<int>(std::lround(Appearance::shared().fontSize(size))));
    font.setWeight(weight);
    return font;
}

// Plain text, so an entry or a path is never read as rich text; the colour goes through the
// palette's WindowText role.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    made->setTextFormat(Qt::PlainText);
    QPalette colors = made->palette();
    colors.setColor(QPalette::WindowText, color);
    made->setPalette(colors);
    return made;
}

// NaN or an infinite level shows as silence; anything else is held to 0..1, so 1.4 draws a full
// bar and -0.2 an empty one.
float safeLevel(float level) {
    if (!std::isfinite(level)) {
        return 0;
    }
    return std::clamp(level, 0.0f, 1.0f);
}

// A symbol in a column as wide as the record button, so texts line up with the status title.
QWidget* symbolColumn(const QString& symbol, const QColor& color, QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setFixedWidth(static_cast<int>(std::lround(Appearance::shared().fontSize(34))));
    auto* layout = new QHBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // This symbol is the column's only SymbolView; the notice finds it by type to change it later.
    auto* icon = new SymbolView(symbol, Appearance::shared().fontSize(11), color, column);
    layout->addWidget(icon, 0, Qt::AlignHCenter | Qt::AlignTop);
    return column;
}

} // namespace

// ---- Row

DictationRow::DictationRow(VoicePage& page, const DictationEntry& entry, QWidget* parent)
    : RemovableRow(
          entry.id,
          {[owner = &page] { return owner->hovered(); },
           [owner = &page](const std::optional<QUuid>& id) { owner->setHovered(id); }},
          [owner = &page, id = entry.id] { owner->model().removeDictation(id); }, parent),
      page_(page), entry_(entry) {
    // Fixed vertically but height-for-width, so layouts ask heightForWidth for the row's height at
    // the width they offer.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Sets up the shown state and asks for a new layout before the row is first placed.
    refresh();
}

// While the page's copy mark is on this entry, the row shows the copy result instead of the entry.
// Lines and line counts are worked out for this text, so a mark can change the row's height.
QString DictationRow::shownText() const {
    const auto& mark = page_.copyMark();
    if (mark && mark->id == entry_.id) {
        return mark->ok
                   ? L10n::text(QStringLiteral("clipboard.copied"), QStringLiteral("Скопировано"))
                   : L10n::text(QStringLiteral("clipboard.copyFailed"),
                                QStringLiteral("Не удалось скопировать"));
    }
    return entry_.text;
}

void DictationRow::refresh() {
    RemovableRow::refresh();
    // The text may wrap differently beside the button than beside the age.
    updateGeometry();
}

double DictationRow::textWidth(int width) const {
    // The age is measured against the model's tick, as painting does, and the text gets what the
    // age leaves.
    const QString age = Format::relative(entry_.date, page_.model().tick());
    return textWidthBeside(width, trailingWidth(age, sized(11)));
}

double DictationRow::textWidthBeside(int width, double trailing) {
    // Two side margins, the trailing part and the 8 and 6 pixel gaps come off the width. For a
    // width of 300 and a trailing of 40 that leaves 300 - 2*side - 54, and never less than 1.
    return std::max(1.0, width - side - side - trailing - 8 - 6);
}

int DictationRow::heightOfLines(int lines) {
    // Five pixels above and below the lines. With a line spacing of 16.4, two lines give
    // ceil(32.8) = 33, so the row is 43 high.
    return static_cast<int>(5 + std::ceil(QFontMetricsF(sized(13)).lineSpacing() * lines) + 5);
}

// Needs no row widget, so the history list can size entries it has not made a row for. It uses the
// shared VoiceRowHeights for the age and the line count. A made row may answer otherwise, when
// hovered or marked, and the list then takes the row's own height.
int DictationRow::estimatedHeight(const VoicePage& page, VoiceRowHeights& heights,
                                  const DictationEntry& entry, int width) {
    // Beside its age, as RemovableRow::trailingWidth gives it for a row not hovered.
    const double trailing = heights.ageWidth(Format::relative(entry.date, page.model().tick()));
    return heightOfLines(heights.lines(entry.text, textWidthBeside(width, trailing)));
}

const ShownLines::Result& DictationRow::linesAt(double width) const {
    const QString text = shownText();
    // Keeps one layout, for the text and width it was made for; any other text or width lays out
    // again. laidOut_ adds up the work each new layout did.
    if (!laid_ || !laid_->isFor(text, width)) {
        laid_ = AtWidth<ShownLines::Result>{text, width, ShownLines::of(text, sized(13), width, 2)};
        laidOut_ += laid_->value.laidOut;
    }
    return laid_->value;
}

int DictationRow::lineCountAt(double width) const {
    const QString text = shownText();
    // The newest first; a layout pass asks at the width it offers and at the hint's.
    for (size_t i = 0; i < counted_.size(); ++i) {
        if (counted_[i] && counted_[i]->isFor(text, width)) {
            std::rotate(counted_.begin(), counted_.begin() + qsizetype(i),
                        counted_.begin() + qsizetype(i) + 1);
            return counted_[0]->value;
        }
    }
    const ShownLines::Count count = ShownLines::count(text, sized(13), width, 2);
    laidOut_ += count.laidOut;
    // On a miss the oldest slot moves to the front and is overwritten, so the cache keeps as many
    // text and width pairs as it has slots.
    std::rotate(counted_.begin(), counted_.end() - 1, counted_.end());
    counted_[0] = AtWidth<int>{text, width, count.lines};
    return count.lines;
}

int DictationRow::heightForWidth(int width) const {
    // The height at the text width the age leaves, so it changes with the copy mark and with
    // whatever trailingWidth gives.
    return heightOfLines(lineCountAt(textWidth(width)));
}

QSize DictationRow::sizeHint() const {
    // A row not yet sized still hints a height for a width of at least 200.
    return {200, heightForWidth(std::max(width(), 200))};
}

double DictationRow::firstLineHeight() const {
    return QFontMetricsF(sized(13)).lineSpacing();
}

void DictationRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Background and age come from RemovableRow; the age is measured against the same tick
    // textWidth uses, so painting and sizing agree.
    paintBackground(painter);

    const QFont bodyFont = sized(13);
    const QFont captionFont = sized(11);
    const QFontMetricsF body(bodyFont);
    const QFontMetricsF caption(captionFont);
    paintAge(painter, Format::relative(entry_.date, page_.model().tick()), bodyFont, captionFont);
    const auto& mark = page_.copyMark();
    const bool marked = mark && mark->id == entry_.id;
    painter.setFont(bodyFont);
    // A marked row's message is drawn dimmer than an entry's text.
    painter.setPen(marked ? Palette::textSecondary() : Palette::textPrimary());
    // At most two lines; the rest is cut with an ellipsis.
    double y = 5;
    for (const QString& line : shownLines()) {
        // The first baseline sits one ascent below the 5 pixel top margin that heightOfLines
        // counts.
        painter.drawText(QPointF(7, y + body.ascent()), line);
        y += body.lineSpacing();
    }
}

void DictationRow::activate() {
    // A click on the row copies its entry; the page marks the row with the result.
    page_.copy(entry_);
}

// ---- Page

AppModel& VoicePage::model() const {
    // Dereferences the model unchecked; the page's own handlers test model_ first.
    return *model_;
}

VoicePage::VoicePage(AppModel& model, std::function<void()> openMicrophoneSettings, QWidget* parent)
    : QWidget(parent), model_(&model), openMicrophoneSettings_(std::move(openMicrophoneSettings)) {
    // The widgets exist before any signal can refresh them.
    build();
    connect(&model, &AppModel::dictationChanged, this, &VoicePage::refreshList);
    // An unreadable file changes the placeholder text and the cause the unsaved banner names, so
    // both refresh.
    connect(&model, &AppModel::unreadableDictationChanged, this, [this] {
        refreshPlaceholder();
        refreshUnsaved();
    });
    connect(&model, &AppModel::unsavedDictationChanged, this, &VoicePage::refreshUnsaved);
    // Ticks only repaint the rows; each age is read again from the model's tick when painted.
    followTicks(this, model, NotchPage::voice, [this] { refreshAges(); });
    connect(&model, &AppModel::voiceChanged, this, &VoicePage::refreshStatus);
    connect(&model, &AppModel::isVoiceModelReadyChanged, this, &VoicePage::refreshStatus);
    connect(&model, &AppModel::voiceModelChanged, this, &VoicePage::refreshStatus);
    // An appearance change rebuilds the whole page with the new sizes and colours.
    followAppearance(this, [this] { restyle(); });
    // The hint names the hotkey, so a new hotkey redraws the status.
    connect(&Appearance::shared(), &Appearance::voiceHotKeyChanged, this,
            &VoicePage::refreshStatus);
}

void VoicePage::setHovered(const std::optional<QUuid>& id) {
    // The same id again is a no-op, so no rows are refreshed or refitted for nothing.
    if (hovered_ == id) {
        return;
    }
    const std::optional<QUuid> was = hovered_;
    hovered_ = id;
    // Both the row that lost the hover and the one that gained it change what their text sits
    // beside.
    refreshRows({was, id});
}

void VoicePage::refreshRows(std::initializer_list<std::optional<QUuid>> ids) {
    // Only rows made now are refreshed; an entry without a row has nothing to redraw.
    for (DictationRow* row : history_->rows()) {
        if (std::find(ids.begin(), ids.end(), row->entry().id) != ids.end()) {
            row->refresh();
        }
    }
    // The text may wrap differently beside the button than beside the age.
    history_->refitRows();
}

QList<DictationRow*> VoicePage::rows() const {
    return history_->rows();
}

// Without a model nothing is copied and no mark is shown.
void VoicePage::copy(const DictationEntry& entry) {
    if (!model_) {
        return;
    }
    const bool ok = model_->copyDictation(entry);
    // The row marked before, if any, goes back to its text when this mark replaces it.
    const std::optional<QUuid> was = copyMark_ ? std::optional<QUuid>(copyMark_->id) : std::nullopt;
    copyMark_ = CopyMark{entry.id, ok};
    refreshRows({was, entry.id});
    const QUuid id = entry.id;
    QPointer<VoicePage> self = this;
    // Each copy starts its own timer; the check below keeps a timer from ending a mark on another
    // row.
    QTimer::singleShot(copyMarkMilliseconds, this, [self, id] {
        // A later mark of another row is left alone; one of the same row ends with the first.
        if (!self || !self->copyMark_ || self->copyMark_->id != id) {
            return;
        }
        self->copyMark_.reset();
        self->refreshRows({id});
    });
}

void VoicePage::restyle() {
    // All direct children and the layout go, and build() assigns every widget pointer anew, the
    // row height cache included.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    build();
}

void VoicePage::build() {
    auto* page = new QVBoxLayout(this);
    // The page takes the page area it is given; the placeholder gives way when it is short.
    page->setSizeConstraint(QLayout::SetNoConstraint);
    page->setContentsMargins(static_cast<int>(std::lround(Metric::hPad())), 0,
                             static_cast<int>(std::lround(Metric::hPad())), 0);
    page->setSpacing(roundedPadding(8));
    // The buttons hold a guarded pointer, so a click after the model is gone does nothing.
    const QPointer<AppModel> model = model_;

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(static_cast<int>(std::lround(Metric::toolbarHeight())));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    QFont overline = sized(10, QFont::Bold);
    overline.setPixelSize(static_cast<int>(std::lround(Appearance::shared().fontSize(10))));
    // The toolbar title is spaced out as an overline.
    overline.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    bar->addWidget(label(L10n::text(QStringLiteral("page.voice"), QStringLiteral("Диктовка")),
                         overline, Palette::textTertiary(), toolbar),
                   0, Qt::AlignVCenter);
    bar->addStretch(1);
    // The count and the clear button show only while there are entries.
    count_ = label(QString(), Typo::numeric(11, QFont::Normal), Palette::textTertiary(), toolbar);
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    clear_ = new GlyphButton(
        QStringLiteral("trash"), 12, QFont::Medium, Palette::textSecondary(), false,
        [model] {
            if (model) {
                model->clearDictation();
            }
        },
        toolbar);
    clear_->setObjectName(QStringLiteral("clear"));
    bar->addWidget(clear_, 0, Qt::AlignVCenter);
    page->addWidget(toolbar);

    // Status row.
    auto* status = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    auto* recordColumn = new QWidget(status);
    recordColumn->setFixedWidth(static_cast<int>(std::lround(Appearance::shared().fontSize(34))));
    auto* recordLayout = new QHBoxLayout(recordColumn);
    recordLayout->setContentsMargins(0, 0, 0, 0);
    // Record and stop both toggle dictation; refreshStatus shows one of them at a time.
    record_ = new GlyphButton(
        QStringLiteral("mic.fill"), 13, QFont::Medium, Palette::textPrimary(), false,
        [model] {
            if (model) {
                model->toggleDictation();
            }
        },
        recordColumn);
    record_->setObjectName(QStringLiteral("record"));
    recordLayout->addWidget(record_, 0, Qt::AlignCenter);
    // While listening the button is the emphasised stop button.
    stop_ = new GlyphButton(
        QStringLiteral("stop.fill"), 13, QFont::Medium, Palette::danger(), true,
        [model] {
            if (model) {
                model->toggleDictation();
            }
        },
        recordColumn);
    stop_->setObjectName(QStringLiteral("stop"));
    recordLayout->addWidget(stop_, 0, Qt::AlignCenter);
    statusLayout->addWidget(recordColumn, 0, Qt::AlignVCenter);

    auto* texts = new QWidget(status);
    auto* textsLayout = new QVBoxLayout(texts);
    textsLayout->setContentsMargins(0, 0, 0, 0);
    textsLayout->setSpacing(3);
    title_ = new ElidedLabel(sized(13), Palette::textPrimary(), Qt::ElideRight, texts);
    title_->setObjectName(QStringLiteral("statusTitle"));
    textsLayout->addWidget(title_);
    // The hint keeps its place (invisible) under the level bar, so the row keeps its height.
    auto* cell = new QWidget(texts);
    auto* stack = new QStackedLayout(cell);
    // StackAll shows the hint and the bar on top of each other; while dictating the hint is drawn
    // transparent, so only the bar is seen and the row keeps its height.
    stack->setStackingMode(QStackedLayout::StackAll);
    hint_ = label(QString(), sized(11), Palette::textTertiary(), cell);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* barHolder = new QWidget(cell);
    auto* barLayout = new QVBoxLayout(barHolder);
    // The 4 pixel top margin and the stretch hold the bar at the top of the hint's place.
    barLayout->setContentsMargins(0, 4, 0, 0);
    levelBar_ = new LevelBar(barHolder);
    levelBar_->setFixedHeight(4);
    barLayout->addWidget(levelBar_);
    barLayout->addStretch(1);
    stack->addWidget(hint_);
    stack->addWidget(barHolder);
    textsLayout->addWidget(cell);
    statusLayout->addWidget(texts, 1, Qt::AlignVCenter);
    statusLayout->addSpacing(6);
    cancel_ = new GlyphButton(
        QStringLiteral("xmark"), 10, QFont::Medium, Palette::textTertiary(), false,
        [model] {
            if (model) {
                model->cancelDictation();
            }
        },
        status);
    cancel_->setObjectName(QStringLiteral("cancel"));
    statusLayout->addWidget(cancel_, 0, Qt::AlignVCenter);
    page->addWidget(status);

    // Error row.
    errorRow_ = new QWidget(this);
    // Kept as a member so refreshStatus can append the retry or settings link.
    errorLayout_ = new QHBoxLayout(errorRow_);
    errorLayout_->setContentsMargins(0, 0, 0, 0);
    errorLayout_->setSpacing(10);
    errorLayout_->addWidget(
        symbolColumn(QStringLiteral("exclamationmark.triangle"), Palette::warning(), errorRow_), 0,
        Qt::AlignTop);
    errorText_ = label(QString(), sized(11), Palette::textSecondary(), errorRow_);
    errorText_->setWordWrap(true);
    errorLayout_->addWidget(errorText_, 1, Qt::AlignTop);
    page->addWidget(errorRow_);

    // Model notice.
    notice_ = new QWidget(this);
    auto* noticeLayout = new QHBoxLayout(notice_);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    noticeLayout->setSpacing(10);
    QWidget* noticeColumn =
        symbolColumn(QStringLiteral("arrow.down.circle"), Palette::textTertiary(), notice_);
    // The notice's symbol is kept to switch between the download arrow and the cross.
    noticeSymbol_ = noticeColumn->findChild<SymbolView*>();
    noticeLayout->addWidget(noticeColumn, 0, Qt::AlignTop);
    noticeText_ = label(QString(), sized(11), Palette::textSecondary(), notice_);
    noticeText_->setWordWrap(true);
    noticeLayout->addWidget(noticeText_, 1, Qt::AlignTop);
    page->addWidget(notice_);

    // What the history shows and its file does not hold yet.
    unsaved_ = BannerRow::warning(
        QStringLiteral("voice.save"), QStringLiteral("Сохранить"),
        [model] {
            if (model) {
                model->retryDictation();
            }
        },
        this);
    page->addWidget(unsaved_);

    // Placeholder or history.
    placeholder_ = makePlaceholder();
    // The placeholder and the list both take the room left; refreshList shows exactly one of them.
    page->addWidget(placeholder_, 1);
    // Estimates use the same body and caption fonts as the rows, so they match a plain row's own
    // answer.
    rowHeights_ = std::make_unique<VoiceRowHeights>(sized(13), sized(11));
    history_ = new VoiceHistoryList(
        [this](const DictationEntry& entry, QWidget* parent) {
            return new DictationRow(*this, entry, parent);
        },
        [this](const DictationEntry& entry, int width) {
            return DictationRow::estimatedHeight(*this, *rowHeights_, entry, width);
        },
        roundedPadding(6));
    list_ = new FadingScrollView(18, history_, this, FadingScrollView::Scrolling::byContent);
    // The list is tied to its view before the first entries arrive, so it has a view to give its
    // height to.
    history_->follow(list_);
    page->addWidget(list_, 1);

    // The status first, then the entries, then the banner; each ends by refitting the placeholder.
    refreshStatus();
    refreshList();
    refreshUnsaved();
}

QWidget* VoicePage::makePlaceholder() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch(1);
    placeholderIcon_ = new SymbolView(QStringLiteral("waveform"), Appearance::shared().fontSize(20),
                                      Palette::textTertiary(), box);
    layout->addWidget(placeholderIcon_, 0, Qt::AlignHCenter);
    placeholderTitle_ = label(QString(), sized(13), Palette::textSecondary(), box);
    layout->addWidget(placeholderTitle_, 0, Qt::AlignHCenter);
    placeholderHint_ = label(QString(), sized(11), Palette::textTertiary(), box);
    placeholderHint_->setWordWrap(true);
    placeholderHint_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(placeholderHint_);
    layout->addStretch(1);
    return box;
}

void VoicePage::refreshStatus() {
    if (!model_) {
        return;
    }
    const VoicePhase& phase = model_->voice().phase;
    // The stop button shows while dictating and the record button otherwise; both are enabled only
    // while dictation is possible.
    const bool dictating = model_->isDictating();
    record_->setVisible(!dictating);
    stop_->setVisible(dictating);
    record_->setEnabled(model_->canDictate());
    stop_->setEnabled(model_->canDictate());
    // A failure's whole message shows in the error row: the title names it in a few words. At
    // rest the title says whether dictation can start, and what it lacks when it cannot.
    const QString title = phase.error() ? VoiceErrorTitle::text(*phase.error()) : phase.title();
    const QString idle =
        model_->isVoiceModelReady()
            ? L10n::text(QStringLiteral("voice.idle"), QStringLiteral("Готово к диктовке"))
            : L10n::text(QStringLiteral("voice.idle.noModel"),
                         QStringLiteral("Нет модели распознавания"));
    // With no phase title and no error, the title says whether a recognition model is ready.
    title_->setText(title.isEmpty() ? idle : title);
    hint_->setText(VoiceHint::hotKey(Appearance::shared().voiceHotKey()));
    // While dictating the hint keeps its place, drawn clear, and is kept from accessibility.
    QPalette hintColors = hint_->palette();
    hintColors.setColor(QPalette::WindowText,
                        dictating ? QColor(Qt::transparent) : Palette::textTertiary());
    hint_->setPalette(hintColors);
    hint_->setAccessibleName(dictating ? QStringLiteral(" ") : QString());
    // The bar's holder shows only while dictating, which showsLevelBar reads back.
    levelBar_->parentWidget()->setVisible(dictating);
    levelBar_->setLevel(safeLevel(phase.level()));
    // Cancel appears only while listening, recognizing or inserting.
    cancel_->setVisible(phase.kind() == VoicePhase::Kind::listening ||
                        phase.kind() == VoicePhase::Kind::recognizing ||
                        phase.kind() == VoicePhase::Kind::inserting);

    const std::optional<VoiceError> error = phase.error();
    errorRow_->setVisible(error.has_value());
    // The previous link is hidden at once, as deleteLater removes it only later, and a new one is
    // made below if the current error calls for one.
    if (errorButton_) {
        errorButton_->deleteLater();
        errorButton_->hide();
        errorButton_ = nullptr;
    }
    if (error) {
        errorText_->setText(ModelAdvice::failure(*error, model_->voiceModel()));
        const QPointer<AppModel> model = model_;
        // A retryable error gets a retry link while dictation is possible; failing that, a privacy
        // error gets a settings link, but only if a callback to open the settings was given.
        if (isRetryable(*error) && model_->canDictate()) {
            errorButton_ = new TextLink(
                L10n::text(QStringLiteral("voice.retry"), QStringLiteral("Повторить")), sized(11),
                [model] {
                    if (model) {
                        model->toggleDictation();
                    }
                },
                errorRow_);
        } else if (needsPrivacySettings(*error) && openMicrophoneSettings_) {
            errorButton_ = new TextLink(L10n::text(QStringLiteral("common.openSettings"),
                                                   QStringLiteral("Открыть настройки")),
                                        sized(11), openMicrophoneSettings_, errorRow_);
        }
        if (errorButton_) {
            errorLayout_->addWidget(errorButton_, 0, Qt::AlignTop);
        }
    }
    // The notice waits while an error is shown and appears only while the model is not ready.
    notice_->setVisible(!error && !model_->isVoiceModelReady());
    noticeText_->setText(ModelAdvice::notice(model_->voiceModel()));
    // No arrow to download where there is nothing worth downloading: the card's cross.
    noticeSymbol_->setSymbol(model_->voiceModel().kind() == ModelCard::Status::Kind::unsupported
                                 ? QStringLiteral("xmark.circle.fill")
                                 : QStringLiteral("arrow.down.circle"));
    fitPlaceholder();
}

void VoicePage::refreshList() {
    if (!model_) {
        return;
    }
    const QList<DictationEntry>& entries = model_->dictation();
    count_->setText(QString::number(entries.size()));
    count_->setVisible(!entries.isEmpty());
    clear_->setVisible(!entries.isEmpty());
    placeholder_->setVisible(entries.isEmpty());
    list_->setVisible(!entries.isEmpty());
    // A hover on an entry that is gone is dropped, so no later row is taken for hovered by a stale
    // id.
    if (hovered_ && std::none_of(entries.begin(), entries.end(),
                                 [this](const DictationEntry& e) { return e.id == *hovered_; })) {
        hovered_.reset();
    }
    // The rows of the entries that stay stay: a new dictation adds one.
    history_->setEntries(entries);
    refreshPlaceholder();
}

void VoicePage::refreshPlaceholder() {
    if (!model_) {
        return;
    }
    const std::optional<UnreadableFile>& unreadable = model_->unreadableDictation();
    QString title;
    QString hint;
    // Three texts: an empty history; an unreadable file set aside and a new history begun; an
    // unreadable file left in place, with its read error named when there is one.
    if (!unreadable) {
        title =
            L10n::text(QStringLiteral("voice.empty"), QStringLiteral("Пока ничего не надиктовано"));
        hint = L10n::text(QStringLiteral("voice.empty.hint"),
                          QStringLiteral("Надиктованное останется здесь — на случай, если текст "
                                         "ушёл не в то окно"));
    } else if (unreadable->setAside) {
        // A new history began; the old one is kept where the user can find it.
        title = L10n::text(QStringLiteral("voice.damaged"),
                           QStringLiteral("Прежнюю историю диктовок не удалось прочитать"));
        hint = L10n::format(QStringLiteral("voice.damaged.kept"),
                            QStringLiteral("Её файл был повреждён и отложен как есть: %1"),
                            {ShownPath::of(unreadable->path)});
    } else {
        title = L10n::text(QStringLiteral("voice.unreadable"),
                           QStringLiteral("Историю диктовок не удалось прочитать"));
        hint = unreadable->readError != 0
                   ? L10n::format(
                         QStringLiteral("voice.unreadable.cause"),
                         QStringLiteral("Причина: %1. Файл оставлен как был, поверх него ничего "
                                        "не пишется: %2"),
                         {DictationFileProblem::readCause(unreadable->readError, unreadable->path),
                          ShownPath::of(unreadable->path)})
                   : L10n::format(QStringLiteral("voice.unreadable.kept"),
                                  QStringLiteral("Её файл оставлен как был: %1"),
                                  {ShownPath::of(unreadable->path)});
    }
    placeholderTitle_->setText(title);
    placeholderHint_->setText(hint);
    fitPlaceholder();
}

void VoicePage::refreshUnsaved() {
    if (!model_) {
        return;
    }
    const std::optional<FileProblem::Failure>& unsaved = model_->unsavedDictation();
    // Hidden, and its text cleared, when everything is saved.
    unsaved_->setVisible(unsaved.has_value());
    unsaved_->label()->setText(
        unsaved ? L10n::format(
                      QStringLiteral("voice.unsaved"),
                      QStringLiteral("Диктовки не записаны на диск: %1. Файл: %2. Пока "
                                     "приложение открыто, они не пропадут."),
                      {DictationFileProblem::writeCause(*unsaved, model_->unreadableDictation()),
                       ShownPath::of(unsaved->path)})
                : QString());
    fitPlaceholder();
}

void VoicePage::refreshAges() {
    // Repaints only; no row is refitted here.
    for (DictationRow* row : history_->rows()) {
        row->update();
    }
}

int VoicePage::placeholderParts() const {
    // 3 with the symbol, 2 with title and hint, 1 with the title only; fitPlaceholder never shows
    // the symbol without the hint.
    if (placeholderIcon_->isHidden()) {
        return placeholderHint_->isHidden() ? 1 : 2;
    }
    return 3;
}

void VoicePage::fitPlaceholder() {
    // Until shown the page has no height of its own to fit: it fits when shown.
    if (!placeholder_ || placeholder_->isHidden() || !isVisible()) {
        return;
    }
    // The first variant whose height fits: symbol, title and hint; title and hint; title.
    // What is left below the rows above it, whatever the placeholder itself asks for.
    const int available = height() - placeholder_->y();
    const int titleHeight = static_cast<int>(std::ceil(QFontMetricsF(sized(13)).height()));
    // Gives the hint a width of at least 40 to be measured at, even before the placeholder is laid
    // out.
    const int width = std::max(40, placeholder_->width());
    const int hintHeight = placeholderHint_->heightForWidth(width);
    const int iconHeight = placeholderIcon_->sizeHint().height();
    // The title always shows. With a symbol of 24, a title of 17, a hint of 30 and 60 pixels free,
    // all needs 24+5+17+5+30 = 81 and does not fit, title and hint need 52 and do, so the symbol
    // hides and the hint stays.
    const bool all = iconHeight + 5 + titleHeight + 5 + hintHeight <= available;
    const bool withHint = titleHeight + 5 + hintHeight <= available;
    placeholderIcon_->setVisible(all);
    placeholderHint_->setVisible(all || withHint);
}

VoicePage::~VoicePage() = default;

void VoicePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitPlaceholder();
}

void VoicePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (layout()) {
        // Lays the page out at its new size first, so the placeholder's position and width are
        // current when it is fitted.
        layout()->activate();
    }
    fitPlaceholder();
}

GlyphButton* VoicePage::recordButton() const {
    // Whichever of the two buttons is shown: stop while dictating, record otherwise.
    return stop_ && !stop_->isHidden() ? stop_ : record_;
}

QString VoicePage::countText() const {
    // Empty while the count is hidden, that is while there are no entries.
    return count_->isHidden() ? QString() : count_->text();
}

QString VoicePage::statusTitle() const {
    return title_->text();
}

bool VoicePage::showsLevelBar() const {
    return !levelBar_->parentWidget()->isHidden();
}

bool VoicePage::showsErrorRow() const {
    return !errorRow_->isHidden();
}

QString VoicePage::errorMessage() const {
    return errorText_->text();
}

bool VoicePage::showsModelNotice() const {
    return !notice_->isHidden();
}

QString VoicePage::modelNoticeText() const {
    return noticeText_->text();
}

QString VoicePage::modelNoticeSymbol() const {
    return noticeSymbol_->symbol();
}

QString VoicePage::errorButtonText() const {
    // Empty when there is no link, or when the link is not a button.
    const auto* button = qobject_cast<QAbstractButton*>(errorButton_);
    return button ? button->text() : QString();
}

bool VoicePage::showsUnsavedBanner() const {
    return !unsaved_->isHidden();
}

QString VoicePage::unsavedText() const {
    // Empty while the banner is hidden, even if its label still holds text.
    return showsUnsavedBanner() ? unsaved_->label()->text() : QString();
}

bool VoicePage::showsPlaceholder() const {
    return !placeholder_->isHidden();
}

QString VoicePage::emptyTitleText() const {
    return placeholderTitle_->text();
}

QString VoicePage::hintText() const {
    // Empty while the hint is hidden for lack of room.
    return placeholderHint_->isHidden() ? QString() : placeholderHint_->text();
}

} // namespace quillmere
