/*
 * Derives display details for one output device. The tile name prefers a known device word, then a
 * long first word, then a 13-grapheme prefix. The symbol name comes from the four-character
 * transport code.
 */
#include "NotchCore/System/AudioOutput.h"

#include "NotchCore/Support/Graphemes.h"

#include <QStringList>

namespace quillmere {

QString AudioOutput::shortName() const {
    // A name that counts under 14 graphemes is kept whole, so a 10-grapheme name comes back
    // unchanged.
    if (Graphemes::count(name, 14) < 14) {
        return name;
    }
    static const QStringList words = {
        QStringLiteral("speakers"), QStringLiteral("headphones"), QStringLiteral("display"),
        QStringLiteral("displays"), QStringLiteral("monitor"),    QStringLiteral("динамики"),
        QStringLiteral("наушники"), QStringLiteral("дисплей"),    QStringLiteral("монитор"),
        QStringLiteral("колонки"),
    };
    const QStringList pieces = name.split(u' ', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        if (words.contains(piece.toLower())) {
            return piece;
        }
    }
    // Without a known word, a first word of at least four graphemes stands in: "Studio Output
    // Stereo" gives "Studio". Otherwise the first 13 graphemes are cut.
    if (!pieces.isEmpty() && Graphemes::count(pieces.first(), 4) >= 4) {
        return pieces.first();
    }
    return Graphemes::prefix(name, 13);
}

QString AudioOutput::symbol() const {
    // Any unlisted transport code, including 0 for unknown, falls to the laptop symbol.
    switch (transport) {
    case code("usb "):
    case code("thun"):
        return QStringLiteral("hifispeaker");
    case code("virt"):
    case code("grup"):
        return QStringLiteral("waveform");
    case code("hdmi"):
    case code("dprt"):
        return QStringLiteral("display");
    case code("airp"):
        return QStringLiteral("airplayaudio");
    case code("blue"):
    case code("blea"):
        return QStringLiteral("airpodspro");
    default:
        return QStringLiteral("laptopcomputer");
    }
}

} // namespace quillmere
