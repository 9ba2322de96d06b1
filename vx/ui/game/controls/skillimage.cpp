// The skill image control (see skillimage.h).
#include "vx/ui/game/controls/skillimage.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/game/inventory/gmitem.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"

namespace skill_image {

// Art of the class: the frames texture of twelve cells and the empty slot's icon.
constexpr u32 FRAMES_FILE = 265556, FRAMES_TEXTURE_FLAGS = 16;
constexpr u32 EMPTY_SKILL_FILE = 265559;
constexpr u32 DESATURATION_FALLBACK_COLOR = 0xC0404040;
// Device feature flags (metric 19): icons stay as loaded only on a device
// with 0x8000 and without 0x200; elsewhere they become 64 x 64 DXT1.
constexpr u32 CAPS_KEEP_ICONS = 0x8000, CAPS_CONVERT_ICONS = 0x200;
constexpr GmCtlTextureFormat ICON_CONVERSION = {15, 64, 64};

constexpr u32 ICON_MATERIAL_FLAGS = 994;
constexpr u32 ICON_LAYER = 5;
constexpr u32 MODEL_LAYER = 6;
constexpr u32 ICON_FVF = 769; // position and two texture-coordinate pairs
constexpr u32 CHILD_STYLES = 0x80;
constexpr u32 HOT_KEY_STYLES = 0x100;
constexpr u32 HOT_KEY_PLACEMENT = FrameMargins::BOTTOM | FrameMargins::RIGHT;

// Frame cells: 56 x 56 pixels of the 256 x 256 frames texture, by the
// skill's kind; each odd cell is the elite look of the one before.
constexpr u32 SKILL_IMAGE_FRAME_CELLS = 12;
// Used for the empty slot and also for skills on images without the type frame style; CELL_EMPTY +
// 1 is the elite look of the latter.
constexpr u32 CELL_EMPTY = 8;
constexpr u32 CELL_PIXELS[SKILL_IMAGE_FRAME_CELLS][2] = {
    {0, 56}, {56, 56}, {112, 56}, {168, 56}, {0, 112}, {56, 112},
    {112, 0}, {168, 0}, {0, 0}, {56, 0}, {112, 112}, {168, 112},
};

struct IconVertex {
    float x, y, z;
    float iconU, iconV;
    float frameU, frameV;
};
// Seven floats of 4 bytes each: the size must match ICON_FVF, because the vertices are passed to
// GrGeosetCreate as raw memory.
static_assert(sizeof(IconVertex) == 28, "a vertex of format 769");

// Shared by every skill image while any exists.
HGrTexture sm_desaturationFallbackTexture;
HGrTexture sm_framesTexture;
HGrMaterial sm_emptySkillDesaturatedMaterial;
HGrMaterial sm_emptySkillMaterial;
HGrGeoset sm_iconGeosets[SKILL_IMAGE_FRAME_CELLS];

// The state of one skill image, owned by its frame through hdr.param. Messages change the fields
// and create or destroy child frames for the marks; the icon itself is rebuilt lazily. A null
// material or iconModel means "build it at the next need", so a change that affects the icon's
// look only has to call DropModel. While m_skillIconFileId is not 0, the image holds exactly one
// reference on that file in the cache.
struct SkillImageRecord {
    FrameId frameId;
    u32 desaturated;
    HGrMaterial material;
    HGrModel iconModel;
    u32 skillId;
    u32 m_skillIconFileId;
    // The wish only: whether the highlight child exists is decided by SkillImageUpdateOverlays.
    u32 highlight;
    // The agent whose weapon and target are judged against the skill's requirements; 0 turns both
    // checks off.
    u32 agentId;
};

// Valid between OnCreate and OnDestroy only, so the class register and unregister messages must
// not call it.
SkillImageRecord *Record(const FrameMsgHdr &hdr) {
    SkillImageRecord *r = hdr.param ? (SkillImageRecord *)*hdr.param : nullptr;
    if (!r)
        AssertFail("ptr", __FILE__, __LINE__);
    return r;
}

// Needs a holder of the cache; ClassRegister takes one, which covers every image of the class.
GmCtlTextureCache *Cache() {
    if (!Controls::SkillImage::s_iconTextureCache)
        AssertFail("Controls::SkillImage::s_iconTextureCache", __FILE__, __LINE__);
    return Controls::SkillImage::s_iconTextureCache;
}

// --- Class resources -------------------------------------------------------------------------

// The unit quad of a cell: the icon cropped by 1/16 on every side, the cell
// inset by half a texel.
HGrGeoset CellGeoset(u32 cell) {
    // Half a texel of a 256 pixel texture is 1/512; it keeps filtering from picking up the
    // neighbouring cell.
    constexpr float inset = 1.0f / 512, lo = 1.0f / 16, hi = 15.0f / 16;
    // Cell 0 starts at pixel (0, 56), so it spans u from 0.5/256 to 55.5/256 and v from 56.5/256
    // to 111.5/256.
    const float left = (float)CELL_PIXELS[cell][0] / 256 + inset;
    const float right = (float)(CELL_PIXELS[cell][0] + 56) / 256 - inset;
    const float top = (float)CELL_PIXELS[cell][1] / 256 + inset;
    const float bottom = (float)(CELL_PIXELS[cell][1] + 56) / 256 - inset;
    // The quad's y runs upwards while v runs downwards, so the vertices at y 0 take the bottom
    // edge of the icon and of the cell.
    const IconVertex vertices[4] = {
        {0, 0, 0, lo, hi, left, bottom},
        {1, 0, 0, hi, hi, right, bottom},
        {0, 1, 0, lo, lo, left, top},
        {1, 1, 0, hi, lo, right, top},
    };
    // Two triangles that share the diagonal between vertices 1 and 2.
    static const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, ICON_FVF, vertices, 6, indices, 0);
}

// The icon seen through the cell: the icon's texture from the first
// coordinate pair, the frame cell blended over it from the second. The grey
// look lays the grey texture three quarters over the icon first.
HGrMaterial SkillImageMakeMaterial(HGrTexture icon, bool desaturated) {
    // Both class textures must exist before any material is made, which fixes the order of steps
    // in ClassRegister.
    if (!sm_framesTexture)
        AssertFail("sm_framesTexture", __FILE__, __LINE__);
    if (!sm_desaturationFallbackTexture)
        AssertFail("sm_desaturationFallbackTexture", __FILE__, __LINE__);
    const u32 args = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
    if (!desaturated) {
        const HGrTexture textures[2] = {icon, sm_framesTexture};
        const u32 ops[2] = {GR_TEXOP_BLEND, GR_TEXOP_BLEND}, flags[2] = {args, args};
        // Texture-coordinate pair per layer: the icon uses the cropped pair 0, the frame uses the
        // cell pair 1.
        const i32 sets[2] = {0, 1};
        return GrMaterialCreate(2, textures, ops, flags, sets, nullptr, ICON_MATERIAL_FLAGS, 0);
    }
    const HGrTexture textures[3] = {icon, sm_desaturationFallbackTexture, sm_framesTexture};
    const u32 ops[3] = {GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND}, flags[3] = {args, args, args};
    // The grey layer is one flat colour, so it can share the icon's pair; the frame comes last and
    // therefore keeps its own colours.
    const i32 sets[3] = {0, 0, 1};
    return GrMaterialCreate(3, textures, ops, flags, sets, nullptr, ICON_MATERIAL_FLAGS, 0);
}

// Builds what all images share. The cache reference comes first because later steps use Cache(),
// and the two textures come before the empty slot's materials, which are made from them.
void ClassRegister() {
    Controls::SkillImage::CacheAddRef();
    if (sm_desaturationFallbackTexture)
        AssertFail("!sm_desaturationFallbackTexture", __FILE__, __LINE__);
    sm_desaturationFallbackTexture = GrBuildColorTexture(DESATURATION_FALLBACK_COLOR);
    if (sm_framesTexture)
        AssertFail("!sm_framesTexture", __FILE__, __LINE__);
    sm_framesTexture = GrTextureCreateFromFile(UiArtName(FRAMES_FILE), FRAMES_TEXTURE_FLAGS);
    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // With caps 0x8000 icons stay as loaded; with 0x8200, or without 0x8000, they are converted.
    // This is set before the first AddRef below so that an empty icon loaded there is converted
    // too. Icons cached earlier by another holder keep their format.
    if (!((caps & CAPS_KEEP_ICONS) && !(caps & CAPS_CONVERT_ICONS)))
        Cache()->SetConversion(&ICON_CONVERSION);
    HGrTexture empty = nullptr;
    // This reference is held until ClassUnregister, so a trim cannot drop the empty slot's icon.
    Cache()->AddRef(EMPTY_SKILL_FILE, &empty);
    if (sm_emptySkillDesaturatedMaterial)
        AssertFail("!sm_emptySkillDesaturatedMaterial", __FILE__, __LINE__);
    sm_emptySkillDesaturatedMaterial = SkillImageMakeMaterial(empty, true);
    if (sm_emptySkillMaterial)
        AssertFail("!sm_emptySkillMaterial", __FILE__, __LINE__);
    sm_emptySkillMaterial = SkillImageMakeMaterial(empty, false);
    // Only the duplicate handle goes; the reference counted in the cache stays.
    HandleRelease(empty);
    for (u32 geosetIndex = 0; geosetIndex < SKILL_IMAGE_FRAME_CELLS; ++geosetIndex) {
        if (sm_iconGeosets[geosetIndex])
            AssertFail("!sm_iconGeosets[geosetIndex]", __FILE__, __LINE__);
        sm_iconGeosets[geosetIndex] = CellGeoset(geosetIndex);
    }
}

// Undoes ClassRegister. Each pointer is set back to null because ClassRegister asserts on that if
// the class is registered again. The empty icon's reference must be returned before CacheRelease,
// which may destroy the cache and then requires all records to be unreferenced.
void ClassUnregister() {
    HandleRelease(sm_desaturationFallbackTexture);
    sm_desaturationFallbackTexture = nullptr;
    Cache()->Release(EMPTY_SKILL_FILE);
    GrMaterialRelease(sm_emptySkillDesaturatedMaterial);
    sm_emptySkillDesaturatedMaterial = nullptr;
    GrMaterialRelease(sm_emptySkillMaterial);
    sm_emptySkillMaterial = nullptr;
    HandleRelease(sm_framesTexture);
    sm_framesTexture = nullptr;
    for (u32 i = SKILL_IMAGE_FRAME_CELLS; i-- > 0;) {
        HandleRelease(sm_iconGeosets[i]);
        sm_iconGeosets[i] = nullptr;
    }
    Controls::SkillImage::CacheRelease();
}

// --- Children --------------------------------------------------------------------------------

FrameId Child(const SkillImageRecord &r, u32 child) {
    return FrameGetChild(r.frameId, (i32)child);
}

// Returns an existing child untouched, so styles and param matter only on the call that really
// creates it. Callers can therefore use it freely as "make sure it is there" and then send the
// child its new values.
FrameId CreateChild(const SkillImageRecord &r, u32 child, u32 styles = CHILD_STYLES, void *param = nullptr) {
    if (const FrameId existing = Child(r, child))
        return existing;
    const FrameId f = FrameCreate(r.frameId, styles, (i32)child, SkillImageEffectGetProc(child), param, nullptr);
    FrameSetLayer(f, (i32)SkillImageEffectGetLayer(child));
    FrameSetMouseFlags(f, 0, 0xFFFFFFFF);
    return f;
}

void DestroyChild(const SkillImageRecord &r, u32 child) {
    if (const FrameId f = Child(r, child))
        FrameDestroy(f);
}

// Safe to repeat with the same value: a present child is kept as it is, and removing an absent one
// does nothing.
void Toggle(const SkillImageRecord &r, u32 child, u32 on) {
    if (on)
        CreateChild(r, child);
    else
        DestroyChild(r, child);
}

bool Shown(FrameId f) {
    return f && FrameIsShown(f);
}

// The veil, the sweep and the pulse share the icon: the first present of
// them shows; the adrenaline fill shows beside the sweep only. The highlight
// shows only over an icon that nothing else covers.
void SkillImageUpdateOverlays(SkillImageRecord *r) {
    const u32 order[3] = {SKILL_IMAGE_CHILD_UNUSABLE, SKILL_IMAGE_CHILD_RECHARGE, SKILL_IMAGE_CHILD_PULSE};
    // SKILL_IMAGE_CHILDREN stands for "none of them present".
    u32 shown = SKILL_IMAGE_CHILDREN;
    for (u32 child : order) {
        const FrameId f = Child(*r, child);
        if (!f)
            continue;
        if (shown == SKILL_IMAGE_CHILDREN)
            shown = child;
        // A later child is hidden, not destroyed. With both the veil and the sweep present only
        // the veil shows, and once the veil is destroyed the next update shows the sweep again.
        FrameShow(f, shown == child);
    }
    // So the fill shows when the sweep is the one on top or when none of the three is present.
    if (const FrameId fill = Child(*r, SKILL_IMAGE_CHILD_ADRENALINE))
        FrameShow(fill, shown != SKILL_IMAGE_CHILD_UNUSABLE && shown != SKILL_IMAGE_CHILD_PULSE);
    // Stays 0 when there is no requirements child to ask.
    u32 failed = 0;
    if (const FrameId marks = Child(*r, SKILL_IMAGE_CHILD_REQUIREMENTS))
        FrameSendMessage(marks, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
    const bool covered = shown != SKILL_IMAGE_CHILDREN || Shown(Child(*r, SKILL_IMAGE_CHILD_ADRENALINE));
    // The highlight is created and destroyed instead of hidden, so anything that changes the
    // covering children or the failed state has to run this method again for it to follow.
    Toggle(*r, SKILL_IMAGE_CHILD_HIGHLIGHT, r->highlight && !covered && !failed);
}

// --- Requirements ----------------------------------------------------------------------------

const ConstSkill *Row(const SkillImageRecord &r) {
    return r.skillId ? ConstSkillGetData(r.skillId) : nullptr;
}

// The combo link a skill provides: by the combo state it leaves, else by type.
u32 ProvidedComboLink(const ConstSkill *row) {
    if (!row)
        return SKILL_IMAGE_COMBO_LINK_NONE;
    switch (row->comboState) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 0;
    }
    switch (row->type) {
    case 4:
        return 4;
    case 6:
        return 3;
    case 25:
        return 5;
    }
    return SKILL_IMAGE_COMBO_LINK_NONE;
}

// The combo bits the current target satisfies: its combo state and two of
// its state flags, for a valid target of allegiance 2 or 3 only.
u32 TargetComboBits() {
    const u32 target = AvSelectGetTarget();
    if (!target || !AvValidate(target))
        return 0;
    const u32 allegiance = AvGetAllegiance(target);
    if (allegiance != 2 && allegiance != 3)
        return 0;
    u32 bits = 0;
    // Marker 1 satisfies bit 0x2, marker 2 bit 0x4 and marker 3 bit 0x1, the same pairing as in
    // the order table of SkillImageEvalComboLink.
    switch (AvGetMarker(target)) {
    case 1:
        bits |= 0x2;
        break;
    case 2:
        bits |= 0x4;
        break;
    case 3:
        bits |= 0x1;
        break;
    }
    const u32 flags = AvGetCharFlags(target);
    if (flags & 0x80)
        bits |= 0x8;
    if (flags & 0x800)
        bits |= 0x10;
    return bits;
}

// The required combo link shown on the controlled character's skills: the
// first requirement bit in the order 0x2, 0x4, 0x1, 0x8, 0x10.
void SkillImageEvalComboLink(const SkillImageRecord &r, u32 *comboLink, u32 *failed) {
    *comboLink = SKILL_IMAGE_COMBO_LINK_NONE;
    *failed = 0;
    const ConstSkill *row = Row(r);
    // Combo requirements are judged against the player's own target, so they are left out for any
    // agent other than the controlled one.
    if (!r.agentId || r.agentId != CharCliAgentGetControlled() || !row || !(row->comboRequired & 0x1F))
        return;
    const u32 required = row->comboRequired & 0x1F;
    // Each pair is a requirement bit and its link number. Only the first match is shown, but the
    // verdict covers all required bits: for 0x12 the link is 1, and a target that satisfies just
    // 0x2 still fails because 0x10 is left over.
    const u32 order[5][2] = {{0x2, 1}, {0x4, 2}, {0x1, 0}, {0x8, 3}, {0x10, 4}};
    for (const auto &o : order) {
        if (required & o[0]) {
            *comboLink = o[1];
            break;
        }
    }
    *failed = (required & ~TargetComboBits()) ? 1 : 0;
}

// The weapon bit of the item an agent holds in its weapon slot (0 none).
u32 HeldWeaponBit(u32 agentId) {
    // Slot 0 is the weapon slot; OnUiMessage filters the equipment messages by the same slot.
    const u32 inventory = GmItemGetAgentInventory(agentId);
    const u32 item = inventory ? ItemCliGetEquippedItem(inventory, 0, nullptr) : 0;
    if (!item || !ItemCliValidate(item))
        return 0;
    switch (ItemCliGetData(item)->type) {
    case 2:
        return 0x1;
    case 5:
        return 0x2;
    case 15:
        return 0x10;
    case 22:
    case 26:
        return 0x4;
    case 27:
        return 0x80;
    case 32:
        return 0x8;
    case 35:
        return 0x20;
    case 36:
        return 0x40;
    }
    return 0;
}

// The weapon type a skill asks for, and whether the agent's weapon fails it.
void SkillImageEvalWeaponType(const SkillImageRecord &r, u32 *weaponType, u32 *failed) {
    *weaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
    *failed = 0;
    const ConstSkill *row = Row(r);
    if (!r.agentId || !row || !row->weaponRequired)
        return;
    const u32 bits = row->weaponRequired;
    // The two groups are tested before single bits, since a whole group has its own weapon type
    // number. 0xB9 is 0x80, 0x20, 0x10, 0x8 and 0x1 together; 0x46 is 0x40, 0x4 and 0x2.
    if ((bits & 0xB9) == 0xB9) {
        *weaponType = 4;
    } else if ((bits & 0x46) == 0x46) {
        *weaponType = 5;
    } else {
        // Pairs of a weapon bit and its type number; the first match is displayed. For bits 0x9
        // the type is 0, yet a held weapon of bit 0x8 passes as well, because the check below uses
        // the full mask.
        const u32 order[7][2] = {{0x1, 0}, {0x2, 1}, {0x8, 2}, {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8}};
        for (const auto &o : order) {
            if (bits & o[0]) {
                *weaponType = o[1];
                break;
            }
        }
    }
    // An observer gets the type without a failure.
    if (*weaponType != SKILL_STIPULATIONS_WEAPON_TYPES && !MissionCliIsObserver())
        *failed = (HeldWeaponBit(r.agentId) & bits) ? 0 : 1;
}

// Works out the marks from the skill, the agent, the target and the held weapon, and keeps the
// requirements child only while there is something to mark. It has to run after any change to one
// of those inputs.
void SkillImageUpdateRequirements(SkillImageRecord *r) {
    SkillImageRequirements marks = {ProvidedComboLink(Row(*r)), 0, 0, 0};
    u32 comboFailed, weaponFailed;
    SkillImageEvalComboLink(*r, &marks.requiredComboLink, &comboFailed);
    SkillImageEvalWeaponType(*r, &marks.requiredWeaponType, &weaponFailed);
    // Images with this style show a requirement only when it fails. Others show the required combo
    // link whether or not it is met, never the weapon type, and never report a failure.
    if (FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)) {
        if (!comboFailed)
            marks.requiredComboLink = SKILL_IMAGE_COMBO_LINK_NONE;
        if (!weaponFailed)
            marks.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
        marks.requirementsFailed = comboFailed | weaponFailed;
    } else {
        marks.requiredWeaponType = SKILL_STIPULATIONS_WEAPON_TYPES;
        marks.requirementsFailed = 0;
    }
    if (marks.providedComboLink == SKILL_IMAGE_COMBO_LINK_NONE &&
        marks.requiredComboLink == SKILL_IMAGE_COMBO_LINK_NONE &&
        marks.requiredWeaponType == SKILL_STIPULATIONS_WEAPON_TYPES) {
        DestroyChild(*r, SKILL_IMAGE_CHILD_REQUIREMENTS);
        // The overlays are updated here too, because a removed child no longer reports a failure
        // that held the highlight back.
        SkillImageUpdateOverlays(r);
        return;
    }
    const FrameId child = CreateChild(*r, SKILL_IMAGE_CHILD_REQUIREMENTS);
    u32 changed = 0;
    FrameSendMessage(child, SKILL_IMAGE_REQUIREMENTS_MSG_SET, &marks, &changed);
    // The highlight depends on the child's failed state, so the overlays follow when the marks
    // changed.
    if (changed)
        SkillImageUpdateOverlays(r);
}

// --- Icon ------------------------------------------------------------------------------------

u32 SkillImageGetDurationColor(const SkillImageRecord &r) {
    const ConstSkill *row = Row(r);
    if (!row)
        return 0xFFFFFFFF;
    // Without the type frame style every skill gets the same colour; with it the colours follow
    // the same type and profession split as ChooseCell.
    if (!FrameTestStyles(r.frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return 0xFFC3C1BB;
    switch (row->type) {
    case 4:
        return 0xFFE93DB5;
    case 6:
        return row->profession == 10 ? 0xFFBE9F49 : 0xFFA8D438;
    case 8:
        return 0xFFDFB13E;
    }
    return 0xFF4E9C49;
}

// Gives an index into sm_iconGeosets: an even base by kind, plus 1 for elite. An elite skill of
// type 6 and profession 10 gives 10 + 1 = 11 when the type frame style is set, and 8 + 1 = 9 when
// it is not.
u32 ChooseCell(const SkillImageRecord &r) {
    const ConstSkill *row = Row(r);
    if (!row)
        return CELL_EMPTY;
    const u32 elite = (row->flags & SKILLFLAG_ELITE) ? 1 : 0;
    if (!FrameTestStyles(r.frameId, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME))
        return CELL_EMPTY + elite;
    switch (row->type) {
    case 4:
        return 4 + elite;
    case 6:
        return (row->profession == 10 ? 10 : 2) + elite;
    case 8:
        return 0 + elite;
    }
    return 6 + elite;
}

// Forgets the built icon, so that SkillImageBuildIconModel makes it anew from the current skill
// and grey state. The layer is cleared as well, since the released model was added to it.
void DropModel(SkillImageRecord *r) {
    if (r->iconModel)
        GrModelRelease(r->iconModel);
    r->iconModel = nullptr;
    if (r->material)
        GrMaterialRelease(r->material);
    r->material = nullptr;
    FrameClearContentLayers(r->frameId, 1u << ICON_LAYER);
}

// Builds only what is missing, so repeated calls cost little. The material has to come first
// because the model is created from it.
void SkillImageBuildIconModel(SkillImageRecord *r) {
    if (!r->material) {
        if (r->m_skillIconFileId) {
            HGrTexture icon = nullptr;
            // GetTexture requires a referenced record; SetSkill took that reference. This call
            // also makes the icon the most recently used one, so the cache's age order follows
            // icons that are really built, not just assigned.
            Cache()->GetTexture(r->m_skillIconFileId, &icon);
            r->material = SkillImageMakeMaterial(icon, r->desaturated != 0);
            // Only the duplicate goes back here. The reference in the cache is kept until the
            // skill changes or the image is destroyed.
            HandleRelease(icon);
        } else {
            // No skill, or a skill without an icon file: the empty slot's icon.
            r->material = (HGrMaterial)HandleDuplicate(r->desaturated ? sm_emptySkillDesaturatedMaterial
                                                                      : sm_emptySkillMaterial);
        }
    }
    if (!r->iconModel) {
        const void *geometry = sm_iconGeosets[ChooseCell(*r)];
        r->iconModel = GrModelCreate(1, &geometry, &r->material, nullptr, nullptr);
        if (!r->iconModel)
            AssertFail("iconModel", __FILE__, __LINE__);
        GrModelSetLayer(r->iconModel, MODEL_LAYER);
    }
}

void Paint(SkillImageRecord *r, const FrameMsgPaint &paint) {
    // Paint is also asked for other layers; the mask for the icon is 1 << 5, or 0x20, the same bit
    // DropModel clears.
    if (!(paint.layers & (1u << ICON_LAYER)))
        return;
    SkillImageBuildIconModel(r);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The geosets are unit quads, so scaling by the frame's size fits the icon to any image: a 48
    // x 48 frame stretches the corner (1, 1) to (48, 48).
    GrTransformScale(GR_TRANSFORM_WORLD, {paint.width, paint.height, 1});
    GrModelSetWorldTransform(r->iconModel, 0);
    FrameAddModels(r->frameId, 1, &r->iconModel, ICON_LAYER);
    // The icon's file not downloaded yet: the waiting mark until it is.
    u32 fileId = r->m_skillIconFileId;
    if (fileId && !FileExists(nullptr, fileId, 0) && !Child(*r, SKILL_IMAGE_CHILD_PENDING))
        CreateChild(*r, SKILL_IMAGE_CHILD_PENDING, CHILD_STYLES, &fileId);
}

// A new skill: the old icon's reference goes, the new icon's is taken (its
// texture only when the image paints). Ids from the server at or above
// CONST_SKILLS show the empty slot.
void SetSkill(SkillImageRecord *r, u32 skillId) {
    if (skillId >= CONST_SKILLS) {
        LOG_MSG_ONCE(2, "SkillImage: skill id %u is not below %u; the image shows no skill", skillId, CONST_SKILLS);
        // Id 0 leads through the normal path below, so an image that already shows no skill
        // returns early.
        skillId = 0;
    }
    if (skillId == r->skillId)
        return;
    r->skillId = skillId;
    DropModel(r);
    // The waiting mark belongs to the old icon's file; Paint creates a new one if the new file is
    // missing too.
    DestroyChild(*r, SKILL_IMAGE_CHILD_PENDING);
    if (r->m_skillIconFileId) {
        // The release may come before the new AddRef because the cache keeps unreferenced
        // textures: a new skill with the same icon file finds it still loaded.
        Cache()->Release(r->m_skillIconFileId);
        r->m_skillIconFileId = 0;
    }
    if (skillId) {
        // May be 0 for a skill without an icon file; then no reference is taken and the image
        // shows the empty slot's icon.
        r->m_skillIconFileId = UiSkillGetIconFileId(skillId);
        if (r->m_skillIconFileId)
            Cache()->AddRef(r->m_skillIconFileId, nullptr);
    }
    // A running duration bar survives the change of skill, so it has to be given the new skill's
    // colour.
    if (const FrameId duration = Child(*r, SKILL_IMAGE_CHILD_DURATION)) {
        u32 color = SkillImageGetDurationColor(*r);
        FrameSendMessage(duration, SKILL_IMAGE_DURATION_MSG_SET_COLOR, &color, nullptr);
    }
    SkillImageUpdateRequirements(r);
}

// --- Messages --------------------------------------------------------------------------------

SkillImageTime TimeOf(const void *msg) {
    return msg ? *(const SkillImageTime *)msg : SkillImageTime{0, 0};
}

void SetAdrenaline(SkillImageRecord *r, const void *msg) {
    const SkillImageAdrenaline a = msg ? *(const SkillImageAdrenaline *)msg : SkillImageAdrenaline{0, 0};
    // The fill exists only while adrenaline is still short. A null message reads as 0 of 0 and
    // ends here too, before the division below.
    if (a.current >= a.required) {
        DestroyChild(*r, SKILL_IMAGE_CHILD_ADRENALINE);
    } else {
        const FrameId fill = CreateChild(*r, SKILL_IMAGE_CHILD_ADRENALINE);
        // For example, 25 of 100 fills the icon to 0.25.
        const float fraction = (float)a.current / (float)a.required;
        FrameSendMessage(fill, SKILL_IMAGE_ADRENALINE_MSG_SET_FILL, (void *)&fraction, nullptr);
    }
    SkillImageUpdateOverlays(r);
}

void SetDuration(SkillImageRecord *r, const void *msg) {
    const SkillImageTime time = TimeOf(msg);
    // No time left ends the bar. The overlays are not updated because the duration bar takes no
    // part in choosing what covers the icon.
    if (!(time.remaining > 0)) {
        DestroyChild(*r, SKILL_IMAGE_CHILD_DURATION);
        return;
    }
    const FrameId bar = CreateChild(*r, SKILL_IMAGE_CHILD_DURATION);
    u32 color = SkillImageGetDurationColor(*r);
    // Sent every time, since a child just created has no colour from this image yet.
    FrameSendMessage(bar, SKILL_IMAGE_DURATION_MSG_SET_COLOR, &color, nullptr);
    FrameSendMessage(bar, SKILL_IMAGE_DURATION_MSG_SET_TIME, (void *)&time, nullptr);
}

void SetRecharge(SkillImageRecord *r, const void *msg) {
    const SkillImageTime time = TimeOf(msg);
    if (!(time.remaining > 0)) {
        DestroyChild(*r, SKILL_IMAGE_CHILD_RECHARGE);
        SkillImageUpdateOverlays(r);
        return;
    }
    // A sweep that is already running is reused and simply started again with the new time.
    const FrameId sweep = CreateChild(*r, SKILL_IMAGE_CHILD_RECHARGE);
    SkillImageUpdateOverlays(r);
    // Sent even when the veil hides the sweep, so the sweep has its time when the veil goes.
    FrameSendMessage(sweep, SKILL_IMAGE_RECHARGE_MSG_START, (void *)&time, nullptr);
}

void SetHotKey(SkillImageRecord *r, u32 key) {
    if (!(key <= GM_CTL_SKILL_IMAGE_KEYS))
        AssertFail("key <= KEYS", __FILE__, __LINE__);
    // The value one past the last key means "no hot key", which is why the assertion above allows
    // equality.
    if (key == GM_CTL_SKILL_IMAGE_KEYS) {
        DestroyChild(*r, SKILL_IMAGE_CHILD_HOT_KEY);
        return;
    }
    const FrameId glyph = CreateChild(*r, SKILL_IMAGE_CHILD_HOT_KEY, HOT_KEY_STYLES);
    // The key travels as the pointer's value itself, not as a pointer to it.
    FrameSendMessage(glyph, SKILL_IMAGE_HOT_KEY_MSG_SET_KEY, (void *)(unsigned_ptr)key, nullptr);
}

// Works before the first paint as well, since it builds the icon on demand. The answer is a clone,
// so a later DropModel on this image releases only the image's own model, and the rectangle names
// the unit quad that CellGeoset lays out.
void GetModel(SkillImageRecord *r, void *out) {
    SkillImageBuildIconModel(r);
    if (!out)
        AssertFail("iconModel", __FILE__, __LINE__);
    SkillImageModel *answer = (SkillImageModel *)out;
    answer->model = GrModelClone(r->iconModel);
    answer->rect[0] = answer->rect[1] = 0;
    answer->rect[2] = answer->rect[3] = 1;
}

// Own messages (70 to 87); false for any other id.
bool OnControlMessage(SkillImageRecord *r, u32 msgId, void *msg, void *out) {
    // Several messages carry a plain value in the msg pointer; those with a structure ignore this
    // and read msg as a pointer.
    const u32 value = FrameMsgValue(msg);
    switch (msgId) {
    case GM_CTL_SKILL_IMAGE_MSG_CAPTURE_FLASH:
        // CreateChild would return a flash that is still there, so the old one has to go first.
        DestroyChild(*r, SKILL_IMAGE_CHILD_CAPTURE); // a new capture starts the flash again
        CreateChild(*r, SKILL_IMAGE_CHILD_CAPTURE);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_GET_MODEL:
        GetModel(r, out);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_AGENT:
        if (value != r->agentId) {
            r->agentId = value;
            SkillImageUpdateRequirements(r);
        }
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE:
        SetAdrenaline(r, msg);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DECAY:
        if (!msg)
            AssertFail("msg", __FILE__, __LINE__);
        // Decay only matters to an existing fill; without one the message is dropped, not stored
        // for later.
        if (const FrameId fill = Child(*r, SKILL_IMAGE_CHILD_ADRENALINE))
            FrameSendMessage(fill, SKILL_IMAGE_ADRENALINE_MSG_SET_DECAY, msg, nullptr);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_FLAG_MARK:
        Toggle(*r, SKILL_IMAGE_CHILD_FLAG_MARK, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED:
        // Both sides are reduced to true or false, so a value of 2 over a stored 1 does not
        // rebuild the icon.
        if ((value != 0) != (r->desaturated != 0)) {
            r->desaturated = value != 0;
            DropModel(r);
        }
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_DURATION:
        SetDuration(r, msg);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE:
        Toggle(*r, SKILL_IMAGE_CHILD_UNUSABLE, value);
        // The veil and the pulse compete for the icon, so their toggles are followed by an overlay
        // update; marks such as the glow or the outline do not need one.
        SkillImageUpdateOverlays(r);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_OVERLAY:
        Toggle(*r, SKILL_IMAGE_CHILD_OVERLAY, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY:
        SetHotKey(r, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_GLOW:
        Toggle(*r, SKILL_IMAGE_CHILD_GLOW, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_PULSE:
        Toggle(*r, SKILL_IMAGE_CHILD_PULSE, value);
        SkillImageUpdateOverlays(r);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_MARK:
        Toggle(*r, SKILL_IMAGE_CHILD_ACTIVE_MARK, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE:
        SetRecharge(r, msg);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE:
        Toggle(*r, SKILL_IMAGE_CHILD_OUTLINE, value);
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT:
        if ((value != 0) != (r->highlight != 0)) {
            r->highlight = value != 0;
            SkillImageUpdateOverlays(r);
        }
        return true;
    case GM_CTL_SKILL_IMAGE_MSG_SET_SKILL:
        SetSkill(r, value);
        return true;
    }
    return false;
}

// The UI messages an image that warns of failed requirements follows.
constexpr u32 WATCHED[] = {UI_MSG_CHAR_STATUS_CHANGED, UI_MSG_AGENT_MARKER, UI_MSG_TARGET_CHANGED,
                           UI_MSG_ITEM_EQUIPPED, UI_MSG_ITEM_UNEQUIPPED};

// Reached only by images with the warning style, because OnCreate subscribes no others. Each case
// filters out events that cannot change the verdict before evaluating again.
void OnUiMessage(SkillImageRecord *r, u32 msgId, const void *msg) {
    if (!FrameTestStyles(r->frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
        AssertFail("FrameTestStyles(m_frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)", __FILE__,
                   __LINE__);
    switch (msgId) {
    case UI_MSG_CHAR_STATUS_CHANGED:
        // Another character's status has no bearing on the combo check, which looks at the current
        // target only.
        if (msg && ((const AvCharStatusMsg *)msg)->agentId == AvSelectGetTarget())
            SkillImageUpdateRequirements(r);
        break;
    case UI_MSG_AGENT_MARKER:
    case UI_MSG_TARGET_CHANGED:
        SkillImageUpdateRequirements(r);
        break;
    case UI_MSG_ITEM_EQUIPPED:
    case UI_MSG_ITEM_UNEQUIPPED: {
        // {inventory, item, equipment slot, ...}: the agent's weapon slot.
        const u32 *words = (const u32 *)msg;
        // Both the inventory and slot 0 must match, since HeldWeaponBit reads nothing else; other
        // agents' items and other slots are ignored.
        if (r->agentId && words && words[0] == GmItemGetAgentInventory(r->agentId) && words[2] == 0)
            SkillImageUpdateRequirements(r);
        break;
    }
    }
}

void OnCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    // The parentheses zero every field, so a new image has no skill, agent, icon reference or
    // model, and looks like an empty slot until a skill is set.
    SkillImageRecord *r = new SkillImageRecord();
    r->frameId = hdr.frameId;
    *hdr.param = (unsigned_ptr)r;
    SkillImageUpdateRequirements(r);
    if (FrameTestStyles(hdr.frameId, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS))
        for (u32 id : WATCHED)
            FrameSubscribe(hdr.frameId, id);
}

// Releases what DropModel would, without clearing a layer of a frame that is going away. The
// icon's reference must be returned, or the cache could never trim that texture and would assert
// at its destruction.
void OnDestroy(const FrameMsgHdr &hdr) {
    SkillImageRecord *r = Record(hdr);
    if (r->iconModel)
        GrModelRelease(r->iconModel);
    if (r->material)
        GrMaterialRelease(r->material);
    if (r->m_skillIconFileId)
        Cache()->Release(r->m_skillIconFileId);
    delete r;
    *hdr.param = 0;
}

// Class messages are handled without a record. Cases that break still go on to FrameDefProc, while
// those that return keep the message to themselves.
int Proc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        ClassRegister();
        break;
    case FRAME_MSG_CLASS_UNREGISTER:
        ClassUnregister();
        break;
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_PAINT:
        Paint(Record(hdr), *(const FrameMsgPaint *)msg);
        break;
    case FRAME_MSG_LAYOUT: {
        // The default layout runs first and its result is what the caller gets; the hot key glyph
        // is placed afterwards in the bottom right corner.
        const int result = FrameDefProc(hdr, msg, out);
        if (const FrameId glyph = Child(*Record(hdr), SKILL_IMAGE_CHILD_HOT_KEY)) {
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            // Turns the frame's rectangle into local coordinates: {10, 20, 58, 68} becomes {0, 0,
            // 48, 48}.
            MathRect margins = {0, 0, layout.frameRect[2] - layout.frameRect[0],
                                layout.frameRect[3] - layout.frameRect[1]};
            FramePlace(glyph, HOT_KEY_PLACEMENT, &margins, nullptr);
        }
        return result;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.childCode == (i32)SKILL_IMAGE_CHILD_RECHARGE && notify.notifyId == SKILL_IMAGE_NOTIFY_RECHARGED) {
            SkillImageRecord *r = Record(hdr);
            // The sweep has announced its end. Removing it here lets a waiting pulse or the
            // highlight show at the update that follows.
            DestroyChild(*r, SKILL_IMAGE_CHILD_RECHARGE);
            SkillImageUpdateOverlays(r);
            return 0;
        }
        break;
    }
    case FRAME_MSG_PREPAINT:
        return 0; // no background: the icon is the image's look
    default:
        // UI messages are tested first and always end here, so the range check for the control's
        // own messages must stay below. An unknown id in the latter range falls through to
        // FrameDefProc.
        if (hdr.msgId >= FRAME_MSG_UI) {
            OnUiMessage(Record(hdr), hdr.msgId, msg);
            return 0;
        }
        if (hdr.msgId >= FRAME_MSG_EX && OnControlMessage(Record(hdr), hdr.msgId, msg, out))
            return 0;
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

} // namespace skill_image

int SkillImageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return skill_image::Proc(hdr, msg, out);
}

namespace Controls::SkillImage {

// Builds a standalone quad model showing textureRect, given as {u0, v0, u1, v1}, of a material.
// Unlike the icon geosets, position and size are written into the vertices: position (10, 20) with
// size (48, 48) gives corners (10, 20) and (58, 68).
HGrModel CreateMaterialQuad(const float textureRect[4], HGrMaterial material, const MathVec2 &position,
                            const MathVec2 &size) {
    if (!material)
        AssertFail("material", __FILE__, __LINE__);
    const float x0 = position.x, y0 = position.y, x1 = position.x + size.x, y1 = position.y + size.y;
    const float u0 = textureRect[0], v0 = textureRect[1], u1 = textureRect[2], v1 = textureRect[3];
    // As in CellGeoset, y runs upwards and v downwards, so the lower vertices take v1.
    const FrameModelVertex vertices[4] = {
        {x0, y0, 0, u0, v1}, {x1, y0, 0, u1, v1}, {x0, y1, 0, u0, v0}, {x1, y1, 0, u1, v0}};
    static const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset geoset = GrGeosetCreate(4, FRAME_MODEL_FVF, vertices, 6, indices, 0);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local geoset handle is not needed once the model has been created; the caller's material
    // handle is left alone.
    HandleRelease(geoset);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    GrModelSetLayer(model, skill_image::MODEL_LAYER);
    // The vertices already hold their final position, so the model gets the identity and not
    // whatever world transform was set before.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    return model;
}

} // namespace Controls::SkillImage
