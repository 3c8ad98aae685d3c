#pragma once

#include "NotchCore/Notifications/NotificationStatus.h"
#include "NotchCore/Voice/ModelCard.h"
#include "NotchUI/Settings/SettingsSection.h"

#include <QList>

#include <cstdint>
#include <optional>

class QProgressBar;
class QPushButton;

namespace quillmere {

class SettingsDivider;
class SettingsLabel;
class SettingsRow;
class SettingsStatusRow;
class SettingsView;
struct DictationEntry;

// The speech model's card (state, progress and the buttons that fetch or remove it) and the
// dictation card (the keys, with a jump to where they are set, and the history's size with a
// button that erases it). Every request goes to the model.
class VoiceSection : public SettingsSection {
    Q_OBJECT

public:
    explicit VoiceSection(SettingsView& view);

    // The bar's value out of `progressScale`: the fraction limited to 0...1, nothing for NaN.
    static constexpr int progressScale = 1000;
    static int progressValue(double fraction);
    // The UTF-8 size of the texts; never below 0.
    static std::int64_t totalBytes(const QList<DictationEntry>& entries);

    SettingsStatusRow* statusRow() const { return status_; }
    SettingsLabel* detail() const { return detail_; }
    QProgressBar* progressBar() const { return progress_; }
    QList<QPushButton*> modelButtons() const { return buttons_; }
    SettingsRow* hotKeyRow() const { return hotKey_; }
    SettingsRow* historyRow() const { return history_; }
    QPushButton* clearButton() const;

private:
    void refreshModel();
    void refreshDictation();
    void perform(ModelCard::Action action);
    QString sizeText() const;

    SettingsView& view_;
    SettingsStatusRow* status_;
    SettingsLabel* detail_;
    QProgressBar* progress_;
    SettingsDivider* buttonsDivider_;
    QWidget* buttonRow_;
    QList<QPushButton*> buttons_;
    QList<ModelCard::Action> shownActions_;
    SettingsRow* hotKey_;
    SettingsRow* history_;
};

} // namespace quillmere
