// Model effects: loading and checking the effects file, the lookups the
// material builder makes, and adding and removing an instance's effect ids.
#include <cstring>

#include "base/os/win32/ospath.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtrans.h"
#include "engine/model/mdleffects.h"
#include "engine/model/mdlint.h"
#include "platform/win32/process.h"

namespace {

ModelEffectsTable s_tables[MODEL_EFFECT_TABLES];
// Empty when the variable was unset or too long at the last successful load. ModelEffectsArtPath
// and the name-mode lookup both refuse to work while it is empty.
char16_t s_artRoot[MODEL_ART_PATH_CHARS];
// Stored before anything is opened, so it keeps the requested id even when that load fails.
u32 s_effectsFileId = 0;

// Frees the tables' buffers at process exit (the handles went with
// ModelMtlsShutdown).
struct TablesAtExit {
    // The object is defined after s_tables, so its destructor runs first and still finds the
    // tables alive. It drops memory only and calls no HandleRelease.
    ~TablesAtExit() {
        for (ModelEffectsTable &table : s_tables) {
            ArrayClear(table.m_buffer);
            ArrayClear(table.m_textures);
            ArrayClear(table.m_colorTextures);
        }
    }
} s_tablesAtExit;

// Stored texture-op codes and the renderer ops they stand for.
constexpr u32 s_opConvert[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
// Stored layer-flag bits and the renderer bits they stand for.
constexpr u32 s_flagConvert[][2] = {
    {0x1, 0x1},       {0x2, 0x2},       {0x4, 0x8},       {0x8, 0x20},     {0x10, 0x200000}, {0x20, 0x40000},
    {0x40, 0x800},    {0x80, 0x80},     {0x100, 0x100},   {0x200, 0x200},  {0x400, 0x400},   {0x800, 0x10},
    {0x1000, 0x40},   {0x2000, 0x4000}, {0x4000, 0x8000}, {0x8000, 0x20000}, {0x10000, 0x80000},
};

// Translates the bits one by one, then removes combinations that cannot stand together. In the
// result either one bit of 0x3 and at least one of 0x78 are set, or none of these six bits. Stored
// bits without a pair in the table are dropped.
u32 ConvertLayerFlags(u32 stored) {
    u32 flags = 0;
    for (const auto &pair : s_flagConvert)
        if (stored & pair[0])
            flags |= pair[1];
    // Each mask is a pair of exclusive bits; when both are set, neither survives. Stored 0xD (0x1,
    // 0x4, 0x8) becomes 0x29, loses 0x28 here and then, with nothing left of 0x78, loses 0x1 below
    // and ends as 0.
    for (u32 both : {0x3u, 0x28u, 0x50u})
        if ((flags & both) == both)
            flags &= ~both;
    // The two groups need each other. This order matters after the pair test above, because
    // clearing a pair can empty a group.
    if (!(flags & 0x3))
        flags &= ~0x78u;
    if (!(flags & 0x78))
        flags &= ~0x3u;
    return flags;
}

// Reads the checked file: every access is against the buffer's size.
class Reader {
public:
    // Keeps a plain pointer and owns nothing, so the buffer must not be resized or cleared while a
    // Reader uses it.
    Reader(const u8 *data, u32 size) : m_data(data), m_size(size) {}

    // The position is 64-bit so that adding 4 to any 32-bit offset cannot wrap past the size test.
    // memcpy lets the word lie at an unaligned address.
    bool Word(u64 at, u32 *value) const {
        if (at + 4 > m_size)
            return false;
        memcpy(value, m_data + at, 4);
        return true;
    }
    // The target of the self-relative offset stored at `at`.
    bool Target(u64 at, u64 *target) const {
        u32 raw;
        if (!Word(at, &raw))
            return false;
        // The offset is signed and counts from its own field: 56 stored at position 20 leads to
        // 76. A target equal to the size passes, so that an empty array may sit at the very end;
        // whoever reads there must check the length as well.
        const i64 t = (i64)at + (i32)raw;
        if (t < 0 || t > (i64)m_size)
            return false;
        *target = (u64)t;
        return true;
    }
    // An array of `count` elements of `size` bytes, 4-byte aligned.
    bool Array(u64 at, u64 count, u32 size) const { return at % 4 == 0 && at + count * size <= m_size; }
    // Follows the offset in `field` and checks the whole array behind it at once, so that the
    // elements can then be read with At. A count of 0 passes if the target is aligned.
    bool ArrayAt(u64 field, u64 count, u32 size, u64 *at) const {
        return Target(field, at) && Array(*at, count, size);
    }
    // Makes no bounds check: use it only for positions already covered by the header size test,
    // Array or ArrayAt.
    u32 At(u64 at) const {
        u32 value;
        memcpy(&value, m_data + at, 4);
        return value;
    }
    // A zero-terminated UTF-16 name, 2-byte aligned, ending inside the file.
    bool WideName(u64 at) const {
        if (at % 2)
            return false;
        // Steps by whole characters, so a zero byte counts only when both halves of a character
        // are zero. Reaching the end without a terminator fails the name.
        for (u64 p = at; p + 2 <= m_size; p += 2)
            if (!m_data[p] && !m_data[p + 1])
                return true;
        return false;
    }
    // `at` must come from Target, which keeps it within the size; otherwise the subtraction would
    // wrap. At the very end the length is 0 and the name fails.
    bool NarrowName(u64 at) const { return memchr(m_data + at, 0, m_size - at) != nullptr; }

private:
    const u8 *m_data;
    u32 m_size;
};

// A name the file may give for a file of its own: relative, inside the art
// folder, naming no drive.
bool IsSafeArtName(const char16_t *name) {
    if (!name[0] || name[0] == '/' || name[0] == '\\' || !PathIsRelative(name))
        return false;
    // Walks the components between either kind of slash. Only a component of exactly two dots is
    // refused, so "a..b" passes while "a/../b" does not; a colon is refused in any component.
    for (const char16_t *part = name; *part;) {
        const char16_t *end = part;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        for (const char16_t *p = part; p < end; ++p)
            if (*p == ':')
                return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

// The offset must be one that WideName accepted. The pointer leads into m_buffer and dies when the
// table is released or loaded again.
const char16_t *WideAt(const ModelEffectsTable *table, u32 offset) {
    return (const char16_t *)(table->m_buffer.m_data + offset);
}

// Stores offsets rather than pointers; they fit 32 bits because the file size does. Names found
// before a failure stay in `out`, and the caller's release clears them.
bool DecodeWideNames(const Reader &r, u64 at, u32 count, CArray<u32> *out) {
    for (u32 i = 0; i < count; ++i) {
        u64 name;
        if (!r.Target(at + 4 * (u64)i, &name) || !r.WideName(name))
            return false;
        ArrayAdd(*out, (u32)name);
    }
    return true;
}

void ReadArtRoot() {
    // Cleared first, so that a variable that is now unset or too long does not leave the previous
    // folder in force.
    s_artRoot[0] = 0;
    char16_t text[MODEL_ART_PATH_CHARS];
    // On success the call returns the length without the terminator, for a buffer that is too
    // small the size needed, and 0 when there is no variable. Only a value below the buffer size
    // therefore means that `text` holds the whole path.
    const DWORD chars = GetEnvironmentVariableW(u"ArtRoot", text, MODEL_ART_PATH_CHARS);
    if (chars && chars < MODEL_ART_PATH_CHARS)
        StrCopy(s_artRoot, text, MODEL_ART_PATH_CHARS);
}

} // namespace

ModelEffectsTable *IModelEffectsTable(u32 index) {
    ASSERT(index < MODEL_EFFECT_TABLES);
    return &s_tables[index];
}

u32 IModelEffectsFileId() {
    return s_effectsFileId;
}

const char16_t *ModelEffectsArtRoot() {
    return s_artRoot;
}

// `out` is written only when the name is accepted. The art root must have been read before, which
// ModelEffectsInitialize does ahead of its textures.
bool ModelEffectsArtPath(const char16_t *name, char16_t *out, u32 chars) {
    if (!s_artRoot[0] || !IsSafeArtName(name))
        return false;
    PathCombine(out, s_artRoot, name, chars);
    return true;
}

// ---------------------------------------------------------------------------
// The file

u32 QmetParse(ModelEffectsTable *t, bool allowNames) {
    // Expects the decoded arrays to be empty, because records store indices counted from the start
    // of each array. A failure can return with half the arrays filled, so the caller must then
    // release the table, as ModelEffectsInitialize does.
    const u32 size = t->m_buffer.m_count;
    const u8 *data = t->m_buffer.m_data;
    if (size <= 12 || size < QMET_HEADER_BYTES)
        return 0;
    const Reader r(data, size);
    u32 magic = r.At(0), version = r.At(4), word8 = r.At(8), flags = r.At(12);
    if (magic != QMET_MAGIC || version != QMET_VERSION || word8 >= size)
        return 0;
    t->m_idMode = flags & QMET_FLAG_FILE_IDS;
    // The archive table passes false here, so a file that gives names instead of ids is refused
    // before anything is decoded.
    if (!t->m_idMode && !allowNames)
        return 0;
    // All counts come straight from the file. Each is proved by the ArrayAt calls below, whose
    // 64-bit products cannot overflow, before a loop relies on it.
    const u32 effects = r.At(16), binaries = r.At(32), textures = r.At(52), colors = r.At(60);
    u64 keysAt, recordsAt, binaryAt, tablesAt, texturesAt, colorsAt;
    if (!r.ArrayAt(20, effects, 4, &keysAt) || !r.ArrayAt(28, effects, 4, &recordsAt) ||
        !r.ArrayAt(36, binaries, 4, &binaryAt) || !r.ArrayAt(40, effects, 4, &tablesAt) ||
        !r.ArrayAt(56, textures, 4, &texturesAt) || !r.ArrayAt(64, colors, 4, &colorsAt))
        return 0;
    u64 namesAt = 0, valuesAt = 0;
    // These two arrays may be absent: a bad offset fails the file only if some constant of type
    // QMET_CONST_VALUE needs it.
    const bool haveNames = r.Target(48, &namesAt), haveValues = r.Target(72, &valuesAt);

    // Textures and colours.
    for (u32 i = 0; i < colors; ++i)
        ArrayAdd(t->m_colors, r.At(colorsAt + 4 * (u64)i));
    if (t->m_idMode) {
        for (u32 i = 0; i < textures; ++i)
            ArrayAdd(t->m_texIds, r.At(texturesAt + 4 * (u64)i));
    } else if (!DecodeWideNames(r, texturesAt, textures, &t->m_texNames)) {
        return 0;
    }

    // Binary material keys, ascending.
    if (t->m_idMode) {
        for (u32 i = 0; i < binaries; ++i) {
            const u32 id = r.At(binaryAt + 4 * (u64)i);
            // Equal neighbours are accepted and only a descending step fails, since
            // ModelEffectFindEntry searches this array by halves. In name mode the order is not
            // tested here.
            if (i && id < t->m_binaryIds[i - 1])
                return 0;
            ArrayAdd(t->m_binaryIds, id);
        }
    } else if (!DecodeWideNames(r, binaryAt, binaries, &t->m_binaryNames)) {
        return 0;
    }

    // Effects, their layers and their binary material entries.
    u32 maxName = 0, maxValue = 0;
    bool anyName = false, anyValue = false;
    for (u32 e = 0; e < effects; ++e) {
        ModelEffectRecord record;
        record.key = r.At(keysAt + 4 * (u64)e);
        // ModelEffectFind relies on this order. Of several records with the same key it returns
        // the first.
        if (e && record.key < t->m_effects[e - 1].key)
            return 0;
        u64 at;
        if (!r.Target(recordsAt + 4 * (u64)e, &at) || !r.Array(at, 1, QMET_EFFECT_BYTES))
            return 0;
        record.flags = r.At(at);
        record.layerCount = r.At(at + 4);
        // Layers of all effects share one array. If the first effect has 3 layers, the second
        // starts at 3.
        record.firstLayer = t->m_layers.m_count;
        u64 ops, kinds, indices, layerFlags, sources;
        if (!r.ArrayAt(at + 8, record.layerCount, 4, &ops) || !r.ArrayAt(at + 12, record.layerCount, 4, &kinds) ||
            !r.ArrayAt(at + 16, record.layerCount, 4, &indices) ||
            !r.ArrayAt(at + 20, record.layerCount, 4, &layerFlags) ||
            !r.ArrayAt(at + 24, record.layerCount, 4, &sources))
            return 0;
        for (u32 l = 0; l < record.layerCount; ++l) {
            ModelEffectLayer layer;
            const u32 op = r.At(ops + 4 * (u64)l);
            // A code outside the table becomes op 0 instead of failing the file. Stored 4 gives 7
            // and stored 8 gives 1.
            layer.op = op < 13 ? s_opConvert[op] : 0;
            layer.kind = r.At(kinds + 4 * (u64)l);
            layer.index = r.At(indices + 4 * (u64)l);
            layer.flags = ConvertLayerFlags(r.At(layerFlags + 4 * (u64)l));
            layer.source = (i32)r.At(sources + 4 * (u64)l);
            if (layer.source < -3)
                return 0;
            // A layer that adds only its argument needs one to add.
            if ((layer.flags & GR_TEXFLAG_TEXTURE_IDENTITY) && !(layer.flags & GR_TEXFLAG_OP_ARG_MASK))
                return 0;
            // ModelMtlAddEffectLayers indexes the texture arrays with these values, so they are
            // bounded here by kind. QMET_TEX_NONE uses no index and its value is left unchecked.
            if ((layer.kind == QMET_TEX_COLOR && layer.index >= colors) ||
                (layer.kind == QMET_TEX_FILE && layer.index >= textures) || layer.kind > QMET_TEX_NONE)
                return 0;
            ArrayAdd(t->m_layers, layer);
        }
        // Each effect adds exactly one entry per binary key, in key order, so the entry of key b
        // is firstEntry + b. With 3 keys the second effect starts at 3 and its entry for key 2 is
        // number 5.
        record.firstEntry = t->m_entries.m_count;
        u64 table;
        if (!r.ArrayAt(tablesAt + 4 * (u64)e, binaries, QMET_ENTRY_BYTES, &table))
            return 0;
        for (u32 b = 0; b < binaries; ++b) {
            const u64 entryAt = table + (u64)QMET_ENTRY_BYTES * b;
            ModelEffectEntry entry = {};
            if (t->m_idMode) {
                entry.fileId = r.At(entryAt);
            } else {
                // In name mode each entry must point to a terminated name; an entry without a
                // replacement points to an empty one, which the lookup treats as a miss. In id
                // mode file id 0 plays that part.
                u64 name;
                if (!r.Target(entryAt, &name) || !r.WideName(name))
                    return 0;
                entry.nameOffset = (u32)name;
            }
            entry.texCount = r.At(entryAt + 4);
            entry.firstTex = t->m_entryTexs.m_count;
            u64 texKinds, texIndices;
            if (!r.ArrayAt(entryAt + 8, entry.texCount, 4, &texKinds) ||
                !r.ArrayAt(entryAt + 12, entry.texCount, 4, &texIndices))
                return 0;
            for (u32 i = 0; i < entry.texCount; ++i) {
                const ModelEffectTex tex = {r.At(texKinds + 4 * (u64)i), r.At(texIndices + 4 * (u64)i)};
                if (!(tex.kind == QMET_ENTRY_TEX_LAYER || (tex.kind == QMET_ENTRY_TEX_FILE && tex.index < textures)))
                    return 0;
                ArrayAdd(t->m_entryTexs, tex);
            }
            entry.constCount = r.At(entryAt + 16);
            entry.firstConst = t->m_consts.m_count;
            u64 nameIndices, types, valueIndices;
            if (!r.ArrayAt(entryAt + 20, entry.constCount, 4, &nameIndices) ||
                !r.ArrayAt(entryAt + 24, entry.constCount, 4, &types) ||
                !r.ArrayAt(entryAt + 28, entry.constCount, 4, &valueIndices))
                return 0;
            for (u32 c = 0; c < entry.constCount; ++c) {
                const ModelEffectConst constant = {r.At(nameIndices + 4 * (u64)c), r.At(types + 4 * (u64)c),
                                                   r.At(valueIndices + 4 * (u64)c)};
                // Only this type refers to the name and value arrays. Constants of other types are
                // stored as read, without resolving their indices.
                if (constant.type == QMET_CONST_VALUE) {
                    u64 name;
                    // The index is widened before adding 1, so 0xFFFFFFFF cannot wrap to a count
                    // of 0 and pass.
                    if (!haveNames || !r.Array(namesAt, (u64)constant.nameIndex + 1, 4) ||
                        !r.Target(namesAt + 4 * (u64)constant.nameIndex, &name) || !r.NarrowName(name))
                        return 0;
                    // A value record is four floats, 16 bytes: index 2 needs 48 bytes from
                    // valuesAt onward.
                    if (!haveValues || valuesAt + 16 * ((u64)constant.valueIndex + 1) > size)
                        return 0;
                    // Tracks the highest index in use. The file stores no count for these arrays,
                    // so this maximum decides how much is decoded below. Having passed the checks
                    // above, it is bounded by the file size, and so are the allocations.
                    maxName = anyName && maxName > constant.nameIndex ? maxName : constant.nameIndex;
                    maxValue = anyValue && maxValue > constant.valueIndex ? maxValue : constant.valueIndex;
                    anyName = anyValue = true;
                }
                ArrayAdd(t->m_consts, constant);
            }
            ArrayAdd(t->m_entries, entry);
        }
        ArrayAdd(t->m_effects, record);
    }
    // The names and values the constants use (all checked above).
    if (anyName) {
        ArraySetCountExact(t->m_constNames, maxName + 1);
        for (u32 i = 0; i <= maxName; ++i) {
            u64 name = 0;
            // Indices below the maximum that no constant uses were never checked; one that does
            // not resolve gets 0 instead of failing the file.
            t->m_constNames[i] = r.Target(namesAt + 4 * (u64)i, &name) && r.NarrowName(name) ? (u32)name : 0;
        }
    }
    if (anyValue) {
        ArraySetCountExact(t->m_values, 4 * (maxValue + 1));
        // Copied as bytes because valuesAt is not checked for alignment.
        memcpy(t->m_values.m_data, data + valuesAt, 16 * ((size_t)maxValue + 1));
    }
    return 1;
}

// Copies the file into the table, so that the file can be closed before parsing and the decoded
// offsets stay valid. The table must be empty on entry: if nothing could be read, the empty buffer
// is what makes QmetParse fail.
u32 QmetRead(const char16_t *name, ModelEffectsTable *table, bool byName) {
    u32 error = 0;
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error);
    if (!file)
        return 0;
    u32 bytes = 0;
    bool corrupt = false;
    void *data = FileLock(file, &bytes, &corrupt);
    if (data && bytes)
        ArrayAssign(table->m_buffer, (const u8 *)data, bytes);
    FileUnlock(file, data);
    FileClose(file);
    // The corrupt flag is tested first, so damaged data is never decoded.
    return !corrupt && QmetParse(table, byName);
}

// Handles are released while their arrays still list them; null entries from failed creations are
// skipped. Calling it on an empty table does nothing, so it serves both before a load and after a
// failed one. Pointers from ModelEffectFind, ModelEffectFindEntry and the name and value getters
// are invalid afterwards.
void ModelEffectsRelease(ModelEffectsTable *table) {
    for (HGrTexture texture : table->m_textures)
        if (texture)
            HandleRelease(texture);
    for (HGrTexture texture : table->m_colorTextures)
        if (texture)
            HandleRelease(texture);
    table->m_loaded = 0;
    table->m_idMode = 0;
    ArrayClear(table->m_buffer);
    ArrayClear(table->m_effects);
    ArrayClear(table->m_layers);
    ArrayClear(table->m_binaryIds);
    ArrayClear(table->m_binaryNames);
    ArrayClear(table->m_entries);
    ArrayClear(table->m_entryTexs);
    ArrayClear(table->m_consts);
    ArrayClear(table->m_constNames);
    ArrayClear(table->m_values);
    ArrayClear(table->m_texIds);
    ArrayClear(table->m_texNames);
    ArrayClear(table->m_colors);
    ArrayClear(table->m_textures);
    ArrayClear(table->m_colorTextures);
}

void ModelEffectsInitialize(ModelEffectsTable *table, const char16_t *name, bool byName) {
    ModelEffectsRelease(table);
    if (!QmetRead(name, table, byName)) {
        char16_t *printable = FileGetDisplayName(name);
        LogMsg(2, "ModelEffectsInitialize() failed on file '%S'", printable);
        MemFree(printable);
        // Drops whatever was decoded before the failing check, so no partial table remains.
        ModelEffectsRelease(table);
        return;
    }
    // Must come before the texture loop, which resolves names against this folder.
    ReadArtRoot();
    table->m_loaded = 1;
    if (table->m_idMode) {
        for (u32 id : table->m_texIds) {
            char16_t file[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(id, file);
            // The handle is added whatever the creation returned, so that position i in m_textures
            // still belongs to texture i of the file, as the layer indices expect.
            ArrayAdd(table->m_textures, GrTextureCreateFromFile(file, 0));
        }
    } else {
        for (u32 offset : table->m_texNames) {
            // The shared texture is duplicated because ModelEffectsRelease gives back one handle
            // for every element.
            char16_t path[MODEL_ART_PATH_CHARS];
            // Without an art folder (or for a name outside it) the layer
            // shows the missing texture.
            ArrayAdd(table->m_textures, ModelEffectsArtPath(WideAt(table, offset), path, MODEL_ART_PATH_CHARS)
                                            ? GrTextureCreateFromFile(path, 0)
                                            : (HGrTexture)HandleDuplicate(ModelMtlSharedTexture(0xFF300000)));
        }
    }
    for (u32 color : table->m_colors)
        ArrayAdd(table->m_colorTextures, GrBuildColorTexture(color));
}

void ModelEffectsLoad(u32 fileId, const char16_t *name) {
    CallTraceNote("ModelEffectsLoad");
    s_effectsFileId = fileId;
    // Both tables are emptied even if only one is loaded again, so passing 0 and null unloads
    // everything.
    for (ModelEffectsTable &table : s_tables)
        ModelEffectsRelease(&table);
    if (fileId) {
        char16_t file[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(fileId, file);
        ModelEffectsInitialize(&s_tables[0], file, false);
    }
    if (name)
        ModelEffectsInitialize(&s_tables[1], name, true);
}

// ---------------------------------------------------------------------------
// Lookups

const ModelEffectRecord *ModelEffectFind(const ModelEffectsTable *table, u32 key) {
    if (!table || !table->m_loaded)
        return nullptr;
    // Finds the first record whose key is not below the wanted one. With keys 3, 7, 7, 9 and key 7
    // the range shrinks to 0..2, 0..1 and ends at 1, the first 7. A key above all others ends at
    // the count, which the final test catches before reading.
    u32 lo = 0, hi = table->m_effects.m_count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (table->m_effects[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < table->m_effects.m_count && table->m_effects[lo].key == key ? &table->m_effects[lo] : nullptr;
}

u32 ModelMtlAddEffectLayers(const ModelEffectsTable *table, u32 key, u32 *layerCount, HGrTexture *textures,
                            u32 *ops, u32 *layerFlags, i32 *sources, i32 *transforms, u32 texTransformBase,
                            u32 *resultFlags, const ModelEffectRecord **effect) {
    const ModelEffectRecord *record = ModelEffectFind(table, key);
    // Without an effect nothing is written, not even *effect, so the caller must go by the return
    // value.
    if (!record)
        return 0;
    // The arrays need room for MDLEXP_MAX_MTL_SHADERS elements. Layers beyond that are dropped
    // without notice and the result is still 1: with 14 layers present and an effect of 4, only
    // the first 2 are added.
    for (u32 i = 0; i < record->layerCount && *layerCount < MDLEXP_MAX_MTL_SHADERS; ++i) {
        const ModelEffectLayer &layer = table->m_layers[record->firstLayer + i];
        const u32 n = (*layerCount)++;
        switch (layer.kind) {
        case QMET_TEX_COLOR:
            if (!(layer.index < table->m_colorTextures.m_count))
                AssertFail("effect->texIndex[layerIndex]<effectData->colorCount", __FILE__, __LINE__);
            // Handed out without duplicating: the table keeps ownership of the handle.
            textures[n] = table->m_colorTextures[layer.index];
            break;
        case QMET_TEX_FILE:
            if (!(layer.index < table->m_textures.m_count))
                AssertFail("effect->texIndex[layerIndex]<effectData->texCount", __FILE__, __LINE__);
            textures[n] = table->m_textures[layer.index];
            break;
        case QMET_TEX_NONE:
            // The renderer wants a texture on every layer; this one is not read.
            textures[n] = ModelMtlSharedTexture(0xFFFFFFFF);
            break;
        default:
            AssertFail("No valid case for switch variable 'effect->texType'", __FILE__, __LINE__);
        }
        ops[n] = layer.op;
        layerFlags[n] = layer.flags;
        sources[n] = layer.source;
        // Projection belongs to the whole effect, so all its layers get the same transform index.
        transforms[n] = (record->flags & QMET_EFFECT_PROJECTED) ? (i32)texTransformBase : 0;
    }
    // The bits are added to what the caller already has in *resultFlags; none are cleared here.
    if (record->flags & QMET_EFFECT_OWN_TRANSLUCENCY)
        *resultFlags |= MODEL_MTLS_RESULT_OWN_TRANSLUCENCY;
    if (record->flags & QMET_EFFECT_PROJECTED)
        *resultFlags |= MODEL_MTLS_RESULT_PROJECTED;
    *effect = record;
    return 1;
}

const ModelEffectEntry *ModelEffectFindEntry(const ModelEffectsTable *table, u32 key, const char16_t *modelFile,
                                             const char16_t *materialFile, char16_t *replacement, u32 chars) {
    const ModelEffectRecord *record = ModelEffectFind(table, key);
    if (!record) {
        LogMsg(2, "no effect found for 0x%x", key);
        return nullptr;
    }
    // From here the entries run parallel to the binary keys, so the position found in m_binaryIds
    // or m_binaryNames also selects the entry.
    const ModelEffectEntry *entries = table->m_entries.m_data + record->firstEntry;
    if (table->m_idMode) {
        const u32 id = ExtractArchiveFileId(materialFile);
        u32 lo = 0, hi = table->m_binaryIds.m_count;
        while (lo < hi) {
            const u32 mid = (lo + hi) / 2;
            if (table->m_binaryIds[mid] < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The count is tested before the element because the search can end one past the last key.
        // An id of 0 or an entry without a file id is a miss, and `replacement` stays untouched.
        if (!id || lo == table->m_binaryIds.m_count || table->m_binaryIds[lo] != id || !entries[lo].fileId) {
            LogMsg(1, "binary material 0x%x lacks effect entry for for 0x%x", id, key);
            return nullptr;
        }
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(entries[lo].fileId, name);
        StrCopy(replacement, name, chars);
        return &entries[lo];
    }
    // Name mode: the key is the material's path relative to the art folder.
    char16_t folder[MODEL_ART_PATH_CHARS], joined[MODEL_ART_PATH_CHARS], full[MODEL_ART_PATH_CHARS];
    char16_t relative[MODEL_ART_PATH_CHARS];
    PathGetDirectory(folder, modelFile, MODEL_ART_PATH_CHARS);
    PathCombine(joined, folder, materialFile, MODEL_ART_PATH_CHARS);
    // The material name is resolved against the model's folder, then expressed relative to the art
    // root. The lookup skips the first two characters of the result, so a path of two or fewer
    // leaves no key.
    const bool made = s_artRoot[0] && PathFromString(full, joined, MODEL_ART_PATH_CHARS) &&
                      PathGetRelative(relative, PATH_RELATIVE_DIRECTORY, s_artRoot, 0, full, MODEL_ART_PATH_CHARS) &&
                      StrLen(relative) > 2;
    if (!made) {
        char16_t *printable = FileGetDisplayName(modelFile);
        LogMsg(1, "unable to create effect key for model %S", printable);
        MemFree(printable);
        return nullptr;
    }
    StrToLower(relative, MODEL_ART_PATH_CHARS);
    const char16_t *keyText = relative + 2;
    u32 lo = 0, hi = table->m_binaryNames.m_count;
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        // The search needs the file's names in ascending StrCmpI order. If they are not, a name
        // may be missed, but the comparison after the loop prevents a wrong entry from being
        // returned.
        if (StrCmpI(WideAt(table, table->m_binaryNames[mid]), keyText) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    const bool found = lo < table->m_binaryNames.m_count && !StrCmp(WideAt(table, table->m_binaryNames[lo]), keyText);
    // The entry is read only after a match, since lo may be one past this effect's last entry.
    const char16_t *entryName = found ? WideAt(table, entries[lo].nameOffset) : u"";
    if (!found || !entryName[0] || !ModelEffectsArtPath(entryName, replacement, chars)) {
        LogMsg(1, "binary material '%S' lacks effect entry for 0x%x", keyText, key);
        return nullptr;
    }
    return &entries[lo];
}

// The index must come from a constant of type QMET_CONST_VALUE; only up to the highest of those
// were names decoded.
const char *ModelEffectConstName(const ModelEffectsTable *table, u32 nameIndex) {
    ASSERT(nameIndex < table->m_constNames.m_count);
    return (const char *)table->m_buffer.m_data + table->m_constNames[nameIndex];
}

const float *ModelEffectValue(const ModelEffectsTable *table, u32 valueIndex) {
    ASSERT(4 * (u64)valueIndex + 4 <= table->m_values.m_count);
    // Records lie back to back, so value 2 starts at float 8.
    return table->m_values.m_data + 4 * valueIndex;
}

// ---------------------------------------------------------------------------
// Effect ids of an instance

namespace {

// The materials of a changed effect key: the opaque set again, its
// constants, colours and projection transform, bound to the renderer model.
void RebuildForKey(CModel *model, bool added) {
    CModelGeom *geom = model->m_geom;
    const u32 base = ModelTexTransformBase(model);
    // Receives m_flags to write its result bits into, so the tests of MODEL_MTLS_RESULT_* below
    // have to follow this call.
    ModelMtlsBuild(geom, ModelEffectKey(model), model->m_blitTextures, base, &model->m_iOpaqueMtls, &model->m_flags);
    ModelApplyMtlConstants(model, model->m_iOpaqueMtls);
    if (added && (model->m_flags & MODEL_MTLS_RESULT_OWN_TRANSLUCENCY))
        ModelApplySubmodelColor(model);
    if (added && (model->m_flags & MODEL_MTLS_RESULT_PROJECTED) &&
        !(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM) && model->m_grModel) {
        // The projection slot follows the identity slot if the geometry reserves one: base 4 gives
        // 5 with it and 4 without.
        const u32 slot = base + ((geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM) ? 1 : 0);
        // Pushed and popped around the change, so the caller's texture transform is left as it
        // was. The half scale with y negated and the half offset are the usual mapping from -1..1
        // to texture coordinates 0..1.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0.0f});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1.0f});
        GrModelSetTextureTransform(model->m_grModel, slot);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // Comes last, so that the renderer model gets the rebuilt set with its constants already
    // applied.
    IModelBindMaterials(model);
}

} // namespace

void ModelEffectIdsAdd(CModel *model, u32 id) {
    if (!(id <= 255))
        AssertFail("id<=255", __FILE__, __LINE__);
    // Before the instance is built the id is not remembered either; the caller has to add it again
    // afterwards.
    if (!(model->m_flags & MODEL_FLAG_BUILT))
        return;
    u8 *ids = model->m_effectIds;
    // The first place whose id is not greater than the new one.
    u32 lo = 0, hi = 4;
    // The four ids are kept in descending order with 0 for free places, so free places are at the
    // end and count as smaller than any id.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (ids[mid] > id)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Place 4 means four greater ids are already there, and the new one is ignored. An id already
    // present changes nothing; id 0 also ends here, matching a free place or finding none.
    if (lo == 4 || ids[lo] == id)
        return;
    // Shifts from the end so that nothing is overwritten early; the smallest id falls out of a
    // full list. Adding 7 to 9, 5, 2, 1 gives 9, 7, 5, 2, and the lost 1 does not return when 7 is
    // removed.
    for (u32 i = 3; i > lo; --i)
        ids[i] = ids[i - 1];
    ids[lo] = (u8)id;
    RebuildForKey(model, true);
}

void ModelEffectIdsRemove(CModel *model, u32 id) {
    if (!(id <= 255))
        AssertFail("id<=255", __FILE__, __LINE__);
    // Id 0 marks a free place, so searching for it would match one and rebuild the materials for
    // nothing.
    if (!(model->m_flags & MODEL_FLAG_BUILT) || !id)
        return;
    u8 *ids = model->m_effectIds;
    for (u32 place = 0; place < 4; ++place) {
        if (ids[place] != id)
            continue;
        // Closes the gap to keep the order and the free places at the end: 9, 7, 5, 0 without 7
        // becomes 9, 5, 0, 0.
        for (u32 i = place; i < 3; ++i)
            ids[i] = ids[i + 1];
        ids[3] = 0;
        RebuildForKey(model, false);
        return;
    }
}
