// The account pages' art (see actpageart.h).
#include "vx/ui/account/actpageart.h"

#include "engine/frame/framecontent.h"
#include "vx/ui/uiart.h"

namespace {
namespace pageart {

constexpr u32 ART_MODE_BLEND = 7;
// The art lies over the panel art the screens give the same pages (the
// background layer). It has a layer of its own: the models of one layer are
// drawn in one call, in the renderer's order of materials rather than the
// order they were added, so in the panel's layer either could come out on
// top.
constexpr u32 ART_LAYER = 1;

} // namespace pageart
} // namespace

PagePanelArt PagePanelArtOf(u32 flags) {
    PagePanelArt art = {(flags & 1) ? PAGE_ART_FILE_LIGHT : PAGE_ART_FILE_DARK, {0, 0}};
    if (flags & 4) {
        art.adjust[0] = -3.0f;
        art.adjust[1] = 1.0f;
    } else if (flags & 8) {
        art.adjust[0] = (flags & 1) ? -2.5f : -1.6f;
        art.adjust[1] = (flags & 1) ? 1.0f : 0.46f;
    }
    return art;
}

void PagePanelArtRect(float width, float height, float rect[4]) {
    rect[0] = 0;
    rect[1] = height > PAGE_ART_HEIGHT ? height - PAGE_ART_HEIGHT : 0;
    rect[2] = width > PAGE_ART_RIGHT_GAP ? width - PAGE_ART_RIGHT_GAP : 0;
    rect[3] = height;
}

int PagePanelArtProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << pageart::ART_LAYER)) {
            float rect[4];
            PagePanelArtRect(paint.width, paint.height, rect);
            if (rect[2] > rect[0] && rect[3] > rect[1]) {
                const ImgDims dims = {PAGE_ART_DIMS, PAGE_ART_DIMS};
                FrameAddArt(hdr.frameId, rect, UiArtName(PagePanelArtOf(hdr.classFlags).fileId), dims, ImgDims{0, 0},
                            dims, pageart::ART_MODE_BLEND, 0, pageart::ART_LAYER, nullptr);
            }
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}
