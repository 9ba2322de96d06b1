// The key-bindings page of the options dialog: the player binds keyboard
// keys to the client's actions. The page edits a working copy of the key
// remap table and hands every change at once to the preferences, which store
// it with the account and install it in the frame system.
#pragma once

#include "engine/frame/framemsg.h"

// Children of the page.
enum : i32 {
    DLGKEY_CHILD_HEADER = 0,
    DLGKEY_CHILD_ACTION_CAPTION = 1,
    DLGKEY_CHILD_ACTIONS = 2,      // view over a selectable frame list, one row per action
    DLGKEY_CHILD_DESCRIPTION = 3,  // what the selected action does
    DLGKEY_CHILD_KEYS_CAPTION = 4,
    DLGKEY_CHILD_KEYS = 5,         // list of the keys bound to the selected action
    DLGKEY_CHILD_CAPTURE_CAPTION = 6,
    DLGKEY_CHILD_CAPTURED_USE = 7, // what the captured key does now
    DLGKEY_CHILD_CAPTURE = 8,      // DlgKeyCaptureProc
    DLGKEY_CHILD_ASSIGN = 9,
    DLGKEY_CHILD_REMOVE = 10,
    DLGKEY_CHILD_DEFAULTS = 11,
    DLGKEY_CHILD_UNDO = 12,
};

// Raised by the capture field: param1 the captured engine key, or
// DLGKEY_NO_KEY when the capture was cleared.
constexpr u32 DLGKEY_NOTIFY_CAPTURED = 12;
constexpr u32 DLGKEY_NO_KEY = 0xFFFFFFFF;
// The tag of the capture field's decodes of key names.
constexpr u32 DLGKEY_KEY_NAME_TAG = 0x4b4e;

// Text ids of the page.
enum : u32 {
    DLGKEY_TEXT_HEADER = 38703,
    DLGKEY_TEXT_ACTIONS = 167,
    DLGKEY_TEXT_CAPTURE = 168,
    DLGKEY_TEXT_KEYS = 169,
    DLGKEY_TEXT_ASSIGN = 20,
    DLGKEY_TEXT_REMOVE = 21,
    DLGKEY_TEXT_DEFAULTS = 41930,
    DLGKEY_TEXT_UNDO = 41982,
    DLGKEY_TEXT_NONE = 1,          // no key captured
    DLGKEY_TEXT_KEY_DOES = 164,    // "%str1%": what the captured key does
    DLGKEY_TEXT_KEY_ITSELF = 165,  // the key does nothing else
};

int DlgKeyProc(const FrameMsgHdr &hdr, void *msg, void *out);
int DlgKeyCaptureProc(const FrameMsgHdr &hdr, void *msg, void *out);
