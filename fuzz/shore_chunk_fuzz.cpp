// The Shore chunk's load on arbitrary bytes, then the shore's frames over
// what it accepted: the window of cells built around three cameras, the
// waves and the queue.
//
// Input: a byte n and n UTF-16 units of the dependency list (ended here),
// then the chunk body. Properties: nothing crashes, asserts or runs away; a
// loaded shore's chains each have points and a texture name, and every
// built cell's models come in pairs.
#include <cstdint>
#include <vector>

#include "engine/map/mapvis.h"
#include "engine/map/shore/shore.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const MathRect s_rect = {-6144.0f, -3072.0f, 6144.0f, 6144.0f};

fuzz::Bytes Seed(const MapwShore &shore) {
    std::u16string deps;
    for (const std::u16string &name : shore.names) {
        deps += name;
        deps.push_back(0);
    }
    fuzz::Bytes out = {(uint8_t)deps.size()};
    for (char16_t c : deps)
        fuzz::PutNumber(&out, c, 2);
    fuzz::PutBytes(&out, MapwShoreChunk(shore));
    return out;
}

void WriteSeeds(const std::string &dir) {
    MapwShore empty;
    fuzz::WriteSeed(dir, "empty", Seed(empty));

    MapwShore lake;
    lake.names = {u"foam.dds", u"surf.dds"};
    MapwShoreChain ring;
    ring.loop = true;
    ring.points = {{-4000, 500}, {-3500, 1500}, {-4000, 2500}, {-4500, 1500}};
    MapwShoreChain open;
    open.texture = 1;
    open.waveRate = 0;
    open.opacity = 0.5f;
    open.points = {{-2000, 2000}, {1000, 2000}, {1000, 4000}, {-2000, 4500}, {-2500, 3500}};
    lake.chains = {ring, open};
    fuzz::WriteSeed(dir, "lake", Seed(lake));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t units = in.Byte();
    std::vector<char16_t> deps(units + 2, 0);
    for (uint32_t i = 0; i < units; ++i)
        deps[i] = (char16_t)in.Number(2);
    const fuzz::Bytes body = in.Rest();
    ShoreData *shore = ShoreLoad(s_rect, (u32)body.size(), body.data(), deps.data());
    if (!shore)
        return 0;
    for (const ShoreChain *chain : shore->chains)
        FUZZ_CHECK(chain->GetPointCount() && chain->m_texture);
    MapVisSetAllVisible();
    const u8 light[3] = {255, 200, 100}, ambient[3] = {20, 40, 60};
    ShoreUpdate(shore, {0.3f, 0.1f, 0.9f}, light, 1.0f, ambient, 0.5f);
    CArray<HGrModel> models;
    for (const MathVec3 &camera : {MathVec3{-3000, 1500, -1000}, MathVec3{5000, 5000, 0}, MathVec3{-9e9f, 0, 0}}) {
        ShoreSetWaterLevel(shore, 0.25f, -5.0f, camera);
        ArrayTruncate(models, 0);
        ShoreQueueModels(shore, &models);
        FUZZ_CHECK(models.Count() % 2 == 0);
    }
    ShoreDestroy(shore);
    return 0;
}
