#pragma once

#include "NotchCore/Notes/Note.h"
#include "NotchCore/Voice/VoiceError.h"
#include "NotchUI/Components/RemovableRow.h"
#include "NotchUI/Pages/NoteRowLine.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace quillmere {

class AnimatedValue;
class AppModel;
class FadingScrollView;
class GlyphButton;
class LevelBar;
class NoteList;
class NotesPage;

// One listed note: its title and preview line on the left and its age on the right, replaced by a
// remove button while the pointer is over the row. A click anywhere else opens the note. The
// lines are cut and laid out once per width.
class NoteRow : public RemovableRow {
    Q_OBJECT

public:
    NoteRow(NotesPage& page, const Note& note, QWidget* parent = nullptr);

    const Note& note() const { return note_; }
    // Shows `note`, of the same id, from now on.
    void setNote(const Note& note);
    QString ageText() const;
    // The title and preview the row draws: the note's, cut to what a line can show.
    QString titleText() const { return title_; }
    QString previewText() const { return preview_; }
    // Characters handed to text layouts for this row's lines so far: what its paints cost.
    qsizetype laidOut() const { return titleLine_.laidOut() + previewLine_.laidOut(); }

    // A row's height, with or without a preview line; the list places rows by it.
    static int heightFor(bool withPreview);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    double firstLineHeight() const override;

private:
    // Takes the title and preview out of the note's text once, not at every paint.
    void takeLines();

    NotesPage& page_;
    Note note_;
    QString title_;
    QString preview_;
    // Laid out once per width, not at every paint.
    NoteRowLine titleLine_;
    NoteRowLine previewLine_;
};

// The notes page of the open panel: the notes of the model, newest first, with title, preview and
// age; a plus button for a new note and, while dictation is on, a microphone that dictates one.
// Above the list it shows the dictation's progress or failure, a notice that a damaged notes file
// was set aside (until the user dismisses it), a banner naming the cause while the notes could
// not be written, and a banner offering to bring back the last removed note until the page goes.
// Without notes it says so, or, when the notes file could not be read, why and where it is kept.
// Every action is a model call.
class NotesPage : public QWidget {
    Q_OBJECT

public:
    // `openMicrophoneSettings`: opens the desktop's microphone settings; none where the desktop
    // has no such page, and then the failure row offers no link to it.
    explicit NotesPage(AppModel& model, std::function<void()> openMicrophoneSettings = {},
                       QWidget* parent = nullptr);
    ~NotesPage() override;

    AppModel& model() const;
    std::optional<QUuid> hovered() const { return hovered_; }
    void setHovered(const std::optional<QUuid>& id);

    // What the page shows now, for tests; rows only for the notes in view.
    QList<NoteRow*> rows() const;
    GlyphButton* micButton() const { return mic_; }
    GlyphButton* plusButton() const { return plus_; }
    QString countText() const;
    bool showsPlaceholder() const;
    QString emptyTitleText() const;
    QString hintText() const;
    bool showsUnsavedRow() const;
    // The texts of the unsaved banner and of the notice of a damaged file set aside, when they
    // show.
    QString unsavedText() const;
    QString damagedText() const;
    bool showsRemovedRow() const;
    QString removedText() const;
    // "recording", "error" or empty.
    QString dictationLine() const;
    QString dictationText() const;
    LevelBar* levelBar() const { return levelBar_; }
    // The link with this text key when it shows.
    QAbstractButton* link(const QString& key) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void restyle();
    void refreshToolbar();
    void refreshDictation();
    void refreshBanners();
    void refreshList();
    void refreshAges();
    QWidget* makeRecordingRow();
    QWidget* makeErrorRow(VoiceError error);
    // A warning row that `label` fills, with a link (text `key`, else `linkText`) that calls
    // `act` on the model.
    QWidget* makeWarningRow(QLabel*& label, const QString& key, const QString& linkText,
                            void (AppModel::*act)());
    QWidget* makeRemovedRow();
    QWidget* makePlaceholder();

    QPointer<AppModel> model_;
    std::function<void()> openMicrophoneSettings_;
    std::optional<QUuid> hovered_;

    QLabel* count_ = nullptr;
    GlyphButton* mic_ = nullptr;
    GlyphButton* plus_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* dictation_ = nullptr;
    QString dictationKind_;
    QLabel* phaseTitle_ = nullptr;
    LevelBar* levelBar_ = nullptr;
    QWidget* unsaved_ = nullptr;
    QLabel* unsavedLabel_ = nullptr;
    QWidget* damaged_ = nullptr;
    QLabel* damagedLabel_ = nullptr;
    QWidget* removed_ = nullptr;
    QLabel* removedLabel_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* hint_ = nullptr;
    FadingScrollView* list_ = nullptr;
    NoteList* listContent_ = nullptr;
};

} // namespace quillmere
