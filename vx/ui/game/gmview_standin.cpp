// Stand-ins of the game view and the game UI's services (see gmview_standin.h).
#include "vx/ui/game/gmview_standin.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "engine/services/postproc/postproc.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/download/dlfront.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/uistandin.h"

namespace {

constexpr float CIRCLE_RADIUS = 4500.0f;
constexpr float CIRCLE_HEIGHT = 1300.0f;    // above the ground at the centre: the horizon in view
constexpr float CIRCLE_SPEED = 0.15f;       // radians a second
constexpr float VIEW_FOV = 1.2f;            // horizontal, radians
constexpr float VIEW_FAR = 40000.0f;
const MathVec3 VIEW_UP = {0, 0, -1.0f};     // z grows downwards

// Agents the mouse may pick: characters.
constexpr u32 PICK_MASK = 0xdb;

constexpr u32 LABEL_CHARS = 96;

// The game camera's last view, once it made one.
bool s_haveView;
MathVec3 s_eye, s_target;
float s_viewFov;
float s_angle;
float s_seconds;
u32 s_picked;
char16_t s_label[LABEL_CHARS];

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
    return s_haveView ? s_viewFov : VIEW_FOV;
}

// One frame of the game camera; a frame in which it writes no view (no
// controller yet, or its agent gone) keeps the last one.
void CameraFrame(float seconds) {
    MathVec3 eye, target;
    float fov = 0;
    if (!GmCamUpdate(seconds, &eye, &target, &fov))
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
    const EventMouse &mouse = IFrameGetLastMouseEvent();
    const float point[2] = {mouse.x * 2 - 1, mouse.y * 2 - 1};
    s_picked = AvPick(PICK_MASK, point);
    AvSetHighlight(s_picked);
}

// The per-frame work the root frame hands over while the view is shown,
// then the views' and the map's update from the camera.
void ViewUpdate(FrameId frameId, const FrameMsgUpdate &update) {
    UpdateLabel(frameId);
    DownloadUpdate();
    TextUpdate((u32)std::lround(update.seconds * 1000));
    GcSetMsgQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", GC_MSG_QUEUE_FLUSH_MS));
    if (!MapIsCreated())
        return;
    s_seconds = update.seconds;
    s_angle = std::fmod(s_angle + update.seconds * CIRCLE_SPEED, 6.2831853f);
    ModelSystemUpdate(update.seconds);
    MathVec3 eye, target, direction;
    ViewCamera(&eye, &target);
    if (AvIsStarted()) {
        AvSetCamera(eye, target);
        AvUpdate(update.seconds);
    }
    // The agents moved: the camera follows at once.
    CameraFrame(update.seconds);
    ViewCamera(&eye, &target);
    if (AvIsStarted())
        AvSetCamera(eye, target);
    // The map's visibility reads the view volume of the transforms set now,
    // so the update runs under the same camera as the drawing.
    PushViewTransforms(eye, target);
    MapUpdate(update.seconds, eye, target, VIEW_UP, &direction);
    if (AvIsStarted())
        ViewPick();
    PopViewTransforms();
    // The texts over the agents, placed from the camera just set.
    AtAvoidUpdate();
}

// The map and the agent views' models in one picture through the
// post-processing.
void ViewDraw() {
    if (!MapIsCreated())
        return;
    MathVec3 eye, target;
    ViewCamera(&eye, &target);
    if (!AvIsStarted()) {
        PushViewTransforms(eye, target);
        MapRender(eye, target, VIEW_UP, nullptr);
        PopViewTransforms();
        return;
    }
    PushViewTransforms(eye, target);
    MathVec3 direction;
    MathNormalize(&direction, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
    ModelPushView(eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
    CArray<HGrModel> agents;
    u32 first = 0, count = 0;
    AvCollectModels(s_seconds, &agents, &first, &count);
    MapRenderPrepare(s_seconds, agents.Count(), agents.m_data);
    // The water's reflection pass drew the agents' models from the eye
    // mirrored in the water and left them set for that camera: they are
    // drawn from this one.
    if (agents.Count())
        GrModelsSetFrustum(agents.Count(), agents.m_data);
    CArray<HGrModel> models;
    u32 clear = 0, colour = 0;
    MapRenderDraw(s_seconds, &models, nullptr, &clear, &colour);
    ArrayAddRange(models, agents.m_data, agents.Count());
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

} // namespace

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        AtInit();
        s_angle = 0;
        BuildLabel(s_label);
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        FrameSubscribe(hdr.frameId, FRAME_MSG_ANIMATE);
        FrameSubscribe(hdr.frameId, UI_MSG_CAMERA_QUERY);
        FrameSubscribe(hdr.frameId, UI_MSG_CINEMATIC_START);
        FrameSubscribe(hdr.frameId, UI_MSG_CINEMATIC_END);
        FrameSubscribe(hdr.frameId, UI_MSG_FOCUS_AGENT_CHANGED);
        FrameSubscribe(hdr.frameId, UI_MSG_AGENT_VIEW_REMOVED);
        FrameSubscribe(hdr.frameId, UI_MSG_BUFF_TARGET_ADDED);
        FrameSubscribe(hdr.frameId, UI_MSG_BUFF_TARGET_REMOVED);
        // A new map: the camera starts over and follows the focus agent
        // once there is one.
        s_haveView = false;
        GmCamReset();
        if (AvIsStarted() && AvGetFocusAgent())
            GmCamSetAgent(AvGetFocusAgent());
        break;
    case FRAME_MSG_DESTROY:
        GmCamReset();
        s_haveView = false;
        // The texts went with the children.
        AtShutdown();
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
        GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
        break;
    case UI_MSG_CINEMATIC_END:
        GmCamSetMode(GMCAM_MODE_CINEMATIC, 0);
        break;
    case UI_MSG_CAMERA_QUERY:
        if (MapIsCreated())
            AnswerCameraQuery(*(const GmCameraQuery *)msg);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse *)msg)->button == 0 && s_picked)
            AvSelectSetManualTarget(s_picked);
        break;
    case FRAME_MSG_UPDATE:
        ViewUpdate(hdr.frameId, *(const FrameMsgUpdate *)msg);
        break;
    case FRAME_MSG_ANIMATE:
        // After the device's flush and before the frames' contents: the
        // scene lies under the interface.
        ViewDraw();
        break;
    default:
        break;
    }
    return UiStandinPagePanelProcLabel(hdr, msg, out, "GmView", s_label);
}

const char16_t *GmStandinGetLabel() {
    return s_label;
}

u32 GmStandinGetPicked() {
    return s_picked;
}
