#pragma once

#include <QFont>

namespace quillmere {

// The font tokens. Sizes pass through `Appearance::fontSize`, so the panel scale resizes every
// text at once. The family has no rounded design; `display` and `numeric` use its regular
// design. Its digits are of equal width in every face, so `mono` needs no feature switch.
class Typo {
public:
    static QFont caption();
    static QFont captionStrong();
    static QFont body();
    static QFont bodyStrong();
    static QFont title();
    static QFont overline();
    static QFont tiny();
    static QFont mono();
    static QFont display();
    static QFont numeric(double size, QFont::Weight weight);
    // The family at `base` points through the panel scale, for sizes the tokens above lack.
    static QFont scaled(double base, QFont::Weight weight);
    static QFont icon(double size, QFont::Weight weight);
};

} // namespace quillmere
