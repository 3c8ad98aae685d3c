#pragma once

#include "PrivateXServer.h"

namespace quillmere::test {

// A private X server of two classic screens (1024x768 and 800x600), each a desktop of its own, as
// some multi-head set-ups still are.
class TwoScreenServer : public PrivateXServer {
public:
    TwoScreenServer()
        : PrivateXServer({QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1024x768x24"), QStringLiteral("-screen"),
                          QStringLiteral("1"), QStringLiteral("800x600x24")}) {}
};

} // namespace quillmere::test
