#pragma once

#include "Quillmere/AlertRunner.h"

namespace quillmere {

// The about box: the application's name, what it is, and a close button.
class AboutBox {
public:
    AboutBox() = delete;

    static AlertContent content();
    static void run(AlertRunner& runner);
};

} // namespace quillmere
