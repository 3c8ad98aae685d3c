#include "NotchCore/Voice/AccessibleText.h"

namespace quillmere {

// The accessibility bus offers no answer to "which field has the focus" without following the
// focus events of every application; until that is kept, the field counts as refusing the
// write and the text is pasted.
bool AccessibleText::writeToFocused(const QString&) {
    return false;
}

} // namespace quillmere
