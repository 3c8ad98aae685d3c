/*
 * Encodes bytes as padded base64 into room reserved at the end of a ByteBuffer, filling all of it
 * before one commit.
 */
#include "Tessaline/Base64.h"

namespace quillmere {

const char base64_alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void appendBase64(ByteBuffer& out, const unsigned char* bytes, size_t count) {
    // Every started group of three bytes yields four characters, so 4 bytes need (4 + 2) / 3 * 4 =
    // 8.
    const size_t length = (count + 2) / 3 * 4;
    char* room = out.reserve(length);
    if (room == nullptr) {
        return;
    }
    char* p = room;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const unsigned int group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        p[0] = base64_alphabet[(group >> 18) & 0x3F];
        p[1] = base64_alphabet[(group >> 12) & 0x3F];
        p[2] = base64_alphabet[(group >> 6) & 0x3F];
        p[3] = base64_alphabet[group & 0x3F];
        p += 4;
    }
    // Leftover bytes are zero-padded into a group: one byte keeps two characters, two bytes keep
    // three, and '=' fills the rest.
    if (i < count) {
        const bool two = i + 1 < count;
        const unsigned int group = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
        p[0] = base64_alphabet[(group >> 18) & 0x3F];
        p[1] = base64_alphabet[(group >> 12) & 0x3F];
        p[2] = two ? base64_alphabet[(group >> 6) & 0x3F] : '=';
        p[3] = '=';
    }
    out.commit(length);
}

} // namespace quillmere
