/*
 * Builds the voice section from two cards. The first card shows the recognition model: a status
 * row, a detail line, a progress bar, and a row of action buttons. refreshModel fills all of these
 * from ModelCard::presentation and remakes the buttons only when the list of actions changes. The
 * second card holds the dictation hot key, with a button that switches to the navigation tab, and
 * the dictation history, with a button that clears it. refreshDictation fills this card when the
 * dictation or the hot key changes. Removing the model and clearing the history both ask first
 * through SettingsView::confirm; every other model action runs at once.
 */
#include "NotchUI/Settings/VoiceSection.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Voice/DictationEntry.h"
#include "NotchCore/Voice/VoiceHint.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Pages/FollowAppearance.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsStatusRow.h"
#include "NotchUI/Settings/SettingsView.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {

using Action = ModelCard::Action;

// These are the four actions that fetch the model. They get the accent fill in styleButton.
bool fetches(Action action) {
    return action == Action::download || action == Action::resume || action == Action::retry ||
           action == Action::redownload;
}

// Paints a push button by its kind: filled with the accent for the fetching actions, red text
// for removal, plain for the rest. Taken again on a theme or tint change.
void styleButton(QPushButton* button, Action action) {
    QPalette palette = button->palette();
    if (fetches(action)) {
        palette.setColor(QPalette::Button, Palette::accent());
        palette.setColor(QPalette::ButtonText, Palette::onAccentText());
    } else if (action == Action::remove) {
        palette.setColor(QPalette::ButtonText, Palette::danger());
    }
    button->setPalette(palette);
}

// The fixed size policy keeps buttons at their natural width, so the stretch in a row takes the
// spare room instead.
QPushButton* fixedButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setAccessibleName(title);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace

VoiceSection::VoiceSection(SettingsView& view)
    : SettingsSection(SettingsView::title(SettingsTab::voice)), view_(view) {
    AppModel& model = view.model();

    SettingsCard* modelCard = addCard();
    auto* statusColumn = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusColumn);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(5);
    // Starts blank; refreshModel puts in the real symbol, tone and title before the constructor
    // returns.
    status_ = new SettingsStatusRow(QString(), NotificationStatus::Tone::quiet, QString());
    statusLayout->addWidget(status_);
    detail_ = SettingsLabel::summary({});
    // Lined up with the status text: the symbol column and its spacing.
    detail_->setContentsMargins(27, 0, 0, 0);
    statusLayout->addWidget(detail_);
    modelCard->addWidget(statusColumn);

    progress_ = new QProgressBar;
    // The bar counts in whole steps from 0 to progressScale. progressValue turns a fraction into a
    // step.
    progress_->setRange(0, progressScale);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    progress_->setAccessibleName(L10n::text("voice.model.status.downloading", "Скачиваем модель"));
    // Captures the bar itself. followAppearance can then call the same lambda again after the
    // theme or tint changes.
    const auto tint = [bar = progress_] {
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, Palette::accent());
        bar->setPalette(palette);
    };
    tint();
    followAppearance(progress_, tint);
    modelCard->addWidget(progress_);

    buttonsDivider_ = new SettingsDivider(Qt::Horizontal);
    modelCard->addWidget(buttonsDivider_);
    buttonRow_ = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    // The stretch sits first in the row, and refreshModel inserts buttons at indices 0, 1 and so
    // on in front of it. The buttons end up on the left in the order of the actions.
    buttons->addStretch(1);
    modelCard->addWidget(buttonRow_);

    add(new SettingsLabel(L10n::text("voice.settings.dictation", "Диктовка"), 13, QFont::DemiBold,
                          SettingsLabel::Ink::primary));

    SettingsCard* dictationCard = addCard();
    QPushButton* change = fixedButton(L10n::text("voice.settings.hotKey.change", "Изменить"));
    connect(change, &QPushButton::clicked, this, [this] {
        // Deferred: switching the tab deletes this section.
        QMetaObject::invokeMethod(
            &view_, [view = &view_] { view->setTab(SettingsTab::navigation); },
            Qt::QueuedConnection);
    });
    hotKey_ =
        new SettingsRow(L10n::text("voice.settings.hotKey", "Клавиши вызова"),
                        VoiceHint::hotKeyInSettings(Appearance::shared().voiceHotKey()), change);
    dictationCard->addWidget(hotKey_);
    dictationCard->addDivider();
    QPushButton* clear = fixedButton(L10n::text("voice.settings.history.clear", "Удалить всё"));
    // Only the active and inactive groups are reddened. A disabled button, such as the one shown
    // for an empty history, keeps the palette's disabled colour.
    const auto danger = [clear] {
        QPalette palette = clear->palette();
        palette.setColor(QPalette::Active, QPalette::ButtonText, Palette::danger());
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, Palette::danger());
        clear->setPalette(palette);
    };
    danger();
    followAppearance(clear, danger);
    connect(clear, &QPushButton::clicked, this, [this] {
        // The closure passed to confirm keeps only the model pointer. It does not reach back into
        // this section when it runs.
        AppModel* model = &view_.model();
        view_.confirm(SettingsView::Confirmation::dictationClear,
                      L10n::text("voice.settings.history.confirm", "Удалить всё надиктованное?"),
                      L10n::text("voice.settings.history.confirm.body",
                                 "Расшифровки будут стёрты и с экрана, и с диска. Восстановить их "
                                 "нельзя — записи голоса мы не храним."),
                      L10n::text("voice.settings.history.clear", "Удалить всё"),
                      [model] { model->clearDictation(); });
    });
    history_ = new SettingsRow(L10n::text("voice.settings.history", "История надиктованного"),
                               QString(), clear);
    dictationCard->addWidget(history_);

    connect(&model, &AppModel::voiceModelChanged, this, &VoiceSection::refreshModel);
    connect(&model, &AppModel::dictationChanged, this, &VoiceSection::refreshDictation);
    connect(&Appearance::shared(), &Appearance::voiceHotKeyChanged, this,
            &VoiceSection::refreshDictation);
    // buttons_ and shownActions_ are parallel lists built together in refreshModel. The same index
    // gives a button and its action.
    followAppearance(this, [this] {
        for (int i = 0; i < buttons_.size(); ++i) {
            styleButton(buttons_[i], shownActions_[i]);
        }
    });
    refreshModel();
    refreshDictation();
}

QPushButton* VoiceSection::clearButton() const {
    // The history row's control is the clear button made in the constructor, so the cast finds it.
    return qobject_cast<QPushButton*>(history_->control());
}

QString VoiceSection::sizeText() const {
    const auto& bytes = view_.environment().modelBytes;
    // With no modelBytes function the size reads as zero bytes.
    return Format::fileBytes(bytes ? bytes() : 0);
}

// A NaN or infinite fraction shows an empty bar. Other fractions are clamped to 0..1 and rounded:
// for example, 1.3 gives progressScale and -0.2 gives 0.
int VoiceSection::progressValue(double fraction) {
    if (!std::isfinite(fraction)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * progressScale));
}

// Counts the UTF-8 bytes of each entry's text, so a Cyrillic letter counts as two. For example,
// "привет" adds 12.
std::int64_t VoiceSection::totalBytes(const QList<DictationEntry>& entries) {
    std::int64_t total = 0;
    for (const DictationEntry& entry : entries) {
        total += entry.text.toUtf8().size();
    }
    return std::max<std::int64_t>(total, 0);
}

void VoiceSection::refreshModel() {
    const auto& bytes = view_.environment().modelBytes;
    const ModelCard::Presentation shown =
        ModelCard::presentation(view_.model().voiceModel(), bytes ? bytes() : 0);
    status_->setStatus(shown.symbol, shown.tone, shown.title);
    detail_->setText(shown.detail);
    // The bar shows only while the presentation has a progress value; with none it is set to 0.
    progress_->setVisible(shown.progress.has_value());
    progress_->setValue(progressValue(shown.progress.value_or(0)));
    // The divider and the button row hide together when there is nothing to do.
    buttonsDivider_->setVisible(!shown.actions.isEmpty());
    buttonRow_->setVisible(!shown.actions.isEmpty());
    // With the same actions as before, the existing button objects stay. Only the status, detail
    // and progress above them change.
    if (shown.actions == shownActions_) {
        return;
    }
    // Deleting the old buttons also takes them out of the row's layout.
    qDeleteAll(buttons_);
    buttons_.clear();
    shownActions_ = shown.actions;
    auto* layout = static_cast<QHBoxLayout*>(buttonRow_->layout());
    int index = 0;
    for (const Action action : shown.actions) {
        QPushButton* button = fixedButton(ModelCard::title(action));
        styleButton(button, action);
        // The action is captured by value, so each button keeps its own action after shownActions_
        // is replaced.
        connect(button, &QPushButton::clicked, this, [this, action] { perform(action); });
        layout->insertWidget(index++, button);
        buttons_ << button;
    }
}

void VoiceSection::perform(Action action) {
    AppModel* model = &view_.model();
    // Only removal asks first. Downloading, resuming, retrying and the rest go straight to the
    // model.
    if (action != Action::remove) {
        model->performVoiceModel(action);
        return;
    }
    // %1 is the model's size from sizeText. The dialog warns how much would have to be downloaded
    // again.
    view_.confirm(SettingsView::Confirmation::modelRemove,
                  L10n::text("voice.model.remove.confirm", "Удалить модель распознавания?"),
                  L10n::text("voice.model.remove.confirm.body",
                             "Диктовка перестанет работать, пока веса не скачаны заново, — а это "
                             "%1 из сети. Надиктованное раньше останется на месте.")
                      .arg(sizeText()),
                  ModelCard::title(Action::remove),
                  [model] { model->performVoiceModel(Action::remove); });
}

void VoiceSection::refreshDictation() {
    const QList<DictationEntry>& entries = view_.model().dictation();
    // The hot-key summary is refreshed here too, because voiceHotKeyChanged is wired to this slot.
    hotKey_->setSummary(VoiceHint::hotKeyInSettings(Appearance::shared().voiceHotKey()));
    if (entries.isEmpty()) {
        history_->setSummary(L10n::text("voice.settings.history.empty",
                                        "Пока пусто. Надиктованное остаётся здесь, чтобы вернуть "
                                        "текст, ушедший не в то окно."));
    } else {
        // The list is not empty here, so the summary always gives a size.
        const std::int64_t bytes = totalBytes(entries);
        history_->setSummary(
            L10n::text("voice.settings.history.summary",
                       "Хранится на этом компьютере и занимает %1. Наружу не уходит.")
                .arg(Format::bytes(static_cast<std::uint64_t>(bytes))));
    }
    // With no entries there is nothing to clear, so the button is disabled; it comes back on when
    // dictationChanged brings entries.
    clearButton()->setEnabled(!entries.isEmpty());
}

} // namespace quillmere
