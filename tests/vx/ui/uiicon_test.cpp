// The icon caches (most recently used kept, pairs sharing a stored key, the
// dropped item icons and their message) and skill icons composed from the
// archive's art into image lists.
#include "vx/ui/uiicon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/gr/grtex.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "base/rtl/log.h"
#include "vx/composite/compositeui.h"
#include "tests/support/item_records.h"
#include "vx/const/const.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/uiart.h"

namespace ui_skin {
namespace {

// Model files of the items 1..ITEMS: none has an interface picture, so each
// load falls back to the placeholders and logs the model's file id.
constexpr u32 ICON_ITEMS = 60;
constexpr u32 ICON_MODEL_BASE = 0x5000;

std::vector<std::string> &IconLogged() {
    static std::vector<std::string> s_logged;
    return s_logged;
}
void IconCollect(int, const char16_t *text) {
    IconLogged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
}
// Picture loads since the test began: each logs the picture it lacks, or
// the composite without geometry.
bool IconIsLoadLine(const std::string &line) {
    return line.find("missing ui texture") != std::string::npos ||
           line.find("does not have geometry") != std::string::npos;
}
u32 IconLoads() {
    u32 n = 0;
    for (const std::string &line : IconLogged())
        n += IconIsLoadLine(line);
    return n;
}
std::string IconLastLine() {
    for (auto it = IconLogged().rbegin(); it != IconLogged().rend(); ++it)
        if (IconIsLoadLine(*it))
            return *it;
    return "";
}
// The line a load of the model file or composite logs.
std::string IconLoadLine(u32 fileId, u32 itemFlags) {
    char line[128];
    if ((itemFlags & ITEM_FLAG_COMPOSITE) || !fileId)
        snprintf(line, sizeof(line), "LoadUiTexture(): Composite %u does not have geometry.", fileId);
    else
        snprintf(line, sizeof(line), "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    return line;
}

class UiIcon : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        IconLogged().clear();
        LogHandlerAdd(IconCollect);
        MissionStateSetAltContent(0);
        for (u32 item = 1; item <= ICON_ITEMS; ++item)
            item_test::Set(item, {ICON_MODEL_BASE + item, 1, 0, 0, 0, ITEM_FLAG_DYED});
    }
    void TearDown() override {
        UiIconShutdown();
        item_test::Reset();
        LogHandlerRemove(IconCollect);
        MissionStateSetAltContent(0);
        UiSkinFixture::TearDown();
    }
};

// A cache that records which keys it loaded.
class RecordingCache : public UiIconCache {
public:
    using UiIconCache::UiIconCache;
    std::vector<u32> loads;

protected:
    HGrTexture LoadIcon(u32 key) override {
        loads.push_back(key);
        return GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {4, 4}, 0, GR_TEXTURE_ENABLE_MODIFICATION);
    }
};

TEST_F(UiIcon, CacheKeepsTheMostRecentlyUsed) {
    RecordingCache cache(3);
    const HGrTexture first = cache.Get(1);
    cache.Get(2);
    cache.Get(3);
    EXPECT_EQ(cache.Get(1), first) << "a hit returns the cached texture";
    EXPECT_EQ(cache.GetCount(), 3u);
    cache.Get(4); // full: 2 is the least recently used now
    EXPECT_EQ(cache.GetCount(), 3u);
    cache.Get(3);
    cache.Get(1);
    cache.Get(2); // evicted before: loaded again, and 4 goes
    cache.Get(4);
    EXPECT_EQ(cache.loads, (std::vector<u32>{1, 2, 3, 4, 2, 4}));
    cache.Remove(2);
    cache.Remove(7); // not cached: nothing happens
    EXPECT_EQ(cache.GetCount(), 2u);
    cache.Get(2);
    EXPECT_EQ(cache.GetCount(), 3u) << "a removed entry frees its place";
    EXPECT_EQ(cache.loads.back(), 2u);
}

TEST_F(UiIcon, ItemIconsAreBoundedAndHandedOutAsOwnHandles) {
    for (u32 item = 1; item <= 54; ++item)
        HandleRelease(UiIconGetItem(item));
    EXPECT_EQ(IconLoads(), 54u);
    HandleRelease(UiIconGetItem(1)); // 1 becomes the newest; 2 is the oldest
    EXPECT_EQ(IconLoads(), 54u);
    HGrTexture fresh = UiIconGetItem(55);
    EXPECT_EQ(IconLoads(), 55u);
    EXPECT_EQ(UiIconTestCacheCount(0), 54u);
    EXPECT_EQ(IconLastLine(), IconLoadLine(ICON_MODEL_BASE + 55, 0));
    HandleRelease(UiIconGetItem(1));
    EXPECT_EQ(IconLoads(), 55u) << "1 stayed";
    HandleRelease(UiIconGetItem(2));
    EXPECT_EQ(IconLoads(), 56u) << "2 was dropped for 55";
    // The caller's handle outlives the cache's reference.
    UiIconShutdown();
    EXPECT_EQ(UiIconTestCacheCount(0), 0u);
    EXPECT_NE(IGrTextureFromHandle(fresh)->m_data, nullptr);
    HandleRelease(fresh);
}

TEST_F(UiIcon, PvpPairsShareTheirStoredKey) {
    // 1 x 340 + 340 and 2 x 340 + 0 are the same stored key.
    HGrTexture a = UiIconGetPvpItem(1, 340);
    HGrTexture b = UiIconGetPvpItem(2, 0);
    EXPECT_EQ(IconLoads(), 1u);
    EXPECT_EQ(IGrTextureFromHandle(a)->m_data, IGrTextureFromHandle(b)->m_data);
    HandleRelease(a);
    HandleRelease(b);
    // The loaders read the row's model file (a composite id with the
    // composite flag, which this archive's composite data does not hold).
    const ConstItemPvpItem *item = ConstItemPvpGetItem(1);
    HandleRelease(UiIconGetPvpItem(1, 7));
    EXPECT_EQ(IconLastLine(), IconLoadLine(item->modelFileId, item->itemFlags));
    const ConstItemPvpUnlock *unlock = ConstItemPvpGetUnlock(1);
    HandleRelease(UiIconGetUnlock(1));
    EXPECT_EQ(IconLastLine(), IconLoadLine(unlock->modelFileId, unlock->itemFlags));
    EXPECT_EQ(UiIconTestCacheCount(1), 1u + 1u);
    EXPECT_EQ(UiIconTestCacheCount(2), 1u);
}

TEST(UiIconKeys, ZeroKeysAndEmptyCachesAssert) {
    EXPECT_DEATH(UiIconGetItem(0), "itemId");
    EXPECT_DEATH(UiIconGetPvpItem(0, 5), "pvpIndex");
    EXPECT_DEATH(UiIconGetUnlock(0), "unlockIndex");
    EXPECT_DEATH(RecordingCache(0), "maxCount");
    RecordingCache cache(2);
    EXPECT_DEATH(cache.Get(0), "id");
    EXPECT_DEATH(cache.GetPair(0, 3), "id");
    EXPECT_DEATH(UiIconSetFrameImageFile(nullptr, 0, u""), "filename && filename\\[0\\]");
}

TEST_F(UiIcon, OverlaysAreCreatedOnce) {
    UiIconCreateSkillOverlays();
    EXPECT_DEATH(UiIconCreateSkillOverlays(), "!s_overlaysSkills");
}

// Records the item ids of UI_MSG_MODEL_ICON_RELEASED.
std::vector<u32> g_released;
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_MODEL_ICON_RELEASED)
        g_released.push_back(*(const u32 *)msg);
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(UiIcon, ReleasingAnItemIconTellsTheFramesShowingIt) {
    g_released.clear();
    const FrameId listener = Create(0, 0, ListenerProc, nullptr, {0, 0, 10, 10});
    FrameSubscribe(listener, UI_MSG_MODEL_ICON_RELEASED);
    HandleRelease(UiIconGetItem(7));
    HandleRelease(UiIconGetItem(8));
    UiIconReleaseModelIcon(7);
    EXPECT_EQ(UiIconTestCacheCount(0), 1u);
    UiIconReleaseModelIcon(9); // not cached: still told
    UiIconRemoveModelIcon(8);  // quietly
    EXPECT_EQ(UiIconTestCacheCount(0), 0u);
    EXPECT_EQ(g_released, (std::vector<u32>{7, 9}));
    HandleRelease(UiIconGetItem(7));
    EXPECT_EQ(IconLoads(), 3u) << "a released icon is built again";
}

// --- Composed images ---------------------------------------------------------------

// Runs every queued texture change, reading the picture files they wait for
// first (the frames would, a file and a budget of changes at a time).
void Develop() {
    CIGrTextureCache *cache = IGrTextureGetCache(DDI_TEXTURE_2D);
    for (u32 i = 0; i < 64 && cache->m_pending.Head(); ++i)
        IGrTextureFileLoad(cache->m_pending.Head(), true, nullptr);
    GrTextureLimitModifications(false);
    for (u32 i = 0; i < 8; ++i)
        IGrTextureModEndFrame();
    GrTextureLimitModifications(true);
}

// A texel of an ARGB texture after every queued change (and file) ran.
u32 TexelOf(HGrTexture texture, u32 x, u32 y) {
    CIGrTextureData *data = IGrTextureFromHandle(texture)->m_data;
    data->Prepare();
    const CIGrTexture2dData *d = static_cast<const CIGrTexture2dData *>(data);
    EXPECT_EQ(d->m_format, (u32)GR_FORMAT_ARGB8888);
    return ((const u32 *)d->m_bits[0])[y * d->m_dims.x + x];
}
// A texel of one layer of image 0, read through an ARGB copy of its page
// (skill lists keep their pictures compressed).
u32 Texel(HFrameImageList list, u32 layer, u32 x, u32 y) {
    Develop();
    HGrTexture page = IFrameImageListFromHandle(list)->pages[layer][0];
    HGrTexture argb = GrTextureCreateModifiable(GR_FORMAT_ARGB8888, {64, 64}, 0, FRAME_IMAGE_LIST_TEXTURE_FLAGS);
    GrTextureBlt(argb, {0, 0}, page, {0, 0, 64, 64}, 0, 0);
    Develop();
    const u32 texel = TexelOf(argb, x, y);
    HandleRelease(argb);
    return texel;
}
// The image as drawn: both layers composed.
u32 Composed(HFrameImageList list, u32 x, u32 y) {
    Develop();
    MathVec2 dims, pos;
    HGrTexture copy = FrameImageListCopyImageArgb(list, 0, &dims, &pos);
    Develop();
    const u32 texel = TexelOf(copy, x, y);
    HandleRelease(copy);
    return texel;
}
// Colours equal but for the rounding of a compressed picture.
bool Near(u32 a, u32 b) {
    for (u32 shift = 0; shift < 32; shift += 8)
        if (std::abs((i32)((a >> shift) & 0xFF) - (i32)((b >> shift) & 0xFF)) > 12)
            return false;
    return true;
}
// How far apart the colour channels are: a colour's saturation.
i32 Spread(u32 argb) {
    const i32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return std::max({r, g, b}) - std::min({r, g, b});
}
// A colour at a quarter of the saturation of `from` (some rounding allowed).
bool Greyed(u32 argb, u32 from) {
    return Spread(argb) <= Spread(from) * 35 / 100;
}

constexpr u32 BORDER = 0xFFC8B890, ELITE = 0xFFF0C020, MARK_8 = 0xFF40C040, MARK_10 = 0xFFD04040;
constexpr u32 SKILL_1 = 0xFF2060C0, SKILL_2 = 0xFFC04020, SKILL_2_ALT = 0xFF20A040, EMPTY_SLOT = 0xC0202020;
constexpr u32 PLACEHOLDER_EDGE = 0xFF606060, PLACEHOLDER_MIDDLE = 0xFFA0A0A0;

TEST_F(UiIcon, SkillImagesAreComposedFromTheArchive) {
    UiIconCreateSkillOverlays();
    struct Probe {
        u32 x, y, layer, argb;
    };
    struct Case {
        const char *what;
        u32 skill, flags, altContent;
        Probe probes[4];
    } cases[] = {
        // The icon's own one-pixel frame lies in the 4-pixel inset: its
        // middle fills the image from the left edge on.
        {"a skill: its icon inset, the border over it", 1, 0, 0,
         {{0, 28, 0, SKILL_1}, {28, 28, 0, SKILL_1}, {1, 1, 1, BORDER}, {28, 28, 1, 0}}},
        {"an elite skill gets its mark", 2, 0, 0,
         {{28, 28, 0, SKILL_2}, {50, 5, 1, ELITE}, {1, 1, 1, BORDER}, {28, 28, 1, 0}}},
        {"alternate content takes the alternate icon", 2, 0, 1,
         {{28, 28, 0, SKILL_2_ALT}, {50, 5, 1, ELITE}, {1, 1, 1, BORDER}, {28, 28, 1, 0}}},
        {"no skill: the empty slot", 0, 0, 0,
         {{28, 28, 1, EMPTY_SLOT}, {1, 1, 1, BORDER}, {50, 5, 1, EMPTY_SLOT}, {54, 54, 1, BORDER}}},
        {"the placeholder, whatever the skill", 1, UI_ICON_FLAG_PLACEHOLDER, 0,
         {{0, 0, 0, PLACEHOLDER_EDGE}, {28, 28, 0, PLACEHOLDER_MIDDLE}, {1, 1, 1, BORDER}, {28, 28, 1, 0}}},
        {"the marks of flags 0x8 and 0x10", 1, UI_ICON_FLAG_MARK_8 | UI_ICON_FLAG_MARK_10, 0,
         {{5, 50, 1, MARK_8}, {50, 50, 1, MARK_10}, {28, 28, 0, SKILL_1}, {1, 1, 1, BORDER}}},
    };
    for (const Case &c : cases) {
        MissionStateSetAltContent(c.altContent);
        UiIconShutdown(); // the skill cache keeps an icon across the alternate switch
        UiIconCreateSkillOverlays();
        HFrameImageList list = UiIconCreateFrame(1, UI_ICON_FLAG_SKILL_STYLE);
        UiIconSetFrameImage(list, 0, c.skill, c.flags);
        for (const Probe &p : c.probes)
            EXPECT_PRED2(Near, Texel(list, p.layer, p.x, p.y), p.argb)
                << c.what << ": layer " << p.layer << " at " << p.x << "," << p.y;
        HandleRelease(list);
    }
}

TEST_F(UiIcon, DisabledImagesAreGreyed) {
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateFrame(1, UI_ICON_FLAG_SKILL_STYLE);
    UiIconSetFrameImage(list, 0, 1, UI_ICON_FLAG_DISABLED);
    EXPECT_PRED2(Greyed, Texel(list, 0, 28, 28), SKILL_1);
    EXPECT_PRED2(Greyed, Texel(list, 0, 1, 1), BORDER) << "the border was composed in before greying";
    HandleRelease(list);

    // Placeholder, border, then grey (flags 0x5).
    list = UiIconCreateFrame(1, UI_ICON_FLAG_SKILL_STYLE);
    UiIconSetFrameImage(list, 0, 0, UI_ICON_FLAG_PLACEHOLDER | UI_ICON_FLAG_DISABLED);
    EXPECT_PRED2(Greyed, Texel(list, 0, 1, 1), BORDER);
    EXPECT_PRED2(Near, Texel(list, 0, 28, 28), PLACEHOLDER_MIDDLE);
    HandleRelease(list);
}

TEST_F(UiIcon, ImageFromAFileGetsTheBorder) {
    UiIconCreateSkillOverlays();
    HFrameImageList list = UiIconCreateFrame(1, 0);
    UiArtName name(UI_ICON_FILE_PLACEHOLDER);
    UiIconSetFrameImageFile(list, 0, name);
    EXPECT_PRED2(Near, Composed(list, 28, 28), PLACEHOLDER_MIDDLE);
    EXPECT_PRED2(Near, Composed(list, 1, 1), BORDER);
    HandleRelease(list);
}

} // namespace
} // namespace ui_skin
