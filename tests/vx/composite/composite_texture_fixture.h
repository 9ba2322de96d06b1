// Composite textures in a test archive: pictures stored as archive files
// (TGA, or DDS with mip levels), a composite data file of the test's records,
// player models on a composited skeleton, and the read-back of a texture's
// level as ARGB pixels once its file is read and its changes have run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/grimage/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/model/model.h"
#include "tests/support/model_archive_fixture.h"
#include "tools/compositewrite/compositewrite.h"
#include "tools/modelwrite/modelwrite.h"
#include "vx/composite/compositedata.h"
#include "vx/composite/compositetexture.h"

namespace composite_test {

typedef std::function<uint32_t(uint32_t x, uint32_t y)> PixelFunc;

// A picture's pixels, rows top-down.
struct Pixels {
    uint32_t width = 0, height = 0, levels = 0, format = GR_FORMATS;
    std::vector<uint32_t> argb;
    uint32_t At(uint32_t x, uint32_t y) const { return argb[size_t(y) * width + x]; }
};

inline PixelFunc Solid(uint32_t argb) {
    return [argb](uint32_t, uint32_t) { return argb; };
}

// An image file's bytes: level 0 drawn by `pixel`, further levels (DDS
// only) filtered from it, stored in the format (DDS only).
inline std::vector<uint8_t> ImageFile(const char16_t *kind, uint32_t width, uint32_t height, uint32_t levels,
                                      const PixelFunc &pixel, uint32_t format = GR_FORMAT_ARGB8888) {
    const ImgDims dims = {width, height};
    void **bits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ((uint32_t *)bits[0])[y * width + x] = pixel(x, y);
    if (levels > 1)
        GrImageGenerateMips(bits, nullptr, GR_FORMAT_ARGB8888, dims, 1, levels, 0.0f);
    if (format != GR_FORMAT_ARGB8888) {
        void **packed = GrImageAlloc(format, dims, levels, nullptr);
        GrImageBlt(packed, nullptr, format, bits, nullptr, GR_FORMAT_ARGB8888, dims, levels, 0);
        GrImageFree(bits);
        bits = packed;
    }
    CArray<u8> data;
    EXPECT_TRUE(GrImageSaveToMemory(&data, kind, bits, nullptr, format, dims, levels));
    GrImageFree(bits);
    return std::vector<uint8_t>(data.begin(), data.end());
}

class CompositeTextureFixture : public ModelArchiveFixture {
protected:
    static constexpr u32 SKELETON_FILE = 0x5000;

    void SetUp() override {
        ModelArchiveFixture::SetUp();
        IModelResetForTests();
    }
    void TearDown() override {
        for (HModel model : m_models)
            HandleRelease(model);
        for (HGrTexture texture : m_textures)
            HandleRelease(texture);
        CompositeTextureCacheFlush();
        CompositeDataClear();
        IModelResetForTests();
        ModelArchiveFixture::TearDown();
    }

    void StoreImage(u32 id, uint32_t width, uint32_t height, const PixelFunc &pixel) {
        StoreStream(id, 0, ImageFile(u"t.tga", width, height, 1, pixel));
    }
    void StoreMipImage(u32 id, uint32_t width, uint32_t height, uint32_t levels, const PixelFunc &pixel,
                       uint32_t format = GR_FORMAT_ARGB8888) {
        StoreStream(id, 0, ImageFile(u"t.dds", width, height, levels, pixel, format));
    }
    static void LoadData(const CwData &data) {
        const std::vector<uint8_t> bytes = CwWrite(data);
        ASSERT_EQ(CompositeDataLoadBytes(bytes.data(), (u32)bytes.size()), 1u);
    }
    // A record of the type (profession 1) with files in the slots.
    static CwRecord Record(unsigned type, std::initializer_list<std::pair<unsigned, uint32_t>> files,
                           uint32_t extra = 0) {
        CwRecord record;
        record.flags = CwFlags(type, 1, extra);
        for (const auto &[slot, file] : files)
            record.files[slot] = file;
        return record;
    }

    HGrTexture Keep(HGrTexture texture) {
        EXPECT_NE(texture, nullptr);
        m_textures.push_back(texture);
        return texture;
    }
    HModel Keep(HModel model) {
        EXPECT_NE(model, nullptr);
        m_models.push_back(model);
        return model;
    }
    HModel PlayerModel(u32 resolution, u32 modelFlags = 0) {
        StoreModel(SKELETON_FILE, MwCompositeSkeleton({{0, {0, 0, 0}}}, 0x1234, 0x5678));
        return Keep(CompositeCreatePlayerModel(SKELETON_FILE, resolution, {0, 0, 0}, modelFlags));
    }
    // The model's blit texture of the slot (kept), null when it has none.
    HGrTexture Blit(HModel model, u32 blitId) {
        HGrTexture blit = nullptr, geometry = nullptr;
        ModelGetTexture(model, blitId, &blit, &geometry);
        HandleReleaseSafe(geometry);
        if (blit)
            m_textures.push_back(blit);
        return blit;
    }

    // Reads every texture file asked for that is there; the others stay
    // queued.
    static void LoadFiles() {
        CIGrTextureCache *cache = IGrTextureGetCache(DDI_TEXTURE_2D);
        for (u32 round = 0; round < 64; ++round) {
            std::vector<CIGrTextureFile *> pending;
            for (CIGrTextureFile *entry = cache->m_pending.Head(); entry; entry = cache->m_pending.Next(entry))
                pending.push_back(entry);
            u32 loaded = 0;
            for (CIGrTextureFile *entry : pending) {
                IGrTextureFileLoad(entry, true, nullptr);
                loaded += !entry->IsPending();
            }
            if (!loaded)
                break;
        }
    }
    // Reads the files, then runs queued changes as frames do (a change waits
    // for the changes queued before it on its source as well as its target).
    static CIGrTexture2dData *Data(HGrTexture texture) {
        LoadFiles();
        for (u32 frame = 0; frame < 16; ++frame) {
            IGrTextureModResetFrame();
            IGrTextureModEndFrame();
        }
        CIGrTextureData *data = IGrTextureFromHandle(texture)->m_data;
        data->Prepare();
        return static_cast<CIGrTexture2dData *>(data);
    }
    // A level of the texture as ARGB pixels (none while it has no bits).
    static Pixels Read(HGrTexture texture, u32 level = 0) {
        CIGrTexture2dData *data = Data(texture);
        Pixels out;
        out.levels = data->m_levels;
        out.format = data->m_format;
        if (!data->m_bits || level >= data->m_levels)
            return out;
        u32 format = 0;
        ImgDims dims = {};
        void *bits = data->GetLevel(level, &format, &dims);
        out.width = dims.x;
        out.height = dims.y;
        out.argb.resize(size_t(dims.x) * dims.y);
        void **argb = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        const void *source[1] = {bits};
        GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, source, nullptr, format, dims, 1, 0);
        memcpy(out.argb.data(), argb[0], out.argb.size() * 4);
        GrImageFree(argb);
        return out;
    }
    static ImgDims Dims(HGrTexture texture) {
        CIGrTexture2dData *data = Data(texture);
        return data->m_dims;
    }

    std::vector<HModel> m_models;
    std::vector<HGrTexture> m_textures;
};

} // namespace composite_test
