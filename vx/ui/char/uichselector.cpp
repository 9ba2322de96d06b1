// The character selector (see uichselector.h).
#include "vx/ui/char/uichselector.h"

#include <cmath>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "vx/const/const.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uichsummary.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uicardselect.h"

namespace {

// Tested against the device's GR_METRIC_CAPS value in OnCreate. Without this bit no target is
// created and m_useTargets stays false.
constexpr u32 CAPS_RENDER_TARGET = 0x80000;
constexpr u32 CARD_VIEW_STYLES = 0x80;
constexpr UiCardSelectParams CARD_VIEW = {0.4f, 0.4f, 0, 1.0f, 1.0f, UI_CH_SELECTOR_TARGETS};
constexpr u32 REGIONS = 27;
// The camera of a card's render: it looks at the figure's look-at point (or
// a point at chest height) from above and in front, with the scene's up.
constexpr u32 ACTION_POINT_LOOK_AT = 39456;
// UP is negative z, so -60 lies 60 units above the model's origin. It stands in when the model has
// no ACTION_POINT_LOOK_AT point.
constexpr MathVec3 DEFAULT_LOOK_AT = {0, 0, -60.0f};
constexpr MathVec3 EYE_OFFSET = {0, 77.07708f, 27.727728f};
constexpr MathVec3 UP = {0, 0, -1.0f};
// In radians, and the full angle: RenderCard halves it before taking the tangent.
constexpr float FOV = 0.21055f;
constexpr float FAR_PLANE = 1000.0f;
// The background bar along the bottom edge.
constexpr float BAR_HEIGHT = 256.0f, BAR_HALF_WIDTH = 502.0f;
constexpr u32 BAR_LAYER = 0;

// Picture file numbers, indexed by region. Some regions share a picture: 22 repeats 13, 23 repeats
// 20, 24 repeats 11, and 25 and 26 repeat 0. A new region needs both a new entry here and a higher
// REGIONS.
constexpr u32 REGION_PICTURES[REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420, 164408, 164416, 164412, 256676, 256674,
    256670, 256672, 256678, 283980, 283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,
};

// Counts RenderCard calls over all selectors together; nothing here sets it back to zero.
u32 s_renders;

} // namespace

// A region past the table gets entry 11, so region 27 yields 164412 and the index stays within
// bounds.
u32 UiChSelectorRegionPicture(u32 region) {
    return region < REGIONS ? REGION_PICTURES[region] : REGION_PICTURES[11];
}

u32 UiChSelectorSummaryRegion(u32 summaryBytes, const void *summary) {
    UiChSummary decoded;
    // The order of the tests matters: the size is checked before Update reads the bytes, and
    // m_mapId is looked at only after a successful decode. The map id must be in range before it
    // is used for the mission lookup below.
    if (summaryBytes > UI_CH_SUMMARY_MAX_BYTES || !decoded.Update(summaryBytes, summary, nullptr) ||
        decoded.m_mapId >= UI_CH_SUMMARY_MAP_ROWS)
        return UI_CH_SELECTOR_DEFAULT_REGION;
    const u32 region = ConstMissionGetClientData(decoded.m_mapId)->region;
    return region < REGIONS ? region : UI_CH_SELECTOR_DEFAULT_REGION;
}

int UiChSelectorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiChSelector>(hdr, msg, out);
}

u32 IUiChSelectorGetRenderCount() {
    return s_renders;
}

void UiChSelector::OnCreate(void *createParam) {
    m_cards.m_chunk = 8;
    UiCardSelectParams params = CARD_VIEW;
    FrameCreate(m_frameId, CARD_VIEW_STYLES, UI_CH_SELECTOR_CHILD_CARDS, UiCardSelectProc, &params, u"Cards");
    FrameSubscribe(m_frameId, FRAME_MSG_ANIMATE);
    // Render targets for the cards, each checked by drawing into it once;
    // when any fails the cards show their pictures alone.
    m_useTargets = false;
    if (GrDeviceIsCreated() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_RENDER_TARGET)) {
        bool ok = true;
        // The loop stops at the first failure because the targets are used as a complete set or
        // not at all.
        for (u32 i = 0; i < UI_CH_SELECTOR_TARGETS && ok; ++i) {
            m_targets[i] = GrTextureCreateRenderTarget({UI_CH_SELECTOR_CARD_PIXELS, UI_CH_SELECTOR_CARD_PIXELS}, false);
            m_targetMaterials[i] = m_targets[i] ? UiCardSelectTextureMaterial(m_targets[i]) : nullptr;
            ok = m_targets[i] && m_targetMaterials[i];
            if (ok) {
                GrDeviceSetRenderTarget(nullptr, m_targets[i], true);
                GrDeviceFlush(nullptr);
                GrDeviceSetRenderTarget(nullptr, nullptr, true);
            }
        }
        m_useTargets = ok;
        // A partial set is given back at once. The results are stored over the handles because
        // OnDestroy walks the same two arrays again.
        if (!ok) {
            for (u32 i = 0; i < UI_CH_SELECTOR_TARGETS; ++i) {
                m_targetMaterials[i] = (HGrMaterial)HandleReleaseSafe(m_targetMaterials[i]);
                m_targets[i] = (HGrTexture)HandleReleaseSafe(m_targets[i]);
            }
        }
    }
    // One material shared by all cards: each starts with it in AddCard, and a removed card goes
    // back to it. It belongs to the selector, so DestroyCard leaves it alone.
    m_emptyMaterial = UiCardSelectPictureMaterial(UI_CH_SELECTOR_EMPTY_CARD_FILE, false);
}

// Clear runs first, since it needs the entries of m_cards to release what each card holds; only
// then can the array's storage and the shared materials go.
void UiChSelector::OnDestroy() {
    Clear();
    ArrayClear(m_cards);
    m_emptyMaterial = (HGrMaterial)HandleReleaseSafe(m_emptyMaterial);
    for (u32 i = 0; i < UI_CH_SELECTOR_TARGETS; ++i) {
        m_targetMaterials[i] = (HGrMaterial)HandleReleaseSafe(m_targetMaterials[i]);
        m_targets[i] = (HGrTexture)HandleReleaseSafe(m_targets[i]);
    }
}

void UiChSelector::OnPaint(const FrameMsgPaint *paint) {
    // The bar is two pieces that meet in the middle, each at most 502 wide. At width 1200 they
    // span 98 to 600 and 600 to 1102; at width 800 they shrink to 0 to 400 and 400 to 800.
    const float half = paint->width < 2 * BAR_HALF_WIDTH ? paint->width / 2 : BAR_HALF_WIDTH;
    const float middle = paint->width / 2;
    const float left[4] = {middle - half, 0, middle, BAR_HEIGHT};
    const float right[4] = {middle, 0, middle + half, BAR_HEIGHT};
    HGrMaterial bar = FrameArtMaterial(UiArtName(UI_CH_SELECTOR_BAR_FILE).name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS);
    if (!bar)
        return;
    for (const float *rect : {left, right})
        FrameAddTexture(m_frameId, rect, bar, {1.0f, 1.0f}, {0, 0}, BAR_LAYER, nullptr);
    // Gives back the reference taken by FrameArtMaterial in this same paint, once both pieces are
    // added.
    GrMaterialRelease(bar);
}

// Adds one entry to m_cards and one card to the card view in the same call, even when there is no
// record; the entry is then null. This keeps an index valid for both, which the select, remove,
// notify and render paths rely on.
void UiChSelector::AddCard(const UiChSelectorAdd *add) {
    CharCard *card = nullptr;
    if (add && add->record) {
        card = new CharCard;
        // Both handles start as null because either may never be made, and DestroyCard and
        // RenderCard test them.
        card->quad = nullptr;
        card->background = nullptr;
        card->record = *add->record;
        card->model = add->model;
        // The card holds its own reference to the model until DestroyCard releases it, so the
        // sender may drop its own.
        if (card->model)
            card->model->AddRef();
        const u32 region = UiChSelectorSummaryRegion(card->record.summaryBytes, card->record.summary);
        card->background = UiCardSelectPictureMaterial(UiChSelectorRegionPicture(region), false);
        // The picture once over the whole quad, its top row at the top; a
        // new model's world transform is empty, so the quad gets the
        // identity and stands where the card's camera puts it.
        if (card->background)
            card->quad = GrBuildQuad({-1.0f, -1.0f, 1.0f, 1.0f}, 0, 1, card->background);
        if (card->quad) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetWorldTransform(card->quad, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    // The index is taken before the view gets its card. After two earlier adds it is 2, and the
    // view's new card is its third as well.
    const u32 index = ArrayAdd(m_cards, card);
    const FrameId cards = FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_CARDS);
    UiCardSelectAddCard view = {1, m_emptyMaterial, 0, 0, 1, 1};
    FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &view, nullptr);
    // Without render targets a card never shows a render: it shows its
    // picture from the start.
    if (card && card->background && !m_useTargets) {
        UiCardSelectSetMaterial material = {index, card->background};
        FrameSendMessage(cards, CARDSELECT_MSG_SET_MATERIAL, &material, nullptr);
    }
}

// Frees the card but leaves its slot in place as null, so later cards keep their indexes. A slot
// that is already null is skipped, which lets Clear run over removed cards.
void UiChSelector::DestroyCard(u32 index) {
    CharCard *card = m_cards[index];
    if (!card)
        return;
    if (card->model)
        card->model->Release();
    if (card->quad)
        HandleRelease(card->quad);
    if (card->background)
        HandleRelease(card->background);
    delete card;
    m_cards[index] = nullptr;
}

void UiChSelector::Clear() {
    // On destruction the card view may be gone already.
    if (const FrameId cards = FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_CARDS))
        FrameSendMessage(cards, CARDSELECT_MSG_CLEAR, nullptr, nullptr);
    for (u32 i = 0; i < m_cards.Count(); ++i)
        DestroyCard(i);
    // The view was emptied above, so both sides start again at index 0 with the next add.
    ArrayTruncate(m_cards, 0);
}

// Returns the first match, or -1 for a null or unknown name. Null slots from removed or empty
// cards are passed over.
i32 UiChSelector::FindCard(const char16_t *name) const {
    for (u32 i = 0; name && i < m_cards.Count(); ++i)
        if (m_cards[i] && !StrCmp(m_cards[i]->record.characterName, name, GC_CHARACTER_NAME_CHARS))
            return (i32)i;
    return -1;
}

int UiChSelector::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId cards = FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_CARDS);
    switch (hdr.msgId) {
    case UI_CH_SELECTOR_MSG_ADD:
        AddCard((const UiChSelectorAdd *)msg);
        break;
    case UI_CH_SELECTOR_MSG_CLEAR:
        Clear();
        break;
    case UI_CH_SELECTOR_MSG_SELECT: {
        // An unknown name becomes 0xFFFFFFFF here and is passed on to the card view as it is; the
        // assertion accepts that value besides the valid indexes.
        const u32 index = (u32)FindCard((const char16_t *)msg);
        if (!(index == (unsigned)-1 || index < m_cards.Count()))
            AssertFail("index == (unsigned)-1 || index < m_cards.Count()", __FILE__, __LINE__);
        FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)index, nullptr);
        break;
    }
    case UI_CH_SELECTOR_MSG_GET_CURRENT: {
        // Set beforehand, so the answer is -1 if the view writes nothing.
        i32 selected = -1;
        FrameSendMessage(cards, CARDSELECT_MSG_GET_SELECTION, nullptr, &selected);
        *(i32 *)out = selected;
        break;
    }
    case UI_CH_SELECTOR_MSG_REMOVE: {
        const i32 index = FindCard((const char16_t *)msg);
        if (index < 0)
            break;
        DestroyCard((u32)index);
        // The view keeps its card and only its material changes; taking the card out would shift
        // the indexes after it.
        UiCardSelectSetMaterial material = {(u32)index, m_emptyMaterial};
        FrameSendMessage(cards, CARDSELECT_MSG_SET_MATERIAL, &material, nullptr);
        break;
    }
    case UI_CH_SELECTOR_MSG_RENAME: {
        // Two names back to back, the old one first and the new one GC_CHARACTER_NAME_CHARS
        // further on, which is the layout of UiChRenamed. An unknown old name changes nothing.
        const char16_t *names = (const char16_t *)msg;
        const i32 index = FindCard(names);
        if (index >= 0)
            StrCopy(m_cards[index]->record.characterName, names + GC_CHARACTER_NAME_CHARS, GC_CHARACTER_NAME_CHARS);
        break;
    }
    }
    return 1;
}

void UiChSelector::OnNotify(const FrameMsgNotify *notify) {
    if (notify->notifyId != CARDSELECT_NOTIFY_SELECT)
        return;
    const u32 index = (u32)notify->param2;
    if (index >= m_cards.Count())
        AssertFail("index < m_cards.Count()", __FILE__, __LINE__);
    // The name is null for an empty slot. Both this struct, which is on the stack, and the name
    // inside the card are borrowed, so a receiver must copy what it wants to keep.
    UiChSelectorChosen chosen = {m_cards[index] ? m_cards[index]->record.characterName : nullptr,
                                 (u32)notify->param1, index};
    FrameNotifyParent(m_frameId, UI_CH_SELECTOR_NOTIFY_CHOSEN, (unsigned_ptr)&chosen, 0);
}

// Draws one card into m_targets[target]. The caller must have checked that the targets exist and
// that the card has a model, as OnAnimate does.
void UiChSelector::RenderCard(CharCard *card, u32 target) {
    ArrayTruncate(card->points, 0);
    CArray<MathVec3> seconds;
    card->model->FindActionPoints(ACTION_POINT_LOOK_AT, &card->points, &seconds);
    const MathVec3 lookAt = card->points.Count() ? card->points[0] : DEFAULT_LOOK_AT;
    const MathVec3 eye = {lookAt.x + EYE_OFFSET.x, lookAt.y + EYE_OFFSET.y, lookAt.z + EYE_OFFSET.z};
    // Half the view's extent at the distance FAR_PLANE: tan(0.105275) * 1000 is about 105.7. Width
    // and height use the same value because the targets are square.
    const float half = std::tan(FOV * 0.5f) * FAR_PLANE;
    ArrayTruncate(card->models, 0);
    card->model->GetModels(&card->models);

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, {-half, -half, half, half}, FAR_PLANE);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, UP);
    // Must come while the card's own camera is current, before the picture's block below puts its
    // flat projection in place.
    GrModelsSetFrustum(card->models.Count(), card->models.m_data);
    const u32 clear = 0;
    GrDeviceSetRenderTarget(nullptr, m_targets[target], true);
    GrDeviceClear(nullptr, 0x1 | 0x2, &clear);
    if (card->quad) {
        // The picture fills the target behind the figure.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        // The bounds match the -1 to 1 quad built in AddCard, so the picture covers the target
        // exactly.
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-1.0f, -1.0f, 1.0f, 1.0f}, 1.0f);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrModelsSetFrustum(1, &card->quad);
        GrDeviceDrawModels(nullptr, 1, &card->quad, 0);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        // Unlike the first clear this one leaves out 0x1, so the picture just drawn remains and
        // the figure is drawn over it.
        GrDeviceClear(nullptr, 0x2, &clear);
    }
    GrDeviceDrawModels(nullptr, card->models.Count(), card->models.m_data, 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrDeviceFlush(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    ++s_renders;
}

// Draws every visible card that has a model again on each call, then hands the view the result.
// Hidden selectors and hidden cards cost no render.
void UiChSelector::OnAnimate(const float *elapsedSeconds) {
    if (!m_useTargets || !FrameIsShown(m_frameId))
        return;
    const FrameId cards = FrameGetChild(m_frameId, UI_CH_SELECTOR_CHILD_CARDS);
    for (u32 i = 0; i < m_cards.Count(); ++i) {
        CharCard *card = m_cards[i];
        if (!card || !card->model)
            continue;
        u32 visible = 0;
        FrameSendMessage(cards, CARDSELECT_MSG_IS_CARD_VISIBLE, (void *)(unsigned_ptr)i, &visible);
        if (!visible)
            continue;
        // Targets are handed out in turn and not tied to cards, so a card may get a different one
        // each time and its material must be sent again. A target is overwritten after
        // UI_CH_SELECTOR_TARGETS further renders, which limits how many cards can show their own
        // render at once.
        m_nextTarget = (m_nextTarget + 1) % UI_CH_SELECTOR_TARGETS;
        RenderCard(card, m_nextTarget);
        UiCardSelectSetMaterial material = {i, m_targetMaterials[m_nextTarget]};
        FrameSendMessage(cards, CARDSELECT_MSG_SET_MATERIAL, &material, nullptr);
    }
}
