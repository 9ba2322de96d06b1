// Model data records and the loading of model files.
//
// Each parse walks a cursor over a chunk; a section is taken only when it
// fits before the chunk's end, and every count, index and key time the rest
// of the model system relies on is checked here, so that nothing later has
// to trust the file.
#include "engine/model/mdlload.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/ospath.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/model/mdldiag.h"
#include "base/services/riff.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grstage.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlconvlock.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"

namespace {

// Lineage skeletons are themselves model files; a chain deeper than this is
// refused (a file that lists itself, directly or not, would never end).
constexpr u32 MAX_LINEAGE_DEPTH = 4;

// Holds the shared records of both kinds, keyed by the case-blind hash of the file name. Private
// copies and empty geometries made further down are never added, so lookups, IModelDataCount and
// IModelDataDestroyAll do not see them.
CHashDecl<CModelData, &CModelData::m_hashLink> s_data VX_INIT_PRIORITY(VX_INIT_ENGINE);
// How many LoadLineage calls are currently waiting on a nested ModelLoadFile. It is raised just
// before that call and lowered right after, so it is back at zero once the outermost load returns.
u32 s_lineageDepth = 0;

// A read position inside a chunk.
struct Cursor {
    const u8 *p;
    const u8 *end;

    // Compares sizes instead of adding to `p`, so a huge count from the file cannot wrap the
    // pointer. The argument is 64-bit so that callers can multiply u32 counts without losing the
    // top bits.
    bool Has(u64 bytes) const { return bytes <= (u64)(end - p); }
    // The next `bytes` bytes, or null when they run past the end.
    const u8 *Take(u64 bytes) {
        // A refused request leaves the cursor where it was. Asking for zero bytes succeeds and
        // returns the current position, which is why empty sections pass the callers' null tests.
        if (!Has(bytes))
            return nullptr;
        const u8 *at = p;
        p += bytes;
        return at;
    }
};

// The cast to u32 loses nothing: callers pass sizes that already fitted inside a chunk, and a
// chunk's length is itself a u32.
void CopyBytes(CArray<u8> &dest, const u8 *source, u64 bytes) {
    ArrayAssign(dest, source, (u32)bytes);
}

// Reads `count` records of varying size, each measured by `size` (which
// gets the record's start and the bytes left and returns false when the
// record does not fit or is not valid), and copies them in one block.
template <class SIZE>
bool ReadRecords(Cursor &c, u32 count, ModelRecords &out, SIZE size) {
    // Remembered so that the offsets can be relative to the first record and the whole run can be
    // copied at once at the end.
    const u8 *start = c.p;
    // Every record takes at least one byte: a larger count cannot fit.
    if (count > (u64)(c.end - c.p))
        return false;
    // Sized only after the count was held against the bytes left, so a corrupt count cannot ask
    // for an enormous array.
    ArraySetCountExact(out.offsets, count);
    for (u32 i = 0; i < count; ++i) {
        u64 bytes = 0;
        // `size` looks at the record before the cursor moves, and Take then checks the reported
        // size once more. On failure the offsets are half filled and `data` is untouched; the
        // caller has to reset the record.
        if (!size(c.p, (u64)(c.end - c.p), &bytes) || !c.Take(bytes))
            return false;
        // The cursor already stands behind the record, hence the subtraction. Records of 14 and 26
        // bytes get the offsets 0 and 14.
        out.offsets[i] = (u32)(c.p - bytes - start);
    }
    CopyBytes(out.data, start, (u64)(c.p - start));
    return true;
}

// Key times: strictly increasing.
bool TimesIncrease(const u8 *times, u32 count) {
    // Starts at the second key, so lists of no keys or one key pass. Equal neighbours fail as well
    // as falling ones, and times compare as signed values.
    for (u32 i = 1; i < count; ++i)
        if (MdlLoad<i32>(times + 4 * i) <= MdlLoad<i32>(times + 4 * (i - 1)))
            return false;
    return true;
}

// A property track {u32 hash, u32 n (0 or at least 2), n times, n values}.
auto TrackSize(u32 valueBytes) {
    // The width is captured by value because the lambda outlives this call.
    return [valueBytes](const u8 *p, u64 left, u64 *bytes) {
        if (left < 8)
            return false;
        // Only the count is looked at; the hash in front of it is kept in the record unchecked.
        const u32 n = MdlLoad<u32>(p + 4);
        if (n == 1)
            return false;
        *bytes = 8 + (u64)n * (4 + valueBytes);
        // The size test must come first, since TimesIncrease reads all n times. Three keys with
        // 4-byte values take 8 + 3 * 8 = 32 bytes; with 1-byte values 8 + 3 * 5 = 23, and the next
        // record follows without padding.
        return *bytes <= left && TimesIncrease(p + 8, n);
    };
}

// Fills `text` with the chunk's characters and `names` with pointers to the start of each string
// in it. A missing chunk gives an empty list, not an error, and the index checks made against
// NameCount later then refuse any reference.
void ReadNames(HRiff riff, u32 chunk, ModelNames &out) {
    ArrayClear(out.text);
    ArrayClear(out.names);
    u32 bytes = 0;
    const u8 *data = (const u8 *)RiffChunkLock(riff, chunk, &bytes);
    if (!data)
        return;
    Cursor c{data, data + bytes};
    const u8 *countAt = c.Take(4);
    // A chunk too short for its count word is treated as holding no names.
    u32 count = countAt ? MdlLoad<u32>(countAt) : 0;
    // Every name needs at least its terminator: a count beyond that is cut.
    if (count > (bytes - (countAt ? 4 : 0)) / 2)
        count = (bytes - (countAt ? 4 : 0)) / 2;
    // Whole 16-bit characters only; an odd last byte is dropped.
    const u32 chars = (u32)((c.end - c.p) / 2);
    // One character more than the file holds, for the zero added below, so a last name without its
    // own terminator still ends. The array must keep this size from here on, as `names` points
    // into it.
    ArraySetCountExact(out.text, chars + 1);
    memcpy(out.text.m_data, c.p, (size_t)chars * 2);
    out.text[chars] = 0;
    u32 at = 0;
    // Stops at the end of the text even if the count promises more, so `names` may be shorter than
    // the file claims. Empty strings count as names and keep their index: "a", "", "b" gives three
    // entries.
    for (u32 i = 0; i < count && at < chars; ++i) {
        ArrayAdd(out.names, (const char16_t *)&out.text[at]);
        while (at < chars && out.text[at])
            ++at;
        // Steps over the terminator to the next name's first character.
        ++at;
    }
    RiffChunkUnlock(riff, chunk);
}

// Counts the names really found, which is the bound every name index in a file is checked against.
u32 NameCount(const ModelNames &names) {
    return names.names.m_count;
}

// ---------------------------------------------------------------------------
// Material conversions

constexpr u32 s_blendConvert[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
// Indexed by the file's operation code. Codes of 13 and up do not reach the table; ParseMaterials
// stores 0 for them.
constexpr u32 s_operationConvert[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
// Indexed by the low five bits of the file's address byte: code 0 becomes slot 6, meaning no slot,
// and codes 1 to 6 become slots 0 to 5. IModelBinaryAddressCode undoes this, so the two have to
// change together.
constexpr u32 s_addressConvert[7] = {6, 0, 1, 2, 3, 4, 5};

// Moves the file's layer bits to the renderer's positions, then removes combinations that make no
// sense together. The clean-up runs in a fixed order, because cancelling a pair can leave a group
// empty for the tests after it.
u32 ConvertTextureFlags(u32 file) {
    // Each row is {bit in the file, bit in the result}. The two lowest bits are the same on both
    // sides and are copied without the table.
    static const u32 s_map[][2] = {
        {0x4, 0x8},       {0x8, 0x20},      {0x10, 0x200000}, {0x20, 0x40000}, {0x40, 0x800},
        {0x80, 0x80},     {0x100, 0x100},   {0x200, 0x200},   {0x400, 0x400},  {0x800, 0x10},
        {0x1000, 0x40},   {0x2000, 0x4000}, {0x4000, 0x8000}, {0x8000, 0x20000}, {0x10000, 0x80000},
    };
    file &= 0xFFFFFF;
    u32 flags = file & 0x3;
    for (const auto &m : s_map)
        if (file & m[0])
            flags |= m[1];
    // Bits that contradict each other cancel out, so neither wins. File bits 0x4 and 0x8 become
    // 0x8 and 0x20, which together are the pair 0x28, and both go.
    for (u32 pair : {0x3u, 0x28u, 0x50u})
        if ((flags & pair) == pair)
            flags &= ~pair;
    // The two low bits and the 0x78 group survive only together. File value 0x9 gives 0x21 and
    // stays; 0x1 alone gives 0. For 0xD the pair 0x28 is cancelled first, which leaves 0x1, and
    // this test then clears that too.
    if (!(flags & 0x78))
        flags &= ~0x3u;
    // The other half of the same rule: without a low bit the 0x78 group is dropped, so file value
    // 0x8 alone ends as 0 rather than 0x20.
    if (!(flags & 0x3))
        flags &= ~0x7Bu;
    return flags;
}

// Spreads one file byte over two flag words. For example 0x36 gives flags2 = 0xC | 0x2 = 0xE and
// flags = 0x20000 | 0x40000 | 0x80000 = 0xE0000, where 0x40000 needs both 0x2 and 0x4. Bit 0 of
// flags2 stays free for ParseMaterials to set.
void ConvertMaterialFlags(u32 f, u32 *flags, u32 *flags2) {
    *flags2 = ((f & 0x30) >> 2) | (f & 0x2);
    *flags = ((f & 0x1) ? 0x80 : 0) | ((f & 0x2) ? 0x20000 : 0) | ((f & 0x6) == 0x6 ? 0x40000 : 0) |
             ((f & 0x4) ? 0x80000 : 0) | ((f & 0x8) ? 0x40 : 0);
}

// Reads `a` material entries of 8 bytes and then the layers as columns, each `d` long: u16 flags,
// i8 array, u32 hash, u8 operation, u8 file and, with a variant, u8 address. The layers of all
// materials stand one after another in those columns. The material and layer counts of the
// geometry are set only on success.
bool ParseMaterials(CModelGeom *g, Cursor &c, u32 a, u32 d, u32 variant) {
    // Nine bytes a layer are the 2 + 1 + 4 + 1 + 1 of the fixed columns; the address column adds
    // one more.
    const u64 size = 8ull * a + 9ull * d + (variant ? d : 0);
    const u8 *block = c.Take(size);
    if (!block)
        return false;
    const u8 *flagsAt = block + 8 * a;
    const u8 *arrayAt = flagsAt + 2 * d;
    const u8 *hashAt = arrayAt + d;
    const u8 *opAt = hashAt + 4 * d;
    const u8 *fileAt = opAt + d;
    // Points behind the block when there is no variant, so it may be read only under the `variant`
    // test below.
    const u8 *addressAt = fileAt + d;
    u32 total = 0;
    for (u32 i = 0; i < a; ++i)
        total += block[8 * i + 7];
    // The materials' own layer counts must use up the columns exactly. This is what keeps the
    // running index `texture` inside every column in the loop below.
    if (total != d)
        return false;
    ArraySetCountExact(g->m_mtls, a);
    for (u32 t = 0; t < MODEL_TEX_ARRAYS; ++t)
        ArraySetCountExact(g->m_texArrays[t], d);
    u32 texture = 0;
    for (u32 i = 0; i < a; ++i) {
        const u8 *entry = block + 8 * i;
        if (entry[6] == 8) // the material-file shader kind has no place in a model
            return false;
        ModelMaterial &m = g->m_mtls[i];
        ConvertMaterialFlags(entry[0], &m.flags, &m.flags2);
        // The top bit of the blend byte is ignored, and a mode the table does not know becomes 0
        // instead of failing the load.
        const u32 blend = entry[1] & 0x7F;
        m.blend = blend < 11 ? s_blendConvert[blend] : 0;
        m.nameHash = MdlLoad<u32>(entry + 2);
        m.pixelShader = entry[6];
        m.textureCount = entry[7];
        m.resolved = 0;
        // Layers are handed out in order: counts of 2, 0 and 3 give first layers 0, 2 and 2, so a
        // material without layers has a valid but meaningless start.
        m.firstTexture = texture;
        for (u32 j = 0; j < m.textureCount; ++j, ++texture) {
            const u32 flags = ConvertTextureFlags(MdlLoad<u16>(flagsAt + 2 * texture));
            // Read as signed: 0xFF is -1, and -3 is the lowest value accepted.
            const i32 array = (i8)arrayAt[texture];
            const u32 hash = MdlLoad<u32>(hashAt + 4 * texture);
            const u32 op = opAt[texture];
            const u32 file = fileAt[texture];
            if (array < -3)
                return false;
            // A layer that adds only its argument needs one to add.
            if ((flags & GR_TEXFLAG_TEXTURE_IDENTITY) && !(flags & GR_TEXFLAG_OP_ARG_MASK))
                return false;
            // The low seven bits pick the texture name and bit 0x80 is a separate mark, so it is
            // masked off here. Layers with flag 0x200000 need no name and skip the check.
            if ((file & 0x7F) >= NameCount(g->m_textureNames) && !(flags & 0x200000))
                return false;
            if (array < 0 && !(flags & 0x800)) {
                // A layer with a negative array and without flag 0x800 may not name a transform of
                // its own. It makes the geometry reserve the projection transform instead.
                if (hash)
                    return false;
                g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
            }
            u32 address = 6;
            if (variant) {
                const u32 raw = addressAt[texture];
                // The low five bits are the code and 0x20 is carried over unchanged. Slot 5 counts
                // only when the file byte has 0x80: raw 0x26 gives 0x25 with that bit and 0x26, no
                // slot, without it.
                address = (raw & 0x1F) < 7 ? s_addressConvert[raw & 0x1F] : 6;
                if (address == 5 && !(file & 0x80))
                    address = 6;
                address |= raw & 0x20;
            }
            // Any layer with one of these bits marks the whole material. ConvertMaterialFlags
            // never produces bit 0, so the mark cannot be confused with a file flag.
            if (flags & 0x60)
                m.flags2 |= 1;
            g->m_texArrays[MODEL_TEX_ADDRESS][texture] = address;
            g->m_texArrays[MODEL_TEX_FLAGS][texture] = flags;
            // Stored unsigned, so -1 becomes 0xFFFFFFFF; a reader has to cast it back to i32 to
            // see the sign.
            g->m_texArrays[MODEL_TEX_ARRAY][texture] = (u32)array;
            g->m_texArrays[MODEL_TEX_TRANSFORM][texture] = hash;
            g->m_texArrays[MODEL_TEX_RESERVED][texture] = 0;
            g->m_texArrays[MODEL_TEX_OPERATION][texture] = op < 13 ? s_operationConvert[op] : 0;
            g->m_texArrays[MODEL_TEX_FILE][texture] = file;
        }
    }
    // From here on material indices below `a` mean these materials. Submodels, clouds and the
    // other parts are checked against the sum of this and the binary count, so both material
    // sections must be parsed before them.
    g->m_mtlCount = a;
    g->m_texCount = d;
    g->m_texVariant = variant;
    return true;
}

// The binary materials are kept as stored until the material builder reads
// them; here their layout and counts are checked.
bool ParseBinaryMaterials(CModelGeom *g, Cursor &c, u32 b, u32 constants, u32 textures, u32 transforms,
                          u32 variant) {
    // The constant and transform counts arrive as 16-bit values and are held to 255. The layer
    // count comes from a single byte and needs no test.
    if (b == 255 || constants > 255 || transforms > 255)
        return false;
    // The kept block runs from here to the end of the transforms. The IModelBinary accessors find
    // their data by repeating this layout, so a change to one side needs the same change in the
    // other.
    const u8 *start = c.p;
    const u8 *entries = c.Take(9ull * b);
    // The three pieces are taken strictly in file order, entries, layer columns, constants; a
    // failed one ends the chain before the next is tried.
    if (!entries || !c.Take((u64)textures * (variant ? 4 : 3)) || !c.Take(8ull * constants))
        return false;
    u32 total = 0;
    for (u32 i = 0; i < b; ++i)
        total += entries[9 * i + 7];
    // Byte 7 of each entry counts its constants and must add up exactly. The layer and transform
    // counts in bytes 6 and 8 are not compared here; IModelBinaryMaterial cuts them to the totals
    // instead.
    if (total != constants)
        return false;
    // One zero-terminated name for each constant. A name that runs into the chunk's end finds no
    // byte for its terminator and fails, which is what lets IModelBinaryConstant walk the names
    // with strlen.
    for (u32 i = 0; i < constants; ++i) {
        while (c.p < c.end && *c.p)
            ++c.p;
        if (!c.Take(1))
            return false;
    }
    const u8 *transformAt = c.Take(8ull * transforms);
    if (!transformAt)
        return false;
    // The transforms are two columns, flags first and hashes second. A zero hash names no
    // transform, so the geometry has to keep an identity one ready.
    for (u32 i = 0; i < transforms; ++i)
        if (!MdlLoad<u32>(transformAt + 4 * transforms + 4 * i))
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    CopyBytes(g->m_binaryMtls, start, (u64)(c.p - start));
    g->m_binaryMtlCount = b;
    g->m_binaryConstCount = constants;
    g->m_binaryTexCount = textures;
    g->m_binaryTransformCount = transforms;
    return true;
}

} // namespace

// Finds a material's share of the layers, constants and transforms by adding up the counts of all
// materials before it. With layer counts 2, 1 and 3 the third material starts at layer 3. The cost
// grows with the index.
void IModelBinaryMaterial(const CModelGeom *g, u32 index, ModelBinaryMaterial *out) {
    ASSERT(index < g->m_binaryMtlCount);
    const u8 *entries = g->m_binaryMtls.m_data;
    u32 layer = 0, constant = 0, transform = 0;
    for (u32 i = 0; i < index; ++i) {
        layer += entries[9 * i + 6];
        constant += entries[9 * i + 7];
        transform += entries[9 * i + 8];
    }
    const u8 *e = entries + 9 * index;
    ConvertMaterialFlags(e[0], &out->flags, &out->flags2);
    out->nameIndex = e[1];
    // Cuts a range to the total that exists: a start of 3 and a count of 3 with 5 in all gives 2.
    // Testing `first >= total` first keeps the unsigned subtraction from wrapping.
    auto clip = [](u32 first, u32 count, u32 total) { return first >= total ? 0 : count < total - first ? count : total - first; };
    // The start itself is not cut and may lie behind the last layer; a caller has to go by the
    // count, which is 0 in that case.
    out->firstLayer = layer;
    out->layerCount = clip(layer, e[6], g->m_binaryTexCount);
    out->firstConst = constant;
    // An end index, unlike the layer and transform fields, which are counts.
    out->endConst = constant + clip(constant, e[7], g->m_binaryConstCount);
    out->firstTransform = transform;
    out->transformCount = clip(transform, e[8], g->m_binaryTransformCount);
}

// Returns the path byte as stored and the address already converted to a slot. Both come from
// columns behind the 9-byte entries.
void IModelBinaryLayer(const CModelGeom *g, u32 layer, u32 *pathWord, u32 *slotWord) {
    // With `e` layers the flags fill the first 2 * e bytes, the path bytes start at 2 * e and the
    // addresses at 3 * e. For 5 layers, layer 2 has its path at byte 12 and its address at byte
    // 17.
    const u32 b = g->m_binaryMtlCount, e = g->m_binaryTexCount;
    ASSERT(layer < e);
    const u8 *textures = g->m_binaryMtls.m_data + 9 * b;
    *pathWord = textures[2 * e + layer];
    u32 address = 6;
    if (g->m_texVariant) {
        const u32 raw = textures[3 * e + layer];
        // The same conversion as in ParseMaterials, including slot 5 falling back to 6 when the
        // path byte lacks 0x80. The two have to stay alike.
        address = (raw & 0x1F) < 7 ? s_addressConvert[raw & 0x1F] : 6;
        if (address == 5 && !(*pathWord & 0x80))
            address = 6;
        address |= raw & 0x20;
    }
    *slotWord = address;
}

// Gives the stored entry itself, before any conversion. The pointer leads into `m_binaryMtls` and
// ends with it when the geometry is reset.
const u8 *IModelBinaryRecord(const CModelGeom *g, u32 index) {
    ASSERT(index < g->m_binaryMtlCount);
    return g->m_binaryMtls.m_data + MDL_BINARY_MATERIAL_ENTRY_BYTES * index;
}

// Reads the first layer column, which begins right behind the entries. The value is the file's
// own; ConvertTextureFlags has not been applied.
u32 IModelBinaryLayerFlags(const CModelGeom *g, u32 layer) {
    ASSERT(layer < g->m_binaryTexCount);
    return MdlLoad<u16>(g->m_binaryMtls.m_data + MDL_BINARY_MATERIAL_ENTRY_BYTES * g->m_binaryMtlCount + 2 * layer);
}

u32 IModelBinaryAddressCode(u32 slotWord) {
    // Drops the 0x20 mark for the lookup; it is put back on the result. Slot word 0x25 gives code
    // 6 and so 0x26, while slot 6 gives code 0.
    const u32 slot = slotWord & 0x1F;
    // The inverse of s_addressConvert: code 0 draws from no slot.
    return (slot < 6 ? slot + 1 : 0) | (slotWord & 0x20);
}

// Flags and hashes are two columns of `c` words each, with the names behind them. The returned
// name points into the stored block, so it lives as long as the geometry's binary materials do.
void IModelBinaryConstant(const CModelGeom *g, u32 constant, u32 *flags, u32 *hash, const char **name) {
    const u32 b = g->m_binaryMtlCount, e = g->m_binaryTexCount, c = g->m_binaryConstCount;
    ASSERT(constant < c);
    const u8 *words = g->m_binaryMtls.m_data + 9 * b + e * (g->m_texVariant ? 4 : 3);
    *flags = MdlLoad<u32>(words + 4 * constant);
    *hash = MdlLoad<u32>(words + 4 * c + 4 * constant);
    // The names follow, each ending in a zero (checked at load).
    const char *text = (const char *)(words + 8 * c);
    // Names have no index table, so each call steps over all the earlier ones.
    for (u32 i = 0; i < constant; ++i)
        text += strlen(text) + 1;
    *name = text;
}

// Counts back from the end of the block, because the names in front of the transforms vary in
// length. This holds only while ParseBinaryMaterials copies nothing after them.
void IModelBinaryTransform(const CModelGeom *g, u32 transform, u32 *flags, u32 *hash) {
    const u32 f = g->m_binaryTransformCount;
    ASSERT(transform < f);
    // The transform words are the section's last 8 * F bytes.
    const u8 *words = g->m_binaryMtls.m_data + g->m_binaryMtls.m_count - 8 * f;
    *flags = MdlLoad<u32>(words + 4 * transform);
    *hash = MdlLoad<u32>(words + 4 * f + 4 * transform);
}

namespace {

// A loadable cloth record: a 46-byte header and its arrays.
bool ClothSize(const u8 *p, u64 left, u64 *bytes) {
    // The header has to be there before any count in it is read.
    if (left < MDL_CLOTH_HEADER_BYTES)
        return false;
    const u64 a = MdlLoad<u32>(p), b = MdlLoad<u32>(p + 4);
    const u32 flags = p[12];
    const u64 sets = p[19];
    const u64 v = MdlLoad<u16>(p + 20), i = MdlLoad<u32>(p + 22), k = MdlLoad<u32>(p + 26), r = MdlLoad<u32>(p + 30);
    const u64 weights = MdlLoad<u16>(p + 34), c0 = MdlLoad<u16>(p + 36), c1 = MdlLoad<u16>(p + 38);
    const u64 v1 = MdlLoad<u16>(p + 40), i1 = MdlLoad<u32>(p + 42);
    // `k` and `v1` are parts of `v`; checking that here keeps `v - k` and `v - v1` below from
    // wrapping. Weights are either absent or one for each of the `v - k` vertices, and both index
    // lists come in threes.
    if (k > v || v1 > v || (weights && weights != v - k) || i % 3 || i1 % 3)
        return false;
    // The simulation divides by the weight and runs 1..31 passes.
    const u32 rigidness = p[MDL_CLOTH_OFS_RIGIDNESS];
    // Written as a negated test so that a weight that is not a number fails too.
    const float weight = MdlLoad<float>(p + MDL_CLOTH_OFS_WEIGHT);
    if (rigidness < 1 || rigidness > 31 || !(weight > 0 && weight < 1e30f))
        return false;
    // Flag 0x40 stores these words for all vertices instead of only the first `k`; flag 0x02
    // leaves out the 18-byte transition records. With 4 vertices, k = 4, one set, 6 indices, flag
    // 0x02 and nothing else the record is 46 + 16 + 80 + 12 = 154 bytes.
    const u64 perVertex = (flags & 0x40) ? v : k;
    const u64 transitions = (flags & 0x02) ? 0 : v - v1;
    *bytes = MDL_CLOTH_HEADER_BYTES + 4 * (a + b + perVertex) + v * (12 + 8 * sets) + 2 * i + 36 * r + 4 * weights +
             8 * c0 + 8 * c1 + 2 * i1 + 18 * transitions;
    // All terms are 64-bit, so counts near the u32 limit give their true size and fail here
    // instead of wrapping to something that fits.
    return *bytes <= left;
}

// Keeps `m_transformCount` one above the highest bone seen: bone 4 raises it to at least 5. A
// negative bone stands for world space and only sets the flag; ParseGeometry then sees to it that
// one transform exists.
void RaiseTransforms(CModelGeom *g, i32 bone) {
    if (bone < 0)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_WORLD_SPACE;
    else if ((u32)bone + 1 > g->m_transformCount)
        g->m_transformCount = (u32)bone + 1;
}

// Checks one submodel and leaves its pointers aimed into the locked chunk. They hold only until
// KeepSubmodels moves them to the geometry's own copy.
bool ParseSubmodel(CModelGeom *g, Cursor &c, ModelSubmodel *s) {
    const u8 *h = c.Take(MDL_SUBMODEL_HEADER_BYTES);
    if (!h)
        return false;
    s->material = MdlLoad<u16>(h);
    s->flags = MdlLoad<u16>(h + 2);
    for (u32 level = 0; level < 3; ++level)
        s->indexCount[level] = MdlLoad<u32>(h + 4 + 4 * level);
    s->vertexCount = MdlLoad<u32>(h + 16);
    s->modelFvf = MdlLoad<u32>(h + 20);
    s->groupCount = MdlLoad<u32>(h + 24);
    s->groupDataCount = MdlLoad<u32>(h + 28);
    s->lockedCount = MdlLoad<u32>(h + 32);
    // The first detail level must have indices; the two lower ones may be empty.
    if (!s->indexCount[0] || !s->vertexCount || !s->groupCount || !s->groupDataCount)
        return false;
    // One index range covers both kinds: ordinary materials first, then the binary ones.
    if (s->material >= g->m_mtlCount + g->m_binaryMtlCount)
        return false;
    s->grFvf = MdlFvfToGrFvf(s->modelFvf);
    // With a single group every vertex belongs to it. More than one group needs a group index
    // stored in each vertex.
    if (!(s->grFvf & GR_FVF_POSITION) || (s->groupCount > 1 && !(s->grFvf & GR_FVF_GROUP)))
        return false;
    s->vertexSize = GrFvfGetVertexSize(s->grFvf);
    for (u32 level = 0; level < 3; ++level) {
        if (s->indexCount[level] % 3)
            return false;
        // An equal count means the file stores no new list and the level shares the one before.
        // Counts of 300, 300 and 120 read 600 bytes, nothing, and 240 bytes.
        if (level && s->indexCount[level] == s->indexCount[level - 1]) {
            s->indices[level] = s->indices[level - 1];
            continue;
        }
        s->indices[level] = (const u16 *)c.Take(2ull * s->indexCount[level]);
        if (!s->indices[level])
            return false;
        // Every index is checked once here against the vertex count, so drawing does not need to.
        for (u32 i = 0; i < s->indexCount[level]; ++i)
            if (MdlLoad<u16>((const u8 *)s->indices[level] + 2 * i) >= s->vertexCount)
                return false;
    }
    // Four takes and one common test: a take that fails returns null without moving the cursor,
    // and the submodel is refused whatever the later ones return. No locked vertices still gives a
    // non-null pointer.
    s->vertices = c.Take((u64)s->vertexCount * s->vertexSize);
    s->groupValues = c.Take(4ull * s->groupCount);
    s->groupData = c.Take(4ull * s->groupDataCount);
    s->locked = c.Take(12ull * s->lockedCount);
    if (!s->vertices || !s->groupValues || !s->groupData || !s->locked)
        return false;
    if (s->grFvf & GR_FVF_GROUP) {
        // The size of all vertex parts whose bits lie below GR_FVF_GROUP is the group index's
        // offset. This relies on that constant being a single bit and on parts being stored in bit
        // order.
        const u32 groupAt = GrFvfGetVertexSize(s->grFvf & (GR_FVF_GROUP - 1));
        for (u32 v = 0; v < s->vertexCount; ++v)
            if (MdlLoad<u32>(s->vertices + (size_t)v * s->vertexSize + groupAt) >= s->groupCount)
                return false;
    }
    // Each group value is the number of bones the group uses, and the groups draw them in order
    // from the group data. Values 2 and 3 need at least 5 entries. The sum is 64-bit so that large
    // values cannot wrap past the test.
    u64 bones = 0;
    for (u32 i = 0; i < s->groupCount; ++i) {
        const u32 value = MdlLoad<u32>(s->groupValues + 4 * i);
        if (!value)
            return false;
        bones += value;
    }
    if (bones > s->groupDataCount)
        return false;
    // Covers every entry, including those beyond what the groups use, so spare entries must be
    // valid bones as well and also raise the transform count.
    for (u32 i = 0; i < s->groupDataCount; ++i) {
        const u32 bone = MdlLoad<u32>(s->groupData + 4 * i);
        if (bone > 255)
            return false;
        RaiseTransforms(g, (i32)bone);
    }
    return true;
}

// Works in two passes: the first checks every record in the chunk, the second builds the geosets
// from the kept copy. Nothing is created until the whole section has been found good.
bool ParseCollisionGeosets(CModelGeom *g, Cursor &c, u32 count) {
    const u8 *start = c.p;
    for (u32 i = 0; i < count; ++i) {
        const u8 *counts = c.Take(8);
        if (!counts)
            return false;
        const u32 a = MdlLoad<u32>(counts), b = MdlLoad<u32>(counts + 4);
        // Indices are 16-bit, so at most 0x10000 vertices can be reached.
        if (!a || !b || b > 0x10000)
            return false;
        const u8 *indices = c.Take(2ull * a);
        if (!indices || !c.Take(12ull * b))
            return false;
        for (u32 j = 0; j < a; ++j)
            if (MdlLoad<u16>(indices + 2 * j) >= b)
                return false;
    }
    CopyBytes(g->m_collisionData, start, (u64)(c.p - start));
    ArraySetCountExact(g->m_collisionGeosets, count);
    // Zeroed before any geoset is made, so if creation fails part way, ReleaseGeosets meets nulls
    // in the remaining places and skips them.
    MemZero(g->m_collisionGeosets.m_data, sizeof(HGrGeoset) * count);
    g->m_collisionCount = count;
    const u8 *p = g->m_collisionData.m_data;
    for (u32 i = 0; i < count; ++i) {
        // No bounds tests are needed here, because these are the same bytes the first pass walked.
        // A record with 36 indices and 8 vertices takes 8 + 72 + 96 = 176 bytes.
        const u32 a = MdlLoad<u32>(p), b = MdlLoad<u32>(p + 4);
        const u16 *indices = (const u16 *)(p + 8);
        const u8 *positions = p + 8 + 2 * a;
        g->m_collisionGeosets[i] = GrGeosetCreate(b, GR_FVF_POSITION, positions, a, indices, 0);
        if (!g->m_collisionGeosets[i])
            return false;
        p = positions + 12 * b;
    }
    return true;
}

bool ParseClouds(CModelGeom *g, Cursor &c, const u8 *header) {
    // A size of zero means there are no clouds; the counts in the header are then not read at all.
    const u32 size = MdlLoad<u32>(header + MDL_GEOM_OFS_CLOUD_BYTES);
    if (!size)
        return true;
    const u32 clouds = MdlLoad<u32>(header + MDL_GEOM_OFS_CLOUDS);
    const u32 emitters = MdlLoad<u32>(header + MDL_GEOM_OFS_EMITTERS);
    const u32 obstacles = MdlLoad<u32>(header + MDL_GEOM_OFS_OBSTACLES);
    // The limit of 255 lets the emitter tables below hold cloud and emitter indices in a u8.
    if (!clouds || !emitters || clouds > 255 || emitters > 255)
        return false;
    // The stated size must match the counts to the byte. An obstacle takes 24 bytes: 20 in one
    // table and a 4-byte kind in a second table behind it.
    if ((u64)size != (u64)clouds * MDL_CLOUD_BYTES + (u64)emitters * MDL_EMITTER_BYTES + (u64)obstacles * 24)
        return false;
    const u8 *block = c.Take(size);
    if (!block)
        return false;
    // Every emitter belongs to exactly one cloud: the clouds' counts, in
    // order, must cover the emitters exactly.
    u64 owned = 0, shares = 0;
    for (u32 i = 0; i < clouds; ++i) {
        const u8 *cloud = block + (size_t)i * MDL_CLOUD_BYTES;
        const i32 bone = MdlLoad<i32>(cloud + MDL_CLOUD_OFS_BONE);
        const u32 material = MdlLoad<u32>(cloud + MDL_CLOUD_OFS_MATERIAL);
        // Bone -1 is allowed and means world space; the bone is handed to RaiseTransforms further
        // down.
        if (bone < -1 || bone > 255 || material >= g->m_mtlCount + g->m_binaryMtlCount)
            return false;
        // A negative scale, particles without a lifetime, or a flipbook
        // without cells but with other settings are refused here rather
        // than by the renderer.
        const float lifeMin = MdlLoad<float>(cloud + MDL_CLOUD_OFS_LIFETIME);
        const float lifeMax = MdlLoad<float>(cloud + MDL_CLOUD_OFS_LIFETIME + 4);
        // Negated comparisons, so values that are not numbers are refused along with the wrong
        // ones.
        if (!(MdlLoad<float>(cloud + MDL_CLOUD_OFS_SCALE) >= 0) || !(lifeMin > 0) || !(lifeMin <= lifeMax))
            return false;
        const u8 *cells = cloud + MDL_CLOUD_OFS_FLIPBOOK_CELLS;
        if (!cells[0] && (cells[1] || cells[2] || cells[3] || MdlLoad<float>(cloud + MDL_CLOUD_OFS_FLIPBOOK_FPS) != 0))
            return false;
        // The word at offset 80 is how many emitters the cloud owns. Both sums are 64-bit so that
        // they cannot wrap into a match.
        owned += MdlLoad<u32>(cloud + 80);
        shares += MdlLoad<u32>(cloud + MDL_CLOUD_OFS_OBSTACLES);
    }
    // The clouds' obstacle shares follow each other inside the table.
    if (owned != emitters || shares > obstacles)
        return false;
    CopyBytes(g->m_sClouds, block, size);
    ArraySetCountExact(g->m_emitterCloud, emitters);
    ArraySetCountExact(g->m_emitterIndexInCloud, emitters);
    u32 emitter = 0;
    for (u32 i = 0; i < clouds; ++i) {
        // Works on the geometry's copy from here on, as the chunk is only read.
        const u8 *cloud = g->m_sClouds.m_data + (size_t)i * MDL_CLOUD_BYTES;
        RaiseTransforms(g, MdlLoad<i32>(cloud + 4));
        const u32 owns = MdlLoad<u32>(cloud + 80);
        // Turns the clouds' counts into direct lookups. Two clouds owning 2 and 3 emitters give
        // clouds 0, 0, 1, 1, 1 and positions 0, 1, 0, 1, 2.
        for (u32 j = 0; j < owns; ++j, ++emitter) {
            g->m_emitterCloud[emitter] = (u8)i;
            g->m_emitterIndexInCloud[emitter] = (u8)j;
        }
        const u32 material = MdlLoad<u32>(cloud + 8);
        // Binary materials come after the ordinary ones and are left alone. The change is made to
        // the material itself, so any submodel that uses the same index gets the new flag and
        // blend mode too.
        if (material < g->m_mtlCount) {
            ModelMaterial &m = g->m_mtls[material];
            m.flags |= 8;
            if (m.blend == 0 || m.blend == 11)
                m.blend = 15;
        }
    }
    // The kinds follow the 20-byte parts of all the obstacles. An unknown kind becomes 0 in the
    // copy rather than failing the load.
    u8 *kinds = g->m_sClouds.m_data + (size_t)clouds * MDL_CLOUD_BYTES + (size_t)emitters * MDL_EMITTER_BYTES +
                (size_t)obstacles * 20;
    for (u32 i = 0; i < obstacles; ++i)
        if (MdlLoad<u32>(kinds + 4 * i) > 3)
            memset(kinds + 4 * i, 0, 4);
    g->m_cloudCount = clouds;
    g->m_emitterCount = emitters;
    g->m_obstacleCount = obstacles;
    return true;
}

// Light animation times: f32 seconds in the file, ticks once loaded.
bool ConvertLightAnimTimes(u8 *record, u32 lightCount) {
    // The light number counts from 1, so 0 is refused and `lightCount` itself is valid.
    const u32 light = MdlLoad<u32>(record);
    if (light < 1 || light > lightCount)
        return false;
    const u32 a = MdlLoad<u32>(record + 8), b = MdlLoad<u32>(record + 12), c = MdlLoad<u32>(record + 16),
              d = MdlLoad<u32>(record + 20);
    u8 *times[4];
    const u32 counts[4] = {a, b, c, d};
    // Four lists in a row, each with its times before its values. A key takes 4 + 3 bytes in the
    // first list and 4 + 4 in the others: with a = 2 and b = 1 the second list starts at 24 + 14 =
    // 38 and the third at 46.
    times[0] = record + 24;
    times[1] = times[0] + 7 * a;
    times[2] = times[1] + 8 * b;
    times[3] = times[2] + 8 * c;
    for (u32 t = 0; t < 4; ++t) {
        for (u32 k = 0; k < counts[t]; ++k) {
            // 100000 ticks make a second, so 1.5 becomes 150000. The range test comes before the
            // cast, because casting a number that does not fit an i32, or no number at all, is
            // undefined.
            const double ticks = (double)MdlLoad<float>(times[t] + 4 * k) * 100000.0;
            if (!(ticks > -2147483648.0 && ticks < 2147483647.0))
                return false;
            const i32 value = (i32)ticks;
            // Written over the float in place, which works because both take four bytes. A record
            // must therefore pass through here only once.
            memcpy(times[t] + 4 * k, &value, 4);
        }
        // Checked after the conversion, because different floats can land on the same tick:
        // 0.000001 and 0.000002 seconds both become 0.
        if (!TimesIncrease(times[t], counts[t]))
            return false;
    }
    return true;
}

// Copies the submodel section and points each submodel into the copy.
void KeepSubmodels(CModelGeom *g, const u8 *start, const u8 *end) {
    // The copy is needed because the chunk is unlocked after parsing, while the submodels go on
    // pointing at their data.
    CopyBytes(g->m_submodelData, start, (u64)(end - start));
    const u8 *base = g->m_submodelData.m_data;
    // Keeps each pointer's distance from the section's start. Null stays null, and levels that
    // share an index list still share it afterwards.
    auto rebase = [&](const void *p) { return p ? base + ((const u8 *)p - start) : nullptr; };
    for (ModelSubmodel &s : g->m_submodels) {
        for (u32 level = 0; level < 3; ++level)
            s.indices[level] = (const u16 *)rebase(s.indices[level]);
        s.vertices = rebase(s.vertices);
        s.groupValues = rebase(s.groupValues);
        s.groupData = rebase(s.groupData);
        s.locked = rebase(s.locked);
    }
}

// Walks the geometry chunk section by section in the file's fixed order, with the header supplying
// the counts. Later sections check their indices against counts set by earlier ones, so the order
// cannot change. A failure returns that section's code and leaves the geometry half filled;
// LoadGeometry then resets it.
u32 ParseGeometry(CModelGeom *g, Cursor &c) {
    const u8 *h = c.Take(MDL_GEOM_HEADER_BYTES);
    if (!h)
        return MODEL_LOAD_HEADER;
    const u32 sections = MdlLoad<u32>(h + MDL_GEOM_OFS_SECTIONS);

    g->m_lightCount = h[MDL_GEOM_OFS_LIGHTS];
    const u8 *lights = c.Take((u64)g->m_lightCount * MDL_LIGHT_BYTES);
    if (!lights)
        return MODEL_LOAD_LIGHTS;
    CopyBytes(g->m_lights, lights, (u64)g->m_lightCount * MDL_LIGHT_BYTES);

    // Measures a light animation: the header, 7 bytes for each key of the first list and 8 for
    // each of the other three. ConvertLightAnimTimes relies on this having shown that the lists
    // fit.
    auto lightAnimSize = [](const u8 *p, u64 left, u64 *bytes) {
        if (left < MDL_LIGHT_ANIM_HEADER_BYTES)
            return false;
        *bytes = MDL_LIGHT_ANIM_HEADER_BYTES + 7ull * MdlLoad<u32>(p + 8) +
                 8ull * ((u64)MdlLoad<u32>(p + 12) + MdlLoad<u32>(p + 16) + MdlLoad<u32>(p + 20));
        return *bytes <= left;
    };
    if (!ReadRecords(c, MdlLoad<u16>(h + MDL_GEOM_OFS_LIGHT_ANIMS), g->m_lightAnims, lightAnimSize))
        return MODEL_LOAD_LIGHTS;
    // Runs on the copies ReadRecords made, since it writes to them.
    for (u32 i = 0; i < Count(g->m_lightAnims); ++i)
        if (!ConvertLightAnimTimes(g->m_lightAnims.data.m_data + g->m_lightAnims.offsets[i], g->m_lightCount))
            return MODEL_LOAD_LIGHTS;

    const u32 a = h[MDL_GEOM_OFS_MATERIALS], d = h[MDL_GEOM_OFS_TEXTURES];
    const u32 variant = MdlLoad<u32>(h + MDL_GEOM_OFS_TEXTURE_VARIANT);
    // Layers without ordinary materials are refused, as nothing could own them.
    if (a > MDL_MAX_MATERIALS || d > MDL_MAX_TEXTURES || variant > MDL_MAX_TEXTURE_VARIANT || (!a && d))
        return MODEL_LOAD_MATERIALS;
    if (a && !ParseMaterials(g, c, a, d, variant))
        return MODEL_LOAD_MATERIALS;
    const u32 b = h[MDL_GEOM_OFS_BINARY_MATERIALS];
    if (b && !ParseBinaryMaterials(g, c, b, MdlLoad<u16>(h + MDL_GEOM_OFS_BINARY_CONSTANTS),
                                   h[MDL_GEOM_OFS_BINARY_TEXTURES], MdlLoad<u16>(h + MDL_GEOM_OFS_BINARY_TRANSFORMS),
                                   variant))
        return MODEL_LOAD_MATERIALS;

    // Cloths and lightnings are present only when their section bit is set; other sections are
    // always walked, with a count of zero for none.
    if (sections & MDL_GEOM_SECTION_CLOTHS) {
        const u8 *pair = c.Take(8);
        // The record count is the second word of the pair; the first is passed over.
        if (!pair || !ReadRecords(c, MdlLoad<u32>(pair + 4), g->m_cloths, ClothSize))
            return MODEL_LOAD_CLOTHS;
        for (u32 i = 0; i < Count(g->m_cloths); ++i)
            if (MdlLoad<u32>(ModelRecordAt(g->m_cloths, i) + MDL_CLOTH_OFS_MATERIAL) >=
                g->m_mtlCount + g->m_binaryMtlCount)
                return MODEL_LOAD_CLOTHS;
    }

    if (sections & MDL_GEOM_SECTION_LIGHTNINGS) {
        const u32 count = MdlLoad<u16>(h + MDL_GEOM_OFS_LIGHTNINGS);
        const u8 *records = c.Take((u64)count * MDL_LIGHTNING_BYTES);
        // Once the section bit is set there has to be at least one lightning.
        if (!count || !records)
            return MODEL_LOAD_LIGHTNINGS;
        u64 sources = 0, targets = 0;
        for (u32 i = 0; i < count; ++i) {
            const u8 *r = records + MDL_LIGHTNING_BYTES * i;
            sources += MdlLoad<u32>(r + MDL_LIGHTNING_OFS_SOURCES);
            targets += MdlLoad<u32>(r + MDL_LIGHTNING_OFS_TARGETS);
            // What the renderer would refuse fails the load instead.
            if (MdlLoad<u32>(r + MDL_LIGHTNING_OFS_MATERIAL) >= g->m_mtlCount + g->m_binaryMtlCount ||
                !MdlLoad<u32>(r + MDL_LIGHTNING_OFS_SEGMENTS) ||
                !(MdlLoad<float>(r + MDL_LIGHTNING_OFS_LIFETIME) <= MdlLoad<float>(r + MDL_LIGHTNING_OFS_LIFETIME + 4)))
                return MODEL_LOAD_LIGHTNINGS;
        }
        // All sources and then all targets follow the fixed records, sized by the sums over all
        // lightnings. Both kinds must exist. As the block fits in the chunk, the sums also fit the
        // u32 fields below.
        if (!sources || !targets || !c.Take(sources * MDL_LIGHTNING_SOURCE_BYTES + targets * MDL_LIGHTNING_TARGET_BYTES))
            return MODEL_LOAD_LIGHTNINGS;
        // One copy takes the records together with the sources and targets behind them.
        CopyBytes(g->m_lightnings, records, (u64)(c.p - records));
        g->m_lightningCount = count;
        g->m_lightningSources = (u32)sources;
        g->m_lightningTargets = (u32)targets;
    }

    const u32 submodels = MdlLoad<u32>(h + MDL_GEOM_OFS_SUBMODELS);
    // Bounded before the array is allocated.
    if (submodels > MDL_MAX_SUBMODELS)
        return MODEL_LOAD_SUBMODELS;
    // Marks where the section begins, so that KeepSubmodels can copy all of it and work out each
    // pointer's offset.
    const u8 *submodelStart = c.p;
    ArraySetCountExact(g->m_submodels, submodels);
    MemZero(g->m_submodels.m_data, sizeof(ModelSubmodel) * submodels);
    for (u32 i = 0; i < submodels; ++i)
        if (!ParseSubmodel(g, c, &g->m_submodels[i]))
            return MODEL_LOAD_SUBMODELS;
    // Must come before the chunk is left, and after the last submodel, when the section's end is
    // known.
    KeepSubmodels(g, submodelStart, c.p);
    g->m_geoCount = submodels;

    if (!ParseCollisionGeosets(g, c, MdlLoad<u16>(h + MDL_GEOM_OFS_COLLISION_GEOSETS)))
        return MODEL_LOAD_SUBMODELS;

    const u32 streaks = h[MDL_GEOM_OFS_STREAKS], streakEmitters = h[MDL_GEOM_OFS_STREAK_EMITTERS];
    // Streaks and their emitters come together: one without the other fails the load.
    if (streaks || streakEmitters) {
        const u64 bytes = (u64)streaks * MDL_STREAK_BYTES + (u64)streakEmitters * MDL_STREAK_EMITTER_BYTES;
        const u8 *block = c.Take(bytes);
        if (!streaks || !streakEmitters || !block)
            return MODEL_LOAD_STREAKS;
        for (u32 i = 0; i < streaks; ++i) {
            // As with clouds, -1 means world space and 255 is the highest bone.
            const i32 transform = MdlLoad<i32>(block + MDL_STREAK_BYTES * i + MDL_STREAK_OFS_TRANSFORM);
            if (transform < -1 || transform > 255 ||
                MdlLoad<u32>(block + MDL_STREAK_BYTES * i + MDL_STREAK_OFS_MATERIAL) >=
                    g->m_mtlCount + g->m_binaryMtlCount)
                return MODEL_LOAD_STREAKS;
            RaiseTransforms(g, transform);
        }
        for (u32 i = 0; i < streakEmitters; ++i) {
            const u8 *e = block + (size_t)streaks * MDL_STREAK_BYTES + (size_t)i * MDL_STREAK_EMITTER_BYTES;
            // A streak keeps life / period segments: bounded, as the renderer
            // allocates them at once.
            const float life = MdlLoad<float>(e + MDL_STREAK_EMITTER_OFS_LIFE);
            const float period = MdlLoad<float>(e + MDL_STREAK_EMITTER_OFS_PERIOD);
            // A life of 2 with a period of 0.05 makes 40 segments. The negated tests also refuse
            // values that are not numbers.
            if (MdlLoad<u32>(e + MDL_STREAK_EMITTER_OFS_STREAK) >= streaks || !(life > 0) || !(period > 0) ||
                !(life / period <= MDL_MAX_STREAK_SEGMENTS))
                return MODEL_LOAD_STREAKS;
        }
        CopyBytes(g->m_streaks, block, bytes);
        g->m_streakCount = streaks;
        g->m_streakEmitterCount = streakEmitters;
    }

    // Copied into locals for the lambda to capture. Both counts are final by now, which is why the
    // visibility groups have to follow the lights and submodels.
    const u32 geoCount = g->m_geoCount, lightCount = g->m_lightCount;
    auto visGroupSize = [geoCount, lightCount](const u8 *p, u64 left, u64 *bytes) {
        if (left < 4)
            return false;
        const u32 n = MdlLoad<u32>(p);
        *bytes = 4 + 8ull * n;
        if (*bytes > left)
            return false;
        for (u32 i = 0; i < n; ++i) {
            // Types 0 and 5 index submodels and type 1 indexes lights. Types 2 to 4 are accepted
            // with their index unchecked, and anything above 5 is refused.
            const u32 type = MdlLoad<u32>(p + 4 + 8 * i), index = MdlLoad<u32>(p + 8 + 8 * i);
            if (type > 5 || ((type == 0 || type == 5) && index >= geoCount) || (type == 1 && index >= lightCount))
                return false;
        }
        return true;
    };
    if (!ReadRecords(c, MdlLoad<u32>(h + MDL_GEOM_OFS_VIS_GROUPS), g->m_visGroups, visGroupSize))
        return MODEL_LOAD_VIS_GROUPS;

    if (!ParseClouds(g, c, h))
        return MODEL_LOAD_CLOUDS;

    // The sections must use up the chunk exactly. Bytes left over mean that the layout was misread
    // somewhere, even if each section seemed valid by itself.
    if (c.p != c.end)
        return MODEL_LOAD_END;

    if (g->m_cloudCount || Count(g->m_cloths) || g->m_lightningCount)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    g->m_headerWords[0] = MdlLoad<u32>(h + MDL_GEOM_OFS_WORD12);
    g->m_headerWords[1] = MdlLoad<u32>(h + MDL_GEOM_OFS_WORD16);
    g->m_fileFlags = MdlLoad<u32>(h + MDL_GEOM_OFS_CLASS_FLAGS);
    if (g->m_fileFlags & 0x1000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_FILE_1000;
    // The file can ask for the two reserved transforms directly, in addition to the material
    // parsers finding a need for them.
    if (g->m_fileFlags & 0x8000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (g->m_fileFlags & 0x10000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
    // World-space parts still need a matrix to draw with, so a geometry without bones gets one
    // transform.
    if ((g->m_geometryFlags & MODEL_GEOMETRY_FLAG_WORLD_SPACE) && !g->m_transformCount)
        g->m_transformCount = 1;
    return MODEL_LOAD_OK;
}

// ---------------------------------------------------------------------------
// Skeleton

// A bone track {u16 P, R, S} and its keys, times increasing in each list.
bool BoneTrackSize(const u8 *p, u64 left, u64 *bytes) {
    // Measures three lists in a row, positions, rotations and scales by their counts, each with
    // all its times first and its values behind.
    if (left < 6)
        return false;
    const u32 n[3] = {MdlLoad<u16>(p), MdlLoad<u16>(p + 2), MdlLoad<u16>(p + 4)};
    const u32 valueBytes[3] = {12, 16, 12};
    *bytes = 6;
    for (u32 k = 0; k < 3; ++k) {
        // Only the times have to fit before they are read; the values are covered by the next
        // round or the final test. Counts 2, 1 and 0 give 6 + 2 * 16 + 20 = 58 bytes.
        if (*bytes + 4ull * n[k] > left || !TimesIncrease(p + *bytes, n[k]))
            return false;
        *bytes += (4ull + valueBytes[k]) * n[k];
    }
    return *bytes <= left;
}

bool VisTrackSize(const u8 *p, u64 left, u64 *bytes) {
    if (left < 12)
        return false;
    // A 12-byte header with the count at offset 4, then one time for each key and no values: three
    // keys make 24 bytes.
    const u32 n = MdlLoad<u32>(p + 4);
    *bytes = 12 + 4ull * n;
    return *bytes <= left && TimesIncrease(p + 12, n);
}

bool DeformerListSize(const u8 *p, u64 left, u64 *bytes) {
    // The count stands in the header's last word, with one 4-byte entry for each.
    if (left < 16)
        return false;
    *bytes = 16 + 4ull * MdlLoad<u32>(p + 12);
    return *bytes <= left;
}

bool TexAnimKeysSize(const u8 *p, u64 left, u64 *bytes) {
    if (left < 4)
        return false;
    // Two lists of 16-byte keys, times first. Only the times are examined.
    const u32 n[2] = {MdlLoad<u16>(p), MdlLoad<u16>(p + 2)};
    *bytes = 4;
    for (u32 k = 0; k < 2; ++k) {
        if (*bytes + 4ull * n[k] > left || !TimesIncrease(p + *bytes, n[k]))
            return false;
        *bytes += 16ull * n[k];
    }
    return *bytes <= left;
}

// Gives a skeleton usable bounds when its file has none. ResetSkel leaves the bounds at zero, so
// the load paths call this again after each reset.
void DefaultAxisBounds(CModelSkel *s) {
    for (auto &axis : s->m_axisBounds) {
        axis[0] = 36.0f;
        axis[1] = 72.0f;
        axis[2] = 0.0f;
    }
}

// Reads the skeleton chunk in the file's fixed order. The file's name lists must already be
// loaded, because sequences, sounds and events are checked against them. On failure the skeleton
// is left half filled for LoadSkeleton to reset.
u32 ParseSkeleton(CModelSkel *s, Cursor &c) {
    const u8 *h = c.Take(MDL_SKEL_HEADER_BYTES);
    if (!h)
        return MODEL_LOAD_HEADER;

    const u32 cylinders = MdlLoad<u32>(h + MDL_SKEL_OFS_CYLINDERS);
    const u8 *bounds = c.Take((u64)cylinders * MDL_CYLINDER_BYTES);
    if (!bounds)
        return MODEL_LOAD_CYLINDERS;
    DefaultAxisBounds(s);
    // Each axis takes the first cylinder made for it, or else the very first cylinder. Without
    // cylinders the loop does not run and the defaults stay.
    for (u32 axis = 0; axis < 3 && cylinders; ++axis) {
        const u8 *entry = bounds;
        for (u32 i = 0; i < cylinders; ++i)
            if (MdlLoad<u32>(bounds + MDL_CYLINDER_BYTES * i) == axis) {
                entry = bounds + MDL_CYLINDER_BYTES * i;
                break;
            }
        for (u32 v = 0; v < 3; ++v)
            s->m_axisBounds[axis][v] = MdlLoad<float>(entry + 4 + 4 * v);
    }

    const u32 points = MdlLoad<u32>(h + MDL_SKEL_OFS_ACTION_POINTS);
    const u8 *pointData = c.Take((u64)points * MDL_ACTION_POINT_BYTES);
    if (!pointData)
        return MODEL_LOAD_ACTION_POINTS;
    ArraySetCountExact(s->m_actionPoints, points);
    // Copied byte for byte, so the element type must keep exactly the file's layout and size. The
    // bone headers below are copied the same way.
    MemCopy(s->m_actionPoints.m_data, pointData, (size_t)points * MDL_ACTION_POINT_BYTES);

    const u32 bones = MdlLoad<u32>(h + MDL_SKEL_OFS_ANIMATIONS);
    const u8 *boneHeaders = c.Take((u64)bones * MDL_BONE_HEADER_BYTES);
    // A skeleton has at least one bone. All bone headers come first, then one track for each bone
    // in the same order.
    if (!bones || !boneHeaders || !ReadRecords(c, bones, s->m_boneTracks, BoneTrackSize))
        return MODEL_LOAD_ANIMATIONS;
    ArraySetCountExact(s->m_bones, bones);
    MemCopy(s->m_bones.m_data, boneHeaders, (size_t)bones * MDL_BONE_HEADER_BYTES);
    s->m_animWord = MdlLoad<u32>(h + MDL_SKEL_OFS_ANIM_WORD);
    // The points were read earlier but can be checked only now that the bone count is known. The
    // visibility bound is inclusive: 0 up to the number of tracks passes.
    for (const ModelActionPointDef &point : s->m_actionPoints)
        if (point.bone >= bones || point.visibility > MdlLoad<u32>(h + MDL_SKEL_OFS_VIS_TRACKS))
            return MODEL_LOAD_ACTION_POINTS;

    if (!ReadRecords(c, MdlLoad<u32>(h + MDL_SKEL_OFS_VIS_TRACKS), s->m_visTracks, VisTrackSize))
        return MODEL_LOAD_VIS_TRACKS;

    const u32 events = MdlLoad<u16>(h + MDL_SKEL_OFS_EVENTS);
    // Five bytes an event, stored as two columns: all the times first, then one id byte each.
    const u8 *eventData = c.Take(5ull * events);
    if (!eventData)
        return MODEL_LOAD_EVENTS;
    ArraySetCountExact(s->m_markers, events);
    for (u32 i = 0; i < events; ++i) {
        s->m_markers[i].id = eventData[4 * events + i];
        // Ticks to seconds: 150000 becomes 1.5.
        s->m_markers[i].value = (float)MdlLoad<i32>(eventData + 4 * i) * 0.00001f;
    }

    const u32 sequences = MdlLoad<u32>(h + MDL_SKEL_OFS_SEQUENCES);
    const u8 *seqData = c.Take((u64)sequences * MDL_SEQUENCE_BYTES);
    if (!sequences || !seqData)
        return MODEL_LOAD_SEQUENCES;
    ArraySetCountExact(s->m_sequences, sequences);
    for (u32 i = 0; i < sequences; ++i) {
        const u8 *q = seqData + MDL_SEQUENCE_BYTES * i;
        ModelSequence &seq = s->m_sequences[i];
        // The sequence's events are a half-open range, so equal ends mean none. The lineage byte
        // may be anything from 0 up to and including the number of lineage names.
        const u32 first = q[13], end = q[14];
        if (first > end || end > events || q[0] > NameCount(s->m_lineageNames))
            return MODEL_LOAD_SEQUENCES;
        seq.lineage = q[0];
        seq.id = MdlLoad<u32>(q + 1);
        seq.start = MdlLoad<i32>(q + 5);
        seq.end = MdlLoad<i32>(q + 9);
        seq.loopStart = MdlLoad<u32>(q + 15);
        seq.speed = MdlLoad<float>(q + 19);
        seq.markerCount = end - first;
        // Points into the skeleton's marker array, which therefore must not be resized while the
        // sequences exist.
        seq.markers = s->m_markers.m_data + first;
        // Sequences are sorted by id, and several may share one. An end before the start is
        // refused, while an equal one is a sequence of zero length.
        if (seq.end < seq.start || (i && seq.id < s->m_sequences[i - 1].id))
            return MODEL_LOAD_SEQUENCES;
        // A loop resumes inside the sequence.
        if (seq.end > seq.start && (u64)seq.loopStart >= (u64)((i64)seq.end - seq.start))
            return MODEL_LOAD_SEQUENCES;
    }

    if (!ReadRecords(c, MdlLoad<u16>(h + MDL_SKEL_OFS_DEFORMER_LISTS), s->m_deformerLists, DeformerListSize))
        return MODEL_LOAD_DEFORMERS;

    const u32 keys = MdlLoad<u32>(h + MDL_SKEL_OFS_SOUND_KEYS), refs = MdlLoad<u32>(h + MDL_SKEL_OFS_FILE_REFS);
    // Three tables in a row: a sequence number for each key, the key records, then the file
    // references.
    const u64 soundBytes = (4ull + MDL_SOUND_KEY_BYTES) * keys + (u64)MDL_FILE_REF_BYTES * refs;
    const u8 *sound = c.Take(soundBytes);
    if (!sound)
        return MODEL_LOAD_SOUND_KEYS;
    for (u32 i = 0; i < keys; ++i) {
        const u32 sequence = MdlLoad<u32>(sound + 4 * i);
        const u32 name = MdlLoad<u32>(sound + 4ull * keys + (u64)MDL_SOUND_KEY_BYTES * i + 4);
        // 0x10000 is accepted besides the real sequence numbers. The key's file name index sits at
        // offset 4 of its record.
        if ((sequence >= sequences && sequence != 0x10000) || name >= NameCount(s->m_fileNames))
            return MODEL_LOAD_SOUND_KEYS;
    }
    for (u32 i = 0; i < refs; ++i) {
        const u8 *ref = sound + (4ull + MDL_SOUND_KEY_BYTES) * keys + (u64)MDL_FILE_REF_BYTES * i;
        // The references must be sorted by their third word, equal values allowed; the comparison
        // reads the same word of the record before.
        if (MdlLoad<u32>(ref) >= NameCount(s->m_fileNames) ||
            (i && MdlLoad<u32>(ref + 8) < MdlLoad<u32>(ref + 8 - MDL_FILE_REF_BYTES)))
            return MODEL_LOAD_SOUND_KEYS;
    }
    CopyBytes(s->m_soundBlock, sound, soundBytes);
    s->m_soundKeyCount = keys;
    s->m_fileRefCount = refs;

    const u32 texAnims = MdlLoad<u32>(h + MDL_SKEL_OFS_TEX_ANIMS);
    const u8 *texHeaders = c.Take((u64)texAnims * MDL_TEX_ANIM_HEADER_BYTES);
    // All fixed headers come first and the keys of varying length after them, in the same order.
    if (!texHeaders || !ReadRecords(c, texAnims, s->m_texAnimKeys, TexAnimKeysSize))
        return MODEL_LOAD_TEX_ANIMS;
    CopyBytes(s->m_texAnimHeaders, texHeaders, (u64)texAnims * MDL_TEX_ANIM_HEADER_BYTES);
    s->m_texAnimWord = MdlLoad<u32>(h + MDL_SKEL_OFS_TEX_ANIM_WORD);

    // The argument is the size of one value: 4 bytes for colours, scales and scalars, 1 for bytes
    // and 16 for vectors. Two vector keys take 8 + 2 * 20 = 48 bytes.
    if (!ReadRecords(c, MdlLoad<u16>(h + MDL_SKEL_OFS_COLOR_TRACKS), s->m_colorTracks, TrackSize(4)))
        return MODEL_LOAD_COLOR_TRACKS;
    if (!ReadRecords(c, h[MDL_SKEL_OFS_SCALE_ANIMS], s->m_scaleAnims, TrackSize(4)))
        return MODEL_LOAD_CLOUDS;
    if (!ReadRecords(c, h[MDL_SKEL_OFS_SCALAR_TRACKS], s->m_scalarTracks, TrackSize(4)))
        return MODEL_LOAD_SCALAR_TRACKS;
    if (!ReadRecords(c, h[MDL_SKEL_OFS_BYTE_TRACKS], s->m_byteTracks, TrackSize(1)))
        return MODEL_LOAD_BYTE_TRACKS;
    if (!ReadRecords(c, h[MDL_SKEL_OFS_VECTOR_TRACKS], s->m_vectorTracks, TrackSize(16)))
        return MODEL_LOAD_VECTOR_TRACKS;

    const u32 modelEvents = MdlLoad<u16>(h + MDL_SKEL_OFS_MODEL_EVENTS);
    const u8 *eventTimes = c.Take(4ull * modelEvents);
    const u8 *eventRecords = c.Take(8ull * modelEvents);
    if (!eventTimes || !eventRecords)
        return MODEL_LOAD_MODEL_EVENTS;
    ArraySetCountExact(s->m_modelEventTimes, modelEvents);
    ArraySetCountExact(s->m_modelEvents, modelEvents);
    for (u32 i = 0; i < modelEvents; ++i) {
        s->m_modelEventTimes[i] = MdlLoad<u32>(eventTimes + 4 * i);
        s->m_modelEvents[i].kind = MdlLoad<u32>(eventRecords + 8 * i);
        s->m_modelEvents[i].nameIndex = MdlLoad<u32>(eventRecords + 8 * i + 4);
        // Only events of kind 0 have their index checked against the file names; for other kinds
        // the word is kept as it is.
        if (s->m_modelEvents[i].kind == 0 && s->m_modelEvents[i].nameIndex >= NameCount(s->m_fileNames))
            return MODEL_LOAD_MODEL_EVENTS;
    }

    const u32 fileFlagByte = h[MDL_SKEL_OFS_FLAGS];
    if (fileFlagByte & MDL_SKEL_FILE_COMPOSITED)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    if (fileFlagByte & MDL_SKEL_FILE_IMPOSTORS)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTORS;
    s->m_impostorDistance = MdlLoad<float>(h + MDL_SKEL_OFS_IMPOSTOR_DISTANCE);
    // Zero, negative and not-a-number distances are all replaced by one worked out from the
    // model's size.
    if (!(s->m_impostorDistance > 0)) {
        // The larger of twice the first bound and the second one. The defaults 36 and 72 give a
        // reach of 72.
        const float reach = 2 * s->m_axisBounds[0][0] > s->m_axisBounds[0][1] ? 2 * s->m_axisBounds[0][0]
                                                                               : s->m_axisBounds[0][1];
        // A factor of about 6.79, held between 3000 and 16000: a reach of 72 gives 489 and so
        // becomes 3000, while 1000 gives about 6788.
        float distance = reach * 5.208333492279053f / 0.7673270106315613f;
        distance = distance < 3000.0f ? 3000.0f : distance;
        s->m_impostorDistance = distance > 16000.0f ? 16000.0f : distance;
    }
    // Taken as animated until shown otherwise. The flag goes only when there is one sequence, one
    // bone without keys and with the top bit of its flags clear, and no visibility, colour or
    // texture animation.
    s->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
    const u8 *track = Count(s->m_boneTracks) ? ModelRecordAt(s->m_boneTracks, 0) : nullptr;
    if (sequences == 1 && !Count(s->m_visTracks) && bones == 1 && track && !MdlLoad<u16>(track) &&
        !MdlLoad<u16>(track + 2) && !MdlLoad<u16>(track + 4) && (i32)s->m_bones[0].flags >= 0 &&
        !Count(s->m_colorTracks) && !texAnims)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_ANIMATED;
    s->m_headerWords[0] = MdlLoad<u32>(h + MDL_SKEL_OFS_WORD12);
    s->m_headerWords[1] = MdlLoad<u32>(h + MDL_SKEL_OFS_WORD16);
    s->m_fileFlags = MdlLoad<u32>(h + MDL_SKEL_OFS_CLASS_FLAGS);
    s->m_attachPointId = MdlLoad<u32>(h + MDL_SKEL_OFS_ATTACH_POINT);
    s->m_scale = MdlLoad<float>(h + MDL_SKEL_OFS_SCALE);
    return MODEL_LOAD_OK;
}

// ---------------------------------------------------------------------------
// Records

void Clear(ModelRecords &records) {
    ArrayClear(records.data);
    ArrayClear(records.offsets);
}
void Clear(ModelNames &names) {
    ArrayClear(names.text);
    ArrayClear(names.names);
}

// Null entries are expected: they are left when creating the collision geosets stops part way.
void ReleaseGeosets(CArray<HGrGeoset> &geosets) {
    for (HGrGeoset &geoset : geosets)
        if (geoset)
            HandleRelease(geoset);
    ArrayClear(geosets);
}

// Empties a skeleton but keeps its name, kind, links and instance count, so a shared record stays
// findable and can be filled again. It gives back the instances held on the lineage and the
// parent; a caller that wants to keep the parent must clear `m_parent` first.
void ResetSkel(CModelSkel *s) {
    for (CModelSkel *lineage : s->m_lineage)
        if (lineage && lineage->m_instanceCount)
            IModelDataReleaseInstance(lineage, false);
    ArrayClear(s->m_lineage);
    if (s->m_parent && s->m_parent->m_instanceCount)
        IModelDataReleaseInstance(s->m_parent, false);
    s->m_parent = nullptr;
    s->m_skeletonFlags = 0;
    s->m_headerWords[0] = s->m_headerWords[1] = 0;
    s->m_fileFlags = 0;
    // All zero, not the default bounds; callers that go on using the skeleton follow up with
    // DefaultAxisBounds.
    memset(s->m_axisBounds, 0, sizeof(s->m_axisBounds));
    ArrayClear(s->m_sequences);
    ArrayClear(s->m_markers);
    s->m_soundKeyCount = s->m_fileRefCount = 0;
    ArrayClear(s->m_soundBlock);
    Clear(s->m_fileNames);
    ArrayClear(s->m_modelEventTimes);
    ArrayClear(s->m_modelEvents);
    Clear(s->m_attachmentNames);
    Clear(s->m_deformerLists);
    s->m_animWord = 0;
    ArrayClear(s->m_bones);
    Clear(s->m_boneTracks);
    Clear(s->m_visTracks);
    s->m_texAnimWord = 0;
    ArrayClear(s->m_texAnimHeaders);
    Clear(s->m_texAnimKeys);
    Clear(s->m_scaleAnims);
    Clear(s->m_colorTracks);
    Clear(s->m_scalarTracks);
    Clear(s->m_vectorTracks);
    Clear(s->m_byteTracks);
    ArrayClear(s->m_actionPoints);
    s->m_attachPointId = 0;
    s->m_scale = 0;
    s->m_impostorDistance = 0;
    Clear(s->m_lineageNames);
}

// Empties a geometry and releases what it holds on the renderer. Parsing adds to flags and to the
// transform count instead of setting them, so a geometry must be new or have passed through here
// before it is read.
void ResetGeom(CModelGeom *g) {
    // The materials and the diagnostic caches go first, while the arrays and counts they were
    // built from still exist.
    ModelMtlsFreeGeometry(g);
    IModelDiagReleaseCaches(g);
    ReleaseGeosets(g->m_geosets);
    ReleaseGeosets(g->m_collisionGeosets);
    for (HGrTexture &texture : g->m_baseTexs)
        if (texture)
            HandleRelease(texture);
    ArrayClear(g->m_baseTexs);
    // These entries stay in place instead of being cleared as a list, so each is set to null; a
    // second reset would otherwise release it again.
    for (HGrTexture &texture : g->m_blitSeconds)
        if (texture) {
            HandleRelease(texture);
            texture = nullptr;
        }
    for (HGrTexture &texture : g->m_blitTargets)
        if (texture) {
            HandleRelease(texture);
            texture = nullptr;
        }
    // This flag describes where the file lies, not what is in it, so it survives when LoadGeometry
    // resets after a failed parse.
    const u32 keep = g->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    g->m_geometryFlags = keep;
    g->m_headerWords[0] = g->m_headerWords[1] = 0;
    g->m_fileFlags = 0;
    g->m_texSlotsBound = 0;
    g->m_texIdentitySlot = g->m_texProjectionSlot = MODEL_NO_TEX_SLOT;
    ArrayClear(g->m_binaryTransformSlots);
    ArrayClear(g->m_binaryConstKeys);
    ArrayClear(g->m_binaryConstTracks);
    ArrayClear(g->m_binaryColorTracks);
    ArrayClear(g->m_lights);
    g->m_lightCount = 0;
    Clear(g->m_lightAnims);
    g->m_transformCount = 0;
    g->m_cloudCount = g->m_emitterCount = g->m_obstacleCount = 0;
    ArrayClear(g->m_sClouds);
    ArrayClear(g->m_emitterCloud);
    ArrayClear(g->m_emitterIndexInCloud);
    Clear(g->m_cloths);
    g->m_lightningCount = g->m_lightningSources = g->m_lightningTargets = 0;
    ArrayClear(g->m_lightnings);
    g->m_streakCount = g->m_streakEmitterCount = 0;
    ArrayClear(g->m_streaks);
    ArrayClear(g->m_submodelData);
    ArrayClear(g->m_submodels);
    g->m_geoCount = 0;
    g->m_collisionCount = 0;
    ArrayClear(g->m_collisionData);
    Clear(g->m_visGroups);
    Clear(g->m_textureNames);
    Clear(g->m_binaryNames);
    g->m_mtlCount = g->m_texCount = g->m_texVariant = 0;
    ArrayClear(g->m_mtls);
    for (CArray<u32> &array : g->m_texArrays)
        ArrayClear(array);
    g->m_binaryMtlCount = g->m_binaryConstCount = g->m_binaryTexCount = g->m_binaryTransformCount = 0;
    ArrayClear(g->m_binaryMtls);
}

template <class T>
T *FindOrCreate(const char16_t *fileName, u32 kind, bool *created) {
    // The hash ignores case, in step with the StrCmpI comparison; using a case-sensitive form for
    // either would create two records for one file.
    const u32 hash = StrHashI(fileName);
    // The kind has to match as well, because a file's geometry and skeleton are two records under
    // the same name and hash.
    CModelData *found = s_data.HashFind(
        hash, [&](const CModelData *d) { return d->m_kind == kind && !StrCmpI(d->m_fileName, fileName); });
    *created = !found;
    if (found)
        return static_cast<T *>(found);
    // The name is passed twice: operator new needs its length for the room behind the object, and
    // the constructor copies it there. A new record is empty, and `created` tells the caller to
    // fill it.
    T *record = new (fileName) T(fileName);
    s_data.HashAdd(record, hash);
    return record;
}

bool IsArchiveName(const char16_t *name) {
    return ExtractArchiveFileId(name) != 0;
}

HFile OpenStream(const char16_t *fileName, u8 stream, u32 *error) {
    // Names that hold an archive id open the wanted stream in the archive. Any other name is a
    // plain path, and the stream number plays no part.
    const u32 id = ExtractArchiveFileId(fileName);
    if (!id)
        return FileOpen(fileName, FILE_OPEN_READ, error);
    return FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, error);
}

// Converts stream 0 of an archive model once, whole (a file with interface
// images unpacks them too), so that no conversion state stays behind with
// the file's streams open; the caller reopens.
void Rebloat(const char16_t *fileName) {
    const u32 id = ExtractArchiveFileId(fileName);
    HFile compressed = FileOpenInArchive(nullptr, id, MDL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr);
    // Nothing to convert from; the caller's second open then fails and reports the error.
    if (!compressed)
        return;
    u32 bytes = 0;
    void *data = FileLock(compressed, &bytes);
    {
        // The braces keep the lock for the conversion alone, so it is released before the file is
        // unlocked and closed.
        CMdlConvertLock lock;
        MdlBloatFile(id, bytes, data, nullptr);
    }
    FileUnlock(compressed, data);
    FileClose(compressed);
}

// Opens the stream, converting stream 0 once when it is missing.
HFile OpenConverting(const char16_t *fileName, u8 stream, u32 flags, u32 *error) {
    u32 err = 0;
    HFile file = OpenStream(fileName, stream, &err);
    // Only archive files can be converted, and flag 2 forbids it. The stream is tried once more
    // after the conversion, so `err` then belongs to the second attempt.
    if (!file && IsArchiveName(fileName) && !(flags & 2)) {
        Rebloat(fileName);
        file = OpenStream(fileName, stream, &err);
    }
    if (error)
        *error = file ? 0 : err;
    return file;
}

void LogLoadFailure(const char16_t *fileName, u32 code) {
    char16_t printable[MODEL_FILE_NAME_CHARS];
    ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
    LogMsg(2, "Model: load failed on '%S' (%u)", printable, code);
}

// Loads every skeleton named in the lineage list and takes an instance on each. One missing or
// empty entry fails the whole skeleton, which is reset before returning.
u32 LoadLineage(CModelSkel *s) {
    const u32 count = NameCount(s->m_lineageNames);
    ArraySetCountExact(s->m_lineage, count);
    // Starts at null, so the list is well defined however far the loop gets.
    MemZero(s->m_lineage.m_data, sizeof(CModelSkel *) * count);
    for (u32 i = 0; i < count; ++i) {
        char16_t path[MODEL_FILE_NAME_CHARS];
        CModelSkel *lineage = nullptr;
        const bool named = ModelResolveName(s->m_fileName, s->m_lineageNames.names[i], path, MODEL_FILE_NAME_CHARS);
        if (named && s_lineageDepth < MAX_LINEAGE_DEPTH) {
            ++s_lineageDepth;
            // Goes through the shared table, so a lineage skeleton used by many models is read
            // once and then found.
            ModelLoadFile(path, nullptr, &lineage, nullptr);
            --s_lineageDepth;
        }
        // A record always comes back, even if its file could not be read, so having no sequences
        // is the sign of a failed load. A file that lists itself gets its own record back and is
        // refused too.
        if (!lineage || lineage == s || !lineage->m_sequences.m_count) {
            LogLoadFailure(named ? path : s->m_lineageNames.names[i], MODEL_LOAD_LINEAGE_MISSING);
            // A record nobody holds is removed, so that a later request tries the file again
            // instead of finding the empty record.
            if (lineage && lineage != s && !lineage->m_instanceCount)
                IModelDataDestroy(lineage);
            // Cut to the entries already taken, so that ResetSkel gives back exactly those
            // instances.
            ArrayTruncate(s->m_lineage, i);
            ResetSkel(s);
            return MODEL_LOAD_END;
        }
        // Holds the lineage skeleton for as long as this one uses it; ResetSkel gives it back.
        IModelDataAddInstance(lineage);
        s->m_lineage[i] = lineage;
    }
    return MODEL_LOAD_OK;
}

u32 LoadSkeleton(CModelSkel *s, HRiff riff) {
    // The names come before the chunk, because IModelParseSkeleton checks its indices against
    // them.
    ReadNames(riff, MDL_CHUNK_FILE_NAMES, s->m_fileNames);
    ReadNames(riff, MDL_CHUNK_LINEAGE, s->m_lineageNames);
    ReadNames(riff, MDL_CHUNK_ATTACHMENT_NAMES, s->m_attachmentNames);
    u32 bytes = 0;
    const void *data = RiffChunkLock(riff, MDL_CHUNK_SKELETON, &bytes);
    u32 code = MODEL_LOAD_OK;
    // A file without a skeleton chunk is no failure: the code stays MODEL_LOAD_OK and the skeleton
    // simply has no sequences.
    if (data) {
        code = IModelParseSkeleton(s, data, bytes);
        RiffChunkUnlock(riff, MDL_CHUNK_SKELETON);
    }
    if (code) {
        LogLoadFailure(s->m_fileName, code);
        ResetSkel(s);
        DefaultAxisBounds(s);
        return code;
    }
    code = LoadLineage(s);
    // LoadLineage has already reset the skeleton, so only the default bounds are put back. Any
    // non-zero result makes ModelLoadFile try a second time.
    if (code) {
        LogLoadFailure(s->m_fileName, code);
        DefaultAxisBounds(s);
    }
    return code;
}

void LoadGeometry(CModelGeom *g, HRiff riff) {
    ReadNames(riff, MDL_CHUNK_TEXTURE_NAMES, g->m_textureNames);
    ReadNames(riff, MDL_CHUNK_BINARY_MATERIAL_NAMES, g->m_binaryNames);
    // Decided from the record's own name and set before parsing, as the flag outlasts a reset.
    if (!IsArchiveName(g->m_fileName))
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_LOOSE_FILE;
    u32 bytes = 0;
    const void *data = RiffChunkLock(riff, MDL_CHUNK_GEOMETRY, &bytes);
    if (!data)
        return;
    const u32 code = IModelParseGeometry(g, data, bytes);
    RiffChunkUnlock(riff, MDL_CHUNK_GEOMETRY);
    if (code) {
        LogLoadFailure(g->m_fileName, code);
        ResetGeom(g);
    }
}

// Small models never get an impostor, whatever their skeleton says.
void WithdrawImpostors(CModelSkel *s, const CModelGeom *g) {
    // A geometry without submodels, such as one reset after a failed load, leaves the skeleton's
    // flag as it is.
    if (!(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTORS) || !g->m_geoCount)
        return;
    // Adds up the lowest detail level only. 300 indices are 100 triangles.
    u64 lowestIndices = 0;
    for (const ModelSubmodel &sub : g->m_submodels)
        lowestIndices += sub.indexCount[2];
    const u64 parts = (u64)g->m_geoCount + g->m_cloudCount + Count(g->m_cloths) + g->m_lightningCount +
                      g->m_streakCount;
    const float extent = fabsf(s->m_axisBounds[0][1] - s->m_axisBounds[0][2]);
    // One submodel with 240 indices loses its impostor; two parts with 240 in all keep it, unless
    // the extent along the first axis is below 2.
    if ((lowestIndices < 300 && parts < 2) || extent < 2.0f)
        s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTORS;
}

} // namespace

// ---------------------------------------------------------------------------

CModelData::CModelData(u32 kind, const char16_t *fileName) : m_kind(kind) {
    // The name lives directly behind the full object, in room that operator new added. Only the
    // base part exists here, so the kind has to tell how large the object is: a class derived
    // further, or a wrong kind, would put the name on top of fields.
    char16_t *chars = (char16_t *)((u8 *)this + (kind == MODEL_DATA_SKEL ? sizeof(CModelSkel) : sizeof(CModelGeom)));
    StrCopy(chars, fileName, StrLen(fileName) + 1);
    m_fileName = chars;
}

CModelData::~CModelData() {
    // Records are to be destroyed only after their last instance is gone; IModelDataDestroyAll
    // zeroes the count to get past this.
    if (m_instanceCount)
        AssertFail("!m_instanceCount", __FILE__, __LINE__);
}

// Adds room for the name and its terminator: a name of 10 characters takes 22 more bytes. Every
// record must be made with `new (fileName)`, as the constructor writes there.
void *CModelData::operator new(size_t bytes, const char16_t *fileName) {
    return ::operator new(bytes + (StrLen(fileName) + 1) * sizeof(char16_t));
}

void CModelData::operator delete(void *block) {
    ::operator delete(block);
}

// The partner of the placement form above; the language calls it only if a constructor throws.
void CModelData::operator delete(void *block, const char16_t *) {
    ::operator delete(block);
}

CModelSkel::~CModelSkel() {
    // Done in the derived destructor, because the fields it releases are gone by the time the base
    // one runs.
    ResetSkel(this);
}

CModelGeom::~CModelGeom() {
    ResetGeom(this);
}

// Leaves a skeleton with zero bounds, not the defaults, and keeps the record in the table.
void ModelDataReset(CModelData *data) {
    ASSERT(data);
    if (data->m_kind == MODEL_DATA_SKEL)
        ResetSkel(static_cast<CModelSkel *>(data));
    else
        ResetGeom(static_cast<CModelGeom *>(data));
}

u32 IModelParseGeometry(CModelGeom *geom, const void *data, u32 bytes) {
    ASSERT(geom);
    // The version word is only looked at, not consumed: it is part of the header that
    // ParseGeometry takes from the same start.
    if (bytes < 4 || MdlLoad<u32>((const u8 *)data) != MDL_VERSION)
        return MODEL_LOAD_VERSION;
    Cursor c{(const u8 *)data, (const u8 *)data + bytes};
    return ParseGeometry(geom, c);
}

u32 IModelParseSkeleton(CModelSkel *skel, const void *data, u32 bytes) {
    ASSERT(skel);
    if (bytes < 4 || MdlLoad<u32>((const u8 *)data) != MDL_VERSION)
        return MODEL_LOAD_VERSION;
    // The cursor starts at the version word again, since the skeleton header includes it.
    Cursor c{(const u8 *)data, (const u8 *)data + bytes};
    return ParseSkeleton(skel, c);
}

namespace {

// Reads one record of a file again into a record outside the hash.
void ReadPrivate(CModelData *data, const char16_t *fileName) {
    // Fills the given record directly, without the shared table and without the second try that
    // ModelLoadFile makes. If the file cannot be opened or has the wrong type, the record stays as
    // it was.
    u32 error = 0;
    HFile stream = OpenConverting(fileName, MDL_STREAM_LOADABLE, 0, &error);
    if (!stream)
        return;
    u32 bytes = 0;
    void *block = FileLock(stream, &bytes);
    const u32 type = RiffGetType(bytes, block);
    if (type == MDL_FILE_TYPE || type == MDL_FILE_TYPE_UI) {
        // Opened without copying, so the block has to stay locked until the handle is released
        // below.
        HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, block);
        if (data->m_kind == MODEL_DATA_SKEL)
            LoadSkeleton(static_cast<CModelSkel *>(data), riff);
        else
            LoadGeometry(static_cast<CModelGeom *>(data), riff);
        HandleRelease(riff);
    }
    FileUnlock(stream, block);
    FileClose(stream);
}

} // namespace

CModelSkel *IModelSkelCopy(CModelSkel *parent) {
    // Copies are made from shared skeletons only, never from another copy, so the parent chain is
    // one step long.
    ASSERT(parent && !parent->m_parent);
    CModelSkel *copy = new (parent->m_fileName) CModelSkel(parent->m_fileName);
    DefaultAxisBounds(copy);
    // A parent without sequences has nothing worth reading, so the copy stays empty with default
    // bounds.
    if (parent->m_sequences.m_count)
        ReadPrivate(copy, parent->m_fileName);
    // The copy keeps its parent in use until ResetSkel releases it.
    IModelDataAddInstance(parent);
    copy->m_parent = parent;
    return copy;
}

void IModelSkelRestore(CModelSkel *copy) {
    if (!copy->m_parent)
        AssertFail("m_parent", __FILE__, __LINE__);
    CModelSkel *parent = copy->m_parent;
    // With the parent still set, ResetSkel would give back the instance on it, and the parent
    // might go away while it is needed here.
    copy->m_parent = nullptr; // kept across the reset
    ResetSkel(copy);
    DefaultAxisBounds(copy);
    if (parent->m_sequences.m_count)
        ReadPrivate(copy, parent->m_fileName);
    copy->m_parent = parent;
}

// Replaces each shared lineage skeleton of a copy by a private one, so that changing it does not
// touch other models.
void IModelSkelOwnLineage(CModelSkel *copy) {
    if (!copy->m_parent)
        AssertFail("m_parent", __FILE__, __LINE__);
    for (CModelSkel *&lineage : copy->m_lineage) {
        // Being linked in the hash marks a record as shared. Entries replaced earlier are not
        // linked, so a second call changes nothing.
        if (!lineage || !lineage->m_hashLink.IsLinked())
            continue;
        CModelSkel *shared = lineage;
        // The order matters: the copy takes its own instance on `shared` as its parent before the
        // old one is released last, so the count cannot reach zero in between.
        CModelSkel *own = IModelSkelCopy(shared);
        IModelDataAddInstance(own);
        lineage = own;
        IModelDataReleaseInstance(shared, false);
    }
}

CModelGeom *IModelGeomCreateEmpty() {
    // Not entered in the table, so no lookup by name can return it and its owner has to destroy
    // it.
    return new (u"") CModelGeom(u"");
}

void IModelGeomReadFile(CModelGeom *target, const char16_t *fileName) {
    // Needed on every call, because the parser raises counts and adds flags on top of what is
    // there.
    ResetGeom(target);
    ReadPrivate(target, fileName);
}

// Finds or makes the records asked for and reads the file only for those that are new. Either
// output may be left out. A record is returned even when reading fails; it then stays in the table
// empty, and later calls get it back without trying the file again.
void ModelLoadFile(const char16_t *fileName, CModelGeom **geom, CModelSkel **skel, HFile *file) {
    ASSERT(fileName);
    // Cleared first, because the early returns below leave without a stream, also when both
    // records were known already.
    if (file)
        *file = nullptr;
    bool newGeom = false, newSkel = false;
    CModelGeom *g = geom ? FindOrCreate<CModelGeom>(fileName, MODEL_DATA_GEOM, &newGeom) : nullptr;
    CModelSkel *s = skel ? FindOrCreate<CModelSkel>(fileName, MODEL_DATA_SKEL, &newSkel) : nullptr;
    if (geom)
        *geom = g;
    if (skel)
        *skel = s;
    if (!newGeom && !newSkel)
        return;
    if (newSkel)
        DefaultAxisBounds(s);

    u32 error = 0;
    HFile stream = OpenConverting(fileName, MDL_STREAM_LOADABLE, 0, &error);
    if (!stream) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model: file '%S' could not be opened (%u)", printable, error);
        return;
    }
    u32 bytes = 0;
    void *data = FileLock(stream, &bytes);
    const u32 type = RiffGetType(bytes, data);
    if (type != MDL_FILE_TYPE && type != MDL_FILE_TYPE_UI) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model: invalid model file '%S'", printable);
    } else {
        HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
        // A skeleton that does not load is taken as a sign of a stale converted stream. It gets
        // one more try, after converting an archive file again.
        if (newSkel && LoadSkeleton(s, riff)) {
            char16_t printable[MODEL_FILE_NAME_CHARS];
            ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
            LogMsg(1, "Model: rebloating '%S'", printable);
            ResetSkel(s);
            // The handle goes before the unlock, since it reads the locked block without a copy.
            HandleRelease(riff);
            FileUnlock(stream, data);
            // The stream is closed first so that the conversion can replace it. A loose file
            // cannot be converted; it stays open and is just read again.
            if (IsArchiveName(fileName)) {
                FileClose(stream);
                Rebloat(fileName);
                stream = OpenStream(fileName, MDL_STREAM_LOADABLE, nullptr);
            }
            data = stream ? FileLock(stream, &bytes) : nullptr;
            riff = nullptr;
            // Goes on only if the fresh stream has the same type as before. Otherwise `riff` stays
            // null, and the geometry below is not read either.
            if (stream && RiffGetType(bytes, data) == type)
                riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
            if (riff)
                LoadSkeleton(s, riff);
            else
                DefaultAxisBounds(s);
        }
        if (riff && newGeom) {
            LoadGeometry(g, riff);
            // Needs both parts fresh from this call, as it weighs the skeleton's flag against the
            // geometry's size.
            if (newSkel)
                WithdrawImpostors(s, g);
        }
        if (riff)
            HandleRelease(riff);
    }
    if (stream) {
        // Unlocked in either case; a caller that asked for the stream gets it open and has to
        // close it.
        FileUnlock(stream, data);
        if (file)
            *file = stream;
        else
            FileClose(stream);
    }
}

HFile ModelOpenCollisionData(const char16_t *fileName, u32 *error) {
    ASSERT(fileName);
    u32 err = 0;
    // Asks for the collision stream with conversion allowed, so the first request for an archive
    // model may convert the whole file.
    HFile file = OpenConverting(fileName, MDL_STREAM_COLLISION, 0, &err);
    if (!file) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model: collision data for model file '%S' could not be opened (%u)", printable, err);
    }
    if (error)
        *error = err;
    return file;
}

bool ModelIsGeometryLoaded(const char16_t *fileName) {
    ASSERT(fileName);
    // Tests for the record, not its contents: it is also true for a geometry whose file could not
    // be read.
    return s_data.HashFind(StrHashI(fileName), [&](const CModelData *d) {
        return d->m_kind == MODEL_DATA_GEOM && !StrCmpI(d->m_fileName, fileName);
    }) != nullptr;
}

HFile ModelOpenLoadable(const char16_t *fileName, u32 flags, u32 *error) {
    ASSERT(fileName);
    u32 err = 0;
    HFile file = OpenConverting(fileName, MDL_STREAM_LOADABLE, flags, &err);
    // With flag 2 a missing stream is an expected answer, so it is neither converted nor logged,
    // only returned as an error.
    if (!file && !(flags & 2)) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        ModelPrintableName(fileName, printable, MODEL_FILE_NAME_CHARS);
        LogMsg(2, "Model: file '%S' could not be opened (%u)", printable, err);
    }
    if (error)
        *error = err;
    return file;
}

bool ModelResolveName(const char16_t *modelFile, const char16_t *name, char16_t *out, u32 chars) {
    ASSERT(modelFile && name && out && chars);
    // Leaves an empty string for every refusal below.
    out[0] = 0;
    // An archive name stands by itself and is taken as it is, whatever kind of file the model is.
    if (IsArchiveName(name)) {
        StrCopy(out, name, chars);
        return true;
    }
    // A model in an archive has no folder, so it cannot use relative names. Absolute names and a
    // leading separator are refused for loose models too.
    if (IsArchiveName(modelFile) || !name[0] || !PathIsRelative(name) || name[0] == '/' || name[0] == '\\')
        return false;
    // No component may climb out of the model's folder, and no drive may be
    // named.
    for (const char16_t *part = name; *part;) {
        const char16_t *end = part;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        // Only a component that is exactly two dots is refused; a name that merely contains them
        // passes.
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        // Looks at every character, so a colon is refused anywhere in the name and not only after
        // a drive letter.
        for (const char16_t *p = part; p < end; ++p)
            if (*p == ':')
                return false;
        // Steps over one separator. Two in a row give an empty component, which passes both tests.
        part = *end ? end + 1 : end;
    }
    char16_t folder[MODEL_FILE_NAME_CHARS];
    PathGetDirectory(folder, modelFile, MODEL_FILE_NAME_CHARS);
    PathCombine(out, folder, name, chars);
    // An empty result from combining the paths counts as a failure as well.
    return out[0] != 0;
}

void ModelPrintableName(const char16_t *fileName, char16_t *out, u32 chars) {
    ASSERT(fileName && out && chars);
    const u32 id = ExtractArchiveFileId(fileName);
    // The width of 8 includes the 0x prefix by printf's rules, so id 0x1234 prints as 0x001234.
    if (id)
        StrPrintf(out, chars, u"%#08x", id);
    else
        StrCopy(out, fileName, chars);
}

void IModelDataDestroy(CModelData *data) {
    ASSERT(data);
    // Leaves both lists before the memory goes. Private copies come through here too, and for them
    // there is no hash link to undo.
    data->m_hashLink.Unlink();
    data->m_unusedLink.Unlink();
    delete data;
}

void IModelDataDestroyAll() {
    // Every record goes, so no skeleton may release its lineage on the way.
    for (void *node = s_data.m_fullList.Head(); node; node = s_data.m_fullList.Next(node)) {
        CModelData *data = (CModelData *)node;
        if (data->m_kind == MODEL_DATA_SKEL) {
            // The records are deleted in list order, so a lineage skeleton may go before the one
            // that uses it. Forgetting the pointers beforehand keeps ResetSkel from following them
            // into freed memory.
            ArrayClear(static_cast<CModelSkel *>(data)->m_lineage);
            static_cast<CModelSkel *>(data)->m_parent = nullptr;
        }
    }
    // Takes the head anew each round, because destroying a record unlinks it and the next one
    // becomes the head.
    while (CModelData *data = (CModelData *)s_data.m_fullList.Head()) {
        // Whoever still held an instance is disregarded here; the destructor would assert
        // otherwise.
        data->m_instanceCount = 0;
        IModelDataDestroy(data);
    }
}

// Counts shared records of both kinds, so a file loaded with geometry and skeleton counts twice.
u32 IModelDataCount() {
    u32 count = 0;
    for (void *node = s_data.m_fullList.Head(); node; node = s_data.m_fullList.Next(node))
        ++count;
    return count;
}
