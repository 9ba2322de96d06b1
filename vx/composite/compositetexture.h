// Composite textures: the up to three modifiable textures of a composite
// model (its blit textures) into which the textures of its components are
// copied rectangle by rectangle, coloured through colour adjustments and dye
// masks; the component record that holds a component's geometry and
// textures; the emblem (tabard) painter; the texture caches with their
// half-size and stand-in textures; and the making of player, monster and
// plain composite models. Client thread only.
//
// A texture's half-size copy is the archive file with the next id. Until a
// full-size texture arrives, its half-size copy scaled up to full size
// stands in (a pending entry), so that a character is never drawn
// untextured; the first request after the file arrives replaces it.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"
#include "engine/model/model.h"
#include "vx/const/const.h"

struct GuildEmblem;

// Texture resolutions: full size, or every size and rectangle halved.
constexpr u32 COMPOSITE_RESOLUTION_FULL = 0;
constexpr u32 COMPOSITE_RESOLUTION_HALF = 1;
constexpr u32 COMPOSITE_RESOLUTIONS = 2;

// Blit textures of a composite model: 0 the components' texture 2
// (blended), 1 their texture 0 (copied), 2 the emblem; 4 of a player model
// carries the environment's cube map; 3 and 5 are not composited.
constexpr u32 COMPOSITE_BLIT_BLEND = 0;
constexpr u32 COMPOSITE_BLIT_COPY = 1;
constexpr u32 COMPOSITE_BLIT_EMBLEM = 2;
constexpr u32 COMPOSITE_BLIT_CUBE = 4;

// Texture flag of a half-size texture.
constexpr u32 COMPOSITE_TEXTURE_FLAG_HALF = GR_TEXTURE_PREFER_DETAIL;
// Model flag of a player model: no emblem and no blended texture.
constexpr u32 COMPOSITE_MODEL_FLAG_COPY_ONLY = 0x1;

// The cube map a player model uses when the map has none.
constexpr u32 COMPOSITE_CUBE_MAP_FILE = 296939;

// Flags of CompositeTextureGet: bit 0 half size; bit 1 stand-ins allowed.
// 0: the full file; 1: the half-size file (file id + 1); 2: the full file,
// or its half-size copy doubled while it is missing (pending); 3: half size
// from the full file, its top level dropped.
constexpr u32 COMPOSITE_TEXTURE_GET_HALF = 0x1;
constexpr u32 COMPOSITE_TEXTURE_GET_BUILD = 0x2;

// Blit flags (those of GrTextureBlt): 0 copies.
constexpr u32 COMPOSITE_BLT_COPY = 0;
constexpr u32 COMPOSITE_BLT_BLEND = 0x1;
constexpr u32 COMPOSITE_BLT_PRESERVE_DEST_ALPHA = 0x2;
constexpr u32 COMPOSITE_BLT_PRESERVE_DEST_RGB = 0x4;

// Emblem styles 1 to 13 (0 none); a style above draws no style layer.
constexpr u32 COMPOSITE_EMBLEM_STYLES = 14;

// The colour a component's texture takes: the five values of
// GrTextureAdjustColors.
class CompositeColor {
public:
    explicit CompositeColor(const ConstColorAdjust &adjust) : m_adjust(adjust) {}
    explicit CompositeColor(const ConstColorEntry &entry);
    virtual ~CompositeColor() = default;
    CompositeColor(const CompositeColor &) = delete;
    CompositeColor &operator=(const CompositeColor &) = delete;

    virtual void Apply(HGrTexture texture) const;

    ConstColorAdjust m_adjust;
};

// Component flags.
enum : u32 {
    COMPOSITE_COMPONENT_MASK0 = 0x1,   // texture 0 has a dye mask (texture 1)
    COMPOSITE_COMPONENT_MASK2 = 0x2,   // texture 2 has a dye mask (texture 3)
    COMPOSITE_COMPONENT_HALF = 0x8,    // half resolution
    COMPOSITE_COMPONENT_OVERLAY = 0x10, // overlay geometry
    COMPOSITE_COMPONENT_PENDING_SHIFT = 5,
    COMPOSITE_COMPONENT_PENDING = 0xF << COMPOSITE_COMPONENT_PENDING_SHIFT, // texture i still arriving: bit 5 + i
};
constexpr u32 COMPOSITE_COMPONENT_TEXTURES = 4;

// One component of a composite: its composite id, geometry file and four
// textures (texture 0, its dye mask, texture 2, its dye mask), with the
// colours of textures 0 (A) and 2 (B). Owns its textures and colours.
class CompositeComponent {
public:
    CompositeComponent() = default;
    ~CompositeComponent();
    CompositeComponent(const CompositeComponent &) = delete;
    CompositeComponent &operator=(const CompositeComponent &) = delete;

    // Takes the composite id's geometry and textures for the sex (textures
    // of half size at resolution 1); `pending` (optional) tells whether a
    // texture still stands in for one that is arriving. An id without a
    // record (servers and item data send them) is logged and leaves the
    // component empty: 0, else 1.
    u32 Set(u32 id, u32 sex, u32 resolution, u32 *pending);
    // Empties the component.
    void Clear();
    // The geometry file (0: none) and whether it is an overlay.
    u32 GetGeometry(u32 *overlay) const;
    // Replaces the stand-in textures whose files have arrived; `pending`
    // tells whether any is left.
    void UpdatePending(u32 *pending);
    void SetColorA(const ConstColorEntry &entry);
    void SetColorB(const ConstColorEntry &entry);
    // Colours both textures with an item's dye.
    void SetDye(const ConstColorAdjust &dye);
    // Copies the textures into the model's blit textures: texture 2 blended
    // into blit 0, texture 0 into blit 1, each through its mask and colour
    // when it has both.
    void Blit(HModel model, u32 profession, u32 sex, u32 component, u32 resolution) const;

    u32 m_flags = 0;
    u32 m_fileBase = 0; // the record's first file slot of the sex: 0 or 5
    u32 m_id = 0;
    u32 m_geometry = 0;
    HGrTexture m_texture[COMPOSITE_COMPONENT_TEXTURES] = {};
    CompositeColor *m_colorA = nullptr;
    CompositeColor *m_colorB = nullptr;
};

// A modifiable blit texture of the blit id, at the resolution.
HGrTexture CompositeCreateTexture(u32 blitId, u32 resolution, u32 flags);
// An emblem texture (blit 2, 256 x 128 at full size) to paint into.
HGrTexture CompositeCreateEmblemTexture(u32 resolution);
// Paints the tabard (null: none) in the team colour (0: none) into a
// texture of CompositeCreateEmblemTexture; one of them is required.
void CompositeSetEmblem(HGrTexture texture, u32 resolution, const GuildEmblem *tabard, u32 teamColor);
// Paints the emblem: the shape in the first colour or the team colour's
// tint, then the pattern, the style and the emblem picture over it.
void CompositeBuildEmblem(HGrTexture texture, u32 resolution, u32 teamColor, const GuildEmblem *tabard);

// A player model of the skeleton with its blit textures (blits 0 and 2 only
// without COMPOSITE_MODEL_FLAG_COPY_ONLY); a new reference.
HModel CompositeCreatePlayerModel(u32 skeletonFileId, u32 resolution, const MathVec3 &position, u32 modelFlags);
// A plain model of the skeleton, with the composite id's geometry when it
// has one; a new reference.
HModel CompositeCreateModel(u32 skeletonFileId, u32 compositeId, const MathVec3 &position);
// The model of a monster of the class for the agent: the class's model and
// skin, the agent's composite parts, its skin hue shifted once per class;
// a new reference.
HModel CompositeCreateMonsterModel(u32 agent, u32 monsterClass, const MathVec3 &position);

// A new reference to the cached texture of the file (see the flags above);
// `pending` (optional) tells whether it is a stand-in.
HGrTexture CompositeTextureGet(u32 fileId, u32 flags, u32 *pending);
// Releases every texture of both caches.
void CompositeTextureCacheFlush();

// Copies the component's rectangles of the source into the model's blit
// texture (nothing when the model has none).
void CompositeTextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blitId, u32 component,
                          u32 resolution, u32 bltFlags);

namespace Composite {
// Copies the component's rectangles of the source, coloured, into the
// model's blit texture; with a mask only the texels the mask's alpha covers
// take the colour.
void ITextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blitId, u32 component,
                  u32 resolution, u32 bltFlags, const CompositeColor &color, HGrTexture mask);
} // namespace Composite

// --- Inside the composite module and tests -------------------------------------
// Cache keys: the file id, with this bit for the half-size texture.
constexpr u32 COMPOSITE_TEXTURE_KEY_HALF = 0x80000000u;
// Entries of the composite texture cache and of the monster skin cache.
u32 ICompositeTextureGetCacheCount();
u32 ICompositeTextureGetSkinCount();
// The size of the temporary a masked blit colours a component's bounds in:
// each side rounded up to a power of two, the width at least the height.
ImgDims ICompositeTextureMaskDims(const ImgRect &bounds);
// The stand-in of a full-size texture from the image of its half-size file
// (archive file `fileId`, named in the log): level 0 scaled up to twice the
// size, the image's levels below it. Null, logged, for an image that cannot
// be doubled in its format.
HGrTexture ICompositeTextureDouble(void *const *small, u32 format, const ImgDims &dims, u32 levels, u32 fileId);
// 1 when the texture cache has the key, with whether it is a stand-in
// (`pending` optional).
u32 ICompositeTextureFind(u32 key, u32 *pending);
