// Model file conversion: the compact codes against their known values and
// their encoders, the compressed writer's files converted in a test archive
// against the loadable writer's output for the same description, animation
// file merging, the two-call form and the faults a downloaded file can
// carry.
#include "engine/model/mdlbloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "base/services/riff.h"
#include "engine/model/mdldecomp.h"
#include "engine/model/mdlint.h"
#include "engine/model/model.h"
#include "tests/support/model_archive_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// --- Codecs ---------------------------------------------------------------------

struct SignedCase {
    Bytes code;
    // The value the code is a difference from. The decoder adds to or subtracts from it in 16
    // bits, so 10 minus 64 is expected as 65482.
    uint16_t previous;
    uint32_t ok;
    // Compared for failing cases as well, where 0 is expected.
    uint16_t value;
};

// In the first byte the low six bits are the magnitude, 0x40 means subtract and 0x80 means another
// byte follows; later bytes add seven bits each. So 0x45 against 10 gives 10 - 5 = 5, and {0x80,
// 0x01} gives 10 + (1 << 6) = 74. With three bytes, {0x81, 0x81, 0x07} is 1 + 64 + (7 << 13) =
// 0xE041, while 0x08 in the last place would need bit 16 and fails. Codes that stop while 0x80 is
// still set, or have no byte at all, fail too.
TEST(ModelCodecs, SignedDeltaValues) {
    const SignedCase cases[] = {
        {{0x45}, 10, 1, 5},           {{0x05}, 10, 1, 15},          {{0x80, 0x01}, 10, 1, 74},
        {{0xC0, 0x01}, 10, 1, 65482}, {{0x81, 0x81, 0x07}, 0, 1, 0xE041}, {{0x80, 0x80, 0x08}, 0, 0, 0},
        {{}, 3, 0, 0},                {{0x80}, 3, 0, 0},            {{0x80, 0x80}, 3, 0, 0},
    };
    for (const SignedCase &c : cases) {
        const u8 *cursor = c.code.data();
        // Starts at a value no case expects, so a failing decode has to write 0 itself; leaving
        // the output untouched would show up here.
        uint16_t out = 0xFFFF;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&cursor, c.code.data() + c.code.size(), &out, c.previous), c.ok);
        EXPECT_EQ(out, c.value);
        if (c.ok) {
            EXPECT_EQ(cursor, c.code.data() + c.code.size()) << "every byte of the value is taken";
        }
    }
}

struct DeltaCase {
    Bytes code;
    // How many values to decode. The stream has no terminator, so the caller has to know this
    // number.
    uint32_t count;
    uint32_t ok;
    std::vector<uint32_t> values;
};

// Each code changes the step, and the step is then added to the last value. Here 0x40 means add,
// the reverse of the signed word code above. {0x45, 0x45} makes the step 5 and then 10, giving 5
// and 15; {0x45, 0x05} makes it 5 and then 0, giving 5 and 5. In the five-byte form the last byte
// is shifted by 6 + 3 * 7 = 27 bits, so 0x1F gives 0xF8000000 and 0x20 no longer fits in 32 bits.
TEST(ModelCodecs, DeltaOfDeltaValues) {
    const DeltaCase cases[] = {
        {{0x45, 0x45}, 2, 1, {5, 15}},
        {{0x45, 0x05}, 2, 1, {5, 5}},
        {{0x45, 0x07}, 2, 0, {}},                 // 5 + 5 - 7 = 3 < 5
        {{0x45, 0x0b}, 2, 1, {5, 0xffffffff}},    // the test is unsigned: a wrap is not caught
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, 1, 1, {0xF8000000}},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 1, 0, {}}, // byte 4 above 31
        {{0xC0, 0x80}, 1, 0, {}},
        {{}, 0, 1, {}},
        {{}, 1, 0, {}},
    };
    for (const DeltaCase &c : cases) {
        // One spare element, so that data() points at real storage even for the case with a count
        // of 0.
        std::vector<uint32_t> out(c.count + 1, 0xAAAAAAAA);
        u8 *at = (u8 *)out.data();
        const u8 *cursor = c.code.data();
        EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&at, &cursor, c.code.data() + c.code.size(), c.count), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + c.count), c.values);
            // The output pointer is a byte pointer that the decoder moves on by four bytes per
            // value, so that a caller can decode the next array right behind this one.
            EXPECT_EQ(at, (u8 *)(out.data() + c.count));
        }
    }
}

TEST(ModelCodecs, AngleWordsPackedVectorsAndChecksum) {
    // The 65536 words span -pi to +pi with both ends included, a step of 2 * pi / 65535, about
    // 9.59e-5. Zero would lie at word 32767.5, so the two middle words land half a step to either
    // side, at about 4.79e-5, and no word decodes to exactly 0. The loop below checks that for the
    // whole range.
    EXPECT_FLOAT_EQ(MdlDecompAngle(0), -3.1415927f);
    EXPECT_FLOAT_EQ(MdlDecompAngle(65535), 3.1415927f);
    EXPECT_NEAR(MdlDecompAngle(32768), 4.79e-05f, 1e-7);
    EXPECT_NEAR(MdlDecompAngle(32767), -4.80e-05f, 1e-7);
    for (uint32_t w = 0; w < 65536; ++w)
        ASSERT_NE(MdlDecompAngle((u16)w), 0.0f) << w;

    // x takes 16 bits and y the low 15 bits of the second word, both mapped to -1..1; the top bit
    // of the second word is the sign of z. So 0x3fff and 0xbfff carry the same y, near 0, and
    // differ in the sign of z alone. With x and y both 1 nothing is left for z, and it comes out
    // as 0.
    const struct {
        uint16_t px, py;
        float x, y, z;
    } vectors[] = {{32767, 0x3fff, 0, 0, 1}, {32767, 0xbfff, 0, 0, -1}, {65535, 0x7fff, 1, 1, 0}};
    for (const auto &v : vectors) {
        u8 packed[4];
        memcpy(packed, &v.px, 2);
        memcpy(packed + 2, &v.py, 2);
        float out[3];
        MdlDecompPackedVectors(1, packed, out);
        EXPECT_NEAR(out[0], v.x, 1e-4);
        EXPECT_NEAR(out[1], v.y, 1e-4);
        EXPECT_NEAR(out[2], v.z, 1e-2);
    }

    // A null pointer is accepted when the length is 0, and the result for empty input is not 0.
    EXPECT_EQ(MdlDecompChecksum(nullptr, 0), 0xa20b56f5u);
    EXPECT_EQ(MdlDecompChecksum("abc", 3), 0x105abcf6u);
}

TEST(ModelCodecs, EncodersRoundTripRandomData) {
    // A fixed seed gives the same generator sequence on every run, so a failing round can be
    // repeated.
    std::mt19937 random(56);
    for (int round = 0; round < 200; ++round) {
        // Non-decreasing times with steps of every size.
        std::vector<uint32_t> times;
        uint32_t t = random() % 1000;
        for (int i = 0; i < 20; ++i) {
            times.push_back(t);
            const uint32_t shift = random() % 31;
            // The random shift spreads the steps over many magnitudes, and with them the code
            // lengths. A wrap past 0xFFFFFFFF would make the times fall, which the decoder
            // rejects, so within 0x10000000 of the top the step shrinks to 0 or 1.
            t += (uint32_t)(random() >> shift) % (0xFFFFFFFFu - t < 0x10000000u ? 2u : 0x10000000u);
        }
        Bytes code;
        MwEncodeDeltaDelta(times, code);
        std::vector<uint32_t> decoded(times.size());
        u8 *at = (u8 *)decoded.data();
        const u8 *cursor = code.data();
        ASSERT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&at, &cursor, code.data() + code.size(), (u32)times.size()), 1u);
        EXPECT_EQ(decoded, times);
        // Since the stream carries no length, the decoder has to stop exactly where the encoder
        // did; one byte more or less would shift whatever follows in a real file.
        EXPECT_EQ(cursor, code.data() + code.size());

        // Angle words against any previous word.
        code.clear();
        std::vector<uint16_t> words;
        for (int i = 0; i < 20; ++i)
            words.push_back((uint16_t)random());
        uint16_t previous = 0;
        for (uint16_t w : words) {
            // Each word is coded against the one before it, starting from 0. The decoding loop
            // below has to start from the same 0 and feed back its own output, since a single
            // wrong word would spoil the ones after it.
            MwEncodeSignedDelta(w, previous, code);
            previous = w;
        }
        cursor = code.data();
        previous = 0;
        for (uint16_t w : words) {
            uint16_t out = 0;
            ASSERT_EQ(ExpandSignedDeltaVLEToWord(&cursor, code.data() + code.size(), &out, previous), 1u);
            EXPECT_EQ(out, w);
            previous = out;
        }

        // Rotations: the decoded quaternion is the same rotation (either sign).
        std::uniform_real_distribution<float> unit(-1, 1);
        std::array<float, 4> q = {unit(random), unit(random), unit(random), unit(random)};
        const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (float &c : q)
            c /= length;
        const std::array<uint16_t, 3> angles = MwEncodeRotation(q);
        float back[4];
        MdlDecompAnglesToQuat(angles.data(), back);
        // q and -q turn a vector the same way, so the sign of the dot product is dropped. The
        // limit 0.99999 allows a half angle of about 0.0045 radians, that is a rotation error of
        // about 0.009 radians.
        const float dot = q[0] * back[0] + q[1] * back[1] + q[2] * back[2] + q[3] * back[3];
        EXPECT_GT(std::fabs(dot), 0.99999f) << "round " << round;

        // Packed unit vectors.
        MwVec3 v = {unit(random), unit(random), unit(random)};
        const float vl = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        v = {v.x / vl, v.y / vl, v.z / vl};
        const std::array<uint16_t, 2> packed = MwPackVector(v);
        float out[3];
        MdlDecompPackedVectors(1, (const u8 *)packed.data(), out);
        EXPECT_NEAR(out[0], v.x, 2e-4);
        EXPECT_NEAR(out[1], v.y, 2e-4);
        // The tolerance is a hundred times that of x and y because z is the square root of 1 - x *
        // x - y * y. Where z is near 0, an error of 1e-4 under the root becomes 1e-2 in z.
        EXPECT_NEAR(out[2], v.z, 2e-2) << "z is rebuilt from x and y";

        // Texture coordinates within a 16-bit fraction of the value.
        std::uniform_real_distribution<float> coord(-40, 40);
        const float c = coord(random);
        int16_t offset;
        uint16_t fraction;
        // The fraction is unsigned and covers 0..1, so a negative coordinate needs an offset below
        // it: -3.25 is -4 plus 0.75, which is a fraction of about 49151. One step of the fraction
        // is 1 / 65535, about 1.5e-5, hence the tolerance of 2e-5 below.
        MwQuantiseCoord(c, &offset, &fraction);
        EXPECT_NEAR((float)fraction / 65535.0f + offset, c, 2e-5);
    }
}

// --- Conversion in a test archive ------------------------------------------------------

class ModelBloat : public ModelArchiveFixture {
protected:
    // Returns a copy of one stream of an archive file. A missing stream gives an empty result, the
    // same as a stream of no bytes, so tests about absence ask HasStream instead.
    Bytes ReadStream(u32 id, u8 stream) {
        HFile file = FileOpenInArchive(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return {};
        u32 bytes = 0;
        void *data = FileLock(file, &bytes);
        // The bytes are copied while the lock is held, since the pointer belongs to the lock that
        // the next line gives up.
        Bytes out((const uint8_t *)data, (const uint8_t *)data + bytes);
        FileUnlock(file, data);
        FileClose(file);
        return out;
    }
    bool HasStream(u32 id, u8 stream) { return FileExists(nullptr, id, stream); }

    // Stores the compressed file as stream 0 and converts it in one call.
    u32 Bloat(u32 id, const Bytes &compressed) {
        // The same bytes are stored and then passed in memory. The null last argument asks for the
        // whole conversion in one call, with no state left for a second one.
        StoreStream(id, MDL_STREAM_COMPRESSED, compressed);
        return MdlBloatFile(id, (u32)compressed.size(), compressed.data(), nullptr);
    }

    // An animation file for `model`: its skeleton with the given sequences,
    // stored compressed (stream 0) and converted (stream 2).
    void StoreAnimationFile(u32 id, const MwModel &model, const std::vector<MwSequence> &sequences,
                            const std::vector<MwEvent> &events, const std::vector<std::u16string> &files = {}) {
        // The copy keeps the model's bones, word12 and word16. The merge compares these with the
        // model's own and turns the file away if they differ, so a test makes a mismatch by
        // changing them in the model it passes in.
        MwModel anim = model;
        anim.geometry.present = false;
        anim.skeleton.sequences = sequences;
        anim.skeleton.events = events;
        // Sound keys name sequences by index, and the sequence list has just been replaced, so the
        // old indices would point at the wrong entries or past the end.
        anim.skeleton.soundKeys.clear();
        anim.skeleton.fileRefs.clear();
        anim.animationFiles = files;
        anim.textureNames.clear();
        const Bytes compressed = MwWriteCompressed(MwQuantise(anim));
        StoreStream(id, MDL_STREAM_COMPRESSED, compressed);
        // The loadable stream comes from the writer and not from the converter, so what a merge
        // test feeds in does not depend on the code it tests.
        StoreStream(id, MDL_STREAM_LOADABLE, MwWriteLoadable(MwQuantise(anim)));
    }

    // The sequences of a converted model's skeleton: {lineage, id, first,
    // end}. The test models have no action points, visibility tracks or
    // cylinders: the sequences follow the bones and the events.
    std::vector<std::array<uint32_t, 4>> Sequences(u32 id) {
        const Bytes image = ReadStream(id, MDL_STREAM_LOADABLE);
        HRiff riff = RiffOpen(0, (u32)image.size(), image.data());
        u32 bytes = 0;
        const u8 *skel = (const u8 *)RiffChunkLock(riff, MDL_CHUNK_SKELETON, &bytes);
        std::vector<std::array<uint32_t, 4>> out;
        if (skel) {
            // Joins two bytes, low byte first, without needing an aligned address; the arrays in
            // the chunk follow each other with no padding.
            auto u16at = [&](size_t at) { return (uint32_t)(skel[at] | skel[at + 1] << 8); };
            uint32_t count, bones;
            memcpy(&count, skel + MDL_SKEL_OFS_SEQUENCES, 4);
            memcpy(&bones, skel + MDL_SKEL_OFS_ANIMATIONS, 4);
            // The records have variable lengths, so the position of the sequences can only be
            // found by walking what precedes them: the header, 16 bytes for each bone, the bones'
            // keys and the events.
            size_t at = MDL_SKEL_HEADER_BYTES + 16 * bones;
            // Each bone has a 6-byte head of three 16-bit counts, then its keys: 16 bytes for
            // those of the first and third kind, 20 for the second. Counts of 2, 1 and 0 make 6 +
            // 32 + 20 = 58 bytes to step over.
            for (uint32_t b = 0; b < bones; ++b)
                at += 6 + 16 * u16at(at) + 20 * u16at(at + 2) + 16 * u16at(at + 4);
            at += 5 * u16at(MDL_SKEL_OFS_EVENTS);
            // A sequence record is 23 bytes. The size test ends the walk at the chunk's end, so a
            // count that is too large yields a short list, which the comparison in the test then
            // reports.
            for (uint32_t i = 0; i < count && at + 23 <= bytes; ++i, at += 23) {
                uint32_t seqId;
                memcpy(&seqId, skel + at + 1, 4);
                // Byte 0 is the lineage, bytes 1 to 4 the id, and bytes 13 and 14 the first event
                // and the one past the last. The two event fields are single bytes, which is why a
                // merge must not exceed 255 events.
                out.push_back({skel[at], seqId, skel[at + 13], skel[at + 14]});
            }
            RiffChunkUnlock(riff, MDL_CHUNK_SKELETON);
        }
        HandleRelease(riff);
        return out;
    }
};

// A model with something in every section the conversion takes (cloths
// aside), with values the codes must carry exactly: rotations on every
// axis, texture coordinates far outside 0..1, skinned groups.
MwModel EverySectionModel(uint32_t seed) {
    // The seed settles the random values and also the variants further down: odd seeds are
    // skinned, multiples of three have bitangents, and the vertex count moves with it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    MwModel m = MwSquareModel(2);
    m.textureNames = {ModelArchiveFixture::Name(900), ModelArchiveFixture::Name(901)};
    m.fileNames = {ModelArchiveFixture::Name(902), ModelArchiveFixture::Name(905)};
    m.binaryMaterialNames = {ModelArchiveFixture::Name(903)};
    m.attachmentNames = {ModelArchiveFixture::Name(904)};
    m.carried = {1, 2, 3, 4, 5};
    MwGeometry &g = m.geometry;
    g.word4 = 4;
    g.word12 = 0x1234;
    g.word20 = 20;
    g.classFlags = 0x1000 | 0x8000;
    g.textureVariant = 3;
    g.skinned = seed % 2;
    g.lights.resize(2);
    g.lights[1].type = 1;
    MwLightAnim anim;
    // Times and values are stored as pairs, and the three tracks have different lengths, so a
    // writer or converter that used one track's count for another would not match.
    anim.colors = {{0.0f, {1, 2, 3}}, {0.5f, {4, 5, 6}}};
    anim.intensities = {{0.25f, 1.0f}, {1.0f, 2.0f}};
    anim.fars = {{0.1f, 3.0f}};
    g.lightAnims.push_back(anim);
    MwMaterial second;
    second.blend = 9;
    second.textures = {MwTexture(), MwTexture()};
    second.textures[1].fileIndex = 1;
    second.textures[1].addressMode = 3;
    g.materials.push_back(second);
    g.lightnings.resize(2);
    g.lightnings[1].sources = 3;
    MwSubmodel big;
    big.material = 1;
    big.flags = 1;
    // Between 40 and 56 vertices, so that the arrays differ in length from seed to seed; seeds 0
    // to 5 give 40 to 45.
    const uint32_t n = 40 + seed % 17;
    for (uint32_t i = 0; i < n; ++i) {
        big.positions.push_back({unit(random) * 100, unit(random) * 100, unit(random)});
        MwVec3 normal = {unit(random), unit(random), unit(random)};
        // The small addend keeps the divisions below finite should the three random parts all be
        // close to 0.
        const float l = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z) + 1e-6f;
        big.normals.push_back({normal.x / l, normal.y / l, normal.z / l});
        // At a right angle to the normal, since x * y - y * x cancels out, but not of unit length
        // when the normal has a z part.
        big.tangents.push_back({normal.y / l, -normal.x / l, 0});
        if (seed % 3 == 0)
            big.bitangents.push_back({0, 0, 1});
    }
    big.texCoords.resize(2);
    for (uint32_t i = 0; i < n; ++i) {
        // i / 10 is an integer division, so the second coordinate steps through whole numbers, 0
        // to 3 for 40 vertices, and leaves 0..1 as soon as i reaches 20.
        big.texCoords[0].push_back({unit(random) * 3, (float)(i / 10)});
        big.texCoords[1].push_back({unit(random), unit(random) * 0.5f + 0.5f});
    }
    // Neighbouring triangles share two vertices, so n vertices give n - 2 triangles and every
    // vertex is used.
    for (uint32_t i = 0; i + 2 < n; ++i)
        big.indices.insert(big.indices.end(), {(uint16_t)i, (uint16_t)(i + 1), (uint16_t)(i + 2)});
    // The three lists have to agree: the group values 1 + 2 + 1 add up to the four entries of
    // groupData, and the runs 10, n - 20 and 10 add up to the n vertices.
    big.groupValues = {1, 2, 1};
    big.groupData = {0, 1, 2, 1};
    big.groupRuns = {10, n - 20, 10};
    big.locked = {{3, 0x11, 0x22}, {7, 0x33, 0x44}};
    g.submodels.push_back(big);
    g.collisionGeosets.push_back({{0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    g.streaks = {-1, 5};
    g.streakEmitters = 2;
    g.visGroups = {{{0, 1}, {1, 0}}, {}};
    MwCloud cloud;
    // These counts have to match the one emitter and the two obstacles added to the geometry just
    // below.
    cloud.emitters = 1;
    cloud.obstacles = 2;
    g.clouds.push_back(cloud);
    g.emitters.resize(1);
    g.obstacles.resize(2);

    MwSkeleton &s = m.skeleton;
    s.flags = 0x2;
    s.word4 = 9;
    s.word12 = 77;
    s.word16 = 78;
    s.classFlags = 0x40;
    s.impostorDistance = 50;
    s.attachPoint = 0x55;
    s.scale = 2.5f;
    s.animWord = 1;
    s.texAnimWord = 3;
    s.cylinders = {{1, 10, 20, -5}, {2, 1, 2, 3}};
    s.bones.resize(3);
    s.bones[0].flags = 2;
    s.bones[1].pivot = {1, 2, 3};
    s.bones[1].flags = 0x40000000u | 1 | (1 << 8);
    // The last time, 90000, does not fit in 16 bits, so a conversion that cut times to a word
    // would be noticed.
    s.bones[1].positions = {{0, {1, 2, 3}}, {100, {4, 5, 6}}, {90000, {7, 8, 9}}};
    std::uniform_real_distribution<float> angle(-2.5f, 2.5f);
    std::uniform_real_distribution<float> pitch(-1.2f, 1.2f);
    int32_t time = 0;
    for (int i = 0; i < 12; ++i) {
        // Euler angles well away from the poles and from -pi and +pi.
        const float a = angle(random) / 2, b = pitch(random) / 2, c = angle(random) / 2;
        // a, b and c are already half angles, as a quaternion needs: a turn of 2.0 radians about x
        // is stored as sin(1.0) = 0.841 in x and cos(1.0) = 0.540 in the last place, which holds
        // the real part throughout this file.
        const std::array<float, 4> qx = {std::sin(a), 0, 0, std::cos(a)};
        const std::array<float, 4> qy = {0, std::sin(b), 0, std::cos(b)};
        const std::array<float, 4> qz = {0, 0, std::sin(c), std::cos(c)};
        // Quaternion product with the real part last. The order of the arguments matters: the
        // right-hand rotation is applied first.
        auto mul = [](const std::array<float, 4> &p, const std::array<float, 4> &q) {
            return std::array<float, 4>{p[3] * q[0] + p[0] * q[3] + p[1] * q[2] - p[2] * q[1],
                                        p[3] * q[1] - p[0] * q[2] + p[1] * q[3] + p[2] * q[0],
                                        p[3] * q[2] + p[0] * q[1] - p[1] * q[0] + p[2] * q[3],
                                        p[3] * q[3] - p[0] * q[0] - p[1] * q[1] - p[2] * q[2]};
        };
        // Turns about x, then y, then z.
        s.bones[2].rotations.push_back({time, mul(mul(qz, qy), qx)});
        // Steps of 1 to 40000, so the times rise strictly and can need long codes.
        time += 1 + (int32_t)(random() % 40000);
    }
    s.bones[2].scales = {{0, {1, 1, 1}}, {5, {2, 2, 2}}};
    s.actionPoints = {{0x64B0B3FA, {1, 2, 3}, 1, 0}};
    MwVisTrack vis;
    vis.gateBit = 3;
    vis.times = {10, 20};
    // The default-made second track has no times. The deformer lists and texture animations below
    // also end in a default entry, so that empty records go through the conversion next to filled
    // ones.
    s.visTracks = {vis, MwVisTrack()};
    s.events = {{50000, 7}, {100000, 9}, {100001, 2}};
    // The fifth and sixth values are a range of events whose end is not included: the first
    // sequence takes events 0 and 1, the third takes event 2. The last two sequences share id 2 on
    // purpose, so that the id alone does not identify a sequence and the sound keys below need a
    // variant as well.
    s.sequences = {{0, 1, 0, 100000, 0, 2, 0, 1.0f}, {0, 2, 0, 50000, 1, 2, 10, 0.5f}, {0, 2, 5, 60000, 2, 3, 0, 2.0f}};
    MwDeformerList deformers;
    deformers.sequenceId = 2;
    deformers.bones = {1, 2};
    s.deformerLists = {deformers, MwDeformerList()};
    MwSoundKey none;
    none.sound = 1;
    none.sequenceIndex = MDL_SOUND_KEY_NO_SEQUENCE;
    MwSoundKey second2;
    second2.sequenceIndex = 2; // the second sequence of id 2: variant 1
    second2.time = 300;
    second2.volume = 0.5f;
    second2.offset[1] = -7;
    MwSoundKey first;
    first.sequenceIndex = 0;
    first.time = 40;
    // The order is deliberately not that of the sequences: the key without a sequence comes first
    // and the key for sequence 0 last.
    s.soundKeys = {none, second2, first};
    s.fileRefs = {{0, 0, 4}, {1, 0, 9}};
    MwTexAnim tex;
    tex.hash = 0xFEED;
    tex.flags = 0x28000000;
    tex.translations = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    tex.scales = {{3, {1, 1, 1}}};
    s.texAnims = {tex, MwTexAnim()};
    // The raw bytes have to match the number of times. Each filled track has two times: 4 bytes a
    // key for the colour and scalar tracks, 1 for the byte track and 16 for the vector track. The
    // scale entry has no keys at all.
    s.colorTracks.push_back({0x11, {0, 5}, std::vector<uint8_t>(8, 0xFF)});
    s.scaleAnims.push_back({0x22, {}, {}});
    s.scalarTracks.push_back({0x33, {0, 5}, std::vector<uint8_t>(8, 0)});
    s.byteTracks.push_back({0x44, {0, 5}, {1, 2}});
    s.vectorTracks.push_back({0x55, {0, 5}, std::vector<uint8_t>(32, 7)});
    // The second time is the largest signed 32-bit value, the upper end of what such a time can
    // hold.
    s.modelEvents = {{30000, 0, 0}, {0x7FFFFFFF, 0, 1}};
    m.shapes = {{1, 0, 0, 0, {1, 2, 3}}, {1, 2, 0, 0, {4, 5, 6}}};
    m.planeSets = {{2, {{0, 0, 1, -1}, {1, 0, 0, 2}}}, {4, {{0, 1, 0, 0}}}};
    return m;
}

TEST_F(ModelBloat, CompressedFileConvertsToTheLoadableWritersBytes) {
    MwModel square = MwSquareModel(2);
    square.textureNames = {Name(900)};
    std::vector<std::pair<std::string, MwModel>> corpus = {{"square", square}};
    // Six seeds cover skinned and plain geometry three times each, and the bitangents at seeds 0
    // and 3.
    for (uint32_t seed = 0; seed < 6; ++seed)
        corpus.push_back({"every section " + std::to_string(seed), EverySectionModel(seed)});
    MwModel geometryOnly = EverySectionModel(7);
    geometryOnly.skeleton.present = false;
    corpus.push_back({"no skeleton", geometryOnly});
    MwModel skeletonOnly = EverySectionModel(8);
    skeletonOnly.geometry.present = false;
    corpus.push_back({"no geometry", skeletonOnly});
    MwModel nothing;
    nothing.geometry.present = false;
    nothing.skeleton.present = false;
    corpus.push_back({"nothing", nothing});
    // Turns by a half and a quarter about each axis, where an angle lies on
    // the wrap between the first and the last angle word.
    MwModel turns = square;
    // The sine and cosine of 45 degrees, the half angle of a quarter turn.
    const float h = std::sqrt(0.5f);
    // The list holds the identity with both signs, half turns about x, y and z, quarter turns
    // about the same axes, one of them with a negative real part, and last a half turn about the
    // diagonal between x and y.
    turns.skeleton.bones[0].rotations = {{0, {0, 0, 0, 1}},   {10, {1, 0, 0, 0}}, {20, {0, 1, 0, 0}},
                                         {30, {0, 0, 1, 0}},  {40, {0, 0, 0, -1}}, {50, {h, 0, 0, h}},
                                         {60, {0, h, 0, -h}}, {70, {0, 0, h, h}},  {80, {h, h, 0, 0}}};
    corpus.push_back({"half turns", turns});

    // Raised before each use, so every entry gets an archive file of its own and cannot pass on
    // the output of an earlier one.
    u32 id = 1000;
    for (const auto &entry : corpus) {
        // Both writers start from the quantised values, ones the compact codes can carry exactly.
        // With raw floats the loadable writer would keep digits that the compressed file has lost,
        // and a comparison byte by byte would fail.
        const MwModel model = MwQuantise(entry.second);
        // The log counts below are meant for this entry alone.
        Logged().clear();
        EXPECT_EQ(Bloat(++id, MwWriteCompressed(model)), 1u) << entry.first;
        const Bytes loadable = ReadStream(id, MDL_STREAM_LOADABLE);
        const Bytes collision = ReadStream(id, MDL_STREAM_COLLISION);
        EXPECT_TRUE(loadable == MwWriteLoadable(model)) << entry.first;
        EXPECT_TRUE(collision == MwWriteCollision(model)) << entry.first;
        EXPECT_EQ(LogCount(u"failed"), 0u) << entry.first;
        // The converted model loads.
        if (model.geometry.present && model.skeleton.present) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(id, name);
            CModelGeom *g = nullptr;
            CModelSkel *s = nullptr;
            ModelLoadFile(name, &g, &s, nullptr);
            ASSERT_TRUE(g && s);
            EXPECT_EQ(LogCount(u"load failed"), 0u) << entry.first;
        }
    }
    // The quantised description is a fixed point: quantising again changes
    // nothing the files hold.
    const MwModel once = MwQuantise(EverySectionModel(3));
    EXPECT_TRUE(MwWriteCompressed(MwQuantise(once)) == MwWriteCompressed(once));
}

TEST_F(ModelBloat, EmptyShortAndForeignChunks) {
    // No 3000 and no 3001: 4012 {1, 0, 0}; stream 2 holds only the header.
    MwModel nothing;
    // Both parts are switched off by their flags, so neither chunk is written at all, which
    // differs from the chunks of 4 bytes further down.
    nothing.geometry.present = false;
    nothing.skeleton.present = false;
    ASSERT_EQ(Bloat(1100, MwWriteCompressed(nothing)), 1u);
    EXPECT_EQ(ReadStream(1100, MDL_STREAM_LOADABLE).size(), 5u);
    // Chunks of 4 bytes (geometry, skeleton, planes) and a shape chunk below 8
    // bytes convert to nothing and are no failure.
    const Bytes four = {1, 2, 3, 4};
    ASSERT_EQ(Bloat(1101, MwWriteContainer(2, {{3000, four}, {3001, four}, {3007, four}, {3002, {2, 0, 0, 0, 0}}})), 1u);
    EXPECT_EQ(ReadStream(1101, MDL_STREAM_LOADABLE).size(), 5u);
    // The collision stream has to equal the one for a model with no shapes and no plane sets, so
    // the short chunks leave no trace there.
    EXPECT_TRUE(ReadStream(1101, MDL_STREAM_COLLISION) == MwWriteCollision(nothing));
    // Not a model container: nothing is written, and that is no failure.
    const Bytes map = MwWriteContainer(3, {{3000, four}});
    EXPECT_EQ(Bloat(1102, map), 1u);
    EXPECT_FALSE(HasStream(1102, MDL_STREAM_LOADABLE));
    // Three bytes cannot hold even the container's header, which takes five. That is treated like
    // a foreign file, with a result of 1 and no output.
    EXPECT_EQ(Bloat(1103, {1, 2, 3}), 1u);
    EXPECT_FALSE(HasStream(1103, MDL_STREAM_LOADABLE));
}

// One chunk bent at a time: that chunk alone fails, with its report line and
// checksum, and is absent; the others still convert.
TEST_F(ModelBloat, AFailedChunkIsLeftOutAndReported) {
    // An intact model, so each case differs from a convertible file in its one bent chunk.
    const MwModel model = MwQuantise(EverySectionModel(1));
    const Bytes geometry = MwWriteCompressedGeometry(model);
    const Bytes skeleton = MwWriteCompressedSkeleton(model);
    // Takes the bytes by value, so the original chunk stays intact for the other cases, and
    // overwrites four bytes at the given offset.
    auto with = [](Bytes bytes, size_t at, uint32_t value) {
        memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    const struct {
        const char *what;
        uint32_t chunk;
        Bytes bytes;
        // The chunk that must be missing from the output: a bent 3000 is checked as a missing
        // 4000, a bent 3002 as a missing 4004.
        uint32_t absent;
    } cases[] = {
        {"geometry one byte short", 3000, Bytes(geometry.begin(), geometry.end() - 1), 4000},
        {"geometry one byte over", 3000, [&] { Bytes b = geometry; b.push_back(0); return b; }(), 4000},
        {"geometry header only", 3000, Bytes(geometry.begin(), geometry.begin() + 20), 4000},
        {"five lights", 3000, with(geometry, 48, 5), 4000},
        {"cloth section over other sections", 3000, with(geometry, 8, MDL_GEOM_SECTION_CLOTHS), 4000},
        {"skeleton one byte short", 3001, Bytes(skeleton.begin(), skeleton.end() - 1), 4001},
        {"no sequences", 3001, with(skeleton, MDL_SKEL_OFS_SEQUENCES, 0), 4001},
        {"texture names without their tag", 3003, {2, 0, 0, 0, 0, 0}, 4005},
        {"texture names of 3 bytes", 3003, {1, 0, 0}, 4005},
        {"shapes of version 3", 3002, {3, 0, 0, 0, 0, 0, 0, 0}, 4004},
        {"shapes running past the end", 3002, {2, 0, 0, 0, 1, 0, 0, 0, 1}, 4004},
        {"no plane sets", 3007, {1, 0, 0, 0, 0, 0, 0, 0}, 4011},
        {"plane set of kind 5", 3007, {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, 4011},
    };
    u32 id = 1200;
    for (const auto &c : cases) {
        // Every case starts with a good geometry and a good skeleton. A case for one of these two
        // replaces it; a case for another chunk type is added behind them.
        std::vector<std::pair<uint32_t, Bytes>> chunks = {{3000, geometry}, {3001, skeleton}};
        bool replaced = false;
        for (auto &chunk : chunks)
            if (chunk.first == c.chunk) {
                chunk.second = c.bytes;
                replaced = true;
            }
        if (!replaced)
            chunks.push_back({c.chunk, c.bytes});
        Logged().clear();
        // One failed chunk makes the whole result 0, although the streams are still written with
        // what did convert.
        EXPECT_EQ(Bloat(++id, MwWriteContainer(2, chunks)), 0u) << c.what;
        const std::string line = "Model Decomp failed on '" + [&] {
            char text[16];
            // With # the 0x prefix counts towards the width of 8, so six digits follow it: the
            // first case, id 1201, reads 0x0004b1.
            snprintf(text, sizeof(text), "%#08x", id);
            return std::string(text);
        }() + "' chunk " + std::to_string(c.chunk) + " size " + std::to_string(c.bytes.size());
        EXPECT_EQ(LogCount(std::u16string(line.begin(), line.end())), 1u) << c.what;
        EXPECT_EQ(LogCount(u"checksum "), 1u) << c.what;
        // Shapes (4004) and plane sets (4011) belong to the collision stream; geometry, skeleton
        // and texture names belong to the loadable one. Looking in the wrong stream would make the
        // absence check pass for no reason.
        const Bytes image = ReadStream(id, c.absent >= 4004 && c.absent != 4005 ? MDL_STREAM_COLLISION : MDL_STREAM_LOADABLE);
        HRiff riff = RiffOpen(0, (u32)image.size(), image.data());
        u32 bytes = 0;
        EXPECT_EQ(RiffChunkLock(riff, c.absent, &bytes), nullptr) << c.what;
        // Picks a chunk the case did not touch: the skeleton when the geometry is bent, and the
        // geometry otherwise.
        const u32 other = c.chunk == 3000 ? MDL_CHUNK_SKELETON : MDL_CHUNK_GEOMETRY;
        const Bytes loadable = ReadStream(id, MDL_STREAM_LOADABLE);
        HRiff full = RiffOpen(0, (u32)loadable.size(), loadable.data());
        EXPECT_NE(RiffChunkLock(full, other, &bytes), nullptr) << "the other chunks convert: " << c.what;
        RiffChunkUnlock(full, other);
        HandleRelease(full);
        HandleRelease(riff);
    }
}

TEST_F(ModelBloat, SoundKeysResolveAgainstTheSequences) {
    // Quantising also puts the sound keys in order: the key for sequence 0, last in the
    // description, is the one removed from the front of the list further down.
    MwModel model = MwQuantise(EverySectionModel(2));
    // A key for a sequence id the skeleton does not have is dropped; the
    // writer cannot describe one, so it is patched into the compressed bytes.
    Bytes skeleton = MwWriteCompressedSkeleton(model);
    const uint32_t missing = 42;
    bool patched = false;
    // Moves byte by byte because the arrays before the keys have lengths of any kind, so a key
    // need not start at a multiple of four.
    for (size_t at = 0; at + 4 <= skeleton.size() && !patched; ++at) {
        // The key of sequence index 0 (id 1, time 40).
        const uint32_t pattern[2] = {40, 1};
        if (!memcmp(skeleton.data() + at, pattern, 8)) {
            // The compressed key stores its time and then the sequence id. Only the id is
            // replaced; the variant after it stays 0, which gives the 42:0 in the log line.
            memcpy(skeleton.data() + at + 4, &missing, 4);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    Logged().clear();
    // Dropping a key is logged but is no failure, so the result is still 1.
    ASSERT_EQ(Bloat(1300, MwWriteContainer(2, {{3001, skeleton}})), 1u);
    EXPECT_EQ(LogCount(u"Sound effect missing sequence 42:0"), 1u);
    // What remains equals the writer's skeleton without that key.
    model.skeleton.soundKeys.erase(model.skeleton.soundKeys.begin());
    MwModel expected = model;
    // The container above holds the skeleton chunk alone, so the expected model must lose
    // everything that other chunks would have supplied.
    expected.geometry.present = false;
    expected.textureNames.clear();
    expected.fileNames.clear();
    expected.binaryMaterialNames.clear();
    expected.attachmentNames.clear();
    expected.carried.clear();
    const Bytes image = ReadStream(1300, MDL_STREAM_LOADABLE);
    EXPECT_TRUE(image == MwWriteLoadable(expected));
}

TEST_F(ModelBloat, TwoCallFormAndInterfaceImages) {
    MwModel model = MwQuantise(MwSquareModel(2));
    // Type 2: the first call finishes and frees the state.
    Bytes compressed = MwWriteCompressed(model);
    StoreStream(1400, MDL_STREAM_COMPRESSED, compressed);
    // Has to be null before a first call; a pointer left in it is what marks the next call as the
    // second one.
    void *state = nullptr;
    EXPECT_EQ(MdlBloatFile(1400, (u32)compressed.size(), compressed.data(), &state), 1u);
    EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(HasStream(1400, MDL_STREAM_LOADABLE));

    // Type 5: the first call converts and keeps the state, the second writes
    // the images and frees it.
    model.type = 5;
    model.uiImage = {1, 0, 0, 0, 9, 9, 9, 9, 1, 0, 0, 0, 16, 0, 0, 0, 0xAB};
    model.uiImage2 = {7, 7, 7};
    compressed = MwWriteCompressed(model);
    StoreStream(1401, MDL_STREAM_COMPRESSED, compressed);
    // The conversion itself is complete after this call: the loadable stream is already there, and
    // only the images wait for the second call.
    EXPECT_EQ(MdlBloatFile(1401, (u32)compressed.size(), compressed.data(), &state), 1u);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(ReadStream(1401, MDL_STREAM_LOADABLE) == MwWriteLoadable(model));
    EXPECT_FALSE(HasStream(1401, MDL_STREAM_UI_IMAGE));
    // The same arguments as before, apart from the state, which now holds what the first call
    // left.
    EXPECT_EQ(MdlBloatFile(1401, (u32)compressed.size(), compressed.data(), &state), 1u);
    EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(ReadStream(1401, MDL_STREAM_UI_IMAGE) == model.uiImage);
    EXPECT_TRUE(ReadStream(1401, MDL_STREAM_UI_IMAGE2) == model.uiImage2);

    // One call does everything; the images alone from a stored file.
    StoreStream(1402, MDL_STREAM_COMPRESSED, compressed);
    EXPECT_EQ(MdlBloatFile(1402, (u32)compressed.size(), compressed.data(), nullptr), 1u);
    EXPECT_TRUE(ReadStream(1402, MDL_STREAM_UI_IMAGE2) == model.uiImage2);
    StoreStream(1403, MDL_STREAM_COMPRESSED, compressed);
    // Takes nothing but the id and reads the compressed bytes from the stored stream. It writes
    // the images without converting the model, so no loadable stream appears.
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(1403), 1u);
    EXPECT_TRUE(ReadStream(1403, MDL_STREAM_UI_IMAGE) == model.uiImage);
    EXPECT_FALSE(HasStream(1403, MDL_STREAM_LOADABLE));
    EXPECT_EQ(IMdlDecompUnpackUiImpostor(1404), 0u) << "no stored file";
}

// A model with interface images that only the loader converts (an item's
// model combined into a figure) is converted whole: its images are there
// and no half-done conversion keeps its streams open (the archive closes
// at the end of the test).
TEST_F(ModelBloat, TheLoaderConvertsAFileWithInterfaceImagesWhole) {
    MwModel model = MwQuantise(MwSquareModel(2));
    model.textureNames = {Name(1406)};
    model.type = 5;
    model.uiImage = {1, 2, 3, 4};
    model.uiImage2 = {5, 6};
    // Stored but not converted here: creating the model has to find the compressed stream and
    // convert it on its own.
    StoreStream(1405, MDL_STREAM_COMPRESSED, MwWriteCompressed(model));
    // Drops what earlier tests may have left in the model system. The same call after the release
    // clears this test's model before its streams are read.
    IModelResetForTests();
    const MathVec3 at = {0, 0, 0};
    HModel created = ModelCreate(Name(1405).c_str(), &at);
    EXPECT_TRUE(ModelIsBuilt(created));
    HandleRelease(created);
    IModelResetForTests();
    EXPECT_TRUE(ReadStream(1405, MDL_STREAM_UI_IMAGE) == model.uiImage);
    EXPECT_TRUE(ReadStream(1405, MDL_STREAM_UI_IMAGE2) == model.uiImage2);
}

// --- Animation files ------------------------------------------------------------

MwModel AnimatedBase() {
    MwModel m = MwSquareModel(2);
    // word12 and word16 are what the merge compares as the model signature and the vis signature.
    // Animation files made from this base carry the same two values and so pass.
    m.skeleton.word12 = 0x5150;
    m.skeleton.word16 = 0x5151;
    m.skeleton.bones.resize(2);
    m.skeleton.events = {{10, 1}, {20, 2}};
    // One event for each sequence: id 3 has event 0, id 7 has event 1. The ranges have to be
    // renumbered as soon as another sequence is sorted in between.
    m.skeleton.sequences = {{0, 3, 0, 100, 0, 1, 0, 1.0f}, {0, 7, 0, 200, 1, 2, 0, 1.0f}};
    return m;
}

TEST_F(ModelBloat, AnimationFilesMergeEarliestWins) {
    MwModel model = AnimatedBase();
    // File A (2001) defines 7 twice and 9; file B (2002) defines 7 and 5 and
    // lists file C (2003) with 11; the model's own 7 wins over all of them.
    StoreAnimationFile(2001, model, {{0, 7, 0, 10, 0, 1}, {0, 7, 0, 20, 1, 2}, {0, 9, 0, 30, 0, 2}},
                       {{1, 11}, {2, 12}});
    // No event range is given, so it is 0 to 0, an empty one. The file appears in no list of the
    // model itself and is reached through file B alone.
    StoreAnimationFile(2003, model, {{0, 11, 0, 40}}, {});
    StoreAnimationFile(2002, model, {{0, 5, 0, 50, 0, 1}, {0, 7, 0, 60}}, {{5, 15}}, {Name(2003)});
    // Being earlier in this list decides who wins: A comes before B, and the model comes before
    // both.
    model.animationFiles = {Name(2001), Name(2002)};
    model.skeleton.soundKeys = {};
    Logged().clear();
    ASSERT_EQ(Bloat(2000, MwWriteCompressed(MwQuantise(model))), 1u);
    EXPECT_EQ(LogCount(u"failed"), 0u);
    // Sorted by id; lineage = position in the merge list (model 0, A 1, B 2,
    // C 3); event ranges renumbered into the merged events.
    const std::vector<std::array<uint32_t, 4>> expected = {
        {0, 3, 0, 1}, {2, 5, 1, 2}, {0, 7, 2, 3}, {1, 9, 3, 5}, {3, 11, 5, 5}};
    // Events are gathered in the sorted order of the sequences. Id 3 takes one event (0..1), id 5
    // from B one (1..2), the model's 7 one (2..3), id 9 from A both of A's events (3..5), and id
    // 11 has none, so its range is 5..5. The sequences of id 7 in A and B lost to the model and
    // bring no events with them.
    EXPECT_EQ(Sequences(2000), expected);
    // The lineage lists the merged files in merge order.
    const Bytes image = ReadStream(2000, MDL_STREAM_LOADABLE);
    HRiff riff = RiffOpen(0, (u32)image.size(), image.data());
    u32 bytes = 0;
    const u8 *lineage = (const u8 *)RiffChunkLock(riff, MDL_CHUNK_LINEAGE, &bytes);
    ASSERT_NE(lineage, nullptr);
    // The model's own name is not listed, so lineage 1 in a sequence is the first name here. File
    // C comes last because it was found through B.
    EXPECT_EQ(Bytes(lineage, lineage + bytes), MwWriteNames({Name(2001), Name(2002), Name(2003)}));
    RiffChunkUnlock(riff, MDL_CHUNK_LINEAGE);
    HandleRelease(riff);
}

TEST_F(ModelBloat, AnimationFilesThatCannotMergeAreSkipped) {
    MwModel model = AnimatedBase();
    MwModel other = model;
    // Each of the three files below differs from the model in exactly one of the compared values,
    // so each log line can be traced to one file.
    other.skeleton.word12 = 1;
    StoreAnimationFile(2101, other, {{0, 9, 0, 10}}, {});
    MwModel bones = model;
    bones.skeleton.bones.resize(3);
    StoreAnimationFile(2102, bones, {{0, 9, 0, 10}}, {});
    MwModel vis = model;
    vis.skeleton.word16 = 1;
    StoreAnimationFile(2103, vis, {{0, 9, 0, 10}}, {});
    // 2104 lists itself and 2105, which lists 2104 back: each is merged once
    // on a path, never endlessly.
    StoreAnimationFile(2104, model, {{0, 20, 0, 10}}, {}, {Name(2104), Name(2105)});
    StoreAnimationFile(2105, model, {{0, 21, 0, 10}}, {}, {Name(2104)});
    // The eight entries are a file that is not stored (2100 is 0x834, as in the log line), the
    // three mismatches, three names that are disk paths and not archive ids, and one file that
    // fits.
    model.animationFiles = {Name(2100), Name(2101), Name(2102), Name(2103), u"C:\\anim.mdl", u"../anim.mdl",
                            u"anim.mdl", Name(2104)};
    Logged().clear();
    // Files that cannot merge are skipped, and the model still converts with a result of 1.
    ASSERT_EQ(Bloat(2110, MwWriteCompressed(MwQuantise(model))), 1u);
    EXPECT_EQ(LogCount(u"MdlBloat: unable to find anim file 0x834"), 1u);
    EXPECT_EQ(LogCount(u"MdlBloat: Model signatures differ"), 1u);
    EXPECT_EQ(LogCount(u"MdlBloat: Animation counts differ"), 1u);
    EXPECT_EQ(LogCount(u"MdlBloat: Vis signatures differ"), 1u);
    EXPECT_EQ(LogCount(u"failed to combine skeleton"), 4u + 3u + 2u) << "four archive files, three disk paths, "
                                                                         "and the two files already on their path";
    const std::vector<std::array<uint32_t, 4>> expected = {{0, 3, 0, 1}, {0, 7, 1, 2}, {1, 20, 2, 2}, {2, 21, 2, 2}};
    // Lineage counts merged files and not places in the model's list: 2104 is the eighth entry and
    // still gets 1, and 2105, reached through it, gets 2.
    EXPECT_EQ(Sequences(2110), expected);
}

TEST_F(ModelBloat, MergeLimitsFailTheSkeleton) {
    // More than 255 merged events: the event indices of the merged sequences
    // would wrap.
    MwModel model = AnimatedBase();
    // Each file passes by itself with 200 events. Only together, 2 + 200 + 200 = 402, do they go
    // over 255.
    std::vector<MwEvent> events(200);
    for (uint32_t i = 0; i < events.size(); ++i)
        events[i] = {i, 1};
    StoreAnimationFile(2201, model, {{0, 40, 0, 10, 0, 200}}, events);
    StoreAnimationFile(2202, model, {{0, 41, 0, 10, 0, 200}}, events);
    model.animationFiles = {Name(2201), Name(2202)};
    Logged().clear();
    EXPECT_EQ(Bloat(2200, MwWriteCompressed(MwQuantise(model))), 0u);
    EXPECT_EQ(LogCount(u"Model Decomp failed on '0x000898' chunk 3001"), 1u);
    // The whole skeleton chunk is left out, and not cut down to what fits, so the helper finds no
    // sequences.
    EXPECT_TRUE(Sequences(2200).empty());

    // More than 255 merged files: the lineage index is a byte.
    model = AnimatedBase();
    StoreAnimationFile(2203, model, {{0, 40, 0, 10}}, {});
    // The same file 256 times: repeats count towards the limit even though its sequence is taken
    // just once. The model is lineage 0, which leaves 1 to 255 for files.
    model.animationFiles.assign(256, Name(2203));
    Logged().clear();
    EXPECT_EQ(Bloat(2204, MwWriteCompressed(MwQuantise(model))), 0u);
    EXPECT_EQ(LogCount(u"chunk 3001"), 1u);
    model.animationFiles.resize(255);
    EXPECT_EQ(Bloat(2205, MwWriteCompressed(MwQuantise(model))), 1u) << "255 files merge";
}

// Levels of detail: the error targets of the geometry header reduce a
// curved grid; the stored lists hold fewer triangles over the same vertices.
TEST_F(ModelBloat, LevelsOfDetailFromTheErrorTargets) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(900)};
    MwSubmodel &s = model.geometry.submodels[0];
    // 16 by 16 squares make 17 * 17 = 289 vertices, 512 triangles and 1536 indices.
    const uint32_t n = 16;
    s.positions.clear();
    s.normals.clear();
    s.texCoords = {{}};
    s.indices.clear();
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            const float fx = (float)x / n, fy = (float)y / n;
            s.positions.push_back({fx * 10, fy * 10, 0.5f * std::sin(fx * 3) * std::cos(fy * 2)});
            s.normals.push_back({0, 0, 1});
            s.texCoords[0].push_back({fx, fy});
        }
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // The corners of one square, with rows 17 vertices apart: the first square is 0, 1, 17
            // and 18, cut into the triangles 0, 1, 17 and 17, 1, 18.
            const uint16_t a = (uint16_t)(y * (n + 1) + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1),
                           d = (uint16_t)(c + 1);
            s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
        }
    // The reference s points into the old model and must not be used after this assignment.
    model = MwQuantise(model);
    Bytes geometry = MwWriteCompressedGeometry(model);
    const float errors[2] = {0.1f, 0.3f};
    // Writes both error targets at once; the second float directly follows the first in the
    // header.
    memcpy(geometry.data() + MDL_GEOM_OFS_LOD1_ERROR, errors, 8);
    // Fixed distances, valid only for this simple model: the header, 17 bytes of material data and
    // then 4 bytes into the submodel. Another section in front of the submodels would move the
    // flags and this patch would damage something else.
    const size_t flagsAt = MDL_COMP_GEOM_HEADER_BYTES + 8 + 9 + 4;
    uint32_t flags;
    memcpy(&flags, geometry.data() + flagsAt, 4);
    // The targets alone are not enough; the two flags that rule out the reduced levels have to be
    // cleared as well.
    flags &= ~(MDL_COMP_SUBMODEL_NO_LOD1 | MDL_COMP_SUBMODEL_NO_LOD2);
    memcpy(geometry.data() + flagsAt, &flags, 4);
    // The names chunk begins with a four-byte tag of 1 before the list itself; without it the
    // chunk is rejected.
    Bytes names = {1, 0, 0, 0};
    const Bytes list = MwWriteNames(model.textureNames);
    names.insert(names.end(), list.begin(), list.end());
    ASSERT_EQ(Bloat(1600, MwWriteContainer(2, {{3000, geometry}, {3001, MwWriteCompressedSkeleton(model)}, {3003, names}})),
              1u);
    CModelGeom *g = nullptr;
    CModelSkel *sk = nullptr;
    ModelLoadFile(Name(1600).c_str(), &g, &sk, nullptr);
    ASSERT_TRUE(g && sk);
    ASSERT_EQ(g->m_submodels.m_count, 1u);
    const ModelSubmodel &sub = g->m_submodels[0];
    const uint32_t full = sub.indexCount[0];
    EXPECT_EQ(full, 6 * n * n);
    // More than a tenth of the triangles has to go, so a reducer that hardly does anything is
    // caught too.
    EXPECT_LT(sub.indexCount[1], 0.9 * full);
    EXPECT_LT(sub.indexCount[2], sub.indexCount[1]) << "the larger error reduces further";
    for (uint32_t level = 1; level < 3; ++level) {
        EXPECT_EQ(sub.indexCount[level] % 3, 0u);
        // All levels index one vertex array, so an index in a reduced list is held to the same
        // limit as one in the full list.
        for (uint32_t i = 0; i < sub.indexCount[level]; ++i) {
            uint16_t index;
            memcpy(&index, (const u8 *)sub.indices[level] + 2 * i, 2);
            ASSERT_LT(index, sub.vertexCount);
        }
    }
    // The same file without levels of detail: both lists are the full one.
    ASSERT_EQ(Bloat(1601, MwWriteCompressed(model)), 1u);
    // With the model's own targets and flags the output must match the writer, which shows that
    // the shorter lists above came from the patched values.
    EXPECT_TRUE(ReadStream(1601, MDL_STREAM_LOADABLE) == MwWriteLoadable(model));
}

// A dense grid of 31,250 triangles (93,750 indices) whose points lie closer
// than the weld tolerance: the reducer keeps nearly all of it, so both
// reduced lists exceed the level-of-detail index limit. Lists that reduced
// too little are not stored, so the model converts with its full list at
// every level instead of failing.
TEST_F(ModelBloat, LargeDenseModelConvertsWithItsFullList) {
    MwModel model = MwSquareModel(2);
    model.textureNames = {Name(900)};
    MwSubmodel &s = model.geometry.submodels[0];
    // 126 * 126 = 15876 vertices, so the 16-bit indices still reach each of them, the last one
    // being 15875.
    const uint32_t n = 125;
    s.positions.clear();
    s.normals.clear();
    s.texCoords = {{}};
    s.indices.clear();
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x) {
            const float fx = (float)x / n, fy = (float)y / n;
            s.positions.push_back({fx * 10, fy * 10, 0.5f * std::sin(fx * 7) * std::cos(fy * 5)});
            s.normals.push_back({0, 0, 1});
            s.texCoords[0].push_back({fx, fy});
        }
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint16_t a = (uint16_t)(y * (n + 1) + x), b = (uint16_t)(a + 1), c = (uint16_t)(a + n + 1),
                           d = (uint16_t)(c + 1);
            s.indices.insert(s.indices.end(), {a, b, c, c, b, d});
        }
    model = MwQuantise(model);
    // Set after quantising and passed through the compressed writer, unlike the previous test,
    // which patches the bytes.
    model.geometry.lodErrors[0] = 0.1f;
    model.geometry.lodErrors[1] = 0.3f;
    ASSERT_EQ(Bloat(1610, MwWriteCompressed(model)), 1u);
    CModelGeom *g = nullptr;
    CModelSkel *sk = nullptr;
    ModelLoadFile(Name(1610).c_str(), &g, &sk, nullptr);
    ASSERT_TRUE(g && sk);
    ASSERT_EQ(g->m_submodels.m_count, 1u);
    const ModelSubmodel &sub = g->m_submodels[0];
    // 93750 does not fit in 16 bits, so this also checks that the count is not cut short on the
    // way.
    EXPECT_EQ(sub.indexCount[0], 6 * n * n);
    for (uint32_t level = 1; level < 3; ++level)
        EXPECT_EQ(sub.indexCount[level], sub.indexCount[0]) << level;
}

// --- Cloths ----------------------------------------------------------------------

struct ClothDesc {
    std::vector<std::array<float, 3>> positions;
    std::vector<uint16_t> indices;
    // The first so many vertices are the locked ones; there is no separate list of them.
    uint16_t locked = 1;
    // Any value but 0 here adds constraints across shared edges, between the corners facing each
    // other.
    uint8_t bend = 0;
    uint8_t flags = 0;
    // Vertex and weight, where 255 stands for 1.0. Only unlocked vertices may appear.
    std::vector<std::pair<uint16_t, uint8_t>> weights;
};

// A compressed cloth record without texture coordinates, with one A and one
// B word, a per-vertex value for each locked vertex and one 36-byte record.
Bytes ClothRecord(const ClothDesc &c) {
    Bytes out;
    // Appends raw bytes in the machine's own order and without padding, so the order of the calls
    // below is the layout of the record. The part up to the weight count is 31 bytes.
    auto put = [&out](const void *p, size_t n) { out.insert(out.end(), (const uint8_t *)p, (const uint8_t *)p + n); };
    const uint32_t words[3] = {1, 1, 0}; // A, B, material
    put(words, 12);
    out.push_back(c.flags);
    const float carried = 2.5f;
    put(&carried, 4);
    out.push_back(9);
    out.push_back(c.bend);
    out.push_back(0);
    const uint16_t v = (uint16_t)c.positions.size();
    put(&v, 2);
    const uint32_t i = (uint32_t)c.indices.size();
    put(&i, 4);
    put(&c.locked, 2);
    out.push_back(1);
    const uint16_t w = (uint16_t)c.weights.size();
    put(&w, 2);
    const uint32_t a = 0xA, b = 0xB;
    put(&a, 4);
    put(&b, 4);
    // Follows the locked count as it is given, so a count larger than the number of vertices still
    // makes a record that is complete in itself.
    for (uint32_t k = 0; k < c.locked; ++k)
        put(&k, 4);
    for (const auto &p : c.positions)
        put(p.data(), 12);
    put(c.indices.data(), 2 * c.indices.size());
    out.insert(out.end(), 36, 0x36);
    for (const auto &weight : c.weights) {
        put(&weight.first, 2);
        out.push_back(weight.second);
    }
    return out;
}

// A unit square cut along the edge from 1 to 2, which leaves 0 and 3 as the far corners. It
// converts as it stands; the tests then change one thing at a time.
ClothDesc Strip() {
    ClothDesc c;
    c.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    c.indices = {0, 1, 2, 2, 1, 3};
    return c;
}

// A loadable cloth record taken apart.
struct ClothOut {
    uint32_t ok;
    uint8_t flags;
    uint16_t weightCount, constraints, reduced, reducedVertices;
    std::vector<std::pair<uint16_t, uint16_t>> pairs, reducedPairs;
    std::vector<float> weights;
    std::vector<std::array<float, 3>> positions;
    std::vector<uint32_t> perVertex;
    std::vector<uint16_t> indices, reducedIndices;
    std::vector<std::array<float, 3>> transitionWeights;
    std::vector<std::array<uint16_t, 3>> transitionCorners;
    size_t bytes; // of the whole record
};

// Copies count elements out of the record and moves the position past them, so a run of calls
// follows the order of the arrays. Nothing is copied for a count of 0, where data() may be null.
template <class T>
std::vector<T> Take(const u8 *&at, size_t count) {
    std::vector<T> out(count);
    if (count)
        memcpy((void *)out.data(), at, sizeof(T) * count);
    at += sizeof(T) * count;
    return out;
}

// Follows the record's own counts without testing for an end, so it is meant for records that a
// conversion has produced. The arrays have no offsets of their own, and each one has to be read or
// stepped over in order.
ClothOut ParseCloth(const u8 *h) {
    ClothOut r = {};
    r.ok = 1;
    r.flags = h[MDL_CLOTH_OFS_FLAGS];
    memcpy(&r.weightCount, h + MDL_CLOTH_OFS_WEIGHTS, 2);
    memcpy(&r.constraints, h + MDL_CLOTH_OFS_CONSTRAINTS, 2);
    memcpy(&r.reduced, h + MDL_CLOTH_OFS_CONSTRAINTS_REDUCED, 2);
    memcpy(&r.reducedVertices, h + MDL_CLOTH_OFS_REDUCED_VERTICES, 2);
    uint32_t a, b, i, k, i1;
    uint16_t v;
    memcpy(&a, h + MDL_CLOTH_OFS_GROUPS, 4);
    memcpy(&b, h + MDL_CLOTH_OFS_TRANSFORMS, 4);
    memcpy(&v, h + MDL_CLOTH_OFS_VERTICES, 2);
    memcpy(&i, h + MDL_CLOTH_OFS_INDICES, 4);
    memcpy(&k, h + MDL_CLOTH_OFS_LOCKED, 4);
    memcpy(&i1, h + MDL_CLOTH_OFS_REDUCED_INDICES, 4);
    uint32_t anchors;
    memcpy(&anchors, h + MDL_CLOTH_OFS_ANCHORS, 4);
    const uint32_t sets = h[MDL_CLOTH_OFS_TEX_SETS];
    const u8 *at = h + MDL_CLOTH_HEADER_BYTES + 4 * (a + b);
    // With the soft-lock flag there is a value for every vertex, otherwise just for the locked
    // ones. Using the wrong count here would shift everything that follows.
    r.perVertex = Take<uint32_t>(at, (r.flags & MDL_CLOTH_SOFT_LOCKS) ? v : k);
    for (uint32_t n = 0; n < v; ++n) {
        std::array<float, 3> p;
        memcpy(p.data(), at, 12);
        r.positions.push_back(p);
        // Positions and texture coordinates are interleaved: 12 bytes, then 8 for each texture
        // set, so 20 bytes per vertex with one set.
        at += 12 + 8 * sets;
    }
    r.indices = Take<uint16_t>(at, i);
    at += MDL_CLOTH_ANCHOR_BYTES * anchors;
    r.weights = Take<float>(at, r.weightCount);
    const std::vector<uint16_t> pairs = Take<uint16_t>(at, 2 * r.constraints);
    for (size_t c = 0; c < r.constraints; ++c)
        r.pairs.push_back({pairs[2 * c], pairs[2 * c + 1]});
    // Four more bytes for each constraint follow the pairs; they are stepped over and not checked.
    // The reduced pairs are followed by the same.
    at += 4 * r.constraints;
    const std::vector<uint16_t> reducedPairs = Take<uint16_t>(at, 2 * r.reduced);
    for (size_t c = 0; c < r.reduced; ++c)
        r.reducedPairs.push_back({reducedPairs[2 * c], reducedPairs[2 * c + 1]});
    at += 4 * r.reduced;
    r.reducedIndices = Take<uint16_t>(at, i1);
    // One transition for each vertex that the reduced mesh drops, and none when the record has no
    // reduced level.
    const size_t transitions = (r.flags & MDL_CLOTH_NO_REDUCED) ? 0 : v - r.reducedVertices;
    r.transitionWeights = Take<std::array<float, 3>>(at, transitions);
    r.transitionCorners = Take<std::array<uint16_t, 3>>(at, transitions);
    r.bytes = (size_t)(at - h);
    return r;
}

ClothOut Decode(const Bytes &record) {
    CArray<u8> out;
    const u8 *cursor = record.data();
    ClothOut r = {};
    r.ok = MdlDecompCloth(1, &cursor, record.data() + record.size(), &out);
    // After a failure the other fields stay zero and must not be read as results.
    if (!r.ok)
        return r;
    // The record has no length of its own, so the cursor must end exactly behind it for a second
    // record to be readable.
    EXPECT_EQ(cursor, record.data() + record.size());
    r = ParseCloth(out.m_data);
    EXPECT_EQ((size_t)out.m_count, r.bytes) << "the record ends after its last array";
    return r;
}

TEST(ModelCloth, ConstraintsWeightsAndLevels) {
    // Two triangles sharing an edge: five edges, and with the bend flag one
    // bend edge between the far corners.
    ClothDesc strip = Strip();
    ClothOut r = Decode(ClothRecord(strip));
    ASSERT_EQ(r.ok, 1u);
    // Edges are taken triangle by triangle, the lower index first and each one once. The first
    // triangle gives 0-1, 1-2 and 0-2; the second, 2, 1, 3, meets 1-2 again and adds 1-3 and 2-3.
    EXPECT_EQ(r.pairs, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}}));
    // Half of two triangles leaves no collapse to make: the reduced level is
    // the full mesh, kept with its own constraints.
    EXPECT_EQ(r.flags & MDL_CLOTH_NO_REDUCED, 0u);
    EXPECT_EQ(r.reducedPairs, r.pairs);
    EXPECT_EQ(r.reducedIndices, strip.indices);
    EXPECT_EQ(r.reducedVertices, 4u);
    EXPECT_EQ(r.weightCount, 0u) << "no weight records, no weights";
    strip.bend = 1;
    r = Decode(ClothRecord(strip));
    // The bend edge follows the edges of the triangle that finds it.
    EXPECT_EQ(r.pairs, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}}));
    // An edge between two locked vertices is no constraint.
    strip.locked = 2;
    r = Decode(ClothRecord(strip));
    // Of the six constraints, the one between 0 and 1 goes, which leaves 1-2 at the front.
    EXPECT_EQ(r.pairs.size(), 5u);
    EXPECT_EQ(r.pairs.front(), (std::pair<uint16_t, uint16_t>{1, 2}));
    // Weights: one float per unlocked vertex, 0 without a record.
    strip.weights = {{3, 255}};
    r = Decode(ClothRecord(strip));
    // Vertices 0 and 1 are locked, so the two floats belong to 2 and 3: vertex 2 has no record and
    // gets 0, vertex 3 gets 255 / 255.
    EXPECT_EQ(r.weights, (std::vector<float>{0.0f, 1.0f}));
    // Every vertex locked: no reduced level of detail.
    strip.locked = 4;
    // The weight on vertex 3 has to go, because a weight on a locked vertex makes the record fail.
    strip.weights.clear();
    r = Decode(ClothRecord(strip));
    EXPECT_EQ(r.flags & MDL_CLOTH_NO_REDUCED, MDL_CLOTH_NO_REDUCED);
    EXPECT_TRUE(r.pairs.empty());
}

TEST(ModelCloth, MalformedRecordsFail) {
    const struct {
        const char *what;
        // Spoils a good description in one way before it is turned into bytes.
        std::function<void(ClothDesc &)> bend;
    } cases[] = {
        {"index beyond the vertices", [](ClothDesc &c) { c.indices[5] = 4; }},
        {"index count not a multiple of 3", [](ClothDesc &c) { c.indices.pop_back(); }},
        {"weight on a locked vertex", [](ClothDesc &c) { c.weights = {{0, 9}}; }},
        {"weight beyond the vertices", [](ClothDesc &c) { c.weights = {{9, 9}}; }},
        {"more locked than vertices", [](ClothDesc &c) { c.locked = 5; }},
        {"degenerate edge", [](ClothDesc &c) { c.positions[3] = c.positions[1]; }},
    };
    for (const auto &c : cases) {
        ClothDesc desc = Strip();
        c.bend(desc);
        EXPECT_EQ(Decode(ClothRecord(desc)).ok, 0u) << c.what;
    }
    // A record that runs past the block's end.
    const Bytes record = ClothRecord(Strip());
    // The strip's record is 139 bytes. The cuts leave nothing at all, one byte less than the
    // 31-byte fixed part, and everything but the last byte of the last array.
    for (size_t cut : {size_t(0), size_t(30), record.size() - 1}) {
        CArray<u8> out;
        const u8 *cursor = record.data();
        EXPECT_EQ(MdlDecompCloth(1, &cursor, record.data() + cut, &out), 0u) << cut;
    }
}

TEST(ModelCloth, ValidationWalksFromTheLockedVertices) {
    const std::vector<u16> connected = {0, 1, 2, 2, 1, 3};
    // The arguments are the vertex count, the index count, the indices and the locked count.
    // Vertex 0 is locked here and the rest are reached over the edges.
    EXPECT_EQ(MdlClothValidate(4, 6, connected.data(), 1), 1u);
    // An island that touches no locked vertex: its first edge is named.
    static std::vector<std::u16string> lines;
    // The list is static because a lambda without captures cannot reach an ordinary local, so it
    // has to be emptied in case the test runs more than once.
    lines.clear();
    const LogHandler collect = [](int, const char16_t *text) { lines.push_back(text); };
    LogHandlerAdd(collect);
    // Two triangles with no vertex in common. Starting at the locked vertex 0 the walk reaches 1
    // and 2 but never 3, 4 or 5.
    const std::vector<u16> island = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(MdlClothValidate(6, 6, island.data(), 1), 0u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"Cloth edge (3, 4) is not connected to a locked vertex."), std::u16string::npos);
    // A locked vertex no triangle uses; no locked vertex at all.
    EXPECT_EQ(MdlClothValidate(5, 6, connected.data(), 5), 0u);
    EXPECT_EQ(MdlClothValidate(4, 6, connected.data(), 0), 0u);
    EXPECT_EQ(lines.size(), 1u) << "only the island logs";
    // The same handler that was added; left in place it would go on collecting lines from later
    // tests.
    LogHandlerRemove(collect);
}

TEST_F(ModelBloat, AGeometryWithAClothConvertsAndLoads) {
    MwModel model = MwQuantise(MwSquareModel(2));
    model.textureNames = {Name(900)};
    Bytes geometry = MwWriteCompressedGeometry(model);
    uint32_t sections;
    memcpy(&sections, geometry.data() + 8, 4);
    // The writer made a geometry without cloths, so the section bit has to be set by hand to
    // announce the block inserted below.
    sections |= MDL_GEOM_SECTION_CLOTHS;
    memcpy(geometry.data() + 8, &sections, 4);
    ClothDesc strip = Strip();
    strip.bend = 1;
    strip.weights = {{2, 128}};
    const Bytes cloth = ClothRecord(strip);
    // Materials come before the cloths.
    const size_t at = MDL_COMP_GEOM_HEADER_BYTES + 8 + 9;
    Bytes block;
    // The block starts with the size of the records in bytes and then their number.
    const uint32_t head[2] = {(uint32_t)cloth.size(), 1};
    block.insert(block.end(), (const uint8_t *)head, (const uint8_t *)head + 8);
    block.insert(block.end(), cloth.begin(), cloth.end());
    geometry.insert(geometry.begin() + at, block.begin(), block.end());
    Logged().clear();
    ASSERT_EQ(Bloat(1500, MwWriteContainer(2, {{3000, geometry}, {3001, MwWriteCompressedSkeleton(model)},
                                               {3003, [&] {
                                                    Bytes b = {1, 0, 0, 0};
                                                    const Bytes names = MwWriteNames(model.textureNames);
                                                    b.insert(b.end(), names.begin(), names.end());
                                                    return b;
                                                }()}})),
              1u);
    CModelGeom *g = nullptr;
    CModelSkel *s = nullptr;
    ModelLoadFile(Name(1500).c_str(), &g, &s, nullptr);
    ASSERT_TRUE(g && s);
    EXPECT_EQ(LogCount(u"load failed"), 0u);
    EXPECT_EQ(Count(g->m_cloths), 1u);
}

// A banner of 7 x 6 vertices hanging in the x-z plane from its top row (the
// locked vertices 0..6), textured evenly; every vertex's per-vertex value is
// its own index, so that the values show where the conversion moved it.
MwCloth Banner() {
    MwCloth c;
    // Asks for a value on every vertex and not just on the locked row, which the tests need to
    // follow each vertex through the renumbering.
    c.flags = MDL_CLOTH_SOFT_LOCKS;
    c.locked = 7;
    c.bend = 1;
    for (uint32_t row = 0; row < 6; ++row)
        for (uint32_t col = 0; col < 7; ++col) {
            // Vertex numbers run along the rows, so the locked top row is 0 to 6 and vertex v lies
            // at column v % 7, row v / 7.
            c.positions.push_back({(float)col, 0, -(float)row});
            c.texCoords.push_back({col / 6.0f, row / 5.0f});
        }
    for (uint16_t row = 0; row < 5; ++row)
        for (uint16_t col = 0; col < 6; ++col) {
            // The first square has the corners 0, 1, 7 and 8, cut into 0, 7, 1 and 1, 7, 8. The 30
            // squares give 60 triangles.
            const uint16_t a = (uint16_t)(row * 7 + col), b = (uint16_t)(a + 1), c2 = (uint16_t)(a + 7),
                           d = (uint16_t)(c2 + 1);
            c.triangles.insert(c.triangles.end(), {a, c2, b, b, c2, d});
        }
    for (uint32_t v = 0; v < c.positions.size(); ++v)
        c.perVertex.push_back(v);
    // Vertex 40 gets 255 / 255 = 1.0 and vertex 20 gets 51 / 255 = 0.2, the values the test looks
    // for under the new numbers.
    c.weights = {{40, 255}, {20, 51}};
    return c;
}

class ModelClothLevels : public ModelBloat {
protected:
    // The cloth bloated from a writer-made model file and loaded.
    ClothOut BloatCloth(u32 id, const MwCloth &cloth) {
        // Quantised before the cloth is added, so the cloth's values reach the writer just as the
        // test gave them.
        MwModel model = MwQuantise(MwSquareModel(2));
        model.textureNames = {Name(900)};
        model.geometry.cloths = {cloth};
        EXPECT_EQ(Bloat(id, MwWriteCompressed(model)), 1u);
        CModelGeom *g = nullptr;
        CModelSkel *s = nullptr;
        ModelLoadFile(Name(id).c_str(), &g, &s, nullptr);
        EXPECT_TRUE(g && s);
        // An empty result has ok at 0, so the caller stops at its first assertion and does not
        // read a cloth that is not there.
        if (!g || Count(g->m_cloths) != 1)
            return {};
        return ParseCloth(ModelRecordAt(g->m_cloths, 0));
    }
};

TEST_F(ModelClothLevels, TheReducedLevelHalvesTheClothAndAttachesTheRest) {
    const MwCloth banner = Banner();
    const ClothOut r = BloatCloth(1700, banner);
    ASSERT_EQ(r.ok, 1u);
    const size_t v = banner.positions.size(), triangles = banner.triangles.size() / 3;
    ASSERT_EQ(r.flags & MDL_CLOTH_NO_REDUCED, 0u) << "a banner hanging from its top row validates";
    ASSERT_EQ(r.perVertex.size(), v);
    // The vertices are renumbered, the values, positions, triangles (order
    // and winding) and weights following them; locked ones keep their index.
    std::vector<bool> seen(v);
    for (size_t n = 0; n < v; ++n) {
        // Since each value started out as its vertex's own index, this gives the old number of the
        // new vertex n. With the range check and the seen flags, 42 such values prove that no
        // vertex was lost or doubled.
        const uint32_t old = r.perVertex[n];
        ASSERT_LT(old, v);
        EXPECT_FALSE(seen[old]);
        seen[old] = true;
        if (n < banner.locked) {
            EXPECT_EQ(old, n);
        }
        EXPECT_EQ(r.positions[n], (std::array<float, 3>{banner.positions[old].x, banner.positions[old].y,
                                                        banner.positions[old].z}));
    }
    ASSERT_EQ(r.indices.size(), banner.triangles.size());
    for (size_t i = 0; i < r.indices.size(); ++i)
        EXPECT_EQ(r.perVertex[r.indices[i]], banner.triangles[i]) << i;
    for (size_t n = banner.locked; n < v; ++n) {
        // Looked up by the old number, while the weights themselves are stored by the new one,
        // starting after the locked vertices.
        const float expected = r.perVertex[n] == 40 ? 1.0f : r.perVertex[n] == 20 ? 0.2f : 0.0f;
        EXPECT_FLOAT_EQ(r.weights[n - banner.locked], expected) << n;
    }
    // Half the triangles, over vertices 0..V1-1, all of them used first by
    // the reduced list.
    // At most (60 - 30) / 2 collapses, each removing one or two triangles.
    EXPECT_LE(r.reducedIndices.size() / 3, triangles - 15);
    // At most 15 collapses removing one or two triangles each take away no more than 30 of the 60.
    EXPECT_GE(r.reducedIndices.size() / 3, triangles / 2);
    const uint16_t v1 = r.reducedVertices;
    // The highest index used fixes the size, and the loop below shows that there is no gap under
    // it, so the reduced mesh can use the front part of the vertex array as it is.
    EXPECT_EQ(*std::max_element(r.reducedIndices.begin(), r.reducedIndices.end()) + 1u, v1);
    for (uint16_t n = 0; n < v1; ++n)
        EXPECT_NE(std::find(r.reducedIndices.begin(), r.reducedIndices.end(), n), r.reducedIndices.end()) << n;
    for (const auto &pair : r.reducedPairs) {
        EXPECT_TRUE(pair.first < v1 && pair.second < v1);
        EXPECT_TRUE(pair.first >= banner.locked || pair.second >= banner.locked) << "no locked pair";
    }
    EXPECT_GT(r.reduced, 0u);
    // Every vertex the reduced mesh drops sits on a reduced triangle: its
    // weights rebuild its place in the flat banner.
    ASSERT_EQ(r.transitionWeights.size(), v - v1);
    // Without this check the loop below could pass by having nothing to look at.
    ASSERT_GT(v - v1, 0u);
    for (size_t t = 0; t < r.transitionWeights.size(); ++t) {
        const auto &w = r.transitionWeights[t];
        const auto &corner = r.transitionCorners[t];
        // Weights on a triangle's corners have to add up to 1; otherwise the rebuilt point would
        // be scaled towards or away from the origin.
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-4f);
        float rebuilt[3] = {0, 0, 0};
        for (size_t k = 0; k < 3; ++k) {
            ASSERT_LT(corner[k], v1);
            for (size_t axis = 0; axis < 3; ++axis)
                rebuilt[axis] += w[k] * r.positions[corner[k]][axis];
        }
        for (size_t axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(rebuilt[axis], r.positions[v1 + t][axis], 1e-3f) << "vertex " << v1 + t;
    }
}

TEST_F(ModelClothLevels, AnIslandWithoutALockedVertexKeepsTheFullMeshOnly) {
    MwCloth cloth = Banner();
    // A patch of 3 x 3 vertices beside the banner, joined to nothing.
    const uint16_t first = (uint16_t)cloth.positions.size();
    for (uint32_t row = 0; row < 3; ++row)
        for (uint32_t col = 0; col < 3; ++col) {
            // Starts at x = 10, while the banner ends at 6, so no vertex of the patch shares a
            // place with one of the banner.
            cloth.positions.push_back({10.0f + col, 0, -(float)row});
            cloth.texCoords.push_back({col / 2.0f, row / 2.0f});
            // Goes on with the banner's scheme: the new vertices 42 to 50 carry their own index.
            cloth.perVertex.push_back((uint32_t)cloth.perVertex.size());
        }
    for (uint16_t row = 0; row < 2; ++row)
        for (uint16_t col = 0; col < 2; ++col) {
            const uint16_t a = (uint16_t)(first + row * 3 + col), b = (uint16_t)(a + 1), c = (uint16_t)(a + 3),
                           d = (uint16_t)(c + 1);
            cloth.triangles.insert(cloth.triangles.end(), {a, c, b, b, c, d});
        }
    Logged().clear();
    const ClothOut r = BloatCloth(1701, cloth);
    // A cloth that does not validate still converts; it only goes without the reduced level.
    ASSERT_EQ(r.ok, 1u);
    EXPECT_EQ(r.flags & MDL_CLOTH_NO_REDUCED, MDL_CLOTH_NO_REDUCED);
    EXPECT_EQ(r.reduced, 0u);
    EXPECT_TRUE(r.reducedIndices.empty());
    EXPECT_TRUE(r.transitionWeights.empty());
    EXPECT_EQ(r.pairs.size() > 0, true) << "the full mesh keeps its constraints";
    // The line names an edge of the island (in the new numbering).
    ASSERT_EQ(LogCount(u"is not connected to a locked vertex."), 1u);
    for (const std::u16string &line : Logged()) {
        unsigned a = 0, b = 0;
        const std::string narrow(line.begin(), line.end());
        // Other log lines may be present, and only those that give both vertex numbers are
        // examined.
        if (sscanf(narrow.c_str(), "Cloth edge (%u, %u)", &a, &b) != 2)
            continue;
        ASSERT_TRUE(a < r.perVertex.size() && b < r.perVertex.size());
        // The logged numbers are new ones, so they are turned back into old ones first. The patch
        // began at 42, so an old number of 42 or more lies in the island.
        EXPECT_GE(r.perVertex[a], first);
        EXPECT_GE(r.perVertex[b], first);
    }
}

} // namespace
