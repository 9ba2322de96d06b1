// Cinematic playback: the timeline, the camera tracks and the effects of
// the timed statements.
#include "vx/cinematic/cli/cineplay.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/ui/game/gmview.h"

namespace {

// The field of view handed out and kept lies between these (radians).
constexpr float CINE_FOV_MIN = 0.5235988f;
// About 180 degrees; the lower end is about 30. UpdateFov replaces a value outside this range with
// CINE_START_FOV instead of clamping it.
constexpr float CINE_FOV_MAX = 3.1415927f;
// The tighter limit, about 135 degrees, for the value CinePlayCamera hands out. A track value of
// 150 degrees is kept in the script, yet the game camera gets CINE_START_FOV.
constexpr float CINE_FOV_OUT_MAX = 2.3561945f;
// The text of a character's line: its name and the line.
constexpr u32 CINE_TEXT_CHARACTER_SAY = 754;
// The Say statements carry no duration, so their captions share this one of ten seconds.
constexpr u32 CINE_SAY_MILLISECONDS = 10000;
// Sound types of the SoundTypeVolume categories.
const u32 CINE_CATEGORY_TYPES[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// The fade and tint colours: red, green, blue, alpha; fade mode.
struct CineColour {
    u8 r, g, b, a;
    u32 mode;
};
// Scripts pick a row by its number, so the order must not change. For a number past the end Fade
// takes row 0 and PostProcessTint takes black.
const CineColour CINE_COLOURS[] = {
    {0, 0, 0, 255, 7},     {0, 24, 3, 140, 7},   {0, 0, 0, 85, 7},        {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},     {255, 85, 0, 20, 4},  {240, 0, 80, 90, 4},     {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
constexpr u32 CINE_COLOUR_COUNT = sizeof(CINE_COLOURS) / sizeof(CINE_COLOURS[0]);

// The caption of the last voiced line, shown again when its sound script
// asks (one for the process, as the sound scripts are).
CArray<char16_t> s_pendingCaption;

// Brings an angle into -pi to pi. fmod leaves less than one full turn of either sign, so a single
// correction is enough: 4.0 becomes about -2.28, and 7.0 becomes about 0.72.
float Reduce(float radians) {
    radians = std::fmod(radians, CINE_TWO_PI);
    if (radians > CINE_PI)
        radians -= CINE_TWO_PI;
    else if (radians < -CINE_PI)
        radians += CINE_TWO_PI;
    return radians;
}

float Lerp(float a, float b, float f) {
    return a + f * (b - a);
}

// The blend fraction between two events, eased by the later one's flags.
float Fraction(float time, float t1, float t2, u32 nextFlags) {
    // Two events at the same time would divide by zero; the later one then counts as fully
    // reached.
    float f = t2 > t1 ? (time - t1) / (t2 - t1) : 1.0f;
    if (f < 0)
        f = 0;
    else if (f > 1)
        f = 1;
    // Cubic easing starts slowly, root easing quickly: halfway in time, 0.5 becomes 0.125 or about
    // 0.79. Cubic wins if both flags are set.
    if (nextFlags & CINE_EVENT_CUBIC)
        f = f * f * f;
    else if (nextFlags & CINE_EVENT_ROOT)
        f = std::pow(f, 0.333f);
    return f;
}

// Translates the `d` word of a camera angle record. Zero means a cut; anything else blends, with
// the turning direction in bits 1 and 2 and the easing in bits 3 and 4. So 0x0a gives a falling
// heading with cubic easing, while 1 gives a linear blend whose direction UpdateAngle chooses.
u32 AngleFlags(u32 d) {
    if (!d)
        return 0;
    u32 flags = CINE_EVENT_BLEND;
    if ((d & 6) == 2)
        flags |= CINE_EVENT_HEADING_FALLS;
    else if ((d & 6) == 4 || (d & 6) == 6)
        flags |= CINE_EVENT_HEADING_GROWS;
    if ((d & 0x18) == 8)
        flags |= CINE_EVENT_CUBIC;
    else if ((d & 0x18) == 0x10 || (d & 0x18) == 0x18)
        flags |= CINE_EVENT_ROOT;
    return flags;
}

// The same easing bits as in AngleFlags, without a direction: 0 is a cut, 1 blends linearly, 8 is
// cubic, 0x10 and 0x18 are root.
u32 BlendFlags(u32 b) {
    if (!b)
        return 0;
    if (!(b & 0x18))
        return CINE_EVENT_BLEND;
    return (b & 0x18) == 8 ? CINE_EVENT_BLEND | CINE_EVENT_CUBIC : CINE_EVENT_BLEND | CINE_EVENT_ROOT;
}

// The agent bound to a character token, or 0.
u32 CharacterAgent(const CinematicScript *script, u32 token) {
    // CarryOut takes 0 as the sign to skip a statement, so an unbound token and a token bound to
    // agent 0 are treated alike.
    const CineCharToken *bound = CineScriptFindCharacter(script, token);
    return bound ? bound->agent : 0;
}

// --- Camera capture ---------------------------------------------------------------------

bool Finite(const MathVec3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The game camera as the start values: its angle around its look-at point.
void Capture(CinematicScript *script) {
    // Infinity marks a value nobody has filled in: if no listener answers the broadcast, the
    // Finite checks below fail and the defaults are used.
    const float huge = std::numeric_limits<float>::infinity();
    MathVec3 position = {huge, huge, huge};
    MathVec3 lookAt = {huge, huge, huge};
    float fov = huge;
    GmCameraQuery query = {&position, &fov, &lookAt};
    FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    const MathVec3 v = {position.x - lookAt.x, position.y - lookAt.y, position.z - lookAt.z};
    // A camera straight above or below its look-at point has no heading, so it is refused too.
    // Past this test the distance cannot be zero, which the divisions below need.
    if (!Finite(position) || !Finite(lookAt) || !(v.x || v.y)) {
        LogMsg(2, "Cinematic camera query not answered; the default camera is used");
        // An answered look-at point is kept even when the position cannot be used.
        script->startLookAt = Finite(lookAt) ? lookAt : MathVec3{0, 0, 0};
        script->startAngle = {CINE_DEFAULT_DISTANCE, 0, CINE_DEFAULT_PITCH, 0};
    } else {
        const float distance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // The sign matches CinePlayCamera, where a positive pitch puts the camera at a smaller z.
        // An offset of (3, 0, -4) gives distance 5, sine 0.8 and pitch about 0.93, from which
        // CinePlayCamera gets back 3 and -4.
        float sine = -v.z / distance;
        // Rounding can push the quotient slightly past 1, for which asin returns NaN.
        sine = sine < -1 ? -1 : sine > 1 ? 1 : sine;
        script->startLookAt = lookAt;
        script->startAngle = {distance, Reduce(std::atan2(v.y / distance, v.x / distance)), Reduce(std::asin(sine)),
                              0};
    }
    // Gives CinePlayCamera a distance to fall back on if the first angle it meets has none.
    script->lastDistance = script->startAngle.distance;
    script->startFov = CINE_START_FOV;
    // The current values begin as the start values, so the camera has something to show before any
    // track event is due.
    script->angle = script->startAngle;
    script->lookAt = script->startLookAt;
    script->fov = script->startFov;
}

// --- Camera tracks ----------------------------------------------------------------------

// Drops the events before the last one whose time has come.
template <class T>
void Walk(CArray<T> &events, float time) {
    // Afterwards events[0] is the event in force and events[1] the one to come. With times 0, 2
    // and 5 at time 3, the event at 0 goes and 2 and 5 stay. The list must be in ascending order;
    // a list that is not empty keeps at least one event.
    u32 passed = 0;
    while (passed + 1 < events.Count() && events[passed + 1].time <= time)
        ++passed;
    for (u32 i = 0; i < passed; ++i)
        ArrayRemoveOrdered(events, 0);
}

void ResolveAngle(const CinematicScript *script, CineAngleEvent *event) {
    // The start angle is looked up on resolution, not when the group is queued. Changing the
    // statement to the plain kind keeps a later pass from replacing the angle again.
    if (event->statement == CINE_CAMERA_ANGLE_CURRENT) {
        event->angle = script->startAngle;
        event->statement = CINE_CAMERA_ANGLE;
    }
}

void UpdateAngle(CinematicScript *script) {
    CArray<CineAngleEvent> &events = script->angleEvents;
    Walk(events, script->time);
    // CinePlayAdvance calls this only with at least one event. The references to list elements
    // hold because nothing below adds or removes events.
    CineAngleEvent &current = events[0];
    if (!(current.flags & CINE_EVENT_RESOLVED)) {
        ResolveAngle(script, &current);
        // Plain assignment drops the blend and direction bits, which mattered only while this
        // event was the next one.
        current.flags = CINE_EVENT_RESOLVED;
    }
    // Without a blend the current angle is held until the next event's time and then changes in
    // one step.
    if (events.Count() < 2 || !(events[1].flags & CINE_EVENT_BLEND)) {
        script->angle = current.angle;
        return;
    }
    CineAngleEvent &next = events[1];
    if (!(next.flags & CINE_EVENT_RESOLVED)) {
        ResolveAngle(script, &next);
        // The comparisons below need both headings in the same range, and the current one may
        // still carry the full turn added while it was the next event.
        current.angle.heading = Reduce(current.angle.heading);
        next.angle.heading = Reduce(next.angle.heading);
        // A direction the script asked for is kept, even when it is the longer way.
        if (!(next.flags & (CINE_EVENT_HEADING_FALLS | CINE_EVENT_HEADING_GROWS))) {
            // The shorter way round.
            const float from = current.angle.heading, to = next.angle.heading;
            if (to < from)
                next.flags |= from - to > CINE_PI ? CINE_EVENT_HEADING_GROWS : CINE_EVENT_HEADING_FALLS;
            else
                next.flags |= to - from > CINE_PI ? CINE_EVENT_HEADING_FALLS : CINE_EVENT_HEADING_GROWS;
        }
        // Shifts the target by a full turn so that plain interpolation goes the chosen way. From
        // 3.0 to -3.0 the difference of 6 exceeds pi, so the heading grows: the target becomes
        // about 3.28 and the camera turns 0.28 instead of 6.
        if ((next.flags & CINE_EVENT_HEADING_GROWS) && current.angle.heading > next.angle.heading)
            next.angle.heading += CINE_TWO_PI;
        else if ((next.flags & CINE_EVENT_HEADING_FALLS) && current.angle.heading < next.angle.heading)
            next.angle.heading -= CINE_TWO_PI;
        current.flags |= CINE_EVENT_RESOLVED;
        // Without this mark the target would be reduced and shifted anew in each update.
        next.flags |= CINE_EVENT_RESOLVED;
    }
    const float f = Fraction(script->time, current.time, next.time, next.flags);
    // The mode is not blended; it is the next event's from the start of the blend.
    script->angle = {Lerp(current.angle.distance, next.angle.distance, f),
                     Lerp(current.angle.heading, next.angle.heading, f),
                     Lerp(current.angle.pitch, next.angle.pitch, f), next.angle.mode};
}

// Unlike an angle, the statement keeps its kind here; the resolved flag alone stops a second
// replacement of the value.
void ResolveFov(const CinematicScript *script, CineFovEvent *event) {
    if (!(event->flags & CINE_EVENT_RESOLVED) && event->statement == CINE_FIELD_OF_VIEW_START)
        event->value = script->startFov;
    event->flags |= CINE_EVENT_RESOLVED;
}

void UpdateFov(CinematicScript *script) {
    CArray<CineFovEvent> &events = script->fovEvents;
    Walk(events, script->time);
    CineFovEvent &current = events[0];
    ResolveFov(script, &current);
    float fov = current.value;
    if (events.Count() > 1 && (events[1].flags & CINE_EVENT_BLEND)) {
        CineFovEvent &next = events[1];
        ResolveFov(script, &next);
        fov = Lerp(current.value, next.value, Fraction(script->time, current.time, next.time, next.flags));
    }
    // Checked after blending, so a mix of two values that falls out of range also gives the
    // default.
    script->fov = fov < CINE_FOV_MIN || fov > CINE_FOV_MAX ? CINE_START_FOV : fov;
}

// Gives a look-at event its point when its token and view allow.
void ResolveLookAt(const CinematicScript *script, CineLookAtEvent *event) {
    // An event that cannot be resolved yet points where the camera already looks, so a missing
    // token or view causes no jump.
    if (!(event->flags & CINE_EVENT_RESOLVED))
        event->point = script->lookAt;
    switch (event->statement) {
    case CINE_LOOK_AT_CHARACTER:
    case CINE_LOOK_AT_CHARACTER_TRACKING: {
        const CineCharToken *bound = CineScriptFindCharacter(script, event->a);
        if (!bound) {
            LogMsg(2, "Character token %d unavailable for resolution", (int)event->a);
            return;
        }
        // The agent has no view yet. The event stays unresolved, and UpdateLookAt tries again in a
        // later update.
        if (!AvValidate(bound->agent))
            return;
        AvGetPosition(&event->point, bound->agent);
        // Aims three quarters of the height away from the view's position, toward smaller z: a
        // height of 80 moves the point by 60.
        event->point.z -= 0.75f * AvGetHeight(bound->agent);
        event->flags |= CINE_EVENT_RESOLVED;
        return;
    }
    case CINE_LOOK_AT_POSITION:
    case CINE_LOOK_AT_POSITION_RELATIVE: {
        const MathVec3 *point = CineScriptFindPosition(script, event->a);
        if (!point) {
            LogMsg(2, "Position token %d unavailable for resolution", (int)event->a);
            return;
        }
        // Taken afresh on each attempt, so the height subtracted below does not add up. While the
        // relative character is missing, the bare position serves as the point.
        event->point = *point;
        if (event->statement == CINE_LOOK_AT_POSITION) {
            event->flags |= CINE_EVENT_RESOLVED;
            return;
        }
        const CineCharToken *bound = CineScriptFindCharacter(script, event->c);
        if (!bound) {
            LogMsg(2, u"Relative token %d unavailable for resolution", (int)event->c);
            return;
        }
        if (!AvValidate(bound->agent))
            return;
        // The relative form subtracts the character's whole height, not the three quarters used
        // when looking at a character.
        event->point.z -= AvGetHeight(bound->agent);
        event->flags |= CINE_EVENT_RESOLVED;
        return;
    }
    case CINE_LOOK_AT_START:
        event->point = script->startLookAt;
        event->flags |= CINE_EVENT_RESOLVED;
        return;
    default:
        return;
    }
}

void UpdateLookAt(CinematicScript *script) {
    CArray<CineLookAtEvent> &events = script->lookAtEvents;
    // Every event that becomes current is resolved on its way.
    while (events.Count() > 1 && events[1].time <= script->time) {
        // Goes one event at a time instead of using Walk: an event that cannot be resolved takes
        // over script->lookAt, which must by then hold the point of the event before it.
        ArrayRemoveOrdered(events, 0);
        if (!(events[0].flags & CINE_EVENT_RESOLVED))
            ResolveLookAt(script, &events[0]);
        script->lookAt = events[0].point;
    }
    CineLookAtEvent &current = events[0];
    const u32 tracking = CINE_EVENT_TRACKS | CINE_EVENT_FOLLOWS;
    // With both bits set, as for the tracking statement, the point is looked up in each update and
    // moves with the agent. The plain character statement sets just CINE_EVENT_FOLLOWS and keeps
    // its point once it is current.
    if (!(current.flags & CINE_EVENT_RESOLVED) || (current.flags & tracking) == tracking)
        ResolveLookAt(script, &current);
    const bool blending = events.Count() > 1 && (events[1].flags & CINE_EVENT_BLEND);
    // CinePlayCamera passes this on to the game camera as bit 1 of its flags.
    if (blending)
        script->flags |= CINE_FLAG_LOOK_AT_MOVING;
    else
        script->flags &= ~CINE_FLAG_LOOK_AT_MOVING;
    // A tracked character is not blended away from: the camera stays on it until the next event's
    // time and then cuts.
    if (blending && !(current.flags & CINE_EVENT_TRACKS)) {
        CineLookAtEvent &next = events[1];
        // True unless the event is resolved and does not follow. A blend toward a character
        // therefore heads for where the agent is now, not where it was when the blend began.
        if ((next.flags & (CINE_EVENT_FOLLOWS | CINE_EVENT_RESOLVED)) != CINE_EVENT_RESOLVED)
            ResolveLookAt(script, &next);
        const float f = Fraction(script->time, current.time, next.time, next.flags);
        script->lookAt = {Lerp(current.point.x, next.point.x, f), Lerp(current.point.y, next.point.y, f),
                          Lerp(current.point.z, next.point.z, f)};
    } else {
        script->lookAt = current.point;
    }
}

// --- Timed statements ---------------------------------------------------------------------

void Broadcast(u32 msgId, void *payload) {
    FrameBroadcast(msgId, payload, nullptr);
}

// A script text fit to be shown: coded text, not empty; otherwise logged and
// null.
const char16_t *CodedText(const CinematicScript *script, u32 offset) {
    const char16_t *text = CineScriptText(script, offset);
    if (*text && TextValidateCoded(text))
        return text;
    LogMsg(2, "Cinematic text at %u is not coded text", offset);
    return nullptr;
}

// The coded line of a character: its name and the text; null when either
// is not coded text.
const char16_t *CharacterLine(const CinematicScript *script, const CineCharToken &bound, u32 textOffset) {
    // Both texts are fetched before either is tested, so each bad one gets its own log line.
    const char16_t *name = CodedText(script, bound.nameOffset);
    const char16_t *text = CodedText(script, textOffset);
    if (!name || !text)
        return nullptr;
    // The final 0 ends the parameter list.
    return TextEncodeIdParams(CINE_TEXT_CHARACTER_SAY, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1, text, 0);
}

void Caption(const char16_t *text, u32 milliseconds) {
    CineUiCaption caption = {text, milliseconds};
    Broadcast(UI_MSG_CINEMATIC_CAPTION, &caption);
}

// Called by the sound system through the key CinePlayCreate registers. Shows nothing if no voiced
// line has been stored since the last clearing.
void ShowPendingCaption(void *) {
    if (s_pendingCaption.Count() && s_pendingCaption[0])
        Caption(s_pendingCaption.m_data, CINE_SAY_MILLISECONDS);
}

// Plays a sound file of the script: at a bound character's view, at a
// position token, or without a position.
void PlaySound(CinematicScript *script, u32 fileId, u32 volume, const u32 *characterToken, const u32 *positionToken,
               u32 flags, u32 attachTo) {
    // A file id of 0 stands for no sound and is passed over without a log line.
    if (!fileId)
        return;
    MathVec3 position;
    bool positioned = false;
    if (characterToken) {
        const u32 agent = CharacterAgent(script, *characterToken);
        // If the token is unbound or its agent has no view, the sound still plays, just without a
        // position.
        if (agent && AvValidate(agent)) {
            AvGetPosition(&position, agent);
            positioned = true;
        }
    } else if (positionToken) {
        if (const MathVec3 *point = CineScriptFindPosition(script, *positionToken)) {
            position = *point;
            positioned = true;
        }
    }
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    flags |= 0x2000;
    // Tests the low two bits of the sound type: a type 4 sound on a character gets the extra flag,
    // types 1 and 3 do not.
    if (characterToken && !(flags & 3))
        flags |= 0x10000;
    HSound sound = positioned ? SoundPlay3d(name, flags, position, 0) : SoundPlay(name, flags);
    if (!sound)
        return;
    // A volume is a percentage: 35 sets 0.35, while 100 or more leaves the sound's own volume
    // alone.
    if (volume < 100)
        SoundSetVolume(sound, (float)volume * 0.01f);
    // The script holds the handle from here on; CinePlayDestroy stops the sound and releases it.
    ArrayAdd(script->sounds, sound);
    if (attachTo) {
        AvStartLipSync(attachTo, sound);
        // Remembered so that CinePlayDestroy can stop the lip movement even if the sound has not
        // finished.
        ArrayAdd(script->soundAgents, attachTo);
    }
}

void Fade(float seconds, u32 row) {
    // A row past the table falls back to the first one, so a bad number still fades. The colour is
    // packed with alpha highest, then red, green and blue; row 1 becomes 0x8c001803.
    const CineColour &colour = CINE_COLOURS[row < CINE_COLOUR_COUNT ? row : 0];
    CineUiFadeOut fade = {seconds, (u32)colour.a << 24 | (u32)colour.r << 16 | (u32)colour.g << 8 | colour.b,
                          colour.mode};
    Broadcast(UI_MSG_CINEMATIC_FADE_OUT, &fade);
}

void InsertTimed(CinematicScript *script, const CineTimed &timed) {
    // Searches from the back and steps over strictly later entries, so statements with equal times
    // keep the order in which they were added. A new time 3 among 1, 3, 3, 5 goes to index 3.
    // CinePlayAdvance looks at the front entry alone and depends on ascending times.
    u32 at = script->timedStatements.Count();
    while (at && script->timedStatements[at - 1].time > timed.time)
        --at;
    ArrayInsert(script->timedStatements, at, timed);
}

bool Repeats(u32 statement) {
    switch (statement) {
    case CINE_HOLD:
    case CINE_FADE_IN:
    case CINE_FADE_OUT:
    case CINE_FADE_OUT_COLOR:
    case CINE_CAPTION:
    case CINE_CHARACTER_SAY:
    case CINE_CHARACTER_SAY_VOICED:
    case CINE_CHARACTER_ANIMATE:
    case CINE_CHARACTER_ANIMATE_LOOP_BEGIN:
    case CINE_TITLE_CARD:
    case CINE_TERRAIN_AUTO_UPDATE:
        return true;
    default:
        // Relies on the numeric order of the statement constants: a new constant within this range
        // would be repeated too.
        return statement >= CINE_CHARACTER_ANIMATE_LOOP_END && statement <= CINE_CHARACTER_LAYER_START_MODE4;
    }
}

// Places the track of a Repeat event again after it.
void Repeat(CinematicScript *script, const CineTimed &event) {
    // `a` holds the rounds still to go; at 0 the track is not placed again.
    if (!event.a)
        return;
    for (const CineRecord &record : script->statements) {
        if (record.track != event.track || (!Repeats(record.statement) && record.statement != CINE_REPEAT))
            continue;
        // The count adds up over the rounds and bounds the work, since a Repeat may place itself
        // again with no delay and CinePlayAdvance carries out whatever is already due.
        if (script->repeated >= CINE_REPEAT_MAX) {
            LogMsg(2, "Cinematic Repeat beyond %u statements; dropped", CINE_REPEAT_MAX);
            return;
        }
        ++script->repeated;
        // Record times count from the moment of the Repeat. One at 10 seconds with `a` 2 places a
        // record of time 1.5 at 11.5. If its own time is 4, it returns at 14 with `a` 1 and at 18
        // with 0, where it stops: two more rounds in all.
        if (Repeats(record.statement))
            InsertTimed(script, {event.time + record.time, record.statement, record.track, record.a, record.b,
                                 record.c});
        else if (record.statement == CINE_REPEAT)
            InsertTimed(script, {event.time + record.time, CINE_REPEAT, record.track, event.a - 1, record.b,
                                 record.c});
    }
}

void SoundTypeVolume(CinematicScript *script, u32 category, u32 volume, u32 milliseconds) {
    if (category >= CINE_SOUND_CATEGORIES) {
        LogMsg(2, "Cinematic sound category %u out of range", category);
        return;
    }
    if (volume > 100) {
        LogMsg(2, "Cinematic sound volume %u clamped to 100", volume);
        volume = 100;
    }
    SoundFadeTypeVolume(CINE_CATEGORY_TYPES[category], (float)volume * 0.01f, milliseconds);
    // Tells CinePlayRestoreSound that there are volumes to put back.
    script->flags |= CINE_FLAG_VOLUMES_CHANGED;
}

void PostProcessTint(u32 a, u32 b, u32 row) {
    u8 colour[3] = {0, 0, 0}; // blue, green, red
    // The caller's colour array runs blue, green, red, the reverse of the table's fields; the
    // row's alpha and mode are not used for a tint.
    if (row < CINE_COLOUR_COUNT) {
        colour[0] = CINE_COLOURS[row].b;
        colour[1] = CINE_COLOURS[row].g;
        colour[2] = CINE_COLOURS[row].r;
    }
    PostProcSetTint((float)a / 100.0f, colour, (float)b / 100.0f);
}

// The statements on a character: nothing when its token is not bound.
void CharacterStatement(CinematicScript *script, const CineTimed &s, u32 agent) {
    switch (s.statement) {
    case CINE_CAMERA_HEIGHT_FROM_CHARACTER:
        // The offset is the height above 80, so a height of 100 gives 20, which CinePlayCamera
        // subtracts from the camera's z. It stays in force until a height reset or another such
        // statement.
        if (AvValidate(agent))
            script->heightOffset = AvGetHeight(agent) - 80.0f;
        else
            LogMsg(2, "Character token %d invalid agent", (int)s.a);
        break;
    case CINE_CHARACTER_FADE:
        AvSetAlphaTarget(agent, (float)s.b / 100.0f, s.c);
        break;
    case CINE_CHARACTER_SAY:
    case CINE_CHARACTER_SAY_VOICED: {
        // The pointer can be used without a test: CarryOut comes here only with a nonzero agent,
        // which means that the token in `a` is bound.
        const CineCharToken &bound = *CineScriptFindCharacter(script, s.a);
        if (const char16_t *line = CharacterLine(script, bound, s.b))
            Caption(line, CINE_SAY_MILLISECONDS);
        if (s.statement == CINE_CHARACTER_SAY_VOICED) {
            // Emptied first, so that a line that fails its text check does not leave an older one
            // waiting.
            ArrayClear(s_pendingCaption);
            // Copied with its terminator, because ShowPendingCaption shows it later, long after
            // this call has returned.
            if (const char16_t *line = CharacterLine(script, bound, s.c))
                ArrayAddRange(s_pendingCaption, line, TextCodedLength(line) + 1);
        }
        break;
    }
    case CINE_CHARACTER_HAND_SLOTS:
        AvCharSetHandSlots(agent, s.b != 0);
        break;
    case CINE_CHARACTER_ANIMATE:
    case CINE_CHARACTER_ANIMATE_LOOP_BEGIN:
        AvPlayScriptedSequence(agent, s.b, s.statement == CINE_CHARACTER_ANIMATE_LOOP_BEGIN, 0);
        break;
    case CINE_CHARACTER_ANIMATE_OFFSET:
    case CINE_CHARACTER_ANIMATE_LOOP_BEGIN_OFFSET:
        if (!s.c)
            LogMsg(2, s.statement == CINE_CHARACTER_ANIMATE_OFFSET
                          ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                          : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
        AvPlayScriptedSequence(agent, s.b, s.statement == CINE_CHARACTER_ANIMATE_LOOP_BEGIN_OFFSET, s.c);
        break;
    case CINE_CHARACTER_ANIMATE_LOOP_END:
        AvStopScriptedSequence(agent);
        break;
    case CINE_CHARACTER_LAYER_START:
    case CINE_CHARACTER_LAYER_START_MODE4:
        AvStartSequenceLayer(agent, s.b, s.statement == CINE_CHARACTER_LAYER_START_MODE4);
        break;
    case CINE_CHARACTER_LAYER_STOP:
        AvStopSequenceLayer(agent, s.b);
        break;
    case CINE_CHARACTER_LAYER_SET_POSITION:
        AvSetSequenceLayerPosition(agent, s.b, (float)s.c / 100.0f);
        break;
    default:
        break;
    }
}

// Carries out one due statement. The operands `a`, `b` and `c` change their meaning with the
// statement; whatever has no case of its own is taken as a statement on a character.
void CarryOut(CinematicScript *script, const CineTimed &s) {
    switch (s.statement) {
    // Has no effect of its own. Its place in the list delays the end, since CinematicCliUpdate
    // waits for the list to become empty.
    case CINE_HOLD:
        break;
    case CINE_FADE_IN: {
        CineUiFadeIn fade = {(float)s.a / 1000.0f};
        Broadcast(UI_MSG_CINEMATIC_FADE_IN, &fade);
        break;
    }
    case CINE_FADE_OUT:
        Fade((float)s.a * 0.001f, 0);
        break;
    case CINE_FADE_OUT_COLOR:
        Fade((float)s.a * 0.001f, s.b);
        break;
    case CINE_SOUND_TYPE_VOLUME:
        SoundTypeVolume(script, s.a, s.b, s.c);
        break;
    case CINE_SOUND_PLAY_TYPE1:
        PlaySound(script, s.a, s.b, nullptr, nullptr, 1, 0);
        break;
    case CINE_SOUND_PLAY_TYPE3:
        PlaySound(script, s.a, s.b, nullptr, nullptr, 3, 0);
        break;
    case CINE_SOUND_PLAY_TYPE4:
        PlaySound(script, s.a, s.b, nullptr, nullptr, 4, 0);
        break;
    case CINE_SOUND_PLAY_TYPE1_AT_CHARACTER:
        // With a character or position the token comes first and moves file and volume to `b` and
        // `c`; the plain sound statements have them in `a` and `b`.
        PlaySound(script, s.b, s.c, &s.a, nullptr, 1, 0);
        break;
    case CINE_SOUND_PLAY_TYPE1_AT_POSITION:
        PlaySound(script, s.b, s.c, nullptr, &s.a, 1, 0);
        break;
    case CINE_SOUND_PLAY_TYPE4_ON_CHARACTER:
        PlaySound(script, s.b, s.c, &s.a, nullptr, 4, CharacterAgent(script, s.a));
        break;
    case CINE_ENVIRONMENT_FADE:
        if (MapIsCreated())
            MapFadeEnvironment(s.a, s.b, (float)s.c / 1000.0f);
        break;
    case CINE_CAMERA_EFFECT: {
        // The strength is a percentage of 32, so 50 gives 16; the duration arrives in milliseconds
        // and is sent in seconds.
        CineUiCameraEffect effect = {(float)s.a * 0.01f * 32.0f, (float)s.b / 1000.0f};
        Broadcast(UI_MSG_CAMERA_EFFECT, &effect);
        break;
    }
    case CINE_CAMERA_EFFECT_EX: {
        CineUiCameraEffectEx effect = {s.a, (float)s.b * 0.01f, (float)s.c / 1000.0f};
        Broadcast(UI_MSG_CAMERA_EFFECT_EX, &effect);
        break;
    }
    case CINE_CAMERA_HEIGHT_RESET:
        script->heightOffset = 0;
        break;
    case CINE_CAPTION:
        // The duration of a caption is in whole seconds in the script and in milliseconds for the
        // interface.
        if (const char16_t *text = CodedText(script, s.a))
            Caption(text, s.b * 1000);
        break;
    case CINE_TITLE_CARD: {
        const char16_t *title = CodedText(script, s.a);
        const char16_t *subtitle = CodedText(script, s.b);
        // The card needs both texts; if one is bad, nothing is shown.
        if (title && subtitle) {
            CineUiTitle card = {title, subtitle, s.c};
            Broadcast(UI_MSG_CINEMATIC_TITLE, &card);
        }
        break;
    }
    case CINE_POST_PROCESS_LEVEL:
        PostProcSetLevel((float)s.a / 1000.0f);
        break;
    case CINE_POST_PROCESS_FADE:
        PostProcFadeLevel((float)s.a / 100.0f);
        break;
    case CINE_POST_PROCESS_EFFECT:
        PostProcSetEffect4((float)s.a / 100.0f, (float)s.b / 100.0f);
        break;
    case CINE_POST_PROCESS_RESET:
        PostProcSetOrReset((float)s.a / 1000.0f);
        break;
    case CINE_POST_PROCESS_TINT:
        PostProcessTint(s.a, s.b, s.c);
        break;
    case CINE_TERRAIN_AUTO_UPDATE:
        if (MapIsCreated())
            MapSetTerrainAutoUpdate(s.a);
        break;
    case CINE_REPEAT:
        Repeat(script, s);
        break;
    default:
        // Here `a` is the character token. A statement for an unbound character is skipped without
        // a log line.
        if (const u32 agent = CharacterAgent(script, s.a))
            CharacterStatement(script, s, agent);
        break;
    }
}

// Decides which records CinePlayRunGroup queues; others are left out there. The ranges below rely
// on the numeric order of the constants, so a new timed statement must fall inside one or get its
// own case.
bool IsTimed(u32 statement) {
    switch (statement) {
    case CINE_HOLD:
    case CINE_CAMERA_HEIGHT_FROM_CHARACTER:
    case CINE_CAMERA_HEIGHT_RESET:
    case CINE_CAPTION:
    case CINE_CHARACTER_FADE:
    case CINE_CHARACTER_SAY:
    case CINE_CHARACTER_SAY_VOICED:
    case CINE_CHARACTER_HAND_SLOTS:
    case CINE_TITLE_CARD:
    case CINE_TERRAIN_AUTO_UPDATE:
    case CINE_REPEAT:
        return true;
    default:
        return (statement >= CINE_FADE_IN && statement <= CINE_CAMERA_EFFECT_EX) ||
               (statement >= CINE_CHARACTER_ANIMATE && statement <= CINE_CHARACTER_LAYER_START_MODE4) ||
               (statement >= CINE_POST_PROCESS_LEVEL && statement <= CINE_POST_PROCESS_TINT);
    }
}

} // namespace

CinematicScript *CinePlayCreate(const u8 *data, u32 bytes, bool read) {
    CinematicScript *script = new CinematicScript();
    script->startFov = CINE_START_FOV;
    if (read)
        CineScriptRead(script, data, bytes);
    // The key and the sound value belong to one script at a time. The old script has to be
    // destroyed before a new one is created, or its destruction would unregister the new one's
    // callback.
    SoundRegisterCallback(ShowPendingCaption, CINE_CAPTION_CALLBACK_KEY, nullptr);
    SoundSetValue(CINE_SOUND_VALUE_KEY, 1);
    return script;
}

void CinePlayDestroy(CinematicScript *script) {
    if (!script)
        return;
    // Lip movement is stopped while the sounds' handles are still held.
    for (u32 agent : script->soundAgents)
        AvStopLipSync(agent);
    for (HSound sound : script->sounds) {
        SoundStop(sound, 500);
        HandleRelease(sound);
    }
    SoundSetValue(CINE_SOUND_VALUE_KEY, 0);
    SoundUnregisterCallback(CINE_CAPTION_CALLBACK_KEY);
    // Undoes character fades by making each bound agent opaque again, whether or not it was faded.
    for (const CineCharToken &bound : script->characterTokens)
        AvSetAlphaTarget(bound.agent, 1.0f, 0);
    ArrayClear(s_pendingCaption);
    PostProcSetOrReset(0);
    // Brings the fade factors back to full over 250 milliseconds; this also happens for a script
    // that was not started.
    for (u32 type = 0; type < SND_NUM_TYPES; ++type)
        SoundFadeTypeVolume(type, 1.0f, 250);
    delete script;
}

void CinePlayStart(CinematicScript *script) {
    ASSERT(script);
    script->flags |= CINE_FLAG_STARTED;
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        // The volume is read before the fade call touches the type, so the saved value is the one
        // from before the cinematic.
        script->savedTypeVolumes[type] = SoundGetTypeVolume(type);
        SoundFadeTypeVolume(type, 1.0f, 0);
    }
    Capture(script);
}

void CinePlayRunGroup(CinematicScript *script, u32 group) {
    ASSERT(script);
    // An unknown group is ignored without a log line; a script made without data relies on this
    // too.
    if (group >= script->groups.Count())
        return;
    // Group 1 restarts the clock and takes the game camera again, so statements that refer to the
    // start mean this moment, not the one when playback began.
    if (group == 1) {
        script->time = 0;
        Capture(script);
        script->flags |= CINE_FLAG_CAMERA_CAPTURED;
    }
    const float now = script->time;
    // Pins the current camera at the present time, so that a first blend has something to start
    // from: with the group run at 5 seconds and a blend record at 2, the camera moves from its
    // current state between 5 and 7. Group 0 adds no such events.
    if (group != 0) {
        ArrayAdd(script->angleEvents, CineAngleEvent{now, CINE_CAMERA_ANGLE, 0, script->angle});
        ArrayAdd(script->fovEvents, CineFovEvent{now, CINE_FIELD_OF_VIEW, 0, script->fov});
        ArrayAdd(script->lookAtEvents,
                 CineLookAtEvent{now, CINE_LOOK_AT_POSITION, CINE_EVENT_RESOLVED, 0, 0, 0, script->lookAt});
    }
    const CineGroup &range = script->groups[group];
    for (u32 i = range.first; i < range.first + range.count; ++i) {
        const CineRecord &r = script->statements[i];
        // Record times are relative to the moment the group runs.
        const float time = now + r.time;
        switch (r.statement) {
        case CINE_CAMERA_ANGLE:
        case CINE_CAMERA_ANGLE_CURRENT:
            ArrayAdd(script->angleEvents,
                     CineAngleEvent{time, r.statement, AngleFlags(r.d),
                                    {CineWordFloat(r.a), CineWordFloat(r.b), CineWordFloat(r.c), 0}});
            break;
        case CINE_FIELD_OF_VIEW:
        case CINE_FIELD_OF_VIEW_START:
            ArrayAdd(script->fovEvents, CineFovEvent{time, r.statement, BlendFlags(r.b), CineWordFloat(r.a)});
            break;
        case CINE_LOOK_AT_CHARACTER:
        case CINE_LOOK_AT_POSITION:
        case CINE_LOOK_AT_POSITION_RELATIVE:
        case CINE_LOOK_AT_START:
        case CINE_LOOK_AT_CHARACTER_TRACKING: {
            u32 flags = BlendFlags(r.b);
            // Following is added to the blend flags, but for tracking the flags are replaced: a
            // tracked look-at is therefore reached by a cut, whatever its `b` word says.
            if (r.statement == CINE_LOOK_AT_CHARACTER)
                flags |= CINE_EVENT_FOLLOWS;
            else if (r.statement == CINE_LOOK_AT_CHARACTER_TRACKING)
                flags = CINE_EVENT_FOLLOWS | CINE_EVENT_TRACKS;
            ArrayAdd(script->lookAtEvents, CineLookAtEvent{time, r.statement, flags, r.a, r.b, r.c, script->lookAt});
            break;
        }
        default:
            if (IsTimed(r.statement))
                ArrayAdd(script->timedStatements, CineTimed{time, r.statement, r.track, r.a, r.b, r.c});
            break;
        }
    }
}

void CinePlayAdvance(CinematicScript *script, float seconds) {
    ASSERT(script);
    // Tracks run before the timed statements, so a statement that fires now finds the camera
    // values of this frame.
    script->time += seconds;
    // A track whose first event lies ahead is left alone and keeps its current value; the update
    // functions rely on there being at least one event.
    if (script->angleEvents.Count() && script->angleEvents[0].time <= script->time)
        UpdateAngle(script);
    if (script->fovEvents.Count() && script->fovEvents[0].time <= script->time)
        UpdateFov(script);
    if (script->lookAtEvents.Count() && script->lookAtEvents[0].time <= script->time)
        UpdateLookAt(script);
    // Catches up on everything due after a long frame, in list order, including statements that a
    // Repeat has just placed at or before the current time.
    while (script->timedStatements.Count() && script->timedStatements[0].time <= script->time) {
        // Copied and removed before it is carried out, because a Repeat inserts into the same list
        // and a reference could then point at another entry.
        const CineTimed due = script->timedStatements[0];
        ArrayRemoveOrdered(script->timedStatements, 0);
        CarryOut(script, due);
    }
}

void CinePlayCamera(CinematicScript *script, MathVec3 *position, MathVec3 *lookAt, float *fov, u32 *flags) {
    ASSERT(script && position && lookAt && fov && flags);
    *lookAt = script->lookAt;
    CineAngle angle = script->angle;
    // A zero distance would put the camera on its look-at point; it is logged and replaced by the
    // last distance that was not zero.
    if (!(angle.distance != 0)) {
        LogMsg(2, u"Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), flags=%x",
               (int)(MapIsCreated() ? MapGetId() : 0), (double)script->time, (double)lookAt->x, (double)lookAt->y,
               (double)lookAt->z, (double)angle.heading, (double)angle.pitch, (int)angle.mode,
               (double)script->startLookAt.x, (double)script->startLookAt.y, (double)script->startLookAt.z,
               script->flags);
        // The camera keeps the distance it had.
        angle.distance = script->lastDistance ? script->lastDistance : CINE_DEFAULT_DISTANCE;
    } else {
        script->lastDistance = angle.distance;
    }
    // The reverse of Capture: the distance is split into a part in the plane, turned by the
    // heading, and a part along z. With pitch 0 and heading 0 the camera stands the full distance
    // along x.
    const float flat = angle.distance * std::cos(angle.pitch);
    position->x = lookAt->x + flat * std::cos(angle.heading);
    position->y = lookAt->y + flat * std::sin(angle.heading);
    position->z = lookAt->z - angle.distance * std::sin(angle.pitch) - script->heightOffset;
    *fov = script->fov < CINE_FOV_MIN || script->fov > CINE_FOV_OUT_MAX ? CINE_START_FOV : script->fov;
    // Adds its bit to what is there, so the caller must have set the flags beforehand, as
    // CinematicCliUpdate does.
    if (script->flags & CINE_FLAG_LOOK_AT_MOVING)
        *flags |= 2;
}

// Leaves the script alive but with nothing to do. Because the timed statements are cleared as
// well, CinematicCliUpdate ends the cinematic on its next call, and that last frame shows the
// start camera set below.
void CinePlayFinish(CinematicScript *script) {
    ASSERT(script);
    script->flags |= CINE_FLAG_ENDED;
    script->flags &= ~CINE_FLAG_LOOK_AT_MOVING;
    ArrayClear(script->angleEvents);
    ArrayClear(script->fovEvents);
    ArrayClear(script->lookAtEvents);
    ArrayClear(script->timedStatements);
    script->angle = script->startAngle;
    script->lookAt = script->startLookAt;
    script->fov = script->startFov;
}

void CinePlayRestoreSound(CinematicScript *script) {
    ASSERT(script);
    // Without a volume statement in the script there is nothing to put back, and CinePlayDestroy's
    // own fade is enough.
    if (!(script->flags & CINE_FLAG_VOLUMES_CHANGED))
        return;
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        SoundSetTypeVolume(type, script->savedTypeVolumes[type]);
        SoundFadeTypeVolume(type, 1.0f, 0);
    }
}

// The pointer leads into the shared caption buffer, so it must not be kept past the next voiced
// line or the end of the script.
const char16_t *CinePlayGetPendingCaption() {
    return s_pendingCaption.Count() ? s_pendingCaption.m_data : u"";
}
