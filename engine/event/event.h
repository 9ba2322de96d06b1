// Events: the ids and payload records every handler reads, and the event
// system's public calls (contexts, handlers, posts, timers and the input
// state seen by the dispatched events).
//
// All client logic runs in the handlers of an event context. A context is
// run by the scheduler on a worker thread of the operating-system layer; it
// pumps the game window's input, raises the tick, dispatches its queued
// events in order and raises the render event. Other threads reach a
// context only through EventPost and EventSignal.
#pragma once

#include "base/rtl/types.h"
#include "engine/gr/grdev.h"

struct EventContext;
class CEventQueue;

// --- Event ids -----------------------------------------------------------------

enum : u32 {
    EVENT_APP_ACTIVATE = 0,        // u32 1 activated, 0 deactivated
    EVENT_TICK = 1,                // u32 elapsed milliseconds since the previous run
    EVENT_RENDER = 2,              // u32 elapsed milliseconds; out: the render check
    EVENT_CHAR = 3,                // EventChar
    EVENT_START = 4,               // EventStart (variable)
    EVENT_MOUSE_RELEASE = 5,       // u32 0 a button entered relative mode, 1 one left it
    EVENT_QUIT = 6,                // none
    EVENT_PLAYBACK_MISMATCH = 7,   // u32 recorded check 0, 1, live check 0, 1
    EVENT_DEVICE_ERROR = 8,        // none
    EVENT_DEVICE_RESET = 9,        // none
    // 10..14 are reserved: never produced, their sizes kept for record files.
    EVENT_IME_CANDIDATE_OPEN = 15, // EventImeList (variable)
    EVENT_IME_CANDIDATE_CLOSE = 16,
    EVENT_IME_CANDIDATE_CHANGE = 17, // EventImeList (variable)
    EVENT_CHAR_POSTED = 18,          // EventChar
    EVENT_INPUT_LANGUAGE = 19,       // EventImeStatus
    EVENT_IME_COMPOSITION = 20,      // EventImeComposition (variable)
    EVENT_IME_COMPOSITION_END = 21,
    EVENT_IME_STATE = 22,   // u32 composition cursor, selection start, selection end
    EVENT_IME_READING = 23, // EventImeReading (variable)
    EVENT_CONTEXT_INIT = 24, // reserved: never raised
    EVENT_KEY_DOWN = 25,     // EventKey
    EVENT_KEY_UP = 26,       // EventKey
    EVENT_FOCUS_LOST = 27,
    EVENT_MOUSE_MOVE_RELATIVE = 28, // EventMouse
    EVENT_MOUSE_DOWN = 29,          // EventMouse
    EVENT_MOUSE_LEAVE = 30,
    EVENT_MOUSE_MOVE = 31,   // EventMouse
    EVENT_MOUSE_UP = 32,     // EventMouse
    EVENT_MOUSE_WHEEL = 33,  // EventMouse, the button field holding the signed delta
    EVENT_WINDOW_MOVE = 34,  // i32 x, y of the client area
    EVENT_NET = 35,          // EventNet (variable)
    EVENT_FOCUS_GAINED = 36,
    EVENT_WINDOW_SIZE = 37, // u32 width, height of the client area
    EVENT_STARTED = 38,     // reserved: never raised
    EVENT_TIMER = 39,       // EventTimerData, to the timer's own handler only
    EVENTS = 40,            // ids that reach handlers
    EVENT_SIGNAL = 40,       // u32 signal number; queues and records only
    EVENT_RENDER_CHECK = 41, // u32, u32; queues and records only
    EVENT_IDS = 42,
};

// Payload size of an id whose entries carry their own size.
constexpr u32 EVENT_SIZE_VARIABLE = 0xFFFFFFFF;
// The largest payload one queue or record entry can hold (its size is 16 bits).
constexpr u32 EVENT_PAYLOAD_MAX_BYTES = 0xFFFF;

// The fixed payload size of an id, or EVENT_SIZE_VARIABLE.
u32 EventGetPayloadSize(u32 id);
// Whether a payload has the size its id demands and, for the variable ids,
// inner lengths that add up to its size. Readers of recorded or foreign
// event bytes drop entries that fail this.
bool EventPayloadIsValid(u32 id, u32 bytes, const void *data);

// --- Payload records -----------------------------------------------------------

// Engine keys and mouse buttons (the key numbers are the input layer's).
constexpr u32 BUTTONS = 5;
constexpr u32 EVENT_BUTTON_NONE = 5; // the button of moves
constexpr u32 EVENT_REPEAT = 0x4000;
enum : u32 {
    EVENT_MODIFIER_ALT = 0x1,
    EVENT_MODIFIER_CTRL = 0x2,
    EVENT_MODIFIER_SHIFT = 0x4,
};
constexpr u32 EVENT_MOUSE_FLAG_DOUBLE_CLICK = 0x1;

struct EventStart {
    u64 realTime; // 100 ns units since 1601-01-01
    u32 startMs;  // the context's last run time
    u32 bytes;    // the creator's payload that follows
};

struct EventKey {
    u32 key;
    u32 repeat; // EVENT_REPEAT for an automatic repeat
    u32 modifiers;
};

struct EventChar {
    u32 ch; // one UTF-16 code unit
    u32 repeat;
    u32 modifiers;
};

struct EventMouse {
    u32 button; // the signed wheel delta for EVENT_MOUSE_WHEEL
    u32 flags;
    float x; // 0..1 over the client area, to the right
    float y; // 0..1 over the client area, upward
    u32 buttons; // bit n while button n is held
    u32 modifiers;
};

struct EventNet {
    u32 kind;
    u32 target; // connection or request id; 0 none
    u32 bytes;  // the data that follows
};

struct EventImeList {
    u32 header[7];
    u32 bytes; // candidate data that follows
};

struct EventImeComposition {
    u32 header[3];
    u32 bytes; // composition data that follows
};

struct EventImeReading {
    u32 header[6];
    u32 textBytes;  // the UTF-16 text that follows first
    u32 extraBytes; // the block after the text
    u32 bytes;      // textBytes + extraBytes
};

struct EventImeStatus {
    u32 origin; // 0 window messages, 1 text services
    u32 status; // 0 none; bit 0 set while an input method is active
    u32 kind;   // 0 none, 1 Korean, 2 Traditional Chinese, 3 Simplified Chinese, 4 Japanese
};

struct EventTimerData {
    u32 parameter;
    float seconds; // since the timer was set
};

static_assert(sizeof(EventStart) == 16 && sizeof(EventMouse) == 24 && sizeof(EventNet) == 12 &&
                  sizeof(EventImeList) == 32 && sizeof(EventImeComposition) == 16 &&
                  sizeof(EventImeReading) == 36,
              "payload layouts");

// --- Handlers ------------------------------------------------------------------

enum : u32 {
    EVENT_HDR_REPLAYED = 0x1, // played back from a record stream
    EVENT_HDR_SOURCE = 0x2,   // a source event: live input, or recorded as such
};

struct EventHdr {
    u32 flags;
    u32 id;
    u32 bytes;
    int *stop; // set non-zero to end the dispatch; null for timers
    void *out; // the render check for EVENT_RENDER, else null
};

typedef void (*EventHandler)(const EventHdr *hdr, const void *data);

// Registers a handler of the active context; higher priorities run first,
// equal ones in registration order. The same function may be registered
// more than once.
void EventSetHandler(u32 id, EventHandler handler, i32 priority);
// Removes the first registration of the handler for the id; nothing when none.
void EventClearHandler(u32 id, EventHandler handler);

// --- Contexts ----------------------------------------------------------------------

// Context flags.
enum : u32 {
    EVENT_CONTEXT_INTERACTIVE = 0x1,
    EVENT_CONTEXT_PLAYBACK = 0x4,
    EVENT_CONTEXT_QUIT_AT_END = 0x10,
    EVENT_CONTEXT_STARTED = 0x40,
    EVENT_CONTEXT_QUITTING = 0x80,
    EVENT_CONTEXT_DISPATCH_REPLAYED = 0x100,
    EVENT_CONTEXT_DISPATCH_SOURCE = 0x200,
    EVENT_CONTEXT_FAST_PLAYBACK = 0x1000,
};

constexpr u32 EVENT_RECORD_NAME_CHARS = 260;

// Creates the interactive context on a thread without a property context:
// its first event is EVENT_START carrying the payload, handled by
// `createHandler`. A context created after EventQuitAll is destroyed at once.
// With a record file name every raised event is recorded (up to 5 MB) and
// saved to that file, readable by the user alone, when the context quits.
void EventContextCreate(EventHandler createHandler, u32 payloadBytes, const void *payload,
                        const char16_t *recordFilename);
// Creates an interactive context that plays back the record file through
// `createHandler`, saving each drawn frame when a "Capture" folder exists
// beside the program. A file that cannot be opened, is not a record file or
// was written by another build is refused with a log line naming it (and
// the builds): no context is created and the result is false.
bool EventContextCreatePlayback(EventHandler createHandler, const char16_t *recordFilename);
// Set by a field whose characters must not be kept (a password box) while
// it has the focus: the active context records each character typed
// meanwhile as a neutral marker.
void EventRecordSetSecretInput(bool secret);
// The calling thread's event context; null without one.
EventContext *EventContextGetActive();
bool EventContextIsPlayback();
// The map id shown in crash reports.
void EventContextSetMapId(u32 mapId);
void EventContextSetFastPlayback();
// Queues EVENT_QUIT on the active context and makes it due at once.
void EventContextQuit();
// Makes every context quit at its next run (not from a playback context).
void EventQuitAll();
// An asynchronous completion (a requested file arrived), from any thread. A
// live context queues it, so its record holds the point where it happened;
// a playback context notes it and goes past the recorded signal only once
// the same completion has happened (or after EVENT_SIGNAL_WAIT_MS, logged).
void EventSignal(EventContext *context, u32 signal);
// Posts EVENT_NET from any thread: 1 when queued (or, in a playback context,
// a notification without target discarded), 0 when the context is null, its
// queue is closed or the data cannot be queued (logged).
u32 EventPost(EventContext *context, u32 target, u32 kind, const void *data, u32 bytes);
// Frames per second for the interactive contexts; 0 removes the cap.
void EventSetFrameRateLimit(u32 framesPerSecond);
// Live contexts, for diagnostics and shut-down.
u32 EventContextGetCount();

// The event system's hold on the renderer device (once, by the frame system);
// released when the interactive context ends.
void EventSetGrDevice(HGrDevice device);

// The scheduler, the operating-system layer's idle procedure.
u32 EventRunContexts(u32 now, u32 threadId);

// --- Timers ------------------------------------------------------------------------

// One-shot timer of the active context on its simulated clock; the handler
// gets EVENT_TIMER with {parameter, seconds since set}.
void EventTimerAdd(float seconds, EventHandler handler, u32 parameter);
// Removes the first matching timer; nothing when none.
void EventTimerRemove(EventHandler handler, u32 parameter);

// --- Input state of the dispatched events -------------------------------------------

bool EventIsKeyDown(u32 key);
bool EventIsButtonDown(u32 button);
// The operating system's toggle state (Caps Lock only).
bool EventIsKeyDownAsync(u32 key);
void EventGetClientSize(u32 size[2]);
u32 EventGetImeStatus();
u32 EventGetImeKind();
void EventSetImeStatus(const EventImeStatus *status);
// Starts relative mouse mode for a held button (not in playback).
void EventSetRelativeMouse(u32 button);

// --- Tests only ----------------------------------------------------------------

enum : u32 {
    // The scheduler is not registered as an idle procedure: the test calls
    // EventRunContexts itself, with its own clock and thread ids.
    EVENT_TEST_MANUAL_SCHEDULER = 0x1,
};
// With no context alive: clears quit-all, the frame-rate limit and the input
// states, and sets the scheduling mode.
void EventTestReset(u32 flags);
