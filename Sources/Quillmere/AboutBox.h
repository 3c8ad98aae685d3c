#pragma once

#include "Quillmere/AlertRunner.h"

namespace quillmere {

// The about box: the program's icon and name, its version and the commit it was built from,
// what it is, and a close button.
class AboutBox {
public:
    AboutBox() = delete;

    static AlertContent content();
    static void run(AlertRunner& runner);
};

} // namespace quillmere
