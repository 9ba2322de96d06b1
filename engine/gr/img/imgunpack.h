// Alpha unpackers: an alpha byte may hold two masks (bit 7 tells which mask
// the low 7 bits belong to); unpacking yields one of them. Unpackers for
// ARGB 8888 and DXT5 register themselves in a registry before main.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/img/imgfmt.h"

// Registered unpacker: rewrites the alpha of one image level in place.
class ImgUnpacker {
public:
    ImgUnpacker(u32 format, u32 flag);
    virtual ~ImgUnpacker() = default;
    ImgUnpacker(const ImgUnpacker &) = delete;
    ImgUnpacker &operator=(const ImgUnpacker &) = delete;

    virtual void Unpack(void *bits, const ImgDims &dims) const = 0;

    static u32 HashKey(u32 format, u32 flag) { return format << (flag != 0 ? 1 : 0); }

    u32 m_format;
    u32 m_flag;
    CHashLink m_link;
};

// Whether (format, flag) has an unpacker: ARGB 8888 and DXT5 have.
bool ImgUnpackIsSupported(u32 format, u32 flag);
// Applies the unpacker of (format, flag) to every level of a chain whose
// level 0 has `dims`. flag 1 yields mask 1, flag 0 mask 0.
void ImgUnpack(void *const *levelBits, u32 format, const ImgDims &dims, u32 levelCount, u32 flag);
