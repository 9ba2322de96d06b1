// The game view frame (see gmview.h).
#include "vx/ui/game/gmview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/clock.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/controls/ctltext.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchareffect.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclidialog.h"
#include "base/rtl/log.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/chat/chatedit.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/const/const.h"
#include "vx/guild/guildcli.h"
#include "vx/trade/tradecli.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmdmgmonitor.h"
#include "vx/ui/game/gmeffect.h"
#include "vx/ui/game/gmcinematiceffects.h"
#include "vx/ui/game/gmfloatingdlg.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/game/help/helpguide.h"
#include "vx/ui/game/gmagentselection.h"
#include "vx/ui/game/gmagentstatus.h"
#include "vx/ui/game/gmblurb.h"
#include "vx/ui/game/gmbundle.h"
#include "vx/ui/game/gmlevelprogress.h"
#include "vx/ui/game/gmmissionprogress.h"
#include "vx/ui/game/gmmissionstatus.h"
#include "vx/ui/game/gmweaponbar.h"
#include "vx/ui/game/gmskbar.h"
#include "vx/ui/game/gmskmonitor.h"
#include "vx/ui/game/gmskwarmup.h"
#include "vx/ui/game/gmstartmenu.h"
#include "vx/ui/game/gmstartmenubase.h"
#include "vx/ui/game/gmstartmenuicon.h"
#include "vx/ui/game/gmlabel.h"
#include "vx/ui/game/gmwalk.h"
#include "vx/ui/game/window/person.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "vx/ui/uiplacement.h"
#include "vx/ui/game/map/worldmap_standin.h"
#include "vx/ui/game/skill/gmskill_standin.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiicon.h"
#include "vx/ui/uiplacement.h"
#include "vx/ui/uistandin.h"

namespace {

constexpr float CIRCLE_RADIUS = 4500.0f;
constexpr float CIRCLE_HEIGHT = 1300.0f;    // above the ground at the centre: the horizon in view
constexpr float CIRCLE_SPEED = 0.15f;       // radians a second
constexpr float VIEW_FOV = 1.2f;            // horizontal, radians
constexpr float VIEW_FAR = 40000.0f;
const MathVec3 VIEW_UP = {0, 0, -1.0f};     // z grows downwards

// Agents the mouse may pick, as a player and as an observer, and while a
// drag is over the world.
constexpr u32 PICK_MASK = 0x60026db;
constexpr u32 PICK_MASK_OBSERVER = 0x40026db;
constexpr u32 PICK_MASK_DRAG = 0x2000200;
constexpr u32 PICK_MASK_DRAG_OBSERVER = 0x200;
// The player's flag preferences the view reads at entry.
constexpr u32 PREF_FLAG_SKILL_NUMBER_SOURCE = 17;
constexpr u32 PREF_FLAG_CLICK_ACTION = 21;
constexpr u32 PREF_FLAG_INVERT_Y = 22;
constexpr u32 PREF_FLAG_CLICK_MOVE = 23;
// A double tap of forward runs on, one of backward turns round.
constexpr u32 PREF_FLAG_DOUBLE_TAP = 66;
constexpr u32 PREF_FLAG_OBSERVER_FOLLOW = 24;
constexpr u32 PREF_FLAG_AUTO_TARGET_COMBAT = 57;
constexpr u32 PREF_FLAG_AUTO_TARGET_OTHER = 58;
constexpr u32 PREF_FLAG_ALL_NAMES = 59;
constexpr u32 PREF_FLAG_NAMES_ALLIES = 89;
constexpr u32 PREF_FLAG_NAMES_FOES = 90;

// The hover pick runs on every fourth frame.
constexpr u32 PICK_CADENCE_MASK = 0x3;

constexpr u32 LABEL_CHARS = 96;

// The game camera's last view, once it made one.
bool s_haveView;
MathVec3 s_eye, s_target;
float s_viewFov;
float s_angle;
float s_seconds;
u32 s_picked;
char16_t s_label[LABEL_CHARS];

// The view's flags, the hide reasons of the directly mapped children, the
// view size at the last layout, the pick cadence and the last projection.
u32 s_viewFlags;
u8 s_hideBits[CONTROL_DIRECTLY_MAPPED_TERM];
MathVec2 s_viewSize;
u32 s_pickCounter;
// The field of view of the last projection set.
bool s_haveProjection;
float s_projFov;
bool s_observing;
// Whether the view holds one suspension of the agent views (a cinematic
// running).
bool s_viewsSuspended;
// The last trade completion in ms, and the observer's spawned party frames.
u32 s_lastTradeCompletion;
u32 s_spawnedParty;

// How long the error text stays, the world map's fade and the overlay's.
constexpr float ERROR_TEXT_SECONDS = 1.5f;
constexpr u32 ERROR_TEXT_COLOUR = 0xfffc423b;
constexpr u32 ERROR_TEXT_STYLE = 8;
constexpr u32 ERROR_TEXT_SOUND = 230194;
constexpr float WORLD_MAP_FADE_SECONDS = 0.3f;
constexpr float OVERLAY_SECONDS = 0.25f;
// The trade's prompt sound; the view closing sound for a player.
constexpr u32 TRADE_PROMPT_SOUND = 134899;
constexpr u32 VIEW_CLOSE_SOUND = 265626;
// A trade completion counts as long ago at entry.
constexpr u32 TRADE_COMPLETION_AGO_MS = 7500;
// The layout's base line above the view's bottom, and the extra while the
// map waits for its opening cinematic; the score summary's share of the
// width.
constexpr float LAYOUT_BASE = 95.0f;
constexpr float LAYOUT_INTRO_EXTRA = 100.0f;
constexpr float SCORE_SUMMARY_WIDTH = 0.4f;
// Map display types: a guild hall's label waits for the guild; type 14 has
// no help-guide entry.
constexpr u32 MAP_DISPLAY_GUILD_HALL = 4;
constexpr u32 MAP_DISPLAY_NO_HELP = 14;
// Notifications of the trade window and of the party frames.
constexpr u32 TRADE_NOTIFY_TARGET = FRAME_NOTIFY_DESTROYING;
constexpr u32 TRADE_NOTIFY_COMPLETED = 6;
constexpr u32 TRADE_NOTIFY_INVENTORY = 7;
constexpr u32 PARTY_NOTIFY_CLOSED = 6;
constexpr u32 PARTY_NOTIFY_SPAWN = 7;
constexpr u32 PARTY_MSG_TEAM = 72;

// The post-processing presets: {motion blur opacity, its zoom factor,
// distortion amplitude, its frequency and phase rate, tint strength} and
// the tint (red, green, blue).
struct PostProcPreset {
    float effect4Amount, effect4Factor;
    float effect2Amount, effect2Second, effect2Third;
    float tintStrength;
    u8 tint[3];
};
constexpr PostProcPreset s_postProcPresets[GMVIEW_POSTPROC_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, {0x00, 0x5c, 0xff}},
    {0.8f, 1.02f, 0.04f, 0.7576f, 1.0f, 0.0f, {0xff, 0xff, 0xff}},
    {0.6f, 1.01f, 0.01f, 2.576f, 0.5f, 1.0f, {0x43, 0x95, 0x00}},
    {0.6f, 1.01f, 0.01f, 1.758f, 0.5f, 1.0f, {0x78, 0x78, 0xfc}},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, {0x1c, 0xf0, 0xf8}},
    {0.9f, 1.04f, 0.04f, 0.7576f, 1.0f, 0.0f, {0xff, 0xff, 0xff}},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, {0x12, 0x5f, 0xed}},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, {0x43, 0x95, 0x00}},
    {0.6f, 1.01f, 0.01f, 0.7576f, 0.5f, 1.0f, {0x78, 0x78, 0xfc}},
};

// A HUD frame the view builds at entry.
enum HudGroup : u8 { HUD_ALL, HUD_PLAYER, HUD_OBSERVER };
struct HudFrame {
    i32 code;
    const char16_t *name;
    FrameProc proc;
    u32 style;
    i32 layer; // FRAME_LAYER_NONE: none set
    u32 titleId;
    HudGroup group;
    MathRect defaultRect; // {x, y, width, height} from the bottom left while the form does not place it
};
constexpr i32 NO_LAYER = 0x7fffffff;

// Laid out for the 800 x 600 screen, clear of the view's label in the
// bottom band's middle and of each other, with the middle of the screen
// left to the world and the dialogs. The skill bar's art reaches 16 units
// beyond its sides and 11 below it.
constexpr HudFrame s_hud[] = {
    {CONTROL_GMVIEW_BUNDLE, u"Bundle", GmBundleProc, 0, 2, 734, HUD_PLAYER, {600, 190, 120, 40}},
    {CONTROL_GMVIEW_CHAT, u"Chat", GmChatProc, 0, NO_LAYER, 845, HUD_ALL, {8, 8, 264, 200}},
    {CONTROL_GMVIEW_COMPASS, u"Compass", GmHudCompassProc, 0, -1, 735, HUD_PLAYER, {680, 480, 112, 112}},
    {CONTROL_GMVIEW_DAMAGE_MONITOR, u"DamageMonitor", GmDmgMonitorProc, 0, 1, 51742, HUD_ALL, {8, 400, 190, 96}},
    {CONTROL_GMVIEW_CLOCK, u"StClock", GmHudClockProc, 0x800, 9, 78872, HUD_ALL, {8, 552, 170, 40}},
    {CONTROL_GMVIEW_EFFECTS, u"Effects", GmEffectProc, 0x1000, -2, 737, HUD_PLAYER, {300, 504, 200, 40}},
    {CONTROL_GMVIEW_DISTRICT, u"District", GmHudDistrictProc, 0x2000, NO_LAYER, 736, HUD_ALL, {186, 552, 106, 40}},
    {CONTROL_GMVIEW_DOWNLOAD_STATUS, u"DnStat", GmHudDownloadStatusProc, 0, NO_LAYER, 57883, HUD_ALL, {8, 504, 170, 40}},
    {CONTROL_GMVIEW_LEVEL_PROGRESS, u"LevelProgress", GmLevelProgressProc, 0, NO_LAYER, 739, HUD_PLAYER, {280, 176, 240, 40}},
    {CONTROL_GMVIEW_MISSION_PROGRESS, u"MissionProgress", GmMissionProgressProc, 0, NO_LAYER, 742, HUD_PLAYER, {550, 552, 120, 40}},
    {CONTROL_GMVIEW_MISSION_STATUS, u"MissionStatus", UiPlacementContainerProc, 0, 4, 59866, HUD_ALL, {550, 504, 120, 40}},
    {CONTROL_GMVIEW_OBSERVE_AUTO, u"ObserveAuto", GmHudObserveAutoProc, 0, NO_LAYER, 743, HUD_OBSERVER, {600, 420, 190, 40}},
    {CONTROL_GMVIEW_OBSERVED_PARTIES, u"ObservedPartiesHud", GmHudObservedPartiesProc, 0, -3, 744, HUD_OBSERVER, {8, 146, 200, 68}},
    {CONTROL_GMVIEW_NPC_DIALOGUE1, u"NpcDialogue1", UiFrameQueueProc, 0, NO_LAYER, 731, HUD_PLAYER, {8, 212, 280, 84}},
    {CONTROL_GMVIEW_NPC_DIALOGUE2, u"NpcDialogue2", UiFrameQueueProc, 0, NO_LAYER, 732, HUD_PLAYER, {292, 268, 216, 84}},
    {CONTROL_GMVIEW_BLURB, u"Blurb", UiFrameQueueProc, 0, NO_LAYER, 733, HUD_ALL, {600, 360, 190, 40}},
    {CONTROL_GMVIEW_HINT, u"Hint", UiFrameQueueProc, 0, NO_LAYER, 741, HUD_PLAYER, {528, 236, 264, 120}},
    {CONTROL_GMVIEW_NOTIFY_TEXT, u"NotifyText", UiFrameQueueProc, 0, NO_LAYER, 51771, HUD_ALL, {600, 312, 190, 40}},
    {CONTROL_GMVIEW_SKILL_BAR, u"SkillBar", GmSkillBarProc, 0xc000, NO_LAYER, 745, HUD_PLAYER, {288, 80, 224, 28}},
    {CONTROL_GMVIEW_SKILL_MONITOR, u"SkillMonitor", GmSkillMonitorProc, 0, 1, 746, HUD_ALL, {8, 352, 170, 40}},
    {CONTROL_GMVIEW_SKILL_UPKEEP, u"SkillUpkeep", GmEffectProc, 0x3000, NO_LAYER, 748, HUD_PLAYER, {300, 456, 200, 40}},
    {CONTROL_GMVIEW_SKILL_WARMUP, u"SkillWarmup", GmSkillWarmupProc, 0, 1, 747, HUD_ALL, {280, 224, 240, 40}},
    // The energy bar's art meets the health bar's: frames of one layer are
    // drawn in the renderer's order of their materials, which follows what
    // the process drew before, so the energy bar lies a layer above and the
    // seam is drawn the same way every time.
    {CONTROL_GMVIEW_STAT_ENERGY, u"StatEnergy", GmAgentStatusProc, 0x92000, 2, 738, HUD_PLAYER, {404, 128, 116, 40}},
    {CONTROL_GMVIEW_STAT_HEALTH, u"StatHealth", GmAgentStatusProc, 0xa2000, 1, 740, HUD_PLAYER, {280, 128, 116, 40}},
    {CONTROL_GMVIEW_START_MENU_BAR, u"StartMenuBar", GmStartMenuBarProc, 32, 7, 749, HUD_ALL, {706, 8, 84, 21}},
    {CONTROL_GMVIEW_TARGET, u"Target", GmAgentSelectionProc, 0, NO_LAYER, 750, HUD_ALL, {300, 552, 200, 40}},
    {CONTROL_GMVIEW_TRADE_BUTTON, u"BtnTrade", GmHudTradeButtonProc, 0x20000, NO_LAYER, 39368, HUD_PLAYER, {600, 140, 120, 40}},
    {CONTROL_GMVIEW_WEAPON_BAR, u"WeaponBar", GmWeaponBarProc, 0, NO_LAYER, 752, HUD_PLAYER, {528, 76, 90, 44}},
};

// The HUD customisation table: the frames the player may place and hide,
// with their window preference slots; always-shown ones offer no check box.
constexpr i32 s_customizePlayerCodes[GMVIEW_HUD_CUSTOMIZE_PLAYER] = {
    11, 12, 13, 14, 15, 76, 77, 75, 79, 84, 85, 92, 93, 94, 95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
constexpr u32 s_customizePlayerSlots[GMVIEW_HUD_CUSTOMIZE_PLAYER] = {
    3, 4, 7, 8, 6, 10, 11, 12, 29, 14, 15, 0, 1, 2, 13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
constexpr u32 s_customizePlayerAlways[GMVIEW_HUD_CUSTOMIZE_PLAYER] = {
    UI_CUSTOMIZE_NO_CHECKBOX, 0, 0, 0, 0, 0, 0, 0, 0, 0, UI_CUSTOMIZE_NO_CHECKBOX, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    UI_CUSTOMIZE_NO_CHECKBOX, 0, 0, 0, 0, 0};
constexpr i32 s_customizeObserverCodes[GMVIEW_HUD_CUSTOMIZE_OBSERVER] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
constexpr u32 s_customizeObserverSlots[GMVIEW_HUD_CUSTOMIZE_OBSERVER] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
constexpr u32 s_customizeObserverAlways[GMVIEW_HUD_CUSTOMIZE_OBSERVER] = {0, 0, 0, 0, 0, 0, 0, UI_CUSTOMIZE_NO_CHECKBOX, 0};

// The current map's row of the map table, none for a map outside it.
const ConstMissionClientData *MapRow() {
    const u32 map = MissionCliGetMapId();
    return map < CONST_MAPS ? ConstMissionGetClientData(map) : nullptr;
}
constexpr u32 LAST_CHAPTER = 5;
u32 MapChapter() {
    const ConstMissionClientData *row = MapRow();
    return row ? row->chapter : 0;
}

// The HUD's frame queues and their priorities: of all queued frames of the
// program one is shown at a time, the oldest of the highest priority.
struct HudQueue {
    i32 code;
    i32 priority;
};
constexpr HudQueue s_hudQueues[] = {
    {CONTROL_GMVIEW_HINT, GMVIEW_QUEUE_PRIORITY_HINT},
    {CONTROL_GMVIEW_NPC_DIALOGUE1, GMVIEW_QUEUE_PRIORITY_DIALOGUE},
    {CONTROL_GMVIEW_NPC_DIALOGUE2, GMVIEW_QUEUE_PRIORITY_DIALOGUE},
    // The blurbs' and notify texts' queues show theirs at the lowest
    // priority.
    {CONTROL_GMVIEW_BLURB, 0},
    {CONTROL_GMVIEW_NOTIFY_TEXT, 0},
};

// The create parameter of a HUD frame: a queue's priority, else none.
void *HudCreateParam(i32 code) {
    for (const HudQueue &queue : s_hudQueues) {
        if (queue.code == code)
            return (void *)&queue.priority;
    }
    return nullptr;
}

const HudFrame *HudFind(i32 code) {
    for (const HudFrame &row : s_hud) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

// Puts a HUD frame at its own rectangle, from the bottom left.
void HudPlaceDefault(FrameId child, const HudFrame &row) {
    FrameSetRectEx(child, {row.defaultRect.x0, row.defaultRect.y0}, {row.defaultRect.x1, row.defaultRect.y1},
                   FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// A HUD frame of the table, titled, hidden for every reason already held
// for its code.
void HudCreate(FrameId view, const HudFrame &row, void *param) {
    const FrameId child = FrameCreate(view, row.style, row.code, row.proc, param, row.name);
    if (!child)
        return;
    if (row.layer != NO_LAYER)
        FrameSetLayer(child, row.layer);
    FrameSetTitle(child, TextEncodeId(row.titleId));
    HudPlaceDefault(child, row);
    FrameShow(child, s_hideBits[row.code] == 0);
}

// The panel's label: the view's name, then the controlled character's name
// and shown position in whole units when there is one.
void BuildLabel(char16_t *label) {
    char text[LABEL_CHARS] = "GmView";
    const u32 agent = CharCliAgentGetControlled();
    if (agent && AgentIsValid(agent)) {
        float x, y;
        AgentGetPoint(&x, &y, agent);
        std::snprintf(text, sizeof(text), "GmView: %%s (%ld, %ld)", std::lround(x), std::lround(y));
    }
    // The name as received, spliced in as UTF-16 where the format holds %s.
    const char16_t *name = agent ? CharCliPlayerGetAccount(MissionCliGetPlayerId()) : nullptr;
    u32 out = 0;
    for (const char *c = text; *c && out + 1 < LABEL_CHARS; ++c) {
        if (c[0] == '%' && c[1] == 's') {
            for (const char16_t *n = name ? name : u"?"; *n && out + 1 < LABEL_CHARS; ++n)
                label[out++] = *n;
            ++c;
        } else {
            label[out++] = (char16_t)*c;
        }
    }
    label[out] = 0;
}

// Rebuilds the label and has the panel painted again when it changed.
void UpdateLabel(FrameId frameId) {
    char16_t label[LABEL_CHARS];
    BuildLabel(label);
    if (!StrCmp(label, s_label))
        return;
    StrCopy(s_label, label, LABEL_CHARS);
    FrameClearContent(frameId);
}

// Before the game camera has made a view: on a circle around the map's
// first start point (the map's centre when it has none), looking at the
// ground there.
void ViewCameraCircle(MathVec3 *eye, MathVec3 *target) {
    MathVec2 centre;
    if (const MapMissionStart *start = MapGetMissionStart(0, 0)) {
        centre = {start->x, start->y};
    } else {
        MathRect rect;
        MapGetRect(&rect);
        centre = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    }
    const float ground = MapGetAltitude({centre.x, centre.y, 0, 0}, 0);
    *target = {centre.x, centre.y, ground};
    *eye = {centre.x + CIRCLE_RADIUS * std::cos(s_angle), centre.y + CIRCLE_RADIUS * std::sin(s_angle),
            ground - CIRCLE_HEIGHT};
}

// The view of the frame: the game camera's last view, or the circle before
// it made one.
void ViewCamera(MathVec3 *eye, MathVec3 *target) {
    if (s_haveView) {
        *eye = s_eye;
        *target = s_target;
        return;
    }
    ViewCameraCircle(eye, target);
}

float ViewFov() {
    return s_haveProjection ? s_projFov : VIEW_FOV;
}

// One frame of the game camera; a frame in which it writes no view (no
// controller yet, or its agent gone, or no field of view yet) keeps the
// last one.
void CameraFrame(float seconds) {
    MathVec3 eye, target;
    float fov = 0;
    if (!GmCamUpdate(seconds, &eye, &target, &fov) || fov == 0.0f)
        return;
    s_eye = eye;
    s_target = target;
    s_viewFov = fov;
    s_haveView = true;
}

// The view's projection and camera on top of the transform stacks, and
// the stacks as they were.
void PushViewTransforms(const MathVec3 &eye, const MathVec3 &target) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, ViewFov(), VIEW_FAR,
                                 GR_PERSPECTIVE_HORIZONTAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, VIEW_UP);
}
void PopViewTransforms() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The agent under the mouse: the highlighted agent, and the target when
// the left button goes down on it.
void ViewPick() {
    if ((s_pickCounter++ & PICK_CADENCE_MASK) != 0)
        return;
    const EventMouse &mouse = IFrameGetLastMouseEvent();
    const float point[2] = {mouse.x * 2 - 1, mouse.y * 2 - 1};
    u32 mask = s_observing ? PICK_MASK_OBSERVER : PICK_MASK;
    if (s_viewFlags & GMVIEW_FLAG_DRAG_OVER)
        mask = s_observing ? PICK_MASK_DRAG_OBSERVER : PICK_MASK_DRAG;
    s_picked = AvPick(mask, point);
    if (!(s_viewFlags & GMVIEW_FLAG_HOVER_FORCED))
        AvSetHighlight(s_picked);
}

// The frame's tick: the agent views step their agents' time.
void ViewTick(const FrameMsgTick &tick) {
    if (MapIsCreated() && AvIsStarted())
        AvUpdate(tick.seconds);
}

// The frame's update: downloads, text, the message queue's flush interval,
// the person notifications; then the camera, the projection from it, the
// agent views' camera and the texts over the agents placed from it.
void ViewUpdate(FrameId frameId, const FrameMsgUpdate &update) {
    UpdateLabel(frameId);
    DownloadUpdate();
    TextUpdate((u32)std::lround(update.seconds * 1000));
    GcSetMsgQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", GC_MSG_QUEUE_FLUSH_MS));
    // Friends' and guild members' comings and goings wait their turn.
    if (PersonExists())
        PersonUpdate(update.seconds);
    if (!MapIsCreated())
        return;
    s_angle = std::fmod(s_angle + update.seconds * CIRCLE_SPEED, 6.2831853f);
    // The player's walking before the camera that follows it.
    GmWalkUpdate(update.seconds);
    CameraFrame(update.seconds);
    MathVec3 eye, target;
    ViewCamera(&eye, &target);
    GmViewSetProjection(frameId, eye, target, s_haveView ? s_viewFov : VIEW_FOV);
    if (AvIsStarted())
        AvSetCamera(eye, target);
    AtAvoidUpdate();
}

// The map and the agent views' models in one picture through the
// post-processing.
void ViewDraw(float seconds) {
    if (!MapIsCreated())
        return;
    s_seconds = seconds;
    ModelSystemUpdate(seconds);
    MathVec3 eye, target, direction;
    ViewCamera(&eye, &target);
    // The map's visibility reads the view volume of the transforms set now,
    // so the update runs under the same camera as the drawing.
    PushViewTransforms(eye, target);
    MapUpdate(seconds, eye, target, VIEW_UP, &direction);
    if (!AvIsStarted()) {
        MapRender(eye, target, VIEW_UP, nullptr);
        PopViewTransforms();
        return;
    }
    MathNormalize(&direction, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
    ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    // The agent views prepare their drawing; the hover pick then finds
    // what they drew.
    CArray<HGrModel> agents;
    u32 first = 0, count = 0;
    AvCollectModels(s_seconds, &agents, &first, &count);
    ViewPick();
    // The map's preparation may draw from other eyes (the water's
    // reflection): it works on a copy of the models' view.
    ModelDuplicateView();
    MapRenderPrepare(s_seconds, agents.Count(), agents.m_data);
    ModelPopView();
    // The water's reflection pass drew the agents' models from the eye
    // mirrored in the water and left them set for that camera: they are
    // drawn from this one.
    if (agents.Count())
        GrModelsSetFrustum(agents.Count(), agents.m_data);
    CArray<HGrModel> models;
    u32 clear = 0, colour = 0;
    MapRenderDraw(s_seconds, &models, nullptr, &clear, &colour);
    if (clear)
        s_viewFlags |= GMVIEW_FLAG_POSTPROC;
    else
        s_viewFlags &= ~GMVIEW_FLAG_POSTPROC;
    ArrayAddRange(models, agents.m_data, agents.Count());
    // Nothing of the world shows before the opening cinematic starts, nor
    // under the world map while it fills the screen.
    const bool covered = (s_viewFlags & GMVIEW_FLAG_INTRO) ||
                         ((s_viewFlags & GMVIEW_FLAG_WORLD_MAP_FULL) && !s_hideBits[CONTROL_GMVIEW_WORLD_MAP]);
    if (!covered)
        PostProcRender(&models, nullptr, clear, &colour);
    PopViewTransforms();
}

// The camera for whoever asks (the cinematics' capture).
void AnswerCameraQuery(const GmCameraQuery &query) {
    MathVec3 eye, target;
    ViewCamera(&eye, &target);
    if (query.position)
        *query.position = eye;
    if (query.fov)
        *query.fov = ViewFov();
    if (query.lookAt)
        *query.lookAt = target;
}

// The customisation table of the group the view was entered with.
void CustomizeTable(FrameId view, UiCustomizeQuery *out) {
    if (s_observing) {
        *out = {view, GMVIEW_HUD_CUSTOMIZE_OBSERVER, s_customizeObserverCodes, s_customizeObserverAlways,
                s_customizeObserverSlots, CONTROL_GMVIEW_CUSTOMIZE_FIRST};
    } else {
        *out = {view, GMVIEW_HUD_CUSTOMIZE_PLAYER, s_customizePlayerCodes, s_customizePlayerAlways,
                s_customizePlayerSlots, CONTROL_GMVIEW_CUSTOMIZE_FIRST};
    }
}

void SuspendViews();
void ResumeViews();
void ShowMapNameWhenFree(FrameId view);

void OnCinematicStart(FrameId view) {
    if (s_viewFlags & GMVIEW_FLAG_INTRO) {
        s_viewFlags &= ~GMVIEW_FLAG_INTRO;
        FrameInvalidateLayout(view);
    }
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
    GmViewSetHiddenRange(view, GMVIEW_SHOW_CINEMATIC, false);
    SuspendViews();
}

void OnCinematicEnd(FrameId view) {
    GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
    GmViewSetHiddenRange(view, GMVIEW_SHOW_CINEMATIC, true);
    if (!(s_viewFlags & GMVIEW_FLAG_MATCH_CREATED)) {
        s_viewFlags |= GMVIEW_FLAG_MATCH_CREATED;
        GmMatchCreate(view);
    }
    ResumeViews();
    if (s_viewFlags & GMVIEW_FLAG_NAME_AFTER_CINEMATIC) {
        s_viewFlags &= ~GMVIEW_FLAG_NAME_AFTER_CINEMATIC;
        ShowMapNameWhenFree(view);
    }
}


} // namespace

void GmViewResetForMap() {
    s_viewFlags = 0;
    s_pickCounter = 0;
    s_picked = 0;
    s_haveProjection = false;
    s_spawnedParty = 0;
    s_lastTradeCompletion = TimeGetMs() - TRADE_COMPLETION_AGO_MS;
    std::memset(s_hideBits, 0, sizeof(s_hideBits));
    GmViewSetLastInteractionAgent(0);
}

void GmViewSetHidden(FrameId frame, i32 code, bool show, u32 showType) {
    if (!(code >= 0 && code < CONTROL_DIRECTLY_MAPPED_TERM))
        AssertFail("controlCode < CONTROL_DIRECTLY_MAPPED_TERM", __FILE__, __LINE__);
    if (!(showType < SHOW_TYPES))
        AssertFail("showType < SHOW_TYPES", __FILE__, __LINE__);
    if (show)
        s_hideBits[code] &= (u8)~(1u << showType);
    else
        s_hideBits[code] |= (u8)(1u << showType);
    if (const FrameId child = FrameGetChild(frame, code))
        FrameShow(child, s_hideBits[code] == 0);
}

void GmViewSetHiddenRange(FrameId frame, u32 showType, bool show) {
    i32 first = 0, last = 0;
    switch (showType) {
    case GMVIEW_SHOW_CINEMATIC:
        first = 10;
        last = 133;
        break;
    case GMVIEW_SHOW_WORLD_MAP:
        first = 11;
        last = 131;
        break;
    default:
        AssertFail("showType == 1 || showType == 2", __FILE__, __LINE__);
        return;
    }
    for (i32 code = first; code <= last; ++code)
        GmViewSetHidden(frame, code, show, showType);
}

void GmViewCreateStartMenuIcons(FrameId frame) {
    for (u32 item = START_MENU_ITEMS; item-- > 0;) {
        const i32 code = CONTROL_GMVIEW_START_MENU_ICON_FIRST + (i32)item;
        if (GmStartMenuItemIsVisible(item) && GmStartMenuItemIsPinned(item) && !FrameGetChild(frame, code))
            GmStartMenuCreateIcon(item, frame, code);
    }
}

void GmViewCreateHud(FrameId frame) {
    for (const HudFrame &row : s_hud) {
        if (row.group == HUD_PLAYER && s_observing)
            continue;
        if (row.group == HUD_OBSERVER && !s_observing)
            continue;
        // A district picker only where the outpost has districts.
        if (row.code == CONTROL_GMVIEW_DISTRICT && (MissionCliGetMap() != 0 || MissionCliGetDistrictNumber() == 0))
            continue;
        // The last chapter's game maps have no weapon sets to switch.
        if (row.code == CONTROL_GMVIEW_WEAPON_BAR && MissionCliGetMap() == 1 && MapChapter() == LAST_CHAPTER)
            continue;
        HudCreate(frame, row, HudCreateParam(row.code));
    }
    // The blurb box waits in its queue from the start.
    if (const FrameId blurbs = FrameGetChild(frame, CONTROL_GMVIEW_BLURB)) {
        UiPlacementAdd box = {0, 0, GmBlurbProc, nullptr}; // its one item, code 0
        FrameSendMessage(blurbs, FRAMEQUEUE_MSG_ENQUEUE, &box, nullptr);
    }
    // The mission status is a placement container holding its panel.
    if (const FrameId status = FrameGetChild(frame, CONTROL_GMVIEW_MISSION_STATUS)) {
        UiPlacementAdd add = {0, 0, GmMissionStatusProc, nullptr};
        FrameId panel = 0;
        FrameSendMessage(status, PLACEMENT_MSG_ADD, &add, &panel);
    }
    // The skill bar shows the controlled character's skills.
    GmViewSetSkillBarAgent(frame, CharCliAgentGetControlled());
    // The status bars show the controlled character's health and energy.
    GmViewSetStatusAgent(frame, CharCliAgentGetControlled());
    // The trade button waits for the game state to offer a trade.
    GmViewSetHidden(frame, CONTROL_GMVIEW_TRADE_BUTTON, false, GMVIEW_SHOW_GAME_STATE);
}

void GmViewSetSkillBarAgent(FrameId frame, u32 agent) {
    if (const FrameId bar = FrameGetChild(frame, CONTROL_GMVIEW_SKILL_BAR))
        FrameSendMessage(bar, GM_SKILL_BAR_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
}

void GmViewSetStatusAgent(FrameId frame, u32 agent) {
    for (i32 code : {CONTROL_GMVIEW_STAT_ENERGY, CONTROL_GMVIEW_STAT_HEALTH}) {
        if (const FrameId stat = FrameGetChild(frame, code))
            FrameSendMessage(stat, AGENT_STATUS_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
    }
    // The effects on the agent and the upkeeps it maintains.
    for (i32 code : {CONTROL_GMVIEW_EFFECTS, CONTROL_GMVIEW_SKILL_UPKEEP}) {
        if (const FrameId monitor = FrameGetChild(frame, code))
            FrameSendMessage(monitor, GM_EFFECT_MSG_SET_AGENT, (void *)(unsigned_ptr)agent, nullptr);
    }
}

void GmViewApplyHudPref(FrameId frame, u32 index) {
    UiCustomizeQuery table;
    CustomizeTable(frame, &table);
    if (!(index < table.count))
        AssertFail("customizeIndex < create.codeCount", __FILE__, __LINE__);
    const i32 code = table.codes[index];
    const FrameId child = FrameGetChild(frame, code);
    if (!child || !PrefIsInitialized())
        return;
    PrefWindow record;
    PrefGetWindow(table.prefs[index], &record);
    // A default record puts the frame at its own rectangle.
    if (record.flags & PREF_WINDOW_DEFAULT) {
        if (const HudFrame *row = HudFind(code))
            HudPlaceDefault(child, *row);
    } else {
        FramePlacement placement;
        PrefWindowToPlacement(&record, &placement);
        FrameSetPlacement(child, placement);
    }
    const bool shown = (table.flags[index] & UI_CUSTOMIZE_NO_CHECKBOX) || (record.flags & PREF_WINDOW_OPEN);
    GmViewSetHidden(frame, code, shown, GMVIEW_SHOW_PREFERENCE);
}

void GmViewGetHudCustomize(FrameId frame, UiCustomizeQuery *out) {
    ASSERT(out);
    CustomizeTable(frame, out);
}

void GmViewSetProjection(FrameId frame, const MathVec3 &position, const MathVec3 &target, float fov) {
    // Before the camera wrote its first view there is nothing to look
    // through: the last projection stays.
    if (fov == 0.0f)
        return;
    s_haveProjection = true;
    s_projFov = fov;
    // The view draws the world from the camera's position and target under
    // this projection itself (PushViewTransforms); its children, the
    // interface, stay flat.
    (void)frame;
    (void)position;
    (void)target;
}

void GmViewApplyNameMasks() {
    const bool gameMap = MissionCliGetMap() == 1;
    u32 mask = 0;
    if (s_viewFlags & GMVIEW_FLAG_NAMES_FOES)
        mask |= gameMap ? 0x2008u : 0x2000001u;
    if (s_viewFlags & GMVIEW_FLAG_NAMES_ALLIES)
        mask |= !gameMap ? 0x6a0u : (s_observing ? 0x8000693u : 0xa000693u);
    if (AvIsStarted())
        AvSetNameMask(mask);
}

void GmViewEnter(FrameId frame, u32 createParam) {
    s_observing = MissionCliIsObserver() != 0;
    const bool gameMap = MissionCliGetMap() == 1;
    GmViewResetForMap();
    // The texts over agents start before the display switches below: they
    // may show the names of agents already in view, and those names are
    // texts of this view.
    AtInit();
    // The player's display switches for the agent views; the second name
    // mask for game maps that show everyone's names.
    const bool prefs = PrefIsInitialized();
    if (AvIsStarted() && prefs) {
        AvSetDisplayOptions(PrefGetFlag(PREF_FLAG_AUTO_TARGET_COMBAT));
        AvSetDisplayOptions2(PrefGetFlag(PREF_FLAG_AUTO_TARGET_OTHER));
        AvSetDisplayOption3(PrefGetFlag(PREF_FLAG_SKILL_NUMBER_SOURCE));
        const bool allNames = PrefGetFlag(PREF_FLAG_ALL_NAMES) && gameMap && (MissionCliGetMapFlags() & 0x40000);
        AvSetNearNameMask(allNames ? (s_observing ? 0x800249fu : 0xa00249fu) : 0x404u);
    }
    // Nothing holds the agent views here when the map is entered with the
    // mouse input off (the interface hidden): the interface's own hiding
    // holds them already and its showing releases them; a second hold here
    // would outlive it.

    s_angle = 0;
    BuildLabel(s_label);
    // A new map: the camera starts over and follows the focus agent once
    // there is one.
    s_haveView = false;
    GmCamReset();
    if (s_observing) {
        GmCamSetMode(GMCAM_MODE_OBSERVER, 1);
        // Without the player's automatic camera the server stops moving the
        // observed focus about: the observer looks where it chooses.
        if (prefs && PrefGetFlag(PREF_FLAG_OBSERVER_FOLLOW))
            GmCamSetMode(GMCAM_MODE_OBSERVER_AUTO, 1);
        else
            CharCliSetAutoCamera(0);
    }
    if (MissionCliGetMap() == 0)
        GmCamSetMode(GMCAM_MODE_OUTPOST, 1);
    // The reset forgot the agent: the camera follows the focus agent again.
    if (AvIsStarted() && AvGetFocusAgent())
        GmCamSetAgent(AvGetFocusAgent());
    // The local player walks (an observer has no character).
    if (!s_observing)
        GmWalkSetAgent(MissionCliGetPlayerId());
    if (prefs) {
        GmCamSetInvertY(PrefGetFlag(PREF_FLAG_INVERT_Y));
        GmWalkSetDoubleTap(PrefGetFlag(PREF_FLAG_DOUBLE_TAP));
    }
    // The skill lists open as the player left them for the character and
    // its heroes, and follow their attributes from here.
    SkillListContextSyncAgents();
    if (prefs) {
        if (!PrefGetFlag(PREF_FLAG_CLICK_MOVE))
            s_viewFlags |= GMVIEW_FLAG_NO_CLICK_MOVE;
        if (!PrefGetFlag(PREF_FLAG_CLICK_ACTION))
            s_viewFlags |= GMVIEW_FLAG_NO_CLICK_ACTION;
    }
    if (gameMap && (MissionCliGetMapFlags() & 0x20000))
        s_viewFlags |= GMVIEW_FLAG_MAP_LIGHTS;
    if (FrameGetChild(frame, CONTROL_PARTY_MAIN))
        AssertFail("!FrameGetChild(frame, CONTROL_PARTY_MAIN)", __FILE__, __LINE__);
    GmViewCreatePartyIcons(frame);
    GmViewCreateHud(frame);
    // The pinned start-menu icons and the floating dialogs that were open at
    // the last map come back (both live in the window preferences).
    if (prefs) {
        GmViewCreateStartMenuIcons(frame);
        GmViewRestoreDialogs(frame);
    }
    FrameSetForm(frame, u"GmView");
    UiCustomizeQuery table;
    CustomizeTable(frame, &table);
    for (u32 i = 0; i < table.count; ++i)
        GmViewApplyHudPref(frame, i);
    // A guild hall names itself once the own guild is known.
    const ConstMissionClientData *row = MapRow();
    if (row && (row->displayType == MAP_DISPLAY_GUILD_HALL || row->guildHall))
        s_viewFlags |= GMVIEW_FLAG_NAME_AFTER_GUILD;
    else
        s_viewFlags &= ~GMVIEW_FLAG_NAME_AFTER_GUILD;
    if (createParam & 1) {
        s_viewFlags |= GMVIEW_FLAG_INTRO | GMVIEW_FLAG_NAME_AFTER_CINEMATIC;
        GmViewSetHiddenRange(frame, GMVIEW_SHOW_CINEMATIC, false);
    } else {
        s_viewFlags &= ~GMVIEW_FLAG_NAME_AFTER_CINEMATIC;
        if (!(s_viewFlags & GMVIEW_FLAG_MATCH_CREATED)) {
            s_viewFlags |= GMVIEW_FLAG_MATCH_CREATED;
            GmMatchCreate(frame);
        }
    }
    if (prefs) {
        if (PrefGetFlag(PREF_FLAG_NAMES_ALLIES))
            s_viewFlags |= GMVIEW_FLAG_NAMES_ALLIES;
        if (PrefGetFlag(PREF_FLAG_NAMES_FOES))
            s_viewFlags |= GMVIEW_FLAG_NAMES_FOES;
    }
    GmViewApplyNameMasks();
    const FrameId letterbox = FrameCreate(frame, (createParam & 1) ? 0x1080 : 128, CONTROL_GMVIEW_LETTERBOX,
                                          GmCinematicEffectsProc, nullptr, nullptr);
    if (letterbox)
        FrameSetLayer(letterbox, 5);
    // The performance readout only for the -perf switch.
    if (ParamGetFlag(PARAM_FLAG_PERF)) {
        if (const FrameId perf = FrameCreate(frame, 0, CONTROL_GMVIEW_PERF, GmHudPerfProc, nullptr, u"Perf"))
            FrameSetLayer(perf, 8);
    }
    ShowMapNameWhenFree(frame);
    GmViewRemindHeroes();
    // The help guide's context lives with the game context, which the
    // interface's services make; a view made without them notes nothing.
    if ((!row || row->displayType != MAP_DISPLAY_NO_HELP) && HelpGuideExists())
        HelpGuideAddRecentMap(MissionCliGetMapId(), MissionCliGetMap());
}

void GmViewGetSize(MathVec2 *out) {
    ASSERT(out);
    *out = s_viewSize;
}

u32 GmViewGetFlags() {
    return s_viewFlags;
}

void GmViewChangeFlags(u32 set, u32 clear) {
    s_viewFlags = (s_viewFlags | set) & ~clear;
}

bool GmViewGetHudDefaultRect(i32 code, MathRect *out) {
    ASSERT(out);
    const HudFrame *row = HudFind(code);
    if (!row)
        return false;
    *out = row->defaultRect;
    return true;
}

u8 GmViewGetHideBits(i32 code) {
    ASSERT(code >= 0 && code < CONTROL_DIRECTLY_MAPPED_TERM);
    return s_hideBits[code];
}

namespace {

// The map-name label shows once neither the opening cinematic nor an
// unknown own guild (a guild hall's) holds it back.
void ShowMapNameWhenFree(FrameId view) {
    if (!(s_viewFlags & (GMVIEW_FLAG_NAME_AFTER_CINEMATIC | GMVIEW_FLAG_NAME_AFTER_GUILD)))
        GmLabelShowMapName(view);
}

// One suspension of the agent views held by the view at a time.
void SuspendViews() {
    if (s_viewsSuspended || !AvIsStarted())
        return;
    AvHideViews();
    s_viewsSuspended = true;
}
void ResumeViews() {
    if (!s_viewsSuspended)
        return;
    s_viewsSuspended = false;
    if (AvIsStarted())
        AvShowViews();
}

// A child of the directly mapped codes made after its hide reasons were
// set (a floating dialog opened during a cinematic, a HUD frame the player
// closed) starts hidden.
void OnChildCreated(FrameId view, const FrameMsgNotify &notify) {
    if (notify.childCode < 0 || notify.childCode >= CONTROL_DIRECTLY_MAPPED_TERM)
        return;
    if (s_hideBits[notify.childCode] && FrameGetParent(notify.childId) == view)
        FrameShow(notify.childId, false);
}

void OnTimer(FrameId view, const FrameMsgTimer &timer) {
    switch (timer.code) {
    case GMVIEW_TIMER_ERROR_FADE: {
        const FrameId error = FrameGetChild(view, CONTROL_GMVIEW_ERROR_TEXT);
        if (!error)
            AssertFail("error", __FILE__, __LINE__);
        FrameFade(error, 1, 0, ERROR_TEXT_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        break;
    }
    case GMVIEW_TIMER_WORLD_MAP: {
        const FrameId map = FrameGetChild(view, CONTROL_GMVIEW_WORLD_MAP);
        if (!map)
            break;
        FrameSetUserData(map, GMVIEW_WORLD_MAP_OPEN);
        s_viewFlags |= GMVIEW_FLAG_WORLD_MAP_FULL;
        GmViewSetHiddenRange(view, GMVIEW_SHOW_WORLD_MAP, false);
        break;
    }
    default:
        break;
    }
}

// The score summary over the base line, centred; then the form for the
// device's mode; the view's size for the texts over the agents.
void LayoutView(FrameId view, const FrameMsgLayout &layout) {
    const float width = layout.clientWidth, height = layout.clientHeight;
    const float base = height - LAYOUT_BASE - ((s_viewFlags & GMVIEW_FLAG_INTRO) ? LAYOUT_INTRO_EXTRA : 0.0f);
    if (const FrameId summary = FrameGetChild(view, CONTROL_GMVIEW_SCORE_SUMMARY)) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, summary, {SCORE_SUMMARY_WIDTH * width, height});
        FrameSetRectEx(summary, {(width - size.x) * 0.5f, base - size.y}, size,
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    }
    FrameSetForm(view, GrDeviceGetMode(nullptr) == 0 ? u"GmView-FullScreen" : u"GmView-Windowed");
    s_viewSize = {width, height};
}

// The trade button offers a trade with the current target when it is a
// player other than the local one who is not hostile.
void UpdateTradeButton(FrameId view) {
    const u32 target = AvIsStarted() ? AvSelectGetTarget() : 0;
    bool offer = false;
    if (target && AvValidate(target)) {
        const u32 player = AvGetPlayerId(target);
        offer = player && player != MissionCliGetPlayerId() && AvGetAllegiance(target) != 3;
    }
    GmViewSetHidden(view, CONTROL_GMVIEW_TRADE_BUTTON, offer, GMVIEW_SHOW_GAME_STATE);
}

} // namespace

void GmViewOpenWorldMap(FrameId view) {
    FrameId map = FrameGetChild(view, CONTROL_GMVIEW_WORLD_MAP);
    if (map && FrameGetUserData(map) != GMVIEW_WORLD_MAP_CLOSING)
        return;
    if (!map) {
        map = FrameCreate(view, 160, CONTROL_GMVIEW_WORLD_MAP, GmMapWorldProc,
                          (void *)(unsigned_ptr)MissionCliGetMapWorld(), nullptr);
        if (!map)
            return;
        FrameSetOpacity(map, 0);
    }
    FrameSetUserData(map, GMVIEW_WORLD_MAP_OPENING);
    FrameFade(map, 0, 1, WORLD_MAP_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    FrameSetTimer(view, GMVIEW_TIMER_WORLD_MAP, WORLD_MAP_FADE_SECONDS);
    FrameSendMessage(map, GM_MAP_WORLD_MSG_OPEN, (void *)(unsigned_ptr)1, nullptr);
}

void GmViewCloseWorldMap(FrameId view) {
    const FrameId map = FrameGetChild(view, CONTROL_GMVIEW_WORLD_MAP);
    // A closing map is on its way already (its own closed notification
    // comes back here while it closes).
    if (!map || FrameGetUserData(map) == GMVIEW_WORLD_MAP_CLOSING)
        return;
    if (FrameGetUserData(map) == GMVIEW_WORLD_MAP_OPENING) {
        FrameKillTimer(view, GMVIEW_TIMER_WORLD_MAP);
    } else {
        s_viewFlags &= ~GMVIEW_FLAG_WORLD_MAP_FULL;
        GmViewSetHiddenRange(view, GMVIEW_SHOW_WORLD_MAP, true);
    }
    FrameSetUserData(map, GMVIEW_WORLD_MAP_CLOSING);
    FrameSendMessage(map, GM_MAP_WORLD_MSG_OPEN, (void *)(unsigned_ptr)0, nullptr);
    FrameFade(map, 1, 0, WORLD_MAP_FADE_SECONDS, FRAME_FADE_DESTROY);
}

void GmViewToggleWorldMap(FrameId view) {
    const FrameId map = FrameGetChild(view, CONTROL_GMVIEW_WORLD_MAP);
    const unsigned_ptr state = map ? FrameGetUserData(map) : (unsigned_ptr)GMVIEW_WORLD_MAP_CLOSING;
    switch (state) {
    case GMVIEW_WORLD_MAP_CLOSING:
        GmViewOpenWorldMap(view);
        break;
    case GMVIEW_WORLD_MAP_OPENING:
    case GMVIEW_WORLD_MAP_OPEN:
        GmViewCloseWorldMap(view);
        break;
    default:
        AssertFail("state <= GMVIEW_WORLD_MAP_OPEN", __FILE__, __LINE__);
        break;
    }
}

bool GmViewIsWorldMapFull() {
    return (s_viewFlags & GMVIEW_FLAG_WORLD_MAP_FULL) != 0;
}

void GmViewShowErrorText(FrameId view, const char16_t *codedText) {
    ASSERT(codedText);
    if (const FrameId old = FrameGetChild(view, CONTROL_GMVIEW_ERROR_TEXT))
        FrameDestroy(old);
    FrameKillTimer(view, GMVIEW_TIMER_ERROR_FADE);
    const FrameId error =
        FrameCreate(view, 0x24020, CONTROL_GMVIEW_ERROR_TEXT, CtlTextProc, (void *)codedText, u"TxtError");
    if (!error)
        AssertFail("create", __FILE__, __LINE__);
    FrameSetLayer(error, 1);
    FrameSetTextStyle(error, ERROR_TEXT_STYLE);
    CtlTextSetColor(error, &ERROR_TEXT_COLOUR);
    FrameSendMessage(error, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)8, nullptr);
    FrameSetTimer(view, GMVIEW_TIMER_ERROR_FADE, ERROR_TEXT_SECONDS);
    if (HSound played = UiSoundPlay(ERROR_TEXT_SOUND, 0))
        HandleRelease(played);
    FrameSetForm(view, u"GmView-Popup");
}

void GmViewShowOverlay(FrameId view, u32 colour) {
    if (const FrameId old = FrameGetChild(view, CONTROL_GMVIEW_OVERLAY))
        FrameDestroy(old);
    const FrameId overlay =
        FrameCreate(view, 128, CONTROL_GMVIEW_OVERLAY, GmHudOverlayProc, (void *)(unsigned_ptr)colour, nullptr);
    if (!overlay)
        AssertFail("overlay", __FILE__, __LINE__);
    FrameSetLayer(overlay, 1);
    FrameFade(overlay, 0.5f, 0, OVERLAY_SECONDS, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}

void GmViewApplyPostProcPreset(u32 preset, float intensity) {
    if (!PostProcIsInitialized())
        return;
    if (intensity == 0.0f) {
        PostProcSetOrReset(1);
        return;
    }
    if (preset >= GMVIEW_POSTPROC_PRESETS) {
        LogMsg(2, "GmViewApplyPostProcPreset: no preset %u", preset);
        return;
    }
    const PostProcPreset &p = s_postProcPresets[preset];
    const float y = preset ? intensity * intensity : intensity;
    // The tint goes in blue, green, red order.
    const u8 tint[3] = {p.tint[2], p.tint[1], p.tint[0]};
    PostProcSetEffect4(y * p.effect4Amount, 1 + y * (p.effect4Factor - 1));
    PostProcSetTint(y * p.tintStrength, tint, 1);
    PostProcSetEffect2(y * p.effect2Amount, p.effect2Second, p.effect2Third);
    PostProcSetLevel(1);
}

void GmViewStartTrade(FrameId view, u32 prompt, u32 partnerPlayer) {
    if (DialogGetFrame(view, DLG_TRADE)) {
        LogMsg(2, "GmViewStartTrade (player %u): a trade window is open", partnerPlayer);
        return;
    }
    const u32 agent = CharCliPlayerGetAgent(partnerPlayer);
    if (!agent || !AvIsStarted() || !AvValidate(agent)) {
        LogMsg(2, "GmViewStartTrade (player %u): the partner has no agent in view", partnerPlayer);
        return;
    }
    GmViewRememberPlayer(partnerPlayer, GMVIEW_MET_IN_TRADE);
    const char16_t *form = u"GmView-Trade";
    if (prompt) {
        if (HSound played = UiSoundPlay(TRADE_PROMPT_SOUND, 0))
            HandleRelease(played);
        form = u"GmView-Trade-Prompt";
    } else {
        DialogOpen(view, DLG_INVENTORY, true, nullptr);
        GmViewSetHidden(view, CONTROL_GMVIEW_TRADE_BUTTON, false, GMVIEW_SHOW_GAME_STATE);
    }
    u32 payload[2] = {prompt, partnerPlayer};
    DialogOpen(view, DLG_TRADE, true, payload);
    FrameSetForm(view, form);
}

bool GmViewOnTradeNotify(FrameId view, const FrameMsgNotify &notify) {
    if (notify.childCode != CONTROL_GMVIEW_FLOATING_FIRST + (i32)DLG_TRADE)
        return false;
    switch (notify.notifyId) {
    case TRADE_NOTIFY_TARGET:
        UpdateTradeButton(view);
        return true;
    case TRADE_NOTIFY_COMPLETED:
        s_lastTradeCompletion = TimeGetMs();
        return true;
    case TRADE_NOTIFY_INVENTORY:
        DialogOpen(view, DLG_INVENTORY, true, nullptr);
        FrameSetForm(view, u"GmView-Trade");
        GmViewSetHidden(view, CONTROL_GMVIEW_TRADE_BUTTON, false, GMVIEW_SHOW_GAME_STATE);
        return true;
    default:
        return false;
    }
}

u32 GmViewGetLastTradeCompletion() {
    return s_lastTradeCompletion;
}

bool GmViewOnObserverPartyNotify(FrameId view, const FrameMsgNotify &notify) {
    if (notify.childCode != CONTROL_PARTY_MAIN && notify.childCode != CONTROL_PARTY_SPAWNED)
        return false;
    if (notify.notifyId == PARTY_NOTIFY_CLOSED && notify.childCode == CONTROL_PARTY_SPAWNED) {
        if (s_spawnedParty)
            --s_spawnedParty;
        return true;
    }
    if (notify.notifyId != PARTY_NOTIFY_SPAWN || !s_observing)
        return false;
    const FrameId party = FrameGetChild(view, CONTROL_PARTY_MAIN);
    const u32 shown = s_spawnedParty + ((party && FrameIsShown(party)) ? 1u : 0u);
    if (shown >= MissionCliGetTeamTableCount())
        return true;
    const FrameId spawned = FrameCreate(view, 32, CONTROL_PARTY_SPAWNED, GmHudPartySpawnedProc, nullptr, nullptr);
    if (!spawned)
        return true;
    ++s_spawnedParty;
    FrameSendMessage(spawned, PARTY_MSG_TEAM, (void *)notify.param1, nullptr);
    // Where the dragged entry lies: under the notifying frame, centred on
    // the entry's horizontal extent, with that frame's size.
    MathVec2 pos, size, parentSize;
    u32 anchors = 0;
    FrameGetRects(notify.childId, &pos, &size, &parentSize, &anchors);
    FrameSetRectEx(spawned, pos, size, anchors);
    return true;
}

u32 GmViewGetSpawnedPartyFrames() {
    return s_spawnedParty;
}

void GmViewOnOwnGuildKnown(FrameId view) {
    if (!(s_viewFlags & GMVIEW_FLAG_NAME_AFTER_GUILD))
        return;
    s_viewFlags &= ~GMVIEW_FLAG_NAME_AFTER_GUILD;
    ShowMapNameWhenFree(view);
}

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Children made after their hide reasons were set start hidden; the
    // world map's own closing, the trade window's and the observer's party
    // frames' notifications.
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.notifyId == FRAME_NOTIFY_CREATED) {
            OnChildCreated(hdr.frameId, notify);
        } else if (notify.childCode == CONTROL_GMVIEW_WORLD_MAP && notify.notifyId == GM_MAP_WORLD_NOTIFY_CLOSED) {
            GmViewCloseWorldMap(hdr.frameId);
            return 0;
        } else if (GmViewOnTradeNotify(hdr.frameId, notify) || GmViewOnObserverPartyNotify(hdr.frameId, notify)) {
            return 0;
        }
    }
    switch (hdr.msgId) {
    case FRAME_MSG_TIMER:
        OnTimer(hdr.frameId, *(const FrameMsgTimer *)msg);
        break;
    case UI_MSG_CHAT_MESSAGE: {
        const CharUiChatMessage &chat = *(const CharUiChatMessage *)msg;
        if (chat.channel == GMVIEW_ERROR_CHANNEL && chat.text)
            GmViewShowErrorText(hdr.frameId, chat.text);
        break;
    }
    case UI_MSG_CHAR_DAMAGED_UNSEEN:
        GmViewShowOverlay(hdr.frameId, ((const AvCharDamagedUnseenMsg *)msg)->colour);
        break;
    case UI_MSG_VALUE107: {
        const CharUiValue107 &request = *(const CharUiValue107 *)msg;
        GmViewApplyPostProcPreset(request.value, request.fraction);
        break;
    }
    case UI_MSG_TRADE_START: {
        const u32 *trade = (const u32 *)msg;
        GmViewStartTrade(hdr.frameId, trade[0], trade[1]);
        break;
    }
    case UI_MSG_GUILD_OWN_CHANGED:
    case UI_MSG_GUILD_OWN_CLEARED:
        GmViewOnOwnGuildKnown(hdr.frameId);
        break;
    case FRAME_MSG_CREATE:
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        FrameSubscribe(hdr.frameId, FRAME_MSG_ANIMATE);
        // The client modules' messages (gmviewmsg.h), the selection ones
        // and those of the view's own pop-ups among them.
        GmViewSubscribe(hdr.frameId);
        GmViewInputReset();
        GmViewRegisterKeys(hdr.frameId);
        // Every button, the wheel and drops reach the world.
        FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_BUTTON1 | FRAME_MOUSE_BUTTON2 | FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL, 0);
        // Rebinding a key renames it in the view's open windows.
        FrameSubscribe(hdr.frameId, FRAME_MSG_KEY_BINDINGS_CHANGED);
        // On a map the chat's edit line completes the names of the people
        // around.
        ChatEditEnableNames();
        GmViewEnter(hdr.frameId, msg ? (u32)(unsigned_ptr) * (void *const *)msg : 0);
        break;
    case FRAME_MSG_DESTROY:
        if (!s_observing) {
            if (HSound played = UiSoundPlay(VIEW_CLOSE_SOUND, 0))
                HandleRelease(played);
        }
        ResumeViews();
        ChatEditDisableNames();
        GmCamReset();
        s_haveView = false;
        // The texts went with the children.
        AtShutdown();
        GmWalkShutdown();
        UiIconShutdown();
        {
            // The interface's root drives the frame again; no leave is asked.
            u32 leave[2] = {0, 0};
            FrameBroadcast(UI_MSG_LEAVE_REQUESTED, leave, nullptr);
        }
        s_viewSize = {0, 0};
        break;
    case FRAME_MSG_LAYOUT:
        LayoutView(hdr.frameId, *(const FrameMsgLayout *)msg);
        break;
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
        GmViewOnKeyBindingsChanged(hdr.frameId);
        break;
    case UI_MSG_FOCUS_AGENT_CHANGED:
        GmCamSetAgent((u32)(uintptr_t)msg);
        break;
    case UI_MSG_AGENT_VIEW_REMOVED:
        GmCamOnAgentGone((u32)(uintptr_t)msg);
        break;
    case UI_MSG_BUFF_TARGET_ADDED: {
        // Skills on the controlled character may change how the camera
        // looks at it.
        const CharUiBuffTargetAdded &added = *(const CharUiBuffTargetAdded *)msg;
        if (added.buff && added.agent && added.agent == CharCliAgentGetControlled())
            GmCamEffectAdd({added.buff->skill, added.buff->value, added.buff->buffId});
        break;
    }
    case UI_MSG_BUFF_TARGET_REMOVED:
        GmCamEffectRemove((u32)(uintptr_t)msg);
        break;
    case UI_MSG_CINEMATIC_START:
        OnCinematicStart(hdr.frameId);
        break;
    case UI_MSG_CINEMATIC_END:
        OnCinematicEnd(hdr.frameId);
        break;
    case UI_MSG_CAMERA_QUERY:
        if (MapIsCreated())
            AnswerCameraQuery(*(const GmCameraQuery *)msg);
        break;
    case UI_MSG_CUSTOMIZE_QUERY: {
        UiCustomizeQuery *query = (UiCustomizeQuery *)out;
        if (!query)
            AssertFail("query", __FILE__, __LINE__);
        GmViewGetHudCustomize(hdr.frameId, query);
        return 1;
    }
    case UI_MSG_PREF_WINDOW_CHANGED: {
        const u32 pref = ((const UiMsgPrefWindowChanged *)msg)->pref;
        UiCustomizeQuery table;
        CustomizeTable(hdr.frameId, &table);
        for (u32 i = 0; i < table.count; ++i) {
            if (table.prefs[i] == pref)
                GmViewApplyHudPref(hdr.frameId, i);
        }
        return 0;
    }
    case UI_MSG_DIALOG_PLACEMENT_CHANGED:
        GmViewOnDialogPlacementChanged(hdr.frameId, *(const FrameId *)msg);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (GmViewOnSalvageNotify(hdr.frameId, notify) || GmViewOnNotify(hdr.frameId, notify))
            return 0;
        break;
    }
    case FRAME_MSG_KEY_DOWN:
        return (int)GmViewOnKeyCommand(hdr.frameId, *(const FrameMsgKey *)msg);
    case FRAME_MSG_KEY_UP:
        return (int)GmViewOnKeyUp(hdr.frameId, *(const FrameMsgKey *)msg);
    case FRAME_MSG_MOUSE_DOWN:
        GmViewOnMouseDown(hdr.frameId, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_UP:
        GmViewOnMouseUp(hdr.frameId, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_MOVE:
        GmViewOnMouseMove(hdr.frameId, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE:
        GmViewOnMouseRelative(hdr.frameId, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_MOUSE_WHEEL:
        GmViewOnMouseWheel(hdr.frameId, *(const FrameMsgMouse *)msg);
        break;
    case FRAME_MSG_DRAG_OVER:
        GmViewOnDragOver(*(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DROP:
        GmViewOnDrop(hdr.frameId, *(const FrameMsgDrag *)msg);
        return 0;
    case UI_MSG_PLAYER_FLAGS_CHANGED:
        // A game master's keys come and go with the server's flags, and so
        // does the examine mode.
        GmViewRegisterKeys(hdr.frameId);
        if (!MissionCliIsGameMaster())
            GmViewChangeFlags(0, GMVIEW_FLAG_EXAMINE);
        break;
    case UI_MSG_GAME_SELECT_AGENT:
    case UI_MSG_GAME_SELECT:
        GmViewOnGameSelect(hdr.msgId, *(const UiMsgGameSelect *)msg);
        return 0;
    case FRAME_MSG_TICK:
        ViewTick(*(const FrameMsgTick *)msg);
        GmViewInputTick(((const FrameMsgTick *)msg)->seconds);
        break;
    case FRAME_MSG_UPDATE:
        ViewUpdate(hdr.frameId, *(const FrameMsgUpdate *)msg);
        break;
    case FRAME_MSG_ANIMATE:
        // After the device's flush and before the frames' contents: the
        // scene lies under the interface.
        ViewDraw(*(const float *)msg);
        break;
    default:
        GmViewOnUiMessage(hdr.frameId, hdr.msgId, msg, out);
        break;
    }
    return UiStandinPagePanelProcLabel(hdr, msg, out, "GmView", s_label);
}

const char16_t *GmViewGetLabel() {
    return s_label;
}

u32 GmViewGetPicked() {
    return s_picked;
}

namespace {

// The ray through a point of the view given as fractions of the screen
// (y upward).
bool RayAtFraction(float u, float v, MathVec3 *origin, MathVec3 *direction) {
    if (!MapIsCreated() || !std::isfinite(u) || !std::isfinite(v))
        return false;
    MathVec3 eye, target, farPoint;
    ViewCamera(&eye, &target);
    PushViewTransforms(eye, target);
    GrTransformScreenToWorld(origin, u * 2 - 1, v * 2 - 1, false);
    GrTransformScreenToWorld(&farPoint, u * 2 - 1, v * 2 - 1, true);
    PopViewTransforms();
    MathNormalize(direction, {farPoint.x - origin->x, farPoint.y - origin->y, farPoint.z - origin->z});
    return std::isfinite(direction->x) && std::isfinite(direction->y) && std::isfinite(direction->z);
}

} // namespace

bool GmViewGetMouseRay(MathVec3 *origin, MathVec3 *direction) {
    ASSERT(origin && direction);
    const EventMouse &mouse = IFrameGetLastMouseEvent();
    return RayAtFraction(mouse.x, mouse.y, origin, direction);
}

bool GmViewGetRayAt(float x, float y, MathVec3 *origin, MathVec3 *direction) {
    ASSERT(origin && direction);
    MathVec2 screen = {0, 0};
    FrameGetScreenSize(&screen);
    if (!(screen.x > 0) || !(screen.y > 0))
        return false;
    return RayAtFraction(x / screen.x, y / screen.y, origin, direction);
}
