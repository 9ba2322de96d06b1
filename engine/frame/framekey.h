// Keyboard focus, modal frames and key registrations: which frame receives
// each key, character and input-method event, and the key remap table the
// game's key bindings go through.
#pragma once

#include "base/rtl/list.h"
#include "engine/frame/framemsg.h"

struct EventHdr;
struct Frame;

// Registration flags.
enum : u32 {
    FRAME_KEY_PRIORITY = 0x1,   // wins against the focus frame and plain registrations
    FRAME_KEY_ALT = 0x2,        // requires Alt
    FRAME_KEY_ANY_MODS = 0x4,   // any modifiers; replaces the frame's other registrations of the key
    FRAME_KEY_CTRL = 0x8,       // requires Ctrl
    FRAME_KEY_REPEATS = 0x10,   // also gets repeats while not the focus frame
    FRAME_KEY_SHIFT = 0x20,     // requires Shift
    FRAME_KEY_REGISTERED = 0x40 // set on every key registration; F1 to F12 prefer it
};

// The function keys: a registration for one of them wins against a frame
// that has none.
enum : u32 {
    FRAME_KEY_F1 = 32,
    FRAME_KEY_F12 = 43,
};
// The key of the all-character registrations.
constexpr u32 FRAME_KEY_ALL_CHARS = 0xFFFFFFFFu;

// A frame's registration for one key (or FRAME_KEY_ALL_CHARS); linked in the
// key's list (or the all-character list) and in the frame's own list.
struct FrameKeyRegistration {
    u32 key = 0;
    u32 flags = 0;
    Frame *frame = nullptr;
    CLink keyLink;
    CLink frameLink;
};

// A key that is down and the frame that received its key-down; linked in the
// key-down entry and in the frame's own list.
struct FrameKeyDispatch {
    u32 key = 0;   // the key delivered (after remapping)
    u32 flags = 0; // the winning registration's flags; 0 for focus delivery
    Frame *frame = nullptr;
    CLink entryLink;
    CLink frameLink;
};

// Key part of a frame: the keys it holds and its key registrations.
struct FrameKeyPart {
    CListDecl<FrameKeyDispatch, &FrameKeyDispatch::frameLink> m_dispatchList;
    CListDecl<FrameKeyRegistration, &FrameKeyRegistration::frameLink> m_registerList;
    bool m_modalPushed = false; // the frame is a level of the modal stack
};

void IFrameKeyConstruct(Frame *frame);
// The class chain is complete: a modal frame takes the keyboard.
void IFrameKeyOnClassesReady(Frame *frame);
// Modal pop and focus, registrations and held keys.
void IFrameKeyReleaseTies(Frame *frame);
void IFrameKeyTeardown(Frame *frame);
void IFrameKeyOnStateChange(Frame *frame, u32 newState, u32 changed);

// --- Focus -------------------------------------------------------------------------

// Moves the keyboard focus (0 or null: none). The old focus frame hears
// FRAME_MSG_FOCUS 0 and may move the focus itself meanwhile; that choice
// then stands. Returns the new frame's answer to FRAME_MSG_FOCUS 1, or 0
// when nothing moved (already focused, hidden, or gone meanwhile).
int FrameSetFocus(FrameId frameId);
int IFrameSetFocus(Frame *frame);
// The frame with the keyboard focus; 0 (null) for none.
FrameId FrameGetFocus();
Frame *IFrameGetFocus();

// --- Registrations -------------------------------------------------------------------

// Registers the frame for a key with FRAME_KEY_* flags (FRAME_KEY_REGISTERED
// is added). A registration with the same flags, or one with
// FRAME_KEY_ANY_MODS, already there makes this do nothing.
void FrameRegisterKey(FrameId frameId, u32 key, u32 flags);
// Removes the frame's registrations of the key whose flags, without
// FRAME_KEY_REGISTERED, equal `flags`.
void FrameUnregisterKey(FrameId frameId, u32 key, u32 flags);
// Removes every registration of the frame, its all-character one included.
void FrameUnregisterAllKeys(FrameId frameId);
// The frame sees all character input; a second call replaces the first.
void FrameRegisterChars(FrameId frameId, u32 flags);
void FrameUnregisterChars(FrameId frameId);

// --- Key remapping ---------------------------------------------------------------------

// The remap table: for each physical engine key, the key it is bound to. The
// count must be KEYS. Setting it broadcasts FRAME_MSG_KEY_BINDINGS_CHANGED.
void FrameSetKeyRemapTable(u32 count, const u32 *table);
void FrameGetKeyRemapTable(u32 count, u32 *out);
// From *enumIndex upward, the next physical key bound to `key`: stores it in
// *osKey, leaves *enumIndex one past it and returns true; false when none is
// left.
bool FrameEnumOsKey(u32 key, u32 *enumIndex, u32 *osKey);

// --- Input events ----------------------------------------------------------------------

// The event handlers of the key part; the frame system registers them while
// it runs.
void FrameOnKeyDown(const EventHdr *hdr, const void *data);
void FrameOnKeyUp(const EventHdr *hdr, const void *data);
void FrameOnChar(const EventHdr *hdr, const void *data);
void FrameOnCharPosted(const EventHdr *hdr, const void *data);
void FrameOnInputLanguage(const EventHdr *hdr, const void *data);
void FrameOnImeEvent(const EventHdr *hdr, const void *data);
// The input-method kind of the last input-language event (0 none, 1 Korean,
// 2 Traditional Chinese, 3 Simplified Chinese, 4 Japanese).
u32 FrameGetImeKind();
