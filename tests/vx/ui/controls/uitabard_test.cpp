// Tabards: shared entries per look, ids freed and reused, keys from the
// control's styles and the player's own guild, the 1:2 size and shape.
#include "vx/ui/controls/uitabard.h"

#include <cstring>

#include "tests/vx/ui/ui_skin_fixture.h"
#include "tests/support/guild_state.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"

namespace ui_skin {
namespace {

// Checks the tabard control and the shared entries it draws from. A control turns its styles,
// emblem and value into a key; equal keys share one counted entry, named by an id, and the
// material hangs on that entry. Tests reach entries through controls, made by Tabard and changed
// by Set, or directly with UiTabardAcquire and UiTabardRelease. Whichever way is used, a test
// gives back what it took, since TearDown compares the live count with the one from SetUp. Guild
// state and the composite cache are cleared at both ends, as own-guild tabards and texture lookups
// depend on them.
constexpr GuildEmblem LARK = {{0x12, 0x34, 0x56}, 1, 2, 3, 4};
constexpr GuildEmblem OWL = {{0x21, 0x43, 0x65}, 5, 6, 7, 8};

class UiTabards : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        GuildCliReset();
        CompositeTextureCacheFlush();
        // A baseline rather than zero, so the check in TearDown measures just what the test itself
        // left behind.
        m_live = IUiTabardGetLiveCount();
    }
    void TearDown() override {
        GuildCliReset();
        CompositeTextureCacheFlush();
        UiSkinFixture::TearDown();
        EXPECT_EQ(IUiTabardGetLiveCount(), m_live);
    }
    // With neither emblem nor value the control gets a null creation parameter, the form the
    // own-guild test uses. The set lives on this stack frame, so its address is good until Create
    // returns and no longer. A second control goes at x 100, clear of the first, which spans 10 to
    // 74.
    FrameId Tabard(u32 styles, const GuildEmblem *emblem, u32 value = 0, float x = 10) {
        UiTabardSet set = {value, emblem};
        return Create(0, styles, UiTabardProc, emblem || value ? &set : nullptr, {x, 10, 64, 128});
    }
    static void Set(FrameId f, u32 value, const GuildEmblem *emblem) {
        UiTabardSet set = {value, emblem};
        FrameSendMessage(f, TABARD_MSG_SET, &set, nullptr);
    }
    u32 m_live = 0;
};

TEST_F(UiTabards, SameLookSharesOneEntryAndOneMaterial) {
    const FrameId a = Tabard(0, &LARK, 0, 10);
    const FrameId b = Tabard(0, &LARK, 0, 100);
    const u32 id = IUiTabardGetControlId(a);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(IUiTabardGetControlId(b), id);
    EXPECT_EQ(IUiTabardGetRefCount(id), 2u);
    Settle();
    EXPECT_GT(LayerModels(a, 5), 0u);
    EXPECT_GT(LayerModels(b, 5), 0u);
    EXPECT_TRUE(IUiTabardHasMaterial(id));
    // Painted at full size with the guild's shape.
    EXPECT_TRUE(ICompositeTextureFind(ConstGuildTabardLayoutGet(LARK.shape)->fileId[0], nullptr));

    // One control changes guild: the first entry lives on for the other.
    Set(b, 0, &OWL);
    const u32 owl = IUiTabardGetControlId(b);
    EXPECT_NE(owl, id);
    EXPECT_EQ(IUiTabardGetRefCount(id), 1u);
    EXPECT_TRUE(IUiTabardHasMaterial(id));
    // Setting the same look again keeps the entry (acquired before released).
    Set(a, 0, &LARK);
    EXPECT_EQ(IUiTabardGetControlId(a), id);
    // Acquiring first takes the count 1, 2, 1. The other order would pass through 0 and free the
    // entry in between.
    EXPECT_EQ(IUiTabardGetRefCount(id), 1u);
    FrameDestroy(a);
    FrameDestroy(b);
}

TEST_F(UiTabards, TheLastReleaseFreesTheIdForTheNextTabard) {
    UiTabardKey lark = {};
    lark.emblem = LARK;
    UiTabardKey owl = {};
    owl.emblem = OWL;
    const u32 first = UiTabardAcquire(lark);
    const u32 second = UiTabardAcquire(owl);
    EXPECT_NE(first, 0u); // id 0 is never given
    EXPECT_NE(second, first);
    EXPECT_EQ(UiTabardAcquire(lark), first);
    UiTabardRelease(first);
    EXPECT_EQ(IUiTabardGetRefCount(first), 1u);
    UiTabardRelease(first);
    // A death test runs its statement in a child process, so the table here is unchanged by it and
    // the id stays free for the reuse below.
    EXPECT_DEATH(UiTabardGetEntry(first), "m_idMgr.Validate\\(tabardId\\)");
    EXPECT_DEATH(UiTabardRelease(first), "m_idMgr.Validate\\(tabardId\\)");
    UiTabardRelease(second);
    // Freed ids come back last freed first.
    UiTabardKey third = {};
    third.value = 7;
    // The id in first was freed before the one in second, so second comes back first, although the
    // new key has nothing to do with the owl.
    EXPECT_EQ(UiTabardAcquire(third), second);
    EXPECT_EQ(UiTabardAcquire(lark), first);
    EXPECT_EQ(std::memcmp(&IUiTabardGetKey(first), &lark, sizeof(lark)), 0);
    UiTabardRelease(first);
    UiTabardRelease(second);
    EXPECT_DEATH(UiTabardGetEntry(0), "m_idMgr.Validate\\(tabardId\\)");
}

TEST_F(UiTabards, KeysFollowStylesAndTheEmblem) {
    struct Case {
        u32 styles;
        const GuildEmblem *emblem;
        u32 value;
        u32 flags;
        u32 resolution;
    } cases[] = {
        {0, &LARK, 0, 0, COMPOSITE_RESOLUTION_FULL},
        {0, nullptr, 9, UI_TABARD_KEY_NO_EMBLEM, COMPOSITE_RESOLUTION_FULL},
        {UI_TABARD_STYLE_LOW_RES, &LARK, 0, UI_TABARD_KEY_LOW_RES, COMPOSITE_RESOLUTION_HALF},
        {UI_TABARD_STYLE_OVERLAY, &LARK, 3, UI_TABARD_KEY_OVERLAY, COMPOSITE_RESOLUTION_FULL},
        {UI_TABARD_STYLE_OVERLAY | UI_TABARD_STYLE_LOW_RES, nullptr, 5,
         UI_TABARD_KEY_NO_EMBLEM | UI_TABARD_KEY_OVERLAY | UI_TABARD_KEY_LOW_RES, COMPOSITE_RESOLUTION_HALF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.styles);
        const FrameId f = Tabard(c.styles, c.emblem, c.value);
        const u32 id = IUiTabardGetControlId(f);
        ASSERT_NE(id, 0u);
        const UiTabardKey &key = IUiTabardGetKey(id);
        EXPECT_EQ(key.flags, c.flags);
        EXPECT_EQ(key.value, c.value);
        const GuildEmblem zero = {};
        EXPECT_EQ(std::memcmp(&key.emblem, c.emblem ? c.emblem : &zero, sizeof(GuildEmblem)), 0);
        Settle();
        ASSERT_TRUE(IUiTabardHasMaterial(id));
        // The emblem was painted at the key's size, with the guild's shape or
        // the plain one in the team colour.
        const u32 half = c.resolution == COMPOSITE_RESOLUTION_HALF ? COMPOSITE_TEXTURE_KEY_HALF : 0;
        const u32 shape = ConstGuildTabardLayoutGet(c.emblem ? c.emblem->shape : 0)->fileId[0];
        EXPECT_TRUE(ICompositeTextureFind(shape | half, nullptr));
        // The exclusive or flips the half-size bit, so this asks for the size that should be
        // missing: the half one for a full-size key, the full one for a low-resolution key.
        EXPECT_FALSE(ICompositeTextureFind(shape | (half ^ COMPOSITE_TEXTURE_KEY_HALF), nullptr));
        // The first row paints the lark shape at full size. Left in the cache, it would make the
        // low-resolution lark row fail its check for the missing size.
        CompositeTextureCacheFlush();
        FrameDestroy(f);
    }
}

TEST_F(UiTabards, OwnGuildModeShowsThePlayersEmblemAndFollowsIt) {
    // No emblem yet (below the guild status): no tabard, nothing drawn.
    const FrameId own = Tabard(UI_TABARD_STYLE_OWN_GUILD, nullptr);
    EXPECT_EQ(IUiTabardGetControlId(own), 0u);
    Settle();
    EXPECT_EQ(LayerModels(own, 5), 0u);
    EXPECT_DEATH(UiTabardGetMaterial(own), "m_tabardId");
    // The own guild reaches the emblem's status.
    const u8 key[GUILD_KEY_BYTES] = {7};
    // The guild already has an emblem here but stands one step below the status that shows it, so
    // the notice must leave the control without a tabard.
    GuildStateGuild(5, key, u"Larks", u"LK", GUILD_STATUS_EMBLEM - 1, LARK);
    GuildStateOwn(5, key, 3);
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    EXPECT_EQ(IUiTabardGetControlId(own), 0u);
    GuildStateGuild(5, key, u"Larks", u"LK", GUILD_STATUS_EMBLEM, LARK);
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    const u32 lark = IUiTabardGetControlId(own);
    ASSERT_NE(lark, 0u);
    EXPECT_EQ(std::memcmp(&IUiTabardGetKey(lark).emblem, &LARK, sizeof(LARK)), 0);
    GuildStateGuild(5, key, u"Larks", u"LK", GUILD_STATUS_EMBLEM, OWL);
    FrameBroadcast(UI_MSG_GUILD_NOTICE, nullptr, nullptr);
    EXPECT_EQ(std::memcmp(&IUiTabardGetKey(IUiTabardGetControlId(own)).emblem, &OWL, sizeof(OWL)), 0);
    // A control made now takes the emblem at once, and no mouse input.
    const FrameId later = Tabard(UI_TABARD_STYLE_OWN_GUILD, nullptr, 0, 100);
    EXPECT_EQ(IUiTabardGetControlId(later), IUiTabardGetControlId(own));
    EXPECT_EQ(FrameSetMouseFlags(later, 0, 0), 0u);
    FrameDestroy(own);
    FrameDestroy(later);
}

TEST_F(UiTabards, SizeAndShape) {
    struct Case {
        float w, h;
        MathVec2 size;
    } sizes[] = {{100, 100, {50, 100}}, {200, 500, {64, 128}}, {40, 500, {40, 80}}, {64, 128, {64, 128}}};
    // In these rows the width is the least of the offered width, half the offered height and 64,
    // and the height is twice that. For 200 x 500: min(200, 250, 64) = 64, so 64 x 128.
    for (const Case &c : sizes) {
        const MathVec2 s = UiTabardMeasure(c.w, c.h);
        EXPECT_EQ(s.x, c.size.x) << c.w << "x" << c.h;
        EXPECT_EQ(s.y, c.size.y) << c.w << "x" << c.h;
    }
    const FrameId f = Tabard(0, &LARK);
    MathVec2 measured = {0, 0};
    FrameMeasure(&measured, f, {100, 100});
    EXPECT_EQ(measured.x, 50);
    EXPECT_EQ(measured.y, 100);
    FrameDestroy(f);
    // The rectangle keeps the 1:2 shape and is centred. In 100 x 100 it is 50 wide with (100 - 50)
    // / 2 = 25 on either side; in 40 x 100 it is 80 high with 10 above and below.
    struct Shape {
        float w, h;
        MathRect r;
    } shapes[] = {
        {100, 100, {25, 0, 75, 100}}, // wide: full height, half as wide
        {40, 100, {0, 10, 40, 90}},   // narrow: full width, twice as high
        {50, 100, {0, 0, 50, 100}},
    };
    for (const Shape &s : shapes) {
        const MathRect r = UiTabardDrawRect(s.w, s.h);
        EXPECT_FLOAT_EQ(r.x0, s.r.x0);
        EXPECT_FLOAT_EQ(r.y0, s.r.y0);
        EXPECT_FLOAT_EQ(r.x1, s.r.x1);
        EXPECT_FLOAT_EQ(r.y1, s.r.y1);
    }
}

} // namespace
} // namespace ui_skin
