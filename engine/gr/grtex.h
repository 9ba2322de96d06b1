// Textures: image data the renderer owns in main memory and every device
// mirrors on its back end.
//
// A texture's data object (CIGrTexture2dData, CIGrTextureCubeData) carries
// the DDI id; callers hold reference objects (CIGrTextureRef) through
// HGrTexture handles. The renderer never pushes bits to a device: a full
// change releases the device copies, a partial change queues one union
// rectangle per texture, and the back end pulls descriptor, format and bits
// through callbacks 30 to 37.
//
// Textures from image files come through the texture file cache, which loads
// them asynchronously within a per-frame budget and retries archive files
// that are not there yet. Modifiable textures change through the
// modification queue, which runs changes at once when it can and otherwise
// later, within a per-frame cost budget, in order per texture.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grint.h"
#include "engine/gr/img/imgfmt.h"

HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrTextureCube);

// Texture flags.
enum : u32 {
    GR_TEXTURE_TRANSFER_OWNERSHIP = 0x1, // creation only: adopt the caller's bits
    GR_TEXTURE_BLIT_SOURCE = 0x2,        // keeps its main-memory bits
    GR_TEXTURE_CURSOR = 0x4,             // 32 x 32 cursor image
    GR_TEXTURE_PREFER_DETAIL = 0x8,
    GR_TEXTURE_FULL_DETAIL = 0x10,
    GR_TEXTURE_NO_MIPMAPS = 0x20,
    GR_TEXTURE_ENABLE_MODIFICATION = 0x40,
    GR_TEXTURE_AVOID_DXT1 = 0x80,
    GR_TEXTURE_FORCE_MIP_LEVELS = 0x100,
    GR_TEXTURE_HIGH_PRIORITY = 0x200,
    DDI_TEXTURE_RENDER_TARGET = 0x10000,
    DDI_TEXTURE_TRANSFER_DEVICE = 0x20000,
};

// DDI texture types.
enum : u32 {
    DDI_TEXTURE_2D = 0,
    DDI_TEXTURE_CUBE = 2,
};

// Modification kinds.
enum : u32 {
    TEXMOD_ADJUST_COLORS = 1,
    TEXMOD_BLT = 3,
    TEXMOD_COPY = 4,
    TEXMOD_REMOVE_LEVEL = 7,
    TEXMOD_UNPACK_ALPHA = 8,
};

constexpr u32 GR_TEXTURE_MOD_BUDGET = 60;
constexpr u32 GR_TEXTURE_FILE_RETRY_FRAMES = 10;
constexpr u32 GR_TEXTURE_FILE_FRAME_BYTES = 0x10000;
constexpr u32 GR_CURSOR_DIM = 32;

// ---------------------------------------------------------------------------
// Public operations

HGrTexture GrTextureCreate(const void *const *bits, u32 format, const ImgDims &dims, u32 levels, u32 flags);
HGrTexture GrTextureCreateModifiable(u32 format, const ImgDims &dims, u32 levels, u32 flags);
HGrTexture GrTextureCreateRenderTarget(const ImgDims &dims, bool withAlpha);
HGrTexture GrTextureCreateRenderTargetEx(const ImgDims &dims, u32 format, bool highPriority);
void GrTextureSetRenderTargetDims(HGrTexture texture, const ImgDims &dims, u32 format);
// A render target made anew at another size, in its format; the handle and
// everyone holding it keep working (the device copy is made again on use).
void GrTextureResizeRenderTarget(HGrTexture texture, const ImgDims &dims);
HGrTexture GrTextureCreateFromFile(const char16_t *fileName, u32 flags);
HGrTexture GrTextureShare(HGrTexture texture);
u8 GrTextureSampleAlpha(HGrTexture texture, const MathVec2 &uv, u32 level);
void GrTextureLimitModifications(bool limited);
// How many of the frame's changes run at the call: past `limit` a change
// queues for the frame's end, which runs the queue within the frame's
// budget (a device needing the texture runs its changes sooner). A screen
// that builds many textures at once sets 0 so that building them never
// holds up the frame that asks; GR_TEXTURE_MOD_BUDGET undoes it.
void GrTextureSetImmediateModLimit(u32 limit);
void GrTextureRelease(HGrTexture texture);

// Modifications of modifiable textures.
void GrTextureAdjustColors(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                           float luma);
void GrTextureBlt(HGrTexture dest, const ImgDims &destPos, HGrTexture source, const ImgRect &sourceRect,
                  u32 levelOffset, u32 bltFlags);
void GrTextureCopy(HGrTexture dest, const ImgDims &destPos, HGrTexture source, u32 bltFlags);
void GrTextureRemoveLevel(HGrTexture texture, bool notify);
void GrTextureUnpackAlpha(HGrTexture texture, u32 flag);

// Cube textures.
HGrTextureCube GrTextureCubeCreate(void *const *const *bits, u32 format, const ImgDims &dims, u32 levels,
                                   u32 flags);
HGrTextureCube GrTextureCubeCreateFromFile(const char16_t *fileName, u32 flags);

// ---------------------------------------------------------------------------
// Internals

class CIGrTextureRef;
class CIGrTextureFile;
struct CIGrTextureMod;

// The interface of every texture data object.
class CIGrTextureData : public IGrIdObject {
public:
    CIGrTextureData() : IGrIdObject(DDI_ID_TEXTURE) {}

    virtual void AddOwner(CIGrTextureRef *ref, bool readOnly) = 0;
    virtual void RemoveOwner(CIGrTextureRef *ref) = 0;
    virtual void ReleaseBits() = 0;
    virtual CIGrTextureData *Clone(u32 flags) = 0;
    virtual void Prepare() = 0;
    virtual void GetDesc(ImgDims *dims, u32 *levels, u32 *flags) = 0;
    virtual u32 GetFlags() = 0;
    virtual u32 GetFormat() = 0;
    virtual u32 GetType() = 0;
    virtual bool IsReady() = 0;
    virtual bool MakeExclusive() = 0;
    virtual void SaveToFile(const char16_t *fileName) = 0;

};

typedef void (*GrTextureReleaseProc)(CIGrTextureRef *ref, void *arg);

// What a handle holds: a reference on texture data.
class CIGrTextureRef : public CRefObject {
public:
    ~CIGrTextureRef() override;

    CIGrTextureData *m_data = nullptr;
    GrTextureReleaseProc m_releaseProc = nullptr;
    void *m_releaseArg = nullptr;
};

class CIGrTexture2dData : public CIGrTextureData {
public:
    explicit CIGrTexture2dData(u32 flags);
    ~CIGrTexture2dData() override;

    void AddOwner(CIGrTextureRef *ref, bool readOnly) override;
    void RemoveOwner(CIGrTextureRef *ref) override;
    void ReleaseBits() override;
    CIGrTextureData *Clone(u32 flags) override;
    void Prepare() override;
    void GetDesc(ImgDims *dims, u32 *levels, u32 *flags) override;
    u32 GetFlags() override { return m_flags; }
    u32 GetFormat() override;
    u32 GetType() override { return DDI_TEXTURE_2D; }
    bool IsReady() override { return m_ready && !m_modHead; }
    bool MakeExclusive() override;
    void SaveToFile(const char16_t *fileName) override;

    // Both dims at least 4 and powers of two: 0, else why not (1 too small,
    // 2 not a power of two).
    static u32 CheckDimsError(const ImgDims &dims);

    void SetBits(void **bits, u32 format, const ImgDims &dims, u32 levelsProvided, u32 levelsRequested,
                 bool transfer, bool *transferRejected);
    void SetDims(u32 format, const ImgDims &dims, u32 levelsRequested);
    void MarkDeviceStale();
    void AddDirtyRect(u32 x0, u32 y0, u32 x1, u32 y1);
    void AddDirtyAll() { AddDirtyRect(0, 0, m_dims.x, m_dims.y); }
    // Level bits (null: placeholder), format and dims of one level.
    void *GetLevel(u32 level, u32 *format, ImgDims *dims);
    void Reload(bool wait);
    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    void AllocBits();

    void **m_bits = nullptr;
    ImgDims m_dims = {0, 0};
    u32 m_dirtyRect[4] = {0, 0, 0, 0};
    CIGrTextureFile *m_file = nullptr;
    u32 m_flags;
    u32 m_format = GR_FORMATS;
    u32 m_levels = 0;
    u32 m_ownerCount = 0;
    CIGrTextureRef *m_readOnlyTexture = nullptr;
    u32 m_ready = 0;
    u32 m_deviceStale = 0;
    u32 m_valid = 1;
    CIGrTextureMod *m_modHead = nullptr;
    CIGrTextureMod *m_modTail = nullptr;
    CLink m_modLink;
    CLink m_dirtyLink;
};

class CIGrTextureCubeData : public CIGrTextureData {
public:
    explicit CIGrTextureCubeData(u32 flags);
    ~CIGrTextureCubeData() override;

    void AddOwner(CIGrTextureRef *ref, bool readOnly) override;
    void RemoveOwner(CIGrTextureRef *ref) override;
    void ReleaseBits() override {}
    CIGrTextureData *Clone(u32 flags) override;
    void Prepare() override {}
    void GetDesc(ImgDims *dims, u32 *levels, u32 *flags) override;
    u32 GetFlags() override { return m_flags; }
    u32 GetFormat() override;
    u32 GetType() override { return DDI_TEXTURE_CUBE; }
    bool IsReady() override { return m_ready != 0; }
    bool MakeExclusive() override { return false; }
    void SaveToFile(const char16_t *) override {}

    static u32 CheckDimsError(const ImgDims &dims) { return CIGrTexture2dData::CheckDimsError(dims); }
    void SetBits(void ***bits, u32 format, const ImgDims &dims, u32 levelsProvided, u32 levelsRequested,
                 bool transfer, bool *transferRejected);
    void MarkDeviceStale();
    void Blt(u32 face, void *dest, u32 destFormat, i32 destPitch, u32 level);

    void ***m_bits = nullptr;
    ImgDims m_dims = {0, 0};
    CIGrTextureFile *m_file = nullptr;
    u32 m_flags;
    u32 m_format = GR_FORMATS;
    u32 m_levels = 0;
    u32 m_ownerCount = 0;
    CIGrTextureRef *m_readOnlyTexture = nullptr;
    u32 m_ready = 0;
    u32 m_deviceStale = 0;
    u32 m_valid = 1;
};

// One entry of a texture file cache: a file name and mip key, the data it
// fills and the open file while a read is outstanding.
class CIGrTextureFile {
public:
    CIGrTextureFile(const char16_t *name, u32 mipKey, CIGrTextureData *data, u32 lastTry);
    virtual ~CIGrTextureFile();

    bool IsPending() const { return m_pendingLink.IsLinked(); }

    char16_t *m_name;
    u32 m_mipKey;
    u32 m_lastTry;
    CIGrTextureData *m_data;
    HFile m_file = nullptr;
    CHashLink m_hashLink;
    CLink m_pendingLink;
};

// A texture file cache: one for 2D textures, one for cube textures.
struct CIGrTextureCache {
    CHashDecl<CIGrTextureFile, &CIGrTextureFile::m_hashLink> m_table;
    CListDecl<CIGrTextureFile, &CIGrTextureFile::m_pendingLink> m_pending;
    u32 m_frame = 0;
};

CIGrTextureCache *IGrTextureGetCache(u32 type);
CIGrTextureFile *IGrTextureFileFind(CIGrTextureCache *cache, const char16_t *name, u32 mipKey);
// A new entry of (name, mip key) holding `data`, queued for its first read.
CIGrTextureFile *IGrTextureFileAdd(CIGrTextureCache *cache, const char16_t *name, u32 mipKey,
                                   CIGrTextureData *data);
// 1, or 0 for a disk file that is not there (reported).
u32 IGrTextureFileLoad(CIGrTextureFile *entry, bool wait, u32 *byteCounter);
void IGrTextureFilePass(u32 type);
// Decodes file contents into texture data that has no bits: the image, or
// the placeholder with a logged message naming the file.
void IGrTextureFileDecode(CIGrTextureData *texture, const char16_t *name, u32 bytes, const void *contents);
void IGrTextureFileAppendPending(CIGrTextureFile *entry);
// Texture files still to be read, of both kinds (for tests that wait for
// them before they draw).
u32 IGrTextureFileGetPendingCount();
// Texture files still to be read whose file is open: a file the archive lacks
// waits for the download layer, holds no file and is not counted (for tests
// that wait for the reads to end before they close the archive).
u32 IGrTextureFileGetReadingCount();

// The 4 x 4 transparent DXT1 placeholder block.
extern const u8 GR_TEXTURE_PLACEHOLDER[8];

// Reference objects.
CIGrTextureRef *IGrTextureRefCreate(CIGrTextureData *data, bool readOnly);
CIGrTextureRef *IGrTextureCreate(const void *const *bits, u32 format, const ImgDims &dims, u32 levels, u32 flags);
CIGrTextureRef *IGrTextureFromHandle(const void *texture);
// The data object behind a handle; devices resolve cursor and render-target
// textures with it.
CIGrTextureData *IGrTextureDataFromHandle(const void *texture);
HGrTexture IGrTextureMakeHandle(CIGrTextureRef *ref);
u32 IGrTextureGetType(CIGrTextureRef *ref);
i32 IGrTextureGetId(CIGrTextureRef *ref);
void IGrTexturePrepare(CIGrTextureRef *ref);
bool IGrTextureIsReady(CIGrTextureRef *ref);
u32 IGrTextureGetDataChangeCount();
void IGrTextureSetReleaseCallback(CIGrTextureRef *ref, GrTextureReleaseProc proc, void *arg);
void IGrTextureMakeWritable(CIGrTextureRef *ref);
void IGrTextureFlushUpdates();
u32 IGrTextureGetLiveCount();
u32 IGrTextureCubeGetLiveCount();

// Flag normalisation and the level rule of every texture built from flags.
u32 IGrTextureNormalizeFlags(u32 flags);
u32 IGrTextureLevelRule(u32 flags, const ImgDims &dims, u32 requested);

// Modification queue internals.
void IGrTextureModRun(CIGrTexture2dData *texture, bool force);
void IGrTextureModDiscardAll(CIGrTexture2dData *texture);
void IGrTextureModDiscardForLastOwner(CIGrTexture2dData *texture);
void IGrTextureModQueueCopy(CIGrTexture2dData *target, CIGrTexture2dData *source);
void IGrTextureModProcessCopy(CIGrTexture2dData *target, CIGrTexture2dData *source);
void IGrTextureModResetFrame();
void IGrTextureModEndFrame();
u32 IGrTextureModGetFrameCost();

// The end-of-frame work of textures as the devices run it: reset of the
// modification count, the 2D file pass and queued modifications, the cube
// file pass.
void IGrTextureEndFrame();

// Callbacks 30 to 37 and 33.
void IGrTextureReleaseBits(u32 textureId);
void DdiTextureBlt(u32 textureId, void *destLevel, u32 destFormat, i32 destPitch, u32 level);
void DdiTextureBltRect(u32 textureId, void *const *destLevels, u32 destFormat, const u32 *destPos,
                       const u32 *destDims, const i32 *destPitches, const u32 *sourceRect, u32 levelCount);
void DdiTextureCubeBlt(u32 textureId, u32 face, void *dest, u32 destFormat, i32 destPitch, u32 level);
void IGrTextureGetDesc(u32 textureId, u32 *dims, u32 *levels, u32 *flags);
bool IGrTextureEnumFormats(u32 textureId, u32 index, u32 *format, u32 *bits);
u32 IGrTextureGetTypeById(u32 textureId);
bool IGrTextureIsValid(u32 textureId);
