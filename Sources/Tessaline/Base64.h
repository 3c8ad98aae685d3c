#pragma once

#include "Tessaline/ByteBuffer.h"

namespace quillmere {

extern const char base64_alphabet[65];

// Standard base64, padded with '=' to a multiple of four characters, without line breaks.
void appendBase64(ByteBuffer& out, const unsigned char* bytes, size_t count);

} // namespace quillmere
