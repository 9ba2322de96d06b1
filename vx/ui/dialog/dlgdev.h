// Developer tool windows: the sound dialog tunes the 3-D sound distance
// model live and lists per-category attenuation sliders; the text dialog
// shows every text style of the interface with its font data and every
// named colour of the markup.
//
// They are for developers only: the game view's developer commands open
// them through DlgDevToggleSound and DlgDevOpenText, which open nothing
// unless the program is a developer build (VX_DEVELOPER_BUILD) or the
// player has game-master rights.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Children of the game view that hold the dialogs, by control code.
enum : i32 {
    DLG_DEV_VIEW_SOUND = 16,
    DLG_DEV_VIEW_TEXT = 17,
};

// Controls of the sound dialog, by control code.
enum : i32 {
    DLG_DEV_SOUND_ROLLOFF_NAME = 0,
    DLG_DEV_SOUND_ROLLOFF = 1,
    DLG_DEV_SOUND_ROLLOFF_VALUE = 2,
    DLG_DEV_SOUND_MIN_NAME = 3,
    DLG_DEV_SOUND_MIN = 4,
    DLG_DEV_SOUND_MIN_VALUE = 5,
    DLG_DEV_SOUND_MAX_NAME = 6,
    DLG_DEV_SOUND_MAX = 7,
    DLG_DEV_SOUND_MAX_VALUE = 8,
    DLG_DEV_SOUND_DEFAULT_NAME = 9,
    DLG_DEV_SOUND_DEFAULT = 10,
    DLG_DEV_SOUND_DEFAULT_VALUE = 11,
    DLG_DEV_SOUND_DERIVED_MIN = 12,
    DLG_DEV_SOUND_DERIVED_MAX = 13,
    // Category i: name 14 + 3i, slider 15 + 3i, value 16 + 3i.
    DLG_DEV_SOUND_CATEGORY_FIRST = 14,
};
constexpr u32 DLG_DEV_SOUND_CATEGORIES = 23;
constexpr u32 DLG_DEV_SOUND_CONTROLS = DLG_DEV_SOUND_CATEGORY_FIRST + 3 * DLG_DEV_SOUND_CATEGORIES;
// The text that shows a literal.
constexpr u32 DLG_DEV_TEXT_LITERAL = 8;
// The sample text shown in each text style.
constexpr u32 DLG_DEV_TEXT_SAMPLE = 41;
constexpr u32 DLG_DEV_TEXT_STYLES = 15;
constexpr u32 DLG_DEV_MARKUP_COLORS = 15;

// Whether the developer dialogs may be opened: a developer build, or a
// player with game-master rights.
bool DlgDevAllowed();
// Opens the sound dialog as the view's child DLG_DEV_VIEW_SOUND, or closes
// the one open; returns the dialog opened (0 when it closed one or may not
// open).
FrameId DlgDevToggleSound(FrameId view);
// Opens the text dialog as the view's child DLG_DEV_VIEW_TEXT "DevText"
// unless one is open; returns it (0 when it may not open).
FrameId DlgDevOpenText(FrameId view);

int DlgDevSoundProc(const FrameMsgHdr &hdr, void *msg, void *out);
int DlgDevTextProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The sound dialog's numbers outlive it. Back to the starting numbers
// (rolloff x 100 = 100, minimum 30 % and maximum 1200 % of the default
// distance, default distance 90 feet) and every category at 0.
void DlgDevSoundReset();
// Category i's attenuation as the dialog holds it.
i32 DlgDevSoundCategoryValue(u32 i);

// The description of text style i: names, font, effects, colour, height.
void DlgDevTextStyleDescription(u32 style, CArray<char16_t> *out);
// The effect part of a description: "    * Effects: 0x..." and the names.
void DlgDevTextEffects(u32 effects, CArray<char16_t> *out);
