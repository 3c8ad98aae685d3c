/*
 * The notes pane: a toolbar with the note count, microphone and plus buttons, then a column
 * holding the dictation line, the damaged-file, unsaved and removed-note banners, and either a
 * placeholder or a scrolled NoteList of NoteRow widgets. NotesPage connects AppModel and
 * Appearance signals to its refresh methods, each of which reads the model and updates widgets
 * that build made. restyle deletes every direct child and the layout, then calls build again, so
 * it first clears the pointers build may not set again. NoteRow draws its title and preview
 * through two NoteRowLine caches, and heightFor gives NoteList each row's height.
 */
#include "NotchUI/Pages/NotesPage.h"

#include "NotchCore/Notes/NoteFileProblem.h"
#include "NotchCore/Notes/NoteLines.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/ModelAdvice.h"
#include "NotchUI/Components/BannerRow.h"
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
#include "NotchUI/Pages/FollowTicks.h"
#include "NotchUI/Pages/NoteList.h"
#include "NotchUI/Pages/PageParts.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace quillmere {

namespace {

QLabel* noteLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* made = new QLabel(text, parent);
    made->setFont(font);
    // Plain text: a note title or file path that looks like markup is shown as written, not read
    // as rich text.
    made->setTextFormat(Qt::PlainText);
    QPalette colors = made->palette();
    colors.setColor(QPalette::WindowText, color);
    made->setPalette(colors);
    return made;
}

} // namespace

// ---- Row

NoteRow::NoteRow(NotesPage& page, const Note& note, QWidget* parent)
    : RemovableRow(
          note.id,
          {[owner = &page] { return owner->hovered(); },
           [owner = &page](const std::optional<QUuid>& id) { owner->setHovered(id); }},
          [owner = &page, id = note.id] { owner->model().removeNote(id); }, parent),
      page_(page), note_(note) {
    // Width follows the page; height is fixed, since NoteList sets each row's geometry from
    // heightFor.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The lines are taken before refresh, so the row already holds this note's title and preview.
    takeLines();
    refresh();
}

void NoteRow::takeLines() {
    // No row is as wide as this many characters of the narrowest text, so a longer line is
    // elided as its head is.
    constexpr qsizetype longest = 4096;
    // QList::value gives an empty string past the end, so a one-line note has an empty preview,
    // and paintEvent then skips it.
    const QStringList lines = NoteLines::leading(note_.text, 2, longest);
    title_ = lines.value(0);
    preview_ = lines.value(1);
}

// Read again at every paint against the model's tick, so refreshAges needs only a repaint for the
// age to move on.
QString NoteRow::ageText() const {
    return Format::relative(note_.updated, page_.model().tick());
}

// Only the lines and the paint change here; NoteList calls this only for a note that differs, and
// it works out the row's height itself.
void NoteRow::setNote(const Note& note) {
    note_ = note;
    takeLines();
    update();
}

// Padding above, the body line rounded up, padding below; a preview adds 1 and the caption line
// rounded up. Example: with top 6, body height 16.4 and caption 13.2: 6 + 17 + 6 = 29 for one
// line, 29 + 1 + 14 = 44 with a preview. Static, so build can take both heights once.
int NoteRow::heightFor(bool withPreview) {
    const QFontMetricsF body(Typo::body());
    double height = top + std::ceil(body.height()) + top;
    if (withPreview) {
        height += 1 + std::ceil(QFontMetricsF(Typo::caption()).height());
    }
    return static_cast<int>(height);
}

QSize NoteRow::sizeHint() const {
    // The width is only nominal, since NoteList gives every row the list's width.
    return {200, heightFor(note_.hasPreview())};
}

QSize NoteRow::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

// Rounded the same way as in heightFor and paintEvent, so this matches where the title line ends.
double NoteRow::firstLineHeight() const {
    return std::ceil(QFontMetricsF(Typo::body()).height());
}

void NoteRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackground(painter);

    const QFont bodyFont = Typo::body();
    const QFont captionFont = Typo::caption();
    const QFontMetricsF body(bodyFont);
    const QString age = ageText();
    paintAge(painter, age, bodyFont, captionFont);
    // Room for the text: the width less a side margin on each side, less the trailing part drawn
    // by paintAge for this age, less a 6-point gap, never below 0. Example: width 300, side 10,
    // trailing 40: 300 - 20 - 40 - 6 = 234.
    const double textWidth =
        std::max(0.0, width() - side - side - trailingWidth(age, captionFont) - 6);
    painter.setPen(Palette::textPrimary());
    titleLine_.draw(painter, QPointF(side, top), title_, bodyFont, textWidth);
    if (!preview_.isEmpty()) {
        painter.setPen(Palette::textSecondary());
        // The preview starts where heightFor says the title ends: top plus the rounded body height
        // plus 1.
        previewLine_.draw(painter, QPointF(side, top + std::ceil(body.height()) + 1), preview_,
                          captionFont, textWidth);
    }
}

void NoteRow::activate() {
    page_.model().openNote(note_.id);
}

// ---- Page

AppModel& NotesPage::model() const {
    // NoteRow reaches the model through this to read the tick, open its note and remove it.
    return *model_;
}

NotesPage::NotesPage(AppModel& model, std::function<void()> openMicrophoneSettings, QWidget* parent)
    : QWidget(parent), model_(&model), openMicrophoneSettings_(std::move(openMicrophoneSettings)) {
    build();
    // A new list changes both the count and the rows.
    connect(&model, &AppModel::notesChanged, this, [this] {
        refreshToolbar();
        refreshList();
    });
    // These change only the banner texts and their visibility.
    for (auto signal : {&AppModel::notesUnsavedChanged, &AppModel::notesWriteErrorChanged,
                        &AppModel::damagedNotesFileChanged}) {
        connect(&model, signal, this, &NotesPage::refreshBanners);
    }
    // The read error feeds the unsaved banner's cause and the placeholder's hint, so both are
    // refreshed.
    connect(&model, &AppModel::notesReadErrorChanged, this, [this] {
        refreshBanners();
        refreshList();
    });
    connect(&model, &AppModel::unreadableNotesFileChanged, this, &NotesPage::refreshList);
    connect(&model, &AppModel::removedNoteChanged, this, &NotesPage::refreshBanners);
    // refreshAges repaints every row in view, and each row reads its age again from the model's
    // tick.
    followTicks(this, model, NotchPage::notes, [this] { refreshAges(); });
    // A missing model's line says whether its download runs.
    connect(&model, &AppModel::voiceModelChanged, this, &NotesPage::refreshDictation);
    for (auto signal : {&AppModel::voiceChanged, &AppModel::voiceTargetChanged,
                        &AppModel::voiceNoteHandlerChanged}) {
        // The list is refreshed too, since the empty hint depends on canDictateNote.
        connect(&model, signal, this, [this] {
            refreshToolbar();
            refreshDictation();
            refreshList();
        });
    }
    Appearance& appearance = Appearance::shared();
    for (auto signal : {&Appearance::themeChanged, &Appearance::tintChanged,
                        &Appearance::cornerChanged, &Appearance::scaleChanged,
                        &Appearance::densityChanged, &Appearance::systemIsDarkChanged}) {
        // Any appearance change rebuilds the whole page through restyle.
        connect(&appearance, signal, this, &NotesPage::restyle);
    }
}

NotesPage::~NotesPage() {
    // The undo offer ends with the page; the removal stands.
    if (model_) {
        // The removed note is not brought back; only the offer to restore it is dropped.
        model_->forgetRemovedNote();
    }
}

void NotesPage::setHovered(const std::optional<QUuid>& id) {
    // A repeated hover on the same row, or a repeated empty hover, changes nothing.
    if (hovered_ == id) {
        return;
    }
    // The previous hover is kept so its row can lose its hovered look.
    const std::optional<QUuid> was = std::exchange(hovered_, id);
    // Only the row that had the hover and the one that takes it change.
    for (NoteRow* row : listContent_->rows()) {
        const QUuid& rowId = row->note().id;
        // A QUuid compared with an empty optional is never equal, so with no hover before or after
        // only one row refreshes; moving from row A to row B refreshes both.
        if (rowId == was || rowId == id) {
            row->refresh();
        }
    }
}

void NotesPage::restyle() {
    // Every size and colour comes from the appearance, so a change rebuilds the page.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // A widget holds one layout at most, so the old one is deleted before build gives the page a
    // new one.
    delete layout();
    // build sets these only when it makes a dictation row; clearing dictationKind_ lets
    // refreshDictation make the row anew from the current phase.
    dictation_ = nullptr;
    dictationKind_.clear();
    phaseTitle_ = nullptr;
    levelBar_ = nullptr;
    build();
}

void NotesPage::build() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(static_cast<int>(std::lround(Metric::hPad())), 0,
                             static_cast<int>(std::lround(Metric::hPad())), 0);
    // Spacing between the toolbar and the content.
    page->setSpacing(roundedPadding(8));

    // Toolbar.
    auto* toolbar = new QWidget(this);
    toolbar->setFixedHeight(static_cast<int>(std::lround(Metric::toolbarHeight())));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    QFont overline = Typo::overline();
    overline.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    bar->addWidget(noteLabel(L10n::text(QStringLiteral("page.notes"), QStringLiteral("Заметки")),
                             overline, Palette::textTertiary(), toolbar),
                   0, Qt::AlignVCenter);
    bar->addSpacing(8);
    bar->addStretch(1);
    count_ = noteLabel(QString(), Typo::caption(), Palette::textTertiary(), toolbar);
    bar->addWidget(count_, 0, Qt::AlignVCenter);
    // Each button holds a QPointer, so a press after the model is gone does nothing.
    const QPointer<AppModel> model = model_;
    mic_ = new GlyphButton(
        QStringLiteral("mic.fill"), 12, QFont::Medium, Palette::textSecondary(), false,
        [model] {
            if (model) {
                model->dictateNote();
            }
        },
        toolbar);
    mic_->setObjectName(QStringLiteral("mic"));
    bar->addWidget(mic_, 0, Qt::AlignVCenter);
    plus_ = new GlyphButton(
        QStringLiteral("plus"), 12, QFont::Medium, Palette::textSecondary(), false,
        [model] {
            if (model) {
                // No id: openNote is asked for a new note, where a row's activate passes its own
                // note's id.
                model->openNote(std::nullopt);
            }
        },
        toolbar);
    plus_->setObjectName(QStringLiteral("plus"));
    bar->addWidget(plus_, 0, Qt::AlignVCenter);
    page->addWidget(toolbar);

    // Content.
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(roundedPadding(6));
    // makeWarningRow fills damagedLabel_ and unsavedLabel_, which refreshBanners then sets.
    damaged_ = makeWarningRow(damagedLabel_, QStringLiteral("notes.damaged.dismiss"),
                              QStringLiteral("Понятно"), &AppModel::dismissDamagedNotes);
    unsaved_ = makeWarningRow(unsavedLabel_, QStringLiteral("notes.save"),
                              QStringLiteral("Сохранить"), &AppModel::retryNotes);
    removed_ = makeRemovedRow();
    placeholder_ = makePlaceholder();
    // Both heights are worked out once per build; restyle rebuilds the page, so a new font size
    // reaches them.
    listContent_ = new NoteList(
        [this](const Note& note, QWidget* parent) { return new NoteRow(*this, note, parent); },
        [oneLine = NoteRow::heightFor(false), twoLines = NoteRow::heightFor(true)](
            const Note& note) { return note.hasPreview() ? twoLines : oneLine; },
        roundedPadding(6));
    list_ = new FadingScrollView(18, listContent_, this, FadingScrollView::Scrolling::byContent);
    // follow comes after the view exists with listContent_ as its content, so the list can read
    // the view's scroll position and give it the list's height.
    listContent_->follow(list_);
    content_->addWidget(damaged_);
    content_->addWidget(unsaved_);
    content_->addWidget(removed_);
    // Both take the free height; refreshList shows only one of them at a time.
    content_->addWidget(placeholder_, 1);
    content_->addWidget(list_, 1);
    page->addLayout(content_, 1);

    // Every widget is filled from the model now, since build runs again on restyle, when no signal
    // fires.
    refreshToolbar();
    refreshDictation();
    refreshBanners();
    refreshList();
}

void NotesPage::refreshToolbar() {
    if (!model_) {
        return;
    }
    const auto& notes = model_->notes();
    // The count is hidden for an empty list and shows the number of notes otherwise.
    count_->setVisible(!notes.isEmpty());
    count_->setText(QString::number(notes.size()));
    mic_->setVisible(model_->canDictateNote());
    const bool dictating = model_->isDictatingNote();
    // While dictating, the same button stops: stop symbol, danger tint.
    mic_->setSymbol(dictating ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill"));
    mic_->setTint(dictating ? Palette::danger() : Palette::textSecondary());
    mic_->setEnabled(model_->canToggleNoteDictation());
}

void NotesPage::refreshDictation() {
    if (!model_) {
        return;
    }
    const VoicePhase phase = model_->noteVoicePhase();
    const std::optional<VoiceError> error = model_->noteVoiceError();
    QString kind;
    // The line's kind is listening, working (recognizing and inserting share it), or, for an idle
    // or failed phase with an error, error:<code>, then + when dictation is possible, then the
    // advice text. With no error it stays empty, and no line is shown.
    switch (phase.kind()) {
    case VoicePhase::Kind::listening:
    case VoicePhase::Kind::recognizing:
    case VoicePhase::Kind::inserting:
        kind = phase.kind() == VoicePhase::Kind::listening ? QStringLiteral("listening")
                                                           : QStringLiteral("working");
        break;
    case VoicePhase::Kind::idle:
    case VoicePhase::Kind::failed:
        // The + part matters because makeErrorRow adds the retry link only when canDictateNote
        // holds; a change there makes a new kind and so a new row.
        if (error) {
            // The message names what the model card offers now: a change there changes it.
            kind = QStringLiteral("error:%1").arg(static_cast<int>(*error)) +
                   (model_->canDictateNote() ? QStringLiteral("+") : QString()) +
                   ModelAdvice::failure(*error, model_->voiceModel());
        }
        break;
    }
    // The row is made again only when its kind changes. Example: listening to recognizing rebuilds
    // it, dropping the level bar; recognizing to inserting keeps it and only the title below
    // changes.
    if (kind != dictationKind_) {
        // Later: a press on the row's own link or button may be what changed the phase.
        if (dictation_) {
            dictation_->hide();
            dictation_->deleteLater();
        }
        dictation_ = nullptr;
        phaseTitle_ = nullptr;
        levelBar_ = nullptr;
        dictationKind_ = kind;
        // A kind starting with error is only ever made when error holds a value, so *error is safe
        // to read here.
        if (kind.startsWith(QStringLiteral("error"))) {
            dictation_ = makeErrorRow(*error);
        } else if (!kind.isEmpty()) {
            dictation_ = makeRecordingRow();
        }
        if (dictation_) {
            // Index 0: the dictation line sits above every banner.
            content_->insertWidget(0, dictation_);
            dictation_->show();
        }
    }
    if (phaseTitle_) {
        phaseTitle_->setText(phase.title());
    }
    if (levelBar_) {
        levelBar_->setLevel(phase.level());
    }
}

QWidget* NotesPage::makeRecordingRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("recording"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    phaseTitle_ = noteLabel(QString(), Typo::body(), Palette::textPrimary(), row);
    texts->addWidget(phaseTitle_);
    // Only a listening phase gets a level bar; the listening and working kinds tell the two rows
    // apart.
    if (model_->noteVoicePhase().kind() == VoicePhase::Kind::listening) {
        levelBar_ = new LevelBar(row);
        texts->addWidget(levelBar_);
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(6);
    const QPointer<AppModel> model = model_;
    auto* cancel = new GlyphButton(
        QStringLiteral("xmark"), 10, QFont::Medium, Palette::textTertiary(), false,
        [model] {
            if (model) {
                model->cancelDictation();
            }
        },
        row);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(cancel, 0, Qt::AlignVCenter);
    return row;
}

QWidget* NotesPage::makeErrorRow(VoiceError error) {
    const QPointer<AppModel> model = model_;
    QWidget* link = nullptr;
    // A retryable error offers retry only when dictation is possible now; an error that needs the
    // privacy settings offers them only if the page was given a way to open them; any other error
    // gets no link.
    if (isRetryable(error)) {
        if (model_->canDictateNote()) {
            link = BannerRow::link(
                QStringLiteral("voice.retry"),
                L10n::text(QStringLiteral("voice.retry"), QStringLiteral("Повторить")),
                [model] {
                    if (model) {
                        model->dictateNote();
                    }
                },
                nullptr);
        }
    } else if (needsPrivacySettings(error) && openMicrophoneSettings_) {
        link = BannerRow::link(
            QStringLiteral("common.openSettings"),
            L10n::text(QStringLiteral("common.openSettings"), QStringLiteral("Открыть настройки")),
            openMicrophoneSettings_, nullptr);
    }
    QLabel* text = noteLabel(ModelAdvice::failure(error, model_->voiceModel()), Typo::caption(),
                             Palette::textSecondary(), nullptr);
    text->setWordWrap(true);
    // dictationText finds the message by this name.
    text->setObjectName(QStringLiteral("message"));
    QWidget* row = new BannerRow(QStringLiteral("exclamationmark.triangle"), Palette::warning(),
                                 text, link, Qt::AlignTop, this);
    row->setObjectName(QStringLiteral("error"));
    return row;
}

QWidget* NotesPage::makeWarningRow(QLabel*& label, const QString& key, const QString& linkText,
                                   void (AppModel::*act)()) {
    const QPointer<AppModel> model = model_;
    BannerRow* row = BannerRow::warning(
        key, linkText,
        [model, act] {
            if (model) {
                (model->*act)();
            }
        },
        this);
    label = row->label();
    return row;
}

QString NotesPage::unsavedText() const {
    // Empty while the banner is hidden, even though refreshBanners sets its label every time.
    return showsUnsavedRow() ? unsavedLabel_->text() : QString();
}

QString NotesPage::damagedText() const {
    return damaged_->isHidden() ? QString() : damagedLabel_->text();
}

QWidget* NotesPage::makeRemovedRow() {
    const QPointer<AppModel> model = model_;
    auto* link = BannerRow::link(
        QStringLiteral("notes.restore"),
        L10n::text(QStringLiteral("notes.restore"), QStringLiteral("Вернуть")),
        [model] {
            if (model) {
                model->restoreNote();
            }
        },
        nullptr);
    removedLabel_ = noteLabel(QString(), Typo::caption(), Palette::textSecondary(), nullptr);
    // One line, cut in the middle: set in refreshBanners once the width is known.
    removedLabel_->setMinimumWidth(1);
    removedLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return new BannerRow(QStringLiteral("trash"), Palette::textTertiary(), removedLabel_, link,
                         Qt::AlignVCenter, this);
}

QWidget* NotesPage::makePlaceholder() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addStretch(1);
    layout->addWidget(new SymbolView(QStringLiteral("note.text"), Appearance::shared().fontSize(20),
                                     Palette::textTertiary(), box),
                      0, Qt::AlignHCenter);
    emptyTitle_ = noteLabel(QString(), Typo::body(), Palette::textSecondary(), box);
    layout->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    hint_ = noteLabel(QString(), Typo::caption(), Palette::textTertiary(), box);
    hint_->setWordWrap(true);
    hint_->setAlignment(Qt::AlignHCenter);
    layout->addWidget(hint_);
    layout->addStretch(1);
    return box;
}

QString NotesPage::removedText() const {
    // Empty with no model or with nothing to restore.
    if (!model_ || !model_->removedNote()) {
        return {};
    }
    return L10n::format(QStringLiteral("notes.removed"), QStringLiteral("Удалено: «%1»"),
                        {model_->removedNote()->title()});
}

void NotesPage::refreshBanners() {
    if (!model_) {
        return;
    }
    unsaved_->setVisible(model_->notesUnsaved());
    // Set even while hidden, so the text is ready the moment the banner shows.
    unsavedLabel_->setText(L10n::format(
        QStringLiteral("notes.unsaved"),
        QStringLiteral("Заметки не записаны на диск: %1. Пока приложение открыто, они не "
                       "пропадут."),
        {NoteFileProblem::writeCause(model_->notesWriteFailure(), model_->notesReadError())}));
    const std::optional<QString> damaged = model_->damagedNotesFile();
    damaged_->setVisible(damaged.has_value());
    if (!damaged) {
        damagedLabel_->setText(QString());
    } else if (model_->damagedNotesFileIsOthersVersion()) {
        damagedLabel_->setText(L10n::format(QStringLiteral("notes.damaged.othersVersion"),
                                            QStringLiteral("Версию файла заметок, записанную "
                                                           "другой программой, прочитать не "
                                                           "удалось. Она отложена как есть: %1"),
                                            {ShownPath::of(*damaged)}));
    } else {
        damagedLabel_->setText(L10n::format(QStringLiteral("notes.damaged"),
                                            QStringLiteral("Файл заметок был повреждён, и "
                                                           "прочитать его не удалось. Он "
                                                           "отложен как есть: %1"),
                                            {ShownPath::of(*damaged)}));
    }
    removed_->setVisible(model_->removedNote().has_value());
    const QString text = removedText();
    const QFontMetricsF metrics(removedLabel_->font());
    // The page width less both side paddings and 80 more for the banner's symbol and link, never
    // below 1. Example: width 320, padding 12: 320 - 24 - 80 = 216.
    const int available = std::max(1, width() - static_cast<int>(2 * Metric::hPad()) - 80);
    // Cut in the middle, so both the start and the end of the title stay visible.
    removedLabel_->setText(ElidedText::elideByCharacter(text, metrics, available, Qt::ElideMiddle));
}

void NotesPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The removed-note line is elided again to the new width.
    refreshBanners();
}

void NotesPage::refreshList() {
    if (!model_) {
        return;
    }
    const QList<Note>& notes = model_->notes();
    // Exactly one of the placeholder and the list is visible.
    placeholder_->setVisible(notes.isEmpty());
    list_->setVisible(!notes.isEmpty());
    const std::optional<QString>& unreadable = model_->unreadableNotesFile();
    emptyTitle_->setText(
        unreadable ? L10n::text(QStringLiteral("notes.unreadable"),
                                QStringLiteral("Заметки не удалось прочитать"))
                   : L10n::text(QStringLiteral("notes.empty"), QStringLiteral("Заметок пока нет")));
    // The first case that holds wins: an unreadable file with a read error gives its cause and
    // path; an unreadable file alone gives its path; otherwise the hint mentions the microphone
    // only if dictation is possible now.
    hint_->setText(
        unreadable && model_->notesReadError() != 0
            ? L10n::format(QStringLiteral("notes.unreadable.cause"),
                           QStringLiteral("Причина: %1. Файл оставлен как был, поверх него "
                                          "ничего не пишется: %2"),
                           {NoteFileProblem::readCause(model_->notesReadError(), *unreadable),
                            ShownPath::of(*unreadable)})
        : unreadable ? L10n::format(QStringLiteral("notes.unreadable.kept"),
                                    QStringLiteral("Их файл оставлен как был: %1"),
                                    {ShownPath::of(*unreadable)})
        : model_->canDictateNote()
            ? L10n::text(QStringLiteral("notes.empty.hint.voice"),
                         QStringLiteral("Надиктуйте первую микрофоном вверху или "
                                        "напишите — «+» откроет окно"))
            : L10n::text(QStringLiteral("notes.empty.hint"),
                         QStringLiteral("Кнопка «+» вверху откроет окно для первой "
                                        "заметки")));
    // Given even when empty, so the list drops the rows of removed notes.
    listContent_->setNotes(notes);
}

void NotesPage::refreshAges() {
    // Only rows in view exist, so this repaints just what is shown.
    for (NoteRow* row : listContent_->rows()) {
        row->update();
    }
}

QList<NoteRow*> NotesPage::rows() const {
    return listContent_->rows();
}

QString NotesPage::countText() const {
    // Empty while the count is hidden, that is, while there are no notes.
    return count_->isHidden() ? QString() : count_->text();
}

bool NotesPage::showsPlaceholder() const {
    return !placeholder_->isHidden();
}

QString NotesPage::emptyTitleText() const {
    return emptyTitle_->text();
}

QString NotesPage::hintText() const {
    return hint_->text();
}

bool NotesPage::showsUnsavedRow() const {
    return !unsaved_->isHidden();
}

bool NotesPage::showsRemovedRow() const {
    return !removed_->isHidden();
}

QString NotesPage::dictationLine() const {
    if (!dictation_) {
        return {};
    }
    // recording or error, the names the two kinds of dictation row are given.
    return dictation_->objectName();
}

QString NotesPage::dictationText() const {
    // The phase title of a recording row, or else the message of an error row.
    if (phaseTitle_) {
        return phaseTitle_->text();
    }
    if (dictation_) {
        if (auto* text = dictation_->findChild<QLabel*>(QStringLiteral("message"))) {
            return text->text();
        }
    }
    return {};
}

QAbstractButton* NotesPage::link(const QString& key) const {
    // Found by object name, such as mic, plus or cancel, and given only while it is shown and
    // would be visible with the page.
    auto* found = findChild<QAbstractButton*>(key);
    return found && !found->isHidden() && found->isVisibleTo(const_cast<NotesPage*>(this))
               ? found
               : nullptr;
}

} // namespace quillmere
