// The drop menu: a toggle button that opens a list of entries in a tip
// panel below it. The button is a screen-base class its owners derive from
// to draw its looks; the list's entries are an icon and a text each.
#pragma once

#include "engine/frame/framemsg.h"
#include "vx/ui/controls/uictlbase.h"

// The menu button: flags (bit 0 highlighted, bit 1 open) and a value.
class UiDropMenuBtn : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnMouseDown(const FrameMsgMouse *mouse) override;
    void OnMouseHover(u32 entered) override;
    void OnMeasure(const FrameMsgMeasure *measure) override;
    void OnPaint(const FrameMsgPaint *paint) override;

    // The own messages, answered by UiDropMenuBtnProc.
    static bool OwnsMessage(u32 msgId);
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    u32 m_flags = 0;
    u32 m_value = 0;
};

enum : u32 {
    UIDROPMENUBTN_FLAG_HIGHLIGHT = 0x1,
    UIDROPMENUBTN_FLAG_OPEN = 0x2,
};

// The button's own messages (the value in the argument) and the kinds of
// look it asks its classes to draw (prepaint elements).
enum : u32 {
    UIDROPMENUBTN_MSG_SET_HIGHLIGHT = 70,
    UIDROPMENUBTN_MSG_SET_VALUE = 71,
    UIDROPMENUBTN_MSG_SET_OPEN = 72,
};
enum : u32 {
    UIDROPMENUBTN_KIND_OPEN = 1,
    UIDROPMENUBTN_KIND_CLOSED = 2,
    UIDROPMENUBTN_KIND_HIGHLIGHT = 3,
    UIDROPMENUBTN_KIND_VALUE_OPEN = 4,
    UIDROPMENUBTN_KIND_VALUE_CLOSED = 5,
};
constexpr u32 UIDROPMENUBTN_STYLE_NO_MOUSE = 0x1000;

// The drop menu's create value.
struct UiDropMenuCreate {
    FrameProc buttonProc;
    void *buttonParam;
};

// An entry to add: the value, then what the entry is created with.
struct UiDropMenuEntry {
    u32 value;
    FrameProc entryProc; // null: UiDropMenuEntryProc
    FrameProc iconProc;  // null: no icon
    void *iconParam;
    const char16_t *codedText; // or null
};

// Children of the drop menu.
enum : i32 {
    UIDROPMENU_CHILD_BUTTON = 0,
    UIDROPMENU_CHILD_LIST = 1,
};

// Own messages of the drop menu.
enum : u32 {
    UIDROPMENU_MSG_ADD = 70,          // const UiDropMenuEntry *
    UIDROPMENU_MSG_ADD_DISABLED = 71, // const UiDropMenuEntry *
    UIDROPMENU_MSG_ADD_SEPARATOR = 72, // FrameProc or null for UiCtlDividerProc
    UIDROPMENU_MSG_GET_BUTTON = 73,   // FrameId out
    UIDROPMENU_MSG_REFRESH = 74,
    UIDROPMENU_MSG_SET_VALUE = 75,    // value in the argument
};

// Notifications to the parent: 6 fill the opened list, 7 an entry was
// chosen (its value).
enum : u32 {
    UIDROPMENU_NOTIFY_FILL = 6,
    UIDROPMENU_NOTIFY_CHOSEN = 7,
};

int UiDropMenuBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiDropMenuListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiDropMenuEntryProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The entry text's colour.
u32 UiDropMenuEntryColor(bool enabled, bool hovered);
