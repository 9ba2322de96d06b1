// The skill image's state overlays (see skillimageeffects.h).
#include "vx/ui/game/controls/skillimageeffects.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/random.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "vx/ui/controls/uiprogress.h"
#include "engine/controls/ctlslider.h"
#include "vx/ui/game/controls/gmclock.h"
#include "vx/ui/uiart.h"

namespace skill_image_effects {

constexpr float PI = 3.1415927f;
// Both animated art lists hold this many images, and AnimationStep wraps at it, so changing one
// means changing the count in ADRENALINE_FRAMES and PULSE_FRAMES as well.
constexpr u32 ANIMATION_FRAMES = 16;
// These are content layers within one overlay's own painting, tested as bits of paint.layers. They
// are a different numbering from the layer column of CHILDREN, which is handed out through
// SkillImageEffectGetLayer.
constexpr u32 CONTENT_LAYER = 0;
constexpr u32 REQUIREMENT_MARKS_LAYER = 5;
constexpr u32 CAPTURE_LAYER = 4;
// The animated overlays' state, for the tests: answered with 1.
constexpr u32 MSG_GET_STATE = 0x7FFFFF00;

// The frame system's own handling, without the background it would paint
// on content layer 0: the overlays lie over the icon.
int BaseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Procedures leave their switch with break to get here, and return early when the frame
    // system's handling must not run. Answering the prepaint message with 0 is what keeps the
    // default background off.
    return hdr.msgId == FRAME_MSG_PREPAINT ? 0 : FrameDefProc(hdr, msg, out);
}

// --- Records and shared image lists ----------------------------------------------------------

// Allocates the frame's record on FRAME_MSG_CREATE.
template <class T>
T *CreateRecord(const FrameMsgHdr &hdr) {
    // The slot behind hdr.param must still be empty, otherwise the pointer already in it would be
    // overwritten and its record leaked.
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // The parentheses matter: they zero a type without member initialisers, such as FrameOnly,
    // while the other records take their declared defaults. T needs a frameId member. The frame
    // owns the record from here until DestroyRecord.
    T *record = new T();
    record->frameId = hdr.frameId;
    *hdr.param = (unsigned_ptr)record;
    return record;
}

// The frame's record; reaching a frame without one is a fault.
template <class T>
T *Record(const FrameMsgHdr &hdr) {
    // The slot is an untyped integer, so the cast is unchecked: T must be the type that
    // CreateRecord was called with for this procedure. A missing slot and an empty slot both end
    // in the assertion below.
    T *record = hdr.param ? (T *)*hdr.param : nullptr;
    if (!record)
        AssertFail("ptr", __FILE__, __LINE__);
    return record;
}

template <class T>
void DestroyRecord(const FrameMsgHdr &hdr) {
    // Going through Record makes a destroy without a record a fault as well. Clearing the slot
    // afterwards means a late message fails the pointer check instead of reaching freed memory.
    // Anything the record owns must be released before this call.
    delete Record<T>(hdr);
    *hdr.param = 0;
}

struct FrameOnly {
    // The record of overlays that keep no state of their own. It still has to exist, because
    // Record treats a frame without one as a fault.
    FrameId frameId;
};

// An image list made from an art file: {pixel format, image-list mode (the
// texture operation), texture flags, image size, art size, art file, images}.
struct ArtList {
    // The count must fit the art at the given image size, and an index passed for painting must
    // stay below it. For example 256 x 256 art with 64 x 64 images has room for 4 x 4 = 16, and
    // 128 x 128 art with 24 x 24 images has room for 5 x 5 = 25, of which HOT_KEY_GLYPHS takes 22.
    u32 format, mode, flags;
    ImgDims image, art;
    u32 fileId, count;
};
constexpr ArtList MARK_SHEET = {0, 7, 410, {32, 32}, {64, 64}, 157942, 4};
constexpr ArtList ADRENALINE_FRAMES = {15, 13, 394, {64, 64}, {256, 256}, 143772, 16};
constexpr ArtList OVERLAY = {2, 7, 384, {56, 56}, {64, 64}, 265557, 1};
constexpr ArtList HOT_KEY_GLYPHS = {17, 7, 10, {24, 24}, {128, 128}, 143032, 22};
constexpr ArtList PENDING_MARK = {19, 7, 410, {56, 56}, {64, 64}, 257172, 1};
constexpr ArtList GLOW = {21, 14, 0x100180, {64, 64}, {64, 64}, 144753, 1};
constexpr ArtList PULSE_FRAMES = {21, 14, 0x100180, {64, 64}, {256, 256}, 143774, 16};
constexpr ArtList HIGHLIGHT = {21, 14, 0x100180, {64, 64}, {64, 64}, 143776, 1};
constexpr ArtList OUTLINE = {2, 7, 410, {56, 56}, {64, 64}, 265562, 1};
constexpr ArtList PROVIDED_COMBO_LINKS = {0, 7, 410, {32, 32}, {128, 64}, 164476, 6};
constexpr ArtList REQUIRED_COMBO_LINKS = {0, 7, 410, {32, 32}, {128, 64}, 164477, 6};
constexpr ArtList REQUIRED_WEAPON_TYPES = {19, 7, 410, {21, 64}, {128, 128}, 158160, 9};
constexpr ArtList REQUIREMENTS_FAILED = {0, 7, 410, {56, 56}, {64, 64}, 158162, 1};

// The veil: an empty list of one image set from a texture file.
constexpr u32 VEIL_FORMAT = 15, VEIL_MODE = 7, VEIL_FLAGS = 410;
constexpr u32 VEIL_FILE = 122685, VEIL_TEXTURE_FLAGS = 16;
// The capture flash: a texture file and its material.
constexpr u32 CAPTURE_FILE = 85012, CAPTURE_TEXOP = 4, CAPTURE_TEXFLAGS = 410, CAPTURE_MATERIAL_FLAGS = 992;
// The layer given to the models themselves through GrModelSetLayer. CAPTURE_LAYER is the frame's
// content layer the same models are added to.
constexpr u32 CAPTURE_MODEL_LAYER = 6;

void ListCreate(HFrameImageList *list, const ArtList &art) {
    // Called when a frame class is registered, so the list is shared by the frames of that class.
    // A list that is still set would mean a second registration and would be lost by the
    // assignment.
    if (*list)
        AssertFail("!sm_imageList", __FILE__, __LINE__);
    *list = FrameImageListCreateFromArt(art.format, art.mode, art.flags, art.image, art.art, UiArtName(art.fileId),
                                        art.count);
}

void ListRelease(HFrameImageList *list) {
    if (!*list)
        AssertFail("sm_imageList", __FILE__, __LINE__);
    // The pointer is reset after the release because ListCreate insists on an empty one; without
    // that the class could not be registered again.
    HandleRelease(*list);
    *list = nullptr;
}

void AddImage(FrameId frameId, const float rect[4], HFrameImageList list, u32 index, u32 layer) {
    // The last argument can return the model that was made for the image. Only the veil needs
    // that, to colour it, and it calls FrameAddImage directly.
    FrameAddImage(frameId, rect, list, index, layer, nullptr);
}

// The shared half of the procedures that only draw one image of their list
// over their rectangle: the list's art and the image.
struct PlainImage {
    // A reference to one of the constants above. The PlainImage objects have static storage, which
    // is what allows them to serve as template arguments of PlainImageProc.
    const ArtList &art;
    u32 image;
};

template <const PlainImage &KIND>
int PlainImageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // There is one such static for each KIND, not one for the template. The flag mark and the
    // active mark both use MARK_SHEET but hold separate lists, each created and released by its
    // own class messages.
    static HFrameImageList sm_imageList;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&sm_imageList, KIND.art);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&sm_imageList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<FrameOnly>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<FrameOnly>(hdr);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // A paint message names the layers it wants as a bit mask, so the image is added only when
        // bit 0 is set.
        if (paint.layers & (1u << CONTENT_LAYER))
            AddImage(Record<FrameOnly>(hdr)->frameId, paint.frameRect, sm_imageList, KIND.image, CONTENT_LAYER);
        break;
    }
    }
    return BaseProc(hdr, msg, out);
}

constexpr PlainImage FLAG_MARK_IMAGE = {MARK_SHEET, 3};
constexpr PlainImage ACTIVE_MARK_IMAGE = {MARK_SHEET, 1};
constexpr PlainImage OVERLAY_IMAGE = {OVERLAY, 0};
constexpr PlainImage GLOW_IMAGE = {GLOW, 0};
constexpr PlainImage HIGHLIGHT_IMAGE = {HIGHLIGHT, 0};
constexpr PlainImage OUTLINE_IMAGE = {OUTLINE, 0};

// --- Animation shared by the adrenaline fill and the pulse -----------------------------------

struct Animation {
    // Used directly as the image index into a list of ANIMATION_FRAMES images, so it has to stay
    // below that number.
    u32 frame;   // 0..15
    float phase; // seconds into the frame
};

// Neighbouring icons start at different frames, so they do not pulse in step.
Animation AnimationStart() {
    // The phase is random too, so two icons that happen to start on the same frame still change at
    // different moments.
    return {RandomGetRange(0, ANIMATION_FRAMES), RandomGetFloat() * SKILL_IMAGE_ANIMATION_STEP};
}

// True when the frame moved on (the layer needs repainting).
bool AnimationStep(Animation *a, float seconds) {
    // Time is collected until one step is full. A call moves on by one frame at most and drops the
    // surplus, so a long tick slows the animation instead of skipping images. After frame 15 comes
    // (15 + 1) % 16 = 0.
    a->phase += seconds;
    if (a->phase < SKILL_IMAGE_ANIMATION_STEP)
        return false;
    a->frame = (a->frame + 1) % ANIMATION_FRAMES;
    a->phase = 0;
    return true;
}

void RepaintContent(FrameId frameId) {
    // Clears content layer 0 alone, which is where the animated overlays draw. Overlays whose
    // whole content depends on a value use FrameClearContent instead.
    FrameClearContentLayers(frameId, 1u << CONTENT_LAYER);
}

// --- Adrenaline ------------------------------------------------------------------------------

struct Adrenaline {
    FrameId frameId;
    // The charged share, 0..1. SET_FILL clamps to that range, and AdrenalinePaint relies on it to
    // keep the charge line inside the rectangle.
    float fraction = 1;
    Animation animation = AnimationStart();
    // Infinity means that no count-down was set: subtracting a tick leaves it infinite, so it
    // reaches neither the end nor a blink threshold.
    float decaySeconds = INFINITY;
    // The remaining time at which the fill flips next, on the same falling scale as decaySeconds,
    // not a delay from now.
    float nextBlinkSeconds = 0;
    // 1 hides the fill, 0 shows it.
    u32 blink = 0;
};
HFrameImageList s_adrenalineList;

// The decay count-down: the fill blinks from SKILL_IMAGE_BLINK_START seconds
// before it decays, faster towards the end, and stays hidden once it has.
void AdrenalineDecay(Adrenaline *a, float seconds) {
    // Zero is the resting value: after the decay, and after a SET_DECAY with zero or no argument,
    // ticks change nothing here until a new time is set.
    if (!(a->decaySeconds > 0))
        return;
    a->decaySeconds -= seconds;
    if (a->decaySeconds <= 0) {
        // Set rather than flipped, so the fill ends hidden whichever half of the blink it was in.
        a->blink = 1;
        RepaintContent(a->frameId);
    } else if (a->decaySeconds <= a->nextBlinkSeconds) {
        a->blink ^= 1;
        // The next flip comes after an eighth of the remaining time, no less than one animation
        // step and no more than a third of a second. With 4 seconds left, 0.5 is cut to 1/3 and
        // the next flip falls at about 3.67. The upper limit is applied last and so wins over the
        // lower one. The threshold is kept from going below zero, where the branch above takes
        // over.
        const float step = std::fmin(std::fmax(a->decaySeconds * 0.125f, SKILL_IMAGE_ANIMATION_STEP), 1.0f / 3);
        a->nextBlinkSeconds = std::fmax(a->decaySeconds - step, 0.0f);
        RepaintContent(a->frameId);
    }
}

// The fill from y0 up to the charge line (nothing while blinking), and the
// first texel row of the frame stretched over the rest.
void AdrenalinePaint(const Adrenaline &a, const FrameMsgPaint &paint) {
    // For a 64 x 64 rectangle at the origin and a fraction of 0.25 the charge line is at 16. The
    // part above it, 16 to 64, samples a texture height of zero, and the part below samples the
    // first quarter of the frame, so the art is uncovered at constant scale instead of being
    // squeezed.
    MathVec2 texSize, texPos;
    HGrMaterial material = FrameImageListGetImage(s_adrenalineList, a.animation.frame, &texSize, &texPos);
    const float *r = paint.frameRect;
    const float line = a.blink ? r[1] : r[1] + (r[3] - r[1]) * a.fraction;
    const float above[4] = {r[0], line, r[2], r[3]};
    FrameAddTexture(a.frameId, above, material, {texSize.x, 0}, texPos, CONTENT_LAYER, nullptr);
    // At fraction 0 or in the hidden half of a blink the line lies on the lower edge. The first
    // quad then already covers the whole rectangle, and there is no fill to add.
    if (line > r[1]) {
        const float below[4] = {r[0], r[1], r[2], line};
        FrameAddTexture(a.frameId, below, material, {texSize.x, texSize.y * a.fraction}, texPos, CONTENT_LAYER,
                        nullptr);
    }
    // FrameImageListGetImage gave this function a reference on the material, which has to be
    // dropped on each paint.
    GrMaterialRelease(material);
}

int AdrenalineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&s_adrenalineList, ADRENALINE_FRAMES);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_adrenalineList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<Adrenaline>(hdr);
        // One tick drives both the frame animation and the decay count-down.
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<Adrenaline>(hdr);
        break;
    case FRAME_MSG_TICK: {
        Adrenaline *a = Record<Adrenaline>(hdr);
        const float seconds = ((const FrameMsgTick *)msg)->seconds;
        if (AnimationStep(&a->animation, seconds))
            RepaintContent(a->frameId);
        AdrenalineDecay(a, seconds);
        break;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << CONTENT_LAYER))
            AdrenalinePaint(*Record<Adrenaline>(hdr), paint);
        break;
    }
    case SKILL_IMAGE_ADRENALINE_MSG_SET_FILL: {
        Adrenaline *a = Record<Adrenaline>(hdr);
        // A null argument counts as 0, and 1.5 becomes 1. fmax returns its other operand for a
        // value that is no number, so such a value becomes 0; stored as it is, it would differ
        // from itself and cause a repaint on each message.
        const float fraction = msg ? std::fmin(std::fmax(*(const float *)msg, 0.0f), 1.0f) : 0.0f;
        if (fraction != a->fraction) {
            a->fraction = fraction;
            RepaintContent(a->frameId);
        }
        return 0;
    }
    case SKILL_IMAGE_ADRENALINE_MSG_SET_DECAY: {
        Adrenaline *a = Record<Adrenaline>(hdr);
        a->decaySeconds = msg ? std::fmax(*(const float *)msg, 0.0f) : 0.0f;
        // A decay longer than the blink period waits until SKILL_IMAGE_BLINK_START seconds are
        // left. A shorter one gets its own length as the threshold, so the next tick that does not
        // finish the decay already flips the fill.
        a->nextBlinkSeconds = std::fmin(a->decaySeconds, SKILL_IMAGE_BLINK_START);
        a->blink = 0;
        return 0;
    }
    case MSG_GET_STATE: {
        const Adrenaline *a = Record<Adrenaline>(hdr);
        *(SkillImageAdrenalineState *)out = {a->fraction, a->animation.frame, a->decaySeconds, a->nextBlinkSeconds,
                                             a->blink};
        // The answer 1 is how SkillImageAdrenalineGetState knows that the output was filled in.
        return 1;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Capture flash ---------------------------------------------------------------------------

constexpr u32 CAPTURE_PARTS = 3;
// Texture coordinates of a cut, in the order u0, v0, u1, v1.
struct TexRect {
    float u0, v0, u1, v1;
};
// Each cut is as wide as it is high in texture coordinates, 0.40625 for the first two parts and
// 0.625 for the third, to suit the square quads. Some edges lie slightly outside 0..1.
constexpr TexRect CAPTURE_TEX[CAPTURE_PARTS] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.015625f, 1.0f},
};

struct Capture {
    FrameId frameId;
    // Owned by the record: created with the frame and released in its destroy message.
    HGrModel models[CAPTURE_PARTS] = {};
    float elapsed = 0;
    // The opacity last given to the models, 0..255, kept for the state query.
    u32 alpha = 0;
};

// Three unit quads (positions -1..1), each cut from its part of the texture
// and each a model of its own, so that each turns and scales on its own.
void CaptureModels(HGrModel models[CAPTURE_PARTS]) {
    // The texture reference is needed only until the material has been made from it. The material
    // in turn is shared by the three models, so it may be released only after the loop.
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(CAPTURE_FILE), FRAME_ART_TEXTURE_FLAGS);
    const u32 op = CAPTURE_TEXOP, flags = CAPTURE_TEXFLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, CAPTURE_MATERIAL_FLAGS, 0);
    HandleRelease(texture);
    // Two triangles that share the edge between corners 1 and 2. The corners pair y = -1 with v1
    // and y = 1 with v0, because v runs against y here.
    static const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    for (u32 k = 0; k < CAPTURE_PARTS; ++k) {
        const TexRect &t = CAPTURE_TEX[k];
        const FrameModelVertex vertices[4] = {
            {-1, -1, 0, t.u0, t.v1}, {1, -1, 0, t.u1, t.v1}, {-1, 1, 0, t.u0, t.v0}, {1, 1, 0, t.u1, t.v0}};
        HGrGeoset geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, vertices, 6, indices, 0);
        const void *geometry = geoset;
        models[k] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        if (!models[k])
            AssertFail("model", __FILE__, __LINE__);
        GrModelSetLayer(models[k], CAPTURE_MODEL_LAYER);
        // Colour 0 matches the initial alpha of 0: the parts stay invisible until the first
        // animate message gives them an opacity.
        GrModelSetColor(models[k], 0);
        HandleRelease(geoset);
    }
    GrMaterialRelease(material);
}

// Opacity of the flash f of the way through: up over the first tenth, full,
// down over the last tenth.
float CaptureOpacity(float f) {
    // For example f = 0.05 gives 0.5, f = 0.5 gives 1 and f = 0.95 gives 0.5 again. The clamp
    // below takes up rounding at the ends, so that the conversion to 0..255 cannot leave its
    // range.
    const float a = f <= 0.1f ? f / 0.1f : f <= 0.9f ? 1 : 1 - (f - 0.9f) / 0.1f;
    return std::fmin(std::fmax(a, 0.0f), 1.0f);
}

// Two parts shrink while they turn (one each way), the third grows back
// from one and a half times its size while it turns a quarter.
void CapturePlace(Capture *c, float f) {
    MathVec2 pos, size, parentSize;
    u32 anchors;
    FrameGetRects(c->frameId, &pos, &size, &parentSize, &anchors);
    // Halved because the quads reach from -1 to 1 and are thus two units wide. In a 64 x 64 frame
    // base is 0.8 * 64 / 2 = 25.6, so a part at scale 1 is 51.2 across.
    const float base = 0.8f * (size.x + size.y) / 2;
    if (!(base > 0))
        return; // not laid out yet: nothing to show it in
    // Over the flash the first two parts go from scale 1 to 0.75 and the third from 1.5 to 0.75,
    // so all three end at the same size. Their final angles are 180, -108 and 90 degrees.
    const float scale[CAPTURE_PARTS] = {1 - f / 4, 1 - f / 4, ((1 - f) * 0.5f + 0.5f) * 1.5f};
    const float angle[CAPTURE_PARTS] = {f * PI, -f * PI * 3 / 5, f * PI / 2};
    for (u32 k = 0; k < CAPTURE_PARTS; ++k) {
        // The world transform is shared state. Without the reset each part would add its movement
        // to that of the part before it.
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {size.x / 2, size.y / 2, 0});
        GrTransformRotate(GR_TRANSFORM_WORLD, angle[k], {0, 0, -1});
        const float s = base * scale[k];
        GrTransformScale(GR_TRANSFORM_WORLD, {s, s, s});
        GrModelSetWorldTransform(c->models[k], 0);
    }
}

// One drawn frame of the flash; the frame ends itself after three seconds.
void CaptureAnimate(const FrameMsgHdr &hdr, float seconds) {
    Capture *c = Record<Capture>(hdr);
    // Time is added before the test, so the tick that passes the limit draws nothing more. The
    // return after FrameDestroy is required, since the record that c points to may already be
    // deleted by the destroy message.
    c->elapsed += seconds;
    if (c->elapsed > SKILL_IMAGE_CAPTURE_SECONDS) {
        FrameDestroy(hdr.frameId);
        return;
    }
    const float f = std::fmin(c->elapsed / SKILL_IMAGE_CAPTURE_SECONDS, 1.0f);
    // With a duration of three seconds, 0.15 seconds in gives f = 0.05, opacity 0.5 and alpha 127.
    c->alpha = (u32)std::floor(CaptureOpacity(f) * 255);
    // The multiplication copies alpha into all four bytes, 127 becoming 0x7F7F7F7F, so the colour
    // channels fade together with the opacity. Alpha is at most 255, hence no byte carries into
    // the next.
    for (HGrModel model : c->models)
        GrModelSetColor(model, c->alpha * 0x01010101u);
    CapturePlace(c, f);
}

int CaptureProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        Capture *c = CreateRecord<Capture>(hdr);
        if (c->models[0])
            AssertFail("!obj", __FILE__, __LINE__);
        CaptureModels(c->models);
        FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
        FrameSubscribe(hdr.frameId, FRAME_MSG_ANIMATE);
        break;
    }
    case FRAME_MSG_DESTROY: {
        // The models go first, because the record deleted below holds the pointers to them.
        Capture *c = Record<Capture>(hdr);
        for (HGrModel model : c->models)
            GrModelRelease(model);
        DestroyRecord<Capture>(hdr);
        break;
    }
    case FRAME_MSG_ANIMATE:
        // The frame may be gone afterwards: nothing more reaches it.
        CaptureAnimate(hdr, msg ? *(const float *)msg : 0);
        return 0;
    case FRAME_MSG_PAINT:
        // The flash draws on content layer 4, not on layer 0 like most overlays, so it tests its
        // own bit.
        if (((const FrameMsgPaint *)msg)->layers & (1u << CAPTURE_LAYER))
            FrameAddModels(hdr.frameId, CAPTURE_PARTS, Record<Capture>(hdr)->models, CAPTURE_LAYER);
        break;
    // The answer is two floats, alpha and then elapsed time. Values up to 255 are exact in a
    // float, so SkillImageCaptureGetState can convert alpha back without loss.
    case MSG_GET_STATE: {
        const Capture *c = Record<Capture>(hdr);
        ((float *)out)[0] = (float)c->alpha;
        ((float *)out)[1] = c->elapsed;
        return 1;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Duration bar ----------------------------------------------------------------------------

constexpr u32 DURATION_BAR_STYLES = 0x100;
constexpr float DURATION_WIDTH = 0.85f, DURATION_OFFSET = 0.04f;

FrameId DurationBar(const FrameMsgHdr &hdr) {
    // Called only for its check that the frame still has a record. The bar is child 0 of this
    // frame, and callers test the result because the child may be absent.
    Record<FrameOnly>(hdr);
    return FrameGetChild(hdr.frameId, 0);
}

// Sets the bar to the remaining share of the total and lets it count down by
// itself: a remaining +infinity stands full and still, a total of 0 empty.
void DurationSet(FrameId bar, const SkillImageTime &time) {
    // With 5 remaining of 20 the share is 0.25, the value a quarter of the maximum and the rate
    // -maximum / 20, which empties the bar after 5 more. A remaining time above the total is cut
    // to a full bar. Inputs that meet neither condition, including ones that are no number, leave
    // value and rate at 0.
    u32 value = 0;
    float rate = 0;
    if (std::isinf(time.remaining) && time.remaining > 0) {
        value = SKILL_IMAGE_DURATION_MAX;
    } else if (time.total > 0 && time.remaining > 0) {
        const float share = std::fmin(time.remaining / time.total, 1.0f);
        value = (u32)std::floor(share * (float)SKILL_IMAGE_DURATION_MAX);
        rate = -((float)SKILL_IMAGE_DURATION_MAX / time.total);
    }
    // The current value has to be read before it is overwritten below: message 80 is sent only
    // when the bar is about to rise, not when it stays or falls.
    u32 current = 0;
    FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &current);
    if (value > current)
        FrameSendMessage(bar, UI_PROGRESS_MSG_80, nullptr, nullptr);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)value, nullptr);
    // Sent in every case, because a rate of 0 is what stops the count-down of an earlier duration.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
}

// The bar 0.85 of the image wide, centred, its measured height, a whole
// number of pixels above the image's lower edge.
void DurationLayout(FrameId bar, const FrameMsgLayout &layout) {
    const float w = layout.frameRect[2] - layout.frameRect[0], h = layout.frameRect[3] - layout.frameRect[1];
    MathVec2 measured;
    FrameMeasure(&measured, bar, {w, h});
    const float pixel = FrameGetPixelSize();
    // Rounded down to whole pixels: with a height of 64 and a pixel size of 1, 2.56 becomes 2. At
    // a width of 64 the bar is 54.4 wide and starts at 4.8.
    const float offset = std::floor(DURATION_OFFSET * h / pixel) * pixel;
    const float width = DURATION_WIDTH * w;
    FrameSetRectEx(bar, {(w - width) / 2, offset}, {width, measured.y}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

int DurationBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        CreateRecord<FrameOnly>(hdr);
        const FrameId bar = FrameCreate(hdr.frameId, DURATION_BAR_STYLES, 0, UiCtlProgressThinProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFF);
        // Integer arguments travel in the message pointer itself, so the null pointer in the next
        // call sets the current value to 0. The bar therefore starts empty with the full range in
        // place.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)SKILL_IMAGE_DURATION_MAX, nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURRENT, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        DestroyRecord<FrameOnly>(hdr);
        break;
    case FRAME_MSG_LAYOUT: {
        // The frame system's layout runs first and the bar is placed after it. The result is
        // returned directly, because leaving through the end of the procedure would run that
        // layout a second time.
        const int result = BaseProc(hdr, msg, out);
        if (const FrameId bar = DurationBar(hdr))
            DurationLayout(bar, *(const FrameMsgLayout *)msg);
        return result;
    }
    case SKILL_IMAGE_DURATION_MSG_SET_COLOR:
        if (const FrameId bar = DurationBar(hdr))
            FrameSendMessage(bar, UI_PROGRESS_MSG_81, msg, nullptr);
        return 0;
    case SKILL_IMAGE_DURATION_MSG_SET_TIME:
        // No argument counts as {0, 0}, which empties the bar and stops it.
        if (const FrameId bar = DurationBar(hdr))
            DurationSet(bar, msg ? *(const SkillImageTime *)msg : SkillImageTime{0, 0});
        return 0;
    }
    return BaseProc(hdr, msg, out);
}

// --- Veil ------------------------------------------------------------------------------------

HFrameImageList s_veilList;

int UnusableProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER: {
        if (s_veilList)
            AssertFail("!sm_imageList", __FILE__, __LINE__);
        // The list is made with room for one image. Its index has to be allocated before the
        // texture can be set, and both SetImage and the painting use index 0.
        s_veilList = FrameImageListCreate(VEIL_FORMAT, VEIL_MODE, VEIL_FLAGS, {56, 56}, 1);
        FrameImageListAllocIndex(s_veilList);
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(VEIL_FILE), VEIL_TEXTURE_FLAGS);
        FrameImageListSetImage(s_veilList, 0, texture, {0, 0}, 0, 0);
        // Drops the local reference once the list has been given the texture.
        HandleRelease(texture);
        break;
    }
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_veilList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<FrameOnly>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<FrameOnly>(hdr);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << CONTENT_LAYER)) {
            HGrModel model = nullptr;
            // Unlike the plain images the veil asks for the model, since its half-transparent look
            // comes from the colour set on it. The model may stay null; when it is returned, the
            // reference belongs to this code and must be released.
            FrameAddImage(Record<FrameOnly>(hdr)->frameId, paint.frameRect, s_veilList, 0, CONTENT_LAYER, &model);
            if (model) {
                GrModelSetColor(model, SKILL_IMAGE_VEIL_COLOR);
                HandleRelease(model);
            }
        }
        break;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Hot key ---------------------------------------------------------------------------------

constexpr float HOT_KEY_SIZE = 24;

struct HotKey {
    FrameId frameId;
    // GM_CTL_SKILL_IMAGE_KEYS stands for no key, so a new frame waits for SET_KEY.
    u32 key = GM_CTL_SKILL_IMAGE_KEYS;
};
HFrameImageList s_hotKeyList;

int HotKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&s_hotKeyList, HOT_KEY_GLYPHS);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_hotKeyList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<HotKey>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<HotKey>(hdr);
        break;
    case FRAME_MSG_MEASURE: {
        // Asks for the size of a glyph in HOT_KEY_GLYPHS, but never for more than is offered: 16 x
        // 40 available gives 16 x 24.
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = std::fmin(measure.availWidth, HOT_KEY_SIZE);
        measure.size[1] = std::fmin(measure.availHeight, HOT_KEY_SIZE);
        return 0;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        const HotKey *k = Record<HotKey>(hdr);
        // A key without a glyph gives -1. It is a valid key and stays stored, but nothing is
        // painted for it.
        const i32 glyph = SkillImageHotKeyGlyph(k->key);
        if ((paint.layers & (1u << CONTENT_LAYER)) && glyph >= 0)
            AddImage(k->frameId, paint.frameRect, s_hotKeyList, (u32)glyph, CONTENT_LAYER);
        break;
    }
    case SKILL_IMAGE_HOT_KEY_MSG_SET_KEY: {
        HotKey *k = Record<HotKey>(hdr);
        const u32 key = FrameMsgValue(msg);
        // The bound itself is allowed, because it is the value for no key.
        if (!(key <= GM_CTL_SKILL_IMAGE_KEYS))
            AssertFail("key <= KEYS", __FILE__, __LINE__);
        if (key != k->key) {
            k->key = key;
            FrameClearContent(k->frameId);
        }
        return 0;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Pending mark ----------------------------------------------------------------------------

struct Pending {
    FrameId frameId;
    // The file this mark waits for; zero is refused when the frame is created.
    u32 m_pendingFileId = 0;
};
HFrameImageList s_pendingList;

int PendingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&s_pendingList, PENDING_MARK);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_pendingList);
        break;
    case FRAME_MSG_CREATE: {
        Pending *p = CreateRecord<Pending>(hdr);
        // The create message holds a pointer to the creation argument, hence the double
        // indirection. The id is copied out, so the caller's variable need not outlive the
        // creation.
        const u32 *fileId = *(const u32 *const *)msg;
        p->m_pendingFileId = fileId ? *fileId : 0;
        if (!p->m_pendingFileId)
            AssertFail("m_pendingFileId", __FILE__, __LINE__);
        FrameSetTimer(hdr.frameId, 0, SKILL_IMAGE_PENDING_CHECK_SECONDS);
        break;
    }
    case FRAME_MSG_DESTROY:
        DestroyRecord<Pending>(hdr);
        break;
    case FRAME_MSG_TIMER: {
        const Pending *p = Record<Pending>(hdr);
        // The timer is set again by hand after each miss, so the file is polled at a fixed
        // interval. Once it exists no new timer is set, and the fade from 1 to 0 ends by
        // destroying the frame.
        if (FileExists(nullptr, p->m_pendingFileId, 0))
            FrameFade(hdr.frameId, 1, 0, SKILL_IMAGE_PENDING_FADE_SECONDS, FRAME_FADE_DESTROY);
        else
            FrameSetTimer(hdr.frameId, 0, SKILL_IMAGE_PENDING_CHECK_SECONDS);
        break;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << CONTENT_LAYER))
            AddImage(Record<Pending>(hdr)->frameId, paint.frameRect, s_pendingList, 0, CONTENT_LAYER);
        break;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Pulse -----------------------------------------------------------------------------------

struct Pulse {
    FrameId frameId;
    Animation animation = AnimationStart();
};
HFrameImageList s_pulseList;

int PulseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&s_pulseList, PULSE_FRAMES);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_pulseList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<Pulse>(hdr);
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<Pulse>(hdr);
        break;
    case FRAME_MSG_TICK: {
        Pulse *p = Record<Pulse>(hdr);
        // The same stepping as the adrenaline fill: the layer is cleared only when the frame index
        // has changed, not on each tick.
        if (AnimationStep(&p->animation, ((const FrameMsgTick *)msg)->seconds))
            RepaintContent(p->frameId);
        break;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        const Pulse *p = Record<Pulse>(hdr);
        if (paint.layers & (1u << CONTENT_LAYER))
            AddImage(p->frameId, paint.frameRect, s_pulseList, p->animation.frame, CONTENT_LAYER);
        break;
    }
    }
    return BaseProc(hdr, msg, out);
}

// --- Recharge sweep --------------------------------------------------------------------------

struct Recharge {
    FrameId frameId;
    GmClock clock{};
    // Built once over the unit square and scaled to the frame at each paint, so a change of size
    // needs no rebuilding. The record owns it together with the clock.
    HGrModel model = nullptr;
};

// Starts the sweep at the elapsed part of the total; a remaining time at or
// above the total starts it from the beginning.
void RechargeStart(const FrameMsgHdr &hdr, const SkillImageTime &time) {
    Recharge *r = Record<Recharge>(hdr);
    // With a total of 10 and 4 remaining the sweep starts at 6; with 12 remaining the difference
    // is -2 and it starts at 0. The conditions below are written as negations so that a difference
    // that is no number also takes the branch.
    float elapsed = time.total - time.remaining;
    if (!(elapsed > 0) || time.remaining == time.total)
        elapsed = 0;
    if (!(elapsed <= time.total))
        elapsed = time.total; // a total that is no number or negative stops at once
    GmClockSet(&r->clock, elapsed, time.total);
    // A sweep is idle from its creation until this subscription, and the tick handler cancels it
    // at the end. Each start therefore has to subscribe again.
    FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
}

int RechargeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        Recharge *r = CreateRecord<Recharge>(hdr);
        GmClockCreate(&r->clock, 0);
        r->model = GmClockBuildModel(&r->clock, {0, 0, 1, 1});
        break;
    }
    case FRAME_MSG_DESTROY: {
        Recharge *r = Record<Recharge>(hdr);
        // The model and the clock are released through the record, so the record itself goes last.
        GrModelRelease(r->model);
        GmClockDestroy(&r->clock);
        DestroyRecord<Recharge>(hdr);
        break;
    }
    case FRAME_MSG_TICK: {
        Recharge *r = Record<Recharge>(hdr);
        // A false result means that the clock has run out. The subscription is cancelled before
        // the parent is told, while the frame is certain to exist, and the early return keeps
        // BaseProc away from it afterwards.
        if (!GmClockAdvance(&r->clock, ((const FrameMsgTick *)msg)->seconds)) {
            FrameUnsubscribe(hdr.frameId, FRAME_MSG_TICK);
            // The image destroys the sweep on this notice: nothing may touch
            // the frame afterwards.
            FrameNotifyParent(hdr.frameId, SKILL_IMAGE_NOTIFY_RECHARGED, 0, 0);
            return 0;
        }
        break;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (paint.layers & (1u << CONTENT_LAYER)) {
            Recharge *r = Record<Recharge>(hdr);
            // Starts from identity so that nothing left in the shared world transform distorts the
            // sweep, then stretches the unit square to the painted width and height.
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrTransformScale(GR_TRANSFORM_WORLD, {paint.width, paint.height, 1});
            GrModelSetWorldTransform(r->model, 0);
            FrameAddModels(hdr.frameId, 1, &r->model, CONTENT_LAYER);
        }
        break;
    }
    case SKILL_IMAGE_RECHARGE_MSG_START:
        RechargeStart(hdr, msg ? *(const SkillImageTime *)msg : SkillImageTime{0, 0});
        return 0;
    }
    return BaseProc(hdr, msg, out);
}

// --- Requirement marks -----------------------------------------------------------------------

struct Requirements {
    FrameId frameId;
    // A new frame has no marks but counts as failed, so it paints the failed image until the first
    // SET says otherwise.
    SkillImageRequirements marks = {SKILL_IMAGE_COMBO_LINK_NONE, SKILL_IMAGE_COMBO_LINK_NONE,
                                     SKILL_STIPULATIONS_WEAPON_TYPES, 1};
};
HFrameImageList s_providedComboLinkImageList, s_requiredComboLinkImageList, s_requiredWeaponTypeImageList,
    s_requirementsFailedImageList;

// Images of the marks by value; the last value of each means none.
constexpr u32 PROVIDED_IMAGES[] = {3, 0, 1, 2, 4, 5};
// Indexed by the mark value and giving the image in the sheet, for example weapon type 2 to image
// 4. An entry must stay below the image count of its list.
constexpr u32 WEAPON_IMAGES[] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
constexpr u32 REQUIRED_IMAGES[] = {3, 0, 1, 2, 4};

// The image of a mark value: -1 for none; any other value is a fault.
template <u32 N>
i32 MarkImage(const u32 (&images)[N], u32 value, u32 none) {
    // The table is tested before the none value, so none has to lie at or beyond the table's
    // length, or it would be drawn as an image. Adding a value means extending the table with it.
    if (value < N)
        return (i32)images[value];
    if (value != none)
        AssertFail("No valid case for switch variable 'value'", __FILE__, __LINE__);
    return -1;
}

void RequirementsPaint(const Requirements &q, const FrameMsgPaint &paint) {
    const float *r = paint.frameRect;
    // The failed image and the marks lie on separate content layers, and a paint may ask for
    // either alone. That is why this test comes before the early return for the marks.
    if ((paint.layers & (1u << CONTENT_LAYER)) && q.marks.requirementsFailed)
        AddImage(q.frameId, r, s_requirementsFailedImageList, 0, CONTENT_LAYER);
    if (!(paint.layers & (1u << REQUIREMENT_MARKS_LAYER)))
        return;
    if (!MathRectIsValid({r[0], r[1], r[2], r[3]}))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    const float w = r[2] - r[0], h = r[3] - r[1];
    // In a 56 x 56 frame the links come out 32 x 32 and the weapon mark 21 x 64, which are the
    // image sizes in their art lists, so at that size they are drawn unscaled.
    const float link = 4.0f / 7;
    const i32 provided = MarkImage(PROVIDED_IMAGES, q.marks.providedComboLink, SKILL_IMAGE_COMBO_LINK_NONE);
    if (provided >= 0) {
        // Upper right corner: in a 56 x 56 frame this is {24, 24, 56, 56}.
        const float at[4] = {r[2] - link * w, r[3] - link * h, r[2], r[3]};
        AddImage(q.frameId, at, s_providedComboLinkImageList, (u32)provided, REQUIREMENT_MARKS_LAYER);
    }
    const i32 weapon = MarkImage(WEAPON_IMAGES, q.marks.requiredWeaponType, SKILL_STIPULATIONS_WEAPON_TYPES);
    if (weapon >= 0) {
        // Upper left and taller than the frame: at 56 x 56 it runs from y = -8 to 56, so it hangs
        // over the lower edge by a seventh of the height.
        const float at[4] = {0, r[3] - 8.0f / 7 * h, 3.0f / 8 * w, r[3]};
        AddImage(q.frameId, at, s_requiredWeaponTypeImageList, (u32)weapon, REQUIREMENT_MARKS_LAYER);
    }
    const i32 required = MarkImage(REQUIRED_IMAGES, q.marks.requiredComboLink, SKILL_IMAGE_COMBO_LINK_NONE);
    if (required >= 0) {
        // Also upper left, {0, 24, 32, 56} at 56 x 56, so it overlaps the weapon mark when both
        // are shown.
        const float at[4] = {0, r[3] - link * h, link * w, r[3]};
        AddImage(q.frameId, at, s_requiredComboLinkImageList, (u32)required, REQUIREMENT_MARKS_LAYER);
    }
}

void RequirementsSet(const FrameMsgHdr &hdr, const SkillImageRequirements &marks, u32 *changed) {
    Requirements *q = Record<Requirements>(hdr);
    // Only the weapon type is checked on arrival. A combo link out of range is stored and is
    // caught by MarkImage when the marks layer is painted.
    if (!(marks.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES))
        AssertFail("msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES", __FILE__, __LINE__);
    const bool differs = marks.providedComboLink != q->marks.providedComboLink ||
                         marks.requiredComboLink != q->marks.requiredComboLink ||
                         marks.requiredWeaponType != q->marks.requiredWeaponType ||
                         marks.requirementsFailed != q->marks.requirementsFailed;
    q->marks = marks;
    // Clears all content, not just layer 0, because the marks live on a layer of their own. An
    // equal set of marks causes no repaint.
    if (differs)
        FrameClearContent(q->frameId);
    // The output is optional here: SET accepts a null out, while GET_FAILED insists on one.
    if (changed)
        *changed = differs ? 1 : 0;
}

int RequirementsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ListCreate(&s_providedComboLinkImageList, PROVIDED_COMBO_LINKS);
        ListCreate(&s_requiredComboLinkImageList, REQUIRED_COMBO_LINKS);
        ListCreate(&s_requiredWeaponTypeImageList, REQUIRED_WEAPON_TYPES);
        ListCreate(&s_requirementsFailedImageList, REQUIREMENTS_FAILED);
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ListRelease(&s_requirementsFailedImageList);
        ListRelease(&s_requiredWeaponTypeImageList);
        ListRelease(&s_requiredComboLinkImageList);
        ListRelease(&s_providedComboLinkImageList);
        break;
    case FRAME_MSG_CREATE:
        CreateRecord<Requirements>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        DestroyRecord<Requirements>(hdr);
        break;
    case FRAME_MSG_PAINT:
        RequirementsPaint(*Record<Requirements>(hdr), *(const FrameMsgPaint *)msg);
        break;
    case SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED:
        if (!out)
            AssertFail("requirementsFailed", __FILE__, __LINE__);
        *(u32 *)out = Record<Requirements>(hdr)->marks.requirementsFailed;
        return 0;
    case SKILL_IMAGE_REQUIREMENTS_MSG_SET:
        // A null argument is a fault here, unlike the fill and time messages, which read it as
        // zero.
        if (!msg)
            AssertFail("msg", __FILE__, __LINE__);
        RequirementsSet(hdr, *(const SkillImageRequirements *)msg, (u32 *)out);
        return 0;
    case MSG_GET_STATE:
        *(SkillImageRequirements *)out = Record<Requirements>(hdr)->marks;
        return 1;
    }
    return BaseProc(hdr, msg, out);
}

// --- Table of the children -------------------------------------------------------------------

struct Child {
    // Must be the public procedure, because the state getters compare a frame's class with that
    // one.
    FrameProc proc;
    u32 layer;
};

} // namespace skill_image_effects

using namespace skill_image_effects;

// These global functions are the identity of the frame classes: CHILDREN hands them out and
// FrameHasClass checks for them. A frame created with an inner procedure instead would behave the
// same but be refused by the getters.
int SkillImageFlagMarkProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<FLAG_MARK_IMAGE>(hdr, msg, out);
}
int SkillImageAdrenalineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return AdrenalineProc(hdr, msg, out);
}
int GmCtlSkCaptureProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CaptureProc(hdr, msg, out);
}
int SkillImageDurationBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return DurationBarProc(hdr, msg, out);
}
int SkillImageUnusableProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UnusableProc(hdr, msg, out);
}
int SkillImageFrameOverlayProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<OVERLAY_IMAGE>(hdr, msg, out);
}
int SkillImageHotKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return HotKeyProc(hdr, msg, out);
}
int SkillImagePendingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PendingProc(hdr, msg, out);
}
int SkillImageGlowProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<GLOW_IMAGE>(hdr, msg, out);
}
int SkillImagePulseProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PulseProc(hdr, msg, out);
}
int SkillImageActiveMarkProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<ACTIVE_MARK_IMAGE>(hdr, msg, out);
}
int SkillImageHighlightProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<HIGHLIGHT_IMAGE>(hdr, msg, out);
}
int SkillImageRechargeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return RechargeProc(hdr, msg, out);
}
int SkillImageRequirementsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return RequirementsProc(hdr, msg, out);
}
int SkillImageOutlineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return PlainImageProc<OUTLINE_IMAGE>(hdr, msg, out);
}

namespace skill_image_effects {
// The position in this table is the child code, for example code 3 gives the duration bar on layer
// 2 and code 7 the pending mark on layer 0. Reordering rows changes what each code creates. The
// layers 0..14 are each used once, so no two overlays share one.
constexpr Child CHILDREN[SKILL_IMAGE_CHILDREN] = {
    {SkillImageFlagMarkProc, 8},      {SkillImageAdrenalineProc, 3},  {GmCtlSkCaptureProc, 14},
    {SkillImageDurationBarProc, 2},   {SkillImageUnusableProc, 11},   {SkillImageFrameOverlayProc, 12},
    {SkillImageHotKeyProc, 10},       {SkillImagePendingProc, 0},     {SkillImageGlowProc, 13},
    {SkillImagePulseProc, 6},         {SkillImageActiveMarkProc, 9},  {SkillImageHighlightProc, 7},
    {SkillImageRechargeProc, 4},      {SkillImageRequirementsProc, 1}, {SkillImageOutlineProc, 5},
};
} // namespace skill_image_effects

FrameProc SkillImageEffectGetProc(u32 child) {
    // The code indexes the table directly, so a code outside it must be stopped first. The layer
    // lookup below does the same.
    if (!(child < SKILL_IMAGE_CHILDREN))
        AssertFail("child < SKILL_IMAGE_CHILDREN", __FILE__, __LINE__);
    return CHILDREN[child].proc;
}

u32 SkillImageEffectGetLayer(u32 child) {
    if (!(child < SKILL_IMAGE_CHILDREN))
        AssertFail("child < SKILL_IMAGE_CHILDREN", __FILE__, __LINE__);
    return CHILDREN[child].layer;
}

i32 SkillImageHotKeyGlyph(u32 key) {
    // The ranges 49..57 and 96..104 share images 0..8, so 50 and 97 both give 1. Keys 48 and 95
    // share image 9, and 32..43 give 10..21, the last image of the 22 in HOT_KEY_GLYPHS.
    if (key >= 49 && key <= 57)
        return (i32)(key - 49);
    if (key >= 96 && key <= 104)
        return (i32)(key - 96);
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return (i32)(key - 32 + 10);
    return -1;
}

bool SkillImageAdrenalineGetState(FrameId frameId, SkillImageAdrenalineState *out) {
    // The class check has to come before the message: three procedures answer MSG_GET_STATE, each
    // writing a different structure, so asking the wrong one would fill out with the wrong layout.
    // A zero frame id gives false without any call.
    return frameId && FrameHasClass(frameId, SkillImageAdrenalineProc) &&
           FrameSendMessage(frameId, MSG_GET_STATE, nullptr, out) == 1;
}

bool SkillImageRequirementsGetState(FrameId frameId, SkillImageRequirements *out) {
    return frameId && FrameHasClass(frameId, SkillImageRequirementsProc) &&
           FrameSendMessage(frameId, MSG_GET_STATE, nullptr, out) == 1;
}

bool SkillImageCaptureGetState(FrameId frameId, u32 *alpha, float *elapsed) {
    float state[2];
    // The state array is uninitialised and is read only after an answer of 1. On failure the
    // caller's variables keep their old values.
    if (!frameId || !FrameHasClass(frameId, GmCtlSkCaptureProc) ||
        FrameSendMessage(frameId, MSG_GET_STATE, nullptr, state) != 1)
        return false;
    *alpha = (u32)state[0];
    *elapsed = state[1];
    return true;
}
