// The hint panels in their three looks, a group header, a web link, two
// tabards and the selection ring, drawn headless over the asset pack's art
// and compared with a reviewed picture.
#include <chrono>
#include <thread>

#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frametimer.h"
#include "base/services/url.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/guild/guildcli.h"
#include "vx/ui/controls/uictlanimsel.h"
#include "vx/ui/controls/uictlhint.h"
#include "vx/ui/controls/uictlurl.h"
#include "vx/ui/controls/uitabard.h"

namespace ui_skin {
namespace {

class UiHintGolden : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        UrlSetLanguage(0);
    }
};

TEST_F(UiHintGolden, HintsHeaderLinkTabardsAndRing) {
    struct Hint {
        u32 flags;
        const char16_t *text;
        MathRect r;
    } hints[] = {
        {UICTLHINT_CLASS_CLOSE, u"Press M for the map.", {16, 270, 220, 70}},
        {UICTLHINT_CLASS_WARNING | UICTLHINT_CLASS_CLOSE, u"Your party is full.", {244, 270, 220, 70}},
        {UICTLHINT_CLASS_THIRD, u"New skills to learn.", {16, 190, 220, 64}},
    };
    FrameId frames[8] = {};
    u32 n = 0;
    for (const Hint &h : hints) {
        const FrameId f = Create(0, 0, CtlTextProc, nullptr, h.r, (i32)(10 + n));
        FrameSubclass(f, UiCtlHintProc, h.flags);
        CtlTextSetText(f, h.text);
        frames[n++] = f;
    }
    const std::u16string name = TextEncodeId(777);
    const FrameId header = Create(0, 0, UiCtlGroupHeaderProc, name.c_str(), {250, 220, 200, 24}, 20);
    FrameSendMessage(header, UICTLGROUP_MSG_SET_OPEN, (void *)1, nullptr);
    const FrameId headerName = FrameGetChild(header, UICTLGROUP_CHILD_NAME);
    FrameSetRectEx(FrameGetChild(header, UICTLGROUP_CHILD_TOGGLE), {0, 4}, {16, 16},
                   FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameSetRectEx(headerName, {22, 0}, {170, 24}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Arrive(headerName, 0, u"Allies");
    Arrive(headerName, 1, u"Allies");
    frames[n++] = header;

    const FrameId link = Create(0, 0, UiCtlWebLinkProc, nullptr, {250, 180, 200, 24}, 21);
    const std::u16string linkText = TextEncodeId(779);
    FrameSendMessage(link, UICTLWEBLINK_MSG_SET_CODED_TEXT, (void *)linkText.c_str(), nullptr);
    const FrameId linkButton = FrameGetChild(link, UICTLWEBLINK_CHILD_BUTTON);
    Arrive(linkButton, 0, u"Guild page");
    Arrive(linkButton, 1, u"Guild page");
    frames[n++] = link;

    const GuildEmblem lark = {{0x12, 0x34, 0x56}, 1, 2, 3, 4};
    UiTabardSet set = {0, &lark};
    frames[n++] = Create(0, 0, UiTabardProc, &set, {40, 20, 64, 128}, 22);
    frames[n++] = Create(0, UI_TABARD_STYLE_OVERLAY, UiTabardProc, &set, {130, 20, 100, 128}, 23);

    const FrameId box = Create(0, 0, CtlTextProc, nullptr, {302, 52, 96, 76}, 24);
    CtlTextSetText(box, u"Selected");
    const FrameId ring = Create(0, 0, UiCtlAnimSelectionProc, nullptr, {280, 30, 140, 120}, 25);
    IFrameAdvanceTimers(0.1f); // a fixed point of the ring's run
    frames[n++] = ring;
    // The tabards' emblem files are read by the file system's threads:
    // frames that take no time wait for them, then the emblems' changes run
    // within a few frames however quick the reads were.
    for (u32 i = 0; i < 5000 && IGrTextureFileGetPendingCount(); ++i) {
        Settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(IGrTextureFileGetPendingCount(), 0u);
    for (u32 i = 0; i < 4; ++i)
        Settle();
    golden::Image picture;
    Frame(&picture);
    EXPECT_TRUE(golden::Match("hints_links_tabards", picture));
    for (u32 i = 0; i < n; ++i)
        FrameDestroy(frames[i]);
    FrameDestroy(box);
}

} // namespace
} // namespace ui_skin
