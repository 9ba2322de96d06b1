// The start menu's pinned icons (see gmstartmenuicon.h).
#include "vx/ui/game/gmstartmenuicon.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlmodel.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/img/imgfmt.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uitip.h"

namespace {
namespace start_menu_icon {

// The icons' image list: 72 images of 24 x 24 in the 256 x 256 art.
constexpr u32 FILE_ICONS = 143781;
constexpr ImgDims ICON_DIMS = {24, 24};
constexpr ImgDims ICON_ART_DIMS = {256, 256};
constexpr u32 ICON_IMAGES = 72;
constexpr u32 ICON_FORMAT = GR_FORMAT_ARGB8888, ICON_TEXOP = GR_TEXOP_BLEND, ICON_TEXARGS = 0;
// Cursors: the hover hand, the arrow, the drop-accepted cursor and the
// refused cursor's file.
constexpr u32 FILE_CURSOR_HOVER = 134684;
constexpr int HOT_SPOT_HOVER[2] = {7, 14};
constexpr u32 FILE_CURSOR_ARROW = 8957;
constexpr u32 FILE_CURSOR_ACCEPT = 9075;
constexpr u32 FILE_CURSOR_REFUSED = 89820;
constexpr int HOT_SPOT_ARROW[2] = {0, 0};
// The class flags the icon adds to its button base, and where it paints.
constexpr u32 ICON_BASE_FLAGS = 0x20000;
constexpr u32 ICON_PAINT_LAYER = 5;
// The drawn image spans 24 of the icon's 21 units across and reaches 3
// units below it.
constexpr float ICON_ART_SCALE = 24.0f / 21.0f;
constexpr float ICON_ART_DROP = 3;
// The drag model: the image's texture part, its material and colour.
constexpr float MODEL_TEXTURE_SCALE = 0.875f;
constexpr u32 MODEL_TEXOP = 7, MODEL_TEXARG = 18, MODEL_MATERIAL_FLAGS = 992, MODEL_SORT_ORDER = 9;
constexpr u32 MODEL_COLOR = 0x80808080;
// The tooltip's placement codes of the left and right half.
constexpr u32 TIP_LEFT = 10, TIP_RIGHT = 12, TIP_SWAP = 7;
// Preference bits of an icon's window record (stored p1, p4, p3, p2).
constexpr u32 PREF_PINNED_FLAGS = 0x1;
constexpr u32 PREF_UNPINNED_FLAGS = 0x3;

struct Icon {
    MathVec2 press;
    FrameId frameId;
    u32 highlight;
    u32 imageBase;
    u32 item;
    bool dragging;
};

HFrameImageList s_icons;
u32 s_instanceCount;

Icon *Get(const FrameMsgHdr &hdr) {
    return hdr.param ? (Icon *)*hdr.param : nullptr;
}

void AssertItem(u32 item) {
    if (!(item < START_MENU_ITEMS))
        AssertFail("m_item < START_MENU_ITEMS", __FILE__, __LINE__);
}

void AssertList() {
    if (!s_instanceCount)
        AssertFail("s_instanceCount", __FILE__, __LINE__);
    if (!s_icons)
        AssertFail("s_icons", __FILE__, __LINE__);
}

// The item's name as the icon's tooltip (a copy: the coded text is pooled).
void AttachTip(FrameId frameId, u32 item) {
    const char16_t *name = GmStartMenuItemGetName(item);
    FrameSetTip(frameId, 0, UiTipProc, (void *)name, (StrLen(name) + 1) * (u32)sizeof(char16_t));
}

void Create(const FrameMsgHdr &hdr, void *createParam) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    Icon *icon = new Icon{{0, 0}, hdr.frameId, 0, 0, START_MENU_ITEMS, false};
    *hdr.param = (unsigned_ptr)icon;
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    if (!s_instanceCount++) {
        if (s_icons)
            AssertFail("!s_icons", __FILE__, __LINE__);
        s_icons = FrameImageListCreateFromArt(ICON_FORMAT, ICON_TEXOP, ICON_TEXARGS, ICON_DIMS, ICON_ART_DIMS,
                                              UiArtName(FILE_ICONS), ICON_IMAGES);
    }
    icon->item = (u32)(unsigned_ptr)createParam;
    AssertItem(icon->item);
    icon->imageBase = GmStartMenuItemGetImageBase(icon->item);
    FrameClearContent(hdr.frameId);
    if (!(hdr.styles & GM_START_MENU_ICON_STYLE_NO_TIP))
        AttachTip(hdr.frameId, icon->item);
}

void Destroy(const FrameMsgHdr &hdr, Icon *icon) {
    delete icon;
    *hdr.param = 0;
    if (!s_instanceCount)
        AssertFail("s_instanceCount", __FILE__, __LINE__);
    if (!--s_instanceCount) {
        if (!s_icons)
            AssertFail("s_icons", __FILE__, __LINE__);
        HandleRelease(s_icons);
        s_icons = nullptr;
    }
}

// The image of the icon's state: highlighted while the mouse is over it,
// it has the focus or its highlight flag is set; pushed while the button
// is held down on it.
void Paint(const FrameMsgHdr &hdr, const Icon &icon, const FrameMsgPaint &paint) {
    if (!(paint.layers & (1u << ICON_PAINT_LAYER)))
        return;
    AssertList();
    const bool highlighted =
        FrameIsMouseOver(hdr.frameId) || FrameHasFocus(hdr.frameId) || icon.highlight;
    const bool pushed = CtlQueryValue73(hdr.frameId) != 0;
    const u32 image = icon.imageBase + (pushed ? (highlighted ? 3 : 2) : (highlighted ? 1 : 0));
    const float rect[4] = {0, -ICON_ART_DROP, paint.width * ICON_ART_SCALE, paint.height};
    FrameAddImage(hdr.frameId, rect, s_icons, image, ICON_PAINT_LAYER, nullptr);
}

void OnHover(const FrameMsgHdr &hdr, u32 entered) {
    if (hdr.styles & GM_START_MENU_ICON_STYLE_HOVER_CURSOR) {
        if (entered)
            FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_HOVER), HOT_SPOT_HOVER);
        else
            FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_ARROW), HOT_SPOT_ARROW);
    }
    FrameClearContent(hdr.frameId);
    FrameNotifyParent(hdr.frameId, GM_START_MENU_ICON_NOTIFY_HOVER, entered, 0);
}

// A move of the icon starts once the mouse went 8 units from the press
// with the button held: the drag shows the icon's image under the cursor's
// middle and carries the item.
void OnMouseMove(Icon *icon, const FrameMsgMouse &mouse) {
    if (icon->dragging || !(mouse.buttons & 1u))
        return;
    const float dx = mouse.x - icon->press.x, dy = mouse.y - icon->press.y;
    if (dx * dx + dy * dy < GM_START_MENU_ICON_DRAG_START)
        return;
    const MathVec2 size = {GM_START_MENU_ICON_SIZE, GM_START_MENU_ICON_SIZE};
    const MathVec2 hold = {GM_START_MENU_ICON_HOLD, GM_START_MENU_ICON_HOLD};
    HGrModel model = GmStartMenuIconBuildModel(icon->imageBase, size, {0, 0});
    FrameDragBegin(0, CtlDragModelProc, &model, size, hold);
    HandleRelease(model);
    icon->dragging = true;
    const u32 item = icon->item;
    FrameDragStart(icon->frameId, 0, 0, MOUSE_OP_DRAG_MENU_ICON, &item, sizeof(item));
}

void OnDragMove(const FrameMsgHdr &hdr, const FrameMsgDrag &drag) {
    const intptr_t accept = (intptr_t)drag.accept;
    if (accept == MOUSE_OP_DRAG_MENU_ITEM || accept == MOUSE_OP_DRAG_MENU_ICON) {
        FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_ACCEPT), HOT_SPOT_ARROW);
    } else {
        FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_ARROW), HOT_SPOT_ARROW);
        FrameSetCursorFile(hdr.frameId, UiArtName(FILE_CURSOR_REFUSED));
    }
}

// A move ended: over a place that takes icons the parent hears where the
// icon's lower left corner goes, over the bar that the item is unpinned;
// anywhere else the icon stays.
void OnDragEnd(const FrameMsgHdr &hdr, Icon *icon, const FrameMsgDrag &drag) {
    FrameDragEnd();
    FrameClearCursor(hdr.frameId);
    icon->dragging = false;
    const intptr_t accept = (intptr_t)drag.accept;
    if (accept == MOUSE_OP_DRAG_MENU_ICON) {
        MathVec2 point;
        FrameConvertPoint(&point, hdr.frameId, {drag.x - GM_START_MENU_ICON_HOLD, drag.y - GM_START_MENU_ICON_HOLD},
                          FrameGetParent(hdr.frameId));
        FrameNotifyParent(hdr.frameId, GM_START_MENU_ICON_NOTIFY_MOVED, (unsigned_ptr)&point, 0);
    } else if (accept == MOUSE_OP_DRAG_MENU_ITEM) {
        FrameNotifyParent(hdr.frameId, GM_START_MENU_ICON_NOTIFY_UNPIN, 0, 0);
    }
}

// The tooltip opens towards the middle of the screen from the quadrant the
// icon's lower left corner lies in.
void PlaceTip(FrameId frameId, const FrameMsgRectChanged &rect) {
    const u32 code = rect.x <= rect.parentWidth / 2 ? TIP_LEFT : TIP_RIGHT;
    const bool lower = rect.y <= rect.parentHeight / 2;
    const float offset[2] = {0, 0};
    if (lower)
        FrameSetTipPlacement(frameId, code, code - TIP_SWAP, offset);
    else
        FrameSetTipPlacement(frameId, code - TIP_SWAP, code, offset);
}

// The item's window record from a placement: the pinned flag and the
// anchors, the values in the stored order.
void StorePlacement(u32 item, const FramePlacement &placement) {
    const u32 pref = GmStartMenuItemGetWindowPref(item);
    FramePlacement anchors = placement;
    anchors.flags &= ~(u32)FRAME_ANCHOR_FORM;
    PrefWindow window;
    PrefWindowFromPlacement(pref, &anchors, &window);
    window.flags = PREF_PINNED_FLAGS | (window.flags & ~(PREF_WINDOW_OPEN | PREF_WINDOW_DEFAULT));
    PrefSetWindow(pref, &window);
}

FrameId NewIcon(u32 item, FrameId parent, i32 code) {
    if (const FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    return FrameCreate(parent, 0, code, GmStartMenuIconProc, (void *)(unsigned_ptr)item, nullptr);
}

} // namespace start_menu_icon
} // namespace


int GmStartMenuIconProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = UiCtlBtnProc;
        *query->baseCreateParam = nullptr;
        *query->baseFlags |= start_menu_icon::ICON_BASE_FLAGS;
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_CREATE) {
        start_menu_icon::Create(hdr, msg ? *(void *const *)msg : nullptr);
        return FrameCallBaseProc(hdr, msg, out);
    }
    start_menu_icon::Icon *icon = start_menu_icon::Get(hdr);
    if (!icon)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        start_menu_icon::Destroy(hdr, icon);
        return FrameCallBaseProc(hdr, msg, out);
    case FRAME_MSG_PREPAINT:
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        return 0;
    case FRAME_MSG_PAINT:
        start_menu_icon::Paint(hdr, *icon, *(const FrameMsgPaint *)msg);
        return 0;
    case FRAME_MSG_MOUSE_HOVER:
        start_menu_icon::OnHover(hdr, FrameMsgValue(msg));
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == 0) {
            icon->press = {mouse.x, mouse.y};
            icon->dragging = false;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        start_menu_icon::OnMouseMove(icon, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_DRAG_MOVE:
        start_menu_icon::OnDragMove(hdr, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DRAG_END:
        start_menu_icon::OnDragEnd(hdr, icon, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DRAG_OVER: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        if (int *accept = (int *)drag.accept)
            *accept = drag.kind == MOUSE_OP_DRAG_MENU_ICON ? (int)MOUSE_OP_DRAG_MENU_ICON : 0;
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = GM_START_MENU_ICON_SIZE;
        measure.size[1] = GM_START_MENU_ICON_SIZE;
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED:
        start_menu_icon::PlaceTip(hdr.frameId, *(const FrameMsgRectChanged *)msg);
        break;
    case GM_START_MENU_ICON_MSG_BUILD_MODEL: {
        const GmStartMenuIconModelRequest &request = *(const GmStartMenuIconModelRequest *)msg;
        *(HGrModel *)out = GmStartMenuIconBuildModel(icon->imageBase, request.size, request.offset);
        return 0;
    }
    case GM_START_MENU_ICON_MSG_HIGHLIGHT:
        icon->highlight = FrameMsgValue(msg) ? 1 : 0;
        FrameClearContent(hdr.frameId);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

void GmStartMenuCreateIcon(u32 item, FrameId parent, i32 code) {
    const FrameId icon = start_menu_icon::NewIcon(item, parent, code);
    PrefWindow window;
    PrefGetWindow(GmStartMenuItemGetWindowPref(item), &window);
    FramePlacement placement;
    PrefWindowToPlacement(&window, &placement);
    FrameSetPlacement(icon, placement);
}

u32 GmStartMenuIconAnchors(const MathVec2 &point, const MathVec2 &size, const MathVec2 &parent) {
    // Per axis: the nearer edge (the low one on a tie), none when the
    // middles are strictly nearer than that edge.
    const auto axis = [](float p, float s, float whole, u32 low, u32 high) -> u32 {
        const float toLow = fabsf(p), toHigh = fabsf(p + s - whole), toMiddle = fabsf(p + s / 2 - whole / 2);
        const float edge = toHigh < toLow ? toHigh : toLow;
        if (edge > toMiddle)
            return 0;
        return toHigh < toLow ? high : low;
    };
    return axis(point.x, size.x, parent.x, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
           axis(point.y, size.y, parent.y, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
}

void GmStartMenuCreateButton(u32 item, FrameId parent, i32 code, const MathVec2 &point) {
    const FrameId icon = start_menu_icon::NewIcon(item, parent, code);
    MathVec2 size;
    FrameMeasure(&size, icon, {0, 0});
    MathRect client;
    FrameGetClientRect(&client, parent);
    const MathVec2 whole = {client.x1 - client.x0, client.y1 - client.y0};
    const u32 anchors = GmStartMenuIconAnchors(point, size, whole);
    FrameSetRectEx(icon, point, size, anchors);
    FramePlacement placement;
    FrameGetPosition(icon, &placement);
    placement.flags = anchors;
    start_menu_icon::StorePlacement(item, placement);
}

void GmStartMenuRemoveIcon(u32 item, FrameId parent, i32 code) {
    if (const FrameId icon = FrameGetChild(parent, code))
        FrameDestroy(icon);
    const PrefWindow window = {start_menu_icon::PREF_UNPINNED_FLAGS, {0, 0, 0, 0}};
    PrefSetWindow(GmStartMenuItemGetWindowPref(item), &window);
}

HGrModel GmStartMenuIconBuildModel(u32 imageBase, const MathVec2 &size, const MathVec2 &offset) {
    start_menu_icon::AssertList();
    MathVec2 texSize, texPos;
    HGrTexture texture = FrameImageListCopyImageArgb(start_menu_icon::s_icons, imageBase, &texSize, &texPos);
    texSize = {texSize.x * start_menu_icon::MODEL_TEXTURE_SCALE, texSize.y * start_menu_icon::MODEL_TEXTURE_SCALE};
    const u32 texOp = start_menu_icon::MODEL_TEXOP, texArg = start_menu_icon::MODEL_TEXARG;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &texArg, nullptr, nullptr, start_menu_icon::MODEL_MATERIAL_FLAGS, start_menu_icon::MODEL_SORT_ORDER);
    HGrGeoset geoset = GrGeosetCreateImageQuads(size, 1, &texPos, &texSize);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetColor(model, start_menu_icon::MODEL_COLOR);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {-offset.x, -offset.y, 0});
    GrModelSetWorldTransform(model, 0);
    HandleRelease(geoset);
    HandleRelease(material);
    HandleRelease(texture);
    return model;
}
