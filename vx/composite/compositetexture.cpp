// Composite textures, components, the emblem painter, the texture caches and
// the making of composite models.
#include "vx/composite/compositetexture.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/img/imgblt.h"
#include "engine/map/map.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/compositedata.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"

namespace {

// Divisor for the full-size layout numbers, indexed by resolution: an edge at 256 stays at 256 for
// index 0 and becomes 128 for index 1.
constexpr u32 s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};

// Monster appearance: the class's model and skin files, the flags word and
// its bits.
constexpr u32 CLASS_WORD_MODEL = 0;
constexpr u32 CLASS_WORD_SKIN = 1;
// Index into the agent's appearance words, while the model and skin indices above are used on the
// class data.
constexpr u32 CLASS_WORD_FLAGS = 4;
constexpr u32 CLASS_FLAG_COMPOSITE = 0x4;
// Works in two places in CompositeCreateMonsterModel(): the model flag needs this bit and the
// outpost map, the sound value needs just this bit.
constexpr u32 CLASS_FLAG_OUTPOST_QUIET = 0x8000;
constexpr u32 MONSTER_MODEL_FLAG_QUIET = 0x4;
constexpr u32 MONSTER_SOUND_VALUE = 0xd0997ae3u;

// The style layers of an emblem: brightness, contrast, hue, saturation and
// luma of each style 1 to 13.
constexpr ConstColorAdjust s_styles[COMPOSITE_EMBLEM_STYLES] = {
    {0.0f, 1.0f, 0.0f, 1.0f, 1.0f},    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},   {0.15f, 0.9f, 0.0f, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},
    {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},   {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},   {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},   {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},
    {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// The emblem picture's left edge at full size: two thirds of the way across,
// on a 4-texel block, less its 64-texel half width.
constexpr u32 EmblemX(u32 width) {
    // With a width of 256, 512 / 3 is 170, which the mask lowers to 168, and less 64 the edge is
    // at 104. The width must be at least 96, where the result is 0; below that the unsigned
    // subtraction wraps.
    return (((2 * width / 3) & ~3u) - 64);
}

// One cached texture. The entry owns one reference to its texture, which has to be released before
// the entry is deleted; callers get duplicates with references of their own.
struct CacheEntry {
    u32 key;
    u32 pending; // an upscaled stand-in for a file that has not arrived
    HGrTexture texture;
    CHashLink link;
};
typedef CHashDecl<CacheEntry, &CacheEntry::link> CacheTable;

// Keyed by file id, with COMPOSITE_TEXTURE_KEY_HALF added for the half-size variant.
CacheTable s_textureCache;
// Keyed by monster class. The textures in it already carry the class's colour shift, so they must
// not be tinted a second time.
CacheTable s_skinCache;

u32 MinU(u32 a, u32 b) {
    return a < b ? a : b;
}

u32 MaxU(u32 a, u32 b) {
    return a > b ? a : b;
}

void Adjust(HGrTexture texture, const ConstColorAdjust &adjust) {
    GrTextureAdjustColors(texture, adjust.offset, adjust.scale, adjust.hue, adjust.saturation, adjust.lightness);
}

void FormatPath(u32 fileId, char16_t path[ARCHIVE_FILE_NAME_CHARS]) {
    FormatArchiveFileId(fileId, path);
}

// Goes past s_textureCache, so the caller holds the reference it gets. Monster skins use this
// because their tinted result is kept in s_skinCache instead.
HGrTexture TextureOfFile(u32 fileId) {
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(fileId, path);
    return GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
}

// Run before the values are used as indices into s_scaleR and the layout tables. The sex is not
// checked here.
void CheckBlitArgs(u32 profession, u32 blitId, u32 component, u32 resolution) {
    if (blitId >= MODEL_NUM_TEX_BLITIDS)
        AssertFail("blitId < MODEL_NUM_TEX_BLITIDS", __FILE__, __LINE__);
    if (component >= COMPOSITE_COMPONENTS)
        AssertFail("component < COMPOSITE_COMPONENTS", __FILE__, __LINE__);
    if (profession >= CHAR_PROFESSIONS)
        AssertFail("profession < CHAR_PROFESSIONS", __FILE__, __LINE__);
    if (resolution >= COMPOSITE_RESOLUTIONS)
        AssertFail("resolution < arrsize(s_scaleR)", __FILE__, __LINE__);
}

// The union of the component's rectangles at the resolution, starting from
// {width, height, 0, 0} of the blit texture; its rectangles and count.
ImgRect ComponentBounds(u32 profession, u32 sex, u32 blitId, u32 component, u32 resolution,
                        const ConstCompositeRect **rects, u32 *count) {
    // With no rectangles the result stays {width, height, 0, 0}, an inverted box, so callers must
    // look at the count before they take a width or height from it.
    const u32 scale = s_scaleR[resolution];
    const ConstCompositeDims &dims = *ConstCompositeGetDims(blitId);
    *rects = ConstCompositeGetLayout(profession, sex, blitId, component, count);
    ImgRect bounds = {dims.width / scale, dims.height / scale, 0, 0};
    for (u32 i = 0; i < *count; ++i) {
        const ConstCompositeRect &r = (*rects)[i];
        // Each edge is divided before it is compared, with the same rounding as in ScaledRect().
        // The box therefore never starts past a rectangle's scaled edge, and the subtraction there
        // cannot go below zero.
        bounds.x0 = MinU(bounds.x0, r.left / scale);
        bounds.y0 = MinU(bounds.y0, r.top / scale);
        bounds.x1 = MaxU(bounds.x1, r.right / scale);
        bounds.y1 = MaxU(bounds.y1, r.bottom / scale);
    }
    return bounds;
}

// The destination point and source rectangle of one rectangle of the
// component, at the resolution.
void ScaledRect(const ConstCompositeRect &r, const ImgRect &bounds, u32 resolution, ImgDims *point, ImgRect *source) {
    // The source texture holds just the component's bounding box, while the destination holds the
    // whole layout, so only the source is moved by the box's origin. A rectangle from 100 to 164
    // in a box starting at 64 goes to 100 and is read from 36 to 100; at half size it goes to 50
    // and is read from 18 to 50.
    const u32 scale = s_scaleR[resolution];
    *point = {r.left / scale, r.top / scale};
    *source = {r.left / scale - bounds.x0, r.top / scale - bounds.y0, r.right / scale - bounds.x0,
               r.bottom / scale - bounds.y0};
}

// Rounds up to a power of two, leaving 0 and exact powers as they are. For 100 the highest set bit
// is 6, so the result is 128. The value must not exceed 0x80000000, as the result would not fit in
// 32 bits.
u32 NextPow2(u32 value) {
    if (!value || MathIsPow2(value))
        return value;
    u32 bit = 31;
    // Ends because the value is not zero here; zero has returned above.
    while (!(value >> bit))
        --bit;
    return 1u << (bit + 1);
}

// The caller must release the returned texture. ModelGetTexture() hands out two handles, and the
// geometry one is dropped at once because the blits have no use for it.
HGrTexture BlitDestination(HModel model, u32 blitId) {
    HGrTexture blit = nullptr, geometry = nullptr;
    ModelGetTexture(model, blitId, &blit, &geometry);
    HandleReleaseSafe(geometry);
    return blit;
}

// The half-size file of a full-size texture that has not arrived, scaled up
// to full size with its own levels below: null when the half-size file is
// not there either, or is no image of a usable size.
HGrTexture BuildStandIn(u32 fileId) {
    // The half-size picture of file n is file n + 1, the same rule CompositeTextureGet() follows
    // when it loads a half-size file directly.
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(fileId + 1, path);
    void **small = nullptr;
    u32 format = 0, levels = 0;
    ImgDims dims = {};
    if (!GrImageLoadFromFile(path, &small, nullptr, &format, &dims, &levels))
        return nullptr;
    HGrTexture texture = ICompositeTextureDouble(small, format, dims, levels, fileId + 1);
    // Freed whether or not a texture was made, since ICompositeTextureDouble() can refuse the
    // image.
    GrImageFree(small);
    return texture;
}

// Deleting an entry takes it out of the table through its link, which is what moves Head() on and
// ends the loop. Textures already handed out live on through their own references.
void FlushCache(CacheTable &cache) {
    while (CacheEntry *entry = cache.Head()) {
        HandleReleaseSafe(entry->texture);
        delete entry;
    }
}

} // namespace

HGrTexture ICompositeTextureDouble(void *const *small, u32 format, const ImgDims &dims, u32 levels, u32 fileId) {
    // The image comes from a file: one that cannot make a texture of twice
    // its size in its own format is refused.
    ImgDims block = {1, 1};
    // The format number is read from a file, so it is range-checked before any lookup by format. A
    // bad one leaves the block at 1x1 and is refused just below.
    if (format < GR_FORMATS)
        ImgFmtGetBlockDims(block, format);
    const ImgDims large = {dims.x * 2, dims.y * 2};
    // The range test on the format stands first so that the calls further along the chain never
    // see a format outside the table. The size must be a power of two both ways and at least one
    // block, and the level count must lie between 1 and what the size allows.
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED) || !MathIsPow2(dims.x) ||
        !MathIsPow2(dims.y) || dims.x < block.x || dims.y < block.y || !levels ||
        levels > GrImageCalcLevelCount(dims) || CIGrTexture2dData::CheckDimsError(large) ||
        large.x > IMG_FILE_MAX_DIM || large.y > IMG_FILE_MAX_DIM ||
        !ImgBltIsSupported(GR_FORMAT_ARGB8888, format, 0, true) ||
        !ImgBltIsSupported(format, GR_FORMAT_ARGB8888, 0, true) || !ImgBltIsSupported(format, format, 0, true)) {
        LogMsg(2, "Composite texture file %u cannot stand in at twice its size (format %u, %ux%u, %u levels).", fileId,
               format, dims.x, dims.y, levels);
        return nullptr;
    }
    // Twice the size needs one level more: a 64x64 image with 7 levels becomes 128x128 with 8.
    void **bits = GrImageAlloc(format, large, levels + 1, nullptr);
    if (!bits)
        AssertFail("imgBits", __FILE__, __LINE__);
    // Only the new top level is scaled. Level 1 of the large image has exactly the size of the
    // small image's level 0, so the small levels are then copied unchanged, one place further
    // down.
    GrImageScale(bits[0], nullptr, format, large, small[0], nullptr, format, dims, 0.0f);
    GrImageBlt(bits + 1, nullptr, format, small, nullptr, format, dims, levels, 0);
    HGrTexture texture = GrTextureCreate(bits, format, large, levels + 1, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    GrImageFree(bits);
    return texture;
}

// --- Colours ------------------------------------------------------------------

CompositeColor::CompositeColor(const ConstColorEntry &entry) {
    ConstColorEntryToAdjustment(entry, &m_adjust);
}

void CompositeColor::Apply(HGrTexture texture) const {
    Adjust(texture, m_adjust);
}

// --- Components ---------------------------------------------------------------

CompositeComponent::~CompositeComponent() {
    Clear();
}

// Returns 1 when the id is known and 0 when it is not. On success the geometry, flags and textures
// are replaced but colours set earlier stay; an unknown id goes through Clear(), which drops the
// colours too. The id must not be 0, as 0 marks an empty component.
u32 CompositeComponent::Set(u32 id, u32 sex, u32 resolution, u32 *pending) {
    if (!id)
        AssertFail("id", __FILE__, __LINE__);
    if (pending)
        *pending = 0;
    const CompositeItemData *record = CompositeDataGetItem(id);
    if (!record) {
        // Composite ids come from servers and item data: one the data file
        // does not know leaves the component empty.
        LogMsg(2, "CompositeComponent::Set(): Composite id %u is not known.", id);
        Clear();
        return 0;
    }
    // A record holds two runs of five file ids, the second one for sex 1. In each run the first id
    // is the geometry and the next four are the textures, so for sex 1 the geometry is at 5 and
    // the textures at 6 to 9.
    const u32 base = sex == 1 ? 5 : 0;
    u32 flags = 0;
    if (record->flags & COMPOSITE_FLAG_OVERLAY)
        flags |= COMPOSITE_COMPONENT_OVERLAY;
    if (resolution == COMPOSITE_RESOLUTION_HALF)
        flags |= COMPOSITE_COMPONENT_HALF;
    // These flags decide whether Blit() may tint. Types below the first item type can be tinted in
    // both places; an item needs a mask file of its own, or the record's flag in the case of
    // texture 2.
    if (CompositeItemType(*record) < COMPOSITE_TYPE_FIRST_ITEM)
        flags |= COMPOSITE_COMPONENT_MASK0 | COMPOSITE_COMPONENT_MASK2;
    else {
        // Id base + 2 ends up in m_texture[1], the mask for texture 0, and base + 4 in
        // m_texture[3], the mask for texture 2.
        if (record->fileId[base + 2])
            flags |= COMPOSITE_COMPONENT_MASK0;
        if (record->fileId[base + 4] || (record->flags & COMPOSITE_FLAG_MASKED_TEXTURE2))
            flags |= COMPOSITE_COMPONENT_MASK2;
    }
    m_id = id;
    m_fileBase = base;
    m_geometry = record->fileId[base];
    // At full size the build flag lets a scaled-up half-size file stand in for one that has not
    // arrived. At half size the smaller file is asked for directly and is never reported as
    // pending.
    const u32 getFlags = resolution == COMPOSITE_RESOLUTION_HALF ? COMPOSITE_TEXTURE_GET_HALF
                                                                  : COMPOSITE_TEXTURE_GET_BUILD;
    for (u32 i = 0; i < COMPOSITE_COMPONENT_TEXTURES; ++i) {
        // Released before the file id is tested, so a slot the new record does not use ends up
        // null and Blit() passes over it.
        m_texture[i] = (HGrTexture)HandleReleaseSafe(m_texture[i]);
        const u32 fileId = record->fileId[base + 1 + i];
        if (!fileId)
            continue;
        u32 texturePending = 0;
        m_texture[i] = CompositeTextureGet(fileId, getFlags, &texturePending);
        if (texturePending)
            flags |= 1u << (COMPOSITE_COMPONENT_PENDING_SHIFT + i);
    }
    m_flags = flags;
    if (pending)
        *pending = (m_flags & COMPOSITE_COMPONENT_PENDING) != 0;
    return 1;
}

// Can be called repeatedly: the pointers are set to null after release, so the destructor does not
// free them again after an earlier Clear().
void CompositeComponent::Clear() {
    m_flags = 0;
    m_fileBase = 0;
    m_id = 0;
    m_geometry = 0;
    for (HGrTexture &texture : m_texture)
        texture = (HGrTexture)HandleReleaseSafe(texture);
    delete m_colorA;
    m_colorA = nullptr;
    delete m_colorB;
    m_colorB = nullptr;
}

// Valid only after a Set() that returned 1, since an empty component has id 0.
u32 CompositeComponent::GetGeometry(u32 *overlay) const {
    if (!m_id)
        AssertFail("m_id", __FILE__, __LINE__);
    if (!overlay)
        AssertFail("overlay", __FILE__, __LINE__);
    *overlay = (m_flags & COMPOSITE_COMPONENT_OVERLAY) != 0;
    return m_geometry;
}

void CompositeComponent::UpdatePending(u32 *pending) {
    if (!pending)
        AssertFail("scaled", __FILE__, __LINE__);
    if (!(m_flags & COMPOSITE_COMPONENT_PENDING)) {
        *pending = 0;
        return;
    }
    // The component keeps its id and the start of its run of files, not the file ids, so the
    // record is looked up again.
    const CompositeItemData *record = CompositeDataGetItem(m_id);
    if (!record) {
        // The data file was replaced under the component: nothing to wait for.
        LogMsg(2, "CompositeComponent::UpdatePending(): Composite id %u is no longer known.", m_id);
        m_flags &= ~COMPOSITE_COMPONENT_PENDING;
        *pending = 0;
        return;
    }
    const u32 getFlags = (m_flags & COMPOSITE_COMPONENT_HALF) ? COMPOSITE_TEXTURE_GET_HALF : 0;
    for (u32 i = 0; i < COMPOSITE_COMPONENT_TEXTURES; ++i) {
        const u32 bit = 1u << (COMPOSITE_COMPONENT_PENDING_SHIFT + i);
        if (!(m_flags & bit))
            continue;
        const u32 fileId = record->fileId[m_fileBase + 1 + i];
        if (!fileId)
            AssertFail("fileId", __FILE__, __LINE__);
        u32 stillPending = 0;
        HGrTexture texture = CompositeTextureGet(fileId, getFlags, &stillPending);
        if (stillPending) {
            HandleRelease(texture);
            continue;
        }
        if (!m_texture[i])
            AssertFail("m_texture[index]", __FILE__, __LINE__);
        HandleRelease(m_texture[i]);
        m_texture[i] = texture;
        m_flags &= ~bit;
    }
    *pending = (m_flags & COMPOSITE_COMPONENT_PENDING) != 0;
}

// Colour A tints texture 0 and colour B texture 2. Setting one draws nothing; it takes effect at
// the next Blit(), and there only when the matching mask flag is set.
void CompositeComponent::SetColorA(const ConstColorEntry &entry) {
    delete m_colorA;
    m_colorA = new CompositeColor(entry);
}

void CompositeComponent::SetColorB(const ConstColorEntry &entry) {
    delete m_colorB;
    m_colorB = new CompositeColor(entry);
}

// Two separate objects are made from the same dye because the component deletes A and B one by
// one.
void CompositeComponent::SetDye(const ConstColorAdjust &dye) {
    delete m_colorA;
    m_colorA = new CompositeColor(dye);
    delete m_colorB;
    m_colorB = new CompositeColor(dye);
}

// Draws texture 2 into the model's blend texture and texture 0 into its copy texture. Tinting
// takes both the mask flag and a colour; failing either, the texture is drawn plain. The mask
// itself may be null, in which case Composite::ITextureBlit() tints the whole source.
void CompositeComponent::Blit(HModel model, u32 profession, u32 sex, u32 component, u32 resolution) const {
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    if (m_texture[2]) {
        if ((m_flags & COMPOSITE_COMPONENT_MASK2) && m_colorB)
            Composite::ITextureBlit(model, m_texture[2], profession, sex, COMPOSITE_BLIT_BLEND, component, resolution,
                                    COMPOSITE_BLT_BLEND, *m_colorB, m_texture[3]);
        else
            CompositeTextureBlit(model, m_texture[2], profession, sex, COMPOSITE_BLIT_BLEND, component, resolution,
                                 COMPOSITE_BLT_BLEND);
    }
    if (m_texture[0]) {
        if ((m_flags & COMPOSITE_COMPONENT_MASK0) && m_colorA)
            Composite::ITextureBlit(model, m_texture[0], profession, sex, COMPOSITE_BLIT_COPY, component, resolution,
                                    COMPOSITE_BLT_COPY, *m_colorA, m_texture[1]);
        else
            CompositeTextureBlit(model, m_texture[0], profession, sex, COMPOSITE_BLIT_COPY, component, resolution,
                                 COMPOSITE_BLT_COPY);
    }
}

// --- Blits ----------------------------------------------------------------------

void CompositeTextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blitId, u32 component,
                          u32 resolution, u32 bltFlags) {
    CheckBlitArgs(profession, blitId, component, resolution);
    HGrTexture dest = BlitDestination(model, blitId);
    if (!dest)
        return;
    const ConstCompositeRect *rects = nullptr;
    u32 count = 0;
    // With a count of 0 the loop below does nothing, so the inverted box is not used and the
    // destination is still released.
    const ImgRect bounds = ComponentBounds(profession, sex, blitId, component, resolution, &rects, &count);
    for (u32 i = 0; i < count; ++i) {
        ImgDims point;
        ImgRect rect;
        ScaledRect(rects[i], bounds, resolution, &point, &rect);
        GrTextureBlt(dest, point, source, rect, 0, bltFlags);
    }
    HandleRelease(dest);
}

// Draws a tinted component. Given a mask, the plain source goes down first and a tinted copy is
// blended over it, with the mask's alpha setting how strongly the tint shows at each texel.
// Without a mask, one tinted pass is enough.
void Composite::ITextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blitId, u32 component,
                             u32 resolution, u32 bltFlags, const CompositeColor &color, HGrTexture mask) {
    CheckBlitArgs(profession, blitId, component, resolution);
    HGrTexture dest = BlitDestination(model, blitId);
    if (!dest) {
        LogMsg(2, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    const ConstCompositeRect *rects = nullptr;
    u32 count = 0;
    const ImgRect bounds = ComponentBounds(profession, sex, blitId, component, resolution, &rects, &count);
    // The box is still inverted when there are no rectangles, and the mask size below would be
    // worked out from wrapped differences.
    if (!count) {
        // The layout gives this component no place in the blit texture.
        HandleRelease(dest);
        return;
    }
    HGrTexture colored;
    if (mask) {
        // A work texture with the source's colour and the mask's alpha. The second copy keeps the
        // colour already there, so it brings in alpha alone and must follow the first.
        colored = GrTextureCreateModifiable(GR_FORMAT_DXT5, ICompositeTextureMaskDims(bounds), 0, 0);
        GrTextureCopy(colored, {0, 0}, source, COMPOSITE_BLT_COPY);
        GrTextureCopy(colored, {0, 0}, mask, COMPOSITE_BLT_PRESERVE_DEST_RGB);
    } else
        colored = GrTextureShare(source);
    // The tint goes on the work handle, because the plain source is still needed for the first
    // pass below.
    color.Apply(colored);
    for (u32 i = 0; i < count; ++i) {
        ImgDims point;
        ImgRect rect;
        ScaledRect(rects[i], bounds, resolution, &point, &rect);
        if (mask) {
            // The order matters: the first pass writes the untinted picture with the caller's
            // flags, the second lays the tint over it and leaves the destination's alpha as the
            // first pass wrote it.
            GrTextureBlt(dest, point, source, rect, 0, bltFlags);
            GrTextureBlt(dest, point, colored, rect, 0, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_ALPHA);
        } else
            GrTextureBlt(dest, point, colored, rect, 0, bltFlags);
    }
    HandleRelease(colored);
    HandleRelease(dest);
}

// --- Textures and the cache -------------------------------------------------------

HGrTexture CompositeCreateTexture(u32 blitId, u32 resolution, u32 flags) {
    if (resolution >= COMPOSITE_RESOLUTIONS)
        AssertFail("resolution < arrsize(s_scaleR)", __FILE__, __LINE__);
    const ConstCompositeDims &dims = *ConstCompositeGetDims(blitId);
    const u32 scale = s_scaleR[resolution];
    if (resolution == COMPOSITE_RESOLUTION_HALF)
        flags |= COMPOSITE_TEXTURE_FLAG_HALF;
    return GrTextureCreateModifiable(ConstCompositeGetFormat(blitId), {dims.width / scale, dims.height / scale}, 0,
                                     flags);
}

HGrTexture CompositeTextureGet(u32 fileId, u32 flags, u32 *pending) {
    if (!fileId)
        AssertFail("fileId", __FILE__, __LINE__);
    const u32 half = flags & COMPOSITE_TEXTURE_GET_HALF;
    // The extra bit keeps the two sizes of a file apart. Both ways of getting the half size share
    // one key, so whichever loads first serves the other.
    const u32 key = half ? fileId | COMPOSITE_TEXTURE_KEY_HALF : fileId;
    // The half flag alone loads the half-size file: for file 100 that is 101. Together with the
    // build flag it loads file 100 itself, and the top level is dropped further down.
    const u32 load = (flags & 3) == COMPOSITE_TEXTURE_GET_HALF ? fileId + 1 : fileId;
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(load, path);
    // Tested on each call, even when the cache has the texture, because this is how a pending
    // entry finds out that its file has arrived.
    const u32 present = FileExistsByPath(path);

    if (CacheEntry *entry = s_textureCache.HashFindDword(key, &CacheEntry::key)) {
        if (entry->pending && !half && present) {
            HandleRelease(entry->texture);
            delete entry;
        } else {
            if (pending)
                *pending = entry->pending;
            return (HGrTexture)HandleDuplicate(entry->texture);
        }
    }

    HGrTexture texture = nullptr;
    u32 dropTop = 0, isPending = 0;
    if (flags & COMPOSITE_TEXTURE_GET_BUILD) {
        if (half)
            dropTop = 1;
        else if (!present) {
            texture = BuildStandIn(fileId);
            isPending = texture != nullptr;
        }
    }
    if (!texture) {
        texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!present)
            LogMsg(2, "Composite texture file %u missing.", load);
        if (!texture)
            AssertFail("texture", __FILE__, __LINE__);
        // Removing the top level halves the size: a 256x256 file gives a 128x128 texture.
        if (dropTop)
            GrTextureRemoveLevel(texture, false);
    }
    // The entry keeps the reference from creation and the caller gets a duplicate, so releasing
    // the result does not empty the cache.
    CacheEntry *entry = new CacheEntry{key, isPending, texture, {}};
    s_textureCache.HashAdd(entry, HashDword(key));
    if (pending)
        *pending = isPending;
    return (HGrTexture)HandleDuplicate(texture);
}

// Components keep drawing with the references they hold. Monster skins are loaded and tinted
// afresh for the next model of their class.
void CompositeTextureCacheFlush() {
    FlushCache(s_textureCache);
    FlushCache(s_skinCache);
}

u32 ICompositeTextureGetCacheCount() {
    u32 count = 0;
    for (CacheEntry *entry = s_textureCache.Head(); entry; entry = s_textureCache.Next(entry))
        ++count;
    return count;
}

u32 ICompositeTextureGetSkinCount() {
    u32 count = 0;
    for (CacheEntry *entry = s_skinCache.Head(); entry; entry = s_skinCache.Next(entry))
        ++count;
    return count;
}

ImgDims ICompositeTextureMaskDims(const ImgRect &bounds) {
    // Both sides are rounded up to powers of two, and the width is then raised to at least the
    // height: 200x100 gives 256x128, but 100x200 gives 256x256. The box must not be inverted.
    const u32 w = NextPow2(bounds.x1 - bounds.x0), h = NextPow2(bounds.y1 - bounds.y0);
    return {MaxU(w, h), h};
}

// Looks without loading and without taking a reference. The key must carry the half bit to find a
// half-size entry; a key that is not found reports 0 for pending.
u32 ICompositeTextureFind(u32 key, u32 *pending) {
    const CacheEntry *entry = s_textureCache.HashFindDword(key, &CacheEntry::key);
    if (pending)
        *pending = entry ? entry->pending : 0;
    return entry != nullptr;
}

// --- Emblems --------------------------------------------------------------------

HGrTexture CompositeCreateEmblemTexture(u32 resolution) {
    // The texture has to be modifiable because CompositeBuildEmblem() recolours it in place.
    return CompositeCreateTexture(COMPOSITE_BLIT_EMBLEM, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
}

void CompositeSetEmblem(HGrTexture texture, u32 resolution, const GuildEmblem *tabard, u32 teamColor) {
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    CompositeBuildEmblem(texture, resolution, teamColor, tabard);
}

// Paints from the bottom up: shape, pattern, style, emblem picture. A team colour without a tabard
// gives just the tinted shape of layout 0. With both, the team colour replaces the tabard's first
// and second colours, while the picture keeps the third.
void CompositeBuildEmblem(HGrTexture texture, u32 resolution, u32 teamColor, const GuildEmblem *tabard) {
    if (!teamColor && !tabard)
        AssertFail("teamColorId || tabard", __FILE__, __LINE__);
    if (resolution >= COMPOSITE_RESOLUTIONS)
        AssertFail("resolution < arrsize(s_scaleR)", __FILE__, __LINE__);
    const u32 cacheFlags = resolution == COMPOSITE_RESOLUTION_HALF ? 3 : 0;
    ConstColorAdjust adjust;

    // The shape in the first colour, or the team's.
    const ConstGuildTabardLayout &shape = *ConstGuildTabardLayoutGet(tabard ? tabard->shape : 0);
    HGrTexture base = CompositeTextureGet(shape.fileId[0], cacheFlags, nullptr);
    // The shape is tinted on the target itself, so this must come before the other layers or they
    // would take on its colour.
    GrTextureCopy(texture, {0, 0}, base, COMPOSITE_BLT_COPY);
    if (teamColor)
        Adjust(texture, *ConstColorIdGetTint(teamColor));
    else {
        ConstColorGuildGetTintPacked(tabard->color[0] & 0xFF, &adjust);
        Adjust(texture, adjust);
    }
    if (!tabard) {
        HandleRelease(base);
        return;
    }

    // The pattern, through the shape's alpha, in the second colour.
    if (const u32 patternFile = ConstGuildTabardImageGet(tabard->pattern)) {
        HGrTexture pattern = CompositeTextureGet(patternFile, cacheFlags, nullptr);
        HGrTexture layer = GrTextureShare(base);
        // The layer keeps the shape's colours and takes only the pattern's alpha. Blended below,
        // the second tint shows where the pattern is opaque, and the target keeps the shape's
        // alpha.
        GrTextureCopy(layer, {0, 0}, pattern, COMPOSITE_BLT_PRESERVE_DEST_RGB);
        if (teamColor) {
            // Copied so that the shared tint is not changed. The offset is lowered by 0.25 to set
            // the pattern apart from the shape, which has the same team colour.
            adjust = *ConstColorIdGetTint(teamColor);
            adjust.offset -= 0.25f;
        } else
            ConstColorGuildGetTintPacked(tabard->color[1] & 0xFF, &adjust);
        Adjust(layer, adjust);
        GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_ALPHA);
        HandleRelease(layer);
        HandleRelease(pattern);
    }
    HandleRelease(base);

    // The style layer; styles past the table have none.
    if (tabard->style && tabard->style < COMPOSITE_EMBLEM_STYLES && shape.fileId[1]) {
        HGrTexture styleTexture = CompositeTextureGet(shape.fileId[1], cacheFlags, nullptr);
        HGrTexture layer = GrTextureShare(styleTexture);
        // Two passes, first alpha alone and then colour alone. The alpha pass needs the layer as
        // it was loaded, so it must run before the tint and the alpha unpacking change it.
        GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_RGB);
        Adjust(layer, s_styles[tabard->style]);
        GrTextureUnpackAlpha(layer, 1);
        GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_ALPHA);
        HandleRelease(layer);
        HandleRelease(styleTexture);
    } else if (tabard->style >= COMPOSITE_EMBLEM_STYLES)
        LogMsg(2, "Composite emblem style %u is not known.", tabard->style);

    // The emblem picture in the third colour.
    if (const u32 emblemFile = ConstGuildEmblemGetValue(tabard->emblem)) {
        HGrTexture picture = CompositeTextureGet(emblemFile, cacheFlags, nullptr);
        HGrTexture layer = GrTextureShare(picture);
        // The edge is worked out at full size and then divided, because the 64 inside EmblemX()
        // counts full-size texels. A width of 256 gives 104, or 52 at half size; starting from 128
        // would give 20.
        const ImgDims point = {EmblemX(ConstCompositeGetDims(COMPOSITE_BLIT_EMBLEM)->width) / s_scaleR[resolution], 0};
        GrTextureCopy(texture, point, layer, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_RGB);
        ConstColorGuildGetTintPacked(tabard->color[2] & 0xFF, &adjust);
        Adjust(layer, adjust);
        GrTextureUnpackAlpha(layer, 1);
        GrTextureCopy(texture, point, layer, COMPOSITE_BLT_BLEND | COMPOSITE_BLT_PRESERVE_DEST_ALPHA);
        HandleRelease(layer);
        HandleRelease(picture);
    }
}

// --- Models -----------------------------------------------------------------------

HModel CompositeCreatePlayerModel(u32 skeletonFileId, u32 resolution, const MathVec3 &position, u32 modelFlags) {
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    textures[COMPOSITE_BLIT_COPY] = CompositeCreateTexture(COMPOSITE_BLIT_COPY, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    // Copy-only models leave the emblem and blend slots null, which the release loop at the end
    // allows for.
    if (!(modelFlags & COMPOSITE_MODEL_FLAG_COPY_ONLY)) {
        textures[COMPOSITE_BLIT_EMBLEM] =
            CompositeCreateTexture(COMPOSITE_BLIT_EMBLEM, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
        textures[COMPOSITE_BLIT_BLEND] =
            CompositeCreateTexture(COMPOSITE_BLIT_BLEND, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    // The map's own cube map is preferred; the fixed file is loaded only when the map has none to
    // give.
    textures[COMPOSITE_BLIT_CUBE] = MapGetCubeMapSample(1);
    if (!textures[COMPOSITE_BLIT_CUBE]) {
        char16_t cubePath[ARCHIVE_FILE_NAME_CHARS];
        FormatPath(COMPOSITE_CUBE_MAP_FILE, cubePath);
        textures[COMPOSITE_BLIT_CUBE] = (HGrTexture)GrTextureCubeCreateFromFile(cubePath, 0);
    }
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(skeletonFileId, path);
    HModel model = ModelCreateFromSkeleton(path, &position, modelFlags, textures);
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    // These are the references made above. The model has been created with the textures by now,
    // and later blits fetch them back through ModelGetTexture().
    for (HGrTexture texture : textures)
        HandleReleaseSafe(texture);
    return model;
}

HModel CompositeCreateModel(u32 skeletonFileId, u32 compositeId, const MathVec3 &position) {
    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(skeletonFileId, path);
    HModel model = nullptr;
    if (compositeId) {
        model = ModelCreateFromSkeleton(path, &position, 0, nullptr);
        if (model)
            ModelSetGeometryFiles(model, 1, &compositeId, nullptr);
    }
    // Reached without a composite id and also when the skeleton could not be created; the same
    // file is then loaded as an ordinary model, without the extra geometry.
    if (!model)
        model = ModelCreateEx(path, &position, 0, nullptr);
    ModelSetRenderLayer(model, 1);
    return model;
}

// Builds a monster's model and sees to its skin. The first model of a class tints the skin and
// caches it; later ones get that skin as it is, whatever colour their own agent has, until
// CompositeTextureCacheFlush().
HModel CompositeCreateMonsterModel(u32 agent, u32 monsterClass, const MathVec3 &position) {
    const u32 color = CharCliAgentGetColor(agent);
    // Three signed bytes, lowest first. A colour of 0x00F60A gives a hue shift of 10, a saturation
    // shift of -10 and no luma shift.
    const i8 hueShift = (i8)(color & 0xFF), saturationShift = (i8)((color >> 8) & 0xFF),
             lumaShift = (i8)((color >> 16) & 0xFF);
    const bool shifted = hueShift || saturationShift || lumaShift;
    const u32 *classData = CharCliGetClassData(monsterClass);
    const u32 modelFile = classData[CLASS_WORD_MODEL], skinFile = classData[CLASS_WORD_SKIN];

    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    CacheEntry *cached = s_skinCache.HashFindDword(monsterClass, &CacheEntry::key);
    if (cached)
        textures[MODEL_TEX_BLITID_SKIN] = (HGrTexture)HandleDuplicate(cached->texture);
    else if (skinFile)
        textures[MODEL_TEX_BLITID_SKIN] = TextureOfFile(skinFile);

    const u32 classFlags = CharCliAgentGetAppearance(agent)[CLASS_WORD_FLAGS];
    u32 modelFlags = 0;
    if ((classFlags & CLASS_FLAG_OUTPOST_QUIET) && MissionCliGetMap() == MISSION_MAP_OUTPOST)
        modelFlags |= MONSTER_MODEL_FLAG_QUIET;

    char16_t path[ARCHIVE_FILE_NAME_CHARS];
    FormatPath(modelFile, path);
    HModel model = nullptr;
    if (classFlags & CLASS_FLAG_COMPOSITE) {
        u32 ids[MONSTER_COMPOSITE_MAX_DWORDS];
        u32 count = 0, index = 0, id = 0;
        // The enumeration keeps its place in index. The loop stops when the array is full without
        // asking for more, so a full array is taken as truncated and logged, and its ids are still
        // used.
        while (count < MONSTER_COMPOSITE_MAX_DWORDS && CharCliCharacterEnumCompositeData(agent, &index, &id))
            ids[count++] = id;
        if (count == MONSTER_COMPOSITE_MAX_DWORDS)
            LogMsg(1,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
                   "was truncated.",
                   MONSTER_COMPOSITE_MAX_DWORDS - 1);
        if (count) {
            model = ModelCreateFromSkeleton(path, &position, modelFlags, textures);
            // The class names its model file and its parts; a file that is
            // no composited skeleton is shown whole, without the parts.
            if (model && !ModelCanTakeGeometry(model)) {
                LogMsg(2, "Monster class %u has composite parts but its model file %x is no composited skeleton.",
                       monsterClass, modelFile);
                HandleRelease(model);
                // Null sends the code on to ModelCreateEx() below, the same way as for a class
                // without parts.
                model = nullptr;
            }
            if (model)
                ModelSetGeometryFiles(model, count, ids, nullptr);
        }
    }
    if (!model)
        model = ModelCreateEx(path, &position, modelFlags, textures);
    if (classFlags & CLASS_FLAG_OUTPOST_QUIET)
        ModelSetSoundValue(model, MONSTER_SOUND_VALUE, 1);
    ModelSetRenderLayer(model, 1);
    HandleReleaseSafe(textures[MODEL_TEX_BLITID_SKIN]);

    // A cached skin is already tinted, and adjusting it again would shift the colours twice. With
    // neither a shift nor a skin file there is nothing worth caching.
    if (!cached && (shifted || skinFile)) {
        // Fetched from the model, not from the array, so a shift can also reach a skin that came
        // with the model when the class names no skin file.
        HGrTexture skin = BlitDestination(model, MODEL_TEX_BLITID_SKIN);
        if (shifted) {
            // Shifts are steps around the neutral values: a hue shift of 10 gives 0.628, a
            // saturation shift of -10 gives 0.9, and a luma shift of 0 leaves 1.0.
            if (skin)
                GrTextureAdjustColors(skin, 0.0f, 1.0f, hueShift * 0.0628f, 1.0f + saturationShift * 0.01f,
                                      1.0f + lumaShift * 0.01f);
            else
                LogMsg(2,
                       "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  "
                       "FileId=%x.",
                       monsterClass, modelFile);
        }
        if (skin) {
            // The entry takes over the reference from BlitDestination(), which is why the skin is
            // not released here.
            CacheEntry *entry = new CacheEntry{monsterClass, 0, skin, {}};
            s_skinCache.HashAdd(entry, HashDword(monsterClass));
        }
    }
    return model;
}
