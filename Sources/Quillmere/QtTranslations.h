#pragma once

#include "NotchCore/Support/L10n.h"

class QCoreApplication;

namespace quillmere {

// Qt's own texts (the file picker, standard buttons, text fields' menus) in the interface
// language, from the qtbase translations the system keeps.
class QtTranslations {
public:
    // Installs qtbase's translation for `language` on `app` for the rest of the run. False when
    // there is none to install: English is Qt's own language, and a missing file is logged.
    static bool install(L10n::Language language, QCoreApplication& app);
};

} // namespace quillmere
