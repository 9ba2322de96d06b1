// The options dialog "Options": a floating window with five tabbed pages
// (general, graphics, sound, key bindings, interface customisation). There is
// no OK or Cancel: every control writes its preference and applies the
// setting at once. The only confirmation is the countdown after a display
// mode change on the graphics page, which reverts the change unless the
// player keeps it in time. The dialog remembers the last page shown for the
// run of the program and its own screen position in a window preference.
//
// The root frame creates the dialog as its child 0 with DlgOptionsProc, the
// style bits below, UiCtlDlgProc pushed (dialog style 0x59) and binds itself
// to the form "UiOptions".
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/ui/controls/uictlplace.h"
#include "vx/ui/uigame.h"

// Style bits the creator passes.
enum : u32 {
    DLG_OPTIONS_STYLE_BASE = 0x20,
    DLG_OPTIONS_STYLE_PREGAME = 0x1000,   // outside the game: key and customisation pages disabled
    DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000, // opened on the customisation page, page not remembered
};
// Class flags of UiCtlDlgProc on the dialog.
constexpr u32 DLG_OPTIONS_DLG_STYLE = 0x59;

// Children of the dialog and its pages (page code = position).
enum : i32 {
    DLG_OPTIONS_CHILD_VERSION = 0,
    DLG_OPTIONS_CHILD_PAGES = 1,
};
enum : i32 {
    DLG_OPTIONS_PAGE_GENERAL = 0,
    DLG_OPTIONS_PAGE_GRAPHICS = 1,
    DLG_OPTIONS_PAGE_SOUND = 2,
    DLG_OPTIONS_PAGE_KEYS = 3,
    DLG_OPTIONS_PAGE_CUSTOMIZE = 4,
    DLG_OPTIONS_PAGES = 5,
};

// Window preferences of the saved position, in and out of the game.
constexpr u32 DLG_OPTIONS_PREF_WINDOW_GAME = 69;
constexpr u32 DLG_OPTIONS_PREF_WINDOW_PREGAME = 70;
// Flags of a saved position record (PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM).
constexpr u32 DLG_OPTIONS_WINDOW_FLAGS = 12;

constexpr u32 DLG_OPTIONS_TEXT_TITLE = 1345;
constexpr u32 DLG_OPTIONS_TEXT_VERSION = 1346;

// UI message the dialog raises: the chat filter level changed. (It also
// raises UI_MSG_CUSTOMIZE_SHOW of the placement frames.)
constexpr u32 UI_MSG_CHAT_FILTER_CHANGED = 0x1000013D;


// The dialog's procedure.
int DlgOptionsProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The page object of a page code: for a scrolled page the item inside its
// view, else the page frame itself; 0 when the page has no procedure.
FrameId DlgOptionsGetPage(FrameId dialog, i32 pageCode);
// The page last selected in a dialog not opened on the customisation page.
i32 DlgOptionsGetLastPage();

// --- General page ---------------------------------------------------------------------

// Child codes of the general page's lists and sliders.
enum : i32 {
    DLG_OPT_GENERAL_LANGUAGES = 30,
    DLG_OPT_GENERAL_AUDIO_LANGUAGES = 31,
    DLG_OPT_GENERAL_FILTER = 32,
    DLG_OPT_GENERAL_CLOCK = 4,
    DLG_OPT_GENERAL_FLOATER_SCALE = 33,
    DLG_OPT_GENERAL_CAMERA_FOV = 34,
    DLG_OPT_GENERAL_CAMERA_ROTATE = 35,
};
// Item data of the audio list's first item: audio follows the text language.
constexpr u32 DLG_OPT_GENERAL_AUDIO_MATCH = 0xFFFF;
// The general page's check boxes: child code, flag preference, and whether
// the box shows the flag cleared.
struct DlgOptGeneralCheck {
    i32 code;
    u32 textId;
    const char16_t *name;
    u32 flag;
    u32 inverted;
};
extern const DlgOptGeneralCheck DLG_OPT_GENERAL_CHECKS[];
extern const u32 DLG_OPT_GENERAL_CHECK_COUNT;

int DlgOptGeneralProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Graphics page ----------------------------------------------------------------------

enum : i32 {
    DLG_OPT_GR_ADVANCED = 0,
    DLG_OPT_GR_COUNTDOWN = 8,
    DLG_OPT_GR_REFUSED = 9,
    DLG_OPT_GR_RESOLUTION = 11,
    DLG_OPT_GR_REFRESH = 12,
    DLG_OPT_GR_MULTISAMPLE = 13,
    DLG_OPT_GR_QUALITY = 14,
    DLG_OPT_GR_SCALE = 15,
};
// Advanced panel children.
enum : i32 {
    DLG_OPT_GRADV_FORCE_FILTERING = 8,
    DLG_OPT_GRADV_POST_PROCESS = 9,
    DLG_OPT_GRADV_VSYNC = 10,
    DLG_OPT_GRADV_PLAYER_RESOLUTION = 11,
    DLG_OPT_GRADV_NO_LOD = 12,
    DLG_OPT_GRADV_AUTO_DETECT = 14,
    DLG_OPT_GRADV_TERRAIN = 15,
    DLG_OPT_GRADV_REFLECTIONS = 16,
    DLG_OPT_GRADV_TEXTURE = 17,
    DLG_OPT_GRADV_SHADOWS = 18,
    DLG_OPT_GRADV_SHADER = 19,
    DLG_OPT_GRADV_FPS_LIMIT = 20,
    DLG_OPT_GRADV_GAMMA = 21,
};
// Seconds the player has to keep a new display mode.
constexpr u32 DLG_OPT_GR_CONFIRM_SECONDS = 15;
constexpr u32 DLG_OPT_GR_TEXT_REFUSED = 1356;
constexpr u32 DLG_OPT_GR_TEXT_CONFIRM = 1373;
// The compiled-in text shown before quitting when no mode works any more.
constexpr u32 DLG_OPT_GR_TEXTEMB_NO_MODE = 60;

// One resolution list entry: the device mode (0 full screen, 2 windowed),
// the windowed kind, the size and its run of refresh rates.
struct ResolutionEntry {
    u32 mode;
    u32 windowedKind;
    u32 width;
    u32 height;
    u32 refreshFirst;
    u32 refreshCount;
};

int DlgOptGrProc(const FrameMsgHdr &hdr, void *msg, void *out);
int DlgOptGrAdvancedProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The recommended advanced settings of a device.
struct DlgOptGrDefaults {
    u32 forcedFiltering;
    u32 postProcess;
    u32 reflections;
    u32 shadows;
    u32 terrain;
    u32 textureReduction;
};
// The rules of the automatic choice from the device's capability bits, its
// video memory in bytes and its two shader levels.
DlgOptGrDefaults DlgOptGrComputeDefaults(u32 caps, u32 videoMemoryBytes, u32 shader1, u32 shader2);

// --- Sound page -----------------------------------------------------------------------

enum : i32 {
    DLG_OPT_SOUND_MASTER = 2,
    DLG_OPT_SOUND_MUSIC = 4,
    DLG_OPT_SOUND_BACKGROUND = 6,
    DLG_OPT_SOUND_EFFECT = 8,
    DLG_OPT_SOUND_DIALOG = 10,
    DLG_OPT_SOUND_UI = 12,
    DLG_OPT_SOUND_MUTE_INACTIVE = 13,
    DLG_OPT_SOUND_QUALITY = 17,
    DLG_OPT_SOUND_STEREO = 18,
    DLG_OPT_SOUND_SPEAKERS = 19,
    DLG_OPT_SOUND_HARDWARE_3D = 20,
    DLG_OPT_SOUND_EAX = 21,
    DLG_OPT_SOUND_RESET = 22,
    DLG_OPT_SOUND_STATUS = 23,
};
constexpr u32 DLG_OPT_SOUND_STATUS_ART = 153578;

int DlgOptSoundProc(const FrameMsgHdr &hdr, void *msg, void *out);
int DlgOptSoundStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
