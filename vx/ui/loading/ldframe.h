// The loading screen: covers the client while a game connection is made and
// the destination's map is loaded and downloaded. It shows a background (a
// snapshot of the map when the player stays on the same, loaded map, else a
// picture by the map's kind), the map's name, a progress bar with the
// download phase, amount and rate, the files left, a band with the
// "Loading" logo and, once known, the game server's address. It caps the
// frame rate (device metric 3) at 60 while it exists, tracks the download
// front end, and fades out when told the game view is ready.
//
// The game frame creates it as its child 0 with style 0x80 and the create
// parameter {map id, same-map flag, waiting flag}; one at a time.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct LdFrameCreate {
    u32 mapId;
    u32 sameMap; // non-zero: a snapshot of the loaded map, where the device can
    u32 waiting; // passed to the download tracking
};

// Children by control code.
enum : i32 {
    LD_CHILD_LOGO = 0,
    LD_CHILD_SERVER = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_PHASE = 4,
    LD_CHILD_FILES = 5,
    LD_CHILD_BACKGROUND = 6,
    LD_CHILD_BAND = 8,
};

// Own message: the game view is ready; fade out over 1.5 s, then go.
constexpr u32 LD_MSG_FADE_OUT = 70;
constexpr float LD_FADE_SECONDS = 1.5f;
constexpr u32 LD_FRAME_CAP = 60;
// Progress texts change at most this often.
constexpr u32 LD_UPDATE_MS = 100;
// The map that never shows a snapshot.
constexpr u32 LD_MAP_NO_SNAPSHOT = 855;
// Device capability of snapshots (device metric 19).
constexpr u32 LD_CAPS_SNAPSHOT = 0x80000;
constexpr u32 LD_LOGO_FILE = 205453;
constexpr u32 LD_PICTURE_KINDS = 27;
// The background pictures by the map's loading-picture kind.
extern const u32 LD_PICTURE_FILES[LD_PICTURE_KINDS];

// Text ids.
enum : u32 {
    LD_TEXT_CONNECTING = 680,
    LD_TEXT_KILOBYTES = 681, // KB, KB/s
    LD_TEXT_MEGABYTES = 682, // MB, tenths, KB/s
    LD_TEXT_STORING = 683,
    LD_TEXT_DONE = 684,
    LD_TEXT_FAILED = 685,
    LD_TEXT_FILES_LEFT = 686,
    LD_TEXT_EMPTY = 1,
};

int LdFrameProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The picture file of a loading-picture kind (kind 0 and kinds above 26:
// the first).
u32 LdPictureFile(u32 kind);
// The phase text of a status: phase, bytes and rate (bytes per second).
const char16_t *LdPhaseText(u32 phase, u32 bytes, u32 rate);
