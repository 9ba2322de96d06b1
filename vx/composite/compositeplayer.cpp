// Player composites: the body built from the appearance word, the worn
// composite items and costumes, the emblem, and the pictures' item models
// (see composite.h).
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "vx/char/chardata.h"
#include "vx/composite/compositeint.h"
#include "vx/const/const.h"

namespace {

// Slot numbers for Unpack. SetAppearance also uses them as bit positions in its mask of changed
// slots.
constexpr u32 SLOT_FACE = 0, SLOT_HAIR_COLOR = 1, SLOT_HAIR = 2, SLOT_PROFESSION = 3, SLOT_RACE = 4,
              SLOT_HEIGHT = 5, SLOT_SEX = 6, SLOT_SKIN_COLOR = 7;

// Composite types of the body.
constexpr u32 TYPE_EMBLEM = 9;
// Sex 1 has the lower type number of each pair, for faces and for hair, so the type cannot be had
// by adding the sex.
constexpr u32 TYPE_FACE_SEX_1 = 10, TYPE_FACE_SEX_0 = 11;
constexpr u32 TYPE_HAIR_SEX_1 = 12, TYPE_HAIR_SEX_0 = 13;
constexpr u32 TYPE_SKELETON_1 = 1;
// Body parts: components 3, 4, 5, 6 take the first id of these types.
constexpr u32 s_bodyPartType[4] = {3, 5, 6, 4};

// Model flags of a player model, and of one made in full detail.
constexpr u32 PLAYER_MODEL_FLAGS = 0x100;
// Model flag of an item's picture model: the copied blit texture only.
constexpr u32 ITEM_MODEL_FLAGS = COMPOSITE_MODEL_FLAG_COPY_ONLY;

// Components 0..2 (face, item part 1, hair) share texture areas.
constexpr u32 HEAD_COMPONENTS = 0x7;
// The emblem's material parameter: the team colour.
constexpr u32 MATERIAL_PARAM_TEAM_COLOR = 3;
// A body costume set that covers the head, and hat sets that hide the face.
constexpr u32 COSTUME_BODY_HOODED = 15;
// These are set numbers, compared with what ConstCostumeFindHat returns. The list below holds
// composite file ids, compared with an item's fileId, so the two cannot be merged.
constexpr u32 s_hatsHidingFace[] = {10, 12, 13, 16, 17};
// Hat costume items that hide the face under a costume body.
constexpr u32 s_faceHidingHats[] = {2784, 2795, 2804, 3548, 3668};

// Summary slots, in the order they are recorded.
constexpr u32 s_summarySlots[COMPOSITE_SUMMARY_ITEMS] = {4, 2, 6, 3, 5};

u32 Unpack(u32 slot, u32 appearance) {
    return CharDataAppearanceUnpack(slot, appearance);
}

// A type outside the item types gives COMPOSITE_COMPONENTS, which is no valid index. Callers must
// test for it before they use the result on the component arrays.
u32 ComponentOf(u32 type) {
    return type < COMPOSITE_ITEM_TYPES ? ConstCompositeGetComponent(type) : COMPOSITE_COMPONENTS;
}

bool HidesFace(u32 fileId) {
    for (u32 id : s_faceHidingHats)
        if (fileId == id)
            return true;
    return false;
}

// The first id of a list, or 0 for an empty one.
u32 FirstId(u32 type, u32 race, u32 profession) {
    u32 count = 0;
    const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
    return count ? ids[0] : 0;
}

// Entry `value` of a list (modulo its length) of the race, else of the
// composite's own race, whose lists the asset search made sure of.
u32 ListEntry(u32 type, u32 race, u32 ownRace, u32 profession, u32 value) {
    // The modulo keeps any appearance value inside the list: value 7 in a list of 5 picks entry 2.
    // Only when both races have no list is the result 0, which callers take as no part.
    u32 count = 0;
    const u16 *ids = CompositeDataGetIds(type, race, profession, &count);
    if (!count)
        ids = CompositeDataGetIds(type, ownRace, profession, &count);
    return count ? ids[value % count] : 0;
}

// Shared by hair and skin, which differ only in the table function passed as `choices`. A race
// outside the tables is not looked up at all; its count stays 0 and the composite's own race is
// used. Null when that has no colours either, so callers test before colouring.
const ConstColorEntry *ColorEntry(const ConstColorEntry *(*choices)(u32, u32, u32, u32 *), u32 race, u32 ownRace,
                                  u32 sex, u32 profession, u32 value) {
    u32 count = 0;
    const ConstColorEntry *entries = race < CHAR_RACES ? choices(race, sex, profession, &count) : nullptr;
    if (!count)
        entries = choices(ownRace, sex, profession, &count);
    if (!entries || !count)
        return nullptr;
    return &entries[value % count];
}

HModel EmptyModel(const MathVec3 &position) {
    return ModelCreate(u"", &position);
}

} // namespace

// --- Construction ---------------------------------------------------------------------

CICompositePlayer::CICompositePlayer(u32 createFlags, u32 resolution, u32 appearance, const MathVec3 &position,
                                     HModel *model, float *scale)
    : m_appearance(appearance), m_createFlags(createFlags), m_resolution(resolution) {
    if (resolution >= COMPOSITE_RESOLUTIONS)
        AssertFail("resolution < arrsize(s_scaleR)", __FILE__, __LINE__);
    // The search may change all three values. From here on the members m_race, m_sex and
    // m_profession say what is built, while m_appearance keeps the word as it was given and may
    // name another body.
    CompositeAssetChoice choice = {Unpack(SLOT_RACE, appearance), Unpack(SLOT_SEX, appearance),
                                   Unpack(SLOT_PROFESSION, appearance)};
    if (CompositeFindAssets(createFlags, &choice)) {
        m_race = choice.race;
        m_sex = choice.sex;
        m_profession = choice.profession;
        // The creation flag is bit 0, so adding it to type 1 gives skeleton type 1 or 2.
        const u32 skeletonId = FirstId((createFlags & COMPOSITE_CREATE_SKELETON_2) + TYPE_SKELETON_1, m_race,
                                       m_profession);
        // The record is used without a null test because CompositeFindAssets has just confirmed
        // this combination's assets. Slot 5 holds the geometry of sex 1 and slot 0 that of sex 0.
        const u32 skeleton = CompositeDataGetItem(skeletonId)->fileId[m_sex == 1 ? 5 : 0];
        const u32 modelFlags =
            PLAYER_MODEL_FLAGS | ((createFlags & COMPOSITE_CREATE_FULL_DETAIL) ? (u32)MODEL_CREATE_FULL_DETAIL : 0u);
        m_model = CompositeCreatePlayerModel(skeleton, resolution, position, modelFlags);
        if (!m_model)
            AssertFail("model", __FILE__, __LINE__);
        m_takesGeometry = true;
    } else {
        // No composite data at all (not downloaded yet, or broken): the
        // character is drawn as the model system's placeholder rather than
        // ending the client.
        m_placeholder = true;
        // The search found nothing, so the values may still be raw ones from the appearance word.
        // Anything out of range becomes 0, since the members are later used for table lookups and
        // the scale.
        m_race = choice.race < CHAR_APPEARANCE_RACES ? choice.race : 0;
        m_sex = choice.sex < CHAR_APPEARANCE_SEXES ? choice.sex : 0;
        m_profession = choice.profession < CHAR_PROFESSIONS ? choice.profession : 0;
        m_model = EmptyModel(position);
    }
    // The caller gets a handle of its own, separate from the one the composite keeps in m_model.
    if (model)
        *model = (HModel)HandleDuplicate(m_model);
    // Uses the sex and profession that were settled on, not those in the word, so that the size
    // fits the body built. The height still comes from the word. This runs for the placeholder
    // too.
    const float size = CompositeGetPlayerScale(appearance, m_sex, m_profession);
    ModelSetScale(m_model, size);
    if (scale)
        *scale = size;
    if (!m_placeholder)
        BuildBase();
    // Both dirty masks start as 0xFFFF, so the first Update after this handles every component.
    Queue();
}

CICompositePlayer::~CICompositePlayer() {
    for (u32 i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        m_componentBase[i].Clear();
        m_componentItem[i].Clear();
    }
}

// --- Appearance choices -----------------------------------------------------------------

u32 CICompositePlayer::SelectFace(u32 appearance) const {
    // Turns one running face number into a race and an index in that race's list. With counts 5, 3
    // and 4, value 6 is past the first 5 and becomes race 1, index 1. Value 12 is past all of
    // them, so it keeps the composite's race and ListEntry wraps it. Profession 0 skips the split.
    u32 value = Unpack(SLOT_FACE, appearance);
    u32 race = m_race;
    // Faces are listed chapter by chapter: an index past the first
    // chapter's faces picks a later chapter's race.
    if (m_profession) {
        const u32 c0 = ConstCharGetAppearanceCount(SLOT_FACE, 0, m_profession, m_sex);
        const u32 c1 = ConstCharGetAppearanceCount(SLOT_FACE, 1, m_profession, m_sex);
        const u32 c2 = ConstCharGetAppearanceCount(SLOT_FACE, 2, m_profession, m_sex);
        if (value < c0) {
            race = 0;
        } else if (value < c0 + c1) {
            race = 1;
            value -= c0;
        } else if (value < c0 + c1 + c2) {
            race = 2;
            value -= c0 + c1;
        }
    }
    return ListEntry(m_sex ? TYPE_FACE_SEX_1 : TYPE_FACE_SEX_0, race, m_race, m_profession, value);
}

const ConstColorEntry *CICompositePlayer::SelectHairColor(u32 appearance) const {
    u32 value = Unpack(SLOT_HAIR_COLOR, appearance), race = m_race;
    // The chapter function returns the index to use and may replace `race` through the pointer.
    // Without a profession the raw value and the composite's own race are used. Hair and skin
    // below work the same way with their own functions.
    if (m_profession)
        value = ConstCharAppearanceToChapterA(m_profession, value, &race);
    return ColorEntry(ConstColorHairGetChoices, race, m_race, m_sex, m_profession, value);
}

u32 CICompositePlayer::SelectHair(u32 appearance) const {
    u32 value = Unpack(SLOT_HAIR, appearance), race = m_race;
    if (m_profession)
        value = ConstCharAppearanceToChapterB(m_profession, m_sex, value, &race);
    return ListEntry(m_sex ? TYPE_HAIR_SEX_1 : TYPE_HAIR_SEX_0, race, m_race, m_profession, value);
}

const ConstColorEntry *CICompositePlayer::SelectSkinColor(u32 appearance) const {
    u32 value = Unpack(SLOT_SKIN_COLOR, appearance), race = m_race;
    if (m_profession)
        value = ConstCharAppearanceToChapterC(m_profession, value, &race);
    return ColorEntry(ConstColorSkinGetChoices, race, m_race, m_sex, m_profession, value);
}

// Gives each body component its part, then its colours. It neither marks anything dirty nor
// queues: the constructor does the queueing and the masks start full.
void CICompositePlayer::BuildBase() {
    const ConstColorEntry *hairColor = SelectHairColor(m_appearance);
    const ConstColorEntry *skinColor = SelectSkinColor(m_appearance);
    auto set = [&](u32 component, u32 id) {
        u32 pending = 0;
        // The bit is set only when the part was accepted but has files still loading. Update
        // watches that bit and redraws the component once they are there.
        if (id && m_componentBase[component].Set(id, m_sex, m_resolution, &pending) && pending)
            m_pendingLoad |= 1u << component;
    };
    set(COMPOSITE_COMPONENT_FACE, SelectFace(m_appearance));
    set(COMPOSITE_COMPONENT_HAIR, SelectHair(m_appearance));
    for (u32 i = 0; i < 4; ++i)
        set(3 + i, FirstId(s_bodyPartType[i], m_race, m_profession));
    // Colour A is the hair colour and goes on face and hair; colour B is the skin colour and goes
    // on the face and the four body parts. The face takes both, which is why SetAppearance
    // rebuilds it when either changes.
    if (hairColor) {
        m_componentBase[COMPOSITE_COMPONENT_FACE].SetColorA(*hairColor);
        m_componentBase[COMPOSITE_COMPONENT_HAIR].SetColorA(*hairColor);
    }
    if (skinColor)
        for (u32 component : {0u, 3u, 4u, 5u, 6u})
            m_componentBase[component].SetColorB(*skinColor);
}

// --- Items ------------------------------------------------------------------------------

void CICompositePlayer::ClearItemComponent(u32 component) {
    m_componentItem[component].Clear();
    MarkDirty(1u << component);
}

// Slots 7 and 8 only change what is visible on the head and put on no part here. The other slots
// go to SetItem when the item is a composite one, and to the base class's linked models when it is
// not.
void CICompositePlayer::AddItem(u32 slot) {
    const ItemData &data = m_slotItemData[slot];
    if (slot == 8) {
        ClearItemComponent(1);
        ClearItemComponent(2);
        // Starts from the whole head shown and then hides the face if the item calls for it, so
        // the result does not depend on what was worn before. A hooded item in slot 7 wins and
        // hides all three components.
        const u16 baseBefore = m_baseVisible, itemBefore = m_itemVisible;
        if (m_slotItemData[7].fileId == COMPOSITE_COSTUME_HOODED) {
            m_baseVisible &= (u16)~HEAD_COMPONENTS;
            m_itemVisible &= (u16)~HEAD_COMPONENTS;
        } else {
            m_baseVisible |= HEAD_COMPONENTS;
            m_itemVisible |= HEAD_COMPONENTS;
            if (HidesFace(data.fileId)) {
                m_baseVisible &= (u16)~1u;
                m_itemVisible &= (u16)~1u;
            }
        }
        // The exclusive or leaves just the bits that differ. Going from 0xFFFF to 0xFFFE gives 1,
        // so only the face is redrawn for the visibility change.
        MarkDirty((u32)(baseBefore ^ m_baseVisible) | (u32)(itemBefore ^ m_itemVisible));
        Queue();
        return;
    }
    if (slot == 7) {
        if (data.fileId == COMPOSITE_COSTUME_HOODED) {
            SetVisibility(0, HEAD_COMPONENTS, 0, HEAD_COMPONENTS);
        } else {
            // Shows the whole head first and then hides the face again if the item in slot 8 needs
            // that. In the other order the face would come back.
            SetVisibility(HEAD_COMPONENTS, 0, HEAD_COMPONENTS, 0);
            if (HidesFace(m_slotItemData[8].fileId))
                SetVisibility(0, 1, 0, 1);
        }
        return;
    }
    // Item data from the servers may name no file: nothing to show.
    if (!data.fileId) {
        LogMsg(2, "Composite: item %u in slot %u has no file and is not shown.", m_slotItemId[slot], slot);
        return;
    }
    if (data.dataFlags & ITEM_FLAG_COMPOSITE)
        SetItem(data.fileId, data.dyeColor, data.dataFlags, data.variant);
    else
        BaseAddItem(slot);
}

// Reads the slot's item data to learn what is being taken off, so that data must still be in place
// when this is called.
void CICompositePlayer::RemoveItem(u32 slot) {
    const ItemData &data = m_slotItemData[slot];
    if (slot == 7) {
        if (data.fileId == COMPOSITE_COSTUME_HOODED)
            SetVisibility(HEAD_COMPONENTS, 0, HEAD_COMPONENTS, 0);
        // The line above may have shown the face again, while the item still in slot 8 can require
        // it hidden.
        if (HidesFace(m_slotItemData[8].fileId))
            SetVisibility(0, 1, 0, 1);
        return;
    }
    if (slot == 8) {
        if (HidesFace(data.fileId))
            SetVisibility(1, 0, 1, 0);
        // Showing the face for the item taken off must not undo a hooded item still in slot 7, so
        // the head is hidden again after it.
        if (m_slotItemData[7].fileId == COMPOSITE_COSTUME_HOODED)
            SetVisibility(0, HEAD_COMPONENTS, 0, HEAD_COMPONENTS);
        return;
    }
    if (!(data.dataFlags & ITEM_FLAG_COMPOSITE)) {
        BaseRemoveItem(slot);
        return;
    }
    const CompositeItemData *record = ICompositeGetRecord(data.fileId, "CICompositePlayer::RemoveItem()");
    if (!record)
        return;
    const u32 component = ComponentOf(CompositeItemType(*record));
    if (component >= COMPOSITE_COMPONENTS) {
        LogMsg(2, "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.", data.fileId);
        return;
    }
    ClearItemComponent(component);
    // Item parts 1 and 2 go together.
    if (component == 2)
        ClearItemComponent(1);
    else if (component == 1)
        ClearItemComponent(2);
    Queue();
}

void CICompositePlayer::RecolorItem(u32 slot) {
    const ItemData &data = m_slotItemData[slot];
    if (data.dataFlags & ITEM_FLAG_COMPOSITE) {
        if (data.fileId)
            SetItem(data.fileId, data.dyeColor, data.dataFlags, data.variant);
    } else {
        BaseRecolorItem(slot);
    }
}

// Puts an item part on its component after checking that its record exists, belongs to this
// profession, is not a DEV one and has a component. A failed check leaves the composite as it was.
// RecolorItem comes through here as well, with an id that is usually already set.
void CICompositePlayer::SetItem(u32 id, u32 colorWord, u32 flags, u32 colorByte) {
    const CompositeItemData *record = ICompositeGetRecord(id, "CICompositePlayer::SetItem()");
    if (!record)
        return;
    if (CompositeItemProfession(*record) != m_profession) {
        LogMsg(2, "Composite item %u is not compatible with character profession %u", id, m_profession);
        return;
    }
    if (record->flags & COMPOSITE_FLAG_DEV) {
        LogMsg(2, "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build", id);
        return;
    }
    const u32 component = ComponentOf(CompositeItemType(*record));
    if (component >= COMPOSITE_COMPONENTS) {
        LogMsg(2, "CICompositePlayer::SetItem(): Undefined component for composite item %u.", id);
        return;
    }
    CompositeComponent &item = m_componentItem[component];
    const u32 bit = 1u << component;
    // The same id again, as when only the dye changes, neither reloads the part nor marks the
    // geometry. The texture is marked in any case further down, so a new dye is drawn.
    if (item.m_id != id) {
        u32 pending = 0;
        item.Set(id, m_sex, m_resolution, &pending);
        m_geometryDirty |= (u16)bit;
        if (pending)
            m_pendingLoad |= bit;
    }
    if (!ConstItemColorIsIdentity(colorWord, flags)) {
        ConstColorAdjust dye;
        ConstItemColorUnpack(colorWord, flags, colorByte, &dye);
        item.SetDye(dye);
    }
    // The costume tables are asked with profession minus 1, so profession 0 must not get there: it
    // would wrap around to a huge index.
    if (m_profession > 0 && m_profession < CHAR_PROFESSIONS) {
        if (ConstCostumeFindBody(id, m_profession - 1) == COSTUME_BODY_HOODED)
            SetVisibility(0, HEAD_COMPONENTS, 0, HEAD_COMPONENTS);
        const u32 hat = ConstCostumeFindHat(id, m_profession - 1);
        for (u32 set : s_hatsHidingFace)
            if (hat == set)
                SetVisibility(0, 1, 0, 1);
    }
    m_textureDirty |= (u16)bit;
    Queue();
}

void CICompositePlayer::ClearItems() {
    for (CompositeComponent &item : m_componentItem)
        item.Clear();
    // All components are marked, not just those that had an item, so the next Update redraws the
    // whole body with the base parts.
    m_geometryDirty = m_textureDirty = 0xFFFF;
    Queue();
}

// Answers from the state the last Update left: the component's class index points at its item's
// entry in the geometry list, and the flags stand at the same position. An item whose geometry was
// not listed, because it was hidden for instance, gives 0.
u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    const ItemData &data = m_slotItemData[slot];
    if (!m_slotItemId[slot] && !data.fileId)
        return 0;
    if (!(data.dataFlags & ITEM_FLAG_COMPOSITE))
        return BaseGetItemClassFlags(slot);
    const CompositeItemData *record = ICompositeGetRecord(data.fileId, "CICompositePlayer::GetItemClassFlags()");
    if (!record)
        return 0;
    const u32 component = ComponentOf(CompositeItemType(*record));
    if (component >= COMPOSITE_COMPONENTS) {
        LogMsg(2, "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item %u.",
               data.fileId);
        return 0;
    }
    const u8 index = m_componentClassIndex[component];
    return index == COMPOSITE_NO_CLASS_INDEX ? 0 : m_geometryClassFlags[index];
}

u32 CICompositePlayer::AcceptLinkModel(HModel model) {
    // With this creation flag a linked model is taken only once it is built; without it any model
    // is accepted.
    return (m_createFlags & COMPOSITE_CREATE_LINKS_BUILT) ? ModelIsBuilt(model) : 1;
}

// --- Appearance, visibility, emblem -------------------------------------------------------

u32 CICompositePlayer::SetAppearance(u32 appearance, float *scale) {
    if (!m_model)
        AssertFail("m_model", __FILE__, __LINE__);
    if (scale)
        *scale = ModelGetScale(m_model);
    u32 changed = 0;
    // Compared slot by slot after unpacking, so each bit of `changed` stands for one slot, and
    // bits of the word outside the slots do not count.
    for (u32 slot = 0; slot < CHAR_APPEARANCE_SLOTS; ++slot)
        if (Unpack(slot, appearance) != Unpack(slot, m_appearance))
            changed |= 1u << slot;
    if (!changed)
        return 1;
    // Another body needs another composite.
    if (changed & ((1u << SLOT_PROFESSION) | (1u << SLOT_RACE) | (1u << SLOT_SEX)))
        return 0;
    if (changed & (1u << SLOT_HEIGHT)) {
        const float size = CompositeGetPlayerScale(appearance, m_sex, m_profession);
        ModelSetScale(m_model, size);
        if (scale)
            *scale = size;
    }
    m_appearance = appearance;
    // The new word is kept even for a placeholder, but it has no parts to recolour or exchange.
    if (m_placeholder)
        return 1;
    const ConstColorEntry *hairColor = SelectHairColor(appearance);
    const ConstColorEntry *skinColor = SelectSkinColor(appearance);
    if ((changed & (1u << SLOT_SKIN_COLOR)) && skinColor) {
        for (u32 component : {0u, 3u, 4u, 5u, 6u})
            m_componentBase[component].SetColorB(*skinColor);
        // The skin shows on several components, so all textures are marked rather than the five
        // bits one by one.
        m_textureDirty = 0xFFFF;
    }
    // Geometry is marked only when the id really changes, while the texture is marked every time.
    // A change of hair colour alone therefore redraws the hair without building the model's
    // geometry again.
    auto reset = [&](u32 component, u32 id) {
        CompositeComponent &base = m_componentBase[component];
        const u32 bit = 1u << component;
        if (base.m_id != id)
            m_geometryDirty |= (u16)bit;
        u32 pending = 0;
        if (id && base.Set(id, m_sex, m_resolution, &pending) && pending)
            m_pendingLoad |= bit;
        m_textureDirty |= (u16)bit;
    };
    // The face's texture carries hair and skin colour, so it is redone for those as well as for
    // another face. The colours are put on after the part is set, in the same order as in
    // BuildBase.
    if (changed & ((1u << SLOT_FACE) | (1u << SLOT_HAIR_COLOR) | (1u << SLOT_SKIN_COLOR))) {
        reset(COMPOSITE_COMPONENT_FACE, SelectFace(appearance));
        if (hairColor)
            m_componentBase[COMPOSITE_COMPONENT_FACE].SetColorA(*hairColor);
        if (skinColor)
            m_componentBase[COMPOSITE_COMPONENT_FACE].SetColorB(*skinColor);
    }
    if (changed & ((1u << SLOT_HAIR_COLOR) | (1u << SLOT_HAIR))) {
        reset(COMPOSITE_COMPONENT_HAIR, SelectHair(appearance));
        if (hairColor)
            m_componentBase[COMPOSITE_COMPONENT_HAIR].SetColorA(*hairColor);
    }
    if (m_textureDirty)
        Queue();
    return 1;
}

// Clears the `off` bits before it sets the `on` bits, so a component named in both ends up
// visible. Base and item parts have separate masks. Only components whose visibility changed are
// marked dirty, though the composite is queued even when none did.
void CICompositePlayer::SetVisibility(u32 baseOn, u32 baseOff, u32 itemOn, u32 itemOff) {
    const u16 baseBefore = m_baseVisible, itemBefore = m_itemVisible;
    m_baseVisible = (u16)((m_baseVisible & ~baseOff) | baseOn);
    m_itemVisible = (u16)((m_itemVisible & ~itemOff) | itemOn);
    MarkDirty((u32)(baseBefore ^ m_baseVisible) | (u32)(itemBefore ^ m_itemVisible));
    Queue();
}

void CICompositePlayer::SetEmblem(u32 teamColor, const GuildEmblem *tabard) {
    u32 count = 0;
    const u16 *ids = CompositeDataGetIds(TYPE_EMBLEM, m_race, m_profession, &count);
    if (!count) {
        LogMsg(2, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    // The emblem is painted straight into a texture of the model, so a model without that texture
    // gets no emblem and its emblem component stays as it was.
    HGrTexture texture = nullptr;
    ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &texture, nullptr);
    if (!texture) {
        LogMsg(2, "Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CompositeBuildEmblem(texture, m_resolution, teamColor, tabard);
    // Gives back the reference that ModelGetTexture handed out, now that the painting is done.
    GrTextureRelease(texture);
    if (teamColor) {
        u32 argb = 0;
        ConstColorIdGetArgb(teamColor, &argb);
        // Spreads the colour bytes over 0 to 1, red first: 0xFF8000 becomes 1.0, about 0.502 and
        // 0. The fourth value is fixed at 0, whatever alpha the colour has.
        const float color[4] = {(float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                                (float)(argb & 0xFF) / 255.0f, 0.0f};
        ModelSetMaterialParam(m_model, MATERIAL_PARAM_TEAM_COLOR, color);
    }
    CompositeComponent &emblem = m_componentBase[COMPOSITE_COMPONENT_EMBLEM];
    const u32 bit = 1u << COMPOSITE_COMPONENT_EMBLEM;
    if (emblem.m_id != ids[0])
        m_geometryDirty |= (u16)bit;
    u32 pending = 0;
    if (emblem.Set(ids[0], m_sex, m_resolution, &pending) && pending)
        m_pendingLoad |= bit;
    m_textureDirty |= (u16)bit;
    Queue();
}

void CICompositePlayer::ClearEmblem() {
    m_componentBase[COMPOSITE_COMPONENT_EMBLEM].Clear();
    MarkDirty(1u << COMPOSITE_COMPONENT_EMBLEM);
    Queue();
}

void CICompositePlayer::GetSummary(CompositeSummary *summary) const {
    summary->appearance = m_appearance;
    u32 n = 0;
    for (u32 slot : s_summarySlots) {
        const ItemData &data = m_slotItemData[slot];
        // Empty slots and items that are not composite are skipped without leaving a gap: `n`
        // moves on only for recorded ones, so entries 0 to count - 1 are filled.
        if (!data.fileId || !(data.dataFlags & ITEM_FLAG_COMPOSITE))
            continue;
        summary->ids[n] = data.fileId;
        summary->colorWords[n] = data.dyeColor;
        // A dyed item without a variant gets the default byte, so that it can be told from an
        // undyed one, which gets 0.
        summary->colorBytes[n] = (data.dataFlags & COMPOSITE_ITEM_FLAG_DYED)
                                     ? (data.variant ? data.variant : COMPOSITE_SUMMARY_DEFAULT_COLOR_BYTE)
                                     : 0;
        ++n;
    }
    summary->count = n;
}

// --- Update -------------------------------------------------------------------------------

u32 CICompositePlayer::Update() {
    // Drawing one of the three can touch areas the others use, so if one is marked all are: 0x4
    // becomes 0x7.
    if (m_textureDirty & HEAD_COMPONENTS)
        m_textureDirty |= HEAD_COMPONENTS;
    UpdateLinks();
    for (u32 i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const u32 bit = 1u << i;
        if (!(m_pendingLoad & bit))
            continue;
        u32 basePending = 0, itemPending = 0;
        m_componentBase[i].UpdatePending(&basePending);
        m_componentItem[i].UpdatePending(&itemPending);
        // Base and item share one bit per component, so it may be cleared only when neither still
        // waits. The component is then marked dirty, because what was drawn before lacked the
        // files that have now arrived.
        if (!basePending && !itemPending) {
            m_pendingLoad &= ~bit;
            MarkDirty(bit);
        }
    }
    if (!m_geometryDirty && !m_textureDirty)
        return m_pendingLoad == 0;
    // The marks are dropped, as a placeholder takes no parts. Left set, they would bring every
    // later update back to this point.
    if (m_placeholder) {
        m_geometryDirty = m_textureDirty = 0;
        return m_pendingLoad == 0;
    }
    // The indices refer to positions in the list built below, so those of the previous list must
    // go. Components without a listed item keep the no-index value, which GetItemClassFlags turns
    // into 0.
    memset(m_componentClassIndex, COMPOSITE_NO_CLASS_INDEX, sizeof(m_componentClassIndex));
    u32 files[COMPOSITE_GEOMETRY_FILES];
    u32 count = 0;
    for (u32 i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const u32 bit = 1u << i;
        CompositeComponent &base = m_componentBase[i];
        CompositeComponent &item = m_componentItem[i];
        // A component needs both its visibility bit and an id; hiding one therefore keeps its
        // part, ready to be shown again.
        const bool baseOn = (m_baseVisible & bit) && base.m_id;
        const bool itemOn = (m_itemVisible & bit) && item.m_id;
        u32 itemGeometry = 0, overlay = 0;
        if (itemOn)
            itemGeometry = item.GetGeometry(&overlay);
        if (baseOn) {
            u32 baseOverlay = 0;
            const u32 baseGeometry = base.GetGeometry(&baseOverlay);
            // A whole item part replaces the body's; an overlay goes on it.
            if (baseGeometry && !(itemOn && itemGeometry && !overlay))
                files[count++] = baseGeometry;
            // Base before item: the item's textures are drawn later and so lie on top where both
            // use the same area.
            if (m_textureDirty & bit)
                base.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
        if (itemOn) {
            if (itemGeometry) {
                // Noted before the count moves on, so it is the position of the item's own file in
                // the list and of its entry in m_geometryClassFlags.
                m_componentClassIndex[i] = (u8)count;
                files[count++] = itemGeometry;
            }
            if (m_textureDirty & bit)
                item.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
    }
    // A change of textures alone, such as a dye, leaves the geometry on the model untouched.
    if (count && m_geometryDirty)
        ModelSetGeometryFiles(m_model, count, files, m_geometryClassFlags);
    m_geometryDirty = m_textureDirty = 0;
    return m_pendingLoad == 0;
}

// --- Item pictures ------------------------------------------------------------------------

HModel CompositeCreateItemModel(u32 itemId, const MathVec3 &position) {
    const ItemData *data = ItemCliGetData(itemId);
    if (!(data->dataFlags & ITEM_FLAG_COMPOSITE))
        AssertFail("ItemCliGetData(itemId).flags & ITEM_FLAG_COMPOSITE", __FILE__, __LINE__);
    const u32 id = data->fileId;
    const CompositeItemData *record = CompositeDataGetItem(id);
    if (!record || CompositeItemType(*record) < COMPOSITE_TYPE_FIRST_ITEM) {
        LogMsg(2, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
        return EmptyModel(position);
    }
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    if (const u32 whole = record->fileId[COMPOSITE_SLOT_ITEM_MODEL]) {
        CompositeDataFormatPath(whole, path, ARCHIVE_FILE_NAME_CHARS);
        // A whole model is placed at the origin; `position` serves only the models built on a
        // skeleton and the empty ones.
        const MathVec3 origin = {0, 0, 0};
        return ModelCreate(path, &origin);
    }
    CIComposite *current = ICompositeGetCurrent();
    const CICompositePlayer *player = current ? current->AsPlayer() : nullptr;
    // The picture follows the current player's sex, or sex 0 when there is no player composite.
    u32 sex = player ? player->m_sex : 0;
    u32 geometry = record->fileId[sex == 1 ? 5 : 0];
    if (!geometry) {
        // Tries the other sex when the item has no geometry for this one. `sex` itself changes, so
        // skeleton and textures below are taken for the sex whose geometry was found.
        sex ^= 1;
        geometry = record->fileId[sex == 1 ? 5 : 0];
    }
    if (!geometry) {
        LogMsg(2, "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.", id);
        return EmptyModel(position);
    }
    const u32 profession = CompositeItemProfession(*record);
    u32 skeleton = 0;
    if (profession < CHAR_PROFESSIONS) {
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        // The race is the one of the profession's chapter, counted from 0: chapter 2 gives race 1.
        // The skeleton is thus the same whichever race the current player has.
        const u32 skeletonId = FirstId(TYPE_SKELETON_1, chapter ? chapter - 1 : 0, profession);
        if (const CompositeItemData *skeletonRecord = CompositeDataGetItem(skeletonId))
            skeleton = skeletonRecord->fileId[sex == 1 ? 5 : 0];
    }
    if (!skeleton) {
        LogMsg(2, "Composite: Failed to find skeleton for composite item %u", id);
        return EmptyModel(position);
    }
    HModel model = CompositeCreatePlayerModel(skeleton, COMPOSITE_RESOLUTION_HALF, position, ITEM_MODEL_FLAGS);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    CompositeDataFormatPath(geometry, path, ARCHIVE_FILE_NAME_CHARS);
    const char16_t *paths[1] = {path};
    ModelSetGeometry(model, 1, paths, nullptr);
    const u32 component = ComponentOf(CompositeItemType(*record));
    CompositeComponent part;
    // Passes no pending result: this part is drawn once, right here, and no Update comes back to
    // it later.
    if (component < COMPOSITE_COMPONENTS && part.Set(id, sex, COMPOSITE_RESOLUTION_HALF, nullptr)) {
        if (!ConstItemColorIsIdentity(data->dyeColor, data->dataFlags)) {
            ConstColorAdjust dye;
            ConstItemColorUnpack(data->dyeColor, data->dataFlags, data->variant, &dye);
            part.SetDye(dye);
        }
        part.Blit(model, profession, sex, component, COMPOSITE_RESOLUTION_HALF);
    }
    // The part only served the drawing above and is released before the model goes to the caller.
    part.Clear();
    return model;
}

// Copies the player's fields into `state` for callers outside the module. Returns 0 with `state`
// untouched when the composite is not a player's.
u32 ICompositeGetPlayerState(HComposite composite, CompositePlayerState *state) {
    const CICompositePlayer *player = ICompositeFind(composite)->AsPlayer();
    if (!player)
        return 0;
    state->race = player->m_race;
    state->sex = player->m_sex;
    state->profession = player->m_profession;
    state->resolution = player->m_resolution;
    state->baseVisible = player->m_baseVisible;
    state->itemVisible = player->m_itemVisible;
    state->geometryDirty = player->m_geometryDirty;
    state->textureDirty = player->m_textureDirty;
    state->pendingLoad = player->m_pendingLoad;
    for (u32 i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        state->baseIds[i] = player->m_componentBase[i].m_id;
        state->itemIds[i] = player->m_componentItem[i].m_id;
    }
    for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        state->costumeIds[slot] = player->m_costumeFileId[slot];
    return 1;
}
