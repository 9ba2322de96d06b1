// Precompiled material shaders: checking the 'DX9S' chunk, choosing a
// technique and applying its passes.

#include "engine/gr/dx9/dx9precomp.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9batch.h"
#include "engine/gr/dx9/dx9vscache.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grstage.h"

namespace {

// Turns a material's precompiled shader chunk into passes the renderer can apply. The validator
// walks the whole chunk once with bounds checks, and the later readers follow the same offsets
// without testing results, so nothing else here may see a chunk the validator has refused. The
// constructor fetches and validates the data, picks one technique and builds its passes, interning
// their programs in the context's shared shader cache. Applying a pass then pushes states,
// samplers and the pixel shader to the device and hands back pointers to the pass data. Passes
// keep pointers into the chunk instead of copying it, so its memory must outlive the object.
constexpr u32 SAMPLER_RECORD_BYTES = 12;
constexpr u32 SHADER_RECORD_BYTES = 28;
constexpr u32 TECHNIQUE_RECORD_BYTES = 28;
constexpr u32 PASS_RECORD_BYTES = 52;
constexpr u32 CHUNK_HEADER_BYTES = 32;
constexpr u32 RENDER_LIST_MAX_WORDS = 2 + SHADER_RS_COUNT;
constexpr u32 END_TOKEN = 0x0000FFFF;
constexpr u32 SHADER_FLAG_KEY_EXTRA = 0x1000;
constexpr u32 PASS_FOG_BLACK = 0x80;
constexpr u32 PASS_FOG_GREY = 0x100;
constexpr u32 PASS_FOG_WHITE = 0x200;

// Bounded reads of a chunk; offsets count from the chunk's id.
struct Chunk {
    const u8 *base;
    u32 bytes;

    // Testing `at` first keeps the subtraction from wrapping, and the 64-bit n lets callers pass
    // 4ull * count without truncation.
    bool Has(u32 at, u64 n) const { return at <= bytes && n <= bytes - at; }
    // Does no bounds check: the caller must already have proved the four bytes readable. The copy
    // allows any alignment, since nothing requires the chunk or its offsets to be word-aligned.
    u32 Word(u32 at) const {
        u32 value;
        MemCopy(&value, base + at, 4);
        return value;
    }
    u16 Half(u32 at) const {
        u16 value;
        MemCopy(&value, base + at, 2);
        return value;
    }
    // The target of the rel field at `at` (which must be readable), when it
    // lies within [low, high).
    bool Rel(u32 at, u32 low, u32 high, u32 *target) const {
        // Computed in 64 bits so that neither a negative offset nor a huge one wraps into range. A
        // field at 12 holding 20 leads to 32, the first byte after the header; one holding -12
        // leads to 0.
        i64 t = (i64)at + (i32)Word(at);
        if (t < (i64)low || t >= (i64)high)
            return false;
        *target = (u32)t;
        return true;
    }
    // An array of n words at a rel field, inside [low, high).
    bool Array(u32 at, u32 n, u32 low, u32 high, u32 *target) const {
        // An empty array may start exactly at `high`, which Rel alone would refuse, so the limit
        // is widened by one when n is 0. Such a target must not be read.
        if (!Rel(at, low, high + (n ? 0 : 1), target))
            return false;
        return (u64)*target + 4ull * n <= high;
    }
    // Proves that a zero byte comes before `high`, so the name can later be read without a length.
    bool String(u32 at, u32 low, u32 high) const {
        u32 s;
        if (!Rel(at, low, high, &s))
            return false;
        for (u32 i = s; i < high; ++i) {
            if (!base[i])
                return true;
        }
        return false;
    }
};

// A state list of `header` mask words at `at` with `words` words in all:
// the count must match the masks and every state must have a default.
bool ListIsSound(const Chunk &c, u32 at, u32 words, u32 header) {
    // `header` is 2 for render states (two masks, states 0 to 63) and 1 for sampler states. The
    // length test comes first because the masks are read straight after it.
    if (words < header || !c.Has(at, 4ull * words))
        return false;
    u32 expected = header;
    for (u32 i = 0; i < header; ++i) {
        u32 mask = c.Word(at + 4 * i);
        expected += MathBitCount(mask);
        // Visits set bits from lowest to highest: rest & -rest isolates the lowest bit, and the
        // ones below it, counted, give its number. A sampler mask of 0x60 isolates 0x20, then 0x1F
        // has five ones, so state 5, then state 6; the list must be 1 + 2 = 3 words long.
        for (u32 rest = mask; rest; rest &= rest - 1) {
            u32 state = i * 32 + MathBitCount((rest & (0u - rest)) - 1);
            u32 def = header == 2 ? IDxShaderFindRenderStateDefault(state) : IDxShaderFindSamplerStateDefault(state);
            if (def == NODEF)
                return false;
        }
    }
    return expected == words;
}

// Everything the record refers to must lie between r and its own end, not merely inside the chunk,
// because BuildPasses hands the cache just these bytes.
bool ShaderIsSound(const Chunk &c, u32 r, bool *isPixel) {
    if (!c.Has(r, SHADER_RECORD_BYTES))
        return false;
    // A 64-bit sum, so a size field near the 32-bit limit cannot wrap to a small total.
    u64 total = 8ull + c.Word(r + 4);
    if (total < SHADER_RECORD_BYTES || !c.Has(r, total))
        return false;
    u32 end = r + (u32)total;
    u32 tokenCount = c.Word(r + 8);
    u32 tokens;
    // Tokens must start a multiple of four bytes from the record's start; an empty token stream is
    // refused.
    if (!tokenCount || !c.Array(r + 12, tokenCount, r, end, &tokens) || (tokens - r) % 4)
        return false;
    // The high half of a Direct3D 9 version token is 0xFFFF for pixel and 0xFFFE for vertex
    // programs. It decides the kind that passes are checked against later.
    u32 version = c.Word(tokens);
    if ((version >> 16) != 0xFFFF && (version >> 16) != 0xFFFE)
        return false;
    if (tokenCount < 2 || c.Word(tokens + 4 * (tokenCount - 1)) != END_TOKEN)
        return false;
    *isPixel = (version >> 16) == 0xFFFF;
    u32 constants = c.Word(r + 16);
    if (!constants)
        return true;
    u32 registers, names;
    if (!c.Array(r + 20, constants, r, end, &registers) || !c.Array(r + 24, constants, r, end, &names))
        return false;
    // A register word holds the first register in its low half and the register count in its high
    // half; a count of zero is refused. Each name entry is itself a relative offset to a string.
    for (u32 j = 0; j < constants; ++j) {
        if (!(c.Word(registers + 4 * j) >> 16) || !c.String(names + 4 * j, r, end))
            return false;
    }
    return true;
}

// Parsed header of a checked chunk.
struct Header {
    u32 samplerCount, samplers;
    u32 shaderCount, shaders;
    u32 techniqueCount, techniques;
};

// Proves that the three tables fit, not that their entries are good: the validator checks each
// entry itself. It also bounds the counts, since every entry takes four bytes of the chunk.
bool ReadHeader(const Chunk &c, Header *h) {
    if (!c.Has(0, CHUNK_HEADER_BYTES))
        return false;
    h->samplerCount = c.Word(8);
    h->shaderCount = c.Word(16);
    h->techniqueCount = c.Word(24);
    return c.Array(12, h->samplerCount, 0, c.bytes, &h->samplers) &&
           c.Array(20, h->shaderCount, 0, c.bytes, &h->shaders) &&
           c.Array(28, h->techniqueCount, 0, c.bytes, &h->techniques);
}

// For validated chunks, where the offset is known to be good. With index 0 it follows a single
// relative field. The target of an empty array at the chunk's end comes back as 0, which does no
// harm as long as callers loop by the count.
u32 Entry(const Chunk &c, u32 table, u32 index) {
    u32 target = 0;
    c.Rel(table + 4 * index, 0, c.bytes, &target);
    return target;
}

// shaderKinds has one byte per shader record, 1 for pixel and 2 for vertex, so the shader records
// must have been checked before any pass.
bool PassIsSound(const Chunk &c, const Header &h, u32 p, const u8 *shaderKinds) {
    if (!c.Has(p, PASS_RECORD_BYTES) || c.Word(p) != QMAT_DATA_CHUNK_PASS)
        return false;
    u32 rsWords = c.Word(p + 8);
    u32 at;
    // The word limit matters beyond the chunk: ApplyPass copies the list into a stack array of
    // RENDER_LIST_MAX_WORDS.
    if (rsWords && (rsWords > RENDER_LIST_MAX_WORDS || !c.Rel(p + 12, 0, c.bytes, &at) || !ListIsSound(c, at, rsWords, 2)))
        return false;
    u32 stages = c.Word(p + 16);
    // Stages and texture coordinates index fixed arrays of SHADER_MAX_STAGES in DxBinaryPass, so
    // larger counts are refused here rather than clamped later.
    if (stages > SHADER_MAX_STAGES)
        return false;
    if (stages) {
        if (!c.Array(p + 20, stages, 0, c.bytes, &at))
            return false;
        for (u32 i = 0; i < stages; ++i) {
            if (c.Word(at + 4 * i) >= h.samplerCount)
                return false;
        }
    }
    u32 pixel = c.Word(p + 24);
    // A pass needs a pixel program, whereas a vertex index of shaderCount or more is legal and
    // selects a generated program. An index within range must name the right kind.
    if (pixel >= h.shaderCount || shaderKinds[pixel] != 1)
        return false;
    u32 vertex = c.Word(p + 28);
    if (vertex < h.shaderCount && shaderKinds[vertex] != 2)
        return false;
    u32 coords = c.Word(p + 32);
    if (coords > SHADER_MAX_STAGES)
        return false;
    return !coords || (c.Array(p + 36, coords, 0, c.bytes, &at) && c.Array(p + 40, coords, 0, c.bytes, &at));
}

// Decodes a sampler list into a mask and values by state.
void DecodeList(const u32 *list, u32 *mask, u32 *values) {
    *mask = list[0];
    // Values follow the mask in ascending state order, so one advancing pointer pairs them with
    // the bits. Entries of `values` whose bit is clear are left as the caller set them.
    const u32 *value = list + 1;
    for (u32 rest = *mask; rest; rest &= rest - 1)
        values[MathBitCount((rest & (0u - rest)) - 1)] = *value++;
}

// The inverse of DecodeList; returns the words written, one for the mask plus one per set bit, by
// which the caller advances its write position.
u32 EncodeList(u32 mask, const u32 *values, u32 *out) {
    u32 n = 0;
    out[n++] = mask;
    for (u32 rest = mask; rest; rest &= rest - 1)
        out[n++] = values[MathBitCount((rest & (0u - rest)) - 1)];
    return n;
}

// A missing callback and a failed query both read as 0, which BuildPasses takes as no forced
// anisotropic filtering.
u32 Metric(Dx9Context *context, u32 metric) {
    u32 value = 0;
    if (g_dx9Callbacks.deviceGetMetric && g_dx9Callbacks.deviceGetMetric(context->deviceId, metric, &value))
        return value;
    return 0;
}

// Creates the cache on first use. ReleasePrograms reads the pointer directly instead, so that
// teardown never creates a cache.
ShaderCache *Cache(Dx9Context *context) {
    DxShaderState *state = IDxShaderState(context);
    if (!state->cache)
        state->cache = IDxShaderCacheCreate(context->device);
    return state->cache;
}

} // namespace

bool IDxShaderBinaryValidate(const void *data, u32 bytes) {
    if (!data)
        return false;
    Chunk c{static_cast<const u8 *>(data), bytes};
    // Eight bytes are needed before the id and the size can be read at all.
    if (!c.Has(0, 8) || c.Word(0) != QMAT_DX9S_CHUNK_ID)
        return false;
    u64 declared = 8ull + c.Word(4);
    if (declared > bytes)
        return false;
    // Bytes after the declared size are allowed but cut off here, so no offset can reach into
    // them. The later readers derive the same limit from the size field.
    c.bytes = (u32)declared;
    Header h;
    if (!ReadHeader(c, &h))
        return false;
    for (u32 i = 0; i < h.samplerCount; ++i) {
        u32 s;
        if (!c.Rel(h.samplers + 4 * i, 0, c.bytes, &s) || !c.Has(s, SAMPLER_RECORD_BYTES))
            return false;
        // The count leaves out the mask word, hence values + 1. Its upper limit also keeps the
        // list within the local array BuildPasses copies it to.
        u32 values = c.Word(s + 4);
        u32 list;
        if (values && (values > SHADER_SAMPLER_STATE_COUNT || !c.Rel(s + 8, 0, c.bytes, &list) ||
                       !ListIsSound(c, list, values + 1, 1)))
            return false;
    }
    // 1 pixel program, 2 vertex program.
    CArray<u8> kinds;
    // shaderCount was bounded by the chunk's size in ReadHeader, so damaged data cannot ask for an
    // allocation out of proportion to the chunk.
    ArraySetCount(kinds, h.shaderCount);
    for (u32 i = 0; i < h.shaderCount; ++i) {
        u32 r;
        bool pixel = false;
        if (!c.Rel(h.shaders + 4 * i, 0, c.bytes, &r) || !ShaderIsSound(c, r, &pixel))
            return false;
        kinds[i] = pixel ? 1 : 2;
    }
    for (u32 t = 0; t < h.techniqueCount; ++t) {
        u32 tr, table;
        if (!c.Rel(h.techniques + 4 * t, 0, c.bytes, &tr) || !c.Has(tr, TECHNIQUE_RECORD_BYTES) ||
            c.Word(tr) != QMAT_DATA_CHUNK_TECHNIQUE_ID || !c.String(tr + 8, 0, c.bytes))
            return false;
        u32 passes = c.Word(tr + 16);
        if (!c.Array(tr + 20, passes, 0, c.bytes, &table))
            return false;
        for (u32 i = 0; i < passes; ++i) {
            u32 p;
            if (!c.Rel(table + 4 * i, 0, c.bytes, &p) || !PassIsSound(c, h, p, kinds.m_data))
                return false;
        }
    }
    return true;
}

// Looks at every vertex program in the chunk, including those of techniques the device will not
// use.
u32 IDxShaderBinaryVsConstantEnd(const void *data) {
    Chunk c{static_cast<const u8 *>(data), 8};
    c.bytes = 8 + c.Word(4);
    Header h;
    ReadHeader(c, &h);
    u32 end = 0;
    for (u32 i = 0; i < h.shaderCount; ++i) {
        u32 r = 0, tokens = 0, registers = 0;
        if (!c.Rel(h.shaders + 4 * i, 0, c.bytes, &r) || !c.Rel(r + 12, r, c.bytes, &tokens))
            continue;
        if ((c.Word(tokens) >> 16) != 0xFFFE)
            continue;
        u32 constants = c.Word(r + 16);
        if (!constants || !c.Rel(r + 20, r, c.bytes, &registers))
            continue;
        for (u32 j = 0; j < constants; ++j) {
            u32 word = c.Word(registers + 4 * j);
            // First register plus count: 0x00040010 covers registers 16 to 19 and gives 20.
            u32 last = (word & 0xFFFF) + (word >> 16);
            if (last > end)
                end = last;
        }
    }
    return end;
}

// Takes techniques in file order and stops at the first usable one whose class suits the quality,
// so the file should list the best first. With h, m, l and quality 2, h becomes the candidate but
// does not stop the search, and m does. If none stops it, the last usable one stands: a lone h is
// chosen even at quality 1.
i32 IDxShaderBinaryChooseTechnique(const void *data, u32 quality, u32 psLimit, u32 vsLimit, bool *badName) {
    *badName = false;
    Chunk c{static_cast<const u8 *>(data), 8};
    c.bytes = 8 + c.Word(4);
    Header h;
    ReadHeader(c, &h);
    if (!quality)
        return -1;
    i32 candidate = -1;
    for (u32 t = 0; t < h.techniqueCount; ++t) {
        u32 tr = Entry(c, h.techniques, t);
        // Limits are compared as 16-bit versions with the major number in the high byte, so 0x0200
        // is above 0x0104. A limit of 0 leaves just the techniques that declare 0.
        if (c.Half(tr + 24) > psLimit || c.Half(tr + 26) > vsLimit)
            continue;
        candidate = (i32)t;
        u32 name = Entry(c, tr + 8, 0);
        char first = (char)c.base[name];
        if (first == 'h') {
            if (quality > 2)
                break;
        } else if (first == 'm') {
            if (quality > 1)
                break;
        } else if (first == 'l') {
            if (quality > 0)
                break;
        } else {
            *badName = true;
            break;
        }
    }
    return candidate;
}

// --- The object ----------------------------------------------------------------------------

DxShaderBinary::DxShaderBinary(Dx9Context *context, u32 shaderId) : DxShader(context, shaderId) {
    const void *chunk = nullptr;
    u32 bytes = 0;
    u32 shaderFlags = 0;
    u32 transformCount = 0;
    const u32 *transformList = nullptr;
    // The transform list arrives with the chunk; it is passed to BuildPasses, which resolves each
    // pass's transform words against it.
    if (g_dx9Callbacks.shaderGetBinary)
        chunk = g_dx9Callbacks.shaderGetBinary(shaderId, QMAT_DX9S_CHUNK_ID, &shaderFlags, &transformCount,
                                               &transformList, &bytes);
    bool found = chunk != nullptr;
    if (found && !IDxShaderBinaryValidate(chunk, bytes)) {
        LogMsg(2, "Invalid shader data for %u.", shaderId);
        found = false;
    }
    // Registers past the adapter's count are never written (the constant
    // writers refuse them): the program runs without them, which is said.
    if (found) {
        u32 end = IDxShaderBinaryVsConstantEnd(chunk);
        if (end > Dx9VertexConstantLimit(context))
            LogMsg(2, "Shader data for %u names vertex-shader constant %u, past the adapter's %u; not set.", shaderId,
                   end - 1, Dx9VertexConstantLimit(context));
    }
    // At quality 0 no technique is looked for, and the object stays invalid.
    if (found && context->qualityLevel) {
        m_data = static_cast<const u8 *>(chunk);
        bool badName = false;
        // Shader versions the device's capability bits still allow: a bit the
        // renderer switched off (DDI_CMD_DISABLE_CAPS) leaves only techniques
        // without such programs.
        const u32 devCaps = context->adapter.devCaps;
        const u32 psLimit = (devCaps & DX9_CAP_PS_11) ? context->adapter.psVersion & 0xFFFF : 0;
        const u32 vsLimit = (devCaps & DX9_CAP_VS) ? context->adapter.vsVersion & 0xFFFF : 0;
        i32 technique = IDxShaderBinaryChooseTechnique(chunk, context->qualityLevel, psLimit, vsLimit, &badName);
        // A bad name is reported but does not reject the technique, which is still built.
        if (badName)
            LogMsg(2, "Invalid shader technique name for %u.", shaderId);
        if (technique >= 0) {
            CArray<u32> transforms;
            ArraySetCount(transforms, transformList ? transformCount : 0);
            if (transforms.Count())
                MemCopy(transforms.m_data, transformList, transforms.Count() * 4);
            // m_technique is set after every pass has been built, so IsValid never reports a
            // half-built object. On failure the programs already interned are given back.
            if (BuildPasses((u32)technique, shaderFlags, transforms.m_data, transforms.Count()))
                m_technique = (u32)technique;
            else
                ReleasePrograms();
        }
    }
    if (m_technique != (u32)-1) {
        if (g_dx9Callbacks.idMarkChanged)
            g_dx9Callbacks.idMarkChanged(context->deviceId, DDI_ID_SHADER, shaderId);
    } else {
        m_data = nullptr;
        ArrayClear(m_passes);
    }
}

DxShaderBinary::~DxShaderBinary() {
    ReleasePrograms();
}

// Copes with partly built passes, because BuildPasses stores the "none" ids before anything can
// fail. Clearing the array makes a second call harmless: a failed constructor calls this, and the
// destructor does so again.
void DxShaderBinary::ReleasePrograms() {
    ShaderCache *cache = m_context->shaderState ? m_context->shaderState->cache : nullptr;
    for (DxBinaryPass &pass : m_passes) {
        if (cache && pass.pixelShader != DX9_SHADER_INVALID_ID)
            IDxShaderCacheReleaseShaderData(cache, pass.pixelShader);
        if (cache && pass.vertexShader != -1)
            IDxShaderCacheReleaseShaderData(cache, (u32)pass.vertexShader);
    }
    ArrayClear(m_passes);
}

bool DxShaderBinary::BuildPasses(u32 technique, u32 shaderFlags, const u32 *transforms, u32 transformCount) {
    Chunk c{m_data, 8};
    c.bytes = 8 + c.Word(4);
    Header h;
    ReadHeader(c, &h);
    u32 tr = Entry(c, h.techniques, technique);
    if (!(c.Word(tr) == QMAT_DATA_CHUNK_TECHNIQUE_ID))
        AssertFail("technique->id == QMAT_DATA_CHUNK_TECHNIQUE", __FILE__, __LINE__);
    u32 passCount = c.Word(tr + 16);
    u32 table = Entry(c, tr + 20, 0);
    ShaderCache *cache = Cache(m_context);

    // Anisotropic filtering forced by the device's settings.
    u32 level = 0;
    // The highest capability bit wins: caps of 0x6 give level 8. With none of the three bits the
    // level stays 0 and the samplers keep their own filters.
    if (Metric(m_context, GR_METRIC_ANISOTROPIC) == 1) {
        u32 caps = Metric(m_context, GR_METRIC_CAPS);
        level = (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
    }

    for (u32 index = 0; index < passCount; ++index) {
        u32 p = Entry(c, table, index);
        if (!(c.Word(p) == QMAT_DATA_CHUNK_PASS))
            AssertFail("passData->id == QMAT_DATA_CHUNK_PASS", __FILE__, __LINE__);
        DxBinaryPass *pass = ArrayPush(m_passes);
        MemZero(pass, sizeof(*pass));
        // Zeroing alone would leave id 0, which ReleasePrograms would take for a program to
        // release.
        pass->pixelShader = DX9_SHADER_INVALID_ID;
        pass->vertexShader = -1;

        u32 passFlags = c.Word(p + 48);
        pass->flags = passFlags;
        // Culling flags of the whole shader override those of the pass, which count when the
        // shader sets none.
        if (shaderFlags & GR_SHADER_FLAG_CULL_CCW)
            pass->cull = D3DCULL_CCW;
        else if (shaderFlags & GR_SHADER_FLAG_CULL_CW)
            pass->cull = D3DCULL_CW;
        else if (shaderFlags & GR_SHADER_FLAG_CULL_NONE)
            pass->cull = D3DCULL_NONE;
        else
            pass->cull = (passFlags & 0x1) ? D3DCULL_CCW : (passFlags & 0x2) ? D3DCULL_CW : D3DCULL_NONE;

        pass->renderWords = c.Word(p + 8);
        if (pass->renderWords)
            pass->renderList = m_data + Entry(c, p + 12, 0);

        pass->stageCount = c.Word(p + 16);
        u32 samplerIndices = pass->stageCount ? Entry(c, p + 20, 0) : 0;
        pass->texCoordCount = c.Word(p + 32);
        u32 coordWords = pass->texCoordCount ? Entry(c, p + 36, 0) : 0;
        u32 transformWords = pass->texCoordCount ? Entry(c, p + 40, 0) : 0;
        for (u32 k = 0; k < pass->texCoordCount; ++k) {
            pass->texCoords[k] = c.Word(coordWords + 4 * k);
            u32 w = c.Word(transformWords + 4 * k);
            i32 word = -1;
            // The low byte picks an entry of the renderer's transform list and bit 0x100 is
            // carried over: 0x102 with entry 2 equal to 0x24 gives 0x124. All ones, or an index
            // past the list, becomes -1.
            if (w != 0xFFFFFFFFu && (w & 0xFF) < transformCount)
                word = (i32)(transforms[w & 0xFF] | (w & 0x100));
            pass->transforms[k] = word;
        }

        if (!(c.Word(p + 24) < h.shaderCount))
            AssertFail("passData->pixelShader < m_data->shaderCount", __FILE__, __LINE__);
        u32 program = Entry(c, h.shaders, c.Word(p + 24));
        // The cache gets the complete record, its first eight bytes included. The id is stored in
        // the pass at once, so a failure below still releases it.
        pass->pixelShader = IDxShaderCacheAddShaderData(cache, m_data + program, 8 + c.Word(program + 4));
        const CArray<u32> *bindings = nullptr;
        // Asking for the shader now makes a program the device refuses fail during construction,
        // while another shader can still take its place, and not at the first draw. The bindings
        // are not needed yet.
        if (pass->pixelShader == DX9_SHADER_INVALID_ID || !IDxShaderCacheGetPixelShader(cache, &bindings, pass->pixelShader))
            return false;
        u32 vertex = c.Word(p + 28);
        if (vertex < h.shaderCount) {
            program = Entry(c, h.shaders, vertex);
            u32 id = IDxShaderCacheAddShaderData(cache, m_data + program, 8 + c.Word(program + 4));
            if (id == DX9_SHADER_INVALID_ID)
                return false;
            // Stored before the program is tried, for the same reason: the release on failure must
            // find it.
            pass->vertexShader = (i32)id;
            if (!IDxShaderCacheGetVertexShader(cache, &bindings, pass->vertexShader, 0, 0, 0, nullptr,
                                               m_context->maxLights))
                return false;
        }
        pass->keyBits = c.Word(p + 44) | ((shaderFlags & SHADER_FLAG_KEY_EXTRA) ? 0x10 : 0);

        // Sampler lists, with anisotropic filtering for the leading stages
        // that allow it.
        u32 *out = pass->samplerLists;
        // Lists start after the count and one index per stage. With two stages the first is at
        // word 3; if it has a mask and three values, the second starts at word 7.
        u32 at = 1 + pass->stageCount;
        out[0] = pass->stageCount;
        // Once a stage fails the test, this stays false for the rest of the pass, so later stages
        // keep their own filters even if they would qualify.
        bool qualifying = level != 0;
        for (u32 k = 0; k < pass->stageCount; ++k) {
            u32 s = Entry(c, h.samplers, c.Word(samplerIndices + 4 * k));
            pass->textureLayers[k] = (i32)c.Word(s);
            u32 mask = 0;
            u32 values[SHADER_SAMPLER_STATE_COUNT] = {};
            if (c.Word(s + 4)) {
                u32 list = Entry(c, s + 8, 0);
                u32 words[1 + SHADER_SAMPLER_STATE_COUNT];
                u32 n = 1 + c.Word(s + 4);
                for (u32 i = 0; i < n; ++i)
                    words[i] = c.Word(list + 4 * i);
                DecodeList(words, &mask, values);
            }
            if (qualifying) {
                auto set = [&](u32 state) { return (mask & (1u << state)) != 0; };
                // States the list does not set never disqualify a stage. Point minification, point
                // or no mip filtering, or a higher anisotropy than the level do: at level 4, a
                // stage asking for 8 is left as it is.
                if ((set(D3DSAMP_MINFILTER) && values[D3DSAMP_MINFILTER] == D3DTEXF_POINT) ||
                    (set(D3DSAMP_MIPFILTER) && values[D3DSAMP_MIPFILTER] <= D3DTEXF_POINT) ||
                    (set(D3DSAMP_MAXANISOTROPY) && values[D3DSAMP_MAXANISOTROPY] > level)) {
                    qualifying = false;
                } else {
                    // The bits are added to the mask as well, since EncodeList would otherwise
                    // drop values the material's own list did not name.
                    mask |= (1u << D3DSAMP_MINFILTER) | (1u << D3DSAMP_MIPFILTER) | (1u << D3DSAMP_MAXANISOTROPY);
                    values[D3DSAMP_MINFILTER] = D3DTEXF_ANISOTROPIC;
                    values[D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
                    values[D3DSAMP_MAXANISOTROPY] = level;
                }
            }
            out[1 + k] = at;
            at += EncodeList(mask, values, out + at);
        }
    }
    return true;
}

// The outputs are filled in on success alone. A false return for a missing pixel shader comes
// after render, stage and sampler states have already been set.
bool DxShaderBinary::ApplyPass(u32 index, DxShaderPassOutputs *outputs) {
    if (index >= m_passes.Count())
        return false;
    ASSERT(m_data);
    if (!(m_technique != (u32)-1))
        AssertFail("m_technique != (unsigned)-1", __FILE__, __LINE__);
    const DxBinaryPass &pass = m_passes[index];

    // Zero masks name no state: two words serve as an empty render-state list, one as an empty
    // stage list.
    static const u32 s_defaults[2] = {0, 0};
    if (pass.renderWords) {
        u32 list[RENDER_LIST_MAX_WORDS];
        // Copied because the list lies in the chunk at any alignment; validation has limited its
        // length to this array.
        MemCopy(list, pass.renderList, 4 * pass.renderWords);
        IDxShaderSetRenderStates(m_context, pass.renderWords, list);
    } else {
        IDxShaderSetRenderStates(m_context, 2, s_defaults);
    }
    // Must follow the render-state list, which would otherwise decide the culling mode in place of
    // the pass.
    IDxShaderSetRenderState(m_context, D3DRS_CULLMODE, pass.cull);

    static const u32 s_projected[2] = {1u << D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_PROJECTED};
    for (u32 i = 0; i < pass.stageCount; ++i) {
        // The all-ones word needs its own test because it has bit 0x100 set too. Stages beyond the
        // texture-coordinate count are not projected.
        bool projected = i < pass.texCoordCount && pass.texCoords[i] != 0xFFFFFFFFu && (pass.texCoords[i] & 0x100);
        if (projected)
            IDxShaderSetStageStates(m_context, i, 2, s_projected);
        else
            IDxShaderSetStageStates(m_context, i, 1, s_defaults);
    }
    for (u32 i = 0; i < pass.stageCount; ++i) {
        // Word 1 + i holds the list's position counted from the start of samplerLists, not from
        // the end of the index.
        const u32 *list = pass.samplerLists + pass.samplerLists[1 + i];
        IDxShaderSetSamplerStates(m_context, i, IDxShaderListWords(list, 1), list);
    }

    const CArray<u32> *bindings = nullptr;
    IDirect3DPixelShader9 *shader = IDxShaderCacheGetPixelShader(Cache(m_context), &bindings, pass.pixelShader);
    if (!shader)
        return false;
    IDxShaderSetPixelShader(m_context, shader);

    // A pass flag replaces the context's fog colour for this pass; black is tested first, then
    // grey, then white. With fog off, the colour state is left alone.
    if (m_context->fogEnabled) {
        u32 color = (pass.flags & PASS_FOG_BLACK)   ? 0u
                    : (pass.flags & PASS_FOG_GREY)  ? 0xFF7F7F7Fu
                    : (pass.flags & PASS_FOG_WHITE) ? 0xFFFFFFFFu
                                                    : m_context->fogColorArgb;
        IDxShaderSetRenderState(m_context, D3DRS_FOGCOLOR, color);
    }

    // Bindings are two words each, so six words make three pairs. These pointers refer to the
    // cache's bindings and to this pass, not to copies, so they must not be used after the object
    // is gone.
    outputs->pixelConstants = bindings && bindings->Count() ? bindings->m_data : nullptr;
    outputs->pixelConstantPairs = bindings ? bindings->Count() / 2 : 0;
    outputs->stageCount = pass.stageCount;
    outputs->textureLayers = pass.textureLayers;
    outputs->texCoordCount = pass.texCoordCount;
    outputs->texCoords = pass.texCoords;
    outputs->transforms = pass.transforms;
    outputs->flags = pass.flags;
    return true;
}

// Gives the vertex side of a pass without touching device state. As in ApplyPass, texCoords points
// into the pass itself.
void DxShaderBinary::GetPassVertexInfo(u32 index, DxPassVertexInfo *info) {
    if (!(index < m_passes.Count()))
        AssertFail("passIndex < m_passes.Count()", __FILE__, __LINE__);
    if (!(m_technique != (u32)-1))
        AssertFail("m_technique != (unsigned)-1", __FILE__, __LINE__);
    const DxBinaryPass &pass = m_passes[index];
    info->vertexShader = pass.vertexShader;
    info->keyBits = pass.keyBits;
    info->texCoordCount = pass.texCoordCount;
    info->texCoords = pass.texCoords;
}
