// The skill icon texture cache: trimming oldest-unreferenced first, which
// uses refresh a record's age, preloading, releasing without unloading, and
// the shared instance's holders with the preload that a map's manifest
// sends through the game frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grtex.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/controls/gmctltexturecache.h"
#include "vx/ui/game/gmapi.h"

namespace gm_ctl_texture_cache_test {

using namespace Controls::SkillImage;

constexpr u32 FIRST = 300000; // icon file ids of the tests (none in the archive)

std::vector<u32> Order(const GmCtlTextureCache &cache) {
    std::vector<u32> ids(cache.GetCount());
    EXPECT_EQ(cache.GetOrder(ids.data(), (u32)ids.size()), cache.GetCount());
    return ids;
}

std::vector<u32> Range(u32 first, u32 count) {
    std::vector<u32> ids;
    for (u32 i = 0; i < count; ++i)
        ids.push_back(first + i);
    return ids;
}

std::vector<u32> Join(std::vector<u32> a, const std::vector<u32> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class GmCtlTextureCacheTest : public ui_skin::UiSkinFixture {};

TEST_F(GmCtlTextureCacheTest, TrimRemovesTheOldestUnreferencedRecordsFirst) {
    GmCtlTextureCache cache;
    for (u32 i = 0; i < 100; ++i)
        cache.Preload(FIRST + i);
    cache.Trim(GM_CTL_TEXTURE_CACHE_KEEP);
    EXPECT_EQ(cache.GetCount(), 100u) << "at the keep count nothing goes";

    // 150 records, the 60 oldest referenced.
    for (u32 i = 0; i < 60; ++i)
        cache.AddRef(FIRST + i, nullptr);
    for (u32 i = 100; i < 150; ++i)
        cache.Preload(FIRST + i);
    cache.Trim(GM_CTL_TEXTURE_CACHE_KEEP);
    EXPECT_EQ(cache.GetCount(), 100u);
    EXPECT_EQ(Order(cache), Join(Range(FIRST, 60), Range(FIRST + 110, 40)))
        << "the 50 oldest unreferenced records went, in order";

    // Only referenced records left beyond the keep count: the cache stays above it.
    cache.Trim(10);
    EXPECT_EQ(Order(cache), Range(FIRST, 60));
    for (u32 i = 0; i < 60; ++i)
        cache.Release(FIRST + i);
}

TEST_F(GmCtlTextureCacheTest, OnlyUsesThatTakeTheTextureRefreshTheAge) {
    GmCtlTextureCache cache;
    for (u32 i = 0; i < 3; ++i)
        cache.Preload(FIRST + i);
    cache.AddRef(FIRST, nullptr);
    EXPECT_EQ(Order(cache), Range(FIRST, 3)) << "AddRef without a texture keeps the order";
    EXPECT_EQ(cache.GetReferenceCount(FIRST), 1u);

    HGrTexture texture = nullptr;
    cache.AddRef(FIRST + 1, &texture);
    ASSERT_NE(texture, nullptr);
    HandleRelease(texture);
    EXPECT_EQ(Order(cache), (std::vector<u32>{FIRST, FIRST + 2, FIRST + 1}));

    cache.GetTexture(FIRST, &texture);
    HandleRelease(texture);
    EXPECT_EQ(Order(cache), (std::vector<u32>{FIRST + 2, FIRST + 1, FIRST}));

    // A miss with a texture loads the record at the newest end.
    cache.AddRef(FIRST + 7, &texture);
    HandleRelease(texture);
    EXPECT_EQ(Order(cache).back(), FIRST + 7);

    EXPECT_DEATH(cache.GetTexture(FIRST + 2, &texture), "textureRecord->GetReferenceCount\\(\\)");
    EXPECT_DEATH(cache.GetTexture(FIRST + 9, &texture), "textureRecord");
    EXPECT_DEATH(cache.GetTexture(FIRST, nullptr), "texture");
    for (u32 id : {FIRST, FIRST + 1, FIRST + 7})
        cache.Release(id);
}

TEST_F(GmCtlTextureCacheTest, PreloadAndReleaseKeepWhatIsCached) {
    GmCtlTextureCache cache;
    HGrTexture first = nullptr;
    cache.AddRef(FIRST, &first);
    cache.Preload(FIRST + 1);
    const std::vector<u32> before = Order(cache);
    cache.Preload(FIRST);
    EXPECT_EQ(Order(cache), before) << "preloading a cached id changes nothing";
    EXPECT_EQ(cache.GetReferenceCount(FIRST), 1u);

    // Released to 0 the record and its texture stay until a trim.
    cache.Release(FIRST);
    EXPECT_TRUE(cache.Contains(FIRST));
    HGrTexture again = nullptr;
    cache.AddRef(FIRST, &again);
    EXPECT_EQ(IGrTextureDataFromHandle(again), IGrTextureDataFromHandle(first)) << "the same texture";
    HandleRelease(again);
    HandleRelease(first);
    cache.Release(FIRST);
    EXPECT_DEATH(cache.Release(FIRST), "m_referenceCount");
    EXPECT_DEATH(cache.Release(FIRST + 5), "textureRecord");
    cache.Trim(0);
    EXPECT_EQ(cache.GetCount(), 0u);
}

TEST_F(GmCtlTextureCacheTest, DestroyingTheCacheWhileAnIconIsHeldIsAFault) {
    EXPECT_DEATH(
        {
            GmCtlTextureCache cache;
            cache.AddRef(FIRST, nullptr);
        },
        "!imageRecord->GetReferenceCount\\(\\)");
}

TEST_F(GmCtlTextureCacheTest, TheSharedCacheLivesFromTheFirstHolderToTheLast) {
    EXPECT_EQ(s_iconTextureCache, nullptr);
    EXPECT_DEATH(CacheTrim(), "s_iconTextureCache");
    EXPECT_DEATH(CacheRelease(), "s_iconTextureCacheReferenceCount");
    CacheAddRef();
    CacheAddRef();
    // The game frame forwards a map's list of icon files; an id of 0 names none.
    const u32 icons[] = {FIRST, FIRST + 1, 0, FIRST};
    GmApiPreloadSkillIcons(icons, 4);
    EXPECT_EQ(Order(*s_iconTextureCache), (std::vector<u32>{FIRST, FIRST + 1}));
    GmApiPreloadSkillIcons(nullptr, 0);
    EXPECT_DEATH(PreloadIcons(1, nullptr), "iconFileIdFirst");
    for (u32 i = 0; i < 120; ++i)
        s_iconTextureCache->Preload(FIRST + 10 + i);
    CacheTrim();
    EXPECT_EQ(s_iconTextureCache->GetCount(), GM_CTL_TEXTURE_CACHE_KEEP);
    CacheRelease();
    EXPECT_NE(s_iconTextureCache, nullptr);
    CacheRelease();
    EXPECT_EQ(s_iconTextureCache, nullptr);
    CacheAddRef();
    EXPECT_EQ(s_iconTextureCache->GetCount(), 0u) << "a new cache";
    CacheRelease();
}

} // namespace gm_ctl_texture_cache_test
