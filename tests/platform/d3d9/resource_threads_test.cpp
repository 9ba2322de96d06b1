#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/d3d9/d3d9_resource.h"

namespace {

// The workers of a draw may all ask for the decoded texels of a texture that
// just changed: one builds them, every one sees the same complete copy.
TEST(D3d9ResourceThreads, DecodedTexelsBuiltOnceForConcurrentReaders) {
    D3d9SurfaceStore store;
    ASSERT_TRUE(D3d9SurfaceStoreInit(&store, 64, 64, D3DFMT_A4R4G4B4));
    for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < store.bits.size(); i += 2) {
            store.bits[i] = (u8)(round * 17);
            store.bits[i + 1] = 0xF0;
        }
        D3d9SurfaceStoreChanged(&store);
        const u32 expected = 0xFF000000u | (u32)((round * 17) & 0xF0) * 0x11 / 0x10 << 8 |
                             (u32)((round * 17) & 0x0F) * 0x11;
        std::vector<const u32 *> seen(4);
        std::vector<std::thread> workers;
        for (size_t t = 0; t < seen.size(); ++t) {
            workers.emplace_back([&, t] {
                const u32 *texels = D3d9SurfaceStoreArgb(&store);
                seen[t] = texels && texels[64 * 64 - 1] == expected ? texels : nullptr;
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        for (const u32 *texels : seen)
            EXPECT_EQ(store.argb.data(), texels) << "round " << round;
    }
}

} // namespace
