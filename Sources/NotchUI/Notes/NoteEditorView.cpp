/*
 * Builds the note editor's content and keeps it in step with its draft and the shared appearance.
 * The constructor stacks the text view over a banner row (warning symbol and a wrapped plain-text
 * label), styles both, sets the banner's visibility, then starts the text view on the draft's
 * text. Edits flow from the view into the draft. Draft signals flow back to refresh the banner,
 * report the title and push text the draft took in into the view. The draft is held by a QPointer,
 * so every path tests it before use once the draft is gone.
 */
#include "NotchUI/Notes/NoteEditorView.h"

#include "NotchCore/Notes/Note.h"
#include "NotchCore/Notes/NoteDraft.h"
#include "NotchCore/Notes/NoteFileProblem.h"
#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Notes/NoteTextView.h"

#include <QBoxLayout>
#include <QLabel>

namespace quillmere {

namespace {

// The text starts 14 points in from the sides and 8 from the top; the document adds 5 all round,
// so the first character (and the placeholder) sits at 19, 8.
constexpr int textInsetX = 14;
constexpr int documentMargin = 5;
constexpr int textInsetY = 8 - documentMargin;

} // namespace

NoteEditorView::NoteEditorView(NoteDraft& draft, std::function<void(const QString&)> onTitle,
                               QWidget* parent)
    : QWidget(parent), draft_(&draft), onTitle_(std::move(onTitle)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    text_ = new NoteTextView(this);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setFont(Fonts::font(14, QFont::Normal));
    text_->document()->setDocumentMargin(documentMargin);
    text_->setTextInsets(textInsetX, textInsetY);
    text_->setPlaceholderText(L10n::text(QStringLiteral("notes.editor.placeholder"),
                                         QStringLiteral("Первая строка станет заголовком")));
    // Together with the transparent Base colour set in restyle, nothing fills behind the text, so
    // the window's own background shows through.
    text_->viewport()->setAutoFillBackground(false);
    text_->setAutoFillBackground(false);
    stack->addWidget(text_, 1);

    banner_ = new QWidget(this);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(18, 0, 18, 12);
    row->setSpacing(6);
    warning_ =
        new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, Palette::warning(), banner_);
    row->addWidget(warning_, 0, Qt::AlignTop);
    message_ = new QLabel(banner_);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(Fonts::font(11, QFont::Normal));
    row->addWidget(message_, 1, Qt::AlignTop);
    stack->addWidget(banner_);

    // Styling and banner state come before the text starts, so the first paint already has the
    // right colours and shows the banner only if the draft's save had failed.
    restyle();
    refreshBanner();
    // Each edit made in the view goes into the draft; once the draft is destroyed, edits are
    // dropped.
    text_->start(draft.text(), [this](const QString& text) {
        if (draft_) {
            draft_->edit(text);
        }
    });
    // Reported at once so the window has a title before it is shown; showEvent reports again.
    reportTitle();
    connect(&draft, &NoteDraft::saveFailedChanged, this, &NoteEditorView::refreshBanner);
    connect(&draft, &NoteDraft::textChanged, this, &NoteEditorView::reportTitle);
    // Text the draft took in from the store replaces what the view shows.
    connect(&draft, &NoteDraft::textTakenIn, this, [this] {
        if (draft_) {
            text_->takeIn(draft_->text());
        }
    });
    Appearance& look = Appearance::shared();
    for (auto signal :
         {&Appearance::themeChanged, &Appearance::tintChanged, &Appearance::systemIsDarkChanged}) {
        connect(&look, signal, this, &NoteEditorView::restyle);
    }
}

QString NoteEditorView::title(const QString& text) {
    // Runs the text through Note's own title rule with placeholder id and other fields; an empty
    // result falls back to the localized new-note name.
    const QString title = Note(QUuid(), text, 0, std::nullopt).title();
    return title.isEmpty()
               ? L10n::text(QStringLiteral("notes.new"), QStringLiteral("Новая заметка"))
               : title;
}

bool NoteEditorView::showsBanner() const {
    return !banner_->isHidden();
}

void NoteEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportTitle();
}

void NoteEditorView::restyle() {
    QPalette colors = text_->palette();
    colors.setColor(QPalette::Text, Palette::textPrimary());
    colors.setColor(QPalette::PlaceholderText, Palette::textTertiary());
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Highlight, Palette::accent());
    colors.setColor(QPalette::HighlightedText, Palette::onAccentText());
    text_->setPalette(colors);
    warning_->setColor(Palette::warning());
    QPalette messageColors = message_->palette();
    messageColors.setColor(QPalette::WindowText, Palette::textSecondary());
    message_->setPalette(messageColors);
}

void NoteEditorView::setWriteError(int writeError, int readError) {
    // Only the number is known, so it is reported as a failure of the folder.
    setWriteError({writeError, FileProblem::Subject::folder, {}}, readError);
}

void NoteEditorView::setWriteError(const FileProblem::Failure& write, int readError) {
    writeFailure_ = write;
    readError_ = readError;
    refreshBanner();
}

QString NoteEditorView::bannerText() const {
    return message_->text();
}

void NoteEditorView::refreshBanner() {
    // The message is rebuilt even while hidden, so bannerText always names the latest cause.
    message_->setText(L10n::format(QStringLiteral("notes.editor.unsaved"),
                                   QStringLiteral("Не записано на диск: %1. Пока приложение "
                                                  "открыто, текст не пропадёт."),
                                   {NoteFileProblem::writeCause(writeFailure_, readError_)}));
    // Shown only while the draft still exists and its last save failed.
    banner_->setHidden(!draft_ || !draft_->saveFailed());
}

void NoteEditorView::reportTitle() {
    if (draft_ && onTitle_) {
        onTitle_(title(draft_->text()));
    }
}

} // namespace quillmere
