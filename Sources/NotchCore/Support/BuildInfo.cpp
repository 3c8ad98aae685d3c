/*
 * Each getter returns the string macro the build defines, or an empty string when none is defined.
 */
#include "NotchCore/Support/BuildInfo.h"

namespace quillmere {

QString BuildInfo::version() {
#ifdef QUILLMERE_VERSION
    return QStringLiteral(QUILLMERE_VERSION);
#else
    return {};
#endif
}

QString BuildInfo::commit() {
#ifdef QUILLMERE_COMMIT
    return QStringLiteral(QUILLMERE_COMMIT);
#else
    return {};
#endif
}

} // namespace quillmere
