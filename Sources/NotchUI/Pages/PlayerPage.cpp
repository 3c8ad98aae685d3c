/*
 * Shows the model's now-playing track, or an idle message when there is none, and turns presses on
 * the heart, the transport buttons and the progress slider into media commands sent through the
 * model. build() creates every widget from the shared appearance's sizes and colours, then ends by
 * calling refresh(). refresh() copies the now-playing record, the tick clock and the device list
 * into those widgets whenever the model signals. An appearance change goes through restyle(),
 * which throws the whole widget tree away and runs build() again, so every widget pointer is
 * replaced each time.
 */
#include "NotchUI/Pages/PlayerPage.h"

#include "NotchCore/Settings/Appearance.h"
#include "NotchCore/State/AppModel.h"
#include "NotchCore/Support/Format.h"
#include "NotchCore/Support/L10n.h"
#include "NotchUI/Components/Artwork.h"
#include "NotchUI/Components/ElidedLabel.h"
#include "NotchUI/Components/EqualizerView.h"
#include "NotchUI/Components/GlyphButton.h"
#include "NotchUI/Components/MiniSlider.h"
#include "NotchUI/Components/SymbolView.h"
#include "NotchUI/Design/Fonts.h"
#include "NotchUI/Design/Palette.h"
#include "NotchUI/Design/SymbolIcon.h"
#include "NotchUI/Design/Typo.h"
#include "NotchUI/Pages/PageParts.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace quillmere {

namespace {

// A symbol that is its own button, without a backdrop: the heart beside the title.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(double size, QWidget* parent) : QAbstractButton(parent), size_(size) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // Stores the symbol and colour and schedules a repaint; refresh() calls it with the liked or
    // unliked pair on every model signal.
    void show(const QString& symbol, const QColor& color) {
        symbol_ = symbol;
        color_ = color;
        update();
    }
    QString symbol() const { return symbol_; }
    // A square of the symbol size rounded up plus four pixels: a size of 12.3 gives 13 + 4 = 17 on
    // each side.
    QSize sizeHint() const override {
        const int side = static_cast<int>(std::ceil(size_)) + 4;
        return {side, side};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The symbol is painted into the whole widget rect at size_, whatever size the layout
        // gives the widget.
        SymbolIcon::paint(painter, QRectF(rect()), symbol_, size_, color_);
    }

private:
    double size_;
    QString symbol_;
    QColor color_;
};

} // namespace

// build() runs first so refresh(), reached from any of these signals, always finds the widgets it
// writes to. The tick signal refreshes the whole page on every tick, which keeps the elapsed and
// remaining times moving; the artwork check in refresh() keeps that cheap.
PlayerPage::PlayerPage(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    build();
    connect(&model_, &AppModel::nowPlayingChanged, this, &PlayerPage::refresh);
    connect(&model_, &AppModel::devicesChanged, this, &PlayerPage::refresh);
    connect(&model_, &AppModel::tickChanged, this, &PlayerPage::refresh);
    Appearance& look = Appearance::shared();
    // Every appearance signal leads to the same full rebuild.
    for (auto signal : {&Appearance::themeChanged, &Appearance::tintChanged,
                        &Appearance::cornerChanged, &Appearance::scaleChanged,
                        &Appearance::densityChanged, &Appearance::systemIsDarkChanged}) {
        connect(&look, signal, this, &PlayerPage::restyle);
    }
}

// Any connected device that counts as earbuds wins, wherever it stands in the list; an empty list,
// or one with none connected, gives the laptop symbol.
QString PlayerPage::outputSymbol(const QList<BluetoothDeviceInfo>& devices) {
    for (const BluetoothDeviceInfo& device : devices) {
        if (device.isConnected && device.isEarbuds()) {
            return QStringLiteral("airpodspro");
        }
    }
    return QStringLiteral("laptopcomputer");
}

void PlayerPage::restyle() {
    // Every size and colour comes from the appearance, so a change rebuilds the page.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    // Cleared so the first refresh() after the rebuild hands the artwork to the new Artwork widget
    // even when the bytes have not changed.
    shownArtwork_.reset();
    build();
}

void PlayerPage::build() {
    const Appearance& look = Appearance::shared();
    const double pagePad = look.padding(20);

    // Both views go into this one column; refresh() shows exactly one of them, so the hidden one
    // takes no space.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(qRound(pagePad), 0, qRound(pagePad), 0);
    page->setSpacing(0);

    // The track layout.
    trackView_ = new QWidget(this);
    auto* track = new QVBoxLayout(trackView_);
    track->setContentsMargins(0, 0, 0, 0);
    track->setSpacing(0);

    // The artwork side also fixes the header height below, so the texts never make the header
    // taller than the cover.
    const double side = look.contentHeight(64);
    auto* header = new QHBoxLayout;
    header->setSpacing(qRound(look.padding(14)));
    header->setAlignment(Qt::AlignTop);
    // Starts with no data; refresh() supplies the bytes.
    artwork_ = new Artwork(std::nullopt, QStringLiteral("music.note"), side, look.innerRadius(12),
                           trackView_);
    header->addWidget(artwork_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 2, 0, 0);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // As wide as its text, but a long title gives way to the heart and the equalizer.
    title_ = new ElidedLabel(Fonts::font(look.fontSize(16), QFont::DemiBold),
                             Palette::textPrimary(), Qt::ElideRight, trackView_);
    title_->setObjectName(QStringLiteral("title"));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* heart = new SymbolButton(look.fontSize(12), trackView_);
    connect(heart, &QAbstractButton::clicked, this,
            [this] { model_.send(MediaCommand::toggleLike()); });
    heart_ = heart;
    equalizer_ = new EqualizerView(trackView_, &model_.clock());
    titleRow->addWidget(title_);
    titleRow->addWidget(heart_);
    titleRow->addSpacing(8);
    // The stretch sits between the heart and the equalizer, which keeps the equalizer at the right
    // edge while the heart stays next to the title.
    titleRow->addStretch(1);
    titleRow->addWidget(equalizer_);
    texts->addLayout(titleRow);
    artist_ = new ElidedLabel(Fonts::font(look.fontSize(13), QFont::Normal),
                              Palette::textSecondary(), Qt::ElideRight, trackView_);
    artist_->setObjectName(QStringLiteral("artist"));
    texts->addWidget(artist_);
    texts->addStretch(1);
    // Stretch 1 lets the text column take all the width the artwork leaves.
    header->addLayout(texts, 1);
    auto* headerBox = new QWidget(trackView_);
    headerBox->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    headerBox->setFixedHeight(qRound(side));
    track->addWidget(headerBox);
    track->addSpacing(qRound(look.padding(16)));

    auto* progress = new QHBoxLayout;
    progress->setSpacing(qRound(look.padding(10)));
    const QFont timeFont = Typo::numeric(11, QFont::Medium);
    elapsed_ = plainLabel(timeFont, Palette::textSecondary(), trackView_);
    // Fixed widths keep the slider the same length while the digits of the times change.
    elapsed_->setFixedWidth(qRound(look.fontSize(36)));
    elapsed_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    slider_ = new MiniSlider(
        0, std::nullopt, 4, nullptr, [this](double fraction) { seek(fraction); }, trackView_);
    remaining_ = plainLabel(timeFont, Palette::textSecondary(), trackView_);
    remaining_->setFixedWidth(qRound(look.fontSize(40)));
    remaining_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress->addWidget(elapsed_);
    progress->addWidget(slider_, 1);
    progress->addWidget(remaining_);
    track->addLayout(progress);
    track->addSpacing(qRound(look.padding(12)));
    track->addStretch(1);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(qRound(pagePad));
    // Builds one closure per command, capturing it by value, so each button keeps its own command.
    auto send = [this](MediaCommand command) { return [this, command] { model_.send(command); }; };
    shuffle_ = new GlyphButton(QStringLiteral("shuffle"), 14, QFont::Medium, std::nullopt, false,
                               send(MediaCommand::toggleShuffle()), trackView_);
    back_ = new GlyphButton(QStringLiteral("backward.fill"), 17, QFont::Medium, std::nullopt, false,
                            send(MediaCommand::previous()), trackView_);
    play_ = new GlyphButton(QStringLiteral("play.fill"), 21, QFont::Medium, std::nullopt, false,
                            send(MediaCommand::playPause()), trackView_);
    forward_ = new GlyphButton(QStringLiteral("forward.fill"), 17, QFont::Medium, std::nullopt,
                               false, send(MediaCommand::next()), trackView_);
    // Only tells where the sound goes, so it is drawn as no control: no ring under the pointer,
    // no pointing hand, nothing on a press. It still takes the pointer for its tooltip.
    output_ = new SymbolView(QStringLiteral("laptopcomputer"), look.fontSize(15),
                             Palette::textSecondary(), trackView_);
    output_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // The footprint of the glyph buttons beside it, so the row keeps its balance.
    const int glyphSide = qRound(look.fontSize(26));
    output_->setFixedSize(glyphSide, glyphSide);
    controls->addWidget(shuffle_);
    controls->addStretch(1);
    controls->addWidget(back_);
    controls->addWidget(play_);
    controls->addWidget(forward_);
    controls->addStretch(1);
    controls->addWidget(output_);
    track->addLayout(controls);
    page->addWidget(trackView_);

    // The idle layout.
    idleView_ = new QWidget(this);
    auto* idle = new QVBoxLayout(idleView_);
    idle->setSpacing(6);
    idle->addStretch(1);
    idleSymbol_ = new QLabel(idleView_);
    // The icon is rasterised at the widget's device pixel ratio so it stays sharp on high-density
    // screens.
    idleSymbol_->setPixmap(
        QPixmap::fromImage(SymbolIcon::image(QStringLiteral("music.note"), look.fontSize(22),
                                             Palette::textTertiary(), devicePixelRatioF())));
    idleSymbol_->setAlignment(Qt::AlignCenter);
    idleText_ = plainLabel(Fonts::font(look.fontSize(13), QFont::Normal), Palette::textSecondary(),
                           idleView_);
    idleText_->setText(
        L10n::text(QStringLiteral("player.idle"), QStringLiteral("Ничего не играет")));
    idleText_->setAlignment(Qt::AlignCenter);
    idle->addWidget(idleSymbol_);
    idle->addWidget(idleText_);
    idle->addStretch(1);
    page->addWidget(idleView_);

    // Fills the new widgets straight away; without it the page would show empty widgets until the
    // next model signal.
    refresh();
}

void PlayerPage::refresh() {
    const NowPlayingInfo& info = model_.nowPlaying();
    const bool hasTrack = info.hasTrack();
    // Both views are set every time, so exactly one is visible: the track view only when the
    // record has a track.
    trackView_->setVisible(hasTrack);
    idleView_->setVisible(!hasTrack);
    if (!hasTrack) {
        return;
    }
    const QColor accent = Palette::accent();
    // Decoding is the costly part: only new bytes are decoded, not every tick.
    if (!shownArtwork_ || *shownArtwork_ != info.artworkData) {
        artwork_->setData(info.artworkData);
        shownArtwork_ = info.artworkData;
    }
    title_->setText(info.title);
    artist_->setText(info.artist);
    // heart_ is always the SymbolButton made in build(), which is what makes this cast hold.
    static_cast<SymbolButton*>(heart_)->show(info.isLiked ? QStringLiteral("heart.fill")
                                                          : QStringLiteral("heart"),
                                             info.isLiked ? accent : Palette::textTertiary());
    equalizer_->configure(5, Appearance::shared().fontSize(13), accent, info.isPlaying);

    const Date now = model_.tick();
    // A capture stamped after `now` (the player's clock ahead of ours) projects backwards: show the
    // start, not a remaining time longer than the track.
    const double elapsed = std::max(info.projectedElapsed(now), 0.0);
    // Example: a duration of 200 s and a projected elapsed of −3 s show 0 and 200; a projected 250
    // s shows 250 and 0, since each value is clamped at zero on its own.
    const double remaining = std::max(info.duration - elapsed, 0.0);
    elapsed_->setText(Format::clock(elapsed));
    // The elapsed time is formatted as it is, and the remaining time gets a leading minus sign,
    // U+2212.
    remaining_->setText(QStringLiteral("\u2212") + Format::clock(remaining));
    slider_->setValue(info.progress(now));

    shuffle_->setTint(info.isShuffle ? accent : Palette::textSecondary());
    // Only the symbol flips between play and pause; the command the button sends stays playPause.
    play_->setSymbol(info.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    output_->setSymbol(outputSymbol(model_.devices()));
    // The tooltip names the app behind the now-playing record.
    output_->setToolTip(info.appName);
}

void PlayerPage::seek(double fraction) {
    // Without a known length there is no position to go to.
    const double duration = model_.nowPlaying().duration;
    // The negated comparison also turns away NaN, for which duration > 0 is false. Example: a
    // duration of 200 and a fraction of 0.25 send a seek to 50 s; a fraction of 1.4 is clamped to
    // 1 and seeks to 200 s.
    if (!(duration > 0) || !std::isfinite(duration)) {
        return;
    }
    model_.send(MediaCommand::seek(duration * std::clamp(fraction, 0.0, 1.0)));
}

bool PlayerPage::showsTrack() const {
    // isHidden rather than isVisible, so the answer follows refresh() even while the page itself
    // is not on screen.
    return !trackView_->isHidden();
}
QString PlayerPage::titleText() const {
    return title_->text();
}
QString PlayerPage::elapsedText() const {
    return elapsed_->text();
}
QString PlayerPage::remainingText() const {
    return remaining_->text();
}
double PlayerPage::sliderValue() const {
    return slider_->value();
}
QString PlayerPage::heartSymbol() const {
    // Same cast as in refresh(); the symbol is the one last set there.
    return static_cast<SymbolButton*>(heart_)->symbol();
}
QAbstractButton* PlayerPage::heartButton() const {
    return heart_;
}

} // namespace quillmere
