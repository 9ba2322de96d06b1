// Model effects: the effects file ("QMET") and the two effect tables read
// from it, the effect layers it adds to standard materials, the replacement
// material files of binary materials, and the effect ids of an instance.
//
// The file is outside data (table 0 comes from the data archive): it is
// checked whole at load, every offset, count, index and string against the
// buffer, and decoded into the records below; a file that fails any check
// leaves its table empty with one log line. The table loaded by archive file
// id takes files named by archive file id only; a table loaded by name may
// name its files relative to the art folder (the "ArtRoot" environment
// variable; without it such files are not opened), never outside it.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grtex.h"

// The archive file of the effects table the client loads at start-up.
constexpr u32 MODEL_EFFECTS_FILE_ID = 206255;
constexpr u32 QMET_MAGIC = 0x54454D51; // "QMET"
constexpr u32 QMET_VERSION = 1;
constexpr u32 QMET_HEADER_BYTES = 76;
constexpr u32 QMET_EFFECT_BYTES = 28;
constexpr u32 QMET_ENTRY_BYTES = 32;
// Header flag: files are named by archive file id.
constexpr u32 QMET_FLAG_FILE_IDS = 0x1;
// Effect flags.
constexpr u32 QMET_EFFECT_OWN_TRANSLUCENCY = 0x1;
constexpr u32 QMET_EFFECT_PROJECTED = 0x2;
// Layer texture kinds and entry texture kinds.
enum : u32 {
    QMET_TEX_COLOR = 0,
    QMET_TEX_FILE = 1,
    QMET_TEX_NONE = 2,
    QMET_ENTRY_TEX_FILE = 1,
    QMET_ENTRY_TEX_LAYER = 2,
};
// Entry constant types.
constexpr u32 QMET_CONST_VALUE = 3;
constexpr u32 QMET_CONST_ANIMATED = 4;
constexpr u32 MODEL_EFFECT_TABLES = 2;
// Characters of the art folder and of resolved names.
constexpr u32 MODEL_ART_PATH_CHARS = 260;

// One layer of an effect, its codes converted to the renderer's.
struct ModelEffectLayer {
    u32 op;
    u32 kind;
    u32 index;
    u32 flags;
    i32 source;
};

struct ModelEffectRecord {
    u32 key;
    u32 flags;
    u32 firstLayer;
    u32 layerCount;
    u32 firstEntry; // its binary-material entries, one per binary key
};

struct ModelEffectTex {
    u32 kind;
    u32 index;
};

struct ModelEffectConst {
    u32 nameIndex;
    u32 type;
    u32 valueIndex;
};

// Replacement of one binary material under one effect.
struct ModelEffectEntry {
    u32 fileId;      // id mode; 0 none
    u32 nameOffset;  // name mode: offset of the name in the buffer; 0 none
    u32 firstTex;
    u32 texCount;
    u32 firstConst;
    u32 constCount;
};

class ModelEffectsTable {
public:
    CArray<u8> m_buffer; // the file as read
    u32 m_loaded = 0;
    u32 m_idMode = 0;
    CArray<ModelEffectRecord> m_effects; // ascending keys
    CArray<ModelEffectLayer> m_layers;
    CArray<u32> m_binaryIds;      // id mode: ascending archive file ids
    CArray<u32> m_binaryNames;    // name mode: buffer offsets of the names, in the file's order
    CArray<ModelEffectEntry> m_entries;
    CArray<ModelEffectTex> m_entryTexs;
    CArray<ModelEffectConst> m_consts;
    CArray<u32> m_constNames;  // buffer offsets of the 8-bit names
    CArray<float> m_values;    // four floats a record
    CArray<u32> m_texIds;      // id mode
    CArray<u32> m_texNames;    // name mode: buffer offsets
    CArray<u32> m_colors;
    CArray<HGrTexture> m_textures;
    CArray<HGrTexture> m_colorTextures;
};

// Both tables: 0 loaded by archive file id, 1 by name.
ModelEffectsTable *IModelEffectsTable(u32 index);

// Releases both tables, then loads table 0 from the archive file (0: none)
// and table 1 from the named file (null: none).
void ModelEffectsLoad(u32 fileId, const char16_t *name);
// Loads one table; `byName` says the file was named by the caller rather
// than taken from the archive.
void ModelEffectsInitialize(ModelEffectsTable *table, const char16_t *name, bool byName);
// Reads the file into the table's buffer and checks and decodes it; 1 on
// success.
u32 QmetRead(const char16_t *name, ModelEffectsTable *table, bool byName);
// Checks and decodes the bytes of an effects file (already in
// table->m_buffer); 1 when the whole file is sound. `allowNames` admits
// files that name their files by path.
u32 QmetParse(ModelEffectsTable *table, bool allowNames);
// Releases the table's textures and empties it.
void ModelEffectsRelease(ModelEffectsTable *table);

// The effect of a key, or null.
const ModelEffectRecord *ModelEffectFind(const ModelEffectsTable *table, u32 key);
// Appends the layers of the key's effect to a material of *layerCount
// layers (at most 16 in all); 0 when there is no data or no such effect.
u32 ModelMtlAddEffectLayers(const ModelEffectsTable *table, u32 key, u32 *layerCount, HGrTexture *textures,
                            u32 *ops, u32 *layerFlags, i32 *sources, i32 *transforms, u32 texTransformBase,
                            u32 *resultFlags, const ModelEffectRecord **effect);
// The entry of a binary material (by its file name as the model names it)
// under a key; null with its log line when there is none.
const ModelEffectEntry *ModelEffectFindEntry(const ModelEffectsTable *table, u32 key, const char16_t *modelFile,
                                             const char16_t *materialFile, char16_t *replacement, u32 chars);
// The 8-bit name of a constant, and the four floats of a value record.
const char *ModelEffectConstName(const ModelEffectsTable *table, u32 nameIndex);
const float *ModelEffectValue(const ModelEffectsTable *table, u32 valueIndex);
// The archive file id ModelEffectsLoad was last given.
u32 IModelEffectsFileId();
// The art folder (empty without "ArtRoot"; read when a table loads).
const char16_t *ModelEffectsArtRoot();
// A file an effects file names by path, inside the art folder: false
// without an art folder or for an empty, absolute, drive-prefixed name or
// one with a ".." component.
bool ModelEffectsArtPath(const char16_t *name, char16_t *out, u32 chars);
