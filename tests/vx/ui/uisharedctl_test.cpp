// The shell's shared control classes: each builds on its base control with
// its own styles and text, made by its procedure alone.
#include "vx/ui/uisharedctl.h"

#include "engine/frame/frameclass.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uictlbtn.h"

namespace ui_skin {
namespace {

class UiSharedCtl : public UiSkinFixture {};

TEST_F(UiSharedCtl, ClassesBuildOnTheirBases) {
    struct Row {
        FrameProc proc, base;
        u32 styles;
    } rows[] = {
        {UiBtnCancelProc, UiCtlBtnProc, 0x22000},
        {UiBtnNextProc, UiCtlBtnProc, 0x24000},
        {UiBtnPrevProc, UiCtlBtnProc, 0x22000},
        {UiTopBarTextProc, UiCtlHeadingProc, 0x24000},
    };
    for (const Row &row : rows) {
        const FrameId f = Create(0, 0, row.proc, nullptr, {10, 10, 120, 30});
        ASSERT_NE(f, 0u);
        EXPECT_TRUE(FrameHasClass(f, row.base));
        EXPECT_EQ(FrameTestStyles(f, row.styles), row.styles);
        Settle();
        FrameDestroy(f);
    }
}

} // namespace
} // namespace ui_skin
