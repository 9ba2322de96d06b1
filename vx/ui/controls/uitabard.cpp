// The tabard table and the tabard control.
#include "vx/ui/controls/uitabard.h"

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/hash.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameint.h"
#include "engine/frame/framemouse.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "vx/composite/compositetexture.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/uiart.h"

// Shares one reference-counted entry, and one material, among tabard controls whose keys are equal
// byte for byte, and draws it in a 1:2 rectangle. A control builds a key from its frame styles and
// emblem, acquires an id for it and releases that id when the look changes or the control goes.
// Painting runs from control to id to entry, whose material is built when first asked for. The
// table is one static shared by all controls, so each acquire must be matched by one release; the
// last one frees id, material and entry.
struct UiTabardEntry {
    UiTabardKey key;
    CHashLink link;
    u32 m_refCount = 0;
    HGrMaterial material = nullptr;
    u32 tabardId = 0;
};

namespace {

constexpr u32 ID_GROWTH = 64;
constexpr u32 DRAW_LAYER = 5;
// Layer 5 gives bit 0x20, which OnPaint looks for in the message's layer mask.
constexpr u32 PAINT_FLAG = 1u << DRAW_LAYER;
constexpr float MAX_WIDTH = 64.0f;
constexpr u32 OVERLAY_TEXTURE_FLAGS = 16;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 STAGE_FLAGS = 0x800;

// Ids name entries; id 0 is reserved (its slot always null), and freed ids
// are used again last-in first-out.
class CTabardIdMgr {
public:
    // The null added here takes index 0, so the first id handed out is 1 and a control can use 0
    // for no tabard.
    CTabardIdMgr() : m_refArray(ID_GROWTH), m_freeIds(ID_GROWTH) { ArrayAdd(m_refArray, (UiTabardEntry *)nullptr); }

    // Takes from the free stack before growing the array. With ids 1 to 3 live, freeing 1 and then
    // 3 makes the next calls return 3, 1 and then 4.
    u32 New(UiTabardEntry *entry) {
        u32 id;
        if (m_freeIds.Count()) {
            id = m_freeIds.Top();
            ArrayTruncate(m_freeIds, m_freeIds.Count() - 1);
            m_refArray[id] = entry;
        } else {
            id = ArrayAdd(m_refArray, entry);
        }
        return id;
    }
    // The null slot marks the id as free. A second Free of the same id trips the assert; stacked
    // twice, the id would be given to two entries.
    void Free(u32 index) {
        if (!(index < m_refArray.Count()))
            AssertFail("index < m_refArray.Count()", __FILE__, __LINE__);
        if (!m_refArray[index])
            AssertFail("m_refArray[index]", __FILE__, __LINE__);
        m_refArray[index] = nullptr;
        ArrayAdd(m_freeIds, index);
    }
    // The range test must come first, since the slot may be read only inside the array. Id 0 is in
    // range but fails on its null slot.
    bool Validate(u32 id) const { return id < m_refArray.Count() && m_refArray[id]; }
    UiTabardEntry *Get(u32 id) const { return m_refArray[id]; }

private:
    CArray<UiTabardEntry *> m_refArray;
    CArray<u32> m_freeIds;
};

class CTabardTable {
public:
    CTabardTable() : m_hash(&UiTabardEntry::link) {}
    // Deleting an entry unlinks it from the hash, which moves Head on and ends the loop.
    ~CTabardTable() {
        // At exit the renderer may be gone: the entries go without their
        // materials.
        while (UiTabardEntry *entry = m_hash.Head())
            delete entry;
    }

    CHash<UiTabardEntry> m_hash;
    CTabardIdMgr m_idMgr;
    // Changes only when an entry is created or destroyed, so it counts different looks, not
    // controls.
    u32 m_live = 0;
};

CTabardTable s_tabards;

u32 KeyHash(const UiTabardKey &key) {
    return HashBytes(&key, sizeof(key));
}

// With the overlay it first tries one pass of two stages, kept only if the device validates it.
// Without the overlay, or when that fails, it uses the plain layered material.
HGrMaterial BuildMaterial(const UiTabardKey &key) {
    const u32 resolution = (key.flags & UI_TABARD_KEY_LOW_RES) ? COMPOSITE_RESOLUTION_HALF : COMPOSITE_RESOLUTION_FULL;
    HGrTexture emblem = CompositeCreateEmblemTexture(resolution);
    CompositeSetEmblem(emblem, resolution, (key.flags & UI_TABARD_KEY_NO_EMBLEM) ? nullptr : &key.emblem, key.value);
    GrTextureUnpackAlpha(emblem, 1);
    HGrMaterial material = nullptr;
    HGrTexture textures[2] = {emblem, nullptr};
    u32 layers = 1;
    if (key.flags & UI_TABARD_KEY_OVERLAY) {
        textures[1] = GrTextureCreateFromFile(UiArtName(UI_TABARD_OVERLAY_FILE), OVERLAY_TEXTURE_FLAGS);
        layers = 2;
        const u32 bufferOp = 7, stageCount = 2;
        const u32 texArgs[2] = {3, 3};
        const u32 colorOps[2] = {0, 13}, alphaOps[2] = {0, 13};
        const u32 texFlags[2] = {STAGE_FLAGS, STAGE_FLAGS};
        material = GrMaterialCreateFromPasses(1, &bufferOp, &stageCount, 2, texArgs, textures, colorOps, alphaOps,
                                              texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            GrMaterialRelease(material);
            material = nullptr;
        }
    }
    // Layers is 1 here without the overlay and 2 when the pass material failed.
    if (!material) {
        const u32 texOps[2] = {7, 13};
        const u32 texFlags[2] = {STAGE_FLAGS, STAGE_FLAGS};
        material = GrMaterialCreate(layers, textures, texOps, texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    }
    if (!material)
        AssertFail("material", __FILE__, __LINE__);
    // The textures are let go only after both attempts, because the second one uses them again.
    // The null slot of a tabard without overlay is skipped.
    for (HGrTexture texture : textures)
        if (texture)
            GrTextureRelease(texture);
    return material;
}

class UiTabardCtl : public UiCtlBase {
public:
    // The own-guild style wins over the create parameter. Without that style, a null parameter
    // sets no look here and leaves it to TABARD_MSG_SET.
    void OnCreate(void *createParam) override {
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        if (FrameTestStyles(m_frameId, 0xFFFFFFFF) & UI_TABARD_STYLE_OWN_GUILD) {
            FrameSubscribe(m_frameId, UI_MSG_GUILD_NOTICE);
            SetOwnGuild();
        } else if (createParam) {
            const UiTabardSet &set = *(const UiTabardSet *)createParam;
            Set(set.value, set.emblem);
        }
    }
    void OnDestroy() override {
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = 0;
    }
    void OnPaint(const FrameMsgPaint *paint) override {
        // The size test also keeps a zero height away from the division in UiTabardDrawRect.
        if (!m_tabardId || !(paint->layers & PAINT_FLAG) || paint->width <= 0 || paint->height <= 0)
            return;
        const MathRect r = UiTabardDrawRect(paint->width, paint->height);
        const float rect[4] = {r.x0, r.y0, r.x1, r.y1};
        HGrMaterial material = UiTabardGetMaterial(m_frameId);
        HGrModel model = nullptr;
        FrameAddTexture(m_frameId, rect, material, MathVec2{1, 1}, MathVec2{0, 0}, DRAW_LAYER, &model);
        // Balances the duplicate handle from UiTabardGetMaterial; the entry keeps its own.
        GrMaterialRelease(material);
        if (model) {
            // A quarter turn of the texture.
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            // Starting from identity keeps the turn independent of the caller's texture transform,
            // which the pop brings back once the model is set.
            GrTransformIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformMultiplyRigid(GR_TRANSFORM_TEXTURE, {0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0});
            GrModelSetTextureTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
            HandleRelease(model);
        }
    }
    void OnMeasure(const FrameMsgMeasure *measure) override {
        FrameMsgMeasure *m = (FrameMsgMeasure *)measure;
        const MathVec2 size = UiTabardMeasure(m->availWidth, m->availHeight);
        m->size[0] = size.x;
        m->size[1] = size.y;
    }

    // OnOwnMessage relies on this filter: its else branch takes whatever is not TABARD_MSG_SET for
    // a guild notice.
    static bool OwnsMessage(u32 msgId) { return msgId == TABARD_MSG_SET || msgId == UI_MSG_GUILD_NOTICE; }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == TABARD_MSG_SET) {
            const UiTabardSet &set = *(const UiTabardSet *)msg;
            Set(set.value, set.emblem);
        } else {
            SetOwnGuild();
        }
        return 0;
    }

    void SetOwnGuild() {
        if (const GuildEmblem *emblem = GuildCliGetGuildEmblem(0))
            Set(0, emblem);
    }
    // Turns the arguments and the present frame styles into a key and moves the control's
    // reference to that key's entry. Styles are read here only, so a later style change takes
    // effect at the next call.
    void Set(u32 value, const GuildEmblem *emblem) {
        UiTabardKey key;
        // Keys are hashed and compared as raw memory, so leftover stack bytes would split equal
        // looks into separate entries.
        std::memset(&key, 0, sizeof(key));
        key.value = value;
        const u32 styles = FrameTestStyles(m_frameId, 0xFFFFFFFF);
        if (!emblem)
            key.flags |= UI_TABARD_KEY_NO_EMBLEM;
        if (styles & UI_TABARD_STYLE_OVERLAY)
            key.flags |= UI_TABARD_KEY_OVERLAY;
        if (styles & UI_TABARD_STYLE_LOW_RES)
            key.flags |= UI_TABARD_KEY_LOW_RES;
        if (emblem)
            key.emblem = *emblem;
        // The new look is held before the old one goes, so an entry both
        // share is never destroyed in between.
        const u32 id = UiTabardAcquire(key);
        if (m_tabardId)
            UiTabardRelease(m_tabardId);
        m_tabardId = id;
        FrameClearContent(m_frameId);
    }

    u32 m_tabardId;
};

} // namespace

// For two controls with the same key, the first call creates the entry with a count of 1; the
// second finds it, raises the count to 2 and returns the same id.
u32 UiTabardAcquire(const UiTabardKey &key) {
    const u32 hash = KeyHash(key);
    UiTabardEntry *entry =
        s_tabards.m_hash.HashFind(hash, [&](const UiTabardEntry *e) { return !std::memcmp(&e->key, &key, sizeof(key)); });
    if (!entry) {
        entry = new UiTabardEntry;
        entry->key = key;
        entry->tabardId = s_tabards.m_idMgr.New(entry);
        s_tabards.m_hash.HashAdd(entry, hash);
        ++s_tabards.m_live;
    }
    ++entry->m_refCount;
    return entry->tabardId;
}

UiTabardEntry *UiTabardGetEntry(u32 tabardId) {
    if (!s_tabards.m_idMgr.Validate(tabardId))
        AssertFail("m_idMgr.Validate(tabardId)", __FILE__, __LINE__);
    return s_tabards.m_idMgr.Get(tabardId);
}

void UiTabardRelease(u32 tabardId) {
    UiTabardEntry *entry = UiTabardGetEntry(tabardId);
    if (!entry->m_refCount)
        AssertFail("m_refCount", __FILE__, __LINE__);
    if (--entry->m_refCount)
        return;
    s_tabards.m_idMgr.Free(tabardId);
    // Null when no one ever asked for this look's material.
    if (entry->material)
        GrMaterialRelease(entry->material);
    --s_tabards.m_live;
    delete entry; // its link leaves the table
}

// The caller owns the returned handle and must release it. The entry's handle stays cached for
// other controls with the same look.
HGrMaterial UiTabardGetMaterial(FrameId control) {
    const u32 tabardId = IUiTabardGetControlId(control);
    if (!tabardId)
        AssertFail("m_tabardId", __FILE__, __LINE__);
    UiTabardEntry *entry = UiTabardGetEntry(tabardId);
    if (!entry->material)
        entry->material = BuildMaterial(entry->key);
    return (HGrMaterial)HandleDuplicate(entry->material);
}

// An offer of 100 by 90 is capped to 64 wide; the height of 128 exceeds 90, so the result is 45 by
// 90. An offer of 40 by 200 gives 40 by 80.
MathVec2 UiTabardMeasure(float width, float height) {
    float w = width < MAX_WIDTH ? width : MAX_WIDTH;
    float h = w * 2;
    if (h > height) {
        h = height;
        w = height / 2;
    }
    return {w, h};
}

// A 100 by 100 frame has a = 1, so the width share is 0.5 and the tabard is 50 by 100 at x 25. A
// 40 by 100 frame has a = 0.4, so the height share is 0.8 and it is 40 by 80 at y 10.
MathRect UiTabardDrawRect(float width, float height) {
    ASSERT(width > 0 && height > 0);
    const float a = width / height;
    const float wShare = a > 0.5f ? 0.5f / a : 1.0f;
    const float hShare = a > 0.5f ? 1.0f : 2.0f * a;
    const float w = width * wShare, h = height * hShare;
    const float x0 = (width - w) / 2, y0 = (height - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

int UiTabardProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<UiTabardCtl>(hdr, msg, out);
}

u32 IUiTabardGetRefCount(u32 tabardId) {
    return UiTabardGetEntry(tabardId)->m_refCount;
}

bool IUiTabardHasMaterial(u32 tabardId) {
    return UiTabardGetEntry(tabardId)->material != nullptr;
}

const UiTabardKey &IUiTabardGetKey(u32 tabardId) {
    return UiTabardGetEntry(tabardId)->key;
}

u32 IUiTabardGetLiveCount() {
    return s_tabards.m_live;
}

// Finds the control's instance by its procedure in the frame's class list. A frame without one
// yields 0, which UiTabardGetMaterial asserts against.
u32 IUiTabardGetControlId(FrameId control) {
    const CArray<FrameClass> &classes = IFrameFromId(control)->msg.m_classes;
    for (const FrameClass &c : classes)
        if (c.proc == UiTabardProc && c.param)
            return static_cast<UiTabardCtl *>((UiCtlBase *)c.param)->m_tabardId;
    return 0;
}
