/*
 * Builds the navigation settings section: switches and a start-page picker that write straight
 * into Appearance, and two hot-key cards (panel and dictation), each with a field, a warning label
 * and a row of clickable free combinations. Every Appearance and model signal it listens to leads
 * to refresh(), which reads all values again, works out the warnings from one KeyFacts snapshot
 * and re-presents the chips. The desktop's taken shortcuts come from the SystemKeys callback run
 * on a shared serial worker; each result returns to the main thread, where a counter drops all but
 * the newest reading. The static warning and list helpers take plain facts, so they work without
 * any widgets.
 */
#include "NotchUI/Settings/NavigationSection.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/ApplicationLifetime.h"
#include "NotchCore/Support/L10n.h"
#include "NotchCore/Support/SerialQueue.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Settings/HotKeyField.h"
#include "NotchUI/Settings/SettingsCard.h"
#include "NotchUI/Settings/SettingsDivider.h"
#include "NotchUI/Settings/SettingsLabel.h"
#include "NotchUI/Settings/SettingsLook.h"
#include "NotchUI/Settings/SettingsRow.h"
#include "NotchUI/Settings/SettingsRowText.h"
#include "NotchUI/Settings/SettingsText.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QShowEvent>

namespace quillmere {

namespace {

// Shared by both cards for the case where the model's conflict flag is set, whatever the system
// reading says.
QString busy() {
    return settingsText("navigation.hotkey.busy",
                        "Это сочетание занято другим приложением — система его не отдала. Выберите "
                        "другое.");
}

// The desktop's shortcuts are read by a child process that may take seconds: never on the main
// thread. One worker for the whole run.
SerialQueue& readingQueue() {
    static SerialQueue* queue = nullptr;
    return ApplicationLifetime::own(queue, [] { return new SerialQueue("system-hot-keys"); });
}

// One font for both sizeHint and paintEvent, so the measured width always matches the drawn text.
QFont chipFont() {
    return SettingsLook::font(9.5, QFont::DemiBold);
}

} // namespace

// The chip keeps its own combination for two uses: present() compares against it, and the click
// handler passes it to pick. The fixed size policy makes the layout give the chip exactly its
// sizeHint.
HotKeyChip::HotKeyChip(const HotKeyCombo& combo, QWidget* parent)
    : QAbstractButton(parent), combo_(combo) {
    setText(combo.display());
    setAccessibleName(combo.display());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Repaints only on a real change.
void HotKeyChip::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

// 16 leaves 8 points on each side of the text and 6 leaves 3 above and below. For example, an
// advance of 40.3 and a height of 13.2 give a 57 by 20 chip.
QSize HotKeyChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    return {int(std::ceil(metrics.horizontalAdvance(text()) + 16)),
            int(std::ceil(metrics.height() + 6))};
}

// Colours are read from the shared Appearance on every paint, so a repaint after a theme or tint
// change is enough to restyle the chip. The selected chip gets a quarter-alpha accent fill and
// accent text; other chips get a faint neutral fill for the current light or dark mode. A corner
// radius of half the height rounds the ends fully.
void HotKeyChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = Appearance::shared().isDark();
    const QColor accent = Palette::color(Appearance::shared().accentColor());
    QColor fill = accent;
    fill.setAlphaF(0.25f);
    if (!selected_) {
        fill = dark ? QColor::fromRgbF(1, 1, 1, 0.07) : QColor::fromRgbF(0, 0, 0, 0.06);
    }
    const QRectF area(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, fill);
    painter.setFont(chipFont());
    painter.setPen(selected_ ? accent
                   : dark    ? QColor::fromRgbF(1, 1, 1, 0.56)
                             : QColor::fromRgbF(0, 0, 0, 0.62));
    painter.drawText(area, Qt::AlignCenter, text());
}

HotKeySuggestionRow::HotKeySuggestionRow(std::function<void(const HotKeyCombo&)> pick,
                                         QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)),
      caption_(new SettingsLabel(settingsText("navigation.hotkey.suggest", "Свободные у системы:"),
                                 9.5, QFont::DemiBold, SettingsLabel::Ink::tertiary, this)) {
    caption_->setWordWrap(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(caption_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
}

// Chips are rebuilt only when the list differs in length or in any position. Picking a chip
// therefore changes only which chip is selected, and the chip widgets survive the refresh that the
// pick triggers.
void HotKeySuggestionRow::present(const QList<HotKeyCombo>& list,
                                  const std::optional<HotKeyCombo>& current) {
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    bool same = chips_.size() == list.size();
    for (qsizetype i = 0; same && i < list.size(); ++i) {
        same = chips_[i]->combo() == list[i];
    }
    if (!same) {
        // Deleting a chip widget also takes it out of the layout.
        for (HotKeyChip* chip : chips_) {
            delete chip;
        }
        chips_.clear();
        for (const HotKeyCombo& combo : list) {
            auto* chip = new HotKeyChip(combo, this);
            // The combination is captured by value, so each chip reports its own combination.
            // pick_ may be empty, in which case a click does nothing.
            connect(chip, &QAbstractButton::clicked, this, [this, combo] {
                if (pick_) {
                    pick_(combo);
                }
            });
            // The caption sits at layout index 0 and the stretch stays last. Inserting at
            // chips_.size() + 1 therefore puts each chip after the ones before it; for example,
            // the third chip goes to index 3.
            layout->insertWidget(int(chips_.size()) + 1, chip, 0, Qt::AlignVCenter);
            chips_.append(chip);
        }
    }
    for (HotKeyChip* chip : chips_) {
        // With no current key (nullopt), no chip is selected.
        chip->setSelected(current && *current == chip->combo());
        // Repaints even when the selection is unchanged: refresh also runs on theme, tint and
        // dark-mode changes, and the chip reads its colours only while painting.
        chip->update();
    }
}

// Checks in priority order and returns the first match. The system-taken check needs a key to be
// set; the conflict flag alone is enough to show the busy text.
std::optional<QString> NavigationSection::panelWarning(const KeyFacts& facts) {
    if (facts.hotKey && facts.hotKey->isTaken(facts.taken)) {
        return settingsText("navigation.hotkey.system",
                            "Это сочетание занято самой системой — панель по нему не откроется. "
                            "Выберите другое.");
    }
    if (facts.hotKeyConflict) {
        return busy();
    }
    return std::nullopt;
}

// Order: the same key as the panel, then dictation unavailable, then taken by the system, then the
// conflict flag. For example, a voice key equal to the panel key with dictation off shows only the
// first message. The first three checks need a voice key; the last one does not.
std::optional<QString> NavigationSection::voiceWarning(const KeyFacts& facts) {
    if (facts.voiceHotKey && facts.hotKey && *facts.voiceHotKey == *facts.hotKey) {
        return settingsText(
            "navigation.hotkey.voice.same",
            "Это сочетание уже открывает панель. Одно нажатие не может делать два дела — "
            "диктовка по нему не начнётся.");
    }
    if (facts.voiceHotKey && !facts.canDictate) {
        return settingsText(
            "navigation.hotkey.voice.off",
            "Диктовка сейчас недоступна — включите её в разделе «Модули», иначе нажатие "
            "ничего не сделает.");
    }
    if (facts.voiceHotKey && facts.voiceHotKey->isTaken(facts.taken)) {
        return settingsText("navigation.hotkey.voice.system",
                            "Это сочетание занято самой системой — диктовка по нему не начнётся. "
                            "Выберите другое.");
    }
    if (facts.voiceHotKeyConflict) {
        return busy();
    }
    return std::nullopt;
}

// Keeps the order of the free list. With no panel key the list comes back whole.
QList<HotKeyCombo> NavigationSection::voiceList(const QList<HotKeyCombo>& free,
                                                const std::optional<HotKeyCombo>& panelKey) {
    QList<HotKeyCombo> out;
    for (const HotKeyCombo& combo : free) {
        if (!panelKey || !(*panelKey == combo)) {
            out.append(combo);
        }
    }
    return out;
}

NavigationSection::NavigationSection(Appearance& appearance, AppModel& model, SystemKeys systemKeys,
                                     QWidget* parent)
    : SettingsSection(settingsText("settings.navigation", "Листание"), parent),
      appearance_(appearance), model_(model), systemKeys_(std::move(systemKeys)) {
    // The write lambdas capture a pointer to the appearance, not the section, so what they touch
    // does not depend on the section.
    Appearance* a = &appearance_;
    add(SettingsLabel::summary(settingsText(
        "navigation.hint",
        "Клавиши работают, пока курсор над раскрытой панелью. Панель, открытую сочетанием, "
        "они слушаются ещё двенадцать секунд после последнего нажатия — потом возвращаются "
        "другим приложениям. Esc закрывает панель независимо от переключателей ниже.")));

    // Adds a divider before every row except a card's first. Each row is appended to switches_,
    // and refresh() sets switches_ by position, so the order of the calls below must match its
    // values array.
    const auto toggle = [this](SettingsCard* card, const char* titleKey, const char* title,
                               const char* summaryKey, const char* summary, bool on,
                               std::function<void(bool)> write) {
        if (!card->column()->isEmpty()) {
            card->addDivider();
        }
        SettingsRow* row = SettingsRow::toggle(
            settingsText(titleKey, title), settingsText(summaryKey, summary), on, std::move(write));
        card->addWidget(row);
        switches_.append(row);
        return row;
    };

    SettingsCard* gestures = addCard();
    // The switch is on/off, but the setting is a SwipeFingers value: on stores two fingers, and
    // isEnabled maps the stored value back.
    swipe_ =
        toggle(gestures, "navigation.swipe", "Свайп двумя пальцами", "navigation.swipe.summary",
               "Двумя пальцами по раскрытой панели: влево — следующий экран, вправо — "
               "предыдущий. Вверх и вниз пальцы, как всегда, прокручивают списки.",
               quillmere::isEnabled(appearance_.swipe()),
               [a](bool on) { a->setSwipe(on ? SwipeFingers::two : SwipeFingers::off); });
    toggle(gestures, "navigation.vertical", "↑ и перетаскивание вверх закрывают",
           "navigation.vertical.summary",
           "Стрелка ↑ схлопывает панель обратно в вырез — как и движение вверх с зажатой кнопкой "
           "мыши или трекпада.",
           appearance_.verticalGesture(), [a](bool on) { a->setVerticalGesture(on); });
    // No switch for trackpad clicks: this desktop gives programs no way to make one, so it would
    // do nothing. The stored choice stays as it is.

    SettingsCard* keys = addCard();
    toggle(keys, "navigation.arrows", "Стрелки ← и →", "navigation.arrows.summary",
           "Навели курсор на панель — листаете экраны клавишами.", appearance_.arrowKeys(),
           [a](bool on) { a->setArrowKeys(on); });
    toggle(keys, "navigation.numbers", "Цифры", "navigation.numbers.summary",
           "Цифра открывает страницу с этим номером слева направо.", appearance_.numberKeys(),
           [a](bool on) { a->setNumberKeys(on); });
    toggle(keys, "navigation.scroll", "Колесо мыши", "navigation.scroll.summary",
           "Прокрутка колесом листает экраны — для работы без трекпада.",
           appearance_.scrollPaging(), [a](bool on) { a->setScrollPaging(on); });

    SettingsCard* paging = addCard();
    toggle(paging, "navigation.tabs", "Листать вкладки", "navigation.tabs.summary",
           "Свайп, стрелки и колесо проходят вкладки по одной — файлы, буфер, калькулятор, "
           "таймер, задачи, — как отдельные экраны. Цифры по-прежнему открывают страницы.",
           appearance_.tabPaging(), [a](bool on) { a->setTabPaging(on); });
    toggle(paging, "navigation.wrap", "Листать по кругу", "navigation.wrap.summary",
           "С последнего экрана переход снова на первый.", appearance_.wrapsPages(),
           [a](bool on) { a->setWrapsPages(on); });
    // The picker always follows two rows, so it always needs a divider.
    paging->addDivider();
    SettingsRow::Items starts;
    // The picker holds each page's raw string. A value that does not parse back to a StartPage is
    // ignored and leaves the setting as it was.
    for (StartPage page : allCases<StartPage>()) {
        starts.append({title(page), rawValue(page)});
    }
    start_ = SettingsRow::picker(
        settingsText("navigation.start", "Открывать на странице"),
        settingsText("navigation.start.summary",
                     "«Последняя открытая» — панель помнит, где вы остановились."),
        starts, rawValue(appearance_.startPage()), [a](const QVariant& value) {
            if (const auto page = fromRawValue<StartPage>(value.toString())) {
                a->setStartPage(*page);
            }
        });
    paging->addWidget(start_);

    // The two hot-key cards: the field, its warning, then the free combinations.
    const auto hotKeyCard = [this](const QString& title, const QString& summary,
                                   HotKeyField::Binding binding, HotKeyField*& field,
                                   SettingsLabel*& warning, SettingsDivider*& divider,
                                   HotKeySuggestionRow*& suggestions,
                                   std::function<void(const HotKeyCombo&)> pick) {
        // The references are filled in here, so each card's widgets end up in that card's own
        // members. The warning starts hidden and stays so until refresh() finds a message.
        SettingsCard* card = addCard();
        field = new HotKeyField(std::move(binding));
        auto* row = new SettingsRow(title, summary, field);
        // If the row's layout is not a box layout, qobject_cast gives null and the default
        // alignment stays.
        if (auto* layout = qobject_cast<QBoxLayout*>(row->layout())) {
            for (int i = 0; i < layout->count(); ++i) {
                if (QWidget* item = layout->itemAt(i)->widget()) {
                    layout->setAlignment(item, Qt::AlignTop);
                }
            }
        }
        card->addWidget(row);
        warning = new SettingsLabel(QString(), 9.5, QFont::DemiBold, SettingsLabel::Ink::primary);
        // The colour is a function rather than a fixed value, so each restyle() in refresh() picks
        // the warning ink for the current mode.
        warning->setInk([] {
            return Palette::color(NotchInk::warning.resolved(Appearance::shared().isDark()));
        });
        warning->hide();
        card->addWidget(warning);
        divider = new SettingsDivider(Qt::Horizontal);
        card->addWidget(divider);
        suggestions = new HotKeySuggestionRow(std::move(pick));
        card->addWidget(suggestions);
    };
    // The field writes through the binding, and a chip click writes the same setting. Either way,
    // hotKeyChanged brings refresh() back.
    hotKeyCard(
        settingsText("navigation.hotkey", "Горячая клавиша"),
        settingsText("navigation.hotkey.summary",
                     "Открывает панель из любого приложения. По умолчанию выключена — ни одна "
                     "клавиша у системы не занята."),
        {[a] { return a->hotKey(); },
         [a](const std::optional<HotKeyCombo>& combo) { a->setHotKey(combo); }},
        panelField_, panelWarning_, panelDivider_, panelSuggestions_,
        [a](const HotKeyCombo& combo) { a->setHotKey(combo); });
    hotKeyCard(settingsText("navigation.hotkey.voice", "Клавиша диктовки"),
               settingsText(
                   "navigation.hotkey.voice.summary",
                   "Начинает и заканчивает диктовку в том приложении, где вы печатаете, — руки не "
                   "отрываются от клавиатуры. Тоже выключена по умолчанию."),
               {[a] { return a->voiceHotKey(); },
                [a](const std::optional<HotKeyCombo>& combo) { a->setVoiceHotKey(combo); }},
               voiceField_, voiceWarning_, voiceDivider_, voiceSuggestions_,
               [a](const HotKeyCombo& combo) { a->setVoiceHotKey(combo); });

    // Every setting shown here has its signal routed to refresh(). The theme, tint and system
    // dark-mode signals are included so the warning ink and the chips restyle.
    for (auto signal :
         {&Appearance::swipeChanged, &Appearance::verticalGestureChanged,
          &Appearance::arrowKeysChanged, &Appearance::numberKeysChanged,
          &Appearance::scrollPagingChanged, &Appearance::tabPagingChanged,
          &Appearance::wrapsPagesChanged, &Appearance::startPageChanged, &Appearance::hotKeyChanged,
          &Appearance::voiceHotKeyChanged, &Appearance::themeChanged, &Appearance::tintChanged,
          &Appearance::systemIsDarkChanged}) {
        connect(&appearance_, signal, this, &NavigationSection::refresh);
    }
    // The conflict flags live on the model rather than the appearance, so they need their own
    // connections.
    connect(&model_, &AppModel::hotKeyConflictChanged, this, &NavigationSection::refresh);
    connect(&model_, &AppModel::voiceHotKeyConflictChanged, this, &NavigationSection::refresh);
    // Shows the current values at once, with whatever taken_ holds (empty at first). The reading
    // then refreshes again when it lands.
    refresh();
    reloadSystemKeys();
}

// Without a callback, nothing is read and taken_ stays empty.
void NavigationSection::reloadSystemKeys() {
    if (!systemKeys_) {
        return;
    }
    // Each call takes a new number. If two readings are in flight, say 1 and 2, reading 1 is
    // dropped on arrival because reading_ is already 2.
    const int reading = ++reading_;
    // QPointer turns null if the section is destroyed before the worker finishes, and the
    // main-thread step checks for that. The callback is copied so the worker never touches the
    // section's member.
    const QPointer<NavigationSection> self(this);
    SystemKeys read = systemKeys_;
    readingQueue().async([self, read, reading] {
        QSet<SystemHotKeys::Assignment> keys = read();
        SerialQueue::toMain(self, [self, keys = std::move(keys), reading] {
            // Only the newest reading counts.
            if (!self || reading != self->reading_) {
                return;
            }
            self->taken_ = keys;
            self->refresh();
            emit self->systemKeysRead();
        });
    });
}

// Combinations not in taken_, capped at suggestionLimit.
QList<HotKeyCombo> NavigationSection::freeList() const {
    return HotKeyCombo::suggestions(taken_, HotKeyCombo::suggestionLimit);
}

// Aggregate initialisation, so the values must follow the field order of KeyFacts.
NavigationSection::KeyFacts NavigationSection::facts() const {
    return {appearance_.hotKey(),         appearance_.voiceHotKey(), model_.hotKeyConflict(),
            model_.voiceHotKeyConflict(), model_.canDictate(),       taken_};
}

void NavigationSection::refresh() {
    // Seven values in the order the constructor appended the switches: swipe, vertical, arrows,
    // numbers, scroll, tabs, wrap.
    const bool values[] = {quillmere::isEnabled(appearance_.swipe()),
                           appearance_.verticalGesture(),
                           appearance_.arrowKeys(),
                           appearance_.numberKeys(),
                           appearance_.scrollPaging(),
                           appearance_.tabPaging(),
                           appearance_.wrapsPages()};
    for (qsizetype i = 0; i < switches_.size(); ++i) {
        switches_[i]->setChecked(values[i]);
    }
    start_->setCurrent(rawValue(appearance_.startPage()));

    const KeyFacts now = facts();
    // With no warning the text is cleared and the label hidden. restyle() is called each time so
    // the ink function is evaluated for the current mode.
    const auto showWarning = [](SettingsLabel* label, const std::optional<QString>& warning) {
        label->setText(warning.value_or(QString()));
        label->restyle();
        label->setVisible(warning.has_value());
    };
    showWarning(panelWarning_, panelWarning(now));
    showWarning(voiceWarning_, voiceWarning(now));

    const QList<HotKeyCombo> free = freeList();
    // The panel's own key is never offered on the dictation card, so picking it there cannot
    // create the same-key clash.
    const QList<HotKeyCombo> voice = voiceList(free, now.hotKey);
    panelSuggestions_->present(free, now.hotKey);
    voiceSuggestions_->present(voice, now.voiceHotKey);
    // Each suggestion row and its divider are hidden together when their list is empty.
    panelDivider_->setVisible(!free.isEmpty());
    panelSuggestions_->setVisible(!free.isEmpty());
    voiceDivider_->setVisible(!voice.isEmpty());
    voiceSuggestions_->setVisible(!voice.isEmpty());
    // Lets each field show its binding's current value after outside changes, such as a chip
    // click.
    panelField_->refresh();
    voiceField_->refresh();
}

// Spontaneous show events come from the window system, for example when the window is restored.
// Only shows caused by the program itself, such as switching to this section, trigger a new
// reading.
void NavigationSection::showEvent(QShowEvent* event) {
    SettingsSection::showEvent(event);
    // A change of the desktop's shortcuts shows when the section is shown again.
    if (!event->spontaneous()) {
        reloadSystemKeys();
    }
}

} // namespace quillmere
