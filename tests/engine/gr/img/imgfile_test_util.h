// Helpers of the image file reader and writer tests: test images, a loader
// wrapper that owns its block, and a bounded mutation loop over valid files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/array.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgpcx.h"

namespace imgfiletest {

typedef void **(*LoadFunc)(const void *data, u32 bytes, u32 *format, ImgDims *dims, u32 *levels, u32 **palette);

// Small deterministic generator (xorshift32).
struct Rng {
    u32 state;
    explicit Rng(u32 seed) : state(seed ? seed : 1) {}
    u32 Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    u32 Below(u32 n) { return Next() % n; }
};

// An image block of `levels` levels with a palette for paletted formats,
// freed with the object.
struct TestImage {
    void **bits = nullptr;
    u32 *palette = nullptr;
    u32 format = GR_FORMATS;
    ImgDims dims = {0, 0};
    u32 levels = 0;

    TestImage() = default;
    TestImage(u32 fmt, ImgDims size, u32 levelCount) { Alloc(fmt, size, levelCount); }
    TestImage(const TestImage &) = delete;
    TestImage &operator=(const TestImage &) = delete;
    ~TestImage() { Free(); }

    void Alloc(u32 fmt, ImgDims size, u32 levelCount) {
        Free();
        format = fmt;
        dims = size;
        levels = levelCount;
        bool paletted = (ImgFmtClassify(fmt) & IMG_FMT_PALETTED) != 0;
        bits = ImgMemAlloc(fmt, size, levelCount, paletted ? &palette : nullptr);
    }
    void Free() {
        if (bits)
            MEM_FREE(bits);
        bits = nullptr;
        palette = nullptr;
    }
    u32 LevelBytes(u32 level) const { return ImgCalcFormatLevelSize(format, dims, level); }
    u8 *Level(u32 level) const { return (u8 *)bits[level]; }

    // Random pixels in runs of up to `maxRun` equal pixels; random palette
    // with opaque entries.
    void Fill(u32 seed, u32 maxRun = 1) {
        Rng rng(seed);
        u32 pixelBytes = ImgFmtGetBitsPerPixel(format) / 8;
        if (!pixelBytes)
            pixelBytes = 1; // 4-bit block formats: runs of bytes
        for (u32 n = 0; n < levels; ++n) {
            u8 *p = Level(n);
            u32 bytes = LevelBytes(n);
            for (u32 i = 0; i < bytes;) {
                u32 run = 1 + rng.Below(maxRun);
                u8 pixel[4];
                for (u32 k = 0; k < 4; ++k)
                    pixel[k] = (u8)rng.Next();
                for (u32 r = 0; r < run && i < bytes; ++r)
                    for (u32 k = 0; k < pixelBytes && i < bytes; ++k)
                        p[i++] = pixel[k];
            }
        }
        if (palette)
            for (u32 i = 0; i < 256; ++i)
                palette[i] = 0xFF000000u | (rng.Next() & 0xFFFFFF);
    }
};

// Result of a loader, freed with the object.
struct Loaded {
    void **bits = nullptr;
    u32 *palette = nullptr;
    u32 format = GR_FORMATS;
    ImgDims dims = {0, 0};
    u32 levels = 0;

    Loaded(LoadFunc load, const void *data, u32 bytes) {
        bits = load(data, bytes, &format, &dims, &levels, &palette);
    }
    Loaded(LoadFunc load, const CArray<u8> &file) : Loaded(load, file.m_data, file.m_count) {}
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;
    ~Loaded() {
        if (bits)
            MEM_FREE(bits);
    }
    explicit operator bool() const { return bits != nullptr; }
};

inline void ExpectLevelsEqual(const TestImage &image, const Loaded &loaded, u32 levels) {
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.format, image.format);
    EXPECT_EQ(loaded.dims.x, image.dims.x);
    EXPECT_EQ(loaded.dims.y, image.dims.y);
    ASSERT_EQ(loaded.levels, levels);
    for (u32 n = 0; n < levels; ++n)
        EXPECT_EQ(memcmp(loaded.bits[n], image.bits[n], image.LevelBytes(n)), 0) << "level " << n;
}

inline void ExpectPaletteEqual(const u32 *expected, const u32 *actual) {
    ASSERT_NE(actual, nullptr);
    for (u32 i = 0; i < 256; ++i)
        ASSERT_EQ(actual[i], expected[i] | 0xFF000000u) << "entry " << i;
}

inline u32 GetU32(const CArray<u8> &a, u32 offset) {
    return (u32)a.m_data[offset] | (u32)a.m_data[offset + 1] << 8 | (u32)a.m_data[offset + 2] << 16 |
           (u32)a.m_data[offset + 3] << 24;
}

inline void PutU32(CArray<u8> &a, u32 offset, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        a.m_data[offset + i] = (u8)(value >> (8 * i));
}

inline void PutU16(CArray<u8> &a, u32 offset, u32 value) {
    a.m_data[offset] = (u8)value;
    a.m_data[offset + 1] = (u8)(value >> 8);
}

// Mutates copies of `file` `rounds` times (byte changes, mostly in the first
// `headerBytes`, and truncation) and loads each. Whatever the loader accepts
// must come back as a block of exactly the layout it reports; ASan catches
// any read or write outside the buffers. Returns how many mutants loaded.
inline u32 MutateAndLoad(LoadFunc load, const CArray<u8> &file, u32 headerBytes, u32 rounds, u32 seed) {
    Rng rng(seed);
    u32 accepted = 0;
    for (u32 round = 0; round < rounds; ++round) {
        u32 bytes = file.m_count;
        if (rng.Below(8) == 0)
            bytes = rng.Below(bytes + 1);
        // An exact-size copy from the C++ heap, so ASan catches reads past its end.
        u8 *copy = new u8[bytes ? bytes : 1];
        if (bytes)
            memcpy(copy, file.m_data, bytes);
        u32 edits = 1 + rng.Below(4);
        for (u32 e = 0; e < edits && bytes; ++e) {
            u32 limit = rng.Below(4) ? (headerBytes < bytes ? headerBytes : bytes) : bytes;
            u32 at = rng.Below(limit);
            switch (rng.Below(4)) {
            case 0: copy[at] ^= (u8)(1u << rng.Below(8)); break;
            case 1: copy[at] = 0; break;
            case 2: copy[at] = 0xFF; break;
            default: copy[at] = (u8)rng.Next(); break;
            }
        }
        Loaded loaded(load, copy, bytes);
        if (loaded) {
            ++accepted;
            bool paletted = (ImgFmtClassify(loaded.format) & IMG_FMT_PALETTED) != 0;
            EXPECT_TRUE(ImgMemIsValid(loaded.bits, loaded.format, loaded.dims, 0, paletted));
            EXPECT_LE(loaded.dims.x, IMG_FILE_MAX_DIM);
            EXPECT_LE(loaded.dims.y, IMG_FILE_MAX_DIM);
            EXPECT_GE(loaded.levels, 1u);
            EXPECT_LE(loaded.levels, ImgCalcLevelCount(loaded.dims));
        }
        delete[] copy;
    }
    return accepted;
}

} // namespace imgfiletest
