// Conversion between UTF-16 text and UTF-8. Invalid input never produces
// invalid output: malformed UTF-8 and lone surrogates become U+FFFD.
#include "base/rtl/str.h"

namespace {

constexpr u32 REPLACEMENT = 0xFFFD;

inline bool IsHighSurrogate(u32 unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(u32 unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// One character of terminated UTF-16 text within `limit` units: its code
// point (U+FFFD for a lone surrogate) and the units it takes.
inline u32 Utf16Decode(const char16_t *source, u32 limit, u32 *codePoint) {
    u32 unit = source[0];
    if (IsHighSurrogate(unit) && limit > 1 && IsLowSurrogate(source[1])) {
        *codePoint = 0x10000 + ((unit - 0xD800) << 10) + (source[1] - 0xDC00u);
        return 2;
    }
    *codePoint = (unit >= 0xD800 && unit <= 0xDFFF) ? REPLACEMENT : unit;
    return 1;
}

inline u32 Utf8Length(u32 codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

} // namespace

// Well-formed sequences: C2..DF 80..BF; E0 A0..BF 80..BF; E1..EC and EE..EF
// 80..BF 80..BF; ED 80..9F 80..BF; F0 90..BF, F1..F3 80..BF, F4 80..8F, each
// followed by 80..BF 80..BF. Anything else yields U+FFFD for its longest valid
// beginning (at least one byte), and decoding resumes at the first byte that
// did not fit.
u32 StrUtf8Decode(const char *source, u32 *codePoint) {
    const u8 *bytes = (const u8 *)source;
    u32 lead = bytes[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return lead ? 1 : 0;
    }
    u32 more;
    u32 value;
    u32 low = 0x80;
    u32 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        *codePoint = REPLACEMENT;
        return 1;
    }
    for (u32 i = 1; i <= more; ++i) {
        u32 next = bytes[i]; // the terminator fails the range test, so no read passes it
        if (next < low || next > high) {
            *codePoint = REPLACEMENT;
            return i;
        }
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *codePoint = value;
    return more + 1;
}

u32 StrUtf8Encode(u32 codePoint, char *dest) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = REPLACEMENT;
    if (codePoint < 0x80) {
        dest[0] = (char)codePoint;
        return 1;
    }
    if (codePoint < 0x800) {
        dest[0] = (char)(0xC0 | (codePoint >> 6));
        dest[1] = (char)(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        dest[0] = (char)(0xE0 | (codePoint >> 12));
        dest[1] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
        dest[2] = (char)(0x80 | (codePoint & 0x3F));
        return 3;
    }
    dest[0] = (char)(0xF0 | (codePoint >> 18));
    dest[1] = (char)(0x80 | ((codePoint >> 12) & 0x3F));
    dest[2] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
    dest[3] = (char)(0x80 | (codePoint & 0x3F));
    return 4;
}

int StrToUtf8(char *dest, const char16_t *source, u32 destBytes) {
    if (!destBytes)
        return 0;
    u32 written = 0;
    while (*source) {
        u32 room = destBytes - written;
        if (room < 2)
            break;
        u32 codePoint;
        u32 units = Utf16Decode(source, STR_NO_LIMIT, &codePoint);
        if (Utf8Length(codePoint) > room - 1)
            break; // never cut a character; keep the terminator's byte
        written += StrUtf8Encode(codePoint, dest + written);
        source += units;
    }
    dest[written] = 0;
    return (int)written;
}

int StrUtf8Bytes(const char16_t *source, u32 limit) {
    u32 bytes = 1;
    for (u32 i = 0; i < limit && source[i];) {
        u32 codePoint;
        i += Utf16Decode(source + i, limit - i, &codePoint);
        bytes += Utf8Length(codePoint);
    }
    return (int)bytes;
}

int StrFromUtf8(char16_t *dest, const char *source, u32 destChars) {
    if (!destChars)
        return 0;
    u32 written = 0;
    while (destChars - written >= 2) {
        u32 codePoint;
        u32 bytes = StrUtf8Decode(source, &codePoint);
        if (!bytes)
            break;
        if (codePoint >= 0x10000) {
            if (destChars - written < 3)
                break; // both units and the terminator must fit
            codePoint -= 0x10000;
            dest[written++] = (char16_t)(0xD800 + (codePoint >> 10));
            dest[written++] = (char16_t)(0xDC00 + (codePoint & 0x3FF));
        } else {
            dest[written++] = (char16_t)codePoint;
        }
        source += bytes;
    }
    dest[written] = 0;
    return (int)written;
}
