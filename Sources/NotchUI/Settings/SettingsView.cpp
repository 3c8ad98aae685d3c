/*
 * Builds the settings window. On the left is a fixed-width sidebar with one row per tab, then a
 * vertical divider. On the right is a scroll area whose column holds the current tab's section
 * above a stretch, with a banner beneath it that appears while the defaults store reports a failed
 * write. setTab destroys the previous section and builds a new one through makeSection, so a tab
 * is made fresh each time it is chosen. The sidebar rows ask the view at paint time whether they
 * are selected. confirm keeps at most one alert, in a guarded pointer.
 */
#include "NotchUI/Settings/SettingsView.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/Support/DefaultsStore.h"
#include "NotchCore/Support/FileProblem.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/ElidedText.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Design/AlertBox.h"
#include "NotchUI/Design/AppearanceRefresh.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Settings/AboutSection.h"
#include "NotchUI/Settings/AppearanceSection.h"
#include "NotchUI/Settings/GeneralSection.h"
#include "NotchUI/Settings/HotKeyField.h"
#include "NotchUI/Settings/ModulesSection.h"
#include "NotchUI/Settings/NavigationSection.h"
#include "NotchUI/Settings/NotificationsSection.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsSection.h"
#include "NotchUI/Settings/StandbySection.h"
#include "NotchUI/Settings/VoiceSection.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <array>

namespace quillmere {

namespace {

// The scrolling column's content. Its height is the one its width gives the section (the scroll
// area asks for it): the sum of the cards' least heights, each taken at its narrowest, would be
// far taller than the cards laid out at the column's width, and would let the column scroll on
// past its last card.
class SectionColumn : public QWidget {
public:
    // A least height of zero makes the scroll area size the content by its height for the width
    // given, not by summed minimums.
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

// The order of the sidebar rows, from top to bottom.
constexpr std::array allTabs{SettingsTab::general,       SettingsTab::appearance,
                             SettingsTab::navigation,    SettingsTab::modules,
                             SettingsTab::notifications, SettingsTab::voice,
                             SettingsTab::standby,       SettingsTab::about};

// The sidebar's background: the card fill over the window.
class Sidebar : public QWidget {
public:
    Sidebar() {
        // The sidebar is a fixed 186 wide, and each row inside keeps 8 points of margin on either
        // side.
        setFixedWidth(186);
        refreshOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The card fill is read at paint time, so a theme change shows at the next repaint.
        painter.fillRect(rect(), SettingsLook::cardFill());
    }
};

// One section in the sidebar: its symbol and title on the selection fill when selected.
class SidebarRow : public QAbstractButton {
public:
    // The row does not store whether it is selected; it calls selected at every paint.
    SidebarRow(SettingsTab tab, std::function<bool()> selected)
        : tab_(tab), selected_(std::move(selected)) {
        setText(SettingsView::title(tab));
        setAccessibleName(text());
        // A click takes the focus too, so that it leaves the row that had it.
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        refreshOnAppearanceChange(this);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(SettingsLook::titleFont());
        // The height is the title font's line height plus 7 points above and 7 below. The width of
        // 160 is only a hint, which the expanding policy lets grow.
        return {160, metrics.height() + 14};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = selected_();
        const QRectF area = QRectF(rect());
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(area, 8, 8);
            painter.fillPath(path, SettingsLook::selectionFill());
        }
        // The outline is drawn only while the row has focus that came from the keyboard.
        if (hasFocus() && keyboardFocus_) {
            painter.setPen(QPen(SettingsLook::hairline(), 1));
            painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        const QColor ink = selected ? SettingsLook::primaryText() : SettingsLook::secondaryText();
        const QFont font = SettingsLook::titleFont();
        // The symbol column is 10 in from the left, 18 wide and as tall as the row.
        const QRectF symbol(10, 0, 18, area.height());
        SymbolIcon::paint(painter, symbol, SettingsView::symbol(tab_), font.pixelSize(), ink);
        painter.setFont(font);
        painter.setPen(ink);
        // The label starts 9 after the symbol and stops 10 short of the right edge. The symbol
        // ends at 28, so the width is W − 47; for example, a 170-wide row gives 123.
        const QRectF label(symbol.right() + 9, 0, area.width() - symbol.right() - 19,
                           area.height());
        // Text wider than the label is elided to fit.
        painter.drawText(
            label, Qt::AlignVCenter | Qt::AlignLeading,
            ElidedText::elide(text(), QFontMetricsF(font), static_cast<int>(label.width())));
    }

    // The outline marks a row reached with the keyboard only: the focus a window gives its first
    // row when it opens stays unmarked, as does a row that was clicked.
    void focusInEvent(QFocusEvent* event) override {
        // Only Tab and Backtab count as arriving by keyboard.
        keyboardFocus_ =
            event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override {
        // The flag is cleared on leaving, so a later focus by click stays unmarked.
        keyboardFocus_ = false;
        QAbstractButton::focusOutEvent(event);
    }

private:
    SettingsTab tab_;
    std::function<bool()> selected_;
    bool keyboardFocus_ = false;
};

} // namespace

SettingsView::SettingsView(AppModel& model, Preferences& preferences, SettingsActions actions,
                           SettingsEnvironment environment, SettingsTab tab, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), actions_(std::move(actions)),
      environment_(std::move(environment)), tab_(tab) {
    // The window never shrinks below 660 × 460.
    setMinimumSize(660, 460);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    row->addWidget(new SettingsDivider(Qt::Vertical));

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the column follow the viewport's width. With the horizontal bar off,
    // sections wrap instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the column fills its background, so the window's background shows
    // through.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* inner = new SectionColumn;
    inner->setAutoFillBackground(false);
    column_ = new QVBoxLayout(inner);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(static_cast<int>(SettingsLook::sectionSpacing));
    // The stretch stays last, and setTab inserts each section at index 0 above it, which keeps the
    // section at the top.
    column_->addStretch(1);
    scroll_->setWidget(inner);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addWidget(scroll_, 1);
    // The banner sits under the scroll area, outside it, so it stays in view while the section
    // scrolls.
    content->addWidget(makeUnsavedBanner());
    row->addLayout(content, 1);
    // section_ is still null here, so setTab builds the first section even though tab already
    // equals tab_.
    setTab(tab);
}

QWidget* SettingsView::makeUnsavedBanner() {
    // The note editor's banner: a warning sign and a summary-sized note under the content.
    banner_ = new QWidget(this);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(24, 8, 24, 12);
    row->setSpacing(6);
    auto* warning =
        new SymbolView(QStringLiteral("exclamationmark.triangle"), 11, Palette::warning(), banner_);
    row->addWidget(warning, 0, Qt::AlignTop);
    bannerMessage_ = SettingsLabel::summary(QString(), banner_);
    row->addWidget(bannerMessage_, 1, Qt::AlignTop);
    // Writes are retried on their own too; the button is for someone who just made room.
    auto* retry = new QPushButton(L10n::text("settings.unsaved.retry", "Повторить"), banner_);
    retry->setObjectName(QStringLiteral("settings.unsaved.retry"));
    // Retrying asks the defaults store to sync, and does nothing when the environment has no
    // store.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (environment_.defaults) {
            environment_.defaults->sync();
        }
    });
    row->addWidget(retry, 0, Qt::AlignTop);
    Appearance& look = Appearance::shared();
    // The warning sign takes the warning colour again at every theme, tint or system dark-mode
    // change; the sign is the context of these connections.
    for (auto signal :
         {&Appearance::themeChanged, &Appearance::tintChanged, &Appearance::systemIsDarkChanged}) {
        connect(&look, signal, warning, [warning] { warning->setColor(Palette::warning()); });
    }
    // Without a defaults store nothing is connected, and the banner stays hidden.
    if (environment_.defaults) {
        DefaultsWriteStatus* status = &environment_.defaults->writeStatus();
        for (auto signal :
             {&DefaultsWriteStatus::failedChanged, &DefaultsWriteStatus::errorNumberChanged}) {
            connect(status, signal, this, &SettingsView::refreshBanner);
        }
    }
    // Gives the banner its first state before the view is shown.
    refreshBanner();
    return banner_;
}

bool SettingsView::showsUnsavedBanner() const {
    // isHidden reads the banner's own flag, so the answer holds even while the window is not
    // shown.
    return !banner_->isHidden();
}

void SettingsView::refreshBanner() {
    // The banner shows only when there is a store and its write status reports failure, and the
    // message is filled in only then.
    const bool failed = environment_.defaults && environment_.defaults->writeStatus().failed();
    banner_->setHidden(!failed);
    if (!failed) {
        return;
    }
    // The cause the system gave, never a guess at it.
    bannerMessage_->setText(
        L10n::text("settings.unsaved", "Изменения не записаны на диск: %1. Пока приложение "
                                       "открыто, они действуют, а запись повторяется сама.")
            .arg(FileProblem::reason(environment_.defaults->writeStatus().failure())));
}

SettingsView::~SettingsView() {
    // A dialog belongs to this view's state: it goes with it.
    delete dialog_.data();
}

QWidget* SettingsView::makeSidebar() {
    auto* sidebar = new Sidebar;
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The program's name heads the sidebar at the header's size and weight.
    auto* name = new SettingsLabel(L10n::text("Quillmere", "Quillmere"), 16, QFont::DemiBold,
                                   SettingsLabel::Ink::primary);
    name->setContentsMargins(12, 18, 12, 12);
    column->addWidget(name);
    for (const SettingsTab tab : allTabs) {
        // A row counts as selected when it holds the view's current tab, checked when the row
        // paints; setTab repaints every row.
        auto* button = new SidebarRow(tab, [this, tab] { return tab_ == tab; });
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setTab(tab); });
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(8, 0, 8, 0);
        holder->addWidget(button);
        column->addLayout(holder);
        // rows_ keeps the buttons so that setTab can repaint them.
        rows_ << button;
    }
    // The stretch pushes the version line to the bottom of the sidebar.
    column->addStretch(1);
    auto* version =
        new SettingsLabel(versionLine(), 11, QFont::Normal, SettingsLabel::Ink::tertiary);
    version->setContentsMargins(12, 0, 12, 14);
    column->addWidget(version);
    return sidebar;
}

void SettingsView::setTab(SettingsTab tab) {
    // Choosing the tab already shown only repaints the rows, while a missing section always forces
    // a build.
    const bool changed = tab != tab_ || !section_;
    tab_ = tab;
    for (QWidget* row : rows_) {
        // The rows repaint even when nothing else changes, for example after a click on the
        // current tab.
        row->update();
    }
    if (!changed) {
        return;
    }
    if (section_) {
        column_->removeWidget(section_);
        // The old section is removed and deleted, so the widgets of the tab being left go with it.
        delete section_;
    }
    section_ = makeSection(tab);
    // Index 0 puts the new section above the stretch added in the constructor.
    column_->insertWidget(0, section_);
    // Each new section opens scrolled to its top.
    scroll_->verticalScrollBar()->setValue(0);
    // tabChanged is emitted only when a new section has been built.
    emit tabChanged();
}

void SettingsView::revealHotKey() {
    // Builds the navigation section if another tab is shown.
    setTab(SettingsTab::navigation);
    auto* navigation = qobject_cast<NavigationSection*>(section_);
    if (!navigation) {
        return;
    }
    // A new section has no geometry until its layouts have run.
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass delivers the pending layout requests, which may post further ones for nested
        // layouts. Four passes let those settle before any position is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    HotKeyField* field = navigation->panelField();
    // The field's whole row (title and summary) at the top, the card's warning and suggestions
    // below it.
    const QWidget* row = field->parentWidget() ? field->parentWidget() : field;
    // The row's top in the column's coordinates is the scroll position it needs.
    const int top = row->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    // Scrolls so the row sits sectionSpacing below the top; for example, a row at 310 scrolls to
    // 292. The scroll bar clamps values outside its range.
    scroll_->verticalScrollBar()->setValue(top - int(SettingsLook::sectionSpacing));
    field->setFocus(Qt::OtherFocusReason);
}

QWidget* SettingsView::makeSection(SettingsTab tab) {
    // Six tabs build their section from the view itself. Appearance gets the shared appearance,
    // and navigation gets it along with the model and the system keys.
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSection(*this);
    case SettingsTab::modules:
        return new ModulesSection(*this);
    case SettingsTab::notifications:
        return new NotificationsSection(*this);
    case SettingsTab::voice:
        return new VoiceSection(*this);
    case SettingsTab::standby:
        return new StandbySection(*this);
    case SettingsTab::about:
        return new AboutSection(*this);
    case SettingsTab::appearance:
        return new AppearanceSection(Appearance::shared());
    case SettingsTab::navigation:
        return new NavigationSection(Appearance::shared(), model_, environment_.systemKeys);
    }
    // Reached only for a value outside the enum, which gets an empty section with that value's
    // title.
    return new SettingsSection(title(tab));
}

void SettingsView::confirm(Confirmation which, const QString& title, const QString& body,
                           const QString& confirmTitle, std::function<void()> perform) {
    // Any alert still open is deleted first, so at most one waits at a time.
    delete dialog_.data();
    // The program's alert, a sheet of the settings window that waits in no loop of its own.
    QMessageBox* box =
        AlertBox::make(
            {title, body, {confirmTitle, L10n::text("general.reset.cancel", "Отмена")}, true},
            window())
            .release();
    // The box is window-modal and opened with open(), so it blocks only the settings window and
    // returns at once instead of running a loop.
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Button 0 carries the confirm title, listed first. Only that button runs perform; Cancel just
    // closes the box.
    QAbstractButton* yes = AlertBox::button(*box, 0);
    connect(yes, &QAbstractButton::clicked, this, [perform = std::move(perform)] {
        if (perform) {
            perform();
        }
    });
    dialog_ = box;
    // which is kept so that isConfirming can tell which question is open.
    confirming_ = which;
    box->open();
}

bool SettingsView::isConfirming(Confirmation which) const {
    // True only while that same alert is still visible; a deleted dialog reads as null.
    return dialog_ && dialog_->isVisible() && confirming_ == which;
}

// Each title comes from the localisation table under its key, with the Russian text as the
// default.
QString SettingsView::title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return L10n::text("settings.general", "Общие");
    case SettingsTab::appearance:
        return L10n::text("settings.appearance", "Вид");
    case SettingsTab::navigation:
        return L10n::text("settings.navigation", "Листание");
    case SettingsTab::modules:
        return L10n::text("settings.modules", "Модули");
    case SettingsTab::notifications:
        return L10n::text("settings.notifications", "Уведомления");
    case SettingsTab::voice:
        return L10n::text("settings.voice", "Голос");
    case SettingsTab::standby:
        return L10n::text("settings.standby", "Экран ожидания");
    case SettingsTab::about:
        return L10n::text("settings.about", "О программе");
    }
    // Empty for a value outside the enum.
    return {};
}

QString SettingsView::symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::appearance:
        return QStringLiteral("paintbrush");
    case SettingsTab::navigation:
        return QStringLiteral("hand.draw");
    case SettingsTab::modules:
        return QStringLiteral("square.grid.2x2");
    case SettingsTab::notifications:
        return QStringLiteral("bell.badge");
    case SettingsTab::voice:
        return QStringLiteral("mic");
    case SettingsTab::standby:
        return QStringLiteral("moon.stars");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

QString SettingsView::versionLine(const std::optional<QString>& shortVersion,
                                  const std::optional<QString>& build) {
    // An absent or empty short version falls back to 0.1.0.
    const QString version =
        shortVersion && !shortVersion->isEmpty() ? *shortVersion : QStringLiteral("0.1.0");
    // An unknown build is left out rather than shown as a placeholder.
    if (!build || build->isEmpty()) {
        return L10n::text("about.version.plain", "Версия %1").arg(version);
    }
    // Both parts fill the pattern; for example, 2.3 and 45 become "2.3 (45)" in the localised
    // line.
    return L10n::text("about.version", "Версия %1 (%2)").arg(version, *build);
}

QString SettingsView::versionLine() const {
    // Reads both parts from the environment given at construction.
    return versionLine(environment_.shortVersion, environment_.build);
}

} // namespace quillmere
