// Stand-ins of the game view and the game UI's services (see gmview_standin.h).
#include "vx/ui/game/gmview_standin.h"

#include <cmath>
#include <cstdio>

#include "base/rtl/calltrace.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "vx/download/dlfront.h"
#include "vx/mission/mission_standin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/act_standin.h"

namespace {

constexpr float CIRCLE_RADIUS = 4500.0f;
constexpr float CIRCLE_HEIGHT = 1300.0f;    // above the ground at the centre: the horizon in view
constexpr float CIRCLE_SPEED = 0.15f;       // radians a second
constexpr float VIEW_FOV = 1.2f;            // horizontal, radians
constexpr float VIEW_FAR = 40000.0f;
const MathVec3 VIEW_UP = {0, 0, -1.0f};     // z grows downwards

u32 s_cacheRefs;
float s_angle;

// The camera on its circle around the map's first start point (the map's
// centre when it has none), looking at the ground there.
void ViewCamera(MathVec3 *eye, MathVec3 *target) {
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

// The view's projection and camera on top of the transform stacks, and
// the stacks as they were.
void PushViewTransforms(const MathVec3 &eye, const MathVec3 &target) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, VIEW_FOV, VIEW_FAR, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, VIEW_UP);
}
void PopViewTransforms() {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// The per-frame work the root frame hands over while the view is shown,
// then the map's update from the circling camera.
void ViewUpdate(const FrameMsgUpdate &update) {
    DownloadUpdate();
    TextUpdate((u32)std::lround(update.seconds * 1000));
    GcSetMsgQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", GC_MSG_QUEUE_FLUSH_MS));
    if (!MapIsCreated())
        return;
    s_angle = std::fmod(s_angle + update.seconds * CIRCLE_SPEED, 6.2831853f);
    ModelSystemUpdate(update.seconds);
    MathVec3 eye, target, direction;
    ViewCamera(&eye, &target);
    // The map's visibility reads the view volume of the transforms set now,
    // so the update runs under the same camera as the drawing.
    PushViewTransforms(eye, target);
    MapUpdate(update.seconds, eye, target, VIEW_UP, &direction);
    PopViewTransforms();
}

void ViewDraw() {
    if (!MapIsCreated())
        return;
    MathVec3 eye, target;
    ViewCamera(&eye, &target);
    PushViewTransforms(eye, target);
    MapRender(eye, target, VIEW_UP, nullptr);
    PopViewTransforms();
}

} // namespace

int GmViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        s_angle = 0;
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        FrameSubscribe(hdr.frameId, FRAME_MSG_ANIMATE);
        break;
    case FRAME_MSG_UPDATE:
        ViewUpdate(*(const FrameMsgUpdate *)msg);
        break;
    case FRAME_MSG_ANIMATE:
        // After the device's flush and before the frames' contents: the
        // scene lies under the interface.
        ViewDraw();
        break;
    default:
        break;
    }
    return ActStandinPagePanelProc(hdr, msg, out, "GmView");
}

void GmApiPreloadSkillIcons(u32 count, const u32 *skillIds) {
    char line[48];
    std::snprintf(line, sizeof(line), "GmApiPreloadSkillIcons %u", count);
    CallTraceNote(line);
}

namespace Controls::SkillImage {
void CacheAddRef() {
    ++s_cacheRefs;
}
void CacheRelease() {
    if (s_cacheRefs)
        --s_cacheRefs;
}
void CacheTrim() {
    CallTraceNote("SkillImageCacheTrim");
}
} // namespace Controls::SkillImage

u32 GmStandinGetSkillCacheRefs() {
    return s_cacheRefs;
}
