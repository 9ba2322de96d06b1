// The start menu's pinned icons: an item dragged out of the start menu
// stays on the game screen as a small button showing the item's icon, at
// the place it was dropped and anchored to the nearest screen edges. The
// game view owns the icons (its children 114 + item) and opens the item on
// a click; an icon dragged elsewhere moves there, one dropped on the start
// menu bar is unpinned. The placement lives in the item's window
// preference, so the icons come back at the next entry into a map.
//
// All icon frames share one image list of the items' icons, made by the
// first icon frame and released by the last.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/gr/grmodel.h"

// Notifications of an icon to its parent. param1 of NOTIFY_HOVER is the
// entered flag; param1 of NOTIFY_MOVED points to the drop point (a
// MathVec2 in the parent's client units, valid during the call).
enum : u32 {
    GM_START_MENU_ICON_NOTIFY_CLICKED = 6,
    GM_START_MENU_ICON_NOTIFY_UNPIN = 9,  // a move ended over the start menu bar
    GM_START_MENU_ICON_NOTIFY_HOVER = 10,
    GM_START_MENU_ICON_NOTIFY_MOVED = 11, // a move ended over a place that takes icons
};
// Messages of an icon. BUILD_MODEL: in a GmStartMenuIconModelRequest, out
// the new drag model (HGrModel) the caller releases. HIGHLIGHT: the flag as
// the value.
enum : u32 {
    GM_START_MENU_ICON_MSG_BUILD_MODEL = 81,
    GM_START_MENU_ICON_MSG_HIGHLIGHT = 82,
};
struct GmStartMenuIconModelRequest {
    MathVec2 size;
    MathVec2 offset;
};
// Styles the icon reads.
enum : u32 {
    GM_START_MENU_ICON_STYLE_NO_TIP = 0x800000,
    GM_START_MENU_ICON_STYLE_HOVER_CURSOR = 0x1000000,
};
// The icon's measured size and the lift of a dragged icon's image (the
// cursor holds its middle).
constexpr float GM_START_MENU_ICON_SIZE = 24;
constexpr float GM_START_MENU_ICON_HOLD = 12;
// The squared distance the mouse moves with the button held before an
// icon's move starts (8 units).
constexpr float GM_START_MENU_ICON_DRAG_START = 64;

// The icon frame; create parameter the item.
int GmStartMenuIconProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Destroys any child of the code and creates the item's icon there, placed
// from the item's window preference.
void GmStartMenuCreateIcon(u32 item, FrameId parent, i32 code);
// Destroys any child of the code, creates the icon at the point (parent's
// client units), anchors it to the nearer edges (none on an axis where the
// middle is nearer than either edge) and stores the placement as the
// item's window preference, which pins the item.
void GmStartMenuCreateButton(u32 item, FrameId parent, i32 code, const MathVec2 &point);
// Destroys the child of the code when there is one and stores the item's
// window preference as not pinned.
void GmStartMenuRemoveIcon(u32 item, FrameId parent, i32 code);
// The anchor flags (FRAME_ANCHOR_*) of an icon of size `size` dropped at
// `point` in a parent of client size `parent`.
u32 GmStartMenuIconAnchors(const MathVec2 &point, const MathVec2 &size, const MathVec2 &parent);
// The drag model of the item's icon image: a quad of the size, its lower
// left corner at -offset; the caller releases it.
HGrModel GmStartMenuIconBuildModel(u32 imageBase, const MathVec2 &size, const MathVec2 &offset);
