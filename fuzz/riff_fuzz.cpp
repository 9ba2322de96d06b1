// The chunk container on arbitrary images: open, read every chunk, serialise,
// and check the result against a plain model of the parse.
//
// Input: a mode byte, then the image. Mode bit 0 opens the image in place
// (otherwise from the container's copy); bit 1 rewrites one chunk afterwards,
// the one at index mode >> 2 of the order, or a new chunk when that index is
// past the end. Images that RiffGetType refuses are only checked to be
// refused for a reason: callers never open them.
//
// Properties: the serialised image holds exactly the model's chunks (the
// later data of a repeated id at the place of its first appearance, no empty
// chunks, nothing after a truncated chunk); each chunk reads back as the
// model's data; serialising the serialised image again gives the same bytes;
// a rewrite changes only the chunk rewritten.
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/services/riff.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr uint32_t MODE_NO_COPY = 0x1;
constexpr uint32_t MODE_REWRITE = 0x2;

struct Chunk {
    uint32_t id;
    fuzz::Bytes data;
};
using Chunks = std::vector<Chunk>;

uint32_t Get32(const uint8_t *p) {
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

// What opening `image` must give, by the format's rules.
Chunks Model(const fuzz::Bytes &image) {
    Chunks chunks;
    size_t offset = 5;
    while (image.size() - offset >= 8) {
        const uint32_t id = Get32(&image[offset]);
        const uint32_t size = Get32(&image[offset + 4]);
        if (size > image.size() - offset - 8)
            break;
        const uint8_t *data = &image[offset + 8];
        offset += 8 + (size_t)size;
        if (!size)
            continue;
        Chunk *same = nullptr;
        for (Chunk &chunk : chunks)
            if (chunk.id == id)
                same = &chunk;
        if (!same) {
            chunks.push_back({id, {}});
            same = &chunks.back();
        }
        same->data.assign(data, data + size);
    }
    return chunks;
}

fuzz::Bytes Compose(uint8_t type, const Chunks &chunks) {
    fuzz::Bytes out = {'f', 'f', 'q', 'z', type};
    for (const Chunk &chunk : chunks) {
        fuzz::PutNumber(&out, chunk.id, 4);
        fuzz::PutNumber(&out, (uint32_t)chunk.data.size(), 4);
        fuzz::PutBytes(&out, chunk.data);
    }
    return out;
}

fuzz::Bytes Serialize(HRiff riff) {
    CArray<u8> buffer;
    RiffSerialize(riff, &buffer);
    return fuzz::Bytes(buffer.begin(), buffer.end());
}

void CheckChunks(HRiff riff, const Chunks &chunks) {
    for (const Chunk &chunk : chunks) {
        u32 bytes = 0;
        const u8 *data = (const u8 *)RiffChunkLock(riff, chunk.id, &bytes);
        FUZZ_CHECK(data && bytes == chunk.data.size());
        FUZZ_CHECK(!memcmp(data, chunk.data.data(), bytes));
        RiffChunkUnlock(riff, chunk.id);
    }
}

// An id the model does not hold.
uint32_t FreeId(const Chunks &chunks) {
    uint32_t id = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].id == id) {
            ++id;
            i = (size_t)-1; // look again from the start
        }
    }
    return id;
}

void Rewrite(uint32_t mode, const fuzz::Bytes &image, Chunks chunks) {
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)image.size(), image.data());
    const size_t index = (mode >> 2) % (chunks.size() + 1);
    if (index == chunks.size())
        chunks.push_back({FreeId(chunks), {}});
    Chunk &target = chunks[index];
    // The new data: the old reversed plus the mode byte, or nothing (which
    // drops the chunk) when the mode's top bit is set.
    fuzz::Bytes data(target.data.rbegin(), target.data.rend());
    data.push_back((uint8_t)mode);
    if (mode & 0x80)
        data.clear();

    CArray<u8> *buffer = RiffChunkLockWrite(riff, target.id);
    FUZZ_CHECK(buffer->Count() == 0);
    ArrayAddRange(*buffer, data.data(), (u32)data.size());
    RiffChunkUnlockWrite(riff, target.id);

    target.data = data;
    if (data.empty())
        chunks.erase(chunks.begin() + (ptrdiff_t)index);
    FUZZ_CHECK(Serialize(riff) == Compose(image[4], chunks));
    CheckChunks(riff, chunks);
    HandleRelease(riff);
}

void WriteSeeds(const std::string &dir) {
    auto seed = [&](const char *name, uint8_t mode, const fuzz::Bytes &image) {
        fuzz::Bytes out = {mode};
        fuzz::PutBytes(&out, image);
        fuzz::WriteSeed(dir, name, out);
    };
    seed("empty", MODE_NO_COPY, Compose(4, {}));
    seed("model", MODE_REWRITE | 1 << 2,
         Compose(2, {{4000, fuzz::SeedNoise(96, 1)},
                     {4001, fuzz::SeedText(40, 2)},
                     {4013, fuzz::SeedNoise(12, 3)}}));
    seed("mission_state", MODE_NO_COPY | MODE_REWRITE | 3 << 2,
         Compose(4, {{0, fuzz::SeedText(30, 4)}, {1, fuzz::SeedText(8, 5)}, {2, fuzz::SeedNoise(20, 6)}}));

    fuzz::Bytes duplicate =
        Compose(7, {{1, fuzz::SeedNoise(16, 7)}, {2, fuzz::SeedText(10, 8)}, {1, fuzz::SeedText(5, 9)}});
    seed("duplicate_id", MODE_REWRITE, duplicate);

    fuzz::Bytes zero = Compose(1, {{1, fuzz::SeedText(6, 10)}});
    fuzz::PutNumber(&zero, 9, 4);
    fuzz::PutNumber(&zero, 0, 4);
    fuzz::PutBytes(&zero, Compose(1, {{3, fuzz::SeedText(7, 11)}}));
    zero.erase(zero.end() - 7 - 8 - 5, zero.end() - 7 - 8); // the second header
    seed("zero_size_chunk", MODE_NO_COPY | MODE_REWRITE | 0x80, zero);

    fuzz::Bytes truncated = Compose(3, {{1, fuzz::SeedText(20, 12)}, {2, fuzz::SeedNoise(30, 13)}});
    truncated.resize(truncated.size() - 3);
    seed("truncated", 0, truncated);

    fuzz::Bytes trailing = Compose(8, {{5, fuzz::SeedText(50, 14)}});
    fuzz::PutBytes(&trailing, {1, 2, 3});
    seed("trailing_bytes", MODE_NO_COPY, trailing);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const uint32_t mode = reader.Byte();
    const fuzz::Bytes image = reader.Rest();
    if (image.empty())
        return 0;

    const uint32_t type = RiffGetType((u32)image.size(), image.data());
    if (!type) {
        FUZZ_CHECK(image.size() < 5 || Get32(image.data()) != RIFF_SIGNATURE || image[4] == 0 ||
                   image[4] >= 9);
        return 0;
    }
    FUZZ_CHECK(type == image[4]);

    const Chunks chunks = Model(image);
    HRiff riff = RiffOpen(mode & MODE_NO_COPY ? RIFF_CREATE_NO_COPY : 0, (u32)image.size(), image.data());
    CheckChunks(riff, chunks);
    const fuzz::Bytes serialized = Serialize(riff);
    HandleRelease(riff);
    FUZZ_CHECK(serialized == Compose((uint8_t)type, chunks));

    // Stable: the serialised image serialises to itself.
    HRiff again =
        RiffOpen(RIFF_CREATE_NO_COPY | RIFF_CREATE_WRITE, (u32)serialized.size(), serialized.data());
    FUZZ_CHECK(Serialize(again) == serialized);
    HandleRelease(again);

    if (mode & MODE_REWRITE)
        Rewrite(mode, image, chunks);
    return 0;
}
