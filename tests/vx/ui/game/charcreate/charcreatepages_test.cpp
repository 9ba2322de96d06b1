// The creation frame's page table: a page created by its code is that page
// (the state bar with its six buttons, the body scale with its slider),
// under the code the forms place, and a code that is no page makes nothing.
// The asset pack's creation forms place each state's pages, the bar and the
// doll's indicator.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "base/rtl/random.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tools/assetpack/assets_root.h"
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

class CreationForms : public FrameFixture {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ASSERT_TRUE(assetpack_cache::FillArchive(ArchiveGetIo(m_archive)));
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
    }
    void TearDown() override {
        FrameFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

// Each state's form on an 800 x 600 creation frame: where its pages go,
// from the top left as the forms give it.
TEST_F(CreationForms, EachStatePlacesItsPages) {
    const struct {
        const char16_t *form;
        i32 page;
        float x, y, w, h;
    } rows[] = {
        {u"CharCreate-StateChapterSelection", CR_PAGE_CHAPTER, 0, 90, 800, 450},
        {u"CharCreate-StateChapterSelection", CR_PAGE_STATE, 100, 8, 600, 40},
        {u"CharCreate-StateProfession", CR_PAGE_PROFESSION, 0, 90, 800, 450},
        {u"CharCreate-StateSex", CR_PAGE_SEX, 0, 90, 800, 450},
        {u"CharCreate-StateAppearance", CR_PAGE_APPEARANCE, 0, 84, 800, 460},
        {u"CharCreate-StateAppearance", CR_PAGE_DOLL, 250, 500, 300, 40},
        {u"CharCreate-StateBody", CR_PAGE_BODY_SCALE, 0, 84, 800, 460},
        {u"CharCreate-StateBody", CR_PAGE_ITEM_COLOR, 16, 84, 240, 460},
        {u"CharCreate-StateName", CR_PAGE_NAME, 250, 440, 300, 56},
        {u"CharCreate-StateName", CR_PAGE_CAMERA_HELP, 560, 90, 224, 120},
        {u"CharCreate-StateName", CR_PAGE_STATE, 100, 8, 600, 40},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "page " << r.page);
        const FrameId frame = FrameCreate(0, 0, 3, FrameDefProc, nullptr, u"CharCreate");
        FrameSetRect(frame, {0, 0}, {800, 600});
        // The forms place children by name: plain frames named as the pages.
        const FrameId page = FrameCreate(frame, 0, r.page, FrameDefProc, nullptr, CrPageName(r.page));
        FrameSetForm(frame, r.form);
        IFrameLayoutPass();
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(page, &pos, &size, &parent, &anchor);
        EXPECT_FLOAT_EQ(pos.x, r.x);
        EXPECT_FLOAT_EQ(pos.y, 600 - r.y - r.h) << "frame positions run upward";
        EXPECT_FLOAT_EQ(size.x, r.w);
        EXPECT_FLOAT_EQ(size.y, r.h);
        FrameDestroy(frame);
    }
}

} // namespace charcreate_pages_test
