// Icon textures of the game windows: bounded caches of the textures of items,
// PvP items, PvP unlocks and skills, so that a window showing the same icon
// again does not build its texture again (an item's icon costs a model
// render), and the composition of skill icons into frame image lists with
// their border, marks and disabled look.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/gr/grtex.h"

// Sent to every subscriber when an item's cached icon was dropped; msg points
// to the item id (u32). Frames showing that item fetch its icon again.
constexpr u32 UI_MSG_MODEL_ICON_RELEASED = 0x10000172;

// Textures of icon files are created with these flags (full detail,
// modifiable).
constexpr u32 UI_ICON_TEXTURE_FLAGS = 0x50;
// The side of a composed icon image and the inset of a skill icon in it.
constexpr u32 UI_ICON_DIM = 56;
constexpr u32 UI_ICON_INSET = 4;

// Archive files of the icons' art.
enum : u32 {
    UI_ICON_FILE_OVERLAYS = 104946,    // 256 x 128, five 56 x 56 overlays
    UI_ICON_FILE_PLACEHOLDER = 122685, // the icon of a skill not yet known
};

// Overlays of s_overlaysSkills.
enum : u32 {
    UI_ICON_OVERLAY_BORDER = 0,   // over every icon
    UI_ICON_OVERLAY_NO_SKILL = 1, // an empty slot
    UI_ICON_OVERLAY_ELITE = 2,    // an elite skill
    UI_ICON_OVERLAY_MARK_8 = 3,   // caller's flag 0x8
    UI_ICON_OVERLAY_MARK_10 = 4,  // caller's flag 0x10
    UI_ICON_OVERLAYS = 5,
};

// Flags of UiIconCreateFrame and UiIconSetFrameImage.
enum : u32 {
    UI_ICON_FLAG_SKILL_STYLE = 0x1, // UiIconCreateFrame: a skill list
    UI_ICON_FLAG_DISABLED = 0x1,    // UiIconSetFrameImage: greyed
    UI_ICON_FLAG_PLACEHOLDER = 0x4,
    UI_ICON_FLAG_MARK_8 = 0x8,
    UI_ICON_FLAG_MARK_10 = 0x10,
};

// A bounded cache of textures by 32-bit key, most recently used kept. Each
// kind of icon derives its own loader.
class UiIconCache {
public:
    explicit UiIconCache(u32 maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache &) = delete;
    UiIconCache &operator=(const UiIconCache &) = delete;

    // The texture of a nonzero key, loaded through LoadIcon when missing and
    // marked most recently used. Borrowed: the cache keeps its reference.
    HGrTexture Get(u32 key);
    // As Get for a pair, stored under first x ITEM_PVP_ITEM_COUNT + second
    // and loaded through LoadIconPair.
    HGrTexture GetPair(u32 first, u32 second);
    // Destroys the key's entry, if any, releasing its texture.
    void Remove(u32 key);
    // Destroys every entry.
    void Clear();
    u32 GetCount() const { return m_count; }

protected:
    // A new texture for the key; the base treats the key as an archive file
    // id and loads that picture.
    virtual HGrTexture LoadIcon(u32 key);
    // A new texture for a pair; only caches of pairs have one.
    virtual HGrTexture LoadIconPair(u32 first, u32 second);

private:
    struct Entry {
        u32 key = 0;
        HGrTexture texture = nullptr;
        CHashLink hashLink;
        CLink listLink;
        ~Entry();
    };
    HGrTexture Lookup(u32 key, u32 first, u32 second, bool pair);

    u32 m_maxCount;
    u32 m_count = 0;
    CList<Entry> m_lru{&Entry::listLink}; // head = least recently used
    CHash<Entry> m_hash{&Entry::hashLink};
};

// New texture handles (the caller releases them) of an item, a PvP item and
// a PvP unlock.
HGrTexture UiIconGetItem(u32 itemId);
HGrTexture UiIconGetPvpItem(u32 pvpIndex, u32 second);
HGrTexture UiIconGetUnlock(u32 unlockIndex);

// A new image list of 56 x 56 images holding one image (index 0); `value` is
// the expected count of images, flags bit 0 the skill style.
HFrameImageList UiIconCreateFrame(u32 value, u32 flags);
// Composes image `index` of the list: the placeholder (flag 0x4), else the
// skill's icon (skill nonzero) with the elite mark, else the empty slot; the
// border over it, the marks of flags 0x10 and 0x8, and the greyed look of
// flag 0x1. Needs the skill overlays.
void UiIconSetFrameImage(HFrameImageList list, u32 index, u32 skill, u32 flags);
// Image `index` from a picture file, with the border over it.
void UiIconSetFrameImageFile(HFrameImageList list, u32 index, const char16_t *filename);

// Creates the shared skill overlays; called once when the game view is set up.
void UiIconCreateSkillOverlays();
// Drops an item's cached icon and tells the frames showing it.
void UiIconReleaseModelIcon(u32 itemId);
// Drops an item's cached icon quietly.
void UiIconRemoveModelIcon(u32 itemId);
// Releases the overlays, the placeholder and every cached icon.
void UiIconShutdown();

// --- Tests only ----------------------------------------------------------------
// The entries held by the item, PvP item, unlock and skill caches.
u32 UiIconTestCacheCount(u32 cache);
