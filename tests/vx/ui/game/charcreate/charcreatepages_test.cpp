// The creation frame's page table: a page created by its code is that page
// (the state bar with its six buttons, the body scale with its slider),
// under the code the forms place, and a code that is no page makes nothing.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/random.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/charcreate/charcreatebodyscale.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatepages.h"

namespace charcreate_pages_test {

class CreationPages : public FrameFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        FrameFixture::SetUp();
        m_server.Open(false);
        RandomSeed(7, 11);
        m_context = CrContextCreate(0);
        CrContextStart(m_context, 0);
        m_frame = FrameCreate(0, 0, 3, FrameDefProc, nullptr, u"CharCreate");
    }
    void TearDown() override {
        FrameDestroy(m_frame);
        CrContextDestroy(m_context);
        m_server.Close();
        FrameFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }

    GameChannelDouble m_server;
    CrContext *m_context = nullptr;
    FrameId m_frame = 0;
};

TEST_F(CreationPages, APageIsMadeByItsCode) {
    const FrameId bar = CrPageCreate(m_frame, CR_PAGE_STATE, m_context);
    ASSERT_NE(bar, 0u);
    EXPECT_EQ(FrameGetChild(m_frame, CR_PAGE_STATE), bar);
    for (i32 state = 0; state < (i32)CREATE_STATES; ++state)
        EXPECT_NE(FrameGetChild(bar, state), 0u) << state;
    const FrameId scale = CrPageCreate(m_frame, CR_PAGE_BODY_SCALE, m_context);
    ASSERT_NE(scale, 0u);
    EXPECT_NE(FrameGetChild(scale, CR_BODY_SCALE_CHILD_SLIDER), 0u);
    EXPECT_EQ(std::u16string(CrPageName(CR_PAGE_BODY_SCALE)), u"BodyScale");

    EXPECT_EQ(CrPageCreate(m_frame, (i32)CR_PAGES, m_context), 0u);
    EXPECT_EQ(CrPageCreate(m_frame, -1, m_context), 0u);
    EXPECT_EQ(CrPageName((i32)CR_PAGES), nullptr);
}

} // namespace charcreate_pages_test
