// Frame messages: the ids, the header every frame procedure receives, the
// argument records of the frame system's own messages and the notifications
// a child raises to its parent.
//
// Ids 1 to 69 belong to the frame system and only it sends them. From
// FRAME_MSG_EX (70) up, each control numbers its own messages; UI messages
// (FRAME_MSG_UI + n) and store messages (FRAME_MSG_STORE + n) are broadcast
// by the client modules to subscribed frames. Notifications are a separate
// id space carried inside FRAME_MSG_NOTIFY_SELF and FRAME_MSG_NOTIFY.
//
// A message argument is a pointer to a record on the sender's stack (valid
// only during the call) or, for the on/off messages, a value of 0 or 1 held
// in the pointer itself (FrameMsgValue).
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"

typedef u32 FrameId;

// The header built for every call to a frame procedure.
struct FrameMsgHdr {
    FrameId frameId; // 0 for the frameless class messages
    u32 msgId;
    unsigned_ptr *param; // the receiving class's parameter slot; null when frameless
    u32 styles;          // the frame's style word
    u32 classFlags;      // the receiving class's flags
    u32 reserved;        // the receiving class's index in the frame's class stack
};

// A frame procedure: (header, message argument, answer pointer). What the
// result means is up to the message; senders get it back unchanged.
typedef int (*FrameProc)(const FrameMsgHdr &hdr, void *msg, void *out);

// Class flag bit the frame system owns: the class has been created and takes
// sent messages. The other bits belong to the procedures.
constexpr u32 CLASS_FLAG_DISPATCHABLE = 0x80000000u;

// The value carried by the on/off messages.
inline u32 FrameMsgValue(const void *msg) {
    return (u32)(unsigned_ptr)msg;
}

enum : u32 {
    FRAME_MSG_PREPAINT = 1,
    FRAME_MSG_ACTIVATE = 2,
    FRAME_MSG_CHAR = 3,
    FRAME_MSG_QUERY_BASE = 4,
    FRAME_MSG_CLASS_REGISTER = 5,
    FRAME_MSG_CLASS_UNREGISTER = 6,
    FRAME_MSG_CLOSE_QUERY = 7,
    FRAME_MSG_PAINT = 8,
    FRAME_MSG_CREATE = 9,
    FRAME_MSG_CREATED = 10,
    FRAME_MSG_DESTROY = 11,
    FRAME_MSG_ENABLE = 12,
    // 13 to 18 are never sent.
    FRAME_MSG_QUERY_MARGINS = 19,
    FRAME_MSG_HIT_TEST_CLIENT = 20,
    FRAME_MSG_HIT_TEST = 21,
    FRAME_MSG_IME_CANDIDATE_OPEN = 22,
    FRAME_MSG_IME_CANDIDATE_CLOSE = 23,
    FRAME_MSG_IME_CANDIDATE_CHANGE = 24,
    FRAME_MSG_INPUT_LANGUAGE = 25,
    FRAME_MSG_IME_COMPOSITION_END = 26,
    FRAME_MSG_IME_COMPOSITION = 27,
    FRAME_MSG_IME_STATE = 28,
    FRAME_MSG_IME_READING = 29,
    FRAME_MSG_KEY_DOWN = 30,
    FRAME_MSG_FOCUS = 31,
    FRAME_MSG_KEY_UP = 32,
    FRAME_MSG_OPACITY = 33,
    FRAME_MSG_MOUSE_DOWN = 34,
    FRAME_MSG_MOUSE_HOVER = 35,
    FRAME_MSG_DRAG_END = 36,
    FRAME_MSG_DRAG_MOVE = 37,
    FRAME_MSG_DROP = 38,
    FRAME_MSG_DRAG_HOVER = 39,
    FRAME_MSG_DRAG_OVER = 40,
    FRAME_MSG_NONCLIENT_HOVER = 41,
    FRAME_MSG_MOUSE_MOVE = 42,
    FRAME_MSG_MOUSE_MOVE_RELATIVE = 43,
    FRAME_MSG_MOUSE_UP = 44,
    FRAME_MSG_MOUSE_WHEEL = 45,
    FRAME_MSG_NOTIFY = 46,
    FRAME_MSG_NOTIFY_SELF = 47,
    FRAME_MSG_RECT_CHANGED = 48,
    FRAME_MSG_CACHE_DRAW = 49,
    FRAME_MSG_SHOW = 50,
    FRAME_MSG_LAYOUT = 51,
    FRAME_MSG_MEASURE = 52,
    FRAME_MSG_TEXT_STYLE = 53,
    FRAME_MSG_TEXT_READY = 54,
    FRAME_MSG_TIMER = 55,
    FRAME_MSG_MOVE_BEGIN = 56,
    FRAME_MSG_MOVE_END = 57,
    FRAME_MSG_SIZE_BEGIN = 58,
    FRAME_MSG_SIZE_END = 59,
    // Broadcast by the frame system itself (IFrameBroadcast).
    FRAME_MSG_UPDATE = 60,
    FRAME_MSG_TICK = 61,
    FRAME_MSG_INPUT_LANGUAGE_CHANGED = 62,
    FRAME_MSG_KEY_BINDINGS_CHANGED = 63,
    FRAME_MSG_LANGUAGE_CHANGED = 64,
    FRAME_MSG_MOUSE_OVER_CHANGED = 65,
    FRAME_MSG_NET_EVENT = 66,
    FRAME_MSG_ANIMATE = 67,
    FRAME_MSG_FRAME_END = 68,
    FRAME_MSG_SCREEN_SIZE = 69,
    // First id of the controls' and windows' own messages.
    FRAME_MSG_EX = 70,
    // Broadcast ranges of the client modules.
    FRAME_MSG_UI = 0x10000000,
    FRAME_MSG_STORE = 0x20000000,
};

enum : u32 {
    FRAME_NOTIFY_CLOSE_QUERY = 1,  // 0, pointer to the int veto
    FRAME_NOTIFY_CREATED = 2,      // 0, 0
    FRAME_NOTIFY_DESTROYING = 3,   // 0, 0
    FRAME_NOTIFY_SIZE_CHANGED = 4, // 0, 0
    FRAME_NOTIFY_MOUSE_DOWN = 5,   // pointer to the FrameMsgMouse record, 0
    // First id of the controls' notifications.
    FRAME_NOTIFY_EX = 6,
};

// Modifier bits of the key, character and mouse records.
enum : u32 {
    FRAME_MODIFIER_ALT = 0x1,
    FRAME_MODIFIER_CTRL = 0x2,
    FRAME_MODIFIER_SHIFT = 0x4,
};

// --- Argument records ------------------------------------------------------------

// FRAME_MSG_QUERY_BASE, sent to each procedure of a class chain in turn while
// the chain is built. A procedure that has a base writes the base procedure
// and optionally its flags and its create parameter; it may change the style
// word.
struct FrameMsgQueryBase {
    FrameId parentId; // 0 when the frame has no parent
    u32 *styles;
    void *createParam; // the create parameter given to this class
    FrameProc *baseProc;     // out, preset null
    u32 *baseFlags;          // out, preset 0
    void **baseCreateParam;  // out, preset to this class's create parameter
};

// FRAME_MSG_NOTIFY_SELF (answer: int handled) and FRAME_MSG_NOTIFY.
struct FrameMsgNotify {
    FrameId childId;
    i32 childCode;
    u32 notifyId;
    unsigned_ptr param1;
    unsigned_ptr param2;
};

// FRAME_MSG_CHAR.
struct FrameMsgChar {
    char16_t ch;
    u32 repeat; // 0x4000 for an automatic repeat
    u32 modifiers;
};

// FRAME_MSG_KEY_DOWN and FRAME_MSG_KEY_UP.
struct FrameMsgKey {
    u32 key; // engine key, after remapping
    u32 repeat;
    u32 modifiers;
};

// The mouse messages 34, 42 to 45. x and y are in the receiver's units from
// its client origin (-1..1 across the client rectangle for a viewport).
struct FrameMsgMouse {
    u32 button; // the wheel amount for FRAME_MSG_MOUSE_WHEEL
    u32 doubleClick;
    float x;
    float y;
    u32 over;    // the receiver is the frame under the mouse
    u32 buttons; // held-button mask of the receiver after this event
    u32 modifiers;
};

// The drag messages 36, 37, 38 and 40.
struct FrameMsgDrag {
    float x;
    float y;
    u32 kind;
    const void *data;
    unsigned_ptr accept; // the value for the source; a pointer to the accept word for the target
    u32 modifiers;
    u32 doubleClick;
};

// FRAME_MSG_MEASURE.
struct FrameMsgMeasure {
    float availWidth;
    float availHeight;
    float *size; // two floats receiving the content size, preset 0, 0
};

// FRAME_MSG_TIMER.
struct FrameMsgTimer {
    u32 code;
    float seconds; // elapsed at expiry
};

// FRAME_MSG_UPDATE.
struct FrameMsgUpdate {
    float seconds;    // smoothed
    float rawSeconds; // raw
    u32 *renderCheck; // two words that update handlers may fill
};

// FRAME_MSG_TICK.
struct FrameMsgTick {
    float seconds;
    float rawSeconds;
};

// FRAME_MSG_PREPAINT: a request for an element's look.
struct FrameMsgPrepaint {
    u32 element; // 0 the frame's background; others are the controls'
    u32 value;
    float rect[4];
    u32 layer;
    HGrModel *model; // optional out: the model added
};

// FRAME_MSG_PAINT.
struct FrameMsgPaint {
    u32 layers; // bit n: layer n is being repainted
    float width;
    float height;
    float frameRect[4];  // {0, 0, width, height}
    float clientRect[4]; // relative to the frame's origin
};

// FRAME_MSG_HIT_TEST_CLIENT (client coordinates) and FRAME_MSG_HIT_TEST
// (frame coordinates).
struct FrameMsgHitTest {
    float point[2];
    float size[2];
    int *result;
};

// FRAME_MSG_IME_CANDIDATE_OPEN and FRAME_MSG_IME_CANDIDATE_CHANGE.
struct FrameMsgImeList {
    u32 header[8]; // the event's first 32 bytes
    const void *data;
};

// FRAME_MSG_INPUT_LANGUAGE.
struct FrameMsgInputLanguage {
    u32 status;
    u32 kind; // input-method kind
};

// FRAME_MSG_IME_COMPOSITION.
struct FrameMsgImeComposition {
    u32 header[4]; // the event's first 16 bytes
    const void *data;
};

// FRAME_MSG_IME_STATE.
struct FrameMsgImeState {
    u32 cursor;
    u32 selStart;
    u32 selEnd;
};

// FRAME_MSG_IME_READING: the whole text of the text service.
struct FrameMsgImeReading {
    u32 cursor;
    u32 selectionTerm;
    u32 word3;
    u32 composing;
    u32 target;
    const char16_t *text;
    u32 chars;
    const void *clauses; // null when there are none
    u32 clauseCount;
};

// FRAME_MSG_NONCLIENT_HOVER.
struct FrameMsgNonClientHover {
    u32 mouseFlags;
    u32 changed;
    u32 clicked;
    u32 tracked;
};

// FRAME_MSG_RECT_CHANGED.
struct FrameMsgRectChanged {
    float x; // frame rectangle relative to the parent's client origin
    float y;
    float width;
    float height;
    float parentWidth; // parent client size
    float parentHeight;
};

// FRAME_MSG_LAYOUT.
struct FrameMsgLayout {
    float clientWidth;
    float clientHeight;
    float frameRect[4]; // relative to the client origin
};

// FRAME_MSG_CACHE_DRAW.
struct FrameMsgCacheDraw {
    float seconds;     // render time since the last drawn frame, below 1
    float viewport[4]; // fractions 0..1 of the screen
};

// FRAME_MSG_TEXT_READY.
struct FrameMsgTextReady {
    u32 tag;
    const char16_t *text;
};

// FRAME_MSG_INPUT_LANGUAGE_CHANGED.
struct FrameMsgInputLanguageChanged {
    u32 oldKind;
    u32 newKind;
};

// FRAME_MSG_LANGUAGE_CHANGED.
struct FrameMsgLanguageChanged {
    u32 language;
    u32 flag;
};

// FRAME_MSG_MOUSE_OVER_CHANGED.
struct FrameMsgMouseOverChanged {
    FrameId newFrame;
    FrameId oldFrame; // 0 when it is no longer valid
};

// FRAME_MSG_NET_EVENT.
struct FrameMsgNetEvent {
    u32 header[3]; // the event's three leading words
    const void *data;
};

struct FrameTextParams;

// The draw-text record taken by FrameAddTextEx and sent by
// FrameSendTextMessage.
struct FrameTextMsg {
    const char16_t *text;
    u32 count; // 0xFFFFFFFF: up to the terminating 0
    float rect[4];
    u32 alignFlags;
    u32 fontFlags;
    u32 color;
    FrameTextParams *params;
    CArray<HGrModel> *models;
};
