/*
 * Holds the fixed map from symbol names to layer lists and answers lookups on it. The map is built
 * once, on first use, from small helpers that make a whole icon, the left part of an icon, a
 * corner badge or a partial battery bar. Every frame and clip is given on the 16-unit grid that
 * SymbolIcon scales to pixels. layers and contains read the map, and names returns its keys
 * sorted. fallback supplies the single icon drawn for unknown names, and iconPath turns an icon
 * name into its resource path.
 */
#include "NotchUI/Design/SymbolTable.h"

#include <QHash>

#include <algorithm>

namespace quillmere {

namespace {

using Layer = SymbolTable::Layer;

// A whole icon filling the grid, with no clip and no knockout.
Layer icon(const char* name) {
    return {QString::fromLatin1(name), {0, 0, 16, 16}, std::nullopt, 0};
}

// Part of an icon: everything left of `x` on its grid.
Layer leftOf(const char* name, double x) {
    // The clip spans the full height, so only the width is cut: leftOf(..., 10) keeps grid columns
    // 0 to 10.
    return {QString::fromLatin1(name), {0, 0, 16, 16}, QRectF(0, 0, x, 16), 0};
}

// A small round badge at the top right corner.
Layer badge() {
    // At 5.5 units wide, its right edge sits at 10.5 + 5.5 = 16, the grid's edge. The 1.2 knockout
    // clears room around it in whatever lies beneath.
    return {QStringLiteral("circle-fill"), {10.5, 0, 5.5, 5.5}, std::nullopt, 1.2};
}

// The battery outline's inner bar runs from x = 2 to x = 12.
Layer batteryBar(double share) {
    // A share of 0.25 clips the full battery at x = 2 + 2.5 = 4.5, and a share of 0.75 at 9.5.
    // Drawn over the empty outline, it shows that part of the bar.
    return leftOf("battery-full", 2 + 10 * share);
}

const QHash<QString, QList<Layer>>& table() {
    // Built once, on the first call; C++ runs a function-local static's initialiser only once,
    // even under concurrent first calls. Layers draw in list order, so later ones land on top: a
    // badge after its bell, a partial bar after the empty battery. Several names share one icon,
    // such as airpods and airpodspro, or moon.zzz and moon.stars. The 25 and 75 percent batteries
    // are composed, while 0, 50 and 100 use single icons.
    static const QHash<QString, QList<Layer>> entries{
        // Power and devices
        {QStringLiteral("bolt.fill"), {icon("lightning-charge-fill")}},
        {QStringLiteral("battery.0percent"), {icon("battery")}},
        {QStringLiteral("battery.25percent"), {icon("battery"), batteryBar(0.25)}},
        {QStringLiteral("battery.50percent"), {icon("battery-half")}},
        {QStringLiteral("battery.75percent"), {icon("battery"), batteryBar(0.75)}},
        {QStringLiteral("battery.100percent"), {icon("battery-full")}},
        {QStringLiteral("airpodspro"), {icon("earbuds")}},
        {QStringLiteral("airpods"), {icon("earbuds")}},
        {QStringLiteral("airpods.max"), {icon("headphones")}},
        {QStringLiteral("headphones"), {icon("headphones")}},
        {QStringLiteral("magicmouse"), {icon("mouse")}},
        {QStringLiteral("keyboard"), {icon("keyboard")}},
        {QStringLiteral("laptopcomputer"), {icon("laptop")}},
        {QStringLiteral("display"), {icon("display")}},
        {QStringLiteral("hifispeaker"), {icon("speaker")}},
        {QStringLiteral("airplayaudio"), {icon("cast")}},
        {QStringLiteral("power"), {icon("power")}},
        // Sound
        {QStringLiteral("speaker.slash.fill"), {icon("volume-mute-fill")}},
        {QStringLiteral("speaker.wave.1.fill"), {leftOf("volume-up-fill", 10.3)}},
        {QStringLiteral("speaker.wave.2.fill"), {leftOf("volume-up-fill", 12.3)}},
        {QStringLiteral("speaker.wave.3.fill"), {icon("volume-up-fill")}},
        {QStringLiteral("music.note"), {icon("music-note")}},
        {QStringLiteral("waveform"), {icon("soundwave")}},
        {QStringLiteral("mic"), {icon("mic")}},
        {QStringLiteral("mic.fill"), {icon("mic-fill")}},
        {QStringLiteral("play.fill"), {icon("play-fill")}},
        {QStringLiteral("pause.fill"), {icon("pause-fill")}},
        {QStringLiteral("backward.fill"), {icon("skip-backward-fill")}},
        {QStringLiteral("forward.fill"), {icon("skip-forward-fill")}},
        {QStringLiteral("shuffle"), {icon("shuffle")}},
        {QStringLiteral("heart"), {icon("heart")}},
        {QStringLiteral("heart.fill"), {icon("heart-fill")}},
        {QStringLiteral("play.circle"), {icon("play-circle")}},
        {QStringLiteral("stop.fill"), {icon("stop-fill")}},
        {QStringLiteral("goforward.60"), {icon("arrow-clockwise")}},
        {QStringLiteral("gobackward.60"), {icon("arrow-counterclockwise")}},
        // Network
        {QStringLiteral("wifi"), {icon("wifi")}},
        {QStringLiteral("wifi.slash"), {icon("wifi-off")}},
        {QStringLiteral("wifi.exclamationmark"),
         {leftOf("wifi", 10),
          {QStringLiteral("exclamation-circle-fill"), {10, 8, 6, 6}, std::nullopt, 0}}},
        {QStringLiteral("network.slash"), {icon("globe"), icon("slash-lg")}},
        {QStringLiteral("cable.connector"), {icon("ethernet")}},
        // Status and notices
        {QStringLiteral("exclamationmark.triangle"), {icon("exclamation-triangle")}},
        {QStringLiteral("exclamationmark.triangle.fill"), {icon("exclamation-triangle-fill")}},
        {QStringLiteral("checkmark.circle.fill"), {icon("check-circle-fill")}},
        {QStringLiteral("xmark.circle.fill"), {icon("x-circle-fill")}},
        {QStringLiteral("moon.zzz"), {icon("moon-stars")}},
        // The menu-bar item: a frame with its top third filled, like the panel under the notch.
        {QStringLiteral("rectangle.topthird.inset.filled"),
         {icon("square"),
          {QStringLiteral("square-fill"), {3, 3, 10, 10}, QRectF(0, 0, 16, 5.3), 0}}},
        {QStringLiteral("bell"), {icon("bell")}},
        {QStringLiteral("bell.badge"), {icon("bell"), badge()}},
        {QStringLiteral("app.badge"), {icon("app"), badge()}},
        {QStringLiteral("moon.fill"), {icon("moon-fill")}},
        {QStringLiteral("accessibility"), {icon("universal-access")}},
        // An open ring: a step that could be done but need not be.
        {QStringLiteral("circle.dashed"), {icon("circle")}},
        {QStringLiteral("switch.2"), {icon("toggles")}},
        // Time
        {QStringLiteral("hourglass"), {icon("hourglass-split")}},
        {QStringLiteral("timer"), {icon("stopwatch")}},
        {QStringLiteral("cup.and.saucer.fill"), {icon("cup-hot-fill")}},
        {QStringLiteral("sun.max.fill"), {icon("sun-fill")}},
        {QStringLiteral("lock.fill"), {icon("lock-fill")}},
        {QStringLiteral("circle.lefthalf.filled"), {icon("circle-half")}},
        {QStringLiteral("dot.radiowaves.right"), {icon("broadcast-pin")}},
        {QStringLiteral("calendar"), {icon("calendar")}},
        {QStringLiteral("calendar.day.timeline.left"), {icon("calendar-day")}},
        // Pages, tabs and files
        {QStringLiteral("checklist"), {icon("list-check")}},
        {QStringLiteral("slider.horizontal.3"), {icon("sliders")}},
        {QStringLiteral("tray.full"), {icon("inbox-fill")}},
        {QStringLiteral("function"), {icon("calculator")}},
        {QStringLiteral("plus.forwardslash.minus"), {icon("plus-slash-minus")}},
        {QStringLiteral("gauge.with.dots.needle.33percent"), {icon("speedometer2")}},
        {QStringLiteral("checkmark.seal"), {icon("patch-check")}},
        // Machine load
        {QStringLiteral("cpu"), {icon("cpu")}},
        {QStringLiteral("memorychip"), {icon("memory")}},
        {QStringLiteral("internaldrive"), {icon("device-hdd")}},
        {QStringLiteral("arrow.down"), {icon("arrow-down")}},
        {QStringLiteral("arrow.down.circle"), {icon("arrow-down-circle")}},
        {QStringLiteral("arrow.up"), {icon("arrow-up")}},
        {QStringLiteral("bolt.horizontal.circle"),
         {icon("circle"), {QStringLiteral("lightning-charge"), {3.5, 3.5, 9, 9}, std::nullopt, 0}}},
        {QStringLiteral("note.text"), {icon("sticky")}},
        {QStringLiteral("folder"), {icon("folder")}},
        {QStringLiteral("doc"), {icon("file-earmark")}},
        {QStringLiteral("doc.text"), {icon("file-earmark-text")}},
        {QStringLiteral("doc.richtext"), {icon("file-earmark-richtext")}},
        {QStringLiteral("doc.on.clipboard"), {icon("clipboard")}},
        {QStringLiteral("photo"), {icon("image")}},
        {QStringLiteral("film"), {icon("film")}},
        {QStringLiteral("shippingbox"), {icon("box-seam")}},
        {QStringLiteral("folder.badge.plus"), {icon("folder-plus")}},
        {QStringLiteral("archivebox"), {icon("archive")}},
        {QStringLiteral("plus"), {icon("plus-lg")}},
        {QStringLiteral("trash"), {icon("trash3")}},
        {QStringLiteral("checkmark"), {icon("check-lg")}},
        {QStringLiteral("link"), {icon("link-45deg")}},
        {QStringLiteral("text.alignleft"), {icon("text-left")}},
        {QStringLiteral("xmark"), {icon("x-lg")}},
        // The settings window's sections and states
        {QStringLiteral("gearshape"), {icon("gear")}},
        {QStringLiteral("moon.stars"), {icon("moon-stars")}},
        {QStringLiteral("paintbrush"), {icon("brush")}},
        {QStringLiteral("hand.draw"), {icon("hand-index")}},
        {QStringLiteral("square.grid.2x2"), {icon("grid")}},
        {QStringLiteral("info.circle"), {icon("info-circle")}},
        // Calendar and planner
        {QStringLiteral("video.fill"), {icon("camera-video-fill")}},
        {QStringLiteral("sparkles"), {icon("stars")}},
        {QStringLiteral("circle"), {icon("circle")}},
        {QStringLiteral("checkmark.circle"), {icon("check-circle")}},
    };
    // Returned by reference; the map lives for the rest of the program, so callers may hold on to
    // the reference.
    return entries;
}

} // namespace

// Returns a copy of the stored list, so callers cannot alter the table. An unknown name gives
// nullopt, and SymbolIcon then draws fallback instead.
std::optional<QList<SymbolTable::Layer>> SymbolTable::layers(const QString& name) {
    const auto& entries = table();
    if (auto it = entries.find(name); it != entries.end()) {
        return *it;
    }
    return std::nullopt;
}

// Not an entry of the table, so it shows up in neither names nor contains.
QList<SymbolTable::Layer> SymbolTable::fallback() {
    return {icon("question-square")};
}

// True exactly when layers would return a value.
bool SymbolTable::contains(const QString& name) {
    return table().contains(name);
}

// QHash keys come in no set order, hence the sort. QString's comparison orders by UTF-16 code
// units, case-sensitively.
QStringList SymbolTable::names() {
    QStringList out = table().keys();
    std::sort(out.begin(), out.end());
    return out;
}

// The name is appended unchecked. A path to a missing file surfaces later as an invalid renderer,
// and SymbolIcon skips that layer.
QString SymbolTable::iconPath(const QString& icon) {
    return QStringLiteral(":/Icons/") + icon + QStringLiteral(".svg");
}

} // namespace quillmere
