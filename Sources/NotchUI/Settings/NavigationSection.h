#pragma once

#include "NotchCore/System/HotKeyCombo.h"
#include "NotchCore/System/SystemHotKeys.h"
#include "NotchUI/Settings/SettingsSection.h"

#include <QAbstractButton>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

class QLabel;

namespace quillmere {

class AppModel;
class Appearance;
class HotKeyField;
class SettingsDivider;
class SettingsLabel;
class SettingsRow;

// A free combination offered with one click: a capsule titled with the combination's glyphs,
// filled with the accent while it is the current key.
class HotKeyChip final : public QAbstractButton {
    Q_OBJECT

public:
    HotKeyChip(const HotKeyCombo& combo, QWidget* parent = nullptr);
    const HotKeyCombo& combo() const { return combo_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HotKeyCombo combo_;
    bool selected_ = false;
};

// "Свободные у системы:" and one chip per free combination, in list order.
class HotKeySuggestionRow final : public QWidget {
    Q_OBJECT

public:
    explicit HotKeySuggestionRow(std::function<void(const HotKeyCombo&)> pick,
                                 QWidget* parent = nullptr);
    // Shows `list`, the chip equal to `current` selected; chips are kept by their stored text.
    void present(const QList<HotKeyCombo>& list, const std::optional<HotKeyCombo>& current);
    const QList<HotKeyChip*>& chips() const { return chips_; }

private:
    std::function<void(const HotKeyCombo&)> pick_;
    SettingsLabel* caption_;
    QList<HotKeyChip*> chips_;
};

// The Navigation tab of the settings window: gestures, keys, wheel paging, wrapping, tab paging,
// the start page, and the panel and dictation hot keys with their warnings and free
// combinations. Every control reads the shared appearance and writes straight back. The
// desktop's own shortcuts are read off the main thread each time the section is made or shown;
// until they arrive the last reading (at first none) stands.
class NavigationSection final : public SettingsSection {
    Q_OBJECT

public:
    // The desktop's shortcuts; runs on a worker thread.
    using SystemKeys = std::function<QSet<SystemHotKeys::Assignment>()>;

    // Everything the warnings depend on.
    struct KeyFacts {
        std::optional<HotKeyCombo> hotKey;
        std::optional<HotKeyCombo> voiceHotKey;
        bool hotKeyConflict = false;
        bool voiceHotKeyConflict = false;
        bool canDictate = false;
        QSet<SystemHotKeys::Assignment> taken;
    };
    // The one warning of each card, the first condition that holds.
    static std::optional<QString> panelWarning(const KeyFacts& facts);
    static std::optional<QString> voiceWarning(const KeyFacts& facts);
    // The dictation card's free list: the free list without the panel key.
    static QList<HotKeyCombo> voiceList(const QList<HotKeyCombo>& free,
                                        const std::optional<HotKeyCombo>& panelKey);

    NavigationSection(Appearance& appearance, AppModel& model, SystemKeys systemKeys,
                      QWidget* parent = nullptr);

    // Reads the desktop's shortcuts again without waiting; `systemKeysRead` follows.
    void reloadSystemKeys();
    const QSet<SystemHotKeys::Assignment>& taken() const { return taken_; }
    QList<HotKeyCombo> freeList() const;

    HotKeyField* panelField() const { return panelField_; }
    HotKeyField* voiceField() const { return voiceField_; }
    SettingsLabel* panelWarningLabel() const { return panelWarning_; }
    SettingsLabel* voiceWarningLabel() const { return voiceWarning_; }
    HotKeySuggestionRow* panelSuggestions() const { return panelSuggestions_; }
    HotKeySuggestionRow* voiceSuggestions() const { return voiceSuggestions_; }
    SettingsDivider* panelSuggestionDivider() const { return panelDivider_; }
    SettingsDivider* voiceSuggestionDivider() const { return voiceDivider_; }
    SettingsRow* swipeRow() const { return swipe_; }
    SettingsRow* startRow() const { return start_; }
    const QList<SettingsRow*>& switchRows() const { return switches_; }

    // Shows the settings and the model's flags again.
    void refresh();

signals:
    void systemKeysRead();

protected:
    void showEvent(QShowEvent* event) override;

private:
    KeyFacts facts() const;

    Appearance& appearance_;
    AppModel& model_;
    SystemKeys systemKeys_;
    QSet<SystemHotKeys::Assignment> taken_;
    int reading_ = 0;

    QList<SettingsRow*> switches_;
    SettingsRow* swipe_ = nullptr;
    SettingsRow* start_ = nullptr;
    HotKeyField* panelField_ = nullptr;
    HotKeyField* voiceField_ = nullptr;
    SettingsLabel* panelWarning_ = nullptr;
    SettingsLabel* voiceWarning_ = nullptr;
    SettingsDivider* panelDivider_ = nullptr;
    SettingsDivider* voiceDivider_ = nullptr;
    HotKeySuggestionRow* panelSuggestions_ = nullptr;
    HotKeySuggestionRow* voiceSuggestions_ = nullptr;
};

} // namespace quillmere
