#pragma once

// The pieces of the bridge's JSON lines. Lines are built by hand (no JSON library), so each piece
// here is exact about bytes: strings escape control characters and leave UTF-8 as it is, and
// numbers use a full stop whatever the process locale says.
#include "Tessaline/ByteBuffer.h"

namespace quillmere {

// The bytes between double quotes, escaped (tab, line feed, carriage return, quote and backslash
// by their short forms, other bytes below 0x20 as \u00XX).
void appendJsonString(ByteBuffer& out, const char* utf8);

// Fixed notation with `decimals` digits after a full stop. A NaN or infinite value writes nothing
// and gives false: JSON has no spelling for it.
bool appendFixed(ByteBuffer& out, double value, int decimals);

void appendInteger(ByteBuffer& out, long long value);
void appendUnsigned(ByteBuffer& out, unsigned long long value);

} // namespace quillmere
