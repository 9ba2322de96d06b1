// The name page: the entry takes the focus, every typed change tells the
// creation context whether the name is valid, and the page hands out the
// typed name.
#include <gtest/gtest.h>

#include <string>

#include "engine/controls/ctledit.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatename.h"
#include "vx/ui/uinamecreator.h"

namespace charcreate_name_test {

class NamePage : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_context = CrContextCreate(5);
        CrContextStart(m_context, 0);
    }
    void TearDown() override {
        if (m_page)
            FrameDestroy(m_page);
        CreationFixture::TearDown();
    }
    // Types the last character after the others were set, as the player's
    // typing ends.
    static void Type(FrameId edit, const std::u16string &text) {
        CtlEditSetText(edit, text.substr(0, text.size() - 1).c_str());
        FrameMsgChar ch = {text.back(), 0, 0};
        IFrameSendMessage(IFrameFromId(edit), FRAME_MSG_CHAR, &ch, nullptr);
    }

    FrameId m_page = 0;
};

TEST_F(NamePage, TypedNamesTellTheContextWhetherTheyAreValid) {
    m_page = FrameCreate(0, 0, 6, CrNamePageProc, m_context, u"Name");
    ASSERT_NE(m_page, 0u);
    const FrameId entry = FrameGetChild(m_page, CR_NAME_CHILD_ENTRY);
    ASSERT_NE(entry, 0u);
    EXPECT_NE(FrameGetChild(m_page, CR_NAME_CHILD_LABEL), 0u);
    const FrameId edit = FrameGetChild(entry, NAME_CREATOR_CHILD_EDIT);
    ASSERT_NE(edit, 0u);
    EXPECT_TRUE(FrameIsDescendant(entry, FrameGetFocus())) << "the entry takes the focus";

    const struct {
        const char16_t *text;
        u32 valid;
    } rows[] = {{u"Ab Cd", 1}, {u"Ab C3d", 0}, {u"Abcd", 0}, {u"Eve Nine", 1}};
    for (const auto &r : rows) {
        Type(edit, r.text);
        EXPECT_EQ(m_context->nameValid, r.valid) << std::u16string(r.text).size();
    }
    char16_t name[NAME_CREATOR_TEXT_CHARS] = {};
    FrameSendMessage(m_page, CR_NAME_MSG_GET_NAME, (void *)(unsigned_ptr)NAME_CREATOR_TEXT_CHARS, name);
    EXPECT_EQ(std::u16string(name), u"Eve Nine");
}

} // namespace charcreate_name_test
