// Composite characters: the module's lists, the equipment slots, costumes
// and linked item models every composite has, and the handle API (see
// composite.h).
#include "vx/composite/composite.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/composite/compositeint.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"

namespace {

// Action points of the four links: left hand, right hand and two more.
constexpr u32 s_actionPoint[COMPOSITE_LINKS] = {0x0932b878, 0x5f19ea9b, 0x00009a20, 0x002ae38f};

// A linked item is scaled to a composite of unusual height: by its height
// over this, within the bounds below.
constexpr float LINK_HEIGHT_NORMAL = 72.0f;
// Heights from 48 to 96 leave an item at its own size. Beyond them the ratio to 72 is already
// outside the scale bounds (below 0.67 or above 1.33), so the item ends at 0.8 or 1.2.
constexpr float LINK_HEIGHT_LOW = 48.0f, LINK_HEIGHT_HIGH = 96.0f;
constexpr float LINK_SCALE_LOW = 0.8f, LINK_SCALE_HIGH = 1.2f;
// Model flags of a linked item's model.
constexpr u32 LINK_MODEL_FLAGS = MODEL_CREATE_NO_IMPOSTOR;
// Archive file ids leave the top bit clear.
constexpr u32 LINK_FILE_ID_RESERVED = 0x80000000u;
// The blit texture of a linked item that its dye colours.
constexpr u32 LINK_DYED_BLIT = 1;

// Item data flags a costume puts on the part it substitutes.
constexpr u32 COSTUME_ITEM_FLAGS = COMPOSITE_ITEM_FLAG_DYED | ITEM_FLAG_COMPOSITE | 0x2;

// Body costume parts by slot: slot 2 part 3, slot 3 part 1, slot 5 part 0,
// slot 6 part 2 (slots 0, 1, 4 and up take none).
constexpr u32 NO_PART = 0xFF;
constexpr u32 s_bodyPart[ITEM_EQUIP_SLOTS] = {NO_PART, NO_PART, 3, 1, NO_PART, 0, 2, NO_PART, NO_PART};

// The composite geometry a monster takes from the character client.
constexpr u32 AGENT_GEOMETRY_MAX = 8;
// Tested in word 4 of an agent's appearance: the agent brings composite parts of its own.
constexpr u32 APPEARANCE_FLAG_COMPOSITE = 0x4;
// Word 0 of a monster class's appearance block: its model file.
constexpr u32 CLASS_WORD_MODEL_FILE = 0;

// Holds each composite from its constructor to its destructor; CompositeItemChanged walks it to
// reach everyone wearing an item.
CListDecl<CIComposite, &CIComposite::m_allLink> s_all;
// Composites with work left for CompositeUpdatePending. Changes to slots only mark and queue; the
// models are swapped when this list is run.
CListDecl<CIComposite, &CIComposite::m_pendingLink> s_pending;
// A plain pointer for quick access. The duplicated handle in s_currentHandle is what keeps the
// object alive, so the two must change together, as in CompositeSetCurrent.
CIComposite *s_current;
HComposite s_currentHandle;

HComposite Publish(CIComposite *object, const char *typeName) {
    return (HComposite)HandleCreate(object, typeName, COMPOSITE_KEY, nullptr, nullptr);
}

// A null handle stands for the current composite. The composite must also be a player, since the
// calls that come through here have no meaning for a monster; `what` is the text reported when
// there is no composite at all.
CICompositePlayer *FindPlayer(HComposite composite, const char *what) {
    CIComposite *object = composite ? ICompositeFind(composite) : s_current;
    if (!object)
        AssertFail(what, __FILE__, __LINE__);
    CICompositePlayer *player = object->AsPlayer();
    if (!player)
        AssertFail("player composite", __FILE__, __LINE__);
    return player;
}

void CheckSlot(u32 slot) {
    if (slot >= ITEM_EQUIP_SLOTS)
        AssertFail("equipSlot < ITEM_EQUIP_SLOTS", __FILE__, __LINE__);
}

} // namespace

// --- The module -----------------------------------------------------------------------

CIComposite *ICompositeGetCurrent() {
    return s_current;
}

CIComposite *ICompositeFind(HComposite composite) {
    CIComposite *object = static_cast<CIComposite *>(HandleFind(composite, COMPOSITE_KEY));
    if (!object)
        AssertFail("composite", __FILE__, __LINE__);
    return object;
}

// A missing record is logged under the caller's name and returned as null, so the caller has to
// test the result.
const CompositeItemData *ICompositeGetRecord(u32 id, const char *caller) {
    const CompositeItemData *record = CompositeDataGetItem(id);
    if (!record)
        LogMsg(2, "%s: composite id %u has no record.", caller, id);
    return record;
}

u32 ICompositeGetLiveCount() {
    u32 n = 0;
    for (CIComposite *c = s_all.Head(); c; c = s_all.Next(c))
        ++n;
    return n;
}

u32 ICompositeGetPendingCount() {
    u32 n = 0;
    for (CIComposite *c = s_pending.Head(); c; c = s_pending.Next(c))
        ++n;
    return n;
}

// --- CIComposite ----------------------------------------------------------------------

CIComposite::CIComposite() {
    s_all.ListAddTail(this);
}

CIComposite::~CIComposite() {
    if (m_refCount != 0)
        AssertFail("!m_refCount", __FILE__, __LINE__);
    // The linked models go first, while m_model can still be unlinked from them. m_model is tested
    // because an object may be destroyed without having received one.
    for (u32 i = 0; i < COMPOSITE_LINKS; ++i)
        if (m_linkModels[i]) {
            if (m_model)
                ModelUnlink(m_model, s_actionPoint[i], m_linkModels[i]);
            HandleRelease(m_linkModels[i]);
        }
    HandleReleaseSafe(m_model);
    // Both links are taken out before the memory goes, so neither list is left pointing at a dead
    // object. Leaving s_all must also come before the Head() test below, or the last composite
    // would still find itself there.
    m_pendingLink.Unlink();
    m_allLink.Unlink();
    // The last composite gone, nothing holds the cached textures.
    if (!s_all.Head())
        CompositeTextureCacheFlush();
}

u32 CIComposite::GetItemClassFlags(u32 slot) {
    return BaseGetItemClassFlags(slot);
}

void CIComposite::AddItem(u32 slot) {
    BaseAddItem(slot);
}

void CIComposite::RecolorItem(u32 slot) {
    BaseRecolorItem(slot);
}

void CIComposite::RemoveItem(u32 slot) {
    BaseRemoveItem(slot);
}

// The return value tells CompositeUpdatePending that the work is done and the composite can leave
// the pending list; 0 would keep it queued for the next run.
u32 CIComposite::Update() {
    UpdateLinks();
    return 1;
}

// Accepts every model. A 0 from here makes UpdateLinks release the new model and leave the link
// empty.
u32 CIComposite::AcceptLinkModel(HModel) {
    return 1;
}

// CHAR_PROFESSIONS is one past the last profession, so SetSlotItem skips its costume step for a
// composite that keeps this answer.
u32 CIComposite::GetProfession() const {
    return CHAR_PROFESSIONS;
}

void CIComposite::Queue() {
    // Several changes before the next update put the composite in the list once, and a single
    // Update handles them all.
    if (!m_pendingLink.IsLinked())
        s_pending.ListAddTail(this);
}

// Maps the item type in the slot to the links it is shown on, as indexes into s_actionPoint.
// Returns how many entries of `links` were written: type 32 fills both with 0 and 1, the other
// listed types fill only links[0], and an unlisted type writes nothing and returns 0.
u32 CIComposite::GetSlotLinks(u32 slot, u32 links[2]) const {
    if (slot >= ITEM_EQUIP_SLOTS)
        AssertFail("slot < arrsize(m_slotItemData)", __FILE__, __LINE__);
    switch (m_slotItemData[slot].type) {
    case 1:
    case 2:
    case 6:
    case 22:
    case 26:
    case 27:
    case 28:
    case 36:
    case 42:
        links[0] = 1;
        return 1;
    case 5:
    case 12:
    case 15:
    case 35:
        links[0] = 0;
        return 1;
    case 16:
        links[0] = 2;
        return 1;
    case 24:
        links[0] = 3;
        return 1;
    case 32: // both hands
        links[0] = 0;
        links[1] = 1;
        return 2;
    default:
        return 0;
    }
}

// Records which slot a link shows and marks it for rebuilding; the old model stays in place until
// UpdateLinks runs. Passing COMPOSITE_NO_SLOT empties the link. Link 3, for example, sets bit 0x8
// of m_linkInvalid.
void CIComposite::BindLink(u32 link, u32 slot) {
    if (link >= COMPOSITE_LINKS)
        AssertFail("link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))", __FILE__, __LINE__);
    m_linkSlot[link] = (u8)slot;
    m_linkInvalid |= 1u << link;
    Queue();
}

void CIComposite::BaseAddItem(u32 slot) {
    // An item without a file (item data from the servers) shows nothing.
    if (!m_slotItemData[slot].fileId) {
        LogMsg(2, "Composite: item %u in slot %u has no file and is not shown.", m_slotItemId[slot], slot);
        return;
    }
    u32 links[2];
    const u32 n = GetSlotLinks(slot, links);
    for (u32 i = 0; i < n; ++i)
        BindLink(links[i], slot);
}

// Searches the links for the slot instead of asking GetSlotLinks, so a link that another slot has
// taken over since is left alone. A type 32 item gives up links 0 and 1 together.
void CIComposite::BaseRemoveItem(u32 slot) {
    for (u32 link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkSlot[link] == slot)
            BindLink(link, COMPOSITE_NO_SLOT);
}

void CIComposite::BaseRecolorItem(u32 slot) {
    for (u32 link = 0; link < COMPOSITE_LINKS; ++link)
        if (m_linkSlot[link] == slot) {
            // The slot stays bound, but its model is built anew: the dye is applied to a fresh
            // instance with undyed colours, not on top of the previous dye.
            m_linkInvalid |= 1u << link;
            Queue();
        }
}

// Returns the model without adding a reference; CompositeGetSlotModel duplicates it for callers
// outside.
HModel CIComposite::GetSlotModel(u32 slot) const {
    u32 links[2];
    if (!GetSlotLinks(slot, links))
        return nullptr;
    // A two-handed item shows in link 0.
    const u32 link = links[0];
    // Two slots can ask for the same link and the last one bound holds it, so the slot must be
    // compared. The model is also null while the link waits for its update or its file is absent.
    if (m_linkSlot[link] != slot || !m_linkModels[link])
        return nullptr;
    return m_linkModels[link];
}

u32 CIComposite::BaseGetItemClassFlags(u32 slot) const {
    const HModel model = GetSlotModel(slot);
    return model ? ModelGetGeometryFlags(model) : 0;
}

void CIComposite::ColorLinkModel(HModel model, const ItemData &data) const {
    // The dye goes on the instance's own texture of the dyed blit, the one
    // its materials draw: the first change gives the instance a copy of its
    // own, so the texture the geometry shares with every other instance of
    // the item keeps its undyed colours, and each new link starts from them
    // whatever links came and went before it.
    HGrTexture texture = nullptr;
    ModelGetTexture(model, LINK_DYED_BLIT, &texture, nullptr);
    if (!texture) {
        LogMsg(2,
               "Linked item specifies a custom color but uses a model file %xthat does not define an armor "
               "texture.",
               data.fileId);
        return;
    }
    ConstColorAdjust adjust;
    ConstItemColorUnpack(data.dyeColor, data.dataFlags, data.variant, &adjust);
    GrTextureAdjustColors(texture, adjust.offset, adjust.scale, adjust.hue, adjust.saturation, adjust.lightness);
    // Gives back the texture handle obtained from ModelGetTexture above; the model goes on drawing
    // with the texture.
    GrTextureRelease(texture);
}

// Rebuilds each link marked in m_linkInvalid: takes off the old model, then finds the bound slot's
// item, creates its model, scales it, links it to the action point and dyes it. An item that
// cannot be shown leaves its link empty without holding up the others.
void CIComposite::UpdateLinks() {
    for (u32 i = 0; i < COMPOSITE_LINKS; ++i) {
        if (!(m_linkInvalid & (1u << i)))
            continue;
        // Cleared before any of the exits below, so a link that ends up empty is not tried again
        // by itself and the check after the loop holds.
        m_linkInvalid &= ~(1u << i);
        if (m_linkModels[i]) {
            ModelUnlink(m_model, s_actionPoint[i], m_linkModels[i]);
            HandleRelease(m_linkModels[i]);
            m_linkModels[i] = nullptr;
        }
        const u32 slot = m_linkSlot[i];
        // This is where a link bound to COMPOSITE_NO_SLOT stops, with its old model already
        // removed.
        if (slot >= ITEM_EQUIP_SLOTS)
            continue;
        const ItemData &data = m_slotItemData[slot];
        // Item data names the file: one that is no archive file id shows
        // nothing.
        if (!data.fileId || (data.fileId & LINK_FILE_ID_RESERVED)) {
            LogMsg(2, "Composite: item in slot %u names no model file (%#x).", slot, data.fileId);
            continue;
        }
        char16_t path[ARCHIVE_FILE_NAME_CHARS];
        CompositeDataFormatPath(data.fileId, path, ARCHIVE_FILE_NAME_CHARS);
        // A file not there yet: the link stays empty until bound again.
        if (!FileExistsByPath(path))
            continue;
        const MathVec3 origin = {0, 0, 0};
        HModel model = ModelCreateEx(path, &origin, LINK_MODEL_FLAGS, nullptr);
        if (!model)
            AssertFail("*modelPtr", __FILE__, __LINE__);
        // The new model belongs to this function until it is stored in m_linkModels, so a refused
        // one is released here.
        if (!AcceptLinkModel(model)) {
            HandleRelease(model);
            continue;
        }
        // An item made for a figure of the usual height keeps its size on
        // one of a scaled skeleton, and grows or shrinks with an unusually
        // tall or short one.
        float scale = ModelGetSkeletonScale(m_model);
        // A skeleton scale other than 1 is used for the item as it is. Only at exactly 1 does the
        // measured height decide: an extent of 50 at model scale 2 is 100, above 96, and 100 / 72
        // = 1.39 is cut to 1.2.
        if (scale == 1.0f) {
            float reference, maximum, minimum;
            ModelGetAxisBounds(m_model, 0, &reference, &maximum, &minimum);
            const float height = (maximum - minimum) * ModelGetScale(m_model);
            if (height < LINK_HEIGHT_LOW || height > LINK_HEIGHT_HIGH)
                scale = MathMin(MathMax(height / LINK_HEIGHT_NORMAL, LINK_SCALE_LOW), LINK_SCALE_HIGH);
        }
        ModelSetScale(model, scale);
        ModelLink(m_model, s_actionPoint[i], model, 0);
        // From here the link owns the handle, and UpdateLinks or the destructor releases it.
        m_linkModels[i] = model;
        // An identity colour skips the dyeing, and with it the private copy of the texture.
        if (!ConstItemColorIsIdentity(data.dyeColor, data.dataFlags))
            ColorLinkModel(model, data);
    }
    if (m_linkInvalid)
        AssertFail("!m_linkInvalid", __FILE__, __LINE__);
}

// Puts an item in a slot, or takes it out with item id 0. It first works out which costume file
// covers the slot, then clears, recolours or replaces what the slot shows, and last passes a
// costume change on to the slots that costume covers. The models follow at the next update.
void CIComposite::SetSlotItem(u32 slot, u32 itemId, u32 colorWord) {
    if (slot >= ITEM_EQUIP_SLOTS)
        AssertFail("slot < arrsize(m_slotItemId)", __FILE__, __LINE__);
    // Item ids come from the servers: one the item client does not hold is
    // not worn.
    if (itemId && !ItemCliValidate(itemId)) {
        LogMsg(2, "Composite: unknown item %u for slot %u is not worn.", itemId, slot);
        return;
    }

    // Costumes: slot 7 (body) and 8 (hat) hold the costume items; their
    // parts replace what slots 2, 3, 5, 6 and 4 show.
    u32 refresh = 0;
    const u32 profession = GetProfession();
    // Costume keys exist per profession, counted from 0, hence the profession - 1 below.
    // Profession 0 and CHAR_PROFESSIONS have none and leave m_costumeFileId untouched.
    if (profession > 0 && profession < CHAR_PROFESSIONS) {
        u32 costume = 0;
        if (slot == 7 || slot == 8) {
            costume = itemId ? ItemCliGetData(itemId)->fileId : 0;
        } else if (s_bodyPart[slot] != NO_PART) {
            // The file id of the costume in slot 7 is the key to its set, and the set gives the
            // file for this body part. Slot 5, for instance, asks for part 0 of the set.
            const u32 key = m_slotItemId[7] ? m_slotItemData[7].fileId : 0;
            const u32 set = key ? ConstCostumeFindBody(key, 0) : 0;
            if (set)
                costume = ConstCostumeGetBodyKey(set, s_bodyPart[slot], profession - 1);
        } else if (slot == 4) {
            const u32 key = m_slotItemId[8] ? m_slotItemData[8].fileId : 0;
            const u32 set = key ? ConstCostumeFindHat(key, 0) : 0;
            if (set)
                costume = ConstCostumeGetHatKey(set, profession - 1);
        }
        const bool changed = costume != m_costumeFileId[slot];
        m_costumeFileId[slot] = costume;
        // Set when a costume covers the slot, even an unchanged one, and also when one has just
        // gone. Either way the slot is taken off and put on again instead of taking the recolour
        // shortcut below.
        refresh = changed || costume;
    }

    // A slot can show something without an item: a costume part over an empty slot has item id 0
    // but a file id.
    const bool shown = m_slotItemId[slot] || m_slotItemData[slot].fileId;
    if (!itemId && !m_costumeFileId[slot]) {
        if (!shown && !refresh)
            return;
        if (shown)
            RemoveItem(slot);
        // Cleared only after RemoveItem, which runs while the slot still holds its old item and
        // data.
        m_slotItemData[slot] = {};
        m_slotItemId[slot] = 0;
    } else {
        // Works on a copy, so the costume and colour changes below stay out of the item client's
        // record. Without an item the copy starts out zeroed and receives only the costume's
        // values.
        ItemData data = itemId ? *ItemCliGetData(itemId) : ItemData{};
        if (const u32 costume = m_costumeFileId[slot]) {
            data.fileId = costume;
            data.dataFlags |= COSTUME_ITEM_FLAGS;
            if (slot == 7 || slot == 8) {
                // Colour word 0 means no colour was given, so the costume item keeps its own dye.
                if (colorWord)
                    data.dyeColor = (u16)colorWord;
            } else {
                // A covered part ignores colorWord and takes its dye from the costume item, slot 8
                // for the head and slot 7 for the body. That slot must therefore be stored before
                // its parts are set, which is why RefreshCostume comes last.
                const ItemData &from = m_slotItemData[slot == 4 ? 8 : 7];
                data.variant = from.variant;
                data.dyeColor = from.dyeColor;
            }
        } else if (colorWord) {
            data.dyeColor = (u16)colorWord;
            data.dataFlags |= COMPOSITE_ITEM_FLAG_DYED;
        }
        const ItemData &stored = m_slotItemData[slot];
        // The XOR leaves the dyed bit set only when old and new data disagree about it; a
        // different dye value counts as well.
        const bool recolor =
            ((data.dataFlags ^ stored.dataFlags) & COMPOSITE_ITEM_FLAG_DYED) || data.dyeColor != stored.dyeColor;
        // The same item with no costume involved needs no removal: either nothing changed, or the
        // new data is stored first and RecolorItem then works from it.
        if (itemId == m_slotItemId[slot] && !refresh) {
            if (!recolor)
                return;
            m_slotItemData[slot] = data;
            RecolorItem(slot);
            return;
        }
        // The old item leaves while its id and data are still in the slot; AddItem below reads the
        // new ones.
        if (shown)
            RemoveItem(slot);
        m_slotItemId[slot] = itemId;
        m_slotItemData[slot] = data;
        AddItem(slot);
    }
    if (refresh)
        RefreshCostume(slot);
}

// Sets the parts covered by a costume slot again with the items they already hold, so that
// SetSlotItem looks up their costume files anew. It calls back into SetSlotItem, but only slots 7
// and 8 do anything here and the parts are 2 to 6, so the recursion ends after one level.
void CIComposite::RefreshCostume(u32 slot) {
    if (slot == 7) {
        for (u32 part : {5u, 3u, 6u, 2u})
            SetSlotItem(part, m_slotItemId[part], 0);
        // A body costume also refreshes the head slot, unless this configuration value is 0.
        if (MissionCliGetConfigValue("CostumeRefreshFix", 1))
            SetSlotItem(4, m_slotItemId[4], 0);
    } else if (slot == 8) {
        SetSlotItem(4, m_slotItemId[4], 0);
    }
}

// Replaces the model's geometry files with the composite ids the character client lists for the
// agent. An agent without the composite flag, or without ids, leaves the model as it is.
void CIComposite::SetAgentGeometry(u32 agentId) {
    if (!(CharCliAgentGetAppearance(agentId)[4] & APPEARANCE_FLAG_COMPOSITE))
        return;
    u32 ids[AGENT_GEOMETRY_MAX];
    u32 count = 0, cursor = 0, id = 0;
    // The count is tested first, so a full array ends the loop before another id is fetched and
    // `ids` is never overrun.
    while (count < AGENT_GEOMETRY_MAX && CharCliCharacterEnumCompositeData(agentId, &cursor, &id))
        ids[count++] = id;
    if (count == AGENT_GEOMETRY_MAX)
        LogMsg(1,
               "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry was "
               "truncated.",
               AGENT_GEOMETRY_MAX - 1);
    if (!count)
        return;
    // A model of a whole file has no skeleton to put parts on.
    if (!m_takesGeometry) {
        LogMsg(2, "Composite: agent %u has composite parts but its model takes none.", agentId);
        return;
    }
    ModelSetGeometryFiles(m_model, count, ids, nullptr);
}

// --- The API --------------------------------------------------------------------------

void CompositeInit() {
    CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
}

HComposite CompositePlayerCreate(u32 createFlags, u32 resolution, u32 appearance, const MathVec3 &position,
                                 HModel *model, float *scale) {
    return Publish(new CICompositePlayer(createFlags, resolution, appearance, position, model, scale),
                   "HCompositePlayer");
}

HComposite CompositeCreate(u32 skeletonFileId, u32 compositeId, const MathVec3 &position, HModel *model,
                           float *scale) {
    CICompositeMonster *object = new CICompositeMonster;
    object->m_model = CompositeCreateModel(skeletonFileId, compositeId, position);
    if (!object->m_model)
        AssertFail("model", __FILE__, __LINE__);
    // Composite id 0 means the model was not made to receive parts; SetAgentGeometry checks this
    // before it touches the geometry.
    object->m_takesGeometry = compositeId != 0;
    if (model)
        *model = (HModel)HandleDuplicate(object->m_model);
    if (scale)
        *scale = 1.0f;
    return Publish(object, "HComposite");
}

HComposite CompositeCreateMonster(u32 agentId, u32 monsterClass, const MathVec3 &position, HModel *model,
                                  float *scale) {
    CICompositeMonster *object = new CICompositeMonster;
    // A class the server described without a model file is drawn as the
    // model system's placeholder.
    if (!CharCliGetClassData(monsterClass)[CLASS_WORD_MODEL_FILE]) {
        LogMsg(2, "Composite: monster class %u has no model file.", monsterClass);
        object->m_model = ModelCreate(u"", &position);
    } else {
        object->m_model = CompositeCreateMonsterModel(agentId, monsterClass, position);
    }
    if (!object->m_model)
        AssertFail("model", __FILE__, __LINE__);
    // The model is made from the class's skeleton when the agent has
    // composite parts.
    if (CharCliAgentGetAppearance(agentId)[4] & APPEARANCE_FLAG_COMPOSITE) {
        // Fetches just the first id, to learn whether the agent has parts at all. SetAgentGeometry
        // reads the whole list later.
        u32 cursor = 0, id = 0;
        object->m_takesGeometry = CharCliCharacterEnumCompositeData(agentId, &cursor, &id);
    }
    // Byte 3 of the colour word is the size in percent. The servers send 0
    // for "as drawn"; a tiny size would make a model nobody can see or pick.
    const u32 percent = CharCliAgentGetColor(agentId) >> 24;
    float size = 1.0f;
    // Neither 0 nor 100 rescales the model. A colour word of 0x96000000 gives 150 percent, so the
    // size becomes 1.5.
    if (percent && percent != 100) {
        u32 shown = percent;
        if (shown < COMPOSITE_MONSTER_PERCENT_MIN) {
            LogMsg(2, "Composite: monster class %u of agent %u is sized %u%%; drawn at %u%%.", monsterClass,
                   agentId, percent, COMPOSITE_MONSTER_PERCENT_MIN);
            shown = COMPOSITE_MONSTER_PERCENT_MIN;
        }
        size = (float)shown * 0.01f;
        ModelSetScale(object->m_model, size);
    }
    if (model)
        *model = (HModel)HandleDuplicate(object->m_model);
    if (scale)
        *scale = size;
    return Publish(object, "HComposite");
}

void CompositeSetCurrent(HComposite composite) {
    CIComposite *object = composite ? ICompositeFind(composite) : nullptr;
    HComposite previous = s_currentHandle;
    // The new handle is duplicated before the previous one is released, so choosing the current
    // composite again never drops its last reference on the way. Null just clears the choice.
    s_currentHandle = composite ? (HComposite)HandleDuplicate(composite) : nullptr;
    s_current = object;
    HandleReleaseSafe(previous);
}

void CompositeReleaseAll() {
    CallTraceNote("CompositeReleaseAll");
    CompositeTextureCacheFlush();
    CompositeSetCurrent(nullptr);
}

void CompositeUpdatePending() {
    CIComposite *next;
    for (CIComposite *c = s_pending.Head(); c; c = next) {
        // Fetched before Update and Unlink, because an unlinked composite no longer leads to the
        // next one.
        next = s_pending.Next(c);
        if (c->Update())
            c->m_pendingLink.Unlink();
    }
}

void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 colorWord) {
    CheckSlot(slot);
    ICompositeFind(composite)->SetSlotItem(slot, itemId, colorWord);
}

void CompositeSetItem(HComposite composite, u32 compositeId, u32 colorWord, u32 colorByte) {
    if (!compositeId)
        AssertFail("id", __FILE__, __LINE__);
    // A nonzero colorByte does two things: it marks the item as dyed and is passed on as the
    // colour itself.
    FindPlayer(composite, "composite || s_controlledPlayer")
        ->SetItem(compositeId, colorWord, colorByte ? COMPOSITE_ITEM_FLAG_DYED : 0, colorByte);
}

void CompositeClearItems(HComposite composite) {
    FindPlayer(composite, "composite || s_controlledPlayer")->ClearItems();
}

u32 CompositeSetAppearance(HComposite composite, u32 appearance, float *scale) {
    return FindPlayer(composite, "composite || s_controlledPlayer")->SetAppearance(appearance, scale);
}

void CompositeSetVisibility(HComposite composite, u32 baseOn, u32 baseOff, u32 itemOn, u32 itemOff) {
    FindPlayer(composite, "composite")->SetVisibility(baseOn, baseOff, itemOn, itemOff);
}

void CompositeSetTeamColor(HComposite composite, u32 teamColorId) {
    if (!teamColorId)
        AssertFail("teamColorId", __FILE__, __LINE__);
    // Shares SetEmblem with CompositeSetTabard. Without a tabard the team colour is all there is
    // to show, so here it must not be 0.
    FindPlayer(composite, "composite")->SetEmblem(teamColorId, nullptr);
}

void CompositeSetTabard(HComposite composite, const GuildEmblem *tabard, u32 teamColorId) {
    FindPlayer(composite, "composite")->SetEmblem(teamColorId, tabard);
}

void CompositeClearEmblem(HComposite composite) {
    FindPlayer(composite, "composite")->ClearEmblem();
}

void CompositeSetAgentGeometry(HComposite composite, u32 agentId) {
    if (!agentId)
        AssertFail("agentId", __FILE__, __LINE__);
    ICompositeFind(composite)->SetAgentGeometry(agentId);
}

// Brings the stored copy of an item's data up to date in every composite wearing it, after the
// item client's record has changed. The costume substitutions made by SetSlotItem are applied
// again, since the fresh record knows nothing of them, and the slot is only recoloured, not taken
// off and put on.
void CompositeItemChanged(u32 itemId) {
    if (!itemId)
        AssertFail("itemId", __FILE__, __LINE__);
    if (!ItemCliValidate(itemId))
        return;
    for (CIComposite *c = s_all.Head(); c; c = s_all.Next(c)) {
        for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
            if (c->m_slotItemId[slot] != itemId)
                continue;
            ItemData data = *ItemCliGetData(itemId);
            if (const u32 costume = c->m_costumeFileId[slot]) {
                data.fileId = costume;
                data.dataFlags |= COSTUME_ITEM_FLAGS;
            }
            // Slots 2 to 6 are covered parts, so their dye and variant come from the costume item
            // in slot 7, or slot 8 for the head.
            if (slot >= 2 && slot <= 6 && c->m_costumeFileId[slot]) {
                const ItemData &from = c->m_slotItemData[slot == 4 ? 8 : 7];
                data.variant = from.variant;
                data.dyeColor = from.dyeColor;
            }
            c->m_slotItemData[slot] = data;
            // The costume's colour goes on to the parts it puts on.
            auto pass = [&](u32 part) {
                // Both values are stored before RecolorItem, because the dyeing reads them from
                // the slot.
                c->m_slotItemData[part].dyeColor = data.dyeColor;
                c->m_slotItemData[part].variant = data.variant;
                c->RecolorItem(part);
            };
            if (slot == 8)
                pass(4);
            else if (slot == 7)
                for (u32 part : {5u, 3u, 6u, 2u})
                    pass(part);
            c->RecolorItem(slot);
        }
    }
}

HModel CompositeGetModel(HComposite composite) {
    return (HModel)HandleDuplicate(ICompositeFind(composite)->m_model);
}

HModel CompositeGetSlotModel(HComposite composite, u32 slot) {
    CIComposite *object = ICompositeFind(composite);
    CheckSlot(slot);
    const HModel model = object->GetSlotModel(slot);
    // The caller owns the returned handle and must release it; null means the slot has no linked
    // model at the moment.
    return model ? (HModel)HandleDuplicate(model) : nullptr;
}

u32 CompositeGetSlotItem(HComposite composite, u32 slot) {
    CIComposite *object = ICompositeFind(composite);
    CheckSlot(slot);
    return object->m_slotItemId[slot];
}

ItemData CompositeGetSlotItemData(HComposite composite, u32 slot) {
    CIComposite *object = ICompositeFind(composite);
    CheckSlot(slot);
    // Returned by value, so the caller's copy does not follow later changes to the slot.
    return object->m_slotItemData[slot];
}

u32 CompositeGetSlotClassFlags(HComposite composite, u32 slot) {
    CIComposite *object = ICompositeFind(composite);
    CheckSlot(slot);
    return object->GetItemClassFlags(slot);
}

u32 CompositeGetSummary(HComposite composite, CompositeSummary *summary) {
    if (!summary)
        AssertFail("summary", __FILE__, __LINE__);
    CIComposite *object = composite ? ICompositeFind(composite) : s_current;
    CICompositePlayer *player = object ? object->AsPlayer() : nullptr;
    // With no current composite, or with a monster, the summary is zeroed and 0 returned, so the
    // caller never reads stale fields.
    if (!player) {
        memset(summary, 0, sizeof(*summary));
        return 0;
    }
    player->GetSummary(summary);
    return 1;
}

u32 CompositeGetGeometry(u32 compositeId) {
    CICompositePlayer *player = s_current ? s_current->AsPlayer() : nullptr;
    const CompositeItemData *record = CompositeDataGetItem(compositeId);
    if (!record || CompositeItemType(*record) < COMPOSITE_TYPE_FIRST_ITEM) {
        LogMsg(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.", compositeId);
        return 0;
    }
    // An item model file takes precedence. Otherwise the file depends on the current player: entry
    // 5 when m_sex is 1, entry 0 for any other value or when no player is current.
    if (record->fileId[COMPOSITE_SLOT_ITEM_MODEL])
        return record->fileId[COMPOSITE_SLOT_ITEM_MODEL];
    const u32 fileId = record->fileId[player && player->m_sex == 1 ? 5 : 0];
    if (!fileId)
        LogMsg(2, "CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
               compositeId);
    return fileId;
}

const u16 *CompositeGetTypeIds(u32 type, u32 race, u32 profession, u32 *count) {
    return CompositeDataGetIds(type, race, profession, count);
}

// Relies on the order of the type numbers: those from COMPOSITE_TYPE_FIRST_ITEM up are items. An
// id without a record is not one.
u32 CompositeIsItem(u32 compositeId) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item && CompositeItemType(*item) >= COMPOSITE_TYPE_FIRST_ITEM;
}

u32 CompositeGetType(u32 compositeId) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item ? CompositeItemType(*item) : COMPOSITE_TYPE_NONE;
}

// The record must match both type and profession; an unknown id gives 0.
u32 CompositeIsTypeOf(u32 compositeId, u32 profession, u32 type) {
    const CompositeItemData *item = CompositeDataGetItem(compositeId);
    return item && CompositeItemType(*item) == type && CompositeItemProfession(*item) == profession;
}
