// A cinematic script: the compact byte stream the game server sends in
// pieces, read once into fixed-size statement records grouped by group
// number, a table of position tokens and a string pool. Character tokens are
// bound afterwards by separate server messages. The playback members belong
// to cineplay.h, which turns the records into a timeline.
//
// The stream: a header byte (nonzero when every statement carries a track
// tag), then statements to the end of the data, each its number (8 bits)
// followed by the values its definition names. Reading is driven by the
// table of definitions in cinescript.cpp; a stream that does not fit its
// definitions (a value cut off at the end, a string without its terminator,
// a number without a definition) is logged once and read no further, and
// everything read before it stays.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundplay.h"

// Statement numbers the table can hold; numbers at or above it, and those
// without a definition, end the reading.
constexpr u32 CINE_STATEMENTS = 95;
constexpr float CINE_PI = 3.14159265358979f;
constexpr float CINE_TWO_PI = 6.28318530717959f;
// Categories of SoundTypeVolume (each selects a sound type).
constexpr u32 CINE_SOUND_CATEGORIES = 4;

enum : u32 {
    CINE_HOLD = 1,
    CINE_POSITION_DEFINE = 8,
    CINE_POSITION_DEFINE_ON_GROUND = 9,
    CINE_FADE_IN = 10,
    CINE_FADE_OUT = 11,
    CINE_FADE_OUT_COLOR = 12,
    CINE_SOUND_TYPE_VOLUME = 13,
    CINE_SOUND_PLAY_TYPE1 = 14,
    CINE_SOUND_PLAY_TYPE1_AT_CHARACTER = 15,
    CINE_SOUND_PLAY_TYPE3 = 16,
    CINE_SOUND_PLAY_TYPE1_AT_POSITION = 17,
    CINE_SOUND_PLAY_TYPE4 = 18,
    CINE_SOUND_PLAY_TYPE4_ON_CHARACTER = 19,
    CINE_ENVIRONMENT_FADE = 20,
    CINE_CAMERA_EFFECT = 21,
    CINE_CAMERA_EFFECT_EX = 22,
    CINE_CAMERA_ANGLE = 23,
    CINE_CAMERA_ANGLE_CURRENT = 24,
    CINE_FIELD_OF_VIEW = 25,
    CINE_FIELD_OF_VIEW_START = 26,
    CINE_CAMERA_HEIGHT_FROM_CHARACTER = 27,
    CINE_CAMERA_HEIGHT_RESET = 28,
    CINE_LOOK_AT_CHARACTER = 29,
    CINE_LOOK_AT_POSITION = 30,
    CINE_LOOK_AT_POSITION_RELATIVE = 31,
    CINE_LOOK_AT_START = 32,
    CINE_LOOK_AT_CHARACTER_TRACKING = 33,
    CINE_CAPTION = 34,
    CINE_CHARACTER_FADE = 37,
    CINE_CHARACTER_SAY = 40,
    CINE_CHARACTER_SAY_VOICED = 41,
    CINE_CHARACTER_HAND_SLOTS = 44,
    CINE_CHARACTER_ANIMATE = 50,
    CINE_CHARACTER_ANIMATE_LOOP_BEGIN = 51,
    CINE_CHARACTER_ANIMATE_OFFSET = 52,
    CINE_CHARACTER_ANIMATE_LOOP_BEGIN_OFFSET = 53,
    CINE_CHARACTER_ANIMATE_LOOP_END = 54,
    CINE_CHARACTER_LAYER_START = 55,
    CINE_CHARACTER_LAYER_STOP = 56,
    CINE_CHARACTER_LAYER_SET_POSITION = 57,
    CINE_CHARACTER_LAYER_START_MODE4 = 58,
    CINE_TITLE_CARD = 76,
    CINE_POST_PROCESS_LEVEL = 82,
    CINE_POST_PROCESS_FADE = 83,
    CINE_POST_PROCESS_EFFECT = 84,
    CINE_POST_PROCESS_RESET = 85,
    CINE_POST_PROCESS_TINT = 86,
    CINE_TERRAIN_AUTO_UPDATE = 89,
    CINE_REPEAT = 90,
};

// One statement as read: 8 words. The arguments hold integers, pool
// offsets of texts, or float bit patterns (distances, angles in radians,
// coordinates), as the statement's definition says.
struct CineRecord {
    u32 statement;
    u32 track;
    u32 group;
    float time; // seconds from the start of the group
    u32 a, b, c, d;
};
static_assert(sizeof(CineRecord) == 32);

// The records of one group: a run of the statement array.
struct CineGroup {
    u32 first;
    u32 count;
};

struct CineCharToken {
    u32 token;
    u32 agent;
    u32 nameOffset; // in the string pool
};

struct CinePositionToken {
    u32 token;
    MathVec3 point;
};

// A camera angle around the look-at point.
struct CineAngle {
    float distance;
    float heading; // radians
    float pitch;   // radians; positive above the look-at point
    u32 mode;
};

struct CineAngleEvent {
    float time;
    u32 statement;
    u32 flags;
    CineAngle angle;
};

struct CineFovEvent {
    float time;
    u32 statement;
    u32 flags;
    float value;
};

struct CineLookAtEvent {
    float time;
    u32 statement;
    u32 flags;
    u32 a, b, c;
    MathVec3 point; // once resolved
};

struct CineTimed {
    float time;
    u32 statement;
    u32 track;
    u32 a, b, c;
};

struct CinematicScript {
    // What the stream held.
    CArray<CineRecord> statements{8};
    CArray<CineGroup> groups{32};
    CArray<char16_t> strings{128};
    CArray<CineCharToken> characterTokens;   // sorted by token
    CArray<CinePositionToken> positionTokens; // sorted by token
    CArray<u32> boundTokens{64};

    // Playback (cineplay.h).
    float time = 0;
    float heightOffset = 0;
    CineAngle angle = {};
    CineAngle startAngle = {};
    float lastDistance = 0; // the last nonzero distance the camera used
    float fov = 0;
    float startFov = 0;
    MathVec3 lookAt = {};
    MathVec3 startLookAt = {};
    u32 flags = 0;
    // The first event of each camera list is the one in force.
    CArray<CineAngleEvent> angleEvents;
    CArray<CineFovEvent> fovEvents;
    CArray<CineLookAtEvent> lookAtEvents;
    CArray<CineTimed> timedStatements;
    u32 repeated = 0; // statements Repeat placed again so far
    CArray<HSound> sounds{64};
    CArray<u32> soundAgents{64};
    float savedTypeVolumes[SND_NUM_TYPES] = {};
};

// Reads a stream into a script without playback state: records, groups,
// position tokens and texts. No bytes at all is logged as invalid.
void CineScriptRead(CinematicScript *script, const u8 *data, u32 bytes);
// Binds a character token to an agent with a display name (coded text,
// appended to the pool); a binding of the same token is replaced.
void CineScriptBindCharacter(CinematicScript *script, u32 token, u32 agent, const char16_t *name);
// The binding of a character token, or null.
const CineCharToken *CineScriptFindCharacter(const CinematicScript *script, u32 token);
// The point of a position token, or null.
const MathVec3 *CineScriptFindPosition(const CinematicScript *script, u32 token);
// The text at a pool offset; an empty text for an offset past the pool.
const char16_t *CineScriptText(const CinematicScript *script, u32 offset);
// A record word that holds a float.
float CineWordFloat(u32 word);
