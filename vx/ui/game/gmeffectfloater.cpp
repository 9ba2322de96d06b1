// The pop-in of an effect's icon (see gmeffectfloater.h).
#include "vx/ui/game/gmeffectfloater.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grtrans.h"

// Plays a short icon animation in a frame of its own, driven by three key tracks. Creation copies
// the tracks with their durations summed into absolute times, so playback is a lookup by elapsed
// time. Each tick advances the clock, refreshes the cached state and clears the content, and
// painting then draws the model from that cached state alone. The longest track sets the end,
// where ticking stops and the parent is notified once. The frame's parameter word owns the
// animation object from create to destroy.
const GmPopInScalarKey GM_EFFECT_POPIN_OPACITY[2] = {{0, GM_POPIN_STEP, 0}, {0.2f, GM_POPIN_EASE_OUT, 1.0f}};
const GmPopInVectorKey GM_EFFECT_POPIN_CENTRE[1] = {{0, GM_POPIN_STEP, 0.5f, 0.5f}};
// The durations add up to key times 0, 0.2 and 0.5 s, so this is the longest of the entries'
// tracks and sets when the pop-in ends.
const GmPopInScalarKey GM_EFFECT_POPIN_SCALE[3] = {
    {0, GM_POPIN_STEP, 0.25f}, {0.2f, GM_POPIN_EASE_OUT, 4.0f}, {0.3f, GM_POPIN_EASE_IN, 1.0f}};
const GmPopInScalarKey GM_EFFECT_POPIN_SCALE_SMALL[3] = {
    {0, GM_POPIN_STEP, 0.25f}, {0.2f, GM_POPIN_EASE_OUT, 1.6f}, {0.3f, GM_POPIN_EASE_IN, 1.0f}};

namespace {

// Answers GmEffectPopInGetState.
constexpr u32 MSG_GET_STATE = 70;

// A key with its absolute time; scalars keep their value in x.
struct Key {
    // Seconds from the start of the animation, not since the key before as in the create value.
    float time;
    u32 interpolation;
    float x, y;
};

struct Track {
    CArray<Key> keys;
    // Needs at least one key: with none, the index would wrap below zero. CopyTrack's assertion
    // keeps empty tracks out.
    float Length() const { return keys[keys.Count() - 1].time; }
};

struct PopIn {
    FrameId frameId = 0;
    float time = 0;
    float length = 0;
    HGrModel model = nullptr;
    float rect[4] = {};
    float baseSize[2] = {};
    Track opacity, position, scale;
    // The values at the current time, refreshed by EvaluateAll. Paint and the state query read
    // these and not the tracks.
    GmEffectPopInState now = {};
};

Key ToKey(const GmPopInScalarKey &k, float time) {
    return {time, k.interpolation, k.value, 0};
}
Key ToKey(const GmPopInVectorKey &k, float time) {
    return {time, k.interpolation, k.x, k.y};
}

// Copies `count` keys into `track`, summing the durations into times (the
// first key at 0).
template <class K>
void CopyTrack(Track *track, const K *keys, u32 count) {
    if (!keys || !count)
        AssertFail("track && keys", __FILE__, __LINE__);
    float time = 0;
    for (u32 i = 0; i < count; ++i) {
        // The first key's duration is skipped, so a track starts at 0 whatever that key holds.
        // Durations 0, 0.2 and 0.3 become times 0, 0.2 and 0.5.
        if (i)
            time += keys[i].duration;
        ArrayAdd(track->keys, ToKey(keys[i], time));
    }
}

// Halfway through the growth from 0.25 to 4, easing out gives 0.25 + 3.75 * 0.794, about 3.23;
// halfway back from 4 to 1, easing in gives 4 - 3 * 0.125 = 3.625. GM_POPIN_STEP and unknown
// values take the default and hold the earlier key.
float Blend(float a, float b, float t, u32 interpolation) {
    switch (interpolation) {
    case GM_POPIN_LINEAR:
        return a + (b - a) * t;
    case GM_POPIN_EASE_IN:
        return a + (b - a) * t * t * t;
    case GM_POPIN_EASE_OUT:
        return a + (b - a) * std::cbrt(t);
    default:
        return a;
    }
}

// The track's value at `time`: the first key's before it, the last key's at
// or after its end, else the segment's blend, found by bisection for the
// first key later than the time.
void Evaluate(const Track &track, float time, float *x, float *y) {
    const u32 count = track.keys.Count();
    const Key &first = track.keys[0];
    const Key &last = track.keys[count - 1];
    if (time <= first.time || count == 1) {
        *x = first.x, *y = first.y;
        return;
    }
    if (time >= last.time) {
        *x = last.x, *y = last.y;
        return;
    }
    // Both end cases have returned by now, so the bracket holds from the start. At time 0.2 in the
    // scale track the middle key is not later, so lo becomes 1 and the value is exactly 4.
    u32 lo = 0, hi = count - 1; // keys[lo].time <= time < keys[hi].time
    while (hi - lo > 1) {
        const u32 mid = (lo + hi) / 2;
        if (track.keys[mid].time > time)
            hi = mid;
        else
            lo = mid;
    }
    const Key &a = track.keys[lo];
    const Key &b = track.keys[hi];
    // The divisor is above zero because the bracket is strict on the right, even where two keys
    // share one time. The later key's interpolation shapes the segment, so the first key's is not
    // used.
    const float t = (time - a.time) / (b.time - a.time);
    *x = Blend(a.x, b.x, t, b.interpolation);
    *y = Blend(a.y, b.y, t, b.interpolation);
}

void EvaluateAll(PopIn *p) {
    float unused;
    Evaluate(p->opacity, p->time, &p->now.opacity, &unused);
    Evaluate(p->position, p->time, &p->now.x, &p->now.y);
    Evaluate(p->scale, p->time, &p->now.scale, &unused);
    p->now.time = p->time;
    p->now.length = p->length;
}

PopIn *Of(const FrameMsgHdr &hdr) {
    return hdr.param ? (PopIn *)*hdr.param : nullptr;
}

void Create(const FrameMsgHdr &hdr, const GmEffectPopInCreate *create) {
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    if (!create)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    // Written as negated comparisons so that a NaN edge fails too. Paint divides by this width and
    // height.
    if (!(create->rect[2] > create->rect[0]) || !(create->rect[3] > create->rect[1]))
        AssertFail("rect is valid", __FILE__, __LINE__);
    PopIn *p = new PopIn();
    p->frameId = hdr.frameId;
    p->model = create->model ? (HGrModel)HandleDuplicate(create->model) : nullptr;
    for (u32 i = 0; i < 4; ++i)
        p->rect[i] = create->rect[i];
    p->baseSize[0] = create->baseSize[0];
    p->baseSize[1] = create->baseSize[1];
    CopyTrack(&p->opacity, create->opacityKeys, create->opacityCount);
    CopyTrack(&p->position, create->positionKeys, create->positionCount);
    CopyTrack(&p->scale, create->scaleKeys, create->scaleCount);
    p->length = std::fmax(p->opacity.Length(), std::fmax(p->position.Length(), p->scale.Length()));
    *hdr.param = (unsigned_ptr)p;
    // Fills the cached state for time 0, so a paint or a state query before the first tick has
    // values to read.
    EvaluateAll(p);
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
}

void Tick(PopIn *p, float seconds) {
    p->time += seconds;
    // The clock is clamped to the length, so a late tick still shows exactly the last keys'
    // values.
    const bool ended = p->time >= p->length;
    if (ended)
        p->time = p->length;
    EvaluateAll(p);
    FrameClearContent(p->frameId);
    if (ended) {
        // Unsubscribing comes before the notification because the parent may destroy this frame
        // while handling it. Nothing may touch p after the notification.
        FrameUnsubscribe(p->frameId, FRAME_MSG_TICK);
        FrameNotifyParent(p->frameId, GM_EFFECT_POPIN_NOTIFY_ENDED, 0, 0);
    }
}

// Draws the model centred on the position at the scaled size, with the
// opacity as its alpha.
void Paint(const FrameMsgHdr &hdr, PopIn *p) {
    if (!p->model)
        AssertFail("m_image.model", __FILE__, __LINE__);
    float width = p->now.scale * p->baseSize[0];
    float height = p->now.scale * p->baseSize[1];
    float x = p->now.x, y = p->now.y;
    // With a 52 by 52 parent, base size 1 and scale 4, the icon is 208 wide; a position of 0.5
    // lands at 26, the parent's centre.
    if (hdr.styles & GM_EFFECT_POPIN_STYLE_FRACTIONS) {
        MathRect client = {};
        FrameGetClientRect(&client, FrameGetParent(hdr.frameId));
        const float parentWidth = client.x1 - client.x0, parentHeight = client.y1 - client.y0;
        width *= parentWidth, height *= parentHeight;
        x *= parentWidth, y *= parentHeight;
    }
    const float rectWidth = p->rect[2] - p->rect[0], rectHeight = p->rect[3] - p->rect[1];
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The calls take effect on the model from last to first: its quad is centred on the origin,
    // scaled, then moved to the position. Another order would scale the offset as well.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {x, y, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, {width / rectWidth, height / rectHeight, 1});
    GrTransformTranslate(GR_TRANSFORM_WORLD, {-p->rect[0] - rectWidth / 2, -p->rect[1] - rectHeight / 2, 0});
    GrModelSetWorldTransform(p->model, 0);
    // The clamp keeps alpha within one byte before it is shifted above the white colour bits.
    // Opacity 0.5 gives 128.
    const u32 alpha = (u32)std::lround(std::fmin(std::fmax(p->now.opacity, 0.0f), 1.0f) * 255);
    GrModelSetColor(p->model, alpha << 24 | 0x00FFFFFF);
    FrameAddModels(hdr.frameId, 1, &p->model, GM_EFFECT_POPIN_LAYER);
}

} // namespace

int GmEffectPopInProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        Create(hdr, *(const GmEffectPopInCreate **)msg);
        return 0;
    }
    PopIn *p = Of(hdr);
    // Before creation and after destruction the parameter is zero, so messages then get the
    // default handling.
    if (!p)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        if (p->model)
            GrModelRelease(p->model);
        delete p;
        *hdr.param = 0;
        break;
    case FRAME_MSG_TICK:
        Tick(p, ((const FrameMsgTick *)msg)->seconds);
        return 0;
    case FRAME_MSG_PREPAINT:
        return 0; // no background: the icon alone
    case FRAME_MSG_PAINT:
        if (((const FrameMsgPaint *)msg)->layers & (1u << GM_EFFECT_POPIN_LAYER))
            Paint(hdr, p);
        return 0;
    case MSG_GET_STATE:
        *(GmEffectPopInState *)out = p->now;
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

bool GmEffectPopInGetState(FrameId frame, GmEffectPopInState *out) {
    *out = {};
    // Only an answer of 1 counts as success. The output is zeroed beforehand, so a frame that does
    // not answer leaves zeros.
    return FrameSendMessage(frame, MSG_GET_STATE, nullptr, out) == 1;
}
