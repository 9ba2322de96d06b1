// The character doll (see gmdoll.h).
#include "vx/ui/game/gmdoll.h"

#include <math.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"
#include "vx/item/itemcli.h"
#include "vx/ui/game/inventory/gmitem.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uicharmodel.h"
#include "vx/ui/uipregame.h"

namespace gm_doll {

constexpr float PI = 3.14159265f;
constexpr float TWO_PI = 6.2831853f;
// As the fov of a focus row this marks "no fixed value": GmDollFocusPoint then computes a field of
// view that fits the model.
constexpr float INF = __builtin_huge_valf();

// Field numbers for CharCliAppearancePack. Packed with ALL_BITS they give the field's mask, which
// SetAppearance uses to see what changed.
constexpr u32 APPEARANCE_SLOT_PROFESSION = 3;
constexpr u32 APPEARANCE_SLOT_SIZE = 5;
constexpr u32 ALL_BITS = 0xFFFFFFFF;
constexpr u32 RENDER_GROWTH = 64;
constexpr u32 ACTION_POINT_KIND = 2;
constexpr u32 LIGHT_TYPE_DIRECTIONAL = 0;
constexpr u32 CLEAR_DEPTH = 2;
constexpr u32 CLEAR_COLOR = 0xFF000000;
constexpr u32 MODEL_UPDATE_STILL = 4;

// Mouse flags: button 0 and hover always, button 2 when the model turns,
// button 1 and the wheel when a part can be zoomed on.
constexpr u32 MOUSE_BASE = 0x11, MOUSE_ROTATE = 0x04, MOUSE_ZOOM = 0x22;
// 0x37 in all; SetMouseFlags clears whichever of these bits it does not set.
constexpr u32 MOUSE_ALL = MOUSE_BASE | MOUSE_ROTATE | MOUSE_ZOOM;
// Modifier bit under which mouse motion does not turn the model.
constexpr u32 MODIFIER_NO_ROTATE = 0x2;
// Radians per unit of mouse motion: a drag of 500 units turns the model by 1 radian.
constexpr float ROTATE_PER_PIXEL = 0.002f;
constexpr float ZOOM_PER_UNIT = 0.001f;

// The far eye: 110 units away and 7 degrees above the look-at point.
constexpr float FAR_COS = 0.99254614f;
// This is 110 * sin(7 degrees) already multiplied out, while FAR_COS is multiplied by
// GM_DOLL_DISTANCE at run time. A new distance needs a new rise, or the angle is no longer 7
// degrees.
constexpr float FAR_RISE = 13.405627f;
// The narrowest fitted field of view, and the distance a fit is made for.
constexpr float FIT_FOV_MIN = 0.17453294f;
// The fit uses this distance and not the eye's real one, so it must follow GM_DOLL_DISTANCE by
// hand.
constexpr float FIT_DISTANCE = 110.0f;
constexpr float FIT_SLACK = 0.7f;

// The background ring: its eye, field of view and far plane; the scroll
// of its two textures; the ring's shape.
constexpr MathVec3 RING_EYE = {0, 220.22021f, 0};
constexpr float RING_FAR = 48000.0f;
// The scroll grows by 1 in 10 seconds, in which time layer A slides by 0.4 and layer B by 0.6 the
// other way.
constexpr float RING_SCROLL_PERIOD = 10.0f, RING_SCROLL_WRAP = 4096.0f;
constexpr float RING_SCROLL_A = 0.4f, RING_SCALE_A = 6.141414f;
constexpr float RING_SCROLL_B = -0.6f, RING_SCALE_B = 3.878788f;
constexpr float RING_RADIUS = 184.36874f, RING_Z0 = 131.26253f, RING_Z1 = -131.26253f;
constexpr u32 RING_SEGMENTS = 32;
constexpr u32 RING_BLEND = 0x3E0;
constexpr float RING_SMOOTH_FIRST = 1.0f, RING_SMOOTH = 0.25f;

// The z axis points down: a smaller z is higher up. Heights are therefore subtracted from z
// throughout the camera code.
constexpr MathVec3 UP = {0, 0, -1};

// Indexed by pose or by focus part, which share one numbering. A row holds the action point, the
// height offset, the field of view, the camera height and whether the point's direction turns the
// model. The height offset counts only when the model has no action point of ACTION_POINT_KIND.
const GmDollFocus s_dollFocus[GM_DOLL_FOCUS_ROWS] = {
    {36543, 8.7f, 0.22f, 0, 0},          {36543, -13.5f, 0.51f, 0, 1},
    {39456, -9.5f, 0.53f, 0, 0},         {39456, 0.1f, INF, 0, 0},
    {39456, 0, 0.09f, 0, 0},             {39456, 0.1f, 0.18f, -27.7f, 0},
    {2393036, 34.0f, 0.9075712f, 0, 0},  {1595533979, 3.7f, 0.42f, 0, 0},
    {154318968, 3.7f, 0.42f, 0, 0},      {36543, 0, 0.33f, 0, 0},
    {36543, -20.0f, 0.5f, 0, 0},         {39456, 0, 0.22f, 0, 0},
    {154313745, 12.0f, 0.4f, 0, 0},      {154318968, 0, 0.25f, 0, 0},
};

// The turns are in radians and start from the camera's horizontal view direction: the first about
// the vertical axis, the second about the level axis at right angles to the result.
struct Light {
    u32 color;
    float intensity;
    u32 secondColor;
    float secondIntensity;
    float firstTurn, secondTurn;
};
// The second light has no turns, so it shines straight along the view.
const Light s_lights[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.253866f, 0.507732f},
    {0xFF7DCDFF, 0.323232f, 0, 0, 0, 0},
};

// The ring's colour glides from value to target by GmDollBackgroundStep. The ring is null when its
// art did not load; the colour and the scroll are stepped even then.
struct Background {
    float smoothTime;
    float value[4], target[4], velocity[4]; // colour components 0..255, lowest byte first
    HGrModel ring;
    float opacity;
    float scroll;
    u32 multiPass;
};

// One doll, owned by its frame through the frame's param from Create to Destroy. It shows either a
// composite it built itself (compositePlayer and compositeBasic both set) or one given from
// elsewhere (compositeBasic alone); ShowsGiven tells them apart. Before the first composite both
// are null, and settings are just remembered until one is built.
struct GmDoll {
    u32 appearance;
    Background *background;
    MathSpring3 lookAt;
    // The composite on show, held by a handle of the doll's own in both cases.
    HComposite compositeBasic;
    u32 hiddenParts;
    HComposite compositePlayer;
    SmoothDamp fov;
    FrameId frame;
    u32 items[GM_DOLL_SLOTS];
    u32 itemColors[GM_DOLL_SLOTS];
    HGrLight lights[2];
    HGrLightZone lightZone;
    HModel model;
    // Set once the present model is built and has a pose; ReleaseComposites clears it, so the next
    // model goes through the pending pose check again.
    u32 posed;
    u32 rotateEnabled;
    SmoothDamp zoom;
    // The part the zoom moves to, or GM_DOLL_FOCUS_NONE, which turns zooming off.
    u32 focusPart;
    // Scratch list shared by drawing and by the zero-time updates elsewhere; whoever fills it
    // outside GmDollDraw empties it again.
    CArray<HGrModel> renderModels{RENDER_GROWTH};
    SmoothDamp rotation;
    // Seconds for which the model's animation is held still; counted down by GmDollDraw.
    float delay;
    // The doll's own copy of GM_DOLL_COLOR_WORDS words, or null without a tabard.
    u32 *colorRecord;
    u32 teamColor;
    u32 flags;
    // Written by GmDollFocusPoint as a side effect and read by the camera at the next draw.
    float focusHeight;
    // A pose asked for before the model was built waits in pendingPose with its snap flag; a later
    // request replaces it.
    u32 pose, pendingPose, pendingSnap;
    // Once set it stays set for the life of the doll and puts GM_DOLL_FOV_CLOSE in place of a
    // row's field of view.
    u32 closeFov;
    u32 renderedModels, drawnModels;
};

// The result of GmDollFocusPoint. The two rotations are filled in only when useDirection is set.
struct FocusPoint {
    MathVec3 point;
    float fov;
    u32 useDirection;
    float rotation, rotationGoal;
};

GmDoll *Get(const FrameMsgHdr &hdr) {
    if (!hdr.param || !*hdr.param)
        AssertFail("doll", __FILE__, __LINE__);
    return (GmDoll *)*hdr.param;
}

// The dolls alive, for the state queries of tests.
CArray<GmDoll *> s_dolls;

// Null when no live doll belongs to the frame; the query functions at the end rely on that.
GmDoll *Find(FrameId frame) {
    for (u32 i = 0; i < s_dolls.Count(); ++i)
        if (s_dolls[i]->frame == frame)
            return s_dolls[i];
    return nullptr;
}

// False also while there is no composite at all, so callers that see false may go on to
// EnsurePlayer.
bool ShowsGiven(const GmDoll &d) {
    return d.compositeBasic && !d.compositePlayer;
}

float LookHeight(const GmDoll &d) {
    return FrameTestStyles(d.frame, GM_DOLL_STYLE_FIT_HEIGHT) ? GM_DOLL_LOOK_HEIGHT_FIT : GM_DOLL_LOOK_HEIGHT;
}

void Release(void *handle) {
    if (handle)
        HandleRelease(handle);
}

MathVec3 Cross(const MathVec3 &a, const MathVec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Lowest byte first, the top byte dropped: 0xFFD1A486 gives 0x86, 0xA4, 0xD1.
void ColorBytes(u32 word, u8 out[3]) {
    out[0] = (u8)word;
    out[1] = (u8)(word >> 8);
    out[2] = (u8)(word >> 16);
}

// --- Background --------------------------------------------------------------------------

Background *BackgroundCreate(u32 multiPass) {
    Background *b = new (MEM_ALLOC(sizeof(Background), MEM_FLAG_ZERO)) Background{};
    b->smoothTime = RING_SMOOTH_FIRST;
    b->opacity = 1.0f;
    b->multiPass = multiPass;
    HGrTexture textures[3] = {GrTextureCreateFromFile(UiArtName(GM_DOLL_FILE_BACKGROUND_A).name, 0),
                              GrTextureCreateFromFile(UiArtName(GM_DOLL_FILE_BACKGROUND_B).name, 0), nullptr};
    // The same handle stands in two layers, which is why just two textures are released below.
    textures[2] = textures[1];
    // The first texture loads, the second is laid over it twice at two
    // scales; transform 0 scrolls the first layer, transform 1 the others.
    const u32 texOps[3] = {0, 4, 4};
    const u32 texFlags[3] = {0x600, 0xE1A, 0xE1A};
    const i32 texTransform[3] = {0, 1, 1};
    HGrMaterial material = nullptr;
    // Without both textures there is no material and so no ring; the doll then works without a
    // background picture.
    if (textures[0] && textures[1])
        material = GrMaterialCreate(3, textures, texOps, texFlags, nullptr, texTransform, RING_BLEND, 0);
    if (material) {
        b->ring = GrBuildRingModel({0, 0}, RING_RADIUS, RING_Z0, RING_Z1, RING_SEGMENTS, material);
        // The local handle is done with once the ring has been built from it, and is released
        // whether or not that worked.
        HandleRelease(material);
    }
    Release(textures[0]);
    Release(textures[1]);
    if (b->ring) {
        // The ring takes its world transform from the current one, so an identity is put there for
        // the call and the caller's is restored after it.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(b->ring, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    } else {
        LogMsg(2, "GmDoll: no background ring (art %u, %u)", GM_DOLL_FILE_BACKGROUND_A, GM_DOLL_FILE_BACKGROUND_B);
    }
    b->smoothTime = RING_SMOOTH;
    return b;
}

void BackgroundDestroy(Background *b) {
    if (!b)
        return;
    // The memory came from MEM_ALLOC with placement new, so the destructor is run by hand before
    // MEM_FREE.
    Release(b->ring);
    b->~Background();
    MEM_FREE(b);
}

// A critically damped spring on the four colour components.
void GmDollBackgroundStep(Background *b, float dt) {
    // k stands in for e^-x by its series up to the cubic term. With smoothTime 0.25, dt 0.125,
    // value 0, target 100 and no velocity: w = 8, x = 1, k = 0.375, c = -100, u = -100, so the
    // value becomes 100 - 200 * 0.375 = 25 and the velocity 300. smoothTime must not be 0.
    const float w = 2.0f / b->smoothTime;
    const float x = w * dt;
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + x * x * x / 6.0f);
    for (u32 i = 0; i < 4; ++i) {
        const float c = b->value[i] - b->target[i];
        const float u = (b->velocity[i] + w * c) * dt;
        b->value[i] = b->target[i] + (c + u) * k;
        b->velocity[i] = (b->velocity[i] - w * u) * k;
    }
}

// --- Composite ---------------------------------------------------------------------------

void GmDollSetItem(GmDoll &d, u32 slot, u32 item, u32 color, u32 apply) {
    if (FrameTestStyles(d.frame, GM_DOLL_STYLE_NO_ITEMS))
        return;
    if (!(slot < GM_DOLL_SLOTS))
        AssertFail("slot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
    // Stored before the test for a composite, so that an item set early is put on when
    // GmDollBuildComposite or GmDollUseComposite calls GmDollApplyItems.
    d.items[slot] = item;
    d.itemColors[slot] = color;
    if (!d.compositeBasic)
        return;
    if (!d.model)
        AssertFail("m_model", __FILE__, __LINE__);
    // The hide flags are worked out afresh on each call, which lets ChangeFlags show or hide a
    // slot by setting its unchanged item again.
    u32 flags = apply ? (u32)UI_COMPOSITE_STANCE_MODE : 0u;
    if (d.flags & GM_DOLL_FLAG_HIDE_SLOT_4)
        flags |= UI_COMPOSITE_HIDE_SLOT_4;
    if (d.flags & GM_DOLL_FLAG_HIDE_SLOT_7)
        flags |= UI_COMPOSITE_HIDE_SLOT_7;
    if (d.flags & GM_DOLL_FLAG_HIDE_SLOT_8)
        flags |= UI_COMPOSITE_HIDE_SLOT_8;
    // A copy, so that blanking below leaves the remembered items whole for the doll's own
    // composite.
    u32 items[GM_DOLL_SLOTS];
    for (u32 i = 0; i < GM_DOLL_SLOTS; ++i)
        items[i] = d.items[i];
    // A composite given from elsewhere wears its own clothes: only what the
    // hands hold is shown on it.
    if (ShowsGiven(d))
        for (u32 i = 0; i < GM_DOLL_SLOTS; ++i)
            if (!GmItemIsWeaponMask(1u << i))
                items[i] = 0;
    UiCompositeSetItem(d.compositeBasic, d.model, items, d.itemColors, slot, flags);
}

// Puts the remembered items on a new composite. An item the item client no longer accepts is set
// as 0, and as GmDollSetItem stores what it is given, the slot stays empty from then on.
void GmDollApplyItems(GmDoll &d) {
    for (u32 slot = 0; slot < GM_DOLL_SLOTS; ++slot) {
        u32 item = d.items[slot];
        if (item && !ItemCliValidate(item))
            item = 0;
        GmDollSetItem(d, slot, item, d.itemColors[slot], 0);
    }
    if (d.model && FrameTestStyles(d.frame, GM_DOLL_STYLE_FIT_HEIGHT)) {
        float reference = 0, maximum = 0, minimum = 0;
        ModelGetAxisBounds(d.model, d.closeFov ? 1 : 0, &reference, &maximum, &minimum);
        // Equal bounds, such as the zeros they start from, would divide by zero; the scale is then
        // left alone. Otherwise a span of 50 gets the scale GM_DOLL_FIT_HEIGHT / 50.
        if (maximum != minimum)
            ModelSetScale(d.model, GM_DOLL_FIT_HEIGHT / (maximum - minimum));
    }
    // The main hand once more, with its stance played.
    GmDollSetItem(d, 0, d.items[0], d.itemColors[0], 1);
}

// Colours: the composite's own, a tabard's record, or a team colour.
void GmDollApplyColors(GmDoll &d) {
    if (!d.compositePlayer)
        AssertFail("m_compositePlayer", __FILE__, __LINE__);
    // The first case that holds wins: default colours over a tabard, a tabard over a plain team
    // colour. The tabard case passes the team colour along, and the clear at the end removes what
    // an earlier call may have set.
    if (d.flags & GM_DOLL_FLAG_DEFAULT_COLORS)
        CompositeClearEmblem(d.compositePlayer);
    else if (d.colorRecord)
        CompositeSetTabard(d.compositePlayer, (const GuildEmblem *)d.colorRecord, d.teamColor);
    else if (d.teamColor)
        CompositeSetTeamColor(d.compositePlayer, d.teamColor);
    else
        CompositeClearEmblem(d.compositePlayer);
}

// Builds the doll's own composite from the remembered appearance, colours, hidden parts and items.
// Composites and model must all be null, so a rebuild calls ReleaseComposites first.
void GmDollBuildComposite(GmDoll &d) {
    if (d.compositeBasic)
        AssertFail("!m_compositeBasic", __FILE__, __LINE__);
    if (d.compositePlayer)
        AssertFail("!m_compositePlayer", __FILE__, __LINE__);
    if (d.model)
        AssertFail("!m_model", __FILE__, __LINE__);
    // An appearance of 0 means none was set yet; one with just the profession field at 1 stands
    // in, and d.appearance stays 0.
    const u32 appearance = d.appearance ? d.appearance : CharCliAppearancePack(APPEARANCE_SLOT_PROFESSION, 1);
    u32 createFlags = COMPOSITE_CREATE_FULL_DETAIL | COMPOSITE_CREATE_LINKS_BUILT;
    if (FrameTestStyles(d.frame, GM_DOLL_STYLE_SKELETON_2))
        createFlags |= COMPOSITE_CREATE_SKELETON_2;
    const u32 resolution =
        FrameTestStyles(d.frame, GM_DOLL_STYLE_HALF_RESOLUTION) ? COMPOSITE_RESOLUTION_HALF : COMPOSITE_RESOLUTION_FULL;
    d.compositePlayer = CompositePlayerCreate(createFlags, resolution, appearance, {0, 0, 0}, &d.model, nullptr);
    GmDollApplyColors(d);
    // The composite wants the visible parts, so the mask is inverted: hiding 0x4 passes
    // 0xFFFFFFFB. ALL_BITS as the second mask makes the call cover the parts shown as well as
    // those hidden.
    if (d.hiddenParts)
        CompositeSetVisibility(d.compositePlayer, ~d.hiddenParts, ALL_BITS, ~d.hiddenParts, ALL_BITS);
    // A second handle, as ReleaseComposites releases both fields. It must be set before
    // GmDollApplyItems, because GmDollSetItem puts nothing on while compositeBasic is null.
    d.compositeBasic = (HComposite)HandleDuplicate(d.compositePlayer);
    GmDollApplyItems(d);
}

// Call this only when ShowsGiven is false: with a given composite on show, GmDollBuildComposite
// would assert.
void EnsurePlayer(GmDoll &d) {
    if (!d.compositePlayer)
        GmDollBuildComposite(d);
}

void ReleaseComposites(GmDoll &d) {
    Release(d.compositeBasic);
    Release(d.compositePlayer);
    Release(d.model);
    d.compositeBasic = nullptr;
    d.compositePlayer = nullptr;
    d.model = nullptr;
    d.posed = 0;
}

// Switches to a given composite, or with a null pointer or null handle back to the doll's own. If
// none was given before, a null leaves the doll without a composite until a later message calls
// EnsurePlayer.
void GmDollUseComposite(GmDoll &d, const HComposite *given, u32 closeFov) {
    // Read before the release, which clears the fields ShowsGiven looks at.
    const bool wasGiven = ShowsGiven(d);
    ReleaseComposites(d);
    if (closeFov)
        d.closeFov = 1;
    if (given && *given) {
        d.compositeBasic = (HComposite)HandleDuplicate(*given);
        // Kept in the same field as the model of the doll's own composite, and released the same
        // way by ReleaseComposites.
        d.model = CompositeGetModel(d.compositeBasic);
        GmDollApplyItems(d);
    } else if (wasGiven) {
        GmDollBuildComposite(d);
    }
}

// --- Focus and camera --------------------------------------------------------------------

void Snap(SmoothDamp &s) {
    s.value = s.target;
    s.velocity = 0;
}

// Finds where the camera should look for a table row, and how wide. Returns 0 with the output
// untouched while the model is not built. The part is used as an index unchecked, so callers first
// test its range or rule out GM_DOLL_FOCUS_NONE.
u32 GmDollFocusPoint(GmDoll &d, u32 part, FocusPoint *out) {
    if (!d.model || !ModelIsBuilt(d.model))
        return 0;
    // Action points are read from a posed model, so one without a pose gets an update of zero
    // time. The render models this gathers are thrown away.
    if (!ModelHasPose(d.model)) {
        ModelUpdate(d.model, 0, &d.renderModels, 0);
        ArrayTruncate(d.renderModels, 0);
    }
    const GmDollFocus &row = s_dollFocus[part];
    out->fov = row.fov;
    out->useDirection = row.useDirection;
    float radius = 0;
    const u32 found = ModelGetActionPoint(d.model, ACTION_POINT_KIND, &out->point, &radius);
    MathVec3 first = {0, 0, 0};
    // The named action points are needed as a fallback for the position, and for the direction
    // even when the position was found.
    if (!found || row.useDirection) {
        CArray<MathVec3> positions, directions;
        ModelFindActionPoints(d.model, row.actionPoint, &positions, &directions);
        // A model without the named point is treated as having it at the origin, facing +y, so the
        // indexing below is valid.
        if (!positions.Count())
            ArrayAdd(positions, MathVec3{0, 0, 0});
        if (!directions.Count())
            ArrayAdd(directions, MathVec3{0, 1, 0});
        first = positions[0];
        // Since z points down, a positive offset moves the look-at point up.
        if (!found)
            out->point = {first.x, first.y, first.z - row.heightOffset};
        if (row.useDirection) {
            const MathVec3 dir = directions[0];
            const float r = fmodf(d.rotation.value, TWO_PI);
            // The yaw at which the camera's forward vector equals dir, the camera looking along
            // (-cos yaw, -sin yaw).
            const float g = atan2f(-dir.y, -dir.x);
            float goal = g;
            // Picks the equal angle that is the shorter turn away. With r = 3.0 and g = -3.0 the
            // gap is 6.0, so g + 2 pi = 3.283 is taken and the doll turns by 0.283.
            if (fabsf(r - g) >= PI)
                goal = fabsf(r - (g - TWO_PI)) < fabsf(r - (g + TWO_PI)) ? g - TWO_PI : g + TWO_PI;
            out->rotation = r;
            out->rotationGoal = goal;
        }
    }
    if (out->fov == INF) {
        float s;
        // s is half the height to be seen: the scaled radius of the action point, or 0.7 of the
        // distance from the point to the model's top.
        if (found) {
            s = ModelGetScale(d.model) * radius;
        } else {
            float reference = 0, maximum = 0, minimum = 0;
            ModelGetAxisBounds(d.model, 1, &reference, &maximum, &minimum);
            s = fabsf(-(ModelGetScale(d.model) * maximum) - first.z) * FIT_SLACK;
        }
        // Half the angle has the tangent s / 110. An s of 11 gives 0.199 radians; an s of 5 would
        // give 0.091 and is raised to the 10 degree minimum, 0.175.
        out->fov = fmaxf(FIT_FOV_MIN, 2.0f * atan2f(s, FIT_DISTANCE));
    }
    d.focusHeight = row.cameraHeight;
    return 1;
}

// Moves the goal, the present position or both. Setting the position also stops the spring, so
// that the jump leaves no leftover motion.
void SetLookAt(GmDoll &d, const MathVec3 &point, bool target, bool value) {
    if (target)
        d.lookAt.target = point;
    if (value) {
        d.lookAt.value = point;
        d.lookAt.velocity = {0, 0, 0};
    }
}

// Turns a pose request into spring targets, which GmDollDraw then glides to, or jumps to when snap
// is set.
void GmDollSetPose(GmDoll &d, const GmDollPose &request) {
    if (!(request.pose < GM_DOLL_FOCUS_ROWS)) {
        LogMsg(2, "GmDoll: pose %u out of range", request.pose);
        return;
    }
    FocusPoint fp = {};
    if (!GmDollFocusPoint(d, request.pose, &fp)) {
        // The model is not ready: the request is kept, and GmDollDraw repeats it once the model
        // has a pose.
        d.pendingPose = request.pose;
        d.pendingSnap = request.snap;
        return;
    }
    if (d.closeFov)
        fp.fov = GM_DOLL_FOV_CLOSE;
    d.pose = request.pose;
    // The focus part's own pose means zooming in on it. While a focus part is set, GmDollDraw
    // derives look-at and field of view from the zoom at each draw, so the zoom target is what
    // counts here.
    if (request.pose == d.focusPart) {
        SetLookAt(d, fp.point, true, false);
        d.zoom.target = 1;
        d.fov.target = fp.fov;
    } else if (request.pose == GM_DOLL_POSE_WHOLE && d.focusPart != GM_DOLL_FOCUS_NONE) {
        // Zooms out only from a full or nearly full zoom; a partial zoom the player chose, such as
        // 0.5, is kept.
        if (d.zoom.target > 0.9f)
            d.zoom.target = 0;
    } else {
        d.zoom.target = 0;
        SetLookAt(d, fp.point, true, false);
        d.fov.target = fp.fov;
    }
    if (fp.useDirection) {
        // The value is replaced by its equivalent within one turn, because the goal was chosen as
        // the nearest angle to that one and not to the unwrapped rotation.
        d.rotation.value = fp.rotation;
        d.rotation.target = fp.rotationGoal;
    }
    // Last, so that it takes over the targets set above.
    if (request.snap) {
        Snap(d.fov);
        SetLookAt(d, d.lookAt.target, false, true);
        Snap(d.rotation);
        Snap(d.zoom);
    }
}

// Places the camera between the whole view (zoom 0) and the focus part (zoom 1). If the part
// cannot be found yet, the present look-at and field of view stand in for it.
void Refocus(GmDoll &d, float zoom) {
    MathVec3 point = d.lookAt.value;
    float fov = d.fov.value;
    FocusPoint fp = {};
    if (GmDollFocusPoint(d, d.focusPart, &fp)) {
        point = fp.point;
        fov = d.closeFov ? GM_DOLL_FOV_CLOSE : fp.fov;
    }
    const float c = LookHeight(d);
    const float f = GM_DOLL_FOV + zoom * (fov - GM_DOLL_FOV);
    // A straight blend from (0, 0, -c) to the point: with c = 40, point.z = -60 and zoom 0.5, z is
    // -40 + 0.5 * (-60 + 40) = -50.
    const MathVec3 p = {zoom * point.x, zoom * point.y, -c + zoom * (point.z + c)};
    // Value and target are set alike, so the springs stepped in GmDollDraw add no lag of their
    // own; the smoothness comes from the zoom spring.
    d.lookAt.value = d.lookAt.target = p;
    d.fov.value = d.fov.target = f;
}

void GmDollRefocus(GmDoll &d) {
    if (d.focusPart != GM_DOLL_FOCUS_NONE)
        Refocus(d, d.zoom.value);
}

void GmDollZoom(GmDoll &d, float delta) {
    // Starts from the value and not the target, so that a drag during a glide goes on from what is
    // seen. The result is held to 0..1 and the glide ends there.
    float z = d.zoom.value + 2.0f * delta;
    z = z < 0 ? 0 : z > 1 ? 1 : z;
    d.zoom.value = d.zoom.target = z;
    d.zoom.velocity = 0;
    FocusPoint fp = {};
    // While the model is not built just the zoom is stored and the camera is left as it is.
    if (GmDollFocusPoint(d, d.focusPart, &fp))
        Refocus(d, z);
}

// Must follow a change of rotateEnabled or focusPart. With rotation on and no focus part it sets
// 0x15 and clears 0x22.
void SetMouseFlags(GmDoll &d) {
    u32 flags = MOUSE_BASE;
    if (d.rotateEnabled)
        flags |= MOUSE_ROTATE;
    if (d.focusPart != GM_DOLL_FOCUS_NONE)
        flags |= MOUSE_ZOOM;
    FrameSetMouseFlags(d.frame, flags, MOUSE_ALL & ~flags);
}

// --- Drawing -----------------------------------------------------------------------------

void GmDollAddBackground(GmDoll &d) {
    // Overwrites the current view and projection, so the caller must have pushed them and be
    // finished with the model's. The ring takes its frustum from these transforms and goes to the
    // end of the render list, after the doll's own models.
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, RING_EYE, {0, 0, 0}, UP);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, GM_DOLL_FOV, RING_FAR, GR_PERSPECTIVE_DIAGONAL);
    GrModelSetFrustum(d.background->ring);
    ArrayAdd(d.renderModels, d.background->ring);
}

void StepBackground(GmDoll &d, float dt) {
    Background *b = d.background;
    if (!b)
        return;
    GmDollBackgroundStep(b, dt);
    // The wrap comes after 40960 seconds and keeps the number small enough for a float to hold
    // fine steps.
    b->scroll = fmodf(b->scroll + dt / RING_SCROLL_PERIOD, RING_SCROLL_WRAP);
    if (!b->ring)
        return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The matrix stack holds one texture transform at a time: it is built, copied into the ring,
    // then reset for the second layer.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {RING_SCROLL_A * b->scroll, 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, RING_SCALE_A);
    GrModelSetTextureTransform(b->ring, 0);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {RING_SCROLL_B * b->scroll, 0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, RING_SCALE_B);
    GrModelSetTextureTransform(b->ring, 1);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    const auto byte = [](float v) { return v < 0 ? 0u : v > 255 ? 255u : (u32)floorf(v); };
    const u32 a = byte(b->opacity * 255.0f);
    // Alpha comes from the opacity and not from the fourth colour component. The byte conversion
    // clamps and rounds down, so an opacity of 0.5 gives 127.
    GrModelSetColor(b->ring, a << 24 | byte(b->value[2]) << 16 | byte(b->value[1]) << 8 | byte(b->value[0]));
}

// Directions are taken from the camera at each draw, so the lights stay fixed to the view while
// the doll turns. Any effects level other than 0 halves the light.
void SetLights(GmDoll &d, const MathVec3 &forward) {
    const float level = ModelGetEffectsLevel() ? 0.5f : 1.0f;
    for (u32 i = 0; i < 2; ++i) {
        const Light &row = s_lights[i];
        u8 color[3], second[3];
        ColorBytes(row.color, color);
        ColorBytes(row.secondColor, second);
        GrLightSetColor(d.lights[i], color, level * row.intensity * 1.5f);
        GrLightSetSecondColor(d.lights[i], second, level * row.secondIntensity);
        MathVec3 v;
        MathVec3RotateAxis(&v, forward, UP, row.firstTurn);
        MathVec3 axis;
        // forward is level, hence at right angles to UP, and the cross product cannot be zero
        // here.
        MathVec3Normalize(&axis, Cross(v, UP));
        MathVec3RotateAxis(&v, v, axis, row.secondTurn);
        GrLightSetDirection(d.lights[i], v, false);
    }
}

// Draws one frame: steps the springs, settles a pending pose, places camera and lights, updates
// the model and draws it with the ring. Without a model nothing moves, not even the background.
void GmDollDraw(GmDoll &d, float dt) {
    if (!d.model)
        return;
    MathSmoothDamp(&d.fov, dt);
    MathSmoothDamp(&d.rotation, dt);
    MathSmoothDamp(&d.zoom, dt);
    MathSmoothDamp3(&d.lookAt, dt);
    StepBackground(d, dt);

    if (!d.posed && ModelIsBuilt(d.model) && ModelHasPose(d.model)) {
        d.posed = 1;
        if (d.pendingPose != GM_DOLL_FOCUS_NONE) {
            const GmDollPose pending = {d.pendingPose, d.pendingSnap};
            // Cleared before the call, as GmDollSetPose may set it again when it cannot find the
            // focus point.
            d.pendingPose = GM_DOLL_FOCUS_NONE;
            GmDollSetPose(d, pending);
        }
    }
    if (d.focusPart != GM_DOLL_FOCUS_NONE) {
        // Repeated at each draw, because the action point moves with the model's animation.
        GmDollRefocus(d);
    } else if (d.pose == GM_DOLL_POSE_FIT) {
        FocusPoint fp = {};
        if (GmDollFocusPoint(d, GM_DOLL_POSE_FIT, &fp))
            SetLookAt(d, fp.point, true, true);
    }

    const float a = d.rotation.value;
    const MathVec3 forward = {-cosf(a), -sinf(a), 0};
    const MathVec3 look = d.lookAt.value;
    const MathVec3 eye = GmDollCameraEye(a, look, d.zoom.value, d.focusHeight);
    SetLights(d, forward);

    // Both transforms are pushed here and popped at the end, since the ring and the model replace
    // them in between.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, look, UP);
    FrameSetProjection(d.frame, d.fov.value, GM_DOLL_FAR, 0);
    ArrayTruncate(d.renderModels, 0);

    ModelDuplicateView();
    MathVec3 centre, ray;
    // Centre and ray are worked out from the transforms just set, so this has to come after the
    // look-at and the projection.
    GrTransformScreenToWorld(&centre, 0, 0, false);
    GrTransformScreenToRay(&ray, 0, 0);
    ModelPushView(centre.x, centre.y, centre.z, ray.x, ray.y, ray.z);
    float step = dt;
    // The draw in which the delay runs out still has a step of 0: with a delay of 0.05 and draws
    // of 0.03 seconds, two draws stand still and the third animates.
    if (d.delay > 0) {
        step = 0;
        d.delay -= dt;
    }
    // With all parts hidden the model is not updated and adds nothing to the list, so the ring
    // alone is drawn.
    if (d.hiddenParts != ALL_BITS)
        ModelUpdate(d.model, step, &d.renderModels, 0);
    ModelPopView();
    // Marks where the doll's own models end; what GmDollAddBackground adds lies from this index
    // on.
    const u32 own = d.renderModels.Count();
    d.renderedModels = own;
    // Must be done before GmDollAddBackground replaces the transforms the frustum is taken from.
    GrModelsSetFrustum(own, d.renderModels.m_data);
    GrModelsSetLightZone(own, d.renderModels.m_data, d.lightZone);

    // Fog is switched off for the doll alone; the pop below restores it.
    GrDevicePushFog(nullptr);
    const u32 noFog = 0;
    GrDeviceSetFog(nullptr, &noFog, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    const bool ring = d.background && d.background->ring && GrDeviceGetDebugMode(nullptr) == 0;
    // Ring and models go out in one call, or with the separate style in two, the ring first so
    // that the models are drawn over it.
    if (!FrameTestStyles(d.frame, GM_DOLL_STYLE_SEPARATE_BACK)) {
        if (ring)
            GmDollAddBackground(d);
        GrDeviceClear(nullptr, CLEAR_DEPTH, &CLEAR_COLOR);
        if (d.renderModels.Count())
            GrDeviceDrawModels(nullptr, d.renderModels.Count(), d.renderModels.m_data, 0);
    } else {
        GrDeviceClear(nullptr, CLEAR_DEPTH, &CLEAR_COLOR);
        if (ring && FrameTestStyles(d.frame, GM_DOLL_STYLE_BACKGROUND)) {
            // Keeps the model's transforms for its own draw call after the ring's.
            GrTransformPush(GR_TRANSFORM_PROJECTION);
            GrTransformPush(GR_TRANSFORM_VIEW);
            GmDollAddBackground(d);
            GrDeviceDrawModels(nullptr, d.renderModels.Count() - own, d.renderModels.m_data + own, 0);
            GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
            GrTransformPop(GR_TRANSFORM_VIEW, 1);
        }
        if (own)
            GrDeviceDrawModels(nullptr, own, d.renderModels.m_data, 0);
    }
    d.drawnModels = d.renderModels.Count();
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// --- Life --------------------------------------------------------------------------------

void Create(const FrameMsgHdr &hdr) {
    if (!hdr.param)
        AssertFail("prop", __FILE__, __LINE__);
    // The frame's param is the owning pointer; Destroy frees it.
    GmDoll *d = new (MEM_ALLOC(sizeof(GmDoll), MEM_FLAG_ZERO)) GmDoll{};
    *hdr.param = (unsigned_ptr)d;
    d->frame = hdr.frameId;
    ArrayAdd(s_dolls, d);
    d->lookAt.smoothTime = 0.25f;
    d->lookAt.value = d->lookAt.target = {0, 0, -GM_DOLL_LOOK_HEIGHT_FIT};
    d->fov = {0.25f, GM_DOLL_FOV, GM_DOLL_FOV, 0};
    d->rotateEnabled = 1;
    d->zoom = {0.5f, 0, 0, 0};
    d->focusPart = GM_DOLL_FOCUS_NONE;
    // A quarter turn puts the eye on the +y side of the model.
    d->rotation = {0.25f, 1.5707964f, 1.5707964f, 0};
    d->pose = d->pendingPose = GM_DOLL_FOCUS_NONE;
    d->lightZone = GrLightZoneCreate(1);
    const u8 black[3] = {0, 0, 0};
    // The lights start black; SetLights gives them colour and direction before each draw.
    for (u32 i = 0; i < 2; ++i)
        d->lights[i] = GrLightCreateInZone(d->lightZone, LIGHT_TYPE_DIRECTIONAL, black, 0);
    if (FrameTestStyles(hdr.frameId, GM_DOLL_STYLE_BACKGROUND))
        d->background = BackgroundCreate(FrameTestStyles(hdr.frameId, GM_DOLL_STYLE_SEPARATE_BACK) ? 1 : 0);
    // Asks for the draw messages that carry the elapsed seconds to GmDollDraw.
    FrameSubscribe(hdr.frameId, FRAME_MSG_CACHE_DRAW);
    SetMouseFlags(*d);
}

void Destroy(const FrameMsgHdr &hdr) {
    // Nothing to free when the frame has no doll, so a destroy without a completed create does no
    // harm.
    if (!hdr.param || !*hdr.param)
        return;
    GmDoll *d = (GmDoll *)*hdr.param;
    for (u32 i = 0; i < s_dolls.Count(); ++i)
        if (s_dolls[i] == d) {
            ArrayRemoveOrdered(s_dolls, i);
            // The removal shifted the rest of the list, and a doll is entered once.
            break;
        }
    for (HGrLight light : d->lights)
        Release(light);
    Release(d->lightZone);
    ReleaseComposites(*d);
    BackgroundDestroy(d->background);
    if (d->colorRecord)
        MEM_FREE(d->colorRecord);
    // Frees the render list's storage too. The param is zeroed after it, so that GmDollProc hands
    // no later message to a freed doll.
    d->~GmDoll();
    MEM_FREE(d);
    *hdr.param = 0;
}

// The new appearance is stored even while a given composite is shown, and takes effect when the
// doll's own is built again.
void SetAppearance(GmDoll &d, u32 appearance) {
    const u32 old = d.appearance;
    d.appearance = appearance;
    if (ShowsGiven(d))
        return;
    EnsurePlayer(d);
    // When the composite cannot take the appearance in place, it is dropped and built anew from
    // d.appearance, which is already the new one.
    if (!CompositeSetAppearance(d.compositePlayer, appearance, nullptr)) {
        ReleaseComposites(d);
        GmDollBuildComposite(d);
    }
    const u32 professionMask = CharCliAppearancePack(APPEARANCE_SLOT_PROFESSION, ALL_BITS);
    const u32 sizeMask = CharCliAppearancePack(APPEARANCE_SLOT_SIZE, ALL_BITS);
    // Same profession but another size: the focus point has moved, so the model is updated without
    // time passing and the camera jumps to the new place instead of gliding there.
    if (!((old ^ appearance) & professionMask) && ((old ^ appearance) & sizeMask) && d.model &&
        ModelIsBuilt(d.model)) {
        ModelUpdate(d.model, 0, &d.renderModels, MODEL_UPDATE_STILL);
        ArrayTruncate(d.renderModels, 0);
        GmDollRefocus(d);
        SetLookAt(d, d.lookAt.target, false, true);
        Snap(d.fov);
    }
}

// The words are copied, so the caller's record need not outlive the message. Null removes the
// tabard; the buffer is reused when one is there already.
void SetColors(GmDoll &d, const u32 *record) {
    if (record) {
        if (!d.colorRecord)
            d.colorRecord = (u32 *)MEM_ALLOC(GM_DOLL_COLOR_WORDS * sizeof(u32), 0);
        for (u32 i = 0; i < GM_DOLL_COLOR_WORDS; ++i)
            d.colorRecord[i] = record[i];
    } else if (d.colorRecord) {
        MEM_FREE(d.colorRecord);
        d.colorRecord = nullptr;
    }
    if (ShowsGiven(d))
        return;
    EnsurePlayer(d);
    if (!(d.flags & GM_DOLL_FLAG_DEFAULT_COLORS))
        GmDollApplyColors(d);
}

// Only bits in the mask change: flags 0101 with mask 0011 and value 0010 become 0110, and changed
// is 0011. The new flags are stored first, since GmDollApplyColors and GmDollSetItem read them.
void ChangeFlags(GmDoll &d, const GmDollFlagsChange &change) {
    const u32 old = d.flags;
    d.flags = (d.flags & ~change.mask) | (change.value & change.mask);
    const u32 changed = old ^ d.flags;
    if (!changed)
        return;
    if ((changed & GM_DOLL_FLAG_DEFAULT_COLORS) && d.compositePlayer)
        GmDollApplyColors(d);
    if (!d.compositeBasic)
        return;
    const struct {
        u32 flag, slot;
    } hides[] = {{GM_DOLL_FLAG_HIDE_SLOT_4, 4}, {GM_DOLL_FLAG_HIDE_SLOT_7, 7}, {GM_DOLL_FLAG_HIDE_SLOT_8, 8}};
    // Setting the same item again is enough, as GmDollSetItem passes the new hide flags with it.
    for (const auto &h : hides)
        if (changed & h.flag)
            GmDollSetItem(d, h.slot, d.items[h.slot], d.itemColors[h.slot], 0);
}

// Sets what the mouse may do. The zoom itself is left as it is, until the mouse or a pose moves
// it.
void Control(GmDoll &d, const GmDollControl &control) {
    if (!(control.focusPart <= GM_DOLL_FOCUS_NONE)) {
        LogMsg(2, "GmDoll: focus part %u out of range", control.focusPart);
        return;
    }
    d.rotateEnabled = control.rotate;
    d.focusPart = control.focusPart;
    SetMouseFlags(d);
    if (control.customCursor) {
        const int hotSpot[2] = {16, 16};
        FrameSetCursorArt(d.frame, UiArtName(GM_DOLL_FILE_CURSOR).name, hotSpot);
    } else {
        FrameClearCursor(d.frame);
    }
}

void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    GmDoll &d = *Get(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        // From here on motion arrives as relative moves. The parent hears of the press even when
        // the doll does not turn.
        if (mouse.button <= 2 && d.rotateEnabled)
            FrameSetRelativeMouse(mouse.button);
        FrameNotifyParent(d.frame, GM_DOLL_NOTIFY_MOUSE_DOWN, (unsigned_ptr)msg, 0);
        break;
    }
    case FRAME_MSG_MOUSE_HOVER:
        FrameNotifyParent(d.frame, GM_DOLL_NOTIFY_HOVER, (unsigned_ptr)msg, 0);
        break;
    case FRAME_MSG_MOUSE_MOVE_RELATIVE: {
        const FrameMsgMouse &mouse = *(const FrameMsgMouse *)msg;
        if (mouse.modifiers & MODIFIER_NO_ROTATE)
            break;
        // Value and target move together, so the model follows the hand without a glide.
        d.rotation.value -= ROTATE_PER_PIXEL * mouse.x;
        d.rotation.target = d.rotation.value;
        if (d.focusPart != GM_DOLL_FOCUS_NONE)
            GmDollZoom(d, ZOOM_PER_UNIT * mouse.y);
        break;
    }
    case FRAME_MSG_MOUSE_WHEEL:
        // For the wheel message the button field carries the signed amount turned, hence the cast.
        if (d.focusPart != GM_DOLL_FOCUS_NONE)
            GmDollZoom(d, ZOOM_PER_UNIT * (float)(i32)((const FrameMsgMouse *)msg)->button);
        break;
    case FRAME_MSG_CACHE_DRAW:
        GmDollDraw(d, ((const FrameMsgCacheDraw *)msg)->seconds);
        break;
    case GM_DOLL_MSG_DELAY:
        d.delay = *(const float *)msg;
        break;
    case GM_DOLL_MSG_APPEARANCE:
        SetAppearance(d, (u32)(unsigned_ptr)msg);
        break;
    case GM_DOLL_MSG_BACKGROUND: {
        if (!FrameTestStyles(d.frame, GM_DOLL_STYLE_BACKGROUND))
            AssertFail("FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)", __FILE__, __LINE__);
        if (!d.background)
            break;
        const GmDollBackgroundColor &c = *(const GmDollBackgroundColor *)msg;
        for (u32 i = 0; i < 4; ++i) {
            // Lowest byte first: 0xFF102030 gives 48, 32, 16, 255. Without immediate,
            // StepBackground glides to it.
            d.background->target[i] = (float)((c.color >> (8 * i)) & 0xFF);
            if (c.immediate) {
                d.background->value[i] = d.background->target[i];
                d.background->velocity[i] = 0;
            }
        }
        break;
    }
    case GM_DOLL_MSG_HIDE_PARTS: {
        const u32 mask = (u32)(unsigned_ptr)msg;
        if (mask == d.hiddenParts)
            break;
        d.hiddenParts = mask;
        // The mask is remembered but not put on a given composite; GmDollBuildComposite applies it
        // to the doll's own later.
        if (ShowsGiven(d))
            break;
        EnsurePlayer(d);
        CompositeSetVisibility(d.compositePlayer, ~mask, ALL_BITS, ~mask, ALL_BITS);
        break;
    }
    case GM_DOLL_MSG_COMPOSITE:
    case GM_DOLL_MSG_COMPOSITE_CLOSE:
        GmDollUseComposite(d, (const HComposite *)msg, hdr.msgId == GM_DOLL_MSG_COMPOSITE_CLOSE);
        break;
    case GM_DOLL_MSG_ITEM: {
        const GmDollItem &item = *(const GmDollItem *)msg;
        // Tested here because GmDollSetItem would assert on such a slot.
        if (!(item.slot < GM_DOLL_SLOTS)) {
            LogMsg(2, "GmDoll: item slot %u out of range", item.slot);
            break;
        }
        // An item gone from the item client shows as an empty slot.
        u32 itemId = item.itemId;
        if (itemId && !ItemCliValidate(itemId)) {
            LogMsg(2, "GmDoll: item %u unknown, slot %u shown empty", itemId, item.slot);
            itemId = 0;
        }
        GmDollSetItem(d, item.slot, itemId, item.color, 0);
        break;
    }
    case GM_DOLL_MSG_CONTROL:
        Control(d, *(const GmDollControl *)msg);
        break;
    case GM_DOLL_MSG_OPACITY: {
        float opacity = *(const float *)msg;
        // Held to 0..1 first, so that the byte made from it for the model lies in 0..255.
        opacity = opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
        if (d.model)
            ModelSetOpacity(d.model, (u32)floorf(opacity * 255.0f));
        if (d.background)
            d.background->opacity = opacity;
        break;
    }
    case GM_DOLL_MSG_COLORS:
        SetColors(d, (const u32 *)msg);
        break;
    case GM_DOLL_MSG_TEAM_COLOR: {
        const u32 team = (u32)(unsigned_ptr)msg;
        if (team == d.teamColor)
            break;
        d.teamColor = team;
        if (ShowsGiven(d))
            break;
        EnsurePlayer(d);
        // With default colours in force the team colour is just stored; ChangeFlags applies it
        // when that flag goes.
        if (!(d.flags & GM_DOLL_FLAG_DEFAULT_COLORS))
            GmDollApplyColors(d);
        break;
    }
    case GM_DOLL_MSG_FLAGS:
        ChangeFlags(d, *(const GmDollFlagsChange *)msg);
        break;
    case GM_DOLL_MSG_POSE:
        GmDollSetPose(d, *(const GmDollPose *)msg);
        break;
    case GM_DOLL_MSG_COMPOSITE_ITEM: {
        if (ShowsGiven(d))
            break;
        EnsurePlayer(d);
        const GmDollCompositeItem &item = *(const GmDollCompositeItem *)msg;
        // An id of 0 or one at or past the limit is ignored.
        if (item.compositeId && item.compositeId < GM_DOLL_COMPOSITE_ITEM_LIMIT)
            CompositeSetItem(d.compositePlayer, item.compositeId, item.colorWord, item.colorByte);
        break;
    }
    default:
        break;
    }
}

} // namespace gm_doll

// A bad row asserts here, while a message with a bad pose is logged and dropped.
const GmDollFocus &GmDollGetFocus(u32 row) {
    if (!(row < GM_DOLL_FOCUS_ROWS))
        AssertFail("row < GM_DOLL_FOCUS_ROWS", __FILE__, __LINE__);
    return gm_doll::s_dollFocus[row];
}

// Blends in a straight line between two eyes: the far one, raised by 7 degrees, and the near one,
// level with the look-at point but for focusHeight. For yaw 0 and a look-at point at the origin,
// zoom 0 gives about (109.18, 0, -13.41), and zoom 1 with a focusHeight of -27.7 gives (110, 0,
// -27.7), higher up as z points down.
MathVec3 GmDollCameraEye(float yaw, const MathVec3 &look, float zoom, float focusHeight) {
    const MathVec3 d = {-cosf(yaw), -sinf(yaw), 0};
    const float reach = GM_DOLL_DISTANCE * gm_doll::FAR_COS;
    const MathVec3 far = {look.x - reach * d.x, look.y - reach * d.y, look.z - gm_doll::FAR_RISE};
    const MathVec3 near = {look.x - GM_DOLL_DISTANCE * d.x, look.y - GM_DOLL_DISTANCE * d.y, look.z + focusHeight};
    return {far.x + zoom * (near.x - far.x), far.y + zoom * (near.y - far.y), far.z + zoom * (near.z - far.z)};
}

// The frame's message entry. Messages that find no doll in the param skip OnMessage, and every
// message goes on to the base procedure, handled or not.
int GmDollProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        // The frame draws its own scene in its rectangle.
        *((FrameMsgQueryBase *)msg)->styles |= FRAME_STYLE_VIEWPORT;
        break;
    case FRAME_MSG_CREATE:
        gm_doll::Create(hdr);
        break;
    case FRAME_MSG_DESTROY:
        gm_doll::Destroy(hdr);
        break;
    default:
        if (hdr.param && *hdr.param)
            gm_doll::OnMessage(hdr, msg, out);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Returns 0 and leaves the state untouched when the frame has no live doll. The values are copied,
// so the snapshot does not follow later changes.
u32 IGmDollGetState(FrameId frame, GmDollState *state) {
    const gm_doll::GmDoll *d = gm_doll::Find(frame);
    if (!d)
        return 0;
    GmDollState s = {};
    s.appearance = d->appearance;
    s.hiddenParts = d->hiddenParts;
    s.focusPart = d->focusPart;
    s.pose = d->pose;
    s.pendingPose = d->pendingPose;
    s.posed = d->posed;
    s.rotateEnabled = d->rotateEnabled;
    s.closeFov = d->closeFov;
    s.flags = d->flags;
    s.teamColor = d->teamColor;
    for (u32 i = 0; i < GM_DOLL_SLOTS; ++i) {
        s.items[i] = d->items[i];
        s.itemColors[i] = d->itemColors[i];
    }
    s.rotation = d->rotation.value;
    s.rotationTarget = d->rotation.target;
    s.zoom = d->zoom.value;
    s.zoomTarget = d->zoom.target;
    s.fov = d->fov.value;
    s.fovTarget = d->fov.target;
    s.lookAt = d->lookAt.value;
    s.lookAtTarget = d->lookAt.target;
    s.delay = d->delay;
    s.hasBackground = d->background != nullptr;
    s.hasPlayer = d->compositePlayer != nullptr;
    s.hasModel = d->model != nullptr;
    s.showsGiven = gm_doll::ShowsGiven(*d);
    // Without a background its colour and opacity stay at zero.
    if (d->background) {
        for (u32 i = 0; i < 4; ++i)
            s.backgroundColor[i] = d->background->value[i];
        s.backgroundOpacity = d->background->opacity;
    }
    s.renderedModels = d->renderedModels;
    s.drawnModels = d->drawnModels;
    *state = s;
    return 1;
}

// Hands out the doll's own handle without duplicating it: the caller must not release it, and it
// may be gone after the next change of composite.
void *IGmDollGetComposite(FrameId frame) {
    const gm_doll::GmDoll *d = gm_doll::Find(frame);
    return d ? d->compositeBasic : nullptr;
}

void *IGmDollGetRing(FrameId frame) {
    const gm_doll::GmDoll *d = gm_doll::Find(frame);
    return d && d->background ? d->background->ring : nullptr;
}

void *IGmDollGetLight(FrameId frame, u32 index) {
    const gm_doll::GmDoll *d = gm_doll::Find(frame);
    // Null for an index past the two lights as well as for a frame without a doll.
    return d && index < 2 ? d->lights[index] : nullptr;
}
