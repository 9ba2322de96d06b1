// The blitter registry and its members. The registry is set up by its own
// static initialiser before the blitters register; at exit the blitters
// unlink themselves before the registry goes.
#include "base/rtl/initorder.h"
#include "engine/gr/img/imgblend.h"
#include "engine/gr/img/imgconvproc.h"

namespace {

// Keeps a registry of pixel conversion routines, each found by destination format, source format
// and flags. Building an ImgBlitter enters it in this hash, so constructing the static table
// further down is all the registration there is. A lookup goes through ImgBlitterFind, and
// ImgBlitterFirst with ImgBlitterNext walks the entries. The hash links objects through their own
// `m_link`, so a registered blitter has to stay at its address. The priority one below that of the
// table is what makes the hash ready before the first entry is added.
CHash<ImgBlitter> s_blitters VX_INIT_PRIORITY(VX_INIT_ENGINE - 1)(&ImgBlitter::m_link);

} // namespace

// The three members are set before the object is added, so an entry in the hash already carries
// the values that ImgBlitterFind compares. They form the blitter's identity and must not change
// afterwards: the hash value was computed from them once, and a changed entry would no longer be
// found under its new key.
ImgBlitter::ImgBlitter(u32 destFormat, u32 sourceFormat, u32 flags)
    : m_destFormat(destFormat), m_sourceFormat(sourceFormat), m_flags(flags) {
    // The low two address bits must be 0, so an object has to start at a multiple of 4: an address
    // ending in 8 passes, one ending in 6 fails because 6 & 3 is 2.
    ASSERT(!((unsigned_ptr)this & 3));
    // Adds the address of an object that may still be under construction: for a derived class, its
    // own part is built only after this returns. Nothing may run a blitter found in the registry
    // before its constructor has finished. The argument order of destination, source, flags must
    // match the one in ImgBlitterFind, or lookups would search under another hash value.
    s_blitters.HashAdd(this, HashKey(destFormat, sourceFormat, flags));
}

// An exact lookup: flags are compared as a whole and not bit by bit, and there is no fallback to a
// similar entry. A request for DXT1 onto DXT1 with blending and kept alpha finds its own entry,
// not the one for plain blending. A caller that can do with less, or can go through ARGB 8888 in
// two steps, has to ask again with another key.
const ImgBlitter *ImgBlitterFind(const ImgBltKey &key) {
    // Different keys can share a hash value, so the hash only narrows the search and the predicate
    // decides on all three fields. The lambda captures by reference, which is fine because it is
    // used only during this call.
    return s_blitters.HashFind(ImgBlitter::HashKey(key.dest, key.source, key.flags), [&](const ImgBlitter *node) {
        return node->m_destFormat == key.dest && node->m_sourceFormat == key.source && node->m_flags == key.flags;
    });
}

// Starts a walk over the registered blitters, to be continued with ImgBlitterNext. Before the
// table below has been constructed there is nothing from it to visit.
const ImgBlitter *ImgBlitterFirst() {
    return s_blitters.Head();
}

// Takes a blitter that is in the registry, such as the one ImgBlitterFirst or the previous call
// returned, since the step follows the link stored inside that object.
const ImgBlitter *ImgBlitterNext(const ImgBlitter *blitter) {
    return s_blitters.Next(blitter);
}

namespace {

// Short names for the table below. The enum is unscoped with u32 as its type, so a name serves
// both as a constructor argument and as a template argument. Formats and flags share it, and the
// compiler does not notice when one stands in the other's column.
enum : u32 {
    // The hub of the table: each format named here has an entry that converts it to ARGB 8888 or,
    // for this one, copies it. In the other direction only R 32F has no entry. A pair without a
    // direct entry can therefore be covered by two steps, except where R 32F is the destination.
    ARGB8888 = GR_FORMAT_ARGB8888,
    XRGB8888 = GR_FORMAT_XRGB8888,
    ARGB4444 = GR_FORMAT_ARGB4444,
    ARGB1555 = GR_FORMAT_ARGB1555,
    RGB888 = GR_FORMAT_RGB888,
    RGB565 = GR_FORMAT_RGB565,
    RGB555 = GR_FORMAT_RGB555,
    // Can be copied and unpacked to ARGB 8888, but nothing converts into it and it has no blends.
    R32F = GR_FORMAT_R32F,
    AL88 = GR_FORMAT_AL88,
    AL44 = GR_FORMAT_AL44,
    AL8 = GR_FORMAT_AL8,
    L8 = GR_FORMAT_L8,
    A8 = GR_FORMAT_A8,
    // Its direct conversions are to ARGB 8888 and RGB 888 and from ARGB 8888.
    P8 = GR_FORMAT_P8,
    VU88 = GR_FORMAT_VU88,
    DXT1 = GR_FORMAT_DXT1,
    DXT2 = GR_FORMAT_DXT2,
    DXT3 = GR_FORMAT_DXT3,
    DXT4 = GR_FORMAT_DXT4,
    DXT5 = GR_FORMAT_DXT5,
    DXTA = GR_FORMAT_DXTA,
    DXTL = GR_FORMAT_DXTL,
    // Copies, decodes to and encodes from ARGB 8888; there is no blend entry for it in either
    // role.
    DXTN = GR_FORMAT_DXTN,
    // Blending from ARGB 8888 is registered for all formats here but R 32F, VU 88 and DXTN. For
    // formats without alpha, blending onto the same format is the plain copy routine under a
    // second key.
    BLEND = GR_BLT_BLEND,
    // Registered for DXT destinations only. The combined value is passed to the blend templates as
    // well as used in the key, so the flags column and the template argument of an entry have to
    // agree.
    BLEND_KEEP_ALPHA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
    // Used by one entry, DXT5 onto DXT5.
    BLEND_KEEP_RGB = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB,
    // Used by one entry, ARGB 8888 into DXT1, which shares a template with its counterpart that
    // keeps the colors.
    KEEP_ALPHA = GR_BLT_PRESERVE_DEST_ALPHA,
    // Lets the same pair of formats have two meanings: DXTA into DXT5 with flags 0 writes the
    // block anew, while with this flag it goes to a separate routine for the alpha alone.
    KEEP_RGB = GR_BLT_PRESERVE_DEST_RGB,
};

// Every blitter, in registration order: destination, source, flags, procedure.
CImgBltProc s_blitterObjects[] VX_INIT_PRIORITY(VX_INIT_ENGINE) = {
    // Copies
    {ARGB8888, ARGB8888, 0, ImgBltCopy<ARGB8888>},
    {XRGB8888, XRGB8888, 0, ImgBltCopy<XRGB8888>},
    {ARGB4444, ARGB4444, 0, ImgBltCopy<ARGB4444>},
    {ARGB1555, ARGB1555, 0, ImgBltCopy<ARGB1555>},
    {RGB888, RGB888, 0, ImgBltCopy<RGB888>},
    {RGB565, RGB565, 0, ImgBltCopy<RGB565>},
    {RGB555, RGB555, 0, ImgBltCopy<RGB555>},
    {R32F, R32F, 0, ImgBltCopy<R32F>},
    {AL88, AL88, 0, ImgBltCopy<AL88>},
    {AL44, AL44, 0, ImgBltCopy<AL44>},
    {AL8, AL8, 0, ImgBltCopy<AL8>},
    {L8, L8, 0, ImgBltCopy<L8>},
    {A8, A8, 0, ImgBltCopy<A8>},
    {P8, P8, 0, ImgBltCopy<P8>},
    {VU88, VU88, 0, ImgBltCopy<VU88>},
    {DXT1, DXT1, 0, ImgBltCopy<DXT1>},
    {DXT2, DXT2, 0, ImgBltCopy<DXT2>},
    {DXT3, DXT3, 0, ImgBltCopy<DXT3>},
    {DXT3, DXT3, KEEP_RGB, ImgBltCopyAlphaHalf},
    {DXT4, DXT4, 0, ImgBltCopy<DXT4>},
    {DXT5, DXT5, 0, ImgBltCopy<DXT5>},
    {DXT5, DXT5, KEEP_RGB, ImgBltCopyAlphaHalf},
    {DXTA, DXTA, 0, ImgBltCopy<DXTA>},
    {DXTL, DXTL, 0, ImgBltCopy<DXTL>},
    {DXTN, DXTN, 0, ImgBltCopy<DXTN>},

    // Unpacking to ARGB 8888
    {ARGB8888, ARGB4444, 0, ImgBltPixels<ARGB8888, ARGB4444>},
    {ARGB8888, ARGB1555, 0, ImgBltPixels<ARGB8888, ARGB1555>},
    {ARGB8888, RGB888, 0, ImgBltPixels<ARGB8888, RGB888>},
    {ARGB8888, RGB565, 0, ImgBltPixels<ARGB8888, RGB565>},
    {ARGB8888, RGB555, 0, ImgBltPixels<ARGB8888, RGB555>},
    {ARGB8888, AL88, 0, ImgBltPixels<ARGB8888, AL88>},
    {ARGB8888, AL44, 0, ImgBltPixels<ARGB8888, AL44>},
    {ARGB8888, AL8, 0, ImgBltPixels<ARGB8888, AL8>},
    {ARGB8888, L8, 0, ImgBltPixels<ARGB8888, L8>},
    {ARGB8888, A8, 0, ImgBltPixels<ARGB8888, A8>},
    {ARGB8888, R32F, 0, ImgBltPixels<ARGB8888, R32F>},
    {ARGB8888, P8, 0, ImgBltPixels<ARGB8888, P8>},
    {ARGB8888, VU88, 0, ImgBltPixels<ARGB8888, VU88>},
    {ARGB8888, DXT1, 0, ImgBltDecodeDxt<ARGB8888, DXT1>},
    {ARGB8888, DXT2, 0, ImgBltDecodeDxt<ARGB8888, DXT2>},
    {ARGB8888, DXT3, 0, ImgBltDecodeDxt<ARGB8888, DXT3>},
    {ARGB8888, DXT4, 0, ImgBltDecodeDxt<ARGB8888, DXT4>},
    {ARGB8888, DXT5, 0, ImgBltDecodeDxt<ARGB8888, DXT5>},
    {ARGB8888, DXTA, 0, ImgBltDecodeDxt<ARGB8888, DXTA>},
    {ARGB8888, DXTL, 0, ImgBltDecodeDxt<ARGB8888, DXTL>},
    {ARGB8888, DXTN, 0, ImgBltDecodeDxt<ARGB8888, DXTN>},

    // Packing from ARGB 8888
    {XRGB8888, ARGB8888, 0, ImgBltPixels<XRGB8888, ARGB8888>},
    {ARGB4444, ARGB8888, 0, ImgBltPixels<ARGB4444, ARGB8888>},
    {ARGB1555, ARGB8888, 0, ImgBltPixels<ARGB1555, ARGB8888>},
    {RGB888, ARGB8888, 0, ImgBltPixels<RGB888, ARGB8888>},
    {RGB565, ARGB8888, 0, ImgBltPixels<RGB565, ARGB8888>},
    {RGB555, ARGB8888, 0, ImgBltPixels<RGB555, ARGB8888>},
    {AL88, ARGB8888, 0, ImgBltPixels<AL88, ARGB8888>},
    {AL44, ARGB8888, 0, ImgBltPixels<AL44, ARGB8888>},
    {AL8, ARGB8888, 0, ImgBltPixels<AL8, ARGB8888>},
    {L8, ARGB8888, 0, ImgBltPixels<L8, ARGB8888>},
    {A8, ARGB8888, 0, ImgBltPixels<A8, ARGB8888>},
    {P8, ARGB8888, 0, ImgBltPixels<P8, ARGB8888>},
    {DXT1, ARGB8888, 0, ImgBltEncodeDxt<DXT1, ARGB8888>},
    {DXT2, ARGB8888, 0, ImgBltEncodeDxt<DXT2, ARGB8888>},
    {DXT3, ARGB8888, 0, ImgBltEncodeDxt<DXT3, ARGB8888>},
    {DXT4, ARGB8888, 0, ImgBltEncodeDxt<DXT4, ARGB8888>},
    {DXT5, ARGB8888, 0, ImgBltEncodeDxt<DXT5, ARGB8888>},
    {DXTA, ARGB8888, 0, ImgBltEncodeDxt<DXTA, ARGB8888>},
    {DXTL, ARGB8888, 0, ImgBltEncodeDxt<DXTL, ARGB8888>},
    {DXT3, ARGB8888, KEEP_RGB, ImgBltEncodeAlphaHalf<DXT3>},
    {DXT5, ARGB8888, KEEP_RGB, ImgBltEncodeAlphaHalf<DXT5>},
    {DXTN, ARGB8888, 0, ImgBltEncodeDxt<DXTN, ARGB8888>},
    {DXT1, ARGB8888, KEEP_RGB, ImgBltEncodeDxt1Keep<KEEP_RGB>},
    {DXT1, ARGB8888, KEEP_ALPHA, ImgBltEncodeDxt1Keep<KEEP_ALPHA>},
    {VU88, ARGB8888, 0, ImgBltPixels<VU88, ARGB8888>},

    // Other direct pairs
    {RGB888, P8, 0, ImgBltPixels<RGB888, P8>},
    {RGB565, DXT1, 0, ImgBltDecodeDxt<RGB565, DXT1>},
    {L8, DXT1, 0, ImgBltDecodeDxt<L8, DXT1>},
    {ARGB4444, A8, 0, ImgBltPixels<ARGB4444, A8>},
    {DXT5, DXT1, 0, ImgBltDxt5FromDxt1},
    {DXT1, DXT3, 0, ImgBltDxt1FromDxt3},
    {DXT3, DXT5, 0, ImgBltDxt3FromDxt5},
    {DXT1, DXT1, KEEP_RGB, ImgBltDxt1KeepRgb},
    {DXT3, DXTA, KEEP_RGB, ImgBltDxt3AlphaFromDxta},
    {DXT5, DXTA, KEEP_RGB, ImgBltDxt5AlphaFromDxta},
    {DXT1, DXTL, 0, ImgBltDxt1FromDxtl},
    {RGB565, L8, 0, ImgBltPixels<RGB565, L8>},
    {A8, DXT1, 0, ImgBltDecodeDxt<A8, DXT1>},
    {ARGB1555, DXT1, 0, ImgBltDecodeDxt<ARGB1555, DXT1>},
    {ARGB4444, DXT2, 0, ImgBltDecodeDxt<ARGB4444, DXT2>},
    {ARGB4444, DXT3, 0, ImgBltDecodeDxt<ARGB4444, DXT3>},
    {ARGB4444, DXT4, 0, ImgBltDecodeDxt<ARGB4444, DXT4>},
    {ARGB4444, DXT5, 0, ImgBltDecodeDxt<ARGB4444, DXT5>},
    {DXT3, DXT1, 0, ImgBltDxt3FromDxt1},
    {DXT5, DXTA, 0, ImgBltDxt5FromDxta},
    {RGB565, DXTL, 0, ImgBltDecodeDxt<RGB565, DXTL>},
    {ARGB4444, DXTA, 0, ImgBltDecodeDxt<ARGB4444, DXTA>},
    {ARGB8888, XRGB8888, 0, ImgBltPixels<ARGB8888, XRGB8888>},

    // Same-format blends (a copy where the format has no alpha)
    {ARGB8888, ARGB8888, BLEND, ImgBltBlendFromArgb<ARGB8888>},
    {XRGB8888, XRGB8888, BLEND, ImgBltBlendSame<XRGB8888>},
    {ARGB4444, ARGB4444, BLEND, ImgBltBlendSame<ARGB4444>},
    {ARGB1555, ARGB1555, BLEND, ImgBltBlendArgb1555},
    {RGB888, RGB888, BLEND, ImgBltCopy<RGB888>},
    {RGB565, RGB565, BLEND, ImgBltCopy<RGB565>},
    {RGB555, RGB555, BLEND, ImgBltCopy<RGB555>},
    {AL88, AL88, BLEND, ImgBltBlendSame<AL88>},
    {AL44, AL44, BLEND, ImgBltBlendSame<AL44>},
    {AL8, AL8, BLEND, ImgBltBlendSame<AL8>},
    {L8, L8, BLEND, ImgBltCopy<L8>},
    {A8, A8, BLEND, ImgBltBlendA8},
    {P8, P8, BLEND, ImgBltBlendP8},
    {VU88, VU88, BLEND, ImgBltCopy<VU88>},
    {DXT1, DXT1, BLEND, ImgBltBlendDxt1},
    {DXT1, DXT1, BLEND_KEEP_ALPHA, ImgBltBlendDxt1KeepAlpha},
    {DXT2, DXT2, BLEND, ImgBltBlendDxt<DXT2, DXT2, BLEND>},
    {DXT2, DXT2, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT2, DXT2, BLEND_KEEP_ALPHA>},
    {DXT3, DXT3, BLEND, ImgBltBlendDxt<DXT3, DXT3, BLEND>},
    {DXT3, DXT3, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT3, DXT3, BLEND_KEEP_ALPHA>},
    {DXT4, DXT4, BLEND, ImgBltBlendDxt<DXT4, DXT4, BLEND>},
    {DXT4, DXT4, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT4, DXT4, BLEND_KEEP_ALPHA>},
    {DXT5, DXT5, BLEND, ImgBltBlendDxt<DXT5, DXT5, BLEND>},
    {DXT5, DXT5, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT5, DXT5, BLEND_KEEP_ALPHA>},
    {DXT5, DXT5, BLEND_KEEP_RGB, ImgBltBlendDxt<DXT5, DXT5, BLEND_KEEP_RGB>},
    {DXTA, DXTA, BLEND, ImgBltCopy<DXTA>},
    {DXTL, DXTL, BLEND, ImgBltCopy<DXTL>},

    // Blends from ARGB 8888
    {XRGB8888, ARGB8888, BLEND, ImgBltBlendFromArgb<XRGB8888>},
    {ARGB4444, ARGB8888, BLEND, ImgBltBlendFromArgb<ARGB4444>},
    {ARGB1555, ARGB8888, BLEND, ImgBltBlendFromArgb<ARGB1555>},
    {RGB888, ARGB8888, BLEND, ImgBltBlendFromArgb<RGB888>},
    {RGB565, ARGB8888, BLEND, ImgBltBlendFromArgb<RGB565>},
    {RGB555, ARGB8888, BLEND, ImgBltBlendFromArgb<RGB555>},
    {AL88, ARGB8888, BLEND, ImgBltBlendFromArgb<AL88>},
    {AL44, ARGB8888, BLEND, ImgBltBlendFromArgb<AL44>},
    {AL8, ARGB8888, BLEND, ImgBltBlendFromArgb<AL8>},
    {L8, ARGB8888, BLEND, ImgBltBlendFromArgb<L8>},
    {A8, ARGB8888, BLEND, ImgBltBlendFromArgb<A8>},
    {P8, ARGB8888, BLEND, ImgBltBlendFromArgb<P8>},
    {DXT1, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXT1, ARGB8888, BLEND>},
    {DXT2, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXT2, ARGB8888, BLEND>},
    {DXT3, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXT3, ARGB8888, BLEND>},
    {DXT4, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXT4, ARGB8888, BLEND>},
    {DXT5, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXT5, ARGB8888, BLEND>},
    {DXTA, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXTA, ARGB8888, BLEND>},
    {DXTL, ARGB8888, BLEND, ImgBltBlendIntoDxt<DXTL, ARGB8888, BLEND>},
    {DXT1, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXT1, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXT2, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXT2, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXT3, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXT3, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXT4, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXT4, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXT5, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXT5, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXTA, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXTA, ARGB8888, BLEND_KEEP_ALPHA>},
    {DXTL, ARGB8888, BLEND_KEEP_ALPHA, ImgBltBlendIntoDxt<DXTL, ARGB8888, BLEND_KEEP_ALPHA>},

    // Blends between DXT formats, and ARGB 4444 into DXT5
    {DXT3, DXT2, BLEND, ImgBltBlendDxt<DXT3, DXT2, BLEND>},
    {DXT3, DXT2, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT3, DXT2, BLEND_KEEP_ALPHA>},
    {DXT1, DXT2, BLEND, ImgBltBlendDxt<DXT1, DXT2, BLEND>},
    {DXT1, DXT3, BLEND, ImgBltBlendDxt<DXT1, DXT3, BLEND>},
    {DXT1, DXT5, BLEND_KEEP_ALPHA, ImgBltBlendDxt<DXT1, DXT5, BLEND_KEEP_ALPHA>},
    {DXT5, ARGB4444, 0, ImgBltEncodeDxt<DXT5, ARGB4444>},
    {DXT5, ARGB4444, BLEND, ImgBltBlendIntoDxt<DXT5, ARGB4444, BLEND>},

    // A mask's alpha laid into an ARGB 8888 picture
    {ARGB8888, ARGB8888, KEEP_RGB, ImgBltArgbAlphaOnly},
};

// Adding or removing a table entry means changing this number with it. It catches a line lost or
// doubled in an edit, but not a wrong format, flag or procedure within a line, nor two lines that
// carry the same key.
static_assert(arrsize(s_blitterObjects) == 155);

} // namespace
