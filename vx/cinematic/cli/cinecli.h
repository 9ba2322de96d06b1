// The cinematic client: plays the short scripted scenes the game server
// starts on a map. It receives a script in pieces (message 262, ended by an
// empty piece), binds the script's character tokens to agents (260), starts
// (261) and stops playback (263, 256), runs statement groups on the
// server's command (258), hands the game camera the scripted camera every
// frame (CinematicCliUpdate) and lets the player vote to skip (106 out).
// Message 259 begins a cinematic without statements. Its state lives in the
// property context's cinematic slot; a cinematic runs exactly while the
// context holds a script.
//
// Server messages that need a script (258, 260, 261, 263) are ignored with
// a log line when there is none, and a second start of a started script is
// ignored. Script data is kept up to CINE_SCRIPT_DATA_MAX bytes: a transfer
// that grows beyond is dropped with a log line, and its empty closing piece
// builds no script. What the start of playback changed (sound volumes, map
// updates, the views' cinematic mode, the suspended downloads, the
// interface's cinematic start) is undone only for a script that was
// started. The agent views enter and leave their cinematic mode only while
// they are started (a map is loaded).
//
// Everything runs on the client's event thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "net/msg/msgdef.h"
#include "vx/cinematic/cli/cinescript.h"

// The agent definition of the cinematic actors.
constexpr u32 VX_AGENTDEF_CINEMATIC = 5;
// The most script data one transfer may collect.
constexpr u32 CINE_SCRIPT_DATA_MAX = 1024 * 1024;
// The bytes one piece of message 262 holds at most.
constexpr u32 CINE_SCRIPT_PIECE_BYTES = 1024;
// The skip request the client sends.
constexpr u32 CINE_MSG_SKIP = 106;

// UI messages; payloads are the records below, or nothing.
enum : u32 {
    UI_MSG_CINEMATIC_SKIP_VOTES = 0x10000074, // CineUiSkipVotes
    UI_MSG_CINEMATIC_START = 0x10000075,      // CineUiStart
    UI_MSG_CINEMATIC_BARS = 0x10000078,       // CineUiBars
    UI_MSG_CINEMATIC_END = 0x10000079,
    UI_MSG_CINEMATIC_HIDE_SKIP = 0x1000007a,
};

struct CineUiSkipVotes {
    u32 votes;
    u32 players;
};
// 1: a script plays; 0: a cinematic without statements (the overlay fades
// to black and waits).
struct CineUiStart {
    u32 withScript;
};
// The letterbox bars on (nonzero) or off.
struct CineUiBars {
    u32 on;
};

struct CinematicCliContext {
    u32 cinematicAgent; // the agent of definition 5 that exists, 0 when none
    CinematicScript *script;
    CArray<u8> scriptData{256};
    bool dropping; // the transfer grew past the limit: its pieces are dropped
};

// The calling thread's cinematic context.
CinematicCliContext *CinematicCliGetContext();

// True while a cinematic runs (the context holds a script).
bool CinematicCliIsRunning();
// The game camera's frame while a cinematic runs: the script advances by
// `elapsedSeconds` and the camera is computed; flags bit 0 is set when the
// cinematic ended in this frame, bit 1 while the look-at point moves toward
// a later event.
void CinematicCliUpdate(float elapsedSeconds, MathVec3 *cameraPosition, MathVec3 *lookAt, float *fieldOfView,
                        u32 *flags);
// The player votes to skip: message 106 on the game connection while a
// cinematic runs. Returns 0.
u32 CinematicCliRequestSkip();
// The mission client leaves a game: a running cinematic stops without a UI
// message, and collected script data is dropped.
void CinematicCliReset();

// Registers the cinematic client's rows on channel 0; once, before a game
// connection holds the channel.
void CinematicCliRegister();
constexpr u32 CINE_MSG_RECV_COUNT = 8;
// The receive rows CinematicCliRegister registers, for the test peer's
// mirror and the tests.
const MsgRecvEntry *CinematicCliGetRecvRows(u32 *count);
