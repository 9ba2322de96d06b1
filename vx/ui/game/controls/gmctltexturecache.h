// The skill icon texture cache: one texture per icon file id, shared by
// reference count, so that every skill image of a skill shares one texture.
// Unreferenced textures stay loaded in least-recently-used order until a
// trim, so the icons of skills seen recently stay ready across windows.
//
// There is one cache, Controls::SkillImage::s_iconTextureCache, alive while
// it has a holder: the game frame for its whole life and the skill image
// class while any skill image exists.
//
// A texture whose file has not arrived yet is still created; the renderer
// fills it when the file comes (the skill image marks the icon meanwhile).
//
// Interactive thread only.
#pragma once

#include "base/rtl/hash.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

// Textures a trim keeps.
constexpr u32 GM_CTL_TEXTURE_CACHE_KEEP = 100;
// Flags of the icon textures.
constexpr u32 GM_CTL_TEXTURE_CACHE_TEXTURE_FLAGS = 48;

// The format every newly loaded icon is converted to, when one is set.
struct GmCtlTextureFormat {
    u32 pixelFormat;
    u32 width;
    u32 height;
};

class GmCtlTextureCache {
public:
    GmCtlTextureCache();
    // Every record must be unreferenced by now.
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache &) = delete;
    GmCtlTextureCache &operator=(const GmCtlTextureCache &) = delete;

    // Counts a reference on the file's texture, loading it on a miss. With
    // `texture` it also hands out a duplicate handle (the caller releases it)
    // and makes the record the most recently used; without, the order stays.
    void AddRef(u32 fileId, HGrTexture *texture);
    // A duplicate handle of a referenced record's texture; the record becomes
    // the most recently used.
    void GetTexture(u32 fileId, HGrTexture *texture);
    // Counts one reference less; the texture stays loaded until a trim.
    void Release(u32 fileId);
    // Loads the file's texture ahead of its use, without a reference and
    // without changing the order; a cached id changes nothing.
    void Preload(u32 fileId);
    // Removes unreferenced records, oldest first, until at most `keep` are
    // left or only referenced ones remain.
    void Trim(u32 keep);
    // The format newly loaded icons are converted to; null for none.
    void SetConversion(const GmCtlTextureFormat *format);

    // --- For tests and diagnostics ---
    u32 GetCount() const { return m_textureCount; }
    bool Contains(u32 fileId) const { return Find(fileId) != nullptr; }
    u32 GetReferenceCount(u32 fileId) const;
    // The file ids from the least to the most recently used; returns how
    // many there are (at most `max` written).
    u32 GetOrder(u32 *fileIds, u32 max) const;

private:
    struct ImageRecord {
        u32 fileId;
        CHashLink hashLink;
        HGrTexture texture;
        u32 m_referenceCount;
        u32 GetReferenceCount() const { return m_referenceCount; }
    };

    ImageRecord *Find(u32 fileId) const;
    ImageRecord *FindOrAdd(u32 fileId);
    HGrTexture Load(u32 fileId) const;
    void Touch(ImageRecord *record);
    void Remove(ImageRecord *record);

    CHash<ImageRecord> *m_textureTable;
    u32 m_textureCount = 0;
    GmCtlTextureFormat *m_conversion = nullptr;
};

namespace Controls::SkillImage {

// The icon cache every skill image shares, and its holders.
extern GmCtlTextureCache *s_iconTextureCache;
extern u32 s_iconTextureCacheReferenceCount;

// Holders of the cache: the first creates it, the last destroys it (every
// icon released by then).
void CacheAddRef();
void CacheRelease();
// Down to GM_CTL_TEXTURE_CACHE_KEEP textures, those no image uses first (the
// player left the world).
void CacheTrim();
// Loads the icons of `count` icon files ahead of their use (the skills of a
// map, listed by the map's manifest); ids of 0 are skipped and logged.
void PreloadIcons(u32 count, const u32 *iconFileIds);

} // namespace Controls::SkillImage
