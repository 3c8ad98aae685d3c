#pragma once

#include "NotchCore/Voice/DictationEntry.h"
#include "NotchUI/Components/RemovableRow.h"
#include "NotchUI/Components/ShownLines.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quillmere {

class ElidedLabel;

class AnimatedValue;
class AppModel;
class BannerRow;
class FadingScrollView;
class GlyphButton;
class LevelBar;
class SymbolView;
class VoiceHistoryList;
class VoicePage;
class VoiceRowHeights;

// A value DictationRow worked out of a text at a width. Not nested in the row: clang 14 never
// defines the members of a class template nested in a class that is not complete yet.
template <typename T> struct DictationRowAtWidth {
    QString text;
    double width = 0;
    T value;
    bool isFor(const QString& shown, double at) const {
        // The entry's text is shared with the one kept: no comparison of long texts.
        return width == at && (text.isSharedWith(shown) || text == shown);
    }
};

// One history entry: its text (or the copy mark) in at most two lines and, on the right, its
// age, replaced by a remove button while the pointer is over the row. A click copies the text.
// The lines are worked out from as much of the text as they can show, once per width.
class DictationRow : public RemovableRow {
    Q_OBJECT

public:
    DictationRow(VoicePage& page, const DictationEntry& entry, QWidget* parent = nullptr);

    const DictationEntry& entry() const { return entry_; }
    // The text the row shows now: the entry's or the copy mark's.
    QString shownText() const;
    // The lines the row shows at its current width.
    QStringList shownLines() const { return linesAt(textWidth(width())).lines; }
    // Characters handed to text layouts for this row so far: what its layouts and paints cost.
    qsizetype laidOut() const { return laidOut_; }
    void refresh() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The height of `entry`'s row on `page` at `width`, neither hovered nor marked, told from
    // `heights` without laying its text out: for the entries out of view.
    static int estimatedHeight(const VoicePage& page, VoiceRowHeights& heights,
                               const DictationEntry& entry, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void activate() override;
    double firstLineHeight() const override;

private:
    double textWidth(int width) const;
    static double textWidthBeside(int width, double trailing);
    static int heightOfLines(int lines);
    const ShownLines::Result& linesAt(double width) const;
    int lineCountAt(double width) const;

    VoicePage& page_;
    DictationEntry entry_;
    // What was last worked out of the shown text (the entry's, or a copy mark's) at a width: the
    // lines painted, and the line counts that layout passes ask for at a few widths.
    template <typename T> using AtWidth = DictationRowAtWidth<T>;
    mutable std::optional<AtWidth<ShownLines::Result>> laid_;
    mutable std::array<std::optional<AtWidth<int>>, 4> counted_;
    mutable qsizetype laidOut_ = 0;
};

// The dictation page of the open panel: what dictation is doing with a record and a cancel
// button, the last failure with its way out, a notice while the speech model is missing, and
// the history, newest first, whose rows copy their text again or go. Without a history it says
// so, or, when the history's file could not be read, why and where it is kept. While the
// history's last write failed, a banner says so, why and for which file, and offers to save. Every
// action is a model call; the page holds no service.
class VoicePage : public QWidget {
    Q_OBJECT

public:
    // The copy confirmation shown in one row.
    struct CopyMark {
        QUuid id;
        bool ok = false;
        friend bool operator==(const CopyMark&, const CopyMark&) = default;
    };
    // How long a copy mark stays.
    static constexpr int copyMarkMilliseconds = 1400;

    // `openMicrophoneSettings`: opens the desktop's microphone settings; none where the desktop
    // has no such page, and then the failure row offers no button for it.
    explicit VoicePage(AppModel& model, std::function<void()> openMicrophoneSettings = {},
                       QWidget* parent = nullptr);

    AppModel& model() const;
    std::optional<QUuid> hovered() const { return hovered_; }
    void setHovered(const std::optional<QUuid>& id);
    const std::optional<CopyMark>& copyMark() const { return copyMark_; }
    void copy(const DictationEntry& entry);

    // What the page shows now, for tests: the rows in view, top to bottom.
    QList<DictationRow*> rows() const;
    // The record button shown now: the microphone, or the stop button while listening.
    GlyphButton* recordButton() const;
    GlyphButton* cancelButton() const { return cancel_; }
    GlyphButton* clearButton() const { return clear_; }
    QString countText() const;
    QString statusTitle() const;
    bool showsLevelBar() const;
    LevelBar* levelBar() const { return levelBar_; }
    bool showsErrorRow() const;
    // The failure's whole message in the error row.
    QString errorMessage() const;
    bool showsModelNotice() const;
    QString modelNoticeText() const;
    QString modelNoticeSymbol() const;
    // The error row's button text, empty when it has none.
    QString errorButtonText() const;
    QWidget* errorButton() const { return errorButton_; }
    // The notice that the history's last write failed, with its cause, the file and "Save".
    bool showsUnsavedBanner() const;
    QString unsavedText() const;
    bool showsPlaceholder() const;
    // The placeholder's title and hint: nothing dictated yet, or why the history could not be
    // read.
    QString emptyTitleText() const;
    QString hintText() const;
    // 3: symbol, title and hint; 2: title and hint; 1: title alone.
    int placeholderParts() const;

    ~VoicePage() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void restyle();
    void refreshStatus();
    void refreshList();
    void refreshPlaceholder();
    void refreshUnsaved();
    void refreshAges();
    // Takes up the hover and the copy mark in the rows of these entries.
    void refreshRows(std::initializer_list<std::optional<QUuid>> ids);
    void fitPlaceholder();
    QWidget* makePlaceholder();

    QPointer<AppModel> model_;
    std::function<void()> openMicrophoneSettings_;
    std::optional<QUuid> hovered_;
    std::optional<CopyMark> copyMark_;

    QLabel* count_ = nullptr;
    GlyphButton* clear_ = nullptr;
    GlyphButton* record_ = nullptr;
    GlyphButton* stop_ = nullptr;
    GlyphButton* cancel_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    LevelBar* levelBar_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* errorButton_ = nullptr;
    QHBoxLayout* errorLayout_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    SymbolView* noticeSymbol_ = nullptr;
    BannerRow* unsaved_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* placeholderIcon_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QLabel* placeholderHint_ = nullptr;
    FadingScrollView* list_ = nullptr;
    VoiceHistoryList* history_ = nullptr;
    std::unique_ptr<VoiceRowHeights> rowHeights_;
};

} // namespace quillmere
