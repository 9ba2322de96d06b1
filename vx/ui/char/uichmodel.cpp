// The character model of the character screens (see uichmodel.h).
#include "vx/ui/char/uichmodel.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositeassets.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "vx/ui/uicharmodel.h"

namespace {

// The character sequences each list starts with (none for lists 0 and 2).
constexpr u32 DEFAULT_SEQUENCES[UI_CH_MODEL_SEQUENCE_LISTS] = {0, 0x8985FC38, 0, 0x7F6FAA22,
                                                               0xC2420D5A, 0xD0EB63A4, 0x372E7A83};
// Full detail on the second skeleton, full-size textures.
constexpr u32 CREATE_FLAGS = COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_FULL_DETAIL;
// Play flags of the first sequence of a rebuilt character.
constexpr u32 REBUILD_PLAY_FLAGS = 2;
// Appearance slot of the body size, and its smallest and largest values.
constexpr u32 APPEARANCE_SLOT_BODY_SIZE = 5;
// The two ends of the signed body size range, used by GetBounds to work out the smallest and
// largest figure.
constexpr i32 BODY_SIZE_SMALLEST = -8;
constexpr i32 BODY_SIZE_LARGEST = 7;
// The starting equipment's item types, and the dye colours to choose from.
constexpr u32 STARTER_TYPES = 4;
// Dye colours are taken from table indexes 0 to 7.
constexpr u32 DYE_COLORS = 8;
// A random start falls on one of this many steps of the first half.
constexpr u32 RANDOM_START_STEPS = 50;
// Upper bounds for the starter lookup: professions run from 0 to 10, whereas chapters run from 1
// to 5 with both ends included.
constexpr u32 PROFESSIONS = 11;
constexpr u32 CHAPTERS_WITH_STARTERS = 5;

// Number of constructed models not yet destroyed, kept by the constructor and destructor.
u32 s_live;
// Holds no reference. The destructor clears it when the current model goes away, so it does not
// dangle.
UiChModel *s_current;

} // namespace

// The new object starts with one reference, which belongs to the caller and must be given back
// through Release.
UiChModel *UiChModel::Create() {
    return new UiChModel;
}

UiChModel::UiChModel()
    : m_refCount(1), m_appearance(0), m_composite(nullptr), m_flags(0), m_forward{0, 1.0f, 0}, m_effectOn(false),
      m_items{}, m_linked(nullptr), m_model(nullptr), m_targetOpacity(1.0f), m_opacity(1.0f), m_position{0, 0, 0},
      m_time(0), m_duration(0), m_sequenceIndex(0) {
    // Fills in the default sequences only. There is no composite or model until the first
    // SetAppearance, so methods that need one assert or do nothing before that.
    for (CArray<u32> &list : m_sequence)
        list.m_chunk = 64;
    for (u32 i = 0; i < UI_CH_MODEL_SEQUENCE_LISTS; ++i)
        if (DEFAULT_SEQUENCES[i])
            ArrayAdd(m_sequence[i], DEFAULT_SEQUENCES[i]);
    ++s_live;
}

// Reached through Release once the count is zero; deleting an object that is still referenced
// asserts.
UiChModel::~UiChModel() {
    if (m_refCount)
        AssertFail("!m_refCount", __FILE__, __LINE__);
    ReleaseModels();
    // The linked model is detached while both handles are still held, because the unlink call
    // needs both of them.
    if (m_linked) {
        if (m_model)
            ModelUnlink(m_model, ModelGetAttachPointId(m_linked), m_linked);
        HandleRelease(m_linked);
    }
    if (m_model)
        HandleRelease(m_model);
    if (m_composite)
        HandleRelease(m_composite);
    // Clears the composite system's current entry as well, which would otherwise still refer to
    // the composite released above.
    if (s_current == this) {
        s_current = nullptr;
        CompositeSetCurrent(nullptr);
    }
    --s_live;
}

void UiChModel::AddRef() {
    ++m_refCount;
}

// The object may be gone when this returns, so the caller must not touch it after giving up its
// reference.
void UiChModel::Release() {
    if (!m_refCount)
        AssertFail("m_refCount", __FILE__, __LINE__);
    if (--m_refCount)
        return;
    delete this;
}

// Gives back the handles that Update duplicated for the last frame.
void UiChModel::ReleaseModels() {
    for (u32 i = 0; i < m_models.Count(); ++i)
        HandleRelease(m_models[i]);
    ArrayClear(m_models);
}

// Tries to change the existing composite in place first, which keeps the model, its sequence and
// its links. Only if there is no composite, or it refuses the appearance, are composite and model
// created anew and the state tied to the old model carried over.
void UiChModel::SetAppearance(u32 appearance) {
    m_appearance = appearance;
    if (m_composite && CompositeSetAppearance(m_composite, appearance, nullptr))
        return;
    if (m_composite)
        HandleRelease(m_composite);
    HModel model = nullptr;
    m_composite = CompositePlayerCreate(CREATE_FLAGS, COMPOSITE_RESOLUTION_FULL, appearance, m_position, &model,
                                        nullptr);
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    // If this object is current, the composite system has to be told about the replacement, since
    // it was last given the composite just released.
    if (s_current == this)
        CompositeSetCurrent(m_composite);
    // Must be read before m_model is replaced; it tells a rebuild from the first creation.
    const bool rebuilt = m_model != nullptr;
    // The linked model outlives the rebuild: it is taken off the old model before that is released
    // and attached to the new one at the same attach point.
    if (m_linked && m_model)
        ModelUnlink(m_model, ModelGetAttachPointId(m_linked), m_linked);
    if (m_model)
        HandleRelease(m_model);
    m_model = model;
    if (m_linked)
        ModelLink(m_model, ModelGetAttachPointId(m_linked), m_linked, 0);
    CompositeUpdatePending();
    if (rebuilt) {
        StartSequence(UI_CH_MODEL_SEQUENCE_STAND, REBUILD_PLAY_FLAGS);
        // Updates by zero time, so the rebuilt figure has its starting pose applied at once
        // without advancing the sequence.
        ModelUpdate(m_model, 0, nullptr, 0);
    } else {
        StartSequence(UI_CH_MODEL_SEQUENCE_STAND, 0);
    }
    // A new model does not know the stored facing, so position and direction are applied again.
    ModelSetPositionForward(m_model, m_position, m_forward);
    // The graphics models kept from the last Update came from the replaced model; the next Update
    // collects new ones.
    ReleaseModels();
}

void UiChModel::SetComponent(u32 compositeId, u32 color, u32 third) {
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    CompositeSetItem(m_composite, compositeId, color, third);
}

void UiChModel::ClearComponents() {
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    CompositeClearItems(m_composite);
}

// The slot is recorded first because the whole m_items array is passed on, not just the changed
// item.
void UiChModel::SetItem(u32 itemId, u32 slot) {
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    if (!m_model)
        AssertFail("m_model", __FILE__, __LINE__);
    ASSERT(slot < ITEM_EQUIP_SLOTS);
    m_items[slot] = itemId;
    UiCompositeSetItem(m_composite, m_model, m_items, nullptr, slot, 0);
}

// Replaces the worn components with the starter items for the chapter and for the profession
// packed in the appearance. Item types for which the lookup returns 0 are skipped.
void UiChModel::SetStarterEquipment(u32 chapter, u32 color) {
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    CompositeClearItems(m_composite);
    // A colour that is not among the eight table entries is replaced by a random one from the
    // table.
    bool dye = false;
    for (u32 i = 0; i < DYE_COLORS && !dye; ++i)
        dye = ConstItemColorFromIndex(i) == color;
    if (!dye)
        color = ConstItemColorFromIndex(RandomGetRange(0, DYE_COLORS));
    // The look comes from the server: a chapter or profession without
    // starting equipment leaves the character as it is.
    const u32 profession = CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, m_appearance);
    if (!chapter || chapter > CHAPTERS_WITH_STARTERS || profession >= PROFESSIONS) {
        LogMsg(2, "Character model: no starting equipment for chapter %u, profession %u", chapter, profession);
        return;
    }
    for (u32 type = 0; type < STARTER_TYPES; ++type)
        if (const u32 item = ConstItemGetStarter(chapter, profession, type, nullptr))
            CompositeSetItem(m_composite, item, color, 0);
}

// Attaches one extra model from the archive. It is kept only if the character exists and the
// loaded model is already built; otherwise its handle is released and m_linked stays null, so a
// later call is allowed. A kept handle is released by the destructor.
void UiChModel::LoadFile(u32 fileId) {
    if (m_linked)
        AssertFail("!m_linked", __FILE__, __LINE__);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    const MathVec3 origin = {0, 0, 0};
    HModel linked = ModelCreateEx(name, &origin, 0, nullptr);
    if (linked && m_model && ModelIsBuilt(linked)) {
        m_linked = linked;
        ModelLink(m_model, ModelGetAttachPointId(m_linked), m_linked, 0);
    } else if (linked) {
        HandleRelease(linked);
    }
}

// The values are stored even without a model, and SetAppearance applies them when it creates one.
void UiChModel::SetPosition(const MathVec3 &position, const MathVec3 &forward) {
    m_position = position;
    m_forward = forward;
    if (m_model)
        ModelSetPositionForward(m_model, m_position, m_forward);
}

// Replaces the list but does not touch what is playing; the new ids count from the next
// StartSequence. A null pointer is accepted only with a count of 0.
void UiChModel::SetSequenceIds(u32 list, u32 count, const u32 *ids) {
    if (list >= UI_CH_MODEL_SEQUENCE_LISTS)
        AssertFail("sequence < arrsize(m_sequence)", __FILE__, __LINE__);
    ASSERT(ids || !count);
    ArrayAssign(m_sequence[list], ids, count);
}

// Chooses in two stages: first an id from the list, then one of the model's sequences that carry
// this id. An empty list falls back to the first stand id.
void UiChModel::StartSequence(u32 list, u32 flags) {
    if (!m_model)
        AssertFail("m_model", __FILE__, __LINE__);
    ASSERT(list < UI_CH_MODEL_SEQUENCE_LISTS);
    const CArray<u32> &ids = m_sequence[list];
    u32 id = 0;
    if (ids.Count())
        id = ids[ids.Count() > 1 ? RandomGetRange(0, ids.Count()) : 0];
    else if (m_sequence[UI_CH_MODEL_SEQUENCE_STAND].Count())
        id = m_sequence[UI_CH_MODEL_SEQUENCE_STAND][0];
    u32 count = 0, first = 0;
    ModelFindSequences(m_model, id, &count, &first);
    // Reset before the early return, so a model without the sequence reports zero time and
    // duration and not those of the previous one.
    m_time = 0;
    m_duration = 0;
    // A figure without that sequence (a placeholder) stands as it is.
    if (!count)
        return;
    // Sequences sharing an id lie next to each other, starting at first; with first 12 and count 3
    // the pick is an offset from 12.
    m_sequenceIndex = count > 1 ? first + RandomGetRange(0, count) : first;
    ModelSequenceInfo info = {};
    ModelGetSequenceInfo(m_model, m_sequenceIndex, &info);
    m_duration = info.duration;
    ModelPlaySequence(m_model, m_sequenceIndex, flags);
}

// Only sets a request; the next Update that gets past the opacity check carries it out and clears
// it.
void UiChModel::RandomizeStart() {
    m_flags |= UI_CH_MODEL_FLAG_RANDOM_START;
}

// Once per frame: fades, advances the animation and collects the graphics models, which are
// appended to the caller's array if there is one and also kept for GetModels and GetBounds.
void UiChModel::Update(float seconds, CArray<HGrModel> *models) {
    ReleaseModels();
    if (!m_model)
        return;
    // The step is clamped to the target in both directions, so a long frame cannot overshoot and
    // make the opacity swing around it.
    const float step = UI_CH_MODEL_FADE_RATE * seconds;
    if (m_opacity < m_targetOpacity)
        m_opacity = MathMin(m_opacity + step, m_targetOpacity);
    else if (m_opacity > m_targetOpacity)
        m_opacity = MathMax(m_opacity - step, m_targetOpacity);
    // Maps 0 to 1 onto 0 to 255 with rounding: 0.5 gives 127.5, which becomes 128.
    ModelSetOpacity(m_model, (u32)std::lround(m_opacity * 255.0f));
    m_time += seconds;
    // A fully faded figure is not animated and yields no models, although m_time keeps counting. A
    // pending random start waits until the figure is visible again.
    if (m_opacity == 0)
        return;
    float advance = seconds;
    if (m_flags & UI_CH_MODEL_FLAG_RANDOM_START) {
        m_flags &= ~UI_CH_MODEL_FLAG_RANDOM_START;
        // Draws a step and takes it as hundredths of the duration: step 25 of a 4 second sequence
        // starts at 1 second. The model is then advanced by that time in place of the frame's.
        m_time = (float)(RandomGet() % RANDOM_START_STEPS) * 0.01f * m_duration;
        advance = m_time;
    }
    CArray<HGrModel> produced;
    ModelUpdate(m_model, advance, &produced, 0);
    // The kept entries are duplicated handles, so they stay valid for GetModels until the next
    // ReleaseModels.
    for (u32 i = 0; i < produced.Count(); ++i)
        ArrayAdd(m_models, (HGrModel)HandleDuplicate(produced[i]));
    if (models)
        ArrayAddRange(*models, produced.m_data, produced.Count());
}

void UiChModel::GetModels(CArray<HGrModel> *models) const {
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    ArrayAddRange(*models, m_models.m_data, m_models.Count());
}

// Measures the current figure, divides its scale out to get the unscaled height in span, and
// multiplies that by the scale of the smallest and the largest body size. With a measured height
// of 80 at scale 0.8 the span is 100, and a factor of 0.9 gives a height of 90. The results stay
// zero until an Update has produced models.
void UiChModel::GetBounds(float heights[2], float *span) {
    heights[0] = heights[1] = 0;
    *span = 0;
    if (!m_model || !ModelIsBuilt(m_model) || !m_models.Count() || !m_composite)
        return;
    float radius = 0, zRange[2] = {0, 0};
    GrBoundOfModels(m_models.Count(), m_models.m_data, {m_position.x, m_position.y}, &radius, zRange);
    const float scale = ModelGetScale(m_model);
    if (scale <= 0)
        return;
    *span = (zRange[1] - zRange[0]) / scale;
    // Packing all ones yields the bits of the body size field, so the loop can swap the size and
    // leave the rest of the appearance alone.
    const u32 sizeMask = CharDataAppearancePack(APPEARANCE_SLOT_BODY_SIZE, ~0u);
    const i32 sizes[2] = {BODY_SIZE_SMALLEST, BODY_SIZE_LARGEST};
    for (u32 i = 0; i < 2; ++i) {
        // Starts from the present scale, which remains in use if the call below does not write a
        // factor.
        float factor = scale;
        const u32 sized = (m_appearance & ~sizeMask) | CharDataAppearancePack(APPEARANCE_SLOT_BODY_SIZE, (u32)sizes[i]);
        CompositeSetAppearance(m_composite, sized, &factor);
        heights[i] = *span * factor;
    }
    // The loop tried the sizes on the live composite, so the real appearance has to be put back.
    CompositeSetAppearance(m_composite, m_appearance, nullptr);
}

// Returns false with a zero range when there is no model. Unlike GetBounds, it does not depend on
// models collected by Update.
bool UiChModel::GetPoseExtent(float zRange[2]) const {
    zRange[0] = zRange[1] = 0;
    float radius = 0;
    return m_model && ModelGetPoseBound(m_model, {m_position.x, m_position.y}, &radius, zRange);
}

float UiChModel::GetScale() const {
    return m_model ? ModelGetScale(m_model) : 1.0f;
}

// Leaves both arrays untouched while the model is missing or not yet built.
void UiChModel::FindActionPoints(u32 id, CArray<MathVec3> *positions, CArray<MathVec3> *seconds) const {
    if (m_model && ModelIsBuilt(m_model))
        ModelFindActionPoints(m_model, id, positions, seconds);
}

// Brings the model in line with m_effectOn, so it has to be called after that flag changes.
void UiChModel::ApplyEffect() {
    if (!m_model)
        return;
    if (m_effectOn)
        ModelAddEffect(m_model, UI_CH_MODEL_EFFECT);
    else
        ModelRemoveEffect(m_model, UI_CH_MODEL_EFFECT);
}

// May be called before the first SetAppearance: the composite is then null, and SetAppearance
// passes on the real one because s_current already points here.
void UiChModel::MakeCurrent() {
    s_current = this;
    CompositeSetCurrent(m_composite);
}

u32 IUiChModelGetLiveCount() {
    return s_live;
}

// The pointer comes without a reference and may be null; a caller that keeps it must call AddRef.
UiChModel *IUiChModelGetCurrent() {
    return s_current;
}
