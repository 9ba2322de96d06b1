// The DXTA converters: its alpha block reused in DXT5 and DXT3 blocks.
#include "engine/gr/img/imgconvproc.h"

void ImgBltDxt5FromDxta(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 8, [](u8 *d, const u8 *s) {
        memcpy(d, s, 8);
        ImgStore32(d + 8, 0xFFFEFFFFu); // colour0 0xFFFF, colour1 0xFFFE: white
        ImgStore32(d + 12, 0);
    });
}

void ImgBltDxt5AlphaFromDxta(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 8, [](u8 *d, const u8 *s) { memcpy(d, s, 8); });
}

void ImgBltDxt3AlphaFromDxta(const ImgBltArgs &a) {
    ImgForEachBlockPair(a, 16, 8, [](u8 *d, const u8 *s) { ImgInterpToExplicitAlpha(d, s); });
}
