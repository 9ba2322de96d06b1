// The model decompression codecs on arbitrary bytes: the first byte picks a
// decoder (the two variable-length codes, rotation keys, packed vectors, a
// submodel record, the animation and texture animation sections), the rest
// is its input, read between a cursor and an end.
//
// Properties: no decoder reads before its cursor or at or past its end (the
// input sits in a block of its own size, so the sanitizer sees any read
// beyond it), none crashes or asserts, and a decoder that succeeds leaves
// its cursor inside the input and its output of the size its counts say; a
// decoded submodel's indices and locked vertices name its vertices and its
// vertex groups lie below its group count.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/gr/grfvf.h"
#include "engine/model/mdldecomp.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlformat.h"
#include "fuzz/fuzz_support.h"
#include "tools/modelwrite/modelwrite.h"

namespace {

enum : uint8_t { SIGNED = 0, DELTA = 1, ROTATIONS = 2, VECTORS = 3, SUBMODEL = 4, ANIMATIONS = 5, TEX_ANIMS = 6 };

fuzz::Bytes Seed(uint8_t kind, const fuzz::Bytes &payload) {
    fuzz::Bytes out = {kind};
    fuzz::PutBytes(&out, payload);
    return out;
}

// The compressed submodel records, animation and texture animation
// sections of a writer model: its compressed chunks cut at their sections.
void WriteSeeds(const std::string &dir) {
    fuzz::Bytes times;
    MwEncodeDeltaDelta({0, 5, 5, 100000, 100001, 0xF0000000u}, times);
    fuzz::Bytes count6 = {6, 0, 0, 0};
    fuzz::PutBytes(&count6, times);
    fuzz::WriteSeed(dir, "times", Seed(DELTA, count6));
    fuzz::Bytes words;
    MwEncodeSignedDelta(40000, 0, words);
    MwEncodeSignedDelta(3, 40000, words);
    fuzz::WriteSeed(dir, "words", Seed(SIGNED, words));
    fuzz::WriteSeed(dir, "vectors", Seed(VECTORS, {0xff, 0x7f, 0xff, 0x3f, 0xff, 0xff, 0xff, 0x7f}));

    MwModel m = MwSquareModel(2);
    MwSubmodel &s = m.geometry.submodels[0];
    s.tangents.assign(4, MwVec3{1, 0, 0});
    s.texCoords.push_back({{0, 5}, {1, -3}, {0.5f, 0.5f}, {2, 2}});
    s.groupValues = {1, 2};
    s.groupData = {0, 1, 2};
    s.groupRuns = {1, 3};
    s.locked = {{2, 0, 0}};
    m.geometry.skinned = true;
    MwSkeleton &k = m.skeleton;
    k.bones.resize(2);
    k.bones[1].positions = {{0, {1, 2, 3}}, {100, {4, 5, 6}}};
    k.bones[1].rotations = {{0, {0, 0, 0, 1}}, {50, {0, 0, 0.7071f, 0.7071f}}, {90, {0.5f, 0.5f, 0.5f, 0.5f}}};
    k.bones[1].scales = {{7, {1, 1, 1}}};
    MwTexAnim tex;
    tex.translations = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    tex.scales = {{4, {1, 1, 1}}};
    k.texAnims = {tex};
    m = MwQuantise(m);
    const fuzz::Bytes geometry = MwWriteCompressedGeometry(m);
    // Header, materials (8 + 9 bytes), submodel count, then the record.
    const size_t submodelAt = 48 + 17 + 4;
    fuzz::Bytes submodel = {1, 0, 0, 0, 0, 0, 0, 0}; // skinned, no levels of detail
    submodel.insert(submodel.end(), geometry.begin() + submodelAt, geometry.end());
    fuzz::WriteSeed(dir, "submodel", Seed(SUBMODEL, submodel));
    const fuzz::Bytes skeleton = MwWriteCompressedSkeleton(m);
    // Header, sequence-less sections: the animations follow the header.
    fuzz::WriteSeed(dir, "animations", Seed(ANIMATIONS, fuzz::Bytes(skeleton.begin() + 44, skeleton.end())));
    // The texture animations are the last section: they start where the
    // skeleton without them ends.
    MwModel without = m;
    without.skeleton.texAnims.clear();
    const size_t texAt = MwWriteCompressedSkeleton(without).size();
    fuzz::WriteSeed(dir, "tex_anims", Seed(TEX_ANIMS, fuzz::Bytes(skeleton.begin() + texAt, skeleton.end())));
}

void CheckSubmodel(const u8 *record, size_t bytes, uint32_t skinned) {
    FUZZ_CHECK(bytes >= MDL_SUBMODEL_HEADER_BYTES);
    const uint32_t indexCount = MdlLoad<uint32_t>(record + 4);
    const uint32_t lod1 = MdlLoad<uint32_t>(record + 8);
    const uint32_t lod2 = MdlLoad<uint32_t>(record + 12);
    const uint32_t n = MdlLoad<uint32_t>(record + 16);
    const uint32_t format = MdlLoad<uint32_t>(record + 20);
    const uint32_t k = MdlLoad<uint32_t>(record + 24);
    const uint32_t l = MdlLoad<uint32_t>(record + 28);
    const uint32_t m = MdlLoad<uint32_t>(record + 32);
    const uint32_t grFvf = MdlFvfToGrFvf(format);
    const uint32_t stride = GrFvfGetVertexSize(grFvf);
    const uint64_t lists = (uint64_t)indexCount + (lod1 != indexCount ? lod1 : 0) + (lod2 != lod1 ? lod2 : 0);
    const uint64_t expected = MDL_SUBMODEL_HEADER_BYTES + 2 * lists + (uint64_t)n * stride + 4ull * (k + l) + 12ull * m;
    FUZZ_CHECK(bytes == expected);
    FUZZ_CHECK(lod1 <= indexCount && lod2 <= indexCount);
    const u8 *indices = record + MDL_SUBMODEL_HEADER_BYTES;
    for (uint64_t i = 0; i < lists; ++i)
        FUZZ_CHECK(MdlLoad<uint16_t>(indices + 2 * i) < n);
    const u8 *vertices = indices + 2 * lists;
    if (grFvf & GR_FVF_GROUP)
        for (uint32_t v = 0; v < n; ++v)
            FUZZ_CHECK(MdlLoad<uint32_t>(vertices + (size_t)v * stride + 12) < k);
    FUZZ_CHECK(((format & MDL_FVF_GROUP) != 0) == (skinned || k > 1));
    const u8 *locked = vertices + (size_t)n * stride + 4ull * (k + l);
    for (uint32_t i = 0; i < m; ++i)
        FUZZ_CHECK(MdlLoad<uint16_t>(locked + 12 * i) < n);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint8_t kind = (uint8_t)reader.Byte();
    const fuzz::Bytes input = reader.Rest();
    const u8 *begin = input.data();
    const u8 *end = begin + input.size();
    const u8 *cursor = begin;
    switch (kind % 7) {
    case SIGNED: {
        uint16_t previous = 0;
        while (cursor < end) {
            const u8 *before = cursor;
            if (!ExpandSignedDeltaVLEToWord(&cursor, end, &previous, previous))
                break;
            FUZZ_CHECK(cursor > before && cursor <= end && cursor - before <= 3);
        }
        break;
    }
    case DELTA:
    case ROTATIONS: {
        uint32_t count = 0;
        if (input.size() < 4)
            break;
        memcpy(&count, begin, 4);
        cursor += 4;
        count %= 4096;
        fuzz::Bytes out(20ull * count + 1, 0xEE);
        u8 *at = out.data();
        const u32 ok = kind % 7 == DELTA ? ExpandUnsignedDeltaDeltaVLEToDword(&at, &cursor, end, count)
                                         : MdlDecompRotationKeys(&at, &cursor, end, count);
        if (ok) {
            FUZZ_CHECK(cursor <= end);
            FUZZ_CHECK(at == out.data() + (kind % 7 == DELTA ? 4ull : 20ull) * count);
            for (uint32_t i = 1; i < count; ++i)
                FUZZ_CHECK(MdlLoad<uint32_t>(out.data() + 4 * i) >= MdlLoad<uint32_t>(out.data() + 4 * (i - 1)));
        }
        break;
    }
    case VECTORS: {
        const uint32_t count = (uint32_t)(input.size() / 4);
        std::vector<float> out(3ull * count + 1);
        MdlDecompPackedVectors(count, begin, out.data());
        for (uint32_t i = 0; i < count; ++i)
            FUZZ_CHECK(out[3 * i] >= -1.001f && out[3 * i] <= 1.001f && out[3 * i + 2] >= -1.001f &&
                       out[3 * i + 2] <= 1.001f);
        break;
    }
    case SUBMODEL: {
        if (input.size() < 8)
            break;
        const uint32_t skinned = begin[0] & 1;
        float errors[2];
        memcpy(errors, begin, 8);
        errors[0] = (begin[0] & 2) ? 0.5f : 0.0f;
        errors[1] = (begin[0] & 4) ? 2.0f : 0.0f;
        cursor += 8;
        CArray<u8> dest;
        const u32 before = 3;
        ArraySetCount(dest, before);
        if (MdlDecompSubmodel(&cursor, end, &dest, skinned, errors[0], errors[1])) {
            FUZZ_CHECK(cursor <= end);
            CheckSubmodel(dest.m_data + before, dest.m_count - before, skinned);
        }
        break;
    }
    case ANIMATIONS:
    case TEX_ANIMS: {
        CArray<u8> dest;
        u8 header[MDL_SKEL_HEADER_BYTES] = {};
        const u32 ok = kind % 7 == ANIMATIONS ? MdlDecompAnimations(&cursor, end, &dest, header)
                                              : MdlDecompTextureAnimations(&cursor, end, &dest, header);
        if (ok) {
            FUZZ_CHECK(cursor <= end);
            const uint32_t n = MdlLoad<uint32_t>(header + (kind % 7 == ANIMATIONS ? MDL_SKEL_OFS_ANIMATIONS : MDL_SKEL_OFS_TEX_ANIMS));
            FUZZ_CHECK(dest.m_count >= n * (kind % 7 == ANIMATIONS ? 16ull : 20ull));
        }
        break;
    }
    }
    return 0;
}
