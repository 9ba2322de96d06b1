/*
 * Draws the engine's slider and scroll bar with the game's art. Both procs name the engine control
 * as their base, answer its prepaint and metrics messages, and leave behaviour and unknown
 * elements to it. The slider picks its art by enabled state, the scroll bar by a frame style. The
 * arrow images are two lists shared by all scroll bars, which live from class registration to
 * unregistration; the other art is named by file number at each paint.
 */
#include "vx/ui/controls/uictlscroll.h"

#include "base/rtl/handle.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctlslider.h"
#include "engine/frame/frame.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 SCROLL_ART_MODE = 7;
constexpr ImgDims TRACK_DIMS = {32, 16}, THUMB_DIMS = {32, 32};
// An arrow file is a strip of four images, 64 / 16 = 4, the count given when the lists are created
// and the range of UiCtlScrollArrowImage, 0 to 3.
constexpr ImgDims ARROW_ART_DIMS = {64, 16}, ARROW_DIMS = {16, 16}, BAR_DIMS = {16, 16};
constexpr u32 FILE_ARROWS = 134723, FILE_ARROWS_ALT = 134724;
constexpr u32 FILE_THUMB = 134725, FILE_THUMB_ALT = 134726;
constexpr u32 FILE_TRACK = 134727, FILE_TRACK_ALT = 134728;

// Owned by the scroll bar class, not by a single bar. Both are set and released together.
HFrameImageList s_arrows, s_arrowsAlt;

// Accepts an empty list, and clears the handle so that a later registration finds it null, as its
// assert demands.
void Release(HFrameImageList *list) {
    if (*list)
        HandleRelease(*list);
    *list = nullptr;
}

} // namespace

u32 UiCtlSliderTrackArt(bool enabled) {
    return enabled ? 134729 : 205451;
}

u32 UiCtlSliderThumbArt(bool enabled) {
    return enabled ? 134730 : 205452;
}

// Images 0 and 1 are the previous and next arrow at rest, 2 and 3 the same two pressed. An arrow
// looks pressed only if it is itself the pressed element: drawing the previous arrow while the
// next one is held gives 0. Any element other than the next arrow is taken as the previous one.
u32 UiCtlScrollArrowImage(u32 element, u32 pressed) {
    if (element == CTL_SCROLL_ELEMENT_ARROW_NEXT)
        return pressed == CTL_SCROLL_ELEMENT_ARROW_NEXT ? 3 : 1;
    return pressed == CTL_SCROLL_ELEMENT_ARROW_PREV ? 2 : 0;
}

int UiCtlSliderProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlSliderProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Asked for at each paint, including the parents' state, so a slider in a disabled panel
        // is drawn disabled too.
        const bool enabled = FrameIsEnabledInTree(f);
        if (p.element == CTL_SLIDER_ELEMENT_TRACK) {
            FrameAddArtFrame(f, p.rect, UiArtName(UiCtlSliderTrackArt(enabled)), TRACK_DIMS, SCROLL_ART_MODE, 0, p.layer,
                             p.model);
            return 0;
        }
        if (p.element == CTL_SLIDER_ELEMENT_THUMB) {
            FrameAddArt(f, p.rect, UiArtName(UiCtlSliderThumbArt(enabled)), THUMB_DIMS, ImgDims{0, 0}, THUMB_DIMS,
                        SCROLL_ART_MODE, 0, p.layer, p.model);
            return 0;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        // The art already added belongs to the old state, so it is dropped to be drawn anew. The
        // message still goes on to the engine's slider.
        FrameClearContent(f);
        break;
    case CTL_SLIDER_MSG_QUERY_METRICS:
        ASSERT(out);
        *(CtlSliderMetrics *)out = CtlSliderMetrics{16, 32, 32};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlScrollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    // The style comes with each message header, so nothing about the choice of art has to be
    // stored per bar.
    const bool alt = hdr.styles & UICTLSCROLL_STYLE_ALT;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlScrollProc;
        return 0;
    case FRAME_MSG_CLASS_REGISTER:
        // A second registration without a release in between would overwrite the handles and leak
        // both lists.
        ASSERT(!s_arrows);
        s_arrows = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, SCROLL_ART_MODE, 0, ARROW_DIMS, ARROW_ART_DIMS,
                                               UiArtName(FILE_ARROWS), 4);
        s_arrowsAlt = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, SCROLL_ART_MODE, 0, ARROW_DIMS, ARROW_ART_DIMS,
                                                  UiArtName(FILE_ARROWS_ALT), 4);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        Release(&s_arrows);
        Release(&s_arrowsAlt);
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        switch (p.element) {
        case CTL_SCROLL_ELEMENT_ARROW_NEXT:
        case CTL_SCROLL_ELEMENT_ARROW_PREV: {
            u32 pressed = 0;
            // The engine's bar keeps track of the pressed element, so it is asked while the arrow
            // is drawn.
            FrameSendMessage(f, CTL_SCROLL_MSG_GET_ELEMENT, nullptr, &pressed);
            FrameAddImage(f, p.rect, alt ? s_arrowsAlt : s_arrows, UiCtlScrollArrowImage(p.element, pressed),
                          p.layer, p.model);
            return 0;
        }
        // The bar asks for its thumb as the span between the track's ends on
        // the thumb layer, and for the whole track on the frame layer.
        case CTL_SCROLL_ELEMENT_TRACK_PREV:
            FrameAddArt(f, p.rect, UiArtName(alt ? FILE_THUMB_ALT : FILE_THUMB), BAR_DIMS, ImgDims{0, 0}, BAR_DIMS,
                        SCROLL_ART_MODE, 0, p.layer, p.model);
            return 0;
        case CTL_SCROLL_ELEMENT_TRACK_NEXT:
            FrameAddArtFrame(f, p.rect, UiArtName(alt ? FILE_TRACK_ALT : FILE_TRACK), BAR_DIMS, SCROLL_ART_MODE, 0, p.layer,
                             p.model);
            return 0;
        }
        // Elements not drawn above leave both switches here and get the engine's own drawing.
        break;
    }
    case CTL_SCROLL_MSG_QUERY_METRICS:
        ASSERT(out);
        *(CtlScrollMetrics *)out = CtlScrollMetrics{16, 16};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
