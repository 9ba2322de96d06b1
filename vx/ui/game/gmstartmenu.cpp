// The start menu bar, its menu and the menu's entries (see gmstartmenu.h).
#include "vx/ui/game/gmstartmenu.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlmodel.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltext.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmstartmenuicon.h"
#include "vx/ui/game/skill/gmctlselection.h"
#include "vx/ui/uiart.h"

// Items 3, 12 and 6; then 16, 13, 14, 5 and 4; 10, 11, 9 and 8; 15, 2, 0,
// 7 and 1, the groups parted by separators.
const u32 START_MENU_ORDER[START_MENU_ORDER_ROWS] = {
    3, 12, 6, START_MENU_ITEMS, 16, 13, 14, 5, 4, START_MENU_ITEMS, 10, 11, 9, 8, START_MENU_ITEMS, 15, 2, 0, 7, 1,
};

namespace {
namespace start_menu {

// The bar's four images of 128 x 27 (normal, highlighted, checked or
// pushed, both), the menu's nine-part art, the cursors of a drag.
constexpr u32 FILE_BAR = 143780;
// Four images of 27 rows take 108 of the art's 128. The 27 rows are the bar's 21 units plus an
// overhang of 3 above and below.
constexpr ImgDims BAR_IMAGE_DIMS = {128, 27};
constexpr ImgDims BAR_ART_DIMS = {128, 128};
constexpr u32 BAR_IMAGES = 4;
constexpr u32 FILE_MENU = 143778;
constexpr ImgDims MENU_ART_DIMS = {128, 128};
constexpr u32 FILE_CURSOR_ARROW = 8957;
constexpr u32 FILE_CURSOR_ACCEPT = 9075;
constexpr u32 FILE_CURSOR_REFUSED = 89820;
constexpr int HOT_SPOT_ARROW[2] = {0, 0};
// The bar's label (a coded text of the game's strings), its class flags
// on the button base and the label's look.
constexpr u32 TEXT_BAR_LABEL = 842;
constexpr u32 BAR_BASE_FLAGS = 0x38000;
constexpr u32 BAR_LABEL_COLOR = 0xFFF0F0F0;
constexpr u32 BAR_LABEL_LAYER = 6;
// The text flag a skin's label adds to the request's font flags.
constexpr u32 BAR_LABEL_TEXT_FLAGS = 0x40;
// The first is the fixed inset at one end of the label, the second the limit of the inset at the
// other; BarDrawLabel picks the ends by the bar's side.
constexpr float BAR_LABEL_INSET = 9, BAR_LABEL_MAX_INSET = 22;
// The bar's art reaches 3 units (at the art's 21-unit height) above and
// below it and is 128 units wide at that scale.
constexpr float BAR_ART_HEIGHT = 21, BAR_ART_OVERHANG = 3, BAR_ART_WIDTH = 128;
// The menu: its class flags, how far it overlaps the bar, its margins.
constexpr u32 MENU_BASE_FLAGS = 0x28;
constexpr u32 MENU_STYLES = 0x300;
constexpr float MENU_OVERLAP = 15;
constexpr float MARGIN_OVERLAP = 24, MARGIN_ALIGNED = 4, MARGIN_OTHER = 10;
// Separators take codes upwards from here: the three in START_MENU_ORDER get -16, -15 and -14.
// Staying negative keeps them apart from the entries, whose code is their item number.
constexpr i32 SEPARATOR_CODE_BASE = -16;
// An entry's children and geometry.
constexpr u32 ENTRY_STYLES = 0x300;
constexpr u32 ENTRY_ICON_STYLES = 0x1800300;
constexpr u32 ENTRY_SELECTION_STYLES = 0x80;
constexpr u32 ENTRY_LABEL_STYLES = 0x22300;
constexpr u32 ENTRY_KEY_STYLES = 0x24300;
constexpr u32 ENTRY_TEXT_STYLE = 7;
constexpr u32 ENTRY_FONT_FLAGS = 16;
constexpr i32 ENTRY_SELECTION_LAYER = -1;
constexpr float ENTRY_ICON_SIZE = 21;
// The icon's 21 units, a gap of 3 and ENTRY_LABEL_PAD together; EntryMeasure adds up the same
// parts.
constexpr float ENTRY_LABEL_X = 28;
constexpr float ENTRY_LABEL_PAD = 4;
constexpr float ENTRY_TEXT_MAX_WIDTH = 400;
// A key name up to the column's width is centred in the column, so that short names line up under
// each other; a longer one is set against the right edge.
constexpr float ENTRY_KEY_COLUMN = 26, ENTRY_KEY_COLUMN_PAD = 4, ENTRY_KEY_WIDE_PAD = 8, ENTRY_KEY_RIGHT = 4;
// Frame message 15 of an entry: code 1 chooses it, code 2 closes the menu.
constexpr u32 ENTRY_MSG_COMMAND = 15;
constexpr u32 ENTRY_COMMAND_CHOOSE = 1, ENTRY_COMMAND_CLOSE = 2;
// Notifications of an entry to the menu and of the menu to the bar.
enum : u32 {
    // These travel up one level at a time: an entry tells the menu, the menu adds the item number
    // and tells the bar, and the bar translates it into its own notification for its parent.
    NOTIFY_DRAGGED_OUT = 6,
    NOTIFY_CHOSEN = 7,
    NOTIFY_CLOSE = 8,
};

// State of the button on the screen. Whether the menu is open is not stored here; BarMenu finds
// out from the child frame.
struct Bar {
    FrameId frameId;
    // Where the button last went down, in the bar's units; the start of tracking is measured from
    // it.
    MathVec2 press;
    // Set once the mouse, with the button held, has moved far enough over an open menu. It turns
    // the release into a choice, so press, drag and release work as one gesture, while a plain
    // click leaves the menu open.
    bool tracking;
    // Picks the end of the bar its art and label are fitted to; false until a change of rectangle
    // says otherwise.
    bool leftSide;
};

struct Menu {
    FrameId frameId;
    // The item lit by a drag from the bar; START_MENU_ITEMS means none.
    u32 highlighted;
    // The number made so far, which gives the next separator its code.
    u32 separators;
};

struct Entry {
    // Where the button went down, in the entry's units; the pin drag is measured from it.
    MathVec2 press;
    FrameId frameId;
    u32 item;
    // True from the start of a pin drag to its end. It blocks a second start and keeps the release
    // from counting as a choice.
    bool dragging;
};

// Shared by all bars: made when the class is registered and released when it is unregistered, so
// it must exist whenever a bar paints.
HFrameImageList sm_imageList;

// Gives null when there is no slot or nothing is stored in it, which is the state before creation
// and after destruction.
template <class T>
T *Record(const FrameMsgHdr &hdr) {
    return hdr.param ? (T *)*hdr.param : nullptr;
}

void AssertEntryItem(u32 item) {
    if (!(item < START_MENU_ITEMS))
        AssertFail("m_item < START_MENU_ITEMS", __FILE__, __LINE__);
}

// For the children EntryBuild makes in every case. The key name is optional, so it is looked up
// with FrameGetChild and tested instead.
FrameId EntryChild(FrameId entry, i32 code, const char *name) {
    const FrameId child = FrameGetChild(entry, code);
    if (!child)
        AssertFail(name, __FILE__, __LINE__);
    return child;
}

// Where the bar lies in its parent: its centre right of the parent's
// centre, and its centre in the upper half.
struct BarSide {
    bool right;
    bool upper;
};
// Positions grow to the right and upwards. A bar of 80 x 20 at (700, 580) in a parent of 800 x 600
// has its centre at (740, 590), so it is right and upper. A centre exactly in the middle counts as
// left and lower, as it does in BarOpenMenu, so the menu's art and its position agree.
BarSide SideOf(FrameId bar) {
    MathVec2 pos, size, parent;
    u32 anchors;
    FrameGetRects(bar, &pos, &size, &parent, &anchors);
    return {size.x / 2 + pos.x > parent.x / 2, parent.y / 2 < size.y / 2 + pos.y};
}

// --- Entry ---------------------------------------------------------------------------------------

void EntryHighlight(FrameId entry, bool on) {
    // The selection and the icon each draw part of the highlight, so both are told together.
    // Hovering over the entry, hovering over its icon and the menu's drag highlight all come
    // through here.
    FrameSendMessage(EntryChild(entry, GM_START_MENU_ENTRY_SELECTION, "selectionFrameId"),
                     GM_CTL_SELECTION_MSG_HOVER, (void *)(unsigned_ptr)(on ? 1 : 0), nullptr);
    FrameSendMessage(EntryChild(entry, GM_START_MENU_ENTRY_ICON, "iconFrameId"), GM_START_MENU_ICON_MSG_HIGHLIGHT,
                     (void *)(unsigned_ptr)(on ? 1 : 0), nullptr);
}

FrameId EntryText(FrameId entry, u32 styles, i32 code, u32 color) {
    const FrameId text = FrameCreate(entry, styles, code, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(text, ENTRY_TEXT_STYLE);
    FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)ENTRY_FONT_FLAGS, nullptr);
    // A colour of 0 leaves the text in its default colour.
    if (color)
        CtlTextSetColor(text, &color);
    return text;
}

// The entry's icon, highlight, name and (when a key is bound) key name.
void EntryBuild(const FrameMsgHdr &hdr, Entry *entry) {
    // The item came in as an untyped create parameter, so it is checked before anything is looked
    // up with it.
    AssertEntryItem(entry->item);
    // Decided once for the life of the entry. The menu is built anew at each opening, which is
    // when a change shows; the choice itself is checked again in BarOnMenuNotify.
    const bool usable = GmStartMenuItemIsUsable(entry->item);
    const FrameId icon = FrameCreate(hdr.frameId, ENTRY_ICON_STYLES, GM_START_MENU_ENTRY_ICON, GmStartMenuIconProc,
                                     (void *)(unsigned_ptr)entry->item, nullptr);
    // The icon lies over part of the entry, and its hovering comes back as a notification that
    // EntryMessage turns into the same highlight.
    FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, FRAME_MOUSE_BUTTON0);
    const FrameId selection =
        FrameCreate(hdr.frameId, ENTRY_SELECTION_STYLES, GM_START_MENU_ENTRY_SELECTION, GmCtlSelectionProc, nullptr,
                    nullptr);
    // The negative layer puts the highlight behind the icon and the texts, although it covers the
    // whole entry.
    FrameSetLayer(selection, ENTRY_SELECTION_LAYER);
    const FrameId label = EntryText(hdr.frameId, ENTRY_LABEL_STYLES, GM_START_MENU_ENTRY_LABEL,
                                    usable ? GM_START_MENU_COLOR_USABLE : GM_START_MENU_COLOR_REFUSED);
    CtlTextSetCodedText(label, GmStartMenuItemGetName(entry->item));
    // Starts as no key, so the key text is created only when a real key is filled in.
    u32 osKey = START_MENU_NO_KEY;
    GmStartMenuItemGetKey(entry->item, nullptr, &osKey);
    if (osKey < START_MENU_NO_KEY) {
        const FrameId key =
            EntryText(hdr.frameId, ENTRY_KEY_STYLES, GM_START_MENU_ENTRY_KEY, usable ? 0 : GM_START_MENU_COLOR_REFUSED);
        CtlTextSetCodedText(key, ConstKeyGetName(osKey));
    }
}

// A text's width on one line, within the widest entry a menu may have.
float MeasuredWidth(FrameId f) {
    MathVec2 size;
    FrameMeasure(&size, f, {ENTRY_TEXT_MAX_WIDTH, GM_START_MENU_ENTRY_HEIGHT});
    return size.x;
}

// The width is icon, gap, label and pad, then room for the key if there is one. A label of 100
// takes 128; a key of 20 adds the column's 30 for 158, a key of 40 adds 48 for 176.
void EntryMeasure(FrameId entry, const FrameMsgMeasure &measure) {
    float width = ENTRY_ICON_SIZE + 3 + MeasuredWidth(EntryChild(entry, GM_START_MENU_ENTRY_LABEL, "labelFrameId")) +
                  ENTRY_LABEL_PAD;
    if (const FrameId key = FrameGetChild(entry, GM_START_MENU_ENTRY_KEY)) {
        const float kw = MeasuredWidth(key);
        width += kw <= ENTRY_KEY_COLUMN ? ENTRY_KEY_COLUMN + ENTRY_KEY_COLUMN_PAD : kw + ENTRY_KEY_WIDE_PAD;
    }
    measure.size[0] = width;
    measure.size[1] = GM_START_MENU_ENTRY_HEIGHT;
}

void EntryLayout(FrameId entry, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    FrameSetRect(EntryChild(entry, GM_START_MENU_ENTRY_ICON, "iconFrameId"), {0, (h - ENTRY_ICON_SIZE) / 2},
                 {ENTRY_ICON_SIZE, ENTRY_ICON_SIZE});
    FrameSetRect(EntryChild(entry, GM_START_MENU_ENTRY_SELECTION, "selectionFrameId"), {0, 0}, {w, h});
    FrameSetRect(EntryChild(entry, GM_START_MENU_ENTRY_LABEL, "labelFrameId"), {ENTRY_LABEL_X, 0},
                 {w - ENTRY_LABEL_X, GM_START_MENU_ENTRY_HEIGHT});
    if (const FrameId key = FrameGetChild(entry, GM_START_MENU_ENTRY_KEY)) {
        const float kw = MeasuredWidth(key);
        // Uses the same split as EntryMeasure. In an entry 200 wide, a key of 20 is centred on 187
        // and starts at 177; a key of 40 starts at 156 and ends 4 short of the edge.
        const float x = kw <= ENTRY_KEY_COLUMN ? w - ENTRY_KEY_COLUMN / 2 - kw / 2 : w - kw - ENTRY_KEY_RIGHT;
        FrameSetRect(key, {x, 0}, {kw, h});
    }
}

// The pin drag starts once the mouse went 4 units from the press with the
// button held: the icon's image under the cursor's middle, the item as
// the payload.
void EntryOnMouseMove(Entry *entry, const FrameMsgMouse &mouse) {
    if (entry->dragging || !(mouse.buttons & 1u))
        return;
    const float dx = mouse.x - entry->press.x, dy = mouse.y - entry->press.y;
    // Both sides are squares of a distance, which saves the root.
    if (dx * dx + dy * dy < GM_START_MENU_TRACK_START)
        return;
    GmStartMenuIconModelRequest request = {{GM_START_MENU_ICON_SIZE, GM_START_MENU_ICON_SIZE},
                                           {GM_START_MENU_ICON_HOLD, GM_START_MENU_ICON_HOLD}};
    // Filled in by the icon as its answer. The handle is the entry's to release once
    // FrameDragBegin has had it, and null is passed over.
    HGrModel model = nullptr;
    FrameSendMessage(EntryChild(entry->frameId, GM_START_MENU_ENTRY_ICON, "iconFrameId"),
                     GM_START_MENU_ICON_MSG_BUILD_MODEL, &request, &model);
    FrameDragBegin(0, CtlDragModelProc, &model, request.size, {0, 0});
    if (model)
        HandleRelease(model);
    // Set before the drag starts, so that a mouse message handled during the start neither begins
    // another drag nor chooses the item.
    entry->dragging = true;
    const u32 item = entry->item;
    FrameDragStart(entry->frameId, 0, 0, MOUSE_OP_DRAG_MENU_ITEM, &item, sizeof(item));
}

void EntryOnDragEnd(Entry *entry, const FrameMsgDrag &drag) {
    // The image, the cursor and the flag are put back first, whether or not the drop was accepted;
    // a refused drop ends there.
    FrameDragEnd();
    FrameClearCursor(entry->frameId);
    entry->dragging = false;
    if (!drag.accept)
        return;
    MathVec2 point;
    // The hold offset is taken off the mouse position, which gives the corner of the dragged icon
    // rather than the point under the cursor.
    FrameConvertPoint(&point, entry->frameId, {drag.x - GM_START_MENU_ICON_HOLD, drag.y - GM_START_MENU_ICON_HOLD},
                      FrameGetParent(entry->frameId));
    // Must stay the last step: the notification runs up to the bar, which destroys the menu and
    // with it this entry. The point is a local, so the menu has to read it during the call.
    FrameNotifyParent(entry->frameId, NOTIFY_DRAGGED_OUT, (unsigned_ptr)&point, 0);
}

int EntryMessage(const FrameMsgHdr &hdr, Entry *entry, void *msg) {
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete entry;
        *hdr.param = 0;
        return 0;
    case FRAME_MSG_MEASURE:
        EntryMeasure(hdr.frameId, *(const FrameMsgMeasure *)msg);
        return 1;
    case FRAME_MSG_LAYOUT:
        EntryLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_MOUSE_HOVER:
        EntryHighlight(hdr.frameId, FrameMsgValue(msg) != 0);
        return 0;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        // A new press also clears a dragging flag left over, so that its release can choose again.
        if (mouse.button == 0) {
            entry->press = {mouse.x, mouse.y};
            entry->dragging = false;
        }
        return 0;
    }
    case FRAME_MSG_MOUSE_MOVE:
        EntryOnMouseMove(entry, *(const FrameMsgMouse *)msg);
        return 0;
    case FRAME_MSG_MOUSE_UP:
        // A release that ends a drag is not a choice. The bar may destroy the menu in answer, so
        // the entry is not used afterwards.
        if (((const FrameMsgMouse *)msg)->button == 0 && !entry->dragging)
            FrameNotifyParent(hdr.frameId, NOTIFY_CHOSEN, 0, 0);
        return 0;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        // Here accept is the target's answer read as a number; in the bar's drag-over case the
        // same member is the address the answer is written to.
        if ((intptr_t)drag.accept == MOUSE_OP_DRAG_MENU_ITEM) {
            FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_ACCEPT), HOT_SPOT_ARROW);
        } else {
            FrameSetCursorArt(hdr.frameId, UiArtName(FILE_CURSOR_ARROW), HOT_SPOT_ARROW);
            FrameSetCursorFile(hdr.frameId, UiArtName(FILE_CURSOR_REFUSED));
        }
        return 0;
    }
    case FRAME_MSG_DRAG_END:
        EntryOnDragEnd(entry, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Hovering is the one thing taken from the children; their other notifications end here.
        if (notify.childCode == GM_START_MENU_ENTRY_ICON && notify.notifyId == GM_START_MENU_ICON_NOTIFY_HOVER)
            EntryHighlight(hdr.frameId, notify.param1 != 0);
        return 0;
    }
    // Lets another frame choose the entry or close the menu without the mouse, over the same
    // notifications as a click.
    case ENTRY_MSG_COMMAND: {
        const u32 command = FrameMsgValue(msg);
        if (command == ENTRY_COMMAND_CHOOSE)
            FrameNotifyParent(hdr.frameId, NOTIFY_CHOSEN, 0, 0);
        else if (command == ENTRY_COMMAND_CLOSE)
            FrameNotifyParent(hdr.frameId, NOTIFY_CLOSE, 0, 0);
        return 1;
    }
    case GM_START_MENU_ENTRY_MSG_HIGHLIGHT:
        EntryHighlight(hdr.frameId, FrameMsgValue(msg) != 0);
        return 0;
    default:
        return 0;
    }
}

// --- Menu ----------------------------------------------------------------------------------------

void MenuCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // Starts with no item highlighted and no separator made.
    Menu *menu = new Menu{hdr.frameId, START_MENU_ITEMS, 0};
    *hdr.param = (unsigned_ptr)menu;
    FrameSetMouseFlags(hdr.frameId, 0, ~0u);
    for (u32 row : START_MENU_ORDER) {
        // In the order table START_MENU_ITEMS is no item but the mark of a separator. Separators
        // are created even when the items around them are hidden.
        if (row == START_MENU_ITEMS) {
            FrameCreate(hdr.frameId, MENU_STYLES, SEPARATOR_CODE_BASE + (i32)menu->separators++, UiCtlDividerProc,
                        nullptr, nullptr);
        } else if (GmStartMenuItemIsVisible(row)) {
            // The item number serves twice: as the child code, by which hit tests and highlighting
            // find the entry, and as the create parameter that tells the entry what it is.
            FrameCreate(hdr.frameId, ENTRY_STYLES, (i32)row, GmStartMenuEntryProc, (void *)(unsigned_ptr)row,
                        nullptr);
        }
    }
}

// Calls the step for each child in child order, with its measured size.
template <class Step>
void ForEachChild(FrameId menu, float availWidth, Step step) {
    // The next sibling is looked up from the current child after the step, so a step must not
    // destroy the child it is given.
    for (FrameId child = FrameGetRelative(menu, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(menu, FRAME_RELATION_NEXT_SIBLING, child)) {
        MathVec2 size;
        FrameMeasure(&size, child, {availWidth, 0});
        step(child, size);
    }
}

void MenuMeasure(FrameId menu, const FrameMsgMeasure &measure) {
    // The widest child sets the width, never below the least width, and the heights add up.
    float width = GM_START_MENU_MIN_WIDTH, height = 0;
    // Separators take the width they are offered: the least width.
    ForEachChild(menu, GM_START_MENU_MIN_WIDTH, [&](FrameId, const MathVec2 &size) {
        width = MathMax(width, size.x);
        height += size.y;
    });
    measure.size[0] = width;
    measure.size[1] = height;
}

void MenuLayout(FrameId menu, const FrameMsgLayout &layout) {
    // Positions grow upwards, so the rows are stacked down from the top: in a height of 100, rows
    // of 20 and 5 land at 80 and 75. The first row of the order table is therefore the topmost.
    float top = layout.clientHeight;
    ForEachChild(menu, layout.clientWidth, [&](FrameId child, const MathVec2 &size) {
        top -= size.y;
        FrameSetRect(child, {0, top}, {layout.clientWidth, size.y});
    });
}

// 24 where the menu overlaps the bar, 10 opposite; 4 on the side aligned
// with the bar's edge, 10 on the other: {left, bottom, right, top}.
MathRect MenuMargins(FrameId menu) {
    // The menu's parent is the bar, whose place decides the sides. For a bar at the lower left the
    // result is {4, 24, 10, 10}: the menu stands above the bar, so the overlap is at its bottom.
    const BarSide side = SideOf(FrameGetParent(menu));
    const float alignedLeft = side.right ? MARGIN_OTHER : MARGIN_ALIGNED;
    const float alignedRight = side.right ? MARGIN_ALIGNED : MARGIN_OTHER;
    const float bottom = side.upper ? MARGIN_OTHER : MARGIN_OVERLAP;
    const float top = side.upper ? MARGIN_OVERLAP : MARGIN_OTHER;
    return {alignedLeft, bottom, alignedRight, top};
}

// The menu's art, mirrored left to right when the bar lies right of the
// middle and top to bottom when the menu hangs down from it.
void MenuPaint(FrameId menu, const FrameMsgPaint &paint) {
    if (!(paint.layers & (1u << FRAME_LAYER_BACKGROUND)))
        return;
    const BarSide side = SideOf(FrameGetParent(menu));
    // Swapping two opposite edges is what mirrors the art: {0, 0, 200, 300} becomes {200, 0, 0,
    // 300} for a bar on the right.
    float rect[4] = {paint.frameRect[0], paint.frameRect[1], paint.frameRect[2], paint.frameRect[3]};
    if (side.right) {
        rect[0] = paint.frameRect[2];
        rect[2] = paint.frameRect[0];
    }
    if (side.upper) {
        rect[1] = paint.frameRect[3];
        rect[3] = paint.frameRect[1];
    }
    FrameAddArtFrame(menu, rect, UiArtName(FILE_MENU), MENU_ART_DIMS, GR_TEXOP_BLEND, 0, FRAME_LAYER_BACKGROUND,
                     nullptr);
}

// Used while the button pressed on the bar is still held, when the bar gets the mouse moves and
// passes the point on in the menu's units. Over a separator or outside the menu the item is
// START_MENU_ITEMS, which just clears the old highlight.
void MenuHighlight(Menu *menu, const MathVec2 &point) {
    const u32 item = GmStartMenuHitTest(menu->frameId, point);
    if (item == menu->highlighted)
        return;
    if (menu->highlighted < START_MENU_ITEMS)
        if (const FrameId old = FrameGetChild(menu->frameId, (i32)menu->highlighted))
            FrameSendMessage(old, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, (void *)0, nullptr);
    if (item < START_MENU_ITEMS)
        if (const FrameId entry = FrameGetChild(menu->frameId, (i32)item))
            FrameSendMessage(entry, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, (void *)1, nullptr);
    menu->highlighted = item;
}

// An entry's notifications go on to the bar with the item, a dragged-out
// point in the bar's units.
void MenuOnNotify(FrameId menu, const FrameMsgNotify &notify) {
    // Separators have negative codes and turn into no item, which the bar does not accept as a
    // choice.
    const u32 item = notify.childCode >= 0 ? (u32)notify.childCode : START_MENU_ITEMS;
    switch (notify.notifyId) {
    case NOTIFY_DRAGGED_OUT: {
        MathVec2 point;
        // The entry sent its point in param1 in the menu's units. The bar gets the item in param1
        // instead and the converted point in param2, again the address of a local that is good for
        // the call alone.
        FrameConvertPoint(&point, menu, *(const MathVec2 *)notify.param1, FrameGetParent(menu));
        FrameNotifyParent(menu, NOTIFY_DRAGGED_OUT, item, (unsigned_ptr)&point);
        break;
    }
    case NOTIFY_CHOSEN:
        FrameNotifyParent(menu, NOTIFY_CHOSEN, item, 0);
        break;
    case NOTIFY_CLOSE:
        FrameNotifyParent(menu, NOTIFY_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// --- Bar -----------------------------------------------------------------------------------------

FrameId BarMenu(FrameId bar) {
    // The child's existence is the only record of the menu being open; the result is 0 while it is
    // closed.
    return FrameGetChild(bar, GM_START_MENU_CODE);
}

// The menu opens towards the middle of the bar's parent, overlapping the
// bar by 15 units.
void BarOpenMenu(FrameId bar) {
    // Created before it is placed, since its size depends on the entries it makes during creation.
    const FrameId menu = FrameCreate(bar, MENU_STYLES, GM_START_MENU_CODE, GmStartMenuProc, nullptr, nullptr);
    MathVec2 pos, size, parent;
    u32 anchors;
    FrameGetRects(bar, &pos, &size, &parent, &anchors);
    MathVec2 menuSize;
    FrameMeasure(&menuSize, menu, parent);
    // For a bar 20 high and a menu 300 high, a bar in the lower half puts the menu's bottom at 5,
    // and one in the upper half puts it at -285, so that its top reaches 15. Either way 15 units
    // overlap.
    const float y = parent.y / 2 >= size.y / 2 + pos.y ? size.y - MENU_OVERLAP : MENU_OVERLAP - menuSize.y;
    // The menu shares the bar's left edge on the left and its right edge on the right: with a bar
    // of 80 and a menu of 200, x is 0 or -120.
    const float x = size.x / 2 + pos.x <= parent.x / 2 ? 0 : size.x - menuSize.x;
    FrameSetSize(menu, menuSize);
    FrameSetPosition(menu, {x, y});
    // The bar shows itself checked while its menu is open.
    FrameSendMessage(bar, CTLBTN_MSG_SET_CHECKED, (void *)1, nullptr);
}

void BarToggle(FrameId bar) {
    // Closing does not uncheck the bar here; the menu's destroying notification does so in
    // BarOnMenuNotify, however the menu was closed.
    if (const FrameId menu = BarMenu(bar))
        FrameDestroy(menu);
    else
        BarOpenMenu(bar);
}

// Needs an open menu to convert to; both callers test for one first.
MathVec2 BarToMenu(FrameId bar, float x, float y) {
    MathVec2 point;
    FrameConvertPoint(&point, bar, {x, y}, BarMenu(bar));
    return point;
}

void BarPrePaint(const FrameMsgHdr &hdr, const Bar &bar, const FrameMsgPrepaint &p) {
    // The bar replaces the look of element 0; other elements get nothing drawn.
    if (p.element != 0)
        return;
    const bool highlighted = FrameIsMouseOver(hdr.frameId) || FrameHasFocus(hdr.frameId);
    const bool down = CtlQueryValue72(hdr.frameId) || CtlQueryValue73(hdr.frameId);
    // Two for down plus one for highlighted, in the order of the images in the art.
    const u32 image = down ? (highlighted ? 3 : 2) : (highlighted ? 1 : 0);
    // The bar's height sets the scale of the whole image. At a height of 42 it is 2, so the image
    // is 256 wide and reaches 6 above and below, 54 in all, which keeps the 128 x 27 proportion.
    const float s = (p.rect[3] - p.rect[1]) / BAR_ART_HEIGHT;
    const float width = BAR_ART_WIDTH * s;
    // The image's width does not follow the bar's, so it is fitted to one end: the left edge on
    // the left side, else the right edge.
    const float x0 = bar.leftSide ? p.rect[0] : p.rect[2] - width;
    const float rect[4] = {x0, p.rect[1] - BAR_ART_OVERHANG * s, x0 + width, p.rect[3] + BAR_ART_OVERHANG * s};
    FrameAddImage(hdr.frameId, rect, sm_imageList, image, p.layer, p.model);
}

// The label sits in the art's plate: 9 units from the outer end, up to 22
// from the inner one.
void BarDrawLabel(const FrameMsgHdr &hdr, const Bar &bar, const FrameTextMsg &t) {
    const MathVec2 text =
        FrameMeasureText(hdr.frameId, t.text, t.count, t.rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags,
                         t.params);
    // The room left beside the text, up to the limit: in a rectangle from 0 to 100, a text of 60
    // leaves 31 and gets 22, a text of 75 leaves 16 and gets 16. On the left side the text of 60
    // is then drawn between 22 and 91, otherwise between 9 and 78.
    const float d = MathMin(t.rect[2] - BAR_LABEL_INSET - text.x, BAR_LABEL_MAX_INSET);
    float rect[4] = {t.rect[0], t.rect[1], t.rect[2], t.rect[3]};
    if (bar.leftSide) {
        rect[0] += d;
        rect[2] -= BAR_LABEL_INSET;
    } else {
        rect[0] += BAR_LABEL_INSET;
        rect[2] -= d;
    }
    FrameAddText(hdr.frameId, t.text, t.count, rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT,
                 t.fontFlags | BAR_LABEL_TEXT_FLAGS, BAR_LABEL_COLOR, t.params, t.models, BAR_LABEL_LAYER);
}

void BarOnMenuNotify(FrameId barFrame, const FrameMsgNotify &notify) {
    switch (notify.notifyId) {
    // Comes for each way the menu can go, so the checked look is cleared in this one place.
    case FRAME_NOTIFY_DESTROYING:
        FrameSendMessage(barFrame, CTLBTN_MSG_SET_CHECKED, (void *)0, nullptr);
        break;
    case NOTIFY_DRAGGED_OUT: {
        MathVec2 point;
        // The last step of the conversion from entry to menu to bar to the bar's parent, whose
        // units the pin notification uses.
        FrameConvertPoint(&point, barFrame, *(const MathVec2 *)notify.param2, FrameGetParent(barFrame));
        FrameNotifyParent(barFrame, GM_START_MENU_BAR_NOTIFY_PIN, notify.param1, (unsigned_ptr)&point);
        // Looked up after the notification, because the parent may already have closed the menu.
        if (const FrameId menu = BarMenu(barFrame))
            FrameDestroy(menu);
        break;
    }
    case NOTIFY_CHOSEN:
        // An item that cannot be used leaves the menu open and tells nobody. The range is tested
        // first, as the usable check expects an item.
        if (notify.param1 < START_MENU_ITEMS && GmStartMenuItemIsUsable((u32)notify.param1)) {
            FrameNotifyParent(barFrame, GM_START_MENU_BAR_NOTIFY_CHOSEN, notify.param1, 0);
            if (const FrameId menu = BarMenu(barFrame))
                FrameDestroy(menu);
        }
        break;
    case NOTIFY_CLOSE:
        if (const FrameId menu = BarMenu(barFrame))
            FrameDestroy(menu);
        break;
    default:
        break;
    }
}

void BarOnMouseMove(Bar *bar, const FrameMsgMouse &mouse) {
    const FrameId menu = BarMenu(bar->frameId);
    // Without an open menu or without the button held, the move is no part of the gesture.
    if (!menu || !(mouse.buttons & 1u))
        return;
    const float dx = mouse.x - bar->press.x, dy = mouse.y - bar->press.y;
    // The distance counts only for the start; once tracking, a move back near the press still
    // updates the highlight.
    if (!bar->tracking && dx * dx + dy * dy < GM_START_MENU_TRACK_START)
        return;
    MathVec2 point = BarToMenu(bar->frameId, mouse.x, mouse.y);
    FrameSendMessage(menu, GM_START_MENU_MSG_HIGHLIGHT, &point, nullptr);
    bar->tracking = true;
}

int BarMessage(const FrameMsgHdr &hdr, Bar *bar, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The record is gone before the base button sees the destroy message, and the zeroed slot
        // sends later messages past BarMessage.
        delete bar;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        BarPrePaint(hdr, *bar, *(const FrameMsgPrepaint *)msg);
        return 0;
    case CTLBTN_MSG_DRAW_TEXT:
        BarDrawLabel(hdr, *bar, *(const FrameTextMsg *)msg);
        return 0;
    case FRAME_MSG_QUERY_MARGINS:
        // An answer of no margins lets the label's rectangle take up the whole bar; BarDrawLabel
        // then applies its own insets.
        if (!out)
            AssertFail("clientBorder", __FILE__, __LINE__);
        *(MathRect *)out = {0, 0, 0, 0};
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = GM_START_MENU_BAR_WIDTH;
        measure.size[1] = GM_START_MENU_BAR_HEIGHT;
        return 1;
    }
    case FRAME_MSG_RECT_CHANGED: {
        const FrameMsgRectChanged &rect = *(const FrameMsgRectChanged *)msg;
        // Judged by the bar's left edge, unlike SideOf, which goes by its centre.
        const bool left = rect.x < rect.parentWidth / 2;
        if (left != bar->leftSide) {
            bar->leftSide = left;
            // The art and label were drawn for the other side, so they are dropped and drawn
            // again; a move within one half keeps them.
            FrameClearContent(hdr.frameId);
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        // The base button handles the press first, so that the toggle sets the checked state on
        // top of what it did.
        const int result = FrameCallBaseProc(hdr, msg, out);
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.button == 0) {
            BarToggle(hdr.frameId);
            // Noted after the toggle whichever way it went. If the press closed the menu,
            // BarOnMouseMove finds none and no tracking begins.
            bar->press = {mouse.x, mouse.y};
            bar->tracking = false;
        }
        return result;
    }
    case FRAME_MSG_MOUSE_MOVE:
        BarOnMouseMove(bar, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        const FrameId menu = BarMenu(hdr.frameId);
        // A release without tracking is the end of a plain click, which already opened or closed
        // the menu on the press.
        if (mouse.button == 0 && bar->tracking && menu) {
            MathVec2 point = BarToMenu(hdr.frameId, mouse.x, mouse.y);
            FrameSendMessage(menu, GM_START_MENU_MSG_CHOOSE, &point, nullptr);
        }
        return result;
    }
    case FRAME_MSG_DRAG_OVER: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        // accept is where the answer goes: the operation the bar takes for a menu icon, or 0 to
        // refuse other kinds. The dragging entry picks its cursor by such an answer.
        if (int *accept = (int *)drag.accept)
            *accept = drag.kind == MOUSE_OP_DRAG_MENU_ICON ? (int)MOUSE_OP_DRAG_MENU_ITEM : 0;
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // Notifications from the menu are used up here; those of other children go on to the base
        // button.
        if (notify.childCode == GM_START_MENU_CODE) {
            BarOnMenuNotify(hdr.frameId, notify);
            return 0;
        }
        break;
    }
    case GM_START_MENU_BAR_MSG_TOGGLE:
        BarToggle(hdr.frameId);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace start_menu
} // namespace


int GmStartMenuEntryProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        // msg holds the address of the create parameter, so the item is one step further in; no
        // message at all would give item 0.
        const void *createParam = msg ? *(void *const *)msg : nullptr;
        start_menu::Entry *entry = new start_menu::Entry{{0, 0}, hdr.frameId, (u32)(unsigned_ptr)createParam, false};
        *hdr.param = (unsigned_ptr)entry;
        // The record is stored first, so that messages the new children send during the build
        // already find it.
        start_menu::EntryBuild(hdr, entry);
        return 0;
    }
    // Null until creation is through and again after destruction, when messages are ignored.
    start_menu::Entry *entry = start_menu::Record<start_menu::Entry>(hdr);
    // No base class: messages outside the frame system's own and the
    // entry's two are left alone.
    if (!entry || hdr.msgId < FRAME_MSG_CREATE || hdr.msgId > FRAME_MSG_EX)
        return 0;
    return start_menu::EntryMessage(hdr, entry, msg);
}

int GmStartMenuProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // Adds to the flags already there and leaves the base procedure as it is; messages not handled
    // below go to it.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseFlags |= start_menu::MENU_BASE_FLAGS;
        return 0;
    case FRAME_MSG_CREATE:
        start_menu::MenuCreate(hdr);
        return 0;
    default:
        break;
    }
    start_menu::Menu *menu = start_menu::Record<start_menu::Menu>(hdr);
    if (!menu)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete menu;
        *hdr.param = 0;
        break;
    case FRAME_MSG_MEASURE:
        start_menu::MenuMeasure(hdr.frameId, *(const FrameMsgMeasure *)msg);
        return 1;
    case FRAME_MSG_LAYOUT:
        start_menu::MenuLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        return 0;
    // Answered anew at each query from the bar's place, so the margins follow the side the menu
    // opens to.
    case FRAME_MSG_QUERY_MARGINS:
        *(MathRect *)out = start_menu::MenuMargins(hdr.frameId);
        return 1;
    case FRAME_MSG_PAINT:
        // The art goes in first, then the base procedure paints as well.
        start_menu::MenuPaint(hdr.frameId, *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_NOTIFY:
        start_menu::MenuOnNotify(hdr.frameId, *(const FrameMsgNotify *)msg);
        return 0;
    case GM_START_MENU_MSG_CHOOSE: {
        // A release over a separator or outside the menu hits no item, so nothing is chosen and
        // the menu stays open.
        const u32 item = GmStartMenuHitTest(hdr.frameId, *(const MathVec2 *)msg);
        if (item < START_MENU_ITEMS)
            FrameNotifyParent(hdr.frameId, start_menu::NOTIFY_CHOSEN, item, 0);
        return 0;
    }
    case GM_START_MENU_MSG_HIGHLIGHT:
        start_menu::MenuHighlight(menu, *(const MathVec2 *)msg);
        return 0;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int GmStartMenuBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    // The bar is built on the button: UiCtlBtnProc becomes its base, and the coded label takes the
    // place of the button's create parameter, so the creator need not pass one.
    case FRAME_MSG_QUERY_BASE: {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->baseProc = UiCtlBtnProc;
        *query->baseCreateParam = (void *)TextEncodeId(start_menu::TEXT_BAR_LABEL);
        *query->baseFlags |= start_menu::BAR_BASE_FLAGS;
        return 0;
    }
    // Sent for the class and not for a frame, so no record exists yet; the assertion guards
    // against a second registration leaking the image list.
    case FRAME_MSG_CLASS_REGISTER:
        if (start_menu::sm_imageList)
            AssertFail("!start_menu::sm_imageList", __FILE__, __LINE__);
        start_menu::sm_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, start_menu::BAR_IMAGE_DIMS, start_menu::BAR_ART_DIMS,
                                                   UiArtName(start_menu::FILE_BAR), start_menu::BAR_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (!start_menu::sm_imageList)
            AssertFail("start_menu::sm_imageList", __FILE__, __LINE__);
        // Cleared after the release, so that the class can be registered again.
        HandleRelease(start_menu::sm_imageList);
        start_menu::sm_imageList = nullptr;
        return 0;
    case FRAME_MSG_CREATE: {
        if (*hdr.param)
            AssertFail("!*hdr.param", __FILE__, __LINE__);
        *hdr.param = (unsigned_ptr) new start_menu::Bar{hdr.frameId, {0, 0}, false, false};
        // Asks for drops, so that the drag-over case in BarMessage can answer for dragged menu
        // icons.
        FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
        // The base button creates itself after the record is stored, so what it sends to the bar
        // meanwhile is already handled by BarMessage.
        return FrameCallBaseProc(hdr, msg, out);
    }
    default:
        break;
    }
    start_menu::Bar *bar = start_menu::Record<start_menu::Bar>(hdr);
    if (!bar)
        return FrameCallBaseProc(hdr, msg, out);
    return start_menu::BarMessage(hdr, bar, msg, out);
}

// Opens or closes the menu as a press on the bar does, but records no press point and so starts no
// tracking.
void GmStartMenuToggle(FrameId bar) {
    FrameSendMessage(bar, GM_START_MENU_BAR_MSG_TOGGLE, nullptr, nullptr);
}

// The point and the children's rectangles are both in the menu's units. The first child that
// contains the point decides.
u32 GmStartMenuHitTest(FrameId menu, const MathVec2 &point) {
    for (FrameId child = FrameGetRelative(menu, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(menu, FRAME_RELATION_NEXT_SIBLING, child)) {
        MathVec2 pos, size, parent;
        u32 anchors;
        FrameGetRects(child, &pos, &size, &parent, &anchors);
        // The far edges are left out, so a point on the border of two rows belongs to one of them
        // only.
        if (point.x >= pos.x && point.x < pos.x + size.x && point.y >= pos.y && point.y < pos.y + size.y) {
            const i32 code = FrameGetControlCode(child);
            // A separator's negative code turns into START_MENU_ITEMS, the same answer as a point
            // outside the children, so callers need a single test for no item.
            return code >= 0 && code < (i32)START_MENU_ITEMS ? (u32)code : START_MENU_ITEMS;
        }
    }
    return START_MENU_ITEMS;
}
