// Sound scripts: a sound file that is a small compiled program playing other
// sound files with random choices, envelopes, pans, pitches and waits. A
// script file is a chunk container of type 8 with the file names (chunk 1:
// UTF-16 strings, each ended by a 0) and the byte code (chunk 2). A script
// sound runs on the client thread from the script queue; the sounds it plays
// are its children.
//
// Byte code: one code byte per command, then its operand: u8 for commands 0
// and 1, i32 for command 2, a u16 absolute offset for commands 7, 8 and 9,
// none for the others. Script values are hundredths where a command says
// "/100".
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/types.h"
#include "base/services/riff.h"
#include "engine/sound/sndint.h"

// The chunk container type of a script file, and its chunks.
constexpr u32 SND_SCRIPT_RIFF_TYPE = 8;
constexpr u32 SND_SCRIPT_NAMES_CHUNK = 1;
constexpr u32 SND_SCRIPT_CODE_CHUNK = 2;

enum SndScriptCommand : u8 {
    SNDCMD_LOAD = 0,
    SNDCMD_STORE = 1,
    SNDCMD_PUSH = 2,
    SNDCMD_DROP = 3,
    SNDCMD_ADD = 4,
    SNDCMD_SUB = 5,
    SNDCMD_LESS = 6,
    SNDCMD_JUMP_IF_ZERO = 7,
    SNDCMD_JUMP_IF_NOT_ZERO = 8,
    SNDCMD_JUMP = 9,
    SNDCMD_END = 10,
    SNDCMD_WAIT = 11,
    SNDCMD_RANDOM = 12,
    SNDCMD_PLAY = 13,
    SNDCMD_PAN = 14,
    SNDCMD_VOLUME = 15,
    SNDCMD_PITCH = 16,
    SNDCMD_MODE_3D = 17,
    SNDCMD_DROP_LEVEL = 18,
    SNDCMD_LOOP = 19,
    SNDCMD_VOLUME_KEY = 20,
    SNDCMD_PAN_KEY = 21,
    SNDCMD_PITCH_KEY = 22,
    SNDCMD_VOLUME_MB = 23,
    SNDCMD_CATEGORY = 24,
    SNDCMD_PUSH_CONTEXT_A = 25,
    SNDCMD_PLAY_MUSIC = 26,
    SNDCMD_WAIT_CHILDREN = 27,
    SNDCMD_EQUAL = 28,
    SNDCMD_ENVIRONMENT = 29,
    SNDCMD_MUSIC_PLAYING = 30,
    SNDCMD_STOP_MUSIC = 31,
    SNDCMD_SET_CONTEXT = 32,
    SNDCMD_PUSH_PRIORITY = 33,
    SNDCMD_PUSH_CONTEXT_B = 34,
    SNDCMD_TEST_CONTEXT_B = 35,
    SNDCMD_LEVEL = 36,
    SNDCMD_CALLBACK = 37,
    SNDCMD_FADE_MUSIC = 38,
    SNDCMD_RANDOM_EXCEPT = 39,
    SNDCMD_NOT_EQUAL = 40,
    SNDCMD_FADE_TYPE = 41,
    SNDCMD_FADE_REVERB = 42,
    SNDCMD_RANGE = 43,
    SNDCMD_SET_LOCAL_VALUE = 44,
    SNDCMD_GET_LOCAL_VALUE = 45,
    SNDCMD_SET_VALUE = 46,
    SNDCMD_GET_VALUE = 47,
    SNDCMD_COUNT = 48,
};

// Commands one run may execute; the 500th stops the script.
constexpr u32 SND_SCRIPT_MAX_COMMANDS = 500;
// What a run returns while a stopped script waits for its children.
constexpr u32 SND_SCRIPT_CHILD_POLL_MS = 100;
constexpr u32 SND_SCRIPT_WAIT_CHILDREN_MS = 500;

// Bytes of a command with its operand.
u32 SndScriptCommandBytes(u8 code);

// What the script sound's owner changes reaches its children: the position
// (also that of the children to come) and the volume; its level is the first
// child's level that is not 0.
void SndScriptSetPosition(HSndScriptContext context, const MathVec3 &position);
void SndScriptSetVolume(HSndScriptContext context, float volume);
float SndScriptGetLevel(HSndScriptContext context);

// One run of the context's script from its program counter: the delay in ms
// after which it wants to run again, 0 when the script sound is over.
u32 SndScriptRun(HSndScriptContext context);
// The program counter (-1 once stopped), the environment a command 29
// chose and whether one was chosen since the last take.
i32 SndScriptGetProgramCounter(HSndScriptContext context);
i32 SndScriptTakeEnvironment(HSndScriptContext context, i32 *index);
// The environment index the script chose last.
i32 SndScriptGetEnvironment(HSndScriptContext context);
// The children the context still holds.
u32 SndScriptGetChildCount(HSndScriptContext context);
// The script queue: a script sound is due at the sound clock.
void SndScriptQueueAdd(CSoundImp *sound);
void SndScriptQueueRemove(CSoundImp *sound);
// Destroys every script sound (at shut-down).
void SndScriptDestroyAll();
