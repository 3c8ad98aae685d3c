/*
 * Picks the Russian plural form of a count from its last two digits and returns that form with %1
 * replaced by the count.
 */
#include "NotchCore/Support/RussianPlural.h"

namespace quillmere {

QString RussianPlural::form(qint64 count, const QString& one, const QString& few,
                            const QString& many) {
    // The remainder is taken before negating, so a negative count keeps its last two digits: -21
    // gives 21.
    const qint64 n = count < 0 ? -(count % 100) : count % 100;
    const qint64 last = n % 10;
    // Teens win over the last digit: 112 gives n = 12 and takes `many`, while 21 takes `one`.
    const QString& chosen = (n >= 11 && n <= 14)       ? many
                            : last == 1                ? one
                            : (last >= 2 && last <= 4) ? few
                                                       : many;
    return chosen.arg(count);
}

} // namespace quillmere
