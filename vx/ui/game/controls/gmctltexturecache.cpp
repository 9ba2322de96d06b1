// The skill icon texture cache (see gmctltexturecache.h).
#include "vx/ui/game/controls/gmctltexturecache.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "vx/ui/uiart.h"

// Keeps one texture per icon file id in a hash table whose list order doubles as the age order,
// with the oldest record at the head. AddRef and Preload both go through FindOrAdd, which loads on
// a miss; GetTexture hands out further handles to a record that is already referenced. Release
// only lowers the count, so a texture is freed by Trim or by the destructor, both through Remove.
// The functions at the end manage the one shared instance by a holder count, and trimming or
// preloading needs a holder first.
GmCtlTextureCache::GmCtlTextureCache() : m_textureTable(new CHash<ImageRecord>(&ImageRecord::hashLink)) {}

GmCtlTextureCache::~GmCtlTextureCache() {
    // Remove unlinks the head each time, so the loop ends with an empty table and the count must
    // have reached 0 with it.
    while (ImageRecord *record = m_textureTable->Head()) {
        if (record->GetReferenceCount())
            AssertFail("!imageRecord->GetReferenceCount()", __FILE__, __LINE__);
        if (!m_textureCount)
            AssertFail("m_textureCount", __FILE__, __LINE__);
        Remove(record);
    }
    if (m_textureCount)
        AssertFail("!m_textureCount", __FILE__, __LINE__);
    delete m_conversion;
    if (!m_textureTable)
        AssertFail("m_textureTable", __FILE__, __LINE__);
    delete m_textureTable;
}

GmCtlTextureCache::ImageRecord *GmCtlTextureCache::Find(u32 fileId) const {
    return m_textureTable->HashFindDword(fileId, &ImageRecord::fileId);
}

// The icon's texture from the archive (loaded when the renderer first needs
// it), converted to the conversion format when one is set. Only files at
// hand are converted: a file not yet downloaded keeps its own texture, which
// the renderer fills when the file arrives.
HGrTexture GmCtlTextureCache::Load(u32 fileId) const {
    HGrTexture loaded = GrTextureCreateFromFile(UiArtName(fileId), GM_CTL_TEXTURE_CACHE_TEXTURE_FLAGS);
    // Load runs only when a record is made, so an icon whose file is missing at this moment stays
    // unconverted for as long as its record lives.
    if (!m_conversion || !FileExists(nullptr, fileId, 0))
        return loaded;
    HGrTexture converted = GrTextureCreateModifiable(m_conversion->pixelFormat,
                                                     {m_conversion->width, m_conversion->height}, 1,
                                                     GM_CTL_TEXTURE_CACHE_TEXTURE_FLAGS);
    GrTextureCopy(converted, {0, 0}, loaded, 0);
    // The record stores the converted texture alone; without this release the source handle would
    // leak.
    HandleRelease(loaded);
    return converted;
}

// A miss adds the record at the most recently used end, unreferenced.
GmCtlTextureCache::ImageRecord *GmCtlTextureCache::FindOrAdd(u32 fileId) {
    if (ImageRecord *record = Find(fileId))
        return record;
    ImageRecord *record = new ImageRecord();
    record->fileId = fileId;
    record->texture = Load(fileId);
    record->m_referenceCount = 0;
    // The key must be hashed the way Find's lookup by fileId expects, or the record would never be
    // found again.
    m_textureTable->HashAdd(record, HashDword(fileId));
    ++m_textureCount;
    return record;
}

void GmCtlTextureCache::Touch(ImageRecord *record) {
    // A null neighbour with LIST_LINK_BEFORE means the end of the list, the side Trim reaches
    // last.
    m_textureTable->HashMoveNode(record, LIST_LINK_BEFORE, nullptr);
}

// Gives up the cache's own handle only; duplicates handed out earlier are separate handles that
// their holders release. The record is unlinked before the delete so that the table never points
// at freed memory.
void GmCtlTextureCache::Remove(ImageRecord *record) {
    HandleRelease(record->texture);
    record->hashLink.Unlink();
    delete record;
    --m_textureCount;
}

void GmCtlTextureCache::AddRef(u32 fileId, HGrTexture *texture) {
    ImageRecord *record = FindOrAdd(fileId);
    ++record->m_referenceCount;
    // A caller that only counts leaves the age as it was; the record is touched once somebody asks
    // for the texture.
    if (!texture)
        return;
    *texture = (HGrTexture)HandleDuplicate(record->texture);
    Touch(record);
}

void GmCtlTextureCache::GetTexture(u32 fileId, HGrTexture *texture) {
    ImageRecord *record = Find(fileId);
    if (!record)
        AssertFail("textureRecord", __FILE__, __LINE__);
    if (!record->GetReferenceCount())
        AssertFail("textureRecord->GetReferenceCount()", __FILE__, __LINE__);
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    *texture = (HGrTexture)HandleDuplicate(record->texture);
    Touch(record);
}

void GmCtlTextureCache::Release(u32 fileId) {
    ImageRecord *record = Find(fileId);
    if (!record)
        AssertFail("textureRecord", __FILE__, __LINE__);
    if (!record->m_referenceCount)
        AssertFail("m_referenceCount", __FILE__, __LINE__);
    // Reaching 0 frees nothing here; it only makes the record eligible for Trim.
    --record->m_referenceCount;
}

void GmCtlTextureCache::Preload(u32 fileId) {
    FindOrAdd(fileId);
}

// Works on the total count but frees unreferenced records only. With 120 records and a keep of
// 100, 20 should go; if just 5 are unreferenced, those 5 go and 115 stay.
void GmCtlTextureCache::Trim(u32 keep) {
    if (m_textureCount <= keep)
        return;
    u32 toRemove = m_textureCount - keep;
    ImageRecord *record = m_textureTable->Head();
    while (record && toRemove) {
        // The successor is read first because Remove deletes the record.
        ImageRecord *next = m_textureTable->Next(record);
        if (!record->GetReferenceCount()) {
            Remove(record);
            --toRemove;
        }
        record = next;
    }
}

void GmCtlTextureCache::SetConversion(const GmCtlTextureFormat *format) {
    // The cache keeps its own copy, so the caller's format may go away. Records already loaded are
    // not converted again.
    delete m_conversion;
    m_conversion = format ? new GmCtlTextureFormat(*format) : nullptr;
}

// An unknown id and an unreferenced record both give 0; Contains tells them apart.
u32 GmCtlTextureCache::GetReferenceCount(u32 fileId) const {
    const ImageRecord *record = Find(fileId);
    return record ? record->GetReferenceCount() : 0;
}

u32 GmCtlTextureCache::GetOrder(u32 *fileIds, u32 max) const {
    u32 n = 0;
    // The count runs on past max: 5 records with a max of 3 write three ids and return 5.
    for (const ImageRecord *record = m_textureTable->Head(); record; record = m_textureTable->Next(record), ++n)
        if (n < max)
            fileIds[n] = record->fileId;
    return n;
}

namespace Controls::SkillImage {

GmCtlTextureCache *s_iconTextureCache;
// Zero exactly while s_iconTextureCache is null; CacheAddRef and CacheRelease keep the two in
// step.
u32 s_iconTextureCacheReferenceCount;

void CacheAddRef() {
    if (!s_iconTextureCacheReferenceCount) {
        if (s_iconTextureCache)
            AssertFail("!Controls::SkillImage::s_iconTextureCache", __FILE__, __LINE__);
        s_iconTextureCache = new GmCtlTextureCache();
    }
    ++s_iconTextureCacheReferenceCount;
}

void CacheRelease() {
    if (!s_iconTextureCacheReferenceCount)
        AssertFail("Controls::SkillImage::s_iconTextureCacheReferenceCount", __FILE__, __LINE__);
    // Only the last holder goes on to destroy the cache, whose destructor asserts that no icon is
    // still referenced.
    if (--s_iconTextureCacheReferenceCount)
        return;
    if (!s_iconTextureCache)
        AssertFail("Controls::SkillImage::s_iconTextureCache", __FILE__, __LINE__);
    delete s_iconTextureCache;
    s_iconTextureCache = nullptr;
}

void CacheTrim() {
    if (!s_iconTextureCache)
        AssertFail("Controls::SkillImage::s_iconTextureCache", __FILE__, __LINE__);
    s_iconTextureCache->Trim(GM_CTL_TEXTURE_CACHE_KEEP);
}

void PreloadIcons(u32 count, const u32 *iconFileIds) {
    if (!s_iconTextureCache)
        AssertFail("Controls::SkillImage::s_iconTextureCache", __FILE__, __LINE__);
    if (!count)
        return;
    if (!iconFileIds)
        AssertFail("iconFileIdFirst", __FILE__, __LINE__);
    // The list comes from a map's manifest: an id of 0 names no file.
    for (u32 i = 0; i < count; ++i) {
        if (iconFileIds[i])
            s_iconTextureCache->Preload(iconFileIds[i]);
        else
            LOG_MSG_ONCE(2, "PreloadIcons: icon file id 0 at %u of %u skipped", i, count);
    }
}

} // namespace Controls::SkillImage
