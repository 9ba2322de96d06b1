// Names from the server shown in error texts stay text: through the string
// files and the message box's marked-up text, a literal that looks like a
// link opens none, while the same markup in a string of the game does. An
// error's code shows in its brackets as the pack writes them.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/rtl/log.h"

#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/ui/uierror.h"

namespace {

// Lines may come from the file system's threads.
std::mutex s_logLock;
std::vector<std::u16string> s_log;
void CaptureLog(int, const char16_t *text) {
    std::lock_guard<std::mutex> guard(s_logLock);
    s_log.push_back(text);
}
bool Logged(const std::u16string &part) {
    std::lock_guard<std::mutex> guard(s_logLock);
    for (const std::u16string &line : s_log)
        if (line.find(part) != std::u16string::npos)
            return true;
    return false;
}

class ErrorMarkup : public ui_screen::ScreenFixture {
protected:
    static FrameId Page(FrameId frame) {
        return CtlViewGetPage(FrameGetChild(FrameGetChild(frame, 0), DLG_MSG_CHILD_TEXT));
    }
    static std::u16string Decoded(FrameId page) {
        CArray<char16_t> decoded;
        FrameSendMessage(page, CTLTEXT_ML_MSG_GET_DECODED_TEXT, nullptr, &decoded);
        return decoded.Count() ? std::u16string(decoded.m_data) : u"";
    }
    static u32 Links(FrameId page) {
        u32 links = 0;
        for (FrameId c = FrameGetRelative(page, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(page, FRAME_RELATION_NEXT_SIBLING, c))
            links += FrameGetControlCode(c) == CTLTEXT_ML_CODE_LINK;
        return links;
    }
};

TEST_F(ErrorMarkup, ServerNameOpensNoLink) {
    // A text of a block the pack leaves empty.
    constexpr u32 GAME_TEXT_WITH_LINK = 98 * TEXT_STRINGS_PER_FILE + 16;
    WriteStringFile(98, {{GAME_TEXT_WITH_LINK, u"Visit <a=3>the page</a>."}});

    const FrameId game = UiMessageFrameCreate(0, 1, TextEncodeId(GAME_TEXT_WITH_LINK), 1, 0);
    const FrameId named = UiErrorFrameCreateWithParam(0, 2, 25, u"<a=3>the page</a>");
    const FrameId gamePage = Page(game), namedPage = Page(named);
    SettleUntil([&] { return !Decoded(gamePage).empty() && !Decoded(namedPage).empty(); });

    EXPECT_EQ(Links(gamePage), 1u) << "a link of the game's own text";
    EXPECT_EQ(Links(namedPage), 0u) << "the server's name must not open a link";
    const std::u16string shown = Decoded(namedPage);
    // The markup receives every '<' of the name quoted, so it shows as it was given.
    EXPECT_NE(shown.find(u"<quote=1><a=3>the page<quote=1></a>"), std::u16string::npos)
        << std::string(shown.begin(), shown.end());
    FrameDestroy(game);
    FrameDestroy(named);
}

TEST_F(ErrorMarkup, AnErrorsCodeShowsInBracketsWithoutAFixUp) {
    s_log.clear();
    ASSERT_TRUE(LogHandlerAdd(CaptureLog));
    constexpr u32 ERROR_CODE = 7;
    const FrameId frame = UiErrorFrameCreateByCode(0, 1, ERROR_CODE);
    const FrameId page = Page(frame);
    SettleUntil([&] { return !Decoded(page).empty(); });
    LogHandlerRemove(CaptureLog);

    const std::u16string shown = Decoded(page);
    EXPECT_NE(shown.find(u"Error code: [007]"), std::u16string::npos) << std::string(shown.begin(), shown.end());
    EXPECT_FALSE(Logged(u"Invalid text fixup")) << "the code's brackets were read as a fix-up";
    FrameDestroy(frame);
}

} // namespace
