// Material files: chunked files that carry a material's description
// ('GRMT'), its layers for fixed-function drawing ('GRSN') and precompiled
// shaders ('DX9S', read by the back end).
//
// Layout (little-endian): "QMAT", u32 version 4, then chunks to the end of the
// file: u32 id, u32 size, size bytes. Offsets inside chunks count from the
// chunk's id; a rel offset is a signed 32-bit value relative to its own field.
//
// Files are outside data: every read here is bounded by its chunk, and a
// chunk that does not hold what it declares counts as missing.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grshader.h"

constexpr u32 QMAT_MAGIC = 0x54414D51; // "QMAT"
constexpr u32 QMAT_VERSION = 4;
constexpr u32 QMAT_HEADER_BYTES = 8;
constexpr u32 QMAT_CHUNK_MATERIAL = 0x544D5247; // 'GRMT'
constexpr u32 QMAT_CHUNK_LAYERS = 0x4E535247;   // 'GRSN'
constexpr u32 QMAT_CHUNK_DX9 = 0x53395844;      // 'DX9S'
constexpr u32 QMAT_DATA_CHUNK_TECHNIQUE = 0x48434554; // 'TECH'
constexpr u32 QMAT_GRMT_BYTES = 32;  // chunk header included
constexpr u32 QMAT_GRSN_BYTES = 32;
constexpr u32 QMAT_MAX_RANGE = 8;    // texture-coordinate sets and transforms
constexpr u32 QMAT_LEVELS = 4;       // quality levels of the texture masks
// Ends of frame between two tries to open an archive material file that is
// not in the archive yet.
constexpr u32 GR_MATERIAL_FILE_RETRY_FRAMES = 10;

// Material file flags.
enum : u32 {
    QMAT_FLAG_TRANSLUCENT = 0x80,
    QMAT_FLAG_ORDER_DEPENDENT = 0x100,
};

// The 'GRMT' chunk.
struct QMatMaterial {
    u32 texArrayRange;
    u32 textureCount;
    u32 texTransformRange;
    u32 sortClass;
    u32 flags;
    u32 textureTypes; // bit i: texture i is a cube texture
    u32 textureMask[QMAT_LEVELS];
};

// The 'GRSN' chunk; the arrays point into the file bytes (layerCount each).
struct QMatLayers {
    u32 layerCount;
    const u8 *op;
    const u8 *texArray;
    const u8 *texTransform;
    const u8 *flags;
    const u8 *texLayer;
};

// Reading. A chunk is found by walking from the header; false when it is
// missing or runs past the end of the file.
bool IGrMatFileCheckHeader(u32 bytes, const void *data, const char **reason);
bool IGrMatFileFindChunk(u32 bytes, const void *data, u32 chunkId, const u8 **chunk, u32 *chunkBytes);
bool IGrMatFileReadMaterial(u32 bytes, const void *data, QMatMaterial *material);
bool IGrMatFileReadLayers(u32 bytes, const void *data, QMatLayers *layers);
u32 IGrMatFileLayerWord(const u8 *array, u32 layer);

// Conversions of file values.
u32 IGrMatFileSortOrder(u32 sortClass);
u32 IGrMatFileShaderFlags(u32 fileFlags);
u32 IGrMatFileTexOp(u32 fileOp);
i32 IGrMatFileTexArray(i32 fileTexArray);
u32 IGrMatFileStageFlags(u32 fileLayerFlags);

// File bytes and the file they come from, shared by every material of the
// same file or the same bytes.
class CIGrMaterialFile;
class CIGrMaterialData : public CRefObject {
public:
    CIGrMaterialData() = default;
    ~CIGrMaterialData() override;

    CArray<u8> m_bytes;
    u32 m_hasBytes = 0;
    CIGrMaterialFile *m_file = nullptr;
    u32 m_textureMask[QMAT_LEVELS] = {};
    CHashLink m_hashLink;
};

// An entry of the material file cache.
class CIGrMaterialFile {
public:
    CIGrMaterialFile(const char16_t *name, CIGrMaterialData *data);
    ~CIGrMaterialFile();

    char16_t *m_name;
    HFile m_handle = nullptr;
    CIGrMaterialData *m_data;
    // An archive file the download has not brought yet: it stays pending
    // and the end-of-frame loads try it again every few frames.
    u32 m_missing = 0;
    u32 m_lastTry = 0;  // the end of frame of the last try
    u32 m_reported = 0; // its materials' default pass has been logged
    CHashLink m_hashLink;
    CLink m_pendingLink;
};

// The shader of a material file: the combining program comes from the file's
// precompiled shaders, with a fixed-function fallback planned from its layers.
// Takes its DDI id at once.
class CIGrShaderBinary : public CIGrShader {
public:
    CIGrShaderBinary(CIGrMaterialData *data, u32 texTransformCount, const u32 *texTransform, u32 flags);
    ~CIGrShaderBinary() override;

    bool GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) override;
    u32 GetTextureMask(u32 level) override;
    bool IsBinary() override { return true; }
    // Loads the file's bytes when they are still pending, waiting for them.
    void LoadWaiting();

    CIGrMaterialData *m_fileData; // one reference
    CArray<u32> m_texTransform;   // the caller's texture-transform indices
};

// The interned binary shader of (data, transform indices, flags), with one
// reference for the caller.
CIGrShaderBinary *IGrShaderBinaryCreate(CIGrMaterialData *data, u32 texTransformCount, const u32 *texTransform,
                                        u32 flags);
// Callback 26: the shader's flags and texture-transform indices, and the chunk
// of that id in its file (header included; null when there is none).
const void *IGrShaderGetBinary(u32 shaderId, u32 chunkId, u32 *flags, u32 *texTransformCount,
                               const u32 **texTransform, u32 *chunkBytes);

// Loads an entry (waiting or not); false for a disk file that is not there.
// An archive file that is not in the archive yet is left pending for the
// end-of-frame loads, which alone try it again.
bool IGrMaterialFileLoad(CIGrMaterialFile *entry, bool wait);
// Advances every pending material file once without waiting (end of frame);
// an archive file that was missing and is there now is read at once.
void IGrMaterialProcessLoads();
// Binds a file material to its file: validity, sort order, flags. While its
// archive file is missing the material is drawn with the default pass, and
// it binds again once the file has arrived.
void IGrMaterialBind(CIGrMaterial *material);
// Whether a material drawn without its archive file can bind again: the
// file has arrived (or turned out unreadable).
bool IGrMaterialFileArrived(const CIGrMaterial *material);
// How many missing archive material files have arrived since the start:
// renderer models refresh their materials' draw information when it moves.
u32 IGrMaterialFileGetArrivals();
u32 IGrMaterialFileGetPendingCount();

// A printable name for messages: the archive file id as "%#08x", or a copy of
// the path. The caller frees it with MemFree.
char16_t *FileGetDisplayName(const char16_t *path);
