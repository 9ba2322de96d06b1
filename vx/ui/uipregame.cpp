// The pregame screen and its scene (see uipregame.h).
#include "vx/ui/uipregame.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtrans.h"
#include "engine/model/model.h"
#include "engine/services/postproc/postproc.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/soundplay.h"
#include "vx/char/chardata.h"
#include "vx/chat/chatlog.h"
#include "vx/composite/composite.h"
#include "vx/download/dlfront.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/ui/account/actfrlogin.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uichsummary.h"
#include "vx/ui/ui.h"
#include "vx/ui/uichartype.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uistatus.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float FOV_DEFAULT = 1.3089970f; // 75 degrees
constexpr float FOV_CLOSE = 0.8726647f;   // 50 degrees
// Angles are in radians. A positive pitch raises the eye above its target, because z grows
// downwards; the mouse limits below are about -14 and 54 degrees.
constexpr float PITCH_SELECT = 0.0190058f;
constexpr float PITCH_SELECT_FIRST = 0.019f;
constexpr float PITCH_MIN = -0.24504423f;
constexpr float PITCH_MAX = 0.9424779f;
constexpr float DISTANCE_DEFAULT = 100.0f;
constexpr float DISTANCE_WIDE = 120.00001f;
constexpr float DISTANCE_CLOSE = 85.0f;
constexpr float ZOOM_MIN = 85.0f;
constexpr float ZOOM_MAX = 250.0f;
// Radians per unit of mouse movement, about 0.08 degrees: a movement of 100 turns the view by some
// 8 degrees.
constexpr float MOUSE_TURN = 0.0013962634f;
constexpr float MOUSE_ZOOM = 750.0f;
// Distance for one wheel step of 120. From 100, one step in gives 86.25, and the next stops at
// ZOOM_MIN because 72.5 lies below it.
constexpr float WHEEL_ZOOM = 13.75f;
constexpr float LOGIN_TURN = 0.01f;
constexpr float FAR_PLANE = 48000.0f;
constexpr float UNKNOWN_SIZE = 70.0f;
constexpr float OFFSET_LOGIN[2] = {-50.0f, 75.0f};
constexpr float OFFSET_HEIGHT = 35.0f;
constexpr float WIDE_VIEW_SHARE = 0.8f;
constexpr float RETRY_SECONDS = 1.0f;
constexpr float LOGIN_FADE_SECONDS = 0.25f;
// Up is negative z. Heights are therefore subtracted from z throughout the scene: a point 70 above
// the centre lies at centre.z - 70.
constexpr MathVec3 UP = {0, 0, -1.0f};
// Where the scene faces when its model gives no direction (the model
// system's own default facing): models are never placed facing nowhere.
constexpr MathVec3 SCENE_FORWARD = {0, 1.0f, 0};

constexpr u32 SCENE_MODELS = 9;
// File ids of the scene's models 3 to 11.
constexpr u32 SCENE_FILES[SCENE_MODELS] = {301007, 301072, 300852, 300851, 229360, 164377, 301069, 301016, 301026};
// Indices into both SCENE_FILES and Scene::models, so the order here must match the order of the
// file ids.
enum : u32 {
    MODEL_SCENE = 0,     // carries the centre's action point
    MODEL_HIGHLIGHT = 1, // at the highlighted character
    MODEL_LOW_CAPS = 2,
    MODEL_HIGH_CAPS = 3,
    MODEL_POST = 4, // takes the post-processing material
    MODEL_CENTRE = 5,
    MODEL_SKY = 6, // drawn with a rotation-only view
    MODEL_ALWAYS_A = 7,
    MODEL_ALWAYS_B = 8,
};
constexpr u32 MODEL_FLAGS = 34;
constexpr u32 MODEL_FLAGS_SKY = 162;
constexpr u32 ACTION_POINT_CENTRE = 36543;
constexpr u32 ACTION_POINT_HIGHLIGHT = 39456;
// Appearance slot 4 tells whether the word applies to a figure the scene
// can show: only values below APPEARANCE_APPLICABLE_BELOW do.
constexpr u32 APPEARANCE_SLOT_APPLICABLE = 4;
constexpr u32 APPEARANCE_APPLICABLE_BELOW = 3;
constexpr u32 ANIMATION_STAND = 0x8985FC38;
constexpr u32 POST_MATERIAL = 3;
constexpr u32 POST_TEXTURE_SLOT = 5;
constexpr u32 CAPS_BIT = 0x10000;
constexpr u32 CAPS_MIN_QUALITY = 2;

constexpr u32 MUSIC_FILE = 134812;
constexpr u32 INTRO_SOUND_FILE = 96693;
constexpr u32 INTRO_SOUND_FLAGS = 0x41;
constexpr u32 MUSIC_FLAGS = 0x43;
constexpr u32 TIMER_DEFERRED = 1;
constexpr u32 TIMER_MUSIC = 2;
constexpr u32 TIMER_AUTO_PLAY = 3;
// The automatic log-in's character is played this long after the
// character-select page first lists the account's characters, so that the
// player sees the screen before the game loads.
constexpr float AUTO_PLAY_SECONDS = 2.0f;
constexpr u32 FOG_COLOR = 0xff111523;
constexpr float FOG_NEAR = 1190.0f, FOG_FAR = 13503.0f;
constexpr float HAZE_NEAR = 4999.0f, HAZE_FAR = 5000.0f;
constexpr u32 PAGE_STYLES = 0x80;
constexpr u32 MOUSE_FLAGS = 0x26;
constexpr u32 STYLE_PREGAME = 0x40;
constexpr u32 KEY_FLAGS = 4;
constexpr u32 KEYS[] = {28, 29, 30, 31};
constexpr u32 NAME_CHARS = 20;
constexpr u32 COMPOSITE_KIND_HIDDEN_A = 17;
constexpr u32 COMPOSITE_KIND_HIDDEN_B = 19;
// The colour of starting equipment: none of the dye colours, so a random one.
constexpr u32 STARTER_COLOR_RANDOM = 14;

// Key light and the character light zone: colour bytes in memory order.
constexpr u8 KEY_COLOR[3] = {70, 73, 80};
constexpr float KEY_INTENSITY = 0.8f;
constexpr u8 KEY_SECOND_COLOR[3] = {99, 77, 52};
constexpr float KEY_SECOND_INTENSITY = 0.35f;
constexpr float KEY_ELEVATION = 0.27830899f;
constexpr float KEY_AZIMUTH = 1.0f;
constexpr u8 ZONE_COLOR_A[3] = {87, 146, 183};
constexpr float ZONE_INTENSITY_A = 0.5535540f;
constexpr u8 ZONE_SECOND_A[3] = {139, 85, 43};
constexpr float ZONE_SECOND_INTENSITY_A = 0.5035040f;
constexpr MathVec3 ZONE_DIRECTION_A = {-0.2632630f, -0.8018020f, -0.1771770f};
constexpr u8 ZONE_COLOR_B[3] = {70, 73, 80};
constexpr float ZONE_INTENSITY_B = 0.6182184f;
constexpr u32 LIGHT_DIRECTIONAL = 0;

// One place in the character list. The slot owns one reference to its model; a null model marks a
// place without a character, which PrepareCreationModel may take for the new one. The name is
// empty for such places and for the character being created.
struct Slot {
    UiChModel *model;
    char16_t name[NAME_CHARS];
};

// A character whose files are still coming: the summary's appearance word
// and components, copied.
struct Deferred {
    // An index into Scene::slots, not a pointer, which is why ReleaseSlotModel drops the waiting
    // entries of a slot before it gives up the model.
    u32 slot;
    u32 appearance;
    u32 compositeCount;
    UiChSummaryComponent composites[UI_CH_SUMMARY_COMPONENTS];
};

// The state of the one pregame screen, built by PregameOnCreate and torn down by PregameOnDestroy.
// The springs hold the camera: handlers set their targets, PregameOnAnimate moves the values
// towards them, and PregameOnDraw reads the values.
struct Scene {
    FrameId frame;
    // The character the automatic log-in named, until it is played (once,
    // after the character-select page's first relist); empty after a log-in
    // by hand.
    char16_t autoCharacter[NAME_CHARS];
    u32 autoPlayArmed;
    HGrLight keyLight;
    HGrTexture postMaterial;
    HModel models[SCENE_MODELS];
    SmoothDamp pitch;
    u32 cameraState;
    MathVec3 eye, target;
    SmoothDamp2 offset;
    SmoothDamp distance;
    SmoothDamp fov;
    float modelHeight;
    float modelExtents[2];
    SmoothDamp yaw;
    float windTime;
    // The slot of the character being created, or -1 while there is none. The slot indices further
    // down use -1 in the same way.
    i32 charCreation;
    MathVec3 centre, forward;
    i32 highlighted, savedHighlight;
    CArray<Slot> slots{5};
    i32 createSlot;
    CArray<Deferred> deferred{4};
    HGrLight zoneLights[2];
    HGrLightZone lightZone;
    // Work lists filled and emptied again within one animate or draw call. The first takes the
    // scene and the figures, the second the model with the post-processing material. Both must be
    // empty between calls, since their capacity is kept but their contents are not expected.
    CArray<HGrModel> lists[2]{CArray<HGrModel>{64}, CArray<HGrModel>{64}};
    // Client width over height, 0 until the first layout; HalfTanVertical takes 4:3 until then.
    float aspect;
};

Scene *s_scene;

// For code that runs only while the screen exists. Handlers that may be called before creation or
// after destruction test s_scene themselves instead.
Scene &Get() {
    if (!s_scene)
        AssertFail("s_scene", __FILE__, __LINE__);
    return *s_scene;
}

// A page that is already being destroyed counts as absent. This lets DestroyPage be called twice
// for one page, and lets a new page with the same code be created while the old one goes away.
FrameId Page(i32 code) {
    const FrameId page = s_scene ? FrameGetChild(s_scene->frame, code) : 0;
    return page && !FrameIsDestroying(page) ? page : 0;
}

void DestroyPage(i32 code) {
    if (const FrameId page = Page(code))
        FrameDestroy(page);
}

// The order of the tests matters, as several pages can exist at once: character select stays alive
// but hidden under the creation page, and the log-in page can still be fading out under character
// select. The page furthest along decides the state.
u32 UiStateOfPages() {
    if (Page(UI_PREGAME_CHILD_CHAR_TYPE))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (Page(UI_PREGAME_CHILD_CHAR_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (Page(UI_PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME;
}

u32 PerspectiveMode() {
    return ParamGetFlag(PARAM_FLAG_OLDFOV) ? GR_PERSPECTIVE_DIAGONAL : GR_PERSPECTIVE_VERTICAL;
}

// Only a vector of exactly zero length takes the fallback, which is returned as it is and so has
// to be a unit vector already.
MathVec3 Normalized(const MathVec3 &v, const MathVec3 &fallback) {
    if (MathVec3LengthSq(v) == 0)
        return fallback;
    MathVec3 out;
    MathVec3Normalize(&out, v);
    return out;
}

// Turns elevation and azimuth into a unit vector. With 0.278 and 1.0 radians this gives about
// (0.52, 0.81, 0.27).
MathVec3 KeyLightDirection() {
    const float c = std::cos(KEY_ELEVATION);
    return {c * std::cos(KEY_AZIMUTH), c * std::sin(KEY_AZIMUTH), std::sin(KEY_ELEVATION)};
}

void ApplyKeyLight(HGrLight light) {
    if (!light)
        return;
    GrLightSetColor(light, KEY_COLOR, KEY_INTENSITY);
    GrLightSetDirection(light, KeyLightDirection(), false);
    GrLightSetSecondColor(light, KEY_SECOND_COLOR, KEY_SECOND_INTENSITY);
}

HModel CreateSceneModel(u32 index) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(SCENE_FILES[index], name);
    const MathVec3 origin = {0, 0, 0};
    return ModelCreateEx(name, &origin, index == MODEL_SKY ? MODEL_FLAGS_SKY : MODEL_FLAGS, nullptr);
}

// The handle is given back at once, so the sound cannot be stopped or changed through it later. If
// no sound could be started, nothing happens.
void PlayFile(u32 fileId, u32 flags) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    if (HSound sound = SoundPlay(name, flags))
        HandleRelease(sound);
}

// The first position and second vector (flat, unit) of an action point.
bool ReadActionPoint(HModel model, u32 id, MathVec3 *position, MathVec3 *forward) {
    CArray<MathVec3> positions, seconds;
    if (model)
        ModelFindActionPoints(model, id, &positions, &seconds);
    // On failure the outputs are left untouched, and the caller has to supply its own position and
    // facing.
    if (!positions.Count() || !seconds.Count())
        return false;
    *position = positions[0];
    MathVec3 flat = seconds[0];
    // Dropping z keeps the facing horizontal, so a figure placed with it stands upright even where
    // the action point is tilted. A vector that pointed straight up or down becomes zero and takes
    // SCENE_FORWARD.
    flat.z = 0;
    *forward = Normalized(flat, SCENE_FORWARD);
    return true;
}

void PlaceCharacter(UiChModel *model) {
    const Scene &s = Get();
    model->SetPosition(s.centre, s.forward);
    // The sequence is set even for a figure that has no model yet; starting it needs the model,
    // hence the test after this.
    model->SetSequenceIds(UI_CH_MODEL_SEQUENCE_STAND, 1, &ANIMATION_STAND);
    if (model->GetModel())
        model->StartSequence(UI_CH_MODEL_SEQUENCE_STAND, 0);
}

// The slot the camera frames: the highlighted character, or the slot chosen for creation while
// nothing is highlighted. May be -1, which SlotModel accepts.
i32 FocusSlot() {
    const Scene &s = Get();
    return s.highlighted >= 0 ? s.highlighted : s.createSlot;
}

// Accepts any index, including -1 and one past the end after the list has shrunk, and answers null
// for it as for a slot without a model. The reference stays with the slot.
UiChModel *SlotModel(i32 slot) {
    const Scene &s = Get();
    return slot >= 0 && (u32)slot < s.slots.Count() ? s.slots[slot].model : nullptr;
}

// Moves the highlight model to the character's action point.
void MoveHighlight(UiChModel *model) {
    Scene &s = Get();
    // Used when there is no figure or it lacks the action point, so the highlight model always
    // gets a valid place and direction.
    MathVec3 position = {0, 0, -60.0f}, second = {0, 1.0f, 0};
    CArray<MathVec3> positions, seconds;
    if (model)
        model->FindActionPoints(ACTION_POINT_HIGHLIGHT, &positions, &seconds);
    if (positions.Count() && seconds.Count()) {
        position = positions[0];
        second = seconds[0];
        second.z = 0;
        second = Normalized(second, {0, 1.0f, 0});
    }
    if (s.models[MODEL_HIGHLIGHT])
        ModelSetPositionForward(s.models[MODEL_HIGHLIGHT], position, second);
}

// The vertical half-tangent of a field of view in the scene's projection.
float HalfTanVertical(float fov) {
    // No layout has arrived while the aspect is 0, so 4:3 stands in rather than a degenerate view.
    const float aspect = s_scene && s_scene->aspect > 0 ? s_scene->aspect : 4.0f / 3.0f;
    // The scene's angles are diagonal ones for a 4:3 picture. In vertical mode the angle is
    // converted for that fixed shape, so the window's own aspect does not enter here.
    if (PerspectiveMode() == GR_PERSPECTIVE_VERTICAL)
        return std::tan(GrPerspectiveConvertFov(fov, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL,
                                                GR_PERSPECTIVE_VERTICAL) / 2);
    const float limited = MathMin(aspect, GR_PERSPECTIVE_MAX_ASPECT);
    // The half diagonal is the half height times sqrt(aspect squared + 1). For 75 degrees at 4:3,
    // tan(37.5 degrees) is 0.767, and divided by 1.667 it gives 0.46, a vertical view of about 49
    // degrees.
    return std::tan(fov / 2) / std::sqrt(limited * limited + 1);
}

// The camera of the spring targets, with the offset given.
void TargetCamera(const float offset[2], MathVec3 *eye, MathVec3 *target) {
    const Scene &s = Get();
    UiPregameComputeCamera(s.yaw.target, s.pitch.target, s.distance.target, offset, s.centre, eye, target);
}

// The screen's up: the scene's up made perpendicular to the view.
MathVec3 ScreenUp(const MathVec3 &forward) {
    // Takes away the part of UP that runs along the view. Looking straight up or down leaves
    // nothing, and the fallback is used; the mouse's pitch limits stay well short of that.
    const float along = forward.x * UP.x + forward.y * UP.y + forward.z * UP.z;
    return Normalized({UP.x - along * forward.x, UP.y - along * forward.y, UP.z - along * forward.z}, {0, 0, -1.0f});
}

float Clamp(float v, float low, float high) {
    return v < low ? low : v > high ? high : v;
}

// A point of the screen's vertical centre line (y in -1..1) at unit depth
// in front of the eye looking at the target.
MathVec3 ScreenPoint(const MathVec3 &eye, const MathVec3 &target, float y, float halfTan) {
    const MathVec3 forward = Normalized({target.x - eye.x, target.y - eye.y, target.z - eye.z}, {0, 1.0f, 0});
    const MathVec3 up = ScreenUp(forward);
    // At unit depth the half tangent is the distance from the middle of the screen to its upper
    // edge, so y = 1 is the top edge and y = -1 the bottom edge.
    const float k = y * halfTan;
    return {eye.x + forward.x + up.x * k, eye.y + forward.y + up.y * k, eye.z + forward.z + up.z * k};
}

void FreeDeferred() {
    ArrayTruncate(Get().deferred, 0);
}

// Forgets what still waits for a slot, so that a later retry cannot dress whoever takes the slot
// next.
void DropDeferredOf(u32 slot) {
    Scene &s = Get();
    for (u32 i = 0; i < s.deferred.Count();) {
        if (s.deferred[i].slot == slot)
            ArrayRemoveOrdered(s.deferred, i);
        else
            ++i;
    }
    // The timer runs only while entries wait. UiPregameLoadModel relies on this: it starts the
    // timer just when it adds the first entry.
    if (!s.deferred.Count())
        FrameKillTimer(s.frame, TIMER_DEFERRED);
}

// Empties a slot but leaves it in the list, so the other slots keep their indices. Callers that
// want the place gone remove it from the array afterwards.
void ReleaseSlotModel(u32 slot) {
    Scene &s = Get();
    if (slot >= s.slots.Count())
        AssertFail("slot < m_charSlots.Count()", __FILE__, __LINE__);
    DropDeferredOf(slot);
    if (s.slots[slot].model)
        s.slots[slot].model->Release();
    s.slots[slot].model = nullptr;
}

void ReleaseAllSlots() {
    Scene &s = Get();
    for (u32 i = 0; i < s.slots.Count(); ++i)
        if (s.slots[i].model)
            ReleaseSlotModel(i);
    ArrayTruncate(s.slots, 0);
}

void SetHighlight(i32 slot) {
    Scene &s = Get();
    // Highlighting the same slot again does nothing: neither the camera nor the page is told a
    // second time.
    if (slot == s.highlighted)
        return;
    // Has to be stored before the offset is updated, because UiPregameUpdateOffset finds the
    // figure to frame through FocusSlot.
    s.highlighted = slot;
    MoveHighlight(SlotModel(slot));
    UiPregameUpdateOffset(1);
    if (const FrameId select = Page(UI_PREGAME_CHILD_CHAR_SELECT)) {
        // The page knows characters by name and not by slot, so it gets the slot's name, or null
        // when the highlight is taken away.
        const char16_t *name = slot >= 0 && (u32)slot < s.slots.Count() ? s.slots[slot].name : nullptr;
        FrameSendMessage(select, UI_CHAR_SELECT_MSG_SET_HIGHLIGHT, (void *)name, nullptr);
    }
}

void ClearHighlight() {
    SetHighlight(-1);
}

i32 FindSlot(const char16_t *name) {
    const Scene &s = Get();
    // The test of the name in the loop condition makes a null name find nothing.
    for (u32 i = 0; name && i < s.slots.Count(); ++i)
        if (!StrCmp(s.slots[i].name, name, NAME_CHARS))
            return (i32)i;
    return -1;
}

void RegisterKeys(FrameId frame) {
    for (u32 key : KEYS)
        FrameRegisterKey(frame, key, KEY_FLAGS);
}

// Also used by StartCreation, so the creation page opens on the log-in view. Yaw gets no target
// here, since PregameOnAnimate keeps turning it for as long as this state lasts.
void CameraToLogin() {
    Scene &s = Get();
    s.cameraState = UI_PREGAME_CAMERA_LOGIN;
    s.pitch.target = 0;
    s.distance.target = DISTANCE_DEFAULT;
    s.fov.target = FOV_DEFAULT;
    UiPregameUpdateOffset(1);
}

// The common end of showing character select.
void TurnToCharSelect() {
    Scene &s = Get();
    s.fov.target = FOV_DEFAULT;
    // Only on coming from the log-in view are turn, tilt and distance reset; from any other view
    // the player's own settings are kept. The test must come before the state is overwritten
    // below.
    if (s.cameraState == UI_PREGAME_CAMERA_LOGIN) {
        s.pitch.target = PITCH_SELECT_FIRST;
        s.distance.target = DISTANCE_DEFAULT;
        s.yaw.target = 0;
    }
    s.cameraState = UI_PREGAME_CAMERA_CHAR_SELECT;
    UiPregameUpdateOffset(1);
}

void BackToCharSelect(FrameId frame) {
    // The creation page has to go first: while it exists, UiStateOfPages still reports character
    // creation.
    DestroyPage(UI_PREGAME_CHILD_CHAR_TYPE);
    RegisterKeys(frame);
    if (const FrameId select = Page(UI_PREGAME_CHILD_CHAR_SELECT)) {
        i32 slot = -1;
        // The page answers with a slot index. It keeps -1 if it has none to give, and SlotModel
        // then yields null.
        FrameSendMessage(select, UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT, nullptr, &slot);
        if (UiChModel *model = SlotModel(slot))
            model->MakeCurrent();
        FrameShow(select, 1);
        FrameEnable(select, 1);
    }
    TurnToCharSelect();
}

// Takes the screen back to the log-in page from either later page. The page styles are passed
// through to the new log-in page, so a leave request can add its own bit.
void LogOut(FrameId frame, u32 pageStyles) {
    Scene &s = Get();
    if (Page(UI_PREGAME_CHILD_CHAR_TYPE)) {
        DestroyPage(UI_PREGAME_CHILD_CHAR_SELECT);
        DestroyPage(UI_PREGAME_CHILD_CHAR_TYPE);
    }
    // Both timers are stopped and the automatic character is forgotten, so nothing left over from
    // this account acts on the next one.
    FrameKillTimer(frame, TIMER_DEFERRED);
    FrameKillTimer(frame, TIMER_AUTO_PLAY);
    s.autoCharacter[0] = 0;
    s.autoPlayArmed = 0;
    FreeDeferred();
    FrameUnregisterAllKeys(frame);
    DestroyPage(UI_PREGAME_CHILD_CHAR_SELECT);
    // Done while the slots still exist, as moving the highlight and the camera looks up figures in
    // them. The page has been destroyed by now and gets no message.
    ClearHighlight();
    s.charCreation = -1;
    ReleaseAllSlots();
    ChatLogClear();
    GcLogout();
    // The log-in page faded out at the log-in may still be there: one page
    // per control code.
    DestroyPage(UI_PREGAME_CHILD_LOGIN);
    FrameCreate(frame, pageStyles, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, nullptr, u"Login");
    CameraToLogin();
    FrameBroadcast(UI_MSG_PREGAME_CREATED, nullptr, nullptr);
}

void AddSlot(const UiPregameCharacterEntry *entry) {
    Scene &s = Get();
    Slot slot = {};
    // An entry without a record or a figure still takes a place in the list, which leaves a free
    // slot for a character to be created in.
    if (!entry || !entry->record || !entry->model) {
        ArrayAdd(s.slots, slot);
        return;
    }
    slot.model = entry->model;
    // The slot's own reference, given back by ReleaseSlotModel or PregameOnDestroy. From here on
    // the figure stays in its slot even if the summary below is refused, so the character keeps
    // its name and place.
    slot.model->AddRef();
    StrCopy(slot.name, entry->record->characterName, NAME_CHARS);
    const u32 index = ArrayAdd(s.slots, slot);
    PlaceCharacter(slot.model);
    // The record is the server's: a summary that does not fit the record or
    // does not decode leaves the slot without a figure.
    char name[NAME_CHARS * 3 + 1];
    StrToUtf8(name, s.slots[index].name, sizeof(name));
    const u32 bytes = entry->record->summaryBytes;
    if (bytes > UI_CH_SUMMARY_MAX_BYTES) {
        LogMsg(2, "Character summary of '%s' is %u bytes, more than a record holds", name, bytes);
        return;
    }
    UiChSummary summary;
    if (!summary.Update(bytes, entry->record->summary, nullptr)) {
        LogMsg(2, "Character summary invalid for '%s'.  Please log in with this character to correct the problem.",
               name);
        return;
    }
    // An appearance the scene cannot show is replaced by 0, while the components of the summary
    // are still loaded.
    const bool applicable = CharDataAppearanceUnpack(APPEARANCE_SLOT_APPLICABLE, summary.m_appearance) <
                            APPEARANCE_APPLICABLE_BELOW;
    slot.model->SetAppearance(applicable ? summary.m_appearance : 0);
    UiPregameLoadModel(index, &summary);
}

// Opens the creation page over character select, which is only hidden, so BackToCharSelect can
// show it again with its state. The model itself is not made until PrepareCreationModel.
void StartCreation(FrameId frame, u32 slot) {
    Scene &s = Get();
    if (slot >= s.slots.Count())
        AssertFail("slot < m_charSlots.Count()", __FILE__, __LINE__);
    if (const FrameId select = Page(UI_PREGAME_CHILD_CHAR_SELECT)) {
        FrameEnable(select, 0);
        FrameShow(select, 0);
    }
    s.createSlot = (i32)slot;
    FrameCreate(frame, PAGE_STYLES, UI_PREGAME_CHILD_CHAR_TYPE, UiCharTypePageProc, nullptr, u"CharType");
    CameraToLogin();
    ClearHighlight();
}

void PrepareCreationModel() {
    Scene &s = Get();
    if (s.createSlot < 0)
        return;
    for (i32 code : {UI_PREGAME_CHILD_CHAR_TYPE, UI_PREGAME_CHILD_CHAR_SELECT})
        if (const FrameId page = Page(code)) {
            FrameEnable(page, 0);
            FrameShow(page, 0);
        }
    // A creation already under way is kept, so a repeated request hides the pages again but makes
    // no second model.
    if (s.charCreation >= 0)
        return;
    i32 slot = s.createSlot;
    // The chosen slot may hold a character already; then the first free one is taken. With
    // characters in slots 0 to 2 and slot 3 empty, a request for slot 0 ends up in slot 3. With no
    // free slot at all the assertion below fails.
    if (SlotModel(slot)) {
        slot = -1;
        for (u32 i = 0; i < s.slots.Count(); ++i)
            if (!s.slots[i].model) {
                slot = (i32)i;
                break;
            }
    }
    if (slot < 0)
        AssertFail("m_charCreation != (unsigned)-1", __FILE__, __LINE__);
    UiChModel *model = UiChModel::Create();
    model->MakeCurrent();
    PlaceCharacter(model);
    // The reference from Create passes to the slot, so there is no AddRef here as there is in
    // AddSlot.
    s.slots[slot].model = model;
    s.slots[slot].name[0] = 0;
    s.charCreation = slot;
    ClearHighlight();
}

// Null means that no creation is under way, which callers have to expect. A creation whose slot
// has lost its model is a broken invariant and asserts.
UiChModel *CreationModel() {
    const Scene &s = Get();
    UiChModel *model = SlotModel(s.charCreation);
    if (s.charCreation >= 0 && !model)
        AssertFail("m_charSlots[m_charCreation].model", __FILE__, __LINE__);
    return model;
}

// Goes one step back from the model being created. If the creation page still exists, it is shown
// again and the model is thrown away; if it is gone, the way back is to character select.
void ReturnFromCreation(FrameId frame) {
    Scene &s = Get();
    if (const FrameId type = Page(UI_PREGAME_CHILD_CHAR_TYPE)) {
        FrameShow(type, 1);
        FrameEnable(type, 1);
        if (s.charCreation >= 0 && SlotModel(s.charCreation))
            ReleaseSlotModel((u32)s.charCreation);
        s.charCreation = -1;
    } else {
        BackToCharSelect(frame);
    }
    ClearHighlight();
}

// The creation model's screen extent from its height to its extent.
void CreationExtent(float out[2]) {
    out[0] = out[1] = 0;
    UiChModel *model = CreationModel();
    if (!model)
        return;
    Scene &s = Get();
    float height, extents[2];
    model->GetBounds(extents, &height);
    MathVec3 eye, target;
    TargetCamera(s.offset.target, &eye, &target);
    const MathVec3 forward = Normalized({target.x - eye.x, target.y - eye.y, target.z - eye.z}, {0, 1.0f, 0});
    const MathVec3 up = ScreenUp(forward);
    const float halfTan = HalfTanVertical(s.fov.target);
    float ys[2];
    // The top of the figure and its lower extent as z values, subtracted because up is negative.
    const float depths[2] = {s.centre.z - height, s.centre.z - extents[0]};
    for (u32 i = 0; i < 2; ++i) {
        const MathVec3 d = {s.centre.x - eye.x, s.centre.y - eye.y, depths[i] - eye.z};
        const float z = d.x * forward.x + d.y * forward.y + d.z * forward.z;
        const float y = d.x * up.x + d.y * up.y + d.z * up.z;
        // Dividing by depth and half tangent gives the screen position: 23 above the view axis at
        // depth 100 with a half tangent of 0.46 is 23 / 46 = 0.5, halfway to the top edge. A point
        // level with or behind the eye has no position and counts as 0.
        ys[i] = z > 0 && halfTan > 0 ? y / (z * halfTan) : 0;
    }
    out[0] = MathMin(ys[0], ys[1]);
    out[1] = MathMax(ys[0], ys[1]);
}

// Whether every data file of the item composites is in the archive; the
// files go to `files` when given.
bool ItemFilesPresent(const UiChSummaryComponent *composites, u32 count, CArray<u32> *files) {
    CArray<u32> items, needed;
    for (u32 i = 0; i < count; ++i)
        if (CompositeIsItem(composites[i].compositeId))
            ArrayAdd(items, composites[i].compositeId);
    if (items.Count())
        CompositeGetManifestFiles(items.Count(), items.m_data, &needed);
    bool present = true;
    // A file id of 0 counts as missing. After the first missing file the remaining ones are no
    // longer looked up.
    for (u32 i = 0; i < needed.Count(); ++i)
        present = present && needed[i] && FileExists(nullptr, needed[i], 0);
    if (files)
        ArrayAddRange(*files, needed.m_data, needed.Count());
    return present;
}

// Dresses the characters whose files have arrived since the last try and leaves the others
// waiting, in order. An entry is removed once its files are there, even when its slot has no
// figure to dress.
void ApplyDeferred(FrameId frame) {
    Scene &s = Get();
    for (u32 i = 0; i < s.deferred.Count();) {
        const Deferred &d = s.deferred[i];
        if (!ItemFilesPresent(d.composites, d.compositeCount, nullptr)) {
            ++i;
            continue;
        }
        UiChModel *model = SlotModel((i32)d.slot);
        if (model && model->GetComposite()) {
            // Takes off the starter equipment that UiPregameLoadModel put on for the wait, so that
            // it does not mix with the character's own.
            model->ClearComponents();
            for (u32 c = 0; c < d.compositeCount; ++c)
                if (CompositeIsItem(d.composites[c].compositeId))
                    model->SetComponent(d.composites[c].compositeId, d.composites[c].color, d.composites[c].third);
        }
        ArrayRemoveOrdered(s.deferred, i);
    }
    // The timer was stopped before this call, so it must be set again as long as something waits.
    if (s.deferred.Count())
        FrameSetTimer(frame, TIMER_DEFERRED, RETRY_SECONDS);
}

void Zoom(float delta) {
    Scene &s = Get();
    if (!(UiPregameMousePermission(s.cameraState) & UI_PREGAME_MOUSE_ZOOM))
        return;
    const float d = Clamp(s.distance.value + delta, ZOOM_MIN, ZOOM_MAX);
    // Setting value and target together makes the zoom immediate; with the target alone the spring
    // would trail behind the input.
    s.distance.value = s.distance.target = d;
}

void PregameOnMouseMove(const FrameMsgMouse &mouse) {
    Scene &s = Get();
    const u32 allowed = UiPregameMousePermission(s.cameraState);
    // Button bit 2 turns and tilts, bit 1 zooms. With both held, turning wins.
    if (mouse.buttons & 2) {
        if (allowed & UI_PREGAME_MOUSE_YAW) {
            float yaw = s.yaw.value + mouse.x * MOUSE_TURN;
            // Keeps the yaw within half a turn of 0, so that a later target of 0 is reached the
            // short way round. For example, 3.2 becomes about -3.08.
            while (yaw > PI)
                yaw -= 2 * PI;
            while (yaw < -PI)
                yaw += 2 * PI;
            s.yaw.value = s.yaw.target = yaw;
        }
        if (allowed & UI_PREGAME_MOUSE_PITCH) {
            const float pitch = Clamp(s.pitch.value - mouse.y * MOUSE_TURN, PITCH_MIN, PITCH_MAX);
            s.pitch.value = s.pitch.target = pitch;
        }
    } else if (mouse.buttons & 1) {
        Zoom(-mouse.y * MOUSE_ZOOM);
    }
}

void PregameOnAnimate(float t) {
    Scene &s = Get();
    if (UiChModel *model = SlotModel(FocusSlot())) {
        float height, extents[2];
        model->GetBounds(extents, &height);
        // A figure's bounds change as its parts load, so the highlight and the camera follow. The
        // tolerance of 1 keeps small changes from moving the view every frame.
        if (std::fabs(height - s.modelHeight) > 1.0f) {
            MoveHighlight(model);
            UiPregameUpdateOffset(1);
        }
    }
    ApplyKeyLight(s.keyLight);
    if (s.cameraState == UI_PREGAME_CAMERA_LOGIN) {
        // The slow turn of the log-in view, moved directly in value and target so that the spring
        // has nothing left to do. At 0.01 per unit of time a full circle takes about 628 of them.
        float yaw = s.yaw.value + t * LOGIN_TURN;
        if (yaw > PI)
            yaw -= 2 * PI;
        s.yaw.value = s.yaw.target = yaw;
    }
    MathSmoothDamp(&s.pitch, t);
    MathSmoothDamp2(&s.offset, t);
    MathSmoothDamp(&s.distance, t);
    MathSmoothDamp(&s.fov, t);
    MathSmoothDamp(&s.yaw, t);
    CompositeUpdatePending();
    ModelSystemUpdate(t);
    PostProcSetFade(0.5f, 1);
    PostProcUpdate(t);
    // All figures are advanced and lit here, including those that are not drawn. The list only
    // carries their models to the light zone and is emptied again, because PregameOnDraw fills it
    // from the start.
    CArray<HGrModel> &list = s.lists[0];
    for (u32 i = 0; i < s.slots.Count(); ++i)
        if (s.slots[i].model)
            s.slots[i].model->Update(t, &list);
    GrModelsSetLightZone(list.Count(), list.m_data, s.lightZone);
    ArrayTruncate(list, 0);
}

// Skips models that do not exist or are not built yet, so the scene can be drawn while parts of it
// are still loading.
void UpdateInto(HModel model, float t, CArray<HGrModel> *list) {
    if (model && ModelIsBuilt(model))
        ModelUpdate(model, t, list, 0);
}

// Draws one frame: camera and listener first, then the models gathered into the two lists under
// the matching view, then both lists rendered in one go. Every pushed transform and the fog are
// popped again at the end.
void PregameOnDraw(float t) {
    Scene &s = Get();
    s.windTime += t;
    const float w = s.windTime;
    // Two sines at unrelated rates give a direction that wanders without an obvious repeat.
    // Normalizing it before the factor of 5.6 keeps the strength constant while the direction
    // changes.
    MathVec3 wind = Normalized({std::sin(2.223f * w), std::sin(3.223f * w + 0.1243123f), 0}, {1.0f, 0, 0});
    ModelSetWind({wind.x * 5.6f, wind.y * 5.6f, 0});
    UiPregameComputeCamera(s.yaw.value, s.pitch.value, s.distance.value, s.offset.value, s.centre, &s.eye, &s.target);
    const MathVec3 look = Normalized({s.target.x - s.eye.x, s.target.y - s.eye.y, s.target.z - s.eye.z}, {0, 1, 0});
    SoundSetListener(s.eye, look);
    GrDeviceFlush(nullptr);

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(s.frame, s.fov.value, FAR_PLANE, PerspectiveMode());
    HGrTexture post = PostProcGetMaterial(POST_MATERIAL);
    // The texture is set on the model only when the material has changed, not on every frame.
    if (post != s.postMaterial) {
        s.postMaterial = post;
        if (s.models[MODEL_POST])
            ModelSetTexture(s.models[MODEL_POST], POST_TEXTURE_SLOT, post);
    }
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, s.eye, s.target, UP);
    ModelPushView(s.eye.x, s.eye.y, s.eye.z, look.x, look.y, look.z);

    CArray<HGrModel> &first = s.lists[0];
    CArray<HGrModel> &second = s.lists[1];
    UpdateInto(s.models[MODEL_SCENE], t, &first);
    if (post)
        UpdateInto(s.models[MODEL_POST], t, &second);
    const u32 caps = GrDeviceGetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_CAPS);
    const u32 quality = GrDeviceGetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_QUALITY);
    const bool capable = (caps & CAPS_BIT) && quality >= CAPS_MIN_QUALITY;
    UpdateInto(s.models[capable ? MODEL_HIGH_CAPS : MODEL_LOW_CAPS], t, &first);
    UpdateInto(s.models[MODEL_ALWAYS_A], t, &first);
    UpdateInto(s.models[MODEL_ALWAYS_B], t, &first);
    if (UiChModel *highlighted = SlotModel(s.highlighted)) {
        UpdateInto(s.models[MODEL_CENTRE], t, &first);
        UpdateInto(s.models[MODEL_HIGHLIGHT], t, &first);
        // Marks where the character's own models begin in the list, so the light zone is applied
        // to them and not to the scenery before them.
        const u32 before = first.Count();
        highlighted->GetModels(&first);
        GrModelsSetLightZone(first.Count() - before, first.m_data + before, s.lightZone);
    }
    // Has to happen while the scene's real view is set, because the view is replaced below for the
    // sky.
    GrModelsSetFrustum(first.Count(), first.m_data);
    GrModelsSetFrustum(second.Count(), second.m_data);

    // The sky is added last, so everything from this index on belongs to it and can get its own
    // frustum.
    const u32 sceneCount = first.Count();
    UpdateInto(s.models[MODEL_SKY], t, &first);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Looking from the origin along the same direction leaves out the eye's position. The sky
    // turns with the camera but never comes nearer.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, look, UP);
    if (first.Count() > sceneCount)
        GrModelsSetFrustum(first.Count() - sceneCount, first.m_data + sceneCount);

    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, &FOG_COLOR, FOG_NEAR, FOG_FAR);
    GrDeviceSetHaze(nullptr, HAZE_NEAR, HAZE_FAR);
    const u32 depth = 0;
    GrDeviceClear(nullptr, 2, &depth);
    PostProcRender(&first, &second, 1, &FOG_COLOR);
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    ArrayTruncate(first, 0);
    ArrayTruncate(second, 0);
}

// Sets the screen up in an order that matters: springs before the first animate step, and the
// scene's centre before any page, since showing a page already computes camera targets from it.
void PregameOnCreate(FrameId frame, const char16_t *accountName) {
    if (s_scene)
        AssertFail("!s_scene", __FILE__, __LINE__);
    s_scene = new (MemAlloc(sizeof(Scene), 0, __FILE__, __LINE__)) Scene{};
    Scene &s = *s_scene;
    s.frame = frame;
    // The first member is the smoothing time, by which MathSmoothDamp divides, so it must not stay
    // at the zero it was initialized with. Value and target start equal with no velocity, so the
    // camera begins at rest.
    s.pitch = {1.0f, 0, 0, 0};
    s.offset = {1.0f, {OFFSET_LOGIN[0], OFFSET_LOGIN[1]}, {OFFSET_LOGIN[0], OFFSET_LOGIN[1]}, {0, 0}};
    s.distance = {1.0f, DISTANCE_DEFAULT, DISTANCE_DEFAULT, 0};
    s.fov = {1.0f, FOV_DEFAULT, FOV_DEFAULT, 0};
    s.yaw = {1.0f, 0, 0, 0};
    s.modelHeight = s.modelExtents[0] = s.modelExtents[1] = UNKNOWN_SIZE;
    s.charCreation = s.highlighted = s.savedHighlight = s.createSlot = -1;

    SoundStopAll(500);
    FrameSetStateFlag4000(frame, 0);
    FrameSubscribe(frame, FRAME_MSG_ANIMATE);
    FrameSubscribe(frame, FRAME_MSG_CACHE_DRAW);
    FrameSetMouseFlags(frame, MOUSE_FLAGS, 0);
    ModelPushView(0, 0, 0, 0, 1.0f, 0);
    ModelSetEffectsLevel(1);

    for (u32 i = 0; i < SCENE_MODELS; ++i)
        s.models[i] = CreateSceneModel(i);
    s.keyLight = GrLightCreate(LIGHT_DIRECTIONAL, KEY_COLOR, KEY_INTENSITY);
    ApplyKeyLight(s.keyLight);
    s.lightZone = GrLightZoneCreate(0);
    s.zoneLights[0] = GrLightCreateInZone(s.lightZone, LIGHT_DIRECTIONAL, ZONE_COLOR_A, ZONE_INTENSITY_A);
    GrLightSetSecondColor(s.zoneLights[0], ZONE_SECOND_A, ZONE_SECOND_INTENSITY_A);
    GrLightSetDirection(s.zoneLights[0], ZONE_DIRECTION_A, false);
    s.zoneLights[1] = GrLightCreateInZone(s.lightZone, LIGHT_DIRECTIONAL, ZONE_COLOR_B, ZONE_INTENSITY_B);
    GrLightSetDirection(s.zoneLights[1], KeyLightDirection(), false);

    PostProcReset();
    PostProcSetFade(0.5f, 1);

    // The scene model is updated once with no time passing before its action point is read.
    // Whatever that put into the list is dropped again.
    UpdateInto(s.models[MODEL_SCENE], 0, &s.lists[0]);
    ArrayTruncate(s.lists[0], 0);
    if (!ReadActionPoint(s.models[MODEL_SCENE], ACTION_POINT_CENTRE, &s.centre, &s.forward)) {
        s.centre = {0, 0, 0};
        s.forward = SCENE_FORWARD;
    }
    if (s.models[MODEL_CENTRE])
        ModelSetPositionForward(s.models[MODEL_CENTRE], s.centre, s.forward);

    // With an account name the screen starts at the log-in page; without one it goes straight to
    // character select.
    if (accountName && accountName[0])
        FrameCreate(frame, PAGE_STYLES, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, (void *)accountName, u"Login");
    else
        UiPregameShowCharSelect(frame);

    if (const FrameId status = FrameCreate(frame, 0, UI_PREGAME_CHILD_DOWNLOAD_STATUS, DnStatProc, nullptr,
                                           u"DnStat"))
        FrameSetLayer(status, 1);
    FrameSetForm(frame, u"UiPregame");

    const u32 music = MUSIC_FILE;
    DownloadRequestFiles(1, &music, DOWNLOAD_FLAG_HIGH_PRIORITY | DOWNLOAD_FLAG_CANCELABLE);
    PlayFile(INTRO_SOUND_FILE, INTRO_SOUND_FLAGS);
    // Fires as soon as possible. The timer handler then tries once a second until the music file
    // has arrived.
    FrameSetTimer(frame, TIMER_MUSIC, 0);
    FrameSubscribe(frame, UI_MSG_TRAVEL_DECLINED);
    FrameSubscribe(frame, UI_MSG_LEAVE_REQUESTED);
}

// Gives back every reference the scene holds. The slots' models are released directly, because
// ReleaseSlotModel would also work on the waiting entries and stop a timer of the frame.
void PregameOnDestroy() {
    Scene *s = s_scene;
    if (!s)
        return;
    ModelSetEffectsLevel(0);
    for (HModel &model : s->models)
        if (model)
            HandleRelease(model);
    for (HGrLight &light : s->zoneLights)
        if (light)
            HandleRelease(light);
    if (s->lightZone)
        HandleRelease(s->lightZone);
    for (Slot &slot : s->slots)
        if (slot.model)
            slot.model->Release();
    if (s->keyLight)
        HandleRelease(s->keyLight);
    // The scene was constructed in place in memory from MemAlloc, so the destructor is called by
    // hand before the memory is freed. The arrays free their storage in it.
    s->~Scene();
    MemFree(s);
    s_scene = nullptr;
}

// The page's first list (its notification 9, or its first card where the
// page sends none) starts the wait before the automatic log-in's character
// is played.
void ArmAutoPlay(FrameId frame) {
    Scene &s = Get();
    // Armed once for each log-in: further lists or cards would otherwise start the wait anew each
    // time.
    if (!s.autoCharacter[0] || s.autoPlayArmed)
        return;
    s.autoPlayArmed = 1;
    FrameSetTimer(frame, TIMER_AUTO_PLAY, AUTO_PLAY_SECONDS);
}

// Notifications of the pages: handled here, or passed to the game frame
// under its own ids.
void PregameOnNotify(FrameId frame, const FrameMsgNotify &notify) {
    switch (notify.childCode) {
    case UI_PREGAME_CHILD_LOGIN: {
        // Pairs of the page's notification id and the id under which the game frame gets it. Ids
        // not listed here go no further.
        static const u32 MAP[][2] = {{6, 11}, {7, 6}, {8, 9}};
        for (const auto &m : MAP)
            if (notify.notifyId == m[0])
                FrameNotifyParent(frame, m[1], notify.param1, 0);
        break;
    }
    case UI_PREGAME_CHILD_CHAR_SELECT:
        switch (notify.notifyId) {
        case 6:
            FrameNotifyParent(frame, 7, 0, 0);
            break;
        case 7:
            ArmAutoPlay(frame);
            AddSlot((const UiPregameCharacterEntry *)notify.param1);
            break;
        case 8:
            StartCreation(frame, (u32)notify.param1);
            break;
        case 9:
            // The page is about to list its characters again, one notification 7 each. The
            // highlight goes first, while the slots it refers to still exist.
            ClearHighlight();
            ReleaseAllSlots();
            ArmAutoPlay(frame);
            break;
        case 10: {
            const i32 slot = FindSlot((const char16_t *)notify.param1);
            if (slot >= 0) {
                // The highlight must not point to a figure that is about to be released.
                if (slot == Get().highlighted)
                    ClearHighlight();
                ReleaseSlotModel((u32)slot);
                ArrayRemoveOrdered(Get().slots, (u32)slot);
            }
            break;
        }
        case 11:
            LogOut(frame, PAGE_STYLES);
            break;
        case 12:
            FrameNotifyParent(frame, 10, notify.param1, 0);
            break;
        case 13: {
            // Two names one after the other, each in a field of NAME_CHARS: the present name
            // first, the new one from offset 20 on.
            const char16_t *names = (const char16_t *)notify.param1;
            const i32 slot = names ? FindSlot(names) : -1;
            if (slot >= 0)
                StrCopy(Get().slots[slot].name, names + NAME_CHARS, NAME_CHARS);
            break;
        }
        case 14:
            FrameNotifyParent(frame, 12, notify.param1, 0);
            break;
        case 15:
            // A name that is null or not in the list gives -1 and so takes the highlight away.
            SetHighlight(FindSlot((const char16_t *)notify.param1));
            break;
        case 16:
            FrameNotifyParent(frame, 13, notify.param1, 0);
            break;
        default:
            break;
        }
        break;
    case UI_PREGAME_CHILD_CHAR_TYPE:
        if (notify.notifyId == 6)
            BackToCharSelect(frame);
        else if (notify.notifyId == 7)
            FrameNotifyParent(frame, 14, notify.param1, 0);
        break;
    default:
        break;
    }
}

// Hides or shows the page that is current now. For character select the highlight is put aside on
// hiding and restored on showing, so the calls have to alternate: a second hide in a row would
// save -1.
void ShowCurrentPage(u32 show) {
    Scene &s = Get();
    const u32 state = UiStateOfPages();
    i32 code = -1;
    if (state == UI_STATE_PREGAME_LOGIN)
        code = UI_PREGAME_CHILD_LOGIN;
    else if (state == UI_STATE_PREGAME_CHAR_SELECT)
        code = UI_PREGAME_CHILD_CHAR_SELECT;
    else if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE)
        code = UI_PREGAME_CHILD_CHAR_TYPE;
    const FrameId page = code >= 0 ? Page(code) : 0;
    if (!page)
        return;
    FrameShow(page, show ? 1 : 0);
    if (code != UI_PREGAME_CHILD_CHAR_SELECT)
        return;
    if (!show) {
        s.savedHighlight = s.highlighted;
        ClearHighlight();
    } else {
        SetHighlight(s.savedHighlight);
    }
}

int OwnMessage(FrameId frame, u32 msgId, void *msg, void *out) {
    Scene &s = Get();
    switch (msgId) {
    case UI_PREGAME_MSG_CREATE_RETURN:
        ReturnFromCreation(frame);
        break;
    case UI_PREGAME_MSG_CREATE_PREPARE:
        PrepareCreationModel();
        break;
    case UI_PREGAME_MSG_CREATE_HEIGHT: {
        float height = 0, extents[2];
        if (UiChModel *model = CreationModel())
            model->GetBounds(extents, &height);
        *(float *)out = height;
        break;
    }
    case UI_PREGAME_MSG_CREATE_EXTENT:
        CreationExtent((float *)out);
        break;
    case UI_PREGAME_MSG_SET_PROFESSION: {
        UiChModel *model = CreationModel();
        if (!model)
            AssertFail("model", __FILE__, __LINE__);
        // A character model's profession is its whole appearance word, as
        // the slots of listed characters take it.
        model->SetAppearance(FrameMsgValue(msg));
        // The new parts are applied and the figure updated with no time passing, so that the
        // bounds and the scale read below are those of the new appearance.
        CompositeUpdatePending();
        model->Update(0, nullptr);
        if (s.cameraState != UI_PREGAME_CAMERA_CREATE_WIDE && s.cameraState != UI_PREGAME_CAMERA_CREATE_CLOSE)
            UiPregameUpdateOffset(1);
        if (s.models[MODEL_CENTRE])
            ModelSetScale(s.models[MODEL_CENTRE], model->GetScale());
        break;
    }
    case UI_PREGAME_MSG_SET_ITEM: {
        UiChModel *model = CreationModel();
        if (!model)
            AssertFail("model", __FILE__, __LINE__);
        const u32 *item = (const u32 *)msg;
        if (!model->GetModel())
            AssertFail("m_model", __FILE__, __LINE__);
        model->SetItem(item[1], item[0]);
        break;
    }
    case UI_PREGAME_MSG_HIGHLIGHT_CREATE:
        // The value only says whether to highlight: -1 takes the highlight away, and anything else
        // selects the creation slot, whatever its number.
        SetHighlight((i32)FrameMsgValue(msg) == -1 ? -1 : s.charCreation);
        break;
    case UI_PREGAME_MSG_QUERY_CREATE_SLOT:
        *(i32 *)out = s.charCreation;
        break;
    case UI_PREGAME_MSG_QUERY_STATE:
        *(u32 *)msg = UiStateOfPages();
        break;
    case UI_PREGAME_MSG_AUTO_LOGIN: {
        const FrameId login = Page(UI_PREGAME_CHILD_LOGIN);
        if (Page(UI_PREGAME_CHILD_CHAR_SELECT) || !login)
            AssertFail("IsStateLogin()", __FILE__, __LINE__);
        const char16_t *const *triple = (const char16_t *const *)msg;
        // An incomplete request is ignored. The character's name is stored before the log-in is
        // submitted, so it is in place when the account's characters are listed.
        if (!triple || !triple[1] || !triple[2])
            break;
        StrCopy(s.autoCharacter, triple[2], NAME_CHARS);
        LoginFrameSubmit(login, triple[1]);
        break;
    }
    case UI_PREGAME_MSG_LOGIN_DONE:
        DestroyPage(UI_PREGAME_CHILD_CHAR_SELECT);
        if (const FrameId login = Page(UI_PREGAME_CHILD_LOGIN)) {
            // The old page takes no more input while it fades. It is not destroyed here, which is
            // why UiStateOfPages looks for character select first and LogOut removes the page
            // before making a new one.
            FrameEnable(login, 0);
            FrameFade(login, 1.0f, 0, LOGIN_FADE_SECONDS, 0);
        }
        UiPregameShowCharSelect(frame);
        break;
    case UI_PREGAME_MSG_SET_CAMERA_STATE:
        UiPregameSetCameraState(FrameMsgValue(msg));
        break;
    case UI_PREGAME_MSG_STORE_CLOSED:
        if (const FrameId select = Page(UI_PREGAME_CHILD_CHAR_SELECT))
            FrameSendMessage(select, UI_CHAR_SELECT_MSG_STORE_CLOSED, nullptr, nullptr);
        break;
    case UI_PREGAME_MSG_SHOW_PAGE:
        ShowCurrentPage(FrameMsgValue(msg));
        break;
    default:
        break;
    }
    return 0;
}

// The automatic log-in's character, once: played through the
// character-select page when the account lists it and it may be played;
// otherwise the player chooses.
void AutoPlay() {
    Scene &s = Get();
    char16_t name[NAME_CHARS];
    StrCopy(name, s.autoCharacter, NAME_CHARS);
    // Cleared before the checks, so a character that cannot be played uses up the attempt as well,
    // and a later timer finds nothing to do.
    s.autoCharacter[0] = 0;
    const FrameId select = Page(UI_PREGAME_CHILD_CHAR_SELECT);
    if (!name[0] || !select)
        return;
    GcCharacterInfo info;
    GcGetCharacterInfo(name, &info);
    if (!info.characterName[0] || info.hidden || info.playStatus) {
        char utf8[NAME_CHARS * 3 + 1];
        StrToUtf8(utf8, name, sizeof(utf8));
        LogMsg(1, "Pregame: the log-in's character '%s' is not listed or cannot be played; the player chooses",
               utf8);
        return;
    }
    FrameSendMessage(select, UI_CHAR_SELECT_MSG_PLAY, name, nullptr);
}

} // namespace

void MathSmoothDamp(SmoothDamp *spring, float t) {
    const float omega = 2.0f / spring->smoothTime;
    const float x = omega * t;
    // Approximates exp(-x) by a series in the denominator. It stays between 0 and 1 for any step
    // that is not negative, so a very long frame brings the value close to the target instead of
    // making it swing.
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const float delta = spring->value - spring->target;
    const float u = (omega * delta + spring->velocity) * t;
    spring->value = spring->target + (delta + u) * k;
    spring->velocity = (spring->velocity - omega * u) * k;
}

// The same step for two components, which share the smoothing time and therefore the decay, but
// keep separate velocities.
void MathSmoothDamp2(SmoothDamp2 *spring, float t) {
    const float omega = 2.0f / spring->smoothTime;
    const float x = omega * t;
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    for (u32 i = 0; i < 2; ++i) {
        const float delta = spring->value[i] - spring->target[i];
        const float u = (omega * delta + spring->velocity[i]) * t;
        spring->value[i] = spring->target[i] + (delta + u) * k;
        spring->velocity[i] = (spring->velocity[i] - omega * u) * k;
    }
}

// The table is indexed by the camera state's number, so a new state needs an entry here and a
// higher bound below. Unknown states allow nothing.
u32 UiPregameMousePermission(u32 cameraState) {
    static const u32 PERMISSIONS[] = {0, UI_PREGAME_MOUSE_YAW, 7, 7};
    return cameraState < 4 ? PERMISSIONS[cameraState] : 0;
}

// The first offset shifts the target horizontally along the line to the eye, the second raises it.
// With yaw and pitch 0, distance 100, offset (-50, 75) and the centre at the origin, the target is
// (0, -50, -75) and the eye (0, 50, -75).
void UiPregameComputeCamera(float yaw, float pitch, float distance, const float offset[2], const MathVec3 &centre,
                            MathVec3 *eye, MathVec3 *target) {
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    *target = {centre.x + offset[0] * sy, centre.y + offset[0] * cy, centre.z - offset[1]};
    const float cp = std::cos(pitch);
    *eye = {target->x + distance * cp * sy, target->y + distance * cp * cy, target->z - distance * std::sin(pitch)};
}

void UiPregameShowCharSelect(FrameId frame) {
    FrameBroadcast(UI_MSG_CHAR_SELECT_SHOWN, nullptr, nullptr);
    RegisterKeys(frame);
    // The camera turns first: an account without characters goes on to
    // character creation while the page is made, and that view wins.
    TurnToCharSelect();
    FrameCreate(frame, PAGE_STYLES, UI_PREGAME_CHILD_CHAR_SELECT, UiCharSelectProc, nullptr, u"CharSelect");
}

// Sets only the targets, so the camera glides to the new view from wherever it is. The former
// state is kept aside because the step from log-in to character select resets the turn, while a
// return from creation leaves it.
void UiPregameSetCameraState(u32 state) {
    Scene &s = Get();
    const u32 was = s.cameraState;
    s.cameraState = state;
    switch (state) {
    case UI_PREGAME_CAMERA_LOGIN:
        s.pitch.target = 0;
        s.distance.target = DISTANCE_DEFAULT;
        s.fov.target = FOV_DEFAULT;
        break;
    case UI_PREGAME_CAMERA_CREATE_WIDE:
        s.pitch.target = PITCH_SELECT;
        s.distance.target = DISTANCE_WIDE;
        s.fov.target = FOV_DEFAULT;
        break;
    case UI_PREGAME_CAMERA_CREATE_CLOSE:
        s.pitch.target = PITCH_SELECT;
        s.distance.target = DISTANCE_CLOSE;
        s.fov.target = FOV_CLOSE;
        s.yaw.target = 0;
        break;
    case UI_PREGAME_CAMERA_CHAR_SELECT:
        if (was == UI_PREGAME_CAMERA_LOGIN) {
            s.pitch.target = PITCH_SELECT;
            s.distance.target = DISTANCE_DEFAULT;
            s.yaw.target = 0;
        }
        s.fov.target = FOV_DEFAULT;
        break;
    default:
        break;
    }
    CompositeUpdatePending();
    UiPregameUpdateOffset(1);
}

// Chooses how high the camera aims so that the focused figure fits the view. It estimates how much
// height is visible at the figure's distance, reads the figure's size, and aims at its middle or,
// when it is too tall, so that its top stays in view.
void UiPregameUpdateOffset(u32 updateComposites) {
    Scene &s = Get();
    if (s.cameraState == UI_PREGAME_CAMERA_LOGIN) {
        s.offset.target[0] = OFFSET_LOGIN[0];
        s.offset.target[1] = OFFSET_LOGIN[1];
        return;
    }
    const float provisional[2] = {0, OFFSET_HEIGHT};
    MathVec3 eye, target;
    TargetCamera(provisional, &eye, &target);
    target = {s.centre.x, s.centre.y, OFFSET_HEIGHT};
    const float halfTan = HalfTanVertical(s.fov.target);
    const MathVec3 p1 = ScreenPoint(eye, target, -1.0f, halfTan);
    const MathVec3 p2 = ScreenPoint(eye, target, 1.0f, halfTan);
    const MathVec3 d1 = Normalized({p1.x - eye.x, p1.y - eye.y, p1.z - eye.z}, {0, 1, 0});
    const MathVec3 d2 = Normalized({p2.x - eye.x, p2.y - eye.y, p2.z - eye.z}, {0, 1, 0});
    const float r = std::sqrt((p1.x - s.centre.x) * (p1.x - s.centre.x) + (p1.y - s.centre.y) * (p1.y - s.centre.y));
    // Follows the rays through the bottom and top edges of the screen out to the centre's
    // horizontal distance and compares their heights. As z grows downwards, bottom minus top is
    // positive.
    float visible = (d1.z * r + p1.z) - (d2.z * r + p2.z);

    if (UiChModel *model = SlotModel(FocusSlot())) {
        if (updateComposites)
            CompositeUpdatePending();
        model->GetBounds(s.modelExtents, &s.modelHeight);
        // A figure with no extent has nothing loaded yet, and the default size stands in. Without
        // any figure in focus the last known size is kept.
        if (s.modelExtents[0] == 0 && s.modelExtents[1] == 0)
            s.modelHeight = s.modelExtents[0] = s.modelExtents[1] = UNKNOWN_SIZE;
    }
    float height;
    if (s.cameraState == UI_PREGAME_CAMERA_CREATE_WIDE) {
        const float e = s.modelExtents[1];
        // Only 80 percent of the view counts here, which leaves a margin around the figure. The
        // measure is the upper extent rather than the height.
        visible *= WIDE_VIEW_SHARE;
        height = visible >= e ? e / 2 : e - visible / 2;
    } else {
        const float m = s.modelHeight;
        // With 80 visible, a figure of 70 is aimed at 35, its middle. One of 100 is aimed at 60,
        // so the view spans 20 to 100 and cuts off the feet rather than the head. At exactly 80
        // both formulas give 40.
        height = m <= visible ? m / 2 : m - visible / 2;
    }
    s.offset.target[0] = 0;
    s.offset.target[1] = height;
}

// Dresses a slot's figure from its summary when all item files are present. Otherwise it puts on
// starter equipment and leaves a copy of the components for ApplyDeferred. The summary is not
// kept, so the caller may drop it afterwards.
void UiPregameLoadModel(u32 slot, const UiChSummary *summary) {
    Scene &s = Get();
    UiChModel *model = SlotModel((i32)slot);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    Deferred record = {};
    record.slot = slot;
    record.appearance = summary->m_appearance;
    for (u32 i = 0; i < UI_CH_SUMMARY_COMPONENTS; ++i) {
        UiChSummaryComponent c;
        // The list ends at the first component the summary does not give, so the count is also the
        // index of the first unused entry.
        if (!summary->GetComposite(i, &c.compositeId, &c.color, &c.third))
            break;
        record.composites[record.compositeCount++] = c;
    }
    CArray<u32> files;
    const bool present = ItemFilesPresent(record.composites, record.compositeCount, &files);
    if (files.Count())
        DownloadRequestFiles(files.Count(), files.m_data, DOWNLOAD_FLAG_HIGH_PRIORITY);
    if (present) {
        for (u32 i = 0; i < record.compositeCount; ++i) {
            const UiChSummaryComponent &c = record.composites[i];
            const u32 kind = CompositeGetType(c.compositeId);
            // Components of these two kinds are left out unless the summary asks for everything to
            // be shown.
            if ((kind == COMPOSITE_KIND_HIDDEN_A || kind == COMPOSITE_KIND_HIDDEN_B) && !summary->m_showAll)
                continue;
            if (CompositeIsItem(c.compositeId))
                model->SetComponent(c.compositeId, c.color, c.third);
            else if (CompositeIsTypeOf(c.compositeId, summary->GetProfession(), COMPOSITE_KIND_HIDDEN_A) &&
                     !model->HasLinkedFile())
                model->LoadFile(c.compositeId);
        }
        return;
    }
    // A timer is already running when others wait; setting it again here would only push their
    // next try back.
    if (!s.deferred.Count())
        FrameSetTimer(s.frame, TIMER_DEFERRED, RETRY_SECONDS);
    ArrayAdd(s.deferred, record);
    // A summary without a chapter gets the equipment of chapter 1.
    model->SetStarterEquipment(summary->m_chapter ? summary->m_chapter : 1, STARTER_COLOR_RANDOM);
}

// Handles the frame's messages and passes nearly all of them on to the base procedure as well. The
// screen's own messages end here, except for the state query. Most cases test s_scene, because
// messages can arrive when no scene exists.
int UiPregameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frame = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->styles |= STYLE_PREGAME;
        break;
    case FRAME_MSG_CREATE:
        PregameOnCreate(frame, msg ? *(const char16_t *const *)msg : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        PregameOnDestroy();
        break;
    case FRAME_MSG_ENABLE:
        // Children are addressed by code from 0 up to the download status, so a child with a
        // higher code would not be enabled or disabled along with the screen.
        for (i32 code = 0; code <= UI_PREGAME_CHILD_DOWNLOAD_STATUS; ++code)
            if (const FrameId child = FrameGetChild(frame, code))
                FrameEnable(child, (int)FrameMsgValue(msg));
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (UiGetState() == UI_STATE_STORE)
            break;
        // Whichever button goes down first starts the relative mouse. Pressing the other one while
        // it is held changes nothing.
        if (mouse.button == 1 && !(mouse.buttons & 2))
            FrameSetRelativeMouse(1);
        else if (mouse.button == 2 && !(mouse.buttons & 1))
            FrameSetRelativeMouse(2);
        break;
    }
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        if (s_scene)
            PregameOnMouseMove(*(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_WHEEL: {
        if (!s_scene || UiGetState() == UI_STATE_STORE || s_scene->cameraState == UI_PREGAME_CAMERA_LOGIN)
            break;
        // For wheel messages the button field carries the signed wheel movement, 120 for a step.
        // Turning it forward gives a negative change and so moves the camera closer.
        const i32 wheel = (i32)((const FrameMsgMouse *)msg)->button;
        Zoom((-(float)wheel / 120.0f) * WHEEL_ZOOM);
        break;
    }
    case FRAME_MSG_NOTIFY:
        if (s_scene)
            PregameOnNotify(frame, *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_CACHE_DRAW:
        if (s_scene)
            PregameOnDraw(((const FrameMsgCacheDraw *)msg)->seconds);
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        // The test keeps a frame without height from causing a division by zero; the last aspect
        // then stays in use.
        if (s_scene && layout.clientHeight > 0)
            s_scene->aspect = layout.clientWidth / layout.clientHeight;
        break;
    }
    case FRAME_MSG_TIMER: {
        const u32 code = ((const FrameMsgTimer *)msg)->code;
        // Makes every timer fire once. It has to come before the handling below, which may set the
        // same timer again for another try.
        FrameKillTimer(frame, code);
        if (code == TIMER_MUSIC) {
            u32 lowest = 0, highest = 0;
            if (FileGetLinkRange(nullptr, MUSIC_FILE, &lowest, &highest))
                PlayFile(MUSIC_FILE, MUSIC_FLAGS);
            else
                FrameSetTimer(frame, TIMER_MUSIC, RETRY_SECONDS);
        } else if (code == TIMER_DEFERRED && s_scene) {
            ApplyDeferred(frame);
        } else if (code == TIMER_AUTO_PLAY && s_scene) {
            AutoPlay();
        }
        break;
    }
    case FRAME_MSG_ANIMATE:
        if (s_scene)
            PregameOnAnimate(*(const float *)msg);
        break;
    case UI_MSG_LEAVE_REQUESTED:
        // Two words: the first must be non-zero for the log-out to happen, the second adds bit 0
        // to the styles of the new log-in page.
        if (s_scene && msg && ((const u32 *)msg)[0])
            LogOut(frame, PAGE_STYLES | (((const u32 *)msg)[1] ? 1u : 0u));
        break;
    case UI_MSG_TRAVEL_DECLINED: {
        // Both words are 0, so this screen's own handler for the broadcast does not log out.
        u32 leave[2] = {0, 0};
        FrameBroadcast(UI_MSG_LEAVE_REQUESTED, leave, nullptr);
        break;
    }
    default:
        if (hdr.msgId >= UI_PREGAME_MSG_CREATE_RETURN && hdr.msgId <= UI_PREGAME_MSG_SHOW_PAGE && s_scene) {
            OwnMessage(frame, hdr.msgId, msg, out);
            // The state query is answered and passed on like any query.
            if (hdr.msgId != UI_PREGAME_MSG_QUERY_STATE)
                return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

bool UiPregameTestGetCamera(UiPregameCamera *camera) {
    if (!s_scene)
        return false;
    const Scene &s = *s_scene;
    *camera = {s.cameraState, s.pitch, s.yaw, s.distance, s.fov, s.offset, s.centre, s.forward, s.modelHeight,
               {s.modelExtents[0], s.modelExtents[1]}, s.highlighted, s.charCreation, s.createSlot,
               s.slots.Count(), s.deferred.Count()};
    return true;
}

// Hands out the slot's own pointers without a new reference. They hold only until the slots
// change, as the name lies inside the array.
bool UiPregameTestGetSlot(u32 slot, UiChModel **model, const char16_t **name) {
    if (!s_scene || slot >= s_scene->slots.Count())
        return false;
    *model = s_scene->slots[slot].model;
    *name = s_scene->slots[slot].name;
    return true;
}
