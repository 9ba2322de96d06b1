// The composite classes behind the HComposite handles (see composite.h).
// Inside the composite module only.
#pragma once

#include "base/rtl/list.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"

class CICompositePlayer;

// What every composite has: its model, the items of the nine equipment
// slots as shown (after costumes), the costume ids that replace them, and
// up to four linked item models.
class CIComposite : public CRefObject {
public:
    CIComposite();
    ~CIComposite() override;

    virtual u32 GetItemClassFlags(u32 slot);
    virtual void AddItem(u32 slot);
    virtual void RecolorItem(u32 slot);
    virtual void RemoveItem(u32 slot);
    // 1 when nothing is left pending.
    virtual u32 Update();
    virtual u32 AcceptLinkModel(HModel model);
    // CHAR_PROFESSIONS (none) switches costumes off.
    virtual u32 GetProfession() const;
    virtual CICompositePlayer *AsPlayer() { return nullptr; }

    void SetSlotItem(u32 slot, u32 itemId, u32 colorWord);
    void SetAgentGeometry(u32 agentId);
    HModel GetSlotModel(u32 slot) const;
    // Puts the composite on the pending-update list (once).
    void Queue();

    HModel m_model = nullptr;
    u32 m_linkInvalid = 0;
    HModel m_linkModels[COMPOSITE_LINKS] = {};
    u8 m_linkSlot[COMPOSITE_LINKS] = {COMPOSITE_NO_SLOT, COMPOSITE_NO_SLOT, COMPOSITE_NO_SLOT, COMPOSITE_NO_SLOT};
    ItemData m_slotItemData[ITEM_EQUIP_SLOTS] = {};
    u32 m_slotItemId[ITEM_EQUIP_SLOTS] = {};
    u32 m_costumeFileId[ITEM_EQUIP_SLOTS] = {};
    // Whether the model was made from a composited skeleton, so that
    // composite parts may be put on it.
    bool m_takesGeometry = false;
    CLink m_pendingLink;
    CLink m_allLink;

protected:
    // The links that show a slot's item (by its type); 0 when none.
    u32 GetSlotLinks(u32 slot, u32 links[2]) const;
    void BaseAddItem(u32 slot);
    void BaseRemoveItem(u32 slot);
    void BaseRecolorItem(u32 slot);
    u32 BaseGetItemClassFlags(u32 slot) const;
    void BindLink(u32 link, u32 slot);
    void UpdateLinks();

private:
    void RefreshCostume(u32 slot);
    void ColorLinkModel(HModel model, const ItemData &data) const;
};

class CICompositeMonster : public CIComposite {};

// The components of a player composite: 0 face, 1 (items only), 2 hair,
// 3 to 6 body parts, 7 emblem.
constexpr u32 COMPOSITE_COMPONENT_FACE = 0;
constexpr u32 COMPOSITE_COMPONENT_HAIR = 2;
constexpr u32 COMPOSITE_COMPONENT_EMBLEM = 7;
// Geometry files of a player model: a base and an item part per component.
constexpr u32 COMPOSITE_GEOMETRY_FILES = 2 * COMPOSITE_COMPONENTS;
constexpr u8 COMPOSITE_NO_CLASS_INDEX = 255;

class CICompositePlayer : public CIComposite {
public:
    CICompositePlayer(u32 createFlags, u32 resolution, u32 appearance, const MathVec3 &position, HModel *model,
                      float *scale);
    ~CICompositePlayer() override;

    u32 GetItemClassFlags(u32 slot) override;
    void AddItem(u32 slot) override;
    void RecolorItem(u32 slot) override;
    void RemoveItem(u32 slot) override;
    u32 Update() override;
    u32 AcceptLinkModel(HModel model) override;
    u32 GetProfession() const override { return m_profession; }
    CICompositePlayer *AsPlayer() override { return this; }

    void SetItem(u32 id, u32 colorWord, u32 flags, u32 colorByte);
    void ClearItems();
    u32 SetAppearance(u32 appearance, float *scale);
    void SetVisibility(u32 baseOn, u32 baseOff, u32 itemOn, u32 itemOff);
    void SetEmblem(u32 teamColor, const GuildEmblem *tabard);
    void ClearEmblem();
    void GetSummary(CompositeSummary *summary) const;

    u32 m_appearance = 0;
    CompositeComponent m_componentBase[COMPOSITE_COMPONENTS];
    u32 m_geometryClassFlags[COMPOSITE_GEOMETRY_FILES] = {};
    u8 m_componentClassIndex[COMPOSITE_COMPONENTS] = {};
    CompositeComponent m_componentItem[COMPOSITE_COMPONENTS];
    u16 m_geometryDirty = 0xFFFF;
    u16 m_textureDirty = 0xFFFF;
    u32 m_pendingLoad = 0;
    u16 m_baseVisible = 0xFFFF;
    u16 m_itemVisible = 0xFFFF;
    u32 m_createFlags = 0;
    u32 m_profession = 0;
    u32 m_resolution = 0;
    u32 m_race = 0;
    u32 m_sex = 0;
    // No assets were found: the model is a placeholder that takes no parts.
    bool m_placeholder = false;

private:
    void BuildBase();
    void ClearItemComponent(u32 component);
    void MarkDirty(u32 bits) {
        m_geometryDirty |= (u16)bits;
        m_textureDirty |= (u16)bits;
    }
    u32 SelectFace(u32 appearance) const;
    const ConstColorEntry *SelectHairColor(u32 appearance) const;
    u32 SelectHair(u32 appearance) const;
    const ConstColorEntry *SelectSkinColor(u32 appearance) const;
};

// The current player composite (null when none).
CIComposite *ICompositeGetCurrent();
CIComposite *ICompositeFind(HComposite composite);
// An item's record that the composite module may use, or null (logged) for
// an id without one.
const CompositeItemData *ICompositeGetRecord(u32 id, const char *caller);
