// Materials from material files and file data: the file cache and its
// background loading, binary shaders, and the binding of a material to its
// file when it is first drawn.
#include "engine/gr/grmatfile.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"

namespace {

// Turns material files and in-memory material bytes into interned materials, and binds each to its
// contents later. Creation interns the bytes or the file entry, wraps them in a binary shader and
// a material, and returns a handle. A file's bytes arrive through IGrMaterialFileLoad, called
// without waiting at creation and at end of frame, or with waiting when a bind or a shader query
// needs them. Binding then checks the bytes against the material's textures and transforms and
// takes sort order and flags from them. Ownership runs material, shader, data, file entry; the
// tables here hold no references, and destructors unlink from them.
struct MaterialFileCache {
    // Keyed by file name. An entry stays here after its file is read, so that later creations
    // share its data, and leaves when it is deleted.
    CHashDecl<CIGrMaterialFile, &CIGrMaterialFile::m_hashLink> m_table;
    // Being linked here is itself the state "not finished loading": IGrMaterialFileLoad tests the
    // link and removes it once the file is read or refused.
    CListDecl<CIGrMaterialFile, &CIGrMaterialFile::m_pendingLink> m_pending;
    u32 m_frame = 0;    // ends of frame seen by the loads
    u32 m_arrivals = 0; // missing archive files that arrived
};

// A function-local static, built on first use, so that it does not depend on the order in which
// static objects are initialised.
MaterialFileCache &Cache() {
    static MaterialFileCache cache;
    return cache;
}

// Material data given in memory, interned by its bytes.
CHashDecl<CIGrMaterialData, &CIGrMaterialData::m_hashLink> &DataTable() {
    static CHashDecl<CIGrMaterialData, &CIGrMaterialData::m_hashLink> table;
    return table;
}

// The table is typed on the base class because the hash link belongs to CIGrShader, but
// IGrShaderBinaryCreate is what fills it, with binary shaders. The downcasts on its entries rely
// on that: do not add another kind of shader.
CHashDecl<CIGrShader, &CIGrShader::m_hashLink> &BinaryShaders() {
    static CHashDecl<CIGrShader, &CIGrShader::m_hashLink> table;
    return table;
}

// Copies the source, so the caller may unlock or free its buffer afterwards. Readers test
// m_hasBytes, not the count, so the two must change together.
void SetBytes(CIGrMaterialData *data, u32 bytes, const void *source) {
    ArraySetCountExact(data->m_bytes, bytes);
    MemCopy(data->m_bytes.m_data, source, bytes);
    data->m_hasBytes = 1;
}

// Used when a bind finds that the file cannot be opened; the bind then sees no bytes and marks the
// material invalid.
void DropBytes(CIGrMaterialData *data) {
    ArraySetCountExact(data->m_bytes, 0, 0);
    data->m_hasBytes = 0;
}

// Resolves the caller's textures into a texture set.
CIGrTextureSet *ResolveTextures(u32 textureCount, const HGrTexture *texture) {
    CArray<CIGrTextureRef *> texturePtr;
    ArraySetCount(texturePtr, textureCount);
    for (u32 index = 0; index < textureCount; ++index) {
        texturePtr[index] = static_cast<CIGrTextureRef *>(HandleFind(texture[index], GR_KEY_TEXTURE));
        // Stricter than creation from passes, where an unresolved handle just leaves a stage
        // without a texture: here each handle has to resolve.
        if (!texturePtr[index])
            AssertFail("texturePtr[index]", __FILE__, __LINE__);
    }
    return IGrTextureSetCreate(textureCount, texturePtr.m_data);
}

// Builds the shader and the material of file data, with sort order 2 until
// the material is bound.
CIGrMaterial *CreateFileMaterial(CIGrMaterialData *data, CIGrTextureSet *set, u32 texTransformCount,
                                 const u32 *texTransform, u32 materialFlags) {
    // Binding tests the same mask again, so flags refused here must not be added to a material
    // later either.
    if (materialFlags & GR_MATERIAL_FILE_INVALID_FLAGS)
        AssertFail("!(materialFlags & invalidFlags)", __FILE__, __LINE__);
    // The shader comes with one reference, which passes to the material; IGrMaterialBind releases
    // it when it swaps the shader.
    CIGrShaderBinary *shader =
        IGrShaderBinaryCreate(data, texTransformCount, texTransform, IGrMaterialFileShaderFlags(materialFlags));
    // Interning may hand back an equal material that already exists and is already bound, so
    // callers must not assume the result is fresh.
    return IGrMaterialIntern(new CIGrMaterial(set, shader, materialFlags, GR_SORT_OPAQUE), true);
}

HGrMaterial MatFileMakeHandle(CIGrMaterial *material) {
    ASSERT(PropIsInteractive());
    return (HGrMaterial)HandleCreate(material, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
}

void LogRejected(const CIGrMaterialFile *entry, const char *reason) {
    char16_t *name = FileGetDisplayName(entry->m_name);
    LogMsg(2, "Failed to load material from '%S': %s", name, reason);
    MEM_FREE(name);
}

// The cast is unchecked: the material must have a binary shader, which holds for those made by
// CreateFileMaterial.
CIGrMaterialData *DataOf(const CIGrMaterial *material) {
    return static_cast<const CIGrShaderBinary *>(material->m_shader)->m_fileData;
}

// A missing archive file is there now: the devices drop what they built
// from its shaders without it, and the materials drawn without it bind again.
void Arrived(CIGrMaterialData *data) {
    // Renderer models compare this count to learn that their draw information is stale, so it
    // moves once for each file that arrives.
    ++Cache().m_arrivals;
    auto &shaders = BinaryShaders();
    // Several shaders can share one file's data, differing in transform indices or caller flags,
    // so the walk goes on after a match.
    for (CIGrShader *shader = shaders.Head(); shader; shader = shaders.Next(shader))
        if (static_cast<CIGrShaderBinary *>(shader)->m_fileData == data)
            IGrIdReleaseDevices(DDI_ID_SHADER, (u32)shader->m_id);
}

} // namespace

// ---------------------------------------------------------------------------
// Material data and file entries

CIGrMaterialData::~CIGrMaterialData() {
    m_hashLink.Unlink();
    // The data owns its file entry. Deleting the entry also takes the name out of the cache, so a
    // file stays cached for as long as some shader refers to its data.
    delete m_file;
}

// The data pointer is a plain back pointer without a reference. Counting it would make data and
// entry keep each other alive, since the data deletes the entry.
CIGrMaterialFile::CIGrMaterialFile(const char16_t *name, CIGrMaterialData *data)
    : m_name(StrDup(name)), m_data(data) {}

CIGrMaterialFile::~CIGrMaterialFile() {
    // The handle is still open only when the entry dies before its load finished; a completed load
    // has closed and cleared it.
    if (m_handle)
        FileClose(m_handle);
    m_hashLink.Unlink();
    m_pendingLink.Unlink();
    MEM_FREE(m_name);
}

// True means that the caller may keep the entry, not that bytes are present: the file may still be
// loading, be missing from the archive or have been refused for its header. Callers test
// m_hasBytes for the contents. After false the entry is off the pending list but still in the name
// table, and the creator deletes it.
bool IGrMaterialFileLoad(CIGrMaterialFile *entry, bool wait) {
    if (!entry->m_pendingLink.IsLinked())
        return true;
    MaterialFileCache &cache = Cache();
    if (!entry->m_handle) {
        // Only the end-of-frame loads try a missing archive file again.
        if (entry->m_missing)
            return true;
        u32 error = 0;
        entry->m_handle = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_handle) {
            // The download may still bring an archive file.
            if (ExtractArchiveFileId(entry->m_name)) {
                // Recording the current frame starts the retry interval now, so that the
                // end-of-frame pass does not open the file again straight away.
                entry->m_missing = 1;
                entry->m_lastTry = cache.m_frame;
                cache.m_pending.ListAddTail(entry);
                return true;
            }
            // A plain disk file gets no second try through this entry.
            entry->m_pendingLink.Unlink();
            char16_t *name = FileGetDisplayName(entry->m_name);
            LogMsg(2, u"Material '%s' file not found", name);
            MEM_FREE(name);
            return false;
        }
        cache.m_pending.ListAddTail(entry);
    }
    // A polling call leaves here with the handle open and the entry pending, and a later call
    // resumes at this point. A waiting call goes on to the lock whether the file is ready or not.
    if (!wait && !FileIsReady(entry->m_handle))
        return true;

    u32 bytes = 0;
    const void *contents = FileLock(entry->m_handle, &bytes);
    const char *reason = nullptr;
    QMatMaterial material;
    // A failed lock is presented as zero bytes, so that it goes through the same header check as
    // real contents.
    if (IGrMatFileCheckHeader(contents ? bytes : 0, contents, &reason)) {
        // The bytes are kept even if the material chunk is unreadable. IGrMaterialBind reads that
        // chunk again and marks the material invalid itself.
        SetBytes(entry->m_data, bytes, contents);
        // The header is sound but the material itself cannot be read: the
        // material is refused when it binds.
        if (!IGrMatFileReadMaterial(bytes, contents, &material))
            LogRejected(entry, "Unreadable GRMT chunk");
    } else {
        LogRejected(entry, reason);
    }
    if (contents)
        FileUnlock(entry->m_handle, contents);
    FileClose(entry->m_handle);
    // Cleared so that the destructor does not close the file a second time. Unlinking then makes
    // further calls return at the first test.
    entry->m_handle = nullptr;
    entry->m_pendingLink.Unlink();
    return true;
}

// Runs once per end of frame. Files that are already open are polled, and missing archive files
// are opened again at intervals.
void IGrMaterialProcessLoads() {
    MaterialFileCache &cache = Cache();
    // Entries that are still waiting go back to the tail: stop after one pass.
    u32 count = 0;
    for (CIGrMaterialFile *entry = cache.m_pending.Head(); entry; entry = cache.m_pending.Next(entry))
        ++count;
    // Advanced before the loop, so that all entries of one pass are measured against the same
    // frame.
    ++cache.m_frame;
    for (u32 i = 0; i < count; ++i) {
        CIGrMaterialFile *entry = cache.m_pending.Head();
        // The list can shrink during the pass, because loads that finish unlink their entries.
        if (!entry)
            break;
        // Polled entries that stay pending move behind the others.
        cache.m_pending.ListAddTail(entry);
        if (!entry->m_missing) {
            IGrMaterialFileLoad(entry, false);
            continue;
        }
        // With 10 retry frames, an entry last tried at frame 5 is skipped at frames 6 to 14 and
        // tried at 15. The difference is unsigned, so it stays right when the counter wraps.
        if (cache.m_frame - entry->m_lastTry < GR_MATERIAL_FILE_RETRY_FRAMES)
            continue;
        // Set before the open, so that a failed try also waits out the full interval.
        entry->m_lastTry = cache.m_frame;
        u32 error = 0;
        entry->m_handle = FileOpen(entry->m_name, FILE_OPEN_READ, &error);
        if (!entry->m_handle)
            continue;
        // Read at once, so that the materials bind again from the next
        // frame on, whatever the file workers are doing.
        entry->m_missing = 0;
        // Must come before Arrived: by the time the devices drop their shaders and the arrival
        // count moves, the new bytes have to be in the data.
        IGrMaterialFileLoad(entry, true);
        Arrived(entry->m_data);
    }
}

// Data without a file entry, such as embedded bytes, has nothing to wait for and counts as
// arrived.
bool IGrMaterialFileArrived(const CIGrMaterial *material) {
    const CIGrMaterialData *data = DataOf(material);
    return !data->m_file || !data->m_file->m_missing;
}

u32 IGrMaterialFileGetArrivals() {
    return Cache().m_arrivals;
}

u32 IGrMaterialFileGetPendingCount() {
    u32 count = 0;
    MaterialFileCache &cache = Cache();
    for (CIGrMaterialFile *entry = cache.m_pending.Head(); entry; entry = cache.m_pending.Next(entry))
        ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Binary shaders

CIGrShaderBinary::CIGrShaderBinary(CIGrMaterialData *data, u32 texTransformCount, const u32 *texTransform,
                                   u32 flags)
    : CIGrShader(DDI_ID_SHADER), m_fileData(data) {
    // This reference is what keeps the data, and through it the file entry, alive. New data has no
    // other owner until a shader is made for it.
    IGrRefAdd(data);
    ArraySetCount(m_texTransform, texTransformCount);
    for (u32 i = 0; i < texTransformCount; ++i) {
        m_texTransform[i] = texTransform[i];
        // The range ends up one above the largest index: from a start of 0, the indices 3, 0 and 5
        // raise it to 4, leave it, then raise it to 6.
        if (texTransform[i] + 1 > m_texTransformRange)
            m_texTransformRange = texTransform[i] + 1;
    }
    m_flags = flags;
}

CIGrShaderBinary::~CIGrShaderBinary() {
    m_hashLink.Unlink();
    // Dropping the last reference deletes the data and its file entry, which closes a file that is
    // still loading.
    IGrRefRelease(m_fileData);
}

// Does nothing for embedded data. For a missing archive file it returns at once without bytes, so
// callers still have to test m_hasBytes.
void CIGrShaderBinary::LoadWaiting() {
    if (m_fileData->m_file)
        IGrMaterialFileLoad(m_fileData->m_file, true);
}

u32 CIGrShaderBinary::GetTextureMask(u32 level) {
    LoadWaiting();
    ASSERT(m_fileData);
    // The masks are copied from the file by IGrMaterialBind, not by the load, so they read 0 until
    // a material of this data has been bound. Levels past the last one also give 0.
    return level < QMAT_LEVELS ? m_fileData->m_textureMask[level] : 0;
}

// Plans one fixed-function pass from the file's layers, then translates the planned records from
// file layer numbers to the material's textures and the caller's transform indices. False tells
// the caller to use the default pass; that covers missing bytes, an empty layer list, layers that
// cannot be planned and indices out of range.
bool CIGrShaderBinary::GetPass(u32 pass, u32 *stageCounts, DdiStageRecord *records, bool *last) {
    LoadWaiting();
    const u32 bytes = m_fileData->m_bytes.Count();
    const u8 *file = m_fileData->m_bytes.m_data;
    QMatLayers layers;
    QMatMaterial material;
    if (!m_fileData->m_hasBytes || !IGrMatFileReadLayers(bytes, file, &layers) || !layers.layerCount ||
        !IGrMatFileReadMaterial(bytes, file, &material))
        return false;
    CArray<u32> ops, flags;
    ArraySetCount(ops, layers.layerCount);
    ArraySetCount(flags, layers.layerCount);
    for (u32 layer = 0; layer < layers.layerCount; ++layer) {
        ops[layer] = IGrMatFileTexOp(IGrMatFileLayerWord(layers.op, layer));
        flags[layer] = IGrMatFileStageFlags(IGrMatFileLayerWord(layers.flags, layer));
    }
    // File layers are outside data: a list the planner cannot take gives the
    // default pass.
    if (!IGrStageCanPlanLayers(layers.layerCount, ops.m_data, flags.m_data, pass, stageCounts)) {
        if (m_fileData->m_file) {
            char16_t *name = FileGetDisplayName(m_fileData->m_file->m_name);
            LogMsg(2, "Material '%S' layers cannot be planned: drawn with the default pass", name);
            MEM_FREE(name);
        } else {
            LogMsg(2, "Embedded material layers cannot be planned: drawn with the default pass");
        }
        return false;
    }
    // Planning overwrites this entry with the number of stages used. The old value is kept so that
    // a failure below can put it back.
    const u32 capacity = stageCounts[pass];
    IGrStagePlanPass(layers.layerCount, ops.m_data, flags.m_data, pass, stageCounts, records, last);
    const u32 count = stageCounts[pass];
    IGrShaderFillArgs(records, count);
    for (u32 r = 0; r < count; ++r) {
        DdiStageRecord &record = records[r];
        // A negative layer marks a stage without a texture. It gets fixed values, as there is no
        // file layer to read them from.
        if (record.texLayer < 0) {
            record.texArray = 0x7FFFFFFF;
            record.texTransform = -1;
            continue;
        }
        // Saved first because texLayer changes meaning below: the planner leaves a file layer
        // number in it, and the loop replaces that with a texture index.
        const u32 layer = (u32)record.texLayer;
        if (layer >= layers.layerCount)
            AssertFail("layer < data->layerCount", __FILE__, __LINE__);
        // The file's texture and transform indices are outside data: one
        // beyond what the material has makes the pass unusable.
        const i32 texLayer = (i32)IGrMatFileLayerWord(layers.texLayer, layer);
        // A transform of -1 means none and is accepted; any other value must index the caller's
        // transform list.
        const i32 transform = (i32)IGrMatFileLayerWord(layers.texTransform, layer);
        if (texLayer < 0 || (u32)texLayer >= material.textureCount ||
            (transform != -1 && (transform < 0 || (u32)transform >= m_texTransform.Count()))) {
            if (m_fileData->m_file) {
                char16_t *name = FileGetDisplayName(m_fileData->m_file->m_name);
                LogMsg(2, "Material '%S' layer %u names a texture or transform it does not have: drawn with the "
                          "default pass",
                       name, layer);
                MEM_FREE(name);
            } else {
                LogMsg(2, "Embedded material layer %u names a texture or transform it does not have: drawn with "
                          "the default pass",
                       layer);
            }
            // Only the count is restored. Records of earlier stages have already been translated
            // and are not put back.
            stageCounts[pass] = capacity;
            return false;
        }
        record.texArray = IGrMatFileTexArray((i32)IGrMatFileLayerWord(layers.texArray, layer));
        record.texLayer = texLayer;
        // The file's index goes through the caller's list. If layer 1 names texture 0 and
        // transform 2, and the caller gave transforms 4, 5 and 7, the record gets texture 0 and
        // transform 7.
        record.texTransform = transform == -1 ? -1 : (i32)m_texTransform[(u32)transform];
    }
    return true;
}

CIGrShaderBinary *IGrShaderBinaryCreate(CIGrMaterialData *data, u32 texTransformCount, const u32 *texTransform,
                                        u32 flags) {
    CIGrShaderBinary *shader = new CIGrShaderBinary(data, texTransformCount, texTransform, flags);
    // Hashes the data pointer, not the bytes it leads to: the file may not be loaded yet, and
    // equal files already share one data object.
    u32 hash = HashBytes(&data, sizeof(data));
    // The flags are left out of the hash, so shaders that differ only in flags share a hash value
    // and are told apart by the comparison below.
    hash = HashBytes(shader->m_texTransform.m_data, texTransformCount * 4, hash);
    auto &table = BinaryShaders();
    CIGrShader *existing = table.HashFind(hash, [&](const CIGrShader *other) {
        auto *binary = static_cast<const CIGrShaderBinary *>(other);
        // Only the caller's flag bits are compared, because binding adds the file's own flags to
        // m_flags. A full comparison could miss a bound shader when a new request carries just
        // caller flags.
        return binary->m_fileData == data && binary->m_texTransform.Count() == texTransformCount &&
               (!texTransformCount ||
                !MemCmp(binary->m_texTransform.m_data, shader->m_texTransform.m_data, texTransformCount * 4)) &&
               !((binary->m_flags ^ flags) & GR_SHADER_CALLER_MASK);
    });
    if (existing) {
        // Deleting the candidate also gives back the data reference that its constructor took.
        delete shader;
        shader = static_cast<CIGrShaderBinary *>(existing);
    } else {
        table.HashAdd(shader, hash);
    }
    IGrRefAdd(shader);
    return shader;
}

// The results point into the shader and its file data, without a copy, so they hold only while
// both stay alive and the bytes are not replaced.
const void *IGrShaderGetBinary(u32 shaderId, u32 chunkId, u32 *flags, u32 *texTransformCount,
                               const u32 **texTransform, u32 *chunkBytes) {
    auto *shader = static_cast<CIGrShader *>(IGrIdGet(DDI_ID_SHADER, shaderId));
    ASSERT(shader->IsBinary());
    auto *binary = static_cast<CIGrShaderBinary *>(shader);
    *flags = binary->m_flags;
    *texTransformCount = binary->m_texTransform.Count();
    *texTransform = binary->m_texTransform.m_data;
    *chunkBytes = 0;
    // May wait for the file. The flags and transforms were filled in beforehand, so they are given
    // even when no chunk is found.
    binary->LoadWaiting();
    CIGrMaterialData *data = binary->m_fileData;
    const u8 *chunk;
    if (!data->m_hasBytes ||
        !IGrMatFileFindChunk(data->m_bytes.Count(), data->m_bytes.m_data, chunkId, &chunk, chunkBytes))
        return nullptr;
    return chunk;
}

// ---------------------------------------------------------------------------
// Creation

HGrMaterial GrMaterialCreateFromFile(const char16_t *filename, u32 textureCount, const HGrTexture *texture,
                                     u32 texTransformCount, const u32 *texTransform, u32 materialFlags) {
    ASSERT(filename);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CIGrTextureSet *set = ResolveTextures(textureCount, texture);

    MaterialFileCache &cache = Cache();
    CIGrMaterialFile *entry = cache.m_table.HashFindString(filename, &CIGrMaterialFile::m_name);
    CIGrMaterialData *data;
    bool created = false;
    if (entry) {
        // The shared data may be in any load state: read, still loading, missing or refused.
        data = entry->m_data;
    } else {
        data = new CIGrMaterialData;
        entry = new CIGrMaterialFile(filename, data);
        cache.m_table.HashAdd(entry, StrHash(filename));
        cache.m_pending.ListAddTail(entry);
        created = true;
    }
    // Comes before the load because the shader takes the first reference to new data. If the load
    // then fails, the material still has valid, though empty, data.
    CIGrMaterial *material = CreateFileMaterial(data, set, texTransformCount, texTransform, materialFlags);
    HGrMaterial handle = MatFileMakeHandle(material);
    if (created) {
        if (!IGrMaterialFileLoad(entry, false)) {
            // Removes the name from the cache, so a later creation with the same name tries the
            // disk again. This material keeps data with neither bytes nor file and turns invalid
            // when it binds.
            delete entry;
        } else {
            ASSERT(!data->m_file);
            // From here on the data owns the entry; until now nothing would have deleted it.
            data->m_file = entry;
        }
    }
    return handle;
}

HGrMaterial GrMaterialCreateFromData(u32 bytes, const void *data, u32 textureCount, const HGrTexture *texture,
                                     u32 texTransformCount, const u32 *texTransform, u32 materialFlags) {
    ASSERT(bytes && data);
    ASSERT(!textureCount || texture);
    ASSERT(!texTransformCount || texTransform);
    CIGrTextureSet *set = ResolveTextures(textureCount, texture);

    u32 hash = HashBytes(data, bytes);
    auto &table = DataTable();
    // Equal bytes at different addresses find the same data object. The length and contents are
    // compared as well, since different bytes can have the same hash.
    CIGrMaterialData *dataPtr = table.HashFind(hash, [&](const CIGrMaterialData *other) {
        return other->m_hasBytes && other->m_bytes.Count() == bytes && !MemCmp(other->m_bytes.m_data, data, bytes);
    });
    if (!dataPtr) {
        dataPtr = new CIGrMaterialData;
        SetBytes(dataPtr, bytes, data);
        table.HashAdd(dataPtr, hash);
        // Refused bytes are said once, as a file's are when it loads; the
        // material is then invalid when it binds.
        QMatMaterial file;
        if (!IGrMatFileReadMaterial(bytes, data, &file)) {
            const char *reason = nullptr;
            // A sound header means the fault lies in the material chunk; otherwise the check has
            // already set the reason.
            if (IGrMatFileCheckHeader(bytes, data, &reason))
                reason = "Unreadable GRMT chunk";
            LogMsg(2, "Failed to load embedded material: %s", reason);
        }
    }
    CIGrMaterial *material = CreateFileMaterial(dataPtr, set, texTransformCount, texTransform, materialFlags);
    HGrMaterial handle = MatFileMakeHandle(material);
    // The bytes are at hand, so binding needs no wait. Interning may have returned a material that
    // is already bound, and that one is left alone.
    if (!material->m_bound)
        IGrMaterialBind(material);
    return handle;
}

// ---------------------------------------------------------------------------
// Binding

void IGrMaterialBind(CIGrMaterial *material) {
    // Settles a file material's validity, sort order and shader flags. Each early return leaves it
    // marked as bound: either invalid, or waiting for its archive file.
    if (!material->m_shader->IsBinary())
        AssertFail("m_shader->IsBinary()", __FILE__, __LINE__);
    // Binding runs once, whether it succeeds or not, and once more when the
    // archive file it was made without arrives.
    material->m_bound = 1;
    // Both are reset because a second bind follows one that ended in a file wait.
    material->m_valid = 1;
    material->m_fileWait = 0;
    auto *shader = static_cast<CIGrShaderBinary *>(material->m_shader);
    CIGrMaterialData *data = shader->m_fileData;
    if (data->m_file && !IGrMaterialFileLoad(data->m_file, true))
        DropBytes(data);
    // Without its archive file (not downloaded yet) the material is drawn
    // with the default pass, said once per file.
    if (data->m_file && data->m_file->m_missing) {
        // The material stays valid here, with the sort order and flags it was created with, so
        // that it can be drawn in the meantime.
        material->m_fileWait = 1;
        if (!data->m_file->m_reported) {
            data->m_file->m_reported = 1;
            char16_t *name = FileGetDisplayName(data->m_file->m_name);
            LogMsg(2, "Material '%S' is not in the archive: drawn with the default pass until it arrives", name);
            MEM_FREE(name);
        }
        return;
    }

    QMatMaterial file;
    if (!data->m_hasBytes || !IGrMatFileReadMaterial(data->m_bytes.Count(), data->m_bytes.m_data, &file)) {
        material->m_valid = 0;
        return;
    }
    // The limit itself is allowed: a range of 8 passes and 9 makes the material invalid. The
    // transform range below follows the same rule.
    if (file.texArrayRange > QMAT_MAX_RANGE) {
        LOG_MSG_ONCE(0, "Material texArrayRange %u invalid.", file.texArrayRange);
        material->m_valid = 0;
        return;
    }
    if (file.texTransformRange > QMAT_MAX_RANGE) {
        LOG_MSG_ONCE(0, "Material texTransformRange %u invalid.", file.texTransformRange);
        material->m_valid = 0;
        return;
    }
    const u32 fileFlags = IGrMatFileShaderFlags(file.flags);
    // The shader can be shared by several materials. They share its file as well, so each bind
    // adds the same bits and repeating it changes nothing.
    shader->m_flags |= fileFlags;
    shader->m_texArrayRange = file.texArrayRange;
    // Stored on the data, so that all shaders of the file see the masks after the first bind.
    for (u32 level = 0; level < QMAT_LEVELS; ++level)
        data->m_textureMask[level] = file.textureMask[level];

    CIGrTextureSet *set = material->m_textureSet;
    char16_t *name = data->m_file ? FileGetDisplayName(data->m_file->m_name) : nullptr;
    bool valid = true;
    if (set->Count() != file.textureCount) {
        LOG_MSG_ONCE(0, "Material expected %u textures but got %u.", file.textureCount, set->Count());
        // Too many textures are only logged, too few are refused: a file that expects 2 accepts 3
        // but not 1.
        valid = set->Count() > file.textureCount;
    }
    // A mismatch of texture types is only reported; it does not make the material invalid.
    if (valid && set->m_collageTypes != file.textureTypes) {
        if (name)
            LOG_MSG_ONCE(2, "Material '%S' texture types 0x%x don't match collage 0x%x!", name, file.textureTypes,
                         set->m_collageTypes);
        else
            LOG_MSG_ONCE(2, "Embedded material texture types 0x%x don't match collage 0x%x!", file.textureTypes,
                         set->m_collageTypes);
    }
    const u32 transforms = shader->m_texTransform.Count();
    if (valid && transforms != file.texTransformRange) {
        if (name)
            LOG_MSG_ONCE(0, "Material %S expected %u texture transform indices but got %u.", name,
                         file.texTransformRange, transforms);
        else
            LOG_MSG_ONCE(0, "Embedded material expected %u texture transform indices but got %u.",
                         file.texTransformRange, transforms);
        // The same rule as for textures: spare transform indices are accepted, missing ones are
        // not.
        valid = transforms > file.texTransformRange;
    }
    MEM_FREE(name);
    if (!valid) {
        material->m_valid = 0;
        return;
    }
    // Reached only when the checks have passed, so an invalid material keeps the order it had.
    material->m_sortOrder = IGrMatFileSortOrder(file.sortClass);

    if (material->m_materialFlags & GR_MATERIAL_FILE_INVALID_FLAGS)
        AssertFail("!(materialFlags & invalidFlags)", __FILE__, __LINE__);
    const u32 converted = IGrMaterialFileShaderFlags(material->m_materialFlags);
    if (shader->m_flags != (converted | fileFlags)) {
        // Made before the old shader is released, because the transform indices are read from the
        // old one. If interning returns the same shader, the new reference balances the release.
        CIGrShaderBinary *replacement = IGrShaderBinaryCreate(data, transforms, shader->m_texTransform.m_data,
                                                              converted);
        // A new shader starts with the caller's flags alone, and this material will not bind again
        // to add the file's values, so they are set here.
        replacement->m_flags |= fileFlags;
        replacement->m_texArrayRange = file.texArrayRange;
        material->m_shader = replacement;
        IGrRefRelease(shader);
        IGrMaterialRehash(material);
    }
}

namespace {

// Its constructor connects this code to the engine during static initialisation. Without the
// end-of-frame step, missing archive files would not be tried again.
struct GrMatFileRegistration {
    GrMatFileRegistration() {
        IGrCallbacksEdit()->shaderGetBinary = IGrShaderGetBinary;
        IGrDeviceSetEndFrameStep(GR_END_FRAME_MATERIAL_LOADS, IGrMaterialProcessLoads);
    }
} s_matFileRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace
