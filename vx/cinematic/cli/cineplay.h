// Cinematic playback: the timeline of a script. Statement groups are
// started by the server; their records go onto four time-ordered lists
// (camera angle, field of view, look-at point, timed statements). Every
// frame the script time advances, the camera tracks blend between their
// events and due statements are carried out: fades, captions, sounds,
// character animation, post-processing, the environment.
//
// Values from the server that the effects cannot take are mended rather
// than obeyed: a sound-type volume above 100 is clamped, a sound category
// above 3 is ignored, and a camera distance of 0 keeps the distance the
// camera had; each is logged. Repeat places at most CINE_REPEAT_MAX
// statements again in a script's life (several Repeat statements of one
// track would otherwise multiply each other without end); beyond, it is
// logged and dropped. When nobody answers the camera query, a
// default camera is used and logged.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/cinematic/cli/cinescript.h"

// Script flags.
enum : u32 {
    CINE_FLAG_CAMERA_CAPTURED = 0x1,
    CINE_FLAG_LOOK_AT_MOVING = 0x2,
    CINE_FLAG_VOLUMES_CHANGED = 0x4,
    CINE_FLAG_STARTED = 0x8,
    CINE_FLAG_ENDED = 0x10,
};

// Event flags of the camera lists.
enum : u32 {
    CINE_EVENT_CUBIC = 0x1,
    CINE_EVENT_HEADING_FALLS = 0x2,
    CINE_EVENT_HEADING_GROWS = 0x4,
    CINE_EVENT_ROOT = 0x8,
    CINE_EVENT_TRACKS = 0x10,
    CINE_EVENT_BLEND = 0x20,
    CINE_EVENT_FOLLOWS = 0x40,
    CINE_EVENT_RESOLVED = 0x80,
};

// The most statements Repeat places again in one script.
constexpr u32 CINE_REPEAT_MAX = 16384;
// The field of view a script starts with and falls back to (75 degrees).
constexpr float CINE_START_FOV = 1.308997f;
// The sound value a script holds at 1 while it exists.
constexpr u32 CINE_SOUND_VALUE_KEY = 0x302FD00D;
// The sound-script key that shows the pending caption again.
constexpr u32 CINE_CAPTION_CALLBACK_KEY = 0x9F04894D;
// The camera used when the game view does not answer the query: this far
// from the look-at point, this far above it (radians).
constexpr float CINE_DEFAULT_DISTANCE = 600.0f;
constexpr float CINE_DEFAULT_PITCH = 0.4f;

// UI messages of the playback; payloads are the records below. The camera
// effect (UI_MSG_CAMERA_EFFECT, a CineUiCameraEffect) is the character
// client's message, raised by scripts too.
enum : u32 {
    UI_MSG_CAMERA_EFFECT_EX = 0x10000071,   // CineUiCameraEffectEx
    UI_MSG_CINEMATIC_CAPTION = 0x10000076,  // CineUiCaption
    UI_MSG_CINEMATIC_TITLE = 0x10000077,    // CineUiTitle
    UI_MSG_CINEMATIC_FADE_IN = 0x1000007b,  // CineUiFadeIn
    UI_MSG_CINEMATIC_FADE_OUT = 0x1000007c, // CineUiFadeOut
};

struct CineUiCameraEffect {
    float size;
    float seconds;
};
struct CineUiCameraEffectEx {
    u32 a;
    float strength;
    float seconds;
};
// The texts are coded text, valid during the broadcast.
struct CineUiCaption {
    const char16_t *text;
    u32 milliseconds;
};
struct CineUiTitle {
    const char16_t *title;
    const char16_t *subtitle;
    u32 milliseconds;
};
struct CineUiFadeIn {
    float seconds;
};
struct CineUiFadeOut {
    float seconds;
    u32 colour; // 0xAARRGGBB
    u32 mode;
};

// A script read from `bytes` of stream (none: an empty script, not read),
// set up for playback: the caption callback registered, the sound value set.
CinematicScript *CinePlayCreate(const u8 *data, u32 bytes, bool read);
// Stops the script's sounds, lets its characters' views be seen fully again,
// resets post-processing and frees the script (null does nothing).
void CinePlayDestroy(CinematicScript *script);
// Playback begins: sound volumes saved, the camera captured.
void CinePlayStart(CinematicScript *script);
// Places the records of group `group` on the timeline; nothing for a group
// the script does not hold.
void CinePlayRunGroup(CinematicScript *script, u32 group);
// The script time moves on by `seconds`: the camera tracks follow and the
// statements that fall due are carried out.
void CinePlayAdvance(CinematicScript *script, float seconds);
// The camera of the current angle, look-at point and field of view; bit 1
// of `flags` is set while the look-at point moves toward a later event.
void CinePlayCamera(CinematicScript *script, MathVec3 *position, MathVec3 *lookAt, float *fov, u32 *flags);
// Ends the script at once: `ended` set, every list emptied, the camera back
// at the start values.
void CinePlayFinish(CinematicScript *script);
// The sound-type volumes the script changed return to those saved at the
// start.
void CinePlayRestoreSound(CinematicScript *script);
// The caption statement 41 left for the voice's sound script (empty: none).
const char16_t *CinePlayGetPendingCaption();
