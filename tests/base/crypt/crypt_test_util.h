// Lower-case hexadecimal text of bytes, for comparing digests and ciphertext
// with published vectors.
#pragma once

#include <string>

#include "base/rtl/types.h"

inline std::string CryptTestHex(const u8 *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
