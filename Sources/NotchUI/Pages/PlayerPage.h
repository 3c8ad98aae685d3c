#pragma once

#include "NotchCore/System/BluetoothDeviceInfo.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QAbstractButton;

namespace quillmere {

class ElidedLabel;

class AppModel;
class Artwork;
class EqualizerView;
class GlyphButton;
class SymbolView;
class MiniSlider;

// The player page of the open panel: the track of the model's now-playing record with its cover,
// title and artist, a live equalizer, a progress row that follows the model's tick clock, and
// the transport buttons; a one-line idle message while no track is known. It holds no state of
// its own: it reads the model and the shared appearance, and every press becomes a media command
// sent through the model.
class PlayerPage : public QWidget {
    Q_OBJECT

public:
    explicit PlayerPage(AppModel& model, QWidget* parent = nullptr);

    // "airpodspro" while a connected device reports earbud levels, else "laptopcomputer".
    static QString outputSymbol(const QList<BluetoothDeviceInfo>& devices);

    // What the page shows now, for tests.
    bool showsTrack() const;
    QString titleText() const;
    QString elapsedText() const;
    QString remainingText() const;
    double sliderValue() const;
    QString heartSymbol() const;
    MiniSlider* slider() const { return slider_; }
    QAbstractButton* heartButton() const;
    GlyphButton* shuffleButton() const { return shuffle_; }
    GlyphButton* backButton() const { return back_; }
    GlyphButton* playButton() const { return play_; }
    GlyphButton* forwardButton() const { return forward_; }
    // Where the sound goes, as a plain symbol: it is no control.
    SymbolView* outputGlyph() const { return output_; }
    EqualizerView* equalizer() const { return equalizer_; }

private:
    void build();
    void restyle();
    void refresh();
    void seek(double fraction);

    AppModel& model_;
    QWidget* trackView_ = nullptr;
    QWidget* idleView_ = nullptr;
    Artwork* artwork_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QAbstractButton* heart_ = nullptr;
    EqualizerView* equalizer_ = nullptr;
    ElidedLabel* artist_ = nullptr;
    QLabel* elapsed_ = nullptr;
    MiniSlider* slider_ = nullptr;
    QLabel* remaining_ = nullptr;
    GlyphButton* shuffle_ = nullptr;
    GlyphButton* back_ = nullptr;
    GlyphButton* play_ = nullptr;
    GlyphButton* forward_ = nullptr;
    SymbolView* output_ = nullptr;
    QLabel* idleSymbol_ = nullptr;
    QLabel* idleText_ = nullptr;
    // The artwork the cover shows; none before the first refresh.
    std::optional<std::optional<QByteArray>> shownArtwork_;
};

} // namespace quillmere
