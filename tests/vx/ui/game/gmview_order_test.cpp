// One frame of the game view on a map with the agent views started: the
// update and the animation drive their modules in the order the picture
// needs (the camera before the texts over agents are placed from it, the
// map updated, prepared and drawn in turn, the post-processing last). And the hold a cinematic keeps on the agent views.
#include "tests/vx/ui/game/gmcam_fixture.h"

#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/text/text.h"
#include "vx/agentview/avmanager.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/ui/game/gmview.h"

namespace gmview_order_test {

class GameViewOrder : public gmcam_test::GmCamFixture {};

TEST_F(GameViewOrder, OneFrameDrivesItsModulesInOrder) {
    // Agent views name their agents with coded texts, as the texts over
    // agents read them.
    Place(gmcam_test::AGENT, {0, 0, 0})->m_name = TextEncodeId(555);
    const FrameId view = FrameCreate(0, 128, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    FrameBroadcast(UI_MSG_FOCUS_AGENT_CHANGED, (void *)(unsigned_ptr)gmcam_test::AGENT, nullptr);

    CallTraceEnable(true);
    const FrameMsgTick tick = {0.05f, 0.05f};
    IFrameSendMessage(IFrameFromId(view), FRAME_MSG_TICK, (void *)&tick, nullptr);
    u32 check[2] = {};
    const FrameMsgUpdate update = {0.05f, 0.05f, check};
    IFrameSendMessage(IFrameFromId(view), FRAME_MSG_UPDATE, (void *)&update, nullptr);
    float seconds = 0.05f;
    IFrameSendMessage(IFrameFromId(view), FRAME_MSG_ANIMATE, &seconds, nullptr);
    CArray<char> recorded;
    CallTraceGet(&recorded);
    CallTraceEnable(false);
    const std::string trace = " " + std::string(recorded.m_data, recorded.Count());

    const std::vector<std::string> order = {
        "GmCamUpdate",       // update
        "AtAvoidUpdate",     //
        "MapUpdate",         // animation
        "MapRenderPrepare",  //
        "MapRenderDraw",     //
        "PostProcRender",    //
    };
    size_t at = 0;
    for (const std::string &step : order) {
        const size_t found = trace.find(" " + step + " ", at);
        ASSERT_NE(found, std::string::npos) << step << " after position " << at << " in: " << trace;
        at = found + step.size();
    }
    // Each step once in the frame.
    for (const std::string &step : order)
        EXPECT_EQ(trace.find(" " + step + " "), trace.rfind(" " + step + " ")) << step << " in: " << trace;
    FrameDestroy(view);
}

// The world is not post-processed (and so not drawn) before the opening
// cinematic starts nor under the world map filling the screen; the map
// itself is still updated and drawn.
TEST_F(GameViewOrder, NoPostProcessingUnderTheIntroOrTheFullWorldMap) {
    struct Case {
        const char *what;
        unsigned_ptr createParam;
        u32 flags;
        bool postProcessed;
    } cases[] = {
        {"plain", 0, 0, true},
        {"entered into an opening cinematic", 1, 0, false},
        {"under the full world map", 0, GMVIEW_FLAG_WORLD_MAP_FULL, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId view = FrameCreate(0, 128, 6, GmViewProc, (void *)c.createParam, u"GmView");
        ASSERT_NE(view, 0u);
        GmViewChangeFlags(c.flags, 0);
        CallTraceEnable(true);
        float seconds = 0.05f;
        IFrameSendMessage(IFrameFromId(view), FRAME_MSG_ANIMATE, &seconds, nullptr);
        CArray<char> recorded;
        CallTraceGet(&recorded);
        CallTraceEnable(false);
        const std::string trace(recorded.m_data, recorded.Count());
        EXPECT_NE(trace.find("MapRenderDraw"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("PostProcRender") != std::string::npos, c.postProcessed) << trace;
        GmViewChangeFlags(0, c.flags);
        FrameDestroy(view);
    }
}

// A cinematic holds the agent views (selection and names) once from its
// start to its end; a view destroyed during one lets go of its hold.
TEST_F(GameViewOrder, ACinematicHoldsTheAgentViewsOnceUntilItEnds) {
    for (bool endIt : {true, false}) {
        SCOPED_TRACE(endIt ? "the cinematic ends" : "the view goes first");
        const FrameId view = FrameCreate(0, 128, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(view, 0u);
        const i32 before = ManagerGetHideCounter();
        CineUiStart start = {1}; // a script plays
        FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
        FrameBroadcast(UI_MSG_CINEMATIC_START, &start, nullptr);
        EXPECT_EQ(ManagerGetHideCounter(), before - 1) << "held once";
        if (endIt) {
            FrameBroadcast(UI_MSG_CINEMATIC_END, nullptr, nullptr);
            EXPECT_EQ(ManagerGetHideCounter(), before);
        }
        FrameDestroy(view);
        EXPECT_EQ(ManagerGetHideCounter(), before);
    }
}

} // namespace gmview_order_test
