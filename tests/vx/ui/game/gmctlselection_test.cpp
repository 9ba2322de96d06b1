// The selection highlight behind list rows: which look it paints for its
// two bits, and that a message repeating the state repaints nothing.
#include "vx/ui/game/skill/gmctlselection.h"

#include "engine/frame/framemodel.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/uiart.h"

namespace ui_skin {
namespace {

// Both tests drive a highlight by messages and let it settle before looking: one counts paints
// through a wrapper procedure, the other reads the models on layer 0 and the cached art.
class GmCtlSelection : public UiSkinFixture {};

// A highlight that counts its paints of the art's layer.
u32 g_paints;
int CountingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Naming the real procedure as the base is what lets FrameCallBaseProc below reach the code
    // under test.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = GmCtlSelectionProc;
        return 0;
    }
    // Paints whose mask lacks bit 0 are passed on uncounted.
    if (hdr.msgId == FRAME_MSG_PAINT && (((const FrameMsgPaint *)msg)->layers & 1u))
        ++g_paints;
    return FrameCallBaseProc(hdr, msg, out);
}

// The value travels in the pointer argument itself, so there is no storage behind it to read.
void Send(FrameId f, u32 msgId, u32 value) {
    FrameSendMessage(f, msgId, (void *)(unsigned_ptr)value, nullptr);
}

TEST_F(GmCtlSelection, RepeatedStateRepaintsOnce) {
    const FrameId f = Create(0, 0, CountingProc, nullptr, {10, 10, 200, 24});
    Settle();
    // Drops any paints from creation, so the counts below come from the messages alone.
    g_paints = 0;
    Send(f, GM_CTL_SELECTION_MSG_HOVER, 1);
    Settle();
    EXPECT_EQ(g_paints, 1u);
    Send(f, GM_CTL_SELECTION_MSG_HOVER, 1);
    Settle();
    EXPECT_EQ(g_paints, 1u) << "the same hover again changes nothing";
    Send(f, GM_CTL_SELECTION_MSG_SELECTED, 0);
    Settle();
    EXPECT_EQ(g_paints, 1u) << "clearing a clear bit changes nothing";
    FrameDestroy(f);
}

// Each step from the state before: the art it draws afterwards (0: none).
TEST_F(GmCtlSelection, LookFollowsBothBits) {
    const FrameId f = Create(0, 0, GmCtlSelectionProc, nullptr, {10, 10, 200, 24});
    Settle();
    EXPECT_EQ(LayerModels(f, 0), 0u) << "plain draws nothing";
    EXPECT_EQ(FrameSetMouseFlags(f, 0, 0), 0u) << "the highlight takes no mouse input";
    struct Step {
        const char *what;
        u32 msgId, value, fileId;
    } steps[] = {
        {"selected", GM_CTL_SELECTION_MSG_SELECTED, 1, UIART_FILE_HIGHLIGHT_SELECTED},
        {"selected, then hovered", GM_CTL_SELECTION_MSG_HOVER, 1, UIART_FILE_HIGHLIGHT_BOTH},
        {"selection cleared, still hovered", GM_CTL_SELECTION_MSG_SELECTED, 0, UIART_FILE_HIGHLIGHT},
        {"hover left", GM_CTL_SELECTION_MSG_HOVER, 0, 0},
    };
    // The steps share one frame and build on each other, so their order matters: the second sends
    // only the hover bit and relies on the selection left by the first.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Without this, art loaded for an earlier step could still be found below.
        FrameReleaseArtCache();
        Send(f, s.msgId, s.value);
        Settle();
        EXPECT_EQ(GmCtlSelectionIsSelected(f), s.fileId == UIART_FILE_HIGHLIGHT_SELECTED ||
                                                   s.fileId == UIART_FILE_HIGHLIGHT_BOTH);
        if (!s.fileId) {
            EXPECT_EQ(LayerModels(f, 0), 0u);
            continue;
        }
        EXPECT_EQ(LayerModels(f, 0), 1u);
        // Looks for all three files, so after the second step BOTH must be cached and the other
        // two absent.
        for (u32 file : {UIART_FILE_HIGHLIGHT, UIART_FILE_HIGHLIGHT_SELECTED, UIART_FILE_HIGHLIGHT_BOTH})
            EXPECT_EQ(IFrameArtFind(UiArtName(file)) != nullptr, file == s.fileId) << file;
    }
    FrameDestroy(f);
}

} // namespace
} // namespace ui_skin
