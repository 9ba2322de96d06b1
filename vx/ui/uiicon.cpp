// Icon textures of the game windows and the composition of skill icons.
#include "vx/ui/uiicon.h"

#include <new>

#include "base/rtl/file.h"
#include "engine/frame/framedispatch.h"
#include "vx/composite/compositeui.h"
#include "vx/const/const.h"
#include "vx/ui/ui.h"

namespace {

// Image lists of icons: material arguments {format, texture op, arguments}.
constexpr u32 ICON_TEXOP = GR_TEXOP_BLEND;
constexpr u32 ICON_TEXARGS = 18;
constexpr u32 SKILL_FORMAT = GR_FORMAT_DXT1;
constexpr u32 PLAIN_FORMAT = GR_FORMAT_DXTL;
constexpr u32 PLAIN_TEXARGS = 0x100000;
constexpr u32 ICON_MATERIAL_FLAGS = 2;
constexpr ImgDims ICON_DIMS = {UI_ICON_DIM, UI_ICON_DIM};
constexpr ImgDims OVERLAY_ART_DIMS = {256, 128};
constexpr u32 PLACEHOLDER_TEXTURE_FLAGS = 0;

// Copy modes: 2 replaces the overlay layer of an image, 3 blends over it.
constexpr u32 COPY_REPLACE = FRAME_IMAGE_WRITE_LAYER;
// Both bits are set, so the write still goes to the overlay layer but is blended over what that
// layer already holds.
constexpr u32 COPY_BLEND = FRAME_IMAGE_WRITE_LAYER | FRAME_IMAGE_WRITE_BLT_FLAG;

// The disabled look: colours at a quarter of their saturation.
constexpr float DISABLED_SATURATION = 0.25f;

HGrTexture TextureFromFileId(u32 fileId, u32 flags) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

class ItemIconCache : public UiIconCache {
public:
    using UiIconCache::UiIconCache;

protected:
    HGrTexture LoadIcon(u32 itemId) override {
        ASSERT(itemId);
        return CompositeLoadItemUiTexture(itemId);
    }
};

class PvpItemIconCache : public UiIconCache {
public:
    using UiIconCache::UiIconCache;

protected:
    // The PvP index selects the table row, while the second half of the pair goes straight to the
    // dyeing loader. The same item therefore gets a separate texture, and a separate cache entry,
    // for each second value.
    HGrTexture LoadIconPair(u32 pvpIndex, u32 second) override {
        ASSERT(pvpIndex);
        const ConstItemPvpItem *row = ConstItemPvpGetItem(pvpIndex);
        return CompositeLoadUiTextureDyed(row->modelFileId, row->itemFlags, second, row->value);
    }
};

class UnlockIconCache : public UiIconCache {
public:
    using UiIconCache::UiIconCache;

protected:
    HGrTexture LoadIcon(u32 unlockIndex) override {
        ASSERT(unlockIndex);
        const ConstItemPvpUnlock *row = ConstItemPvpGetUnlock(unlockIndex);
        return CompositeLoadUiTextureByFlags(row->modelFileId, row->itemFlags);
    }
};

// Entries are keyed by skill, not by icon file, so two skills that share a file each hold an
// entry.
class SkillIconCache : public UiIconCache {
public:
    using UiIconCache::UiIconCache;

protected:
    HGrTexture LoadIcon(u32 skill) override {
        return TextureFromFileId(UiSkillGetIconFileId(skill), UI_ICON_TEXTURE_FLAGS);
    }
};

// The caches live for the whole run: built on first use and never destroyed,
// so no texture is released after the renderer went down at exit
// (UiIconShutdown empties them while it is up).
template <class T, u32 MAX_COUNT>
T &Keep() {
    // Placement new into static storage means no destructor is registered for exit. Each
    // combination of T and MAX_COUNT has its own storage, so a cache must be reached through its
    // one accessor below; calling Keep with another limit would build a second, separate cache.
    alignas(T) static u8 storage[sizeof(T)];
    static T *cache = new (storage) T(MAX_COUNT);
    return *cache;
}

ItemIconCache &ItemIcons() {
    return Keep<ItemIconCache, 54>();
}
PvpItemIconCache &PvpItemIcons() {
    return Keep<PvpItemIconCache, 54>();
}
UnlockIconCache &UnlockIcons() {
    return Keep<UnlockIconCache, 54>();
}
SkillIconCache &SkillIcons() {
    return Keep<SkillIconCache, 64>();
}

HFrameImageList s_overlaysSkills;
HGrTexture s_placeholder;

// Copies an overlay into the overlay layer of an image. The overlays are a
// one-layer list, so the overlay goes through an ARGB copy of its image.
// Screens that compose skill images make the overlays when they start;
// the first picture-file image of any other (the game view's effects) makes
// them here, and UiIconShutdown releases them alike.
void CopyOverlay(HFrameImageList list, u32 index, u32 overlay, u32 mode) {
    if (!s_overlaysSkills)
        UiIconCreateSkillOverlays();
    MathVec2 texDims, texPos;
    // The copy belongs to this function and is released once the list has been given it. The
    // dimensions and position are filled in by the call but not needed here.
    HGrTexture copy = FrameImageListCopyImageArgb(s_overlaysSkills, overlay, &texDims, &texPos);
    FrameImageListSetImage(list, index, copy, {0, 0}, 0, mode);
    HandleRelease(copy);
}

} // namespace

// --- The cache --------------------------------------------------------------------

UiIconCache::Entry::~Entry() {
    // Releases the cache's own hold on the texture. A load that gave null leaves nothing to
    // release.
    if (texture)
        HandleRelease(texture);
}

// The limit must be at least 1, because Lookup evicts the head of the list when the cache is full
// and needs an entry to be there.
UiIconCache::UiIconCache(u32 maxCount) : m_maxCount(maxCount) {
    ASSERT(maxCount);
}

UiIconCache::~UiIconCache() {
    Clear();
}

// By default the key is itself an archive file id; derived caches override this to map their own
// ids to a texture.
HGrTexture UiIconCache::LoadIcon(u32 key) {
    return TextureFromFileId(key, UI_ICON_TEXTURE_FLAGS);
}

HGrTexture UiIconCache::LoadIconPair(u32, u32) {
    AssertFail("LoadIconPair of a cache without pairs", __FILE__, __LINE__);
}

HGrTexture UiIconCache::Get(u32 id) {
    ASSERT(id);
    return Lookup(id, id, 0, false);
}

// Folds the pair into one hash key: id 2 with second 3 becomes 2 * ITEM_PVP_ITEM_COUNT + 3. Keys
// stay distinct only while second is below ITEM_PVP_ITEM_COUNT and the product fits in 32 bits.
// The handle returned still belongs to the cache.
HGrTexture UiIconCache::GetPair(u32 id, u32 second) {
    ASSERT(id);
    return Lookup(id * ITEM_PVP_ITEM_COUNT + second, id, second, true);
}

// The key only identifies the entry; first and second are what the loader receives. A null texture
// is stored like any other, so a failed load is not tried again until its entry is removed or
// evicted.
HGrTexture UiIconCache::Lookup(u32 key, u32 first, u32 second, bool pair) {
    Entry *entry = m_hash.HashFindDword(key, &Entry::key);
    if (!entry) {
        entry = new Entry;
        entry->key = key;
        entry->texture = pair ? LoadIconPair(first, second) : LoadIcon(first);
        m_hash.HashAdd(entry, HashDword(key));
        // The new entry is in the hash but not yet in the list, so the head is the least recently
        // used older entry and the new one cannot evict itself. With a limit of 54, the 55th
        // distinct key deletes the head and the count stays at 54.
        if (m_count < m_maxCount)
            ++m_count;
        else
            delete m_lru.Head();
    }
    // Moves the entry to the tail on every lookup, hit or miss, which keeps the list ordered from
    // least to most recently used.
    m_lru.ListUnlink(entry);
    m_lru.ListAddTail(entry);
    return entry->texture;
}

// Takes the hash key, which for a pair cache would be the folded one. A key that is not cached is
// ignored and leaves the count alone.
void UiIconCache::Remove(u32 key) {
    if (Entry *entry = m_hash.HashFindDword(key, &Entry::key)) {
        delete entry;
        --m_count;
    }
}

void UiIconCache::Clear() {
    // Deleting an entry also takes it out of the list, which is what moves the head on and ends
    // the loop.
    while (Entry *entry = m_lru.Head())
        delete entry;
    m_count = 0;
}

// --- Public getters ---------------------------------------------------------------

HGrTexture UiIconGetItem(u32 itemId) {
    ASSERT(itemId);
    // The caller gets a duplicate handle of its own to release, so the texture outlives a later
    // eviction or removal of the cache entry.
    return (HGrTexture)HandleDuplicate(ItemIcons().Get(itemId));
}

HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 second) {
    ASSERT(pvpIndex);
    return (HGrTexture)HandleDuplicate(PvpItemIcons().GetPair(pvpIndex, second));
}

HGrTexture UiIconGetUnlock(u32 unlockIndex) {
    ASSERT(unlockIndex);
    return (HGrTexture)HandleDuplicate(UnlockIcons().Get(unlockIndex));
}

void UiIconReleaseModelIcon(u32 itemId) {
    // The entry goes before the broadcast, so a listener that asks for the icon again while
    // handling the message gets a fresh load instead of the old texture.
    ItemIcons().Remove(itemId);
    u32 value = itemId;
    FrameBroadcast(UI_MSG_MODEL_ICON_RELEASED, &value, nullptr);
}

void UiIconRemoveModelIcon(u32 itemId) {
    ItemIcons().Remove(itemId);
}

// Clearing the two handles as well as releasing them lets this run twice and lets the overlays and
// placeholder be made again on demand.
void UiIconShutdown() {
    if (s_overlaysSkills)
        HandleRelease(s_overlaysSkills);
    s_overlaysSkills = nullptr;
    if (s_placeholder)
        HandleRelease(s_placeholder);
    s_placeholder = nullptr;
    ItemIcons().Clear();
    PvpItemIcons().Clear();
    UnlockIcons().Clear();
    SkillIcons().Clear();
}

u32 UiIconTestCacheCount(u32 cache) {
    switch (cache) {
    case 0:
        return ItemIcons().GetCount();
    case 1:
        return PvpItemIcons().GetCount();
    case 2:
        return UnlockIcons().GetCount();
    case 3:
        return SkillIcons().GetCount();
    default:
        ASSERT_NO_VALID_CASE(cache);
    }
}

// --- Composed skill images --------------------------------------------------------

void UiIconCreateSkillOverlays() {
    // A second creation would overwrite the handle and lose the first list; after UiIconShutdown
    // it is allowed again.
    ASSERT(!s_overlaysSkills);
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(UI_ICON_FILE_OVERLAYS, name);
    s_overlaysSkills = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ICON_TEXOP, ICON_TEXARGS, ICON_DIMS,
                                                   OVERLAY_ART_DIMS, name, UI_ICON_OVERLAYS);
}

HFrameImageList UiIconCreateFrame(u32 value, u32 flags) {
    const bool skill = flags & UI_ICON_FLAG_SKILL_STYLE;
    HFrameImageList list = skill ? FrameImageListCreate(SKILL_FORMAT, ICON_TEXOP, ICON_TEXARGS, ICON_DIMS, value)
                                 : FrameImageListCreate(PLAIN_FORMAT, GR_TEXOP_LOAD, PLAIN_TEXARGS, ICON_DIMS, value);
    // The second layer holds the border, elite and mark overlays, apart from the picture in the
    // first.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, ICON_TEXOP, skill ? ICON_TEXARGS : 0);
    FrameImageListAllocIndex(list);
    FrameImageListSetMaterial(list, ICON_MATERIAL_FLAGS, 0);
    return list;
}

// The order matters: the picture first, then one overlay that replaces the layer and so wipes
// marks from an earlier call, then the blended ones, and the disabled look last. Unlike
// UiIconSetFrameImageFile, this requires the overlays to exist already.
void UiIconSetFrameImage(HFrameImageList list, u32 index, u32 skill, u32 flags) {
    ASSERT(s_overlaysSkills);
    if (flags & UI_ICON_FLAG_PLACEHOLDER) {
        if (!s_placeholder)
            s_placeholder = TextureFromFileId(UI_ICON_FILE_PLACEHOLDER, PLACEHOLDER_TEXTURE_FLAGS);
        FrameImageListSetImage(list, index, s_placeholder, {0, 0}, 0, 0);
        CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, COPY_REPLACE);
    } else if (skill) {
        // The handle is borrowed from the cache, so it is not released here.
        FrameImageListSetImage(list, index, SkillIcons().Get(skill), {UI_ICON_INSET, UI_ICON_INSET}, 0, 0);
        CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, COPY_REPLACE);
        if (ConstSkillGetData(skill)->flags & SKILLFLAG_ELITE)
            CopyOverlay(list, index, UI_ICON_OVERLAY_ELITE, COPY_BLEND);
    } else {
        // With skill 0 only the overlay layer is written; the picture layer is not touched.
        CopyOverlay(list, index, UI_ICON_OVERLAY_NO_SKILL, COPY_REPLACE);
    }
    if (flags & UI_ICON_FLAG_MARK_10)
        CopyOverlay(list, index, UI_ICON_OVERLAY_MARK_10, COPY_BLEND);
    if (flags & UI_ICON_FLAG_MARK_8)
        CopyOverlay(list, index, UI_ICON_OVERLAY_MARK_8, COPY_BLEND);
    if (flags & UI_ICON_FLAG_DISABLED) {
        MathVec2 texDims, texPos;
        // The colours are changed on a copy because the skill texture is shared through the cache;
        // adjusting it directly would fade the icon for its other users too.
        HGrTexture copy = FrameImageListCopyImageArgb(list, index, &texDims, &texPos);
        GrTextureAdjustColors(copy, 0, 1, 0, DISABLED_SATURATION, 1);
        FrameImageListSetImage(list, index, copy, {0, 0}, 0, 0);
        HandleRelease(copy);
    }
}

void UiIconSetFrameImageFile(HFrameImageList list, u32 index, const char16_t *filename) {
    ASSERT(filename && filename[0]);
    // This texture bypasses the caches, so each call loads the file again and releases its own
    // handle after the list has been given it.
    HGrTexture texture = GrTextureCreateFromFile(filename, UI_ICON_TEXTURE_FLAGS);
    FrameImageListSetImage(list, index, texture, {0, 0}, 0, 0);
    HandleRelease(texture);
    CopyOverlay(list, index, UI_ICON_OVERLAY_BORDER, COPY_REPLACE);
}
