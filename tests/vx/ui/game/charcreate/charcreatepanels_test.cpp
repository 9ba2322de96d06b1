// The download indicator of character creation through the frame system's
// passes: icons of slots waiting together stand one spacing apart, those
// after a finished slot slide into its place over the animation ticks, the
// label fades with the first and last waiting slot, and weapon slots show
// nothing. The advertisement page closes with its "Ok" button only.
#include <gtest/gtest.h>

#include "engine/controls/ctlbutton.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framerect.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/game/charcreate/charcreatepanels.h"

namespace charcreate_panels_test {

class DownloadIndicator : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_frame = FrameCreate(0, 0, 1, CrDownloadProc, nullptr, nullptr);
        ASSERT_NE(m_frame, 0u);
        FrameSetRect(m_frame, {10, 10}, {400, 40});
        Tick(0);
    }
    void TearDown() override {
        FrameDestroy(m_frame);
        FrameFixture::TearDown();
    }
    // One drawn frame's work after `ms`: layout, the animation tick the
    // frames subscribe to, then the fades.
    static void Tick(u32 ms) {
        float seconds = (float)ms / 1000;
        IFrameLayoutPass();
        IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
        FrameContentUpdate(seconds);
        IFrameLayoutPass();
    }
    void Send(u32 msgId, u32 equipSlot) { FrameSendMessage(m_frame, msgId, (void *)(unsigned_ptr)equipSlot, nullptr); }
    FrameId Icon(u32 equipSlot) const { return FrameGetChild(m_frame, (i32)equipSlot + 1); }
    float X(u32 equipSlot) const {
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(Icon(equipSlot), &pos, &size, &parent, &anchor);
        return pos.x;
    }
    float TextOpacity() const { return FrameGetOpacity(FrameGetChild(m_frame, CR_DOWNLOAD_CHILD_TEXT)); }

    FrameId m_frame = 0;
};

TEST_F(DownloadIndicator, IconsStandInARowAndSlideLeftWhenOneFinishes) {
    EXPECT_EQ(TextOpacity(), 0.0f);
    Send(CR_DOWNLOAD_MSG_SLOT_WAITING, 2);
    Send(CR_DOWNLOAD_MSG_SLOT_WAITING, 4);
    Send(CR_DOWNLOAD_MSG_SLOT_WAITING, 4); // a second report of a waiting slot
    Tick(0);
    ASSERT_NE(Icon(2), 0u);
    ASSERT_NE(Icon(4), 0u);
    const float first = X(2);
    EXPECT_FLOAT_EQ(X(4) - first, CR_DOWNLOAD_ICON_SPACING);
    Tick(600);
    EXPECT_FLOAT_EQ(TextOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(X(4) - first, CR_DOWNLOAD_ICON_SPACING) << "icons in place stay";

    Send(CR_DOWNLOAD_MSG_SLOT_READY, 2);
    Tick(0);
    EXPECT_FLOAT_EQ(X(4), first + CR_DOWNLOAD_ICON_SPACING) << "the slide starts where the icon stands";
    Tick(200);
    EXPECT_GT(X(4), first);
    EXPECT_LT(X(4), first + CR_DOWNLOAD_ICON_SPACING);
    for (int tick = 0; tick < 10; ++tick)
        Tick(100);
    EXPECT_FLOAT_EQ(X(4), first);
    EXPECT_EQ(Icon(2), 0u) << "the finished slot's icon faded out and went";
    EXPECT_FLOAT_EQ(TextOpacity(), 1.0f);

    // A slot waiting again gets its icon back at the end of the row.
    Send(CR_DOWNLOAD_MSG_SLOT_WAITING, 2);
    Tick(0);
    EXPECT_FLOAT_EQ(X(2), first + CR_DOWNLOAD_ICON_SPACING);

    Send(CR_DOWNLOAD_MSG_SLOT_READY, 4);
    Send(CR_DOWNLOAD_MSG_SLOT_READY, 2);
    Send(CR_DOWNLOAD_MSG_SLOT_READY, 2); // not waiting any more
    Tick(600);
    EXPECT_FLOAT_EQ(TextOpacity(), 0.0f);
}

TEST_F(DownloadIndicator, WeaponSlotsAndUnknownSlotsShowNothing) {
    for (u32 slot : {0u, 1u, 9u, 200u})
        Send(CR_DOWNLOAD_MSG_SLOT_WAITING, slot);
    Tick(600);
    EXPECT_EQ(Icon(0), 0u);
    EXPECT_EQ(Icon(1), 0u);
    EXPECT_EQ(TextOpacity(), 0.0f);
}

class AdvertisementPage : public FrameFixture {};

TEST_F(AdvertisementPage, OkClosesThePageAndNothingElseDoes) {
    const u32 chapter = 2;
    const FrameId page = FrameCreate(0, 0, 1, CrAdvertProc, (void *)&chapter, nullptr);
    ASSERT_NE(page, 0u);
    for (i32 code : {CR_ADVERT_CHILD_COMING_SOON, CR_ADVERT_CHILD_PICTURE, CR_ADVERT_CHILD_OK})
        EXPECT_NE(FrameGetChild(page, code), 0u) << code;
    const FrameId ok = FrameGetChild(page, CR_ADVERT_CHILD_OK);
    FrameNotifyParent(ok, CTLBTN_NOTIFY_CLICKED + 1, 0, 0);
    if (const FrameId url = FrameGetChild(page, CR_ADVERT_CHILD_URL))
        FrameNotifyParent(url, CTLBTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_TRUE(FrameIsValid(page));
    FrameNotifyParent(ok, CTLBTN_NOTIFY_CLICKED, 0, 0);
    EXPECT_FALSE(FrameIsValid(page));
    EXPECT_FALSE(FrameIsValid(ok));
}

} // namespace charcreate_panels_test
