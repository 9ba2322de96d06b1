// The creation frame's pages: the state bar with its six buttons, the body
// scale with its slider. The asset pack's creation forms place each state's
// pages, the bar and the doll's indicator by the pages' names.
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/assetpack_cache.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "tools/assetpack/assets_root.h"
#include "vx/ui/game/charcreate/charcreatebodyscale.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreate.h"
#include "vx/ui/game/charcreate/charcreatestate.h"

namespace charcreate_pages_test {

// Gives each test a plain parent frame and a creation context started at state 0. The tests create
// the real page procedures under that parent with the context as their parameter, and look their
// controls up by child code.
class CreationPages : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_context = CrContextCreate(0);
        CrContextStart(m_context, 0);
        m_frame = FrameCreate(0, 0, 3, FrameDefProc, nullptr, u"CharCreate");
    }
    void TearDown() override {
        // The pages created under this frame were given m_context, so they go down with their
        // parent before the base fixture is torn down.
        FrameDestroy(m_frame);
        CreationFixture::TearDown();
    }

    FrameId m_frame = 0;
};

TEST_F(CreationPages, TheBarHasAButtonPerStateAndTheBodyScaleItsSlider) {
    const FrameId bar = FrameCreate(m_frame, 0, CHAR_CREATE_CHILD_STATE, CrStateBarProc, m_context, u"State");
    ASSERT_NE(bar, 0u);
    // The bar's child codes are the state numbers themselves, from 0 to CREATE_STATES - 1, so a
    // state added without its button fails here under its own number.
    for (i32 state = 0; state < (i32)CREATE_STATES; ++state)
        EXPECT_NE(FrameGetChild(bar, state), 0u) << state;
    const FrameId scale =
        FrameCreate(m_frame, 0, CHAR_CREATE_CHILD_BODY_SCALE, CrBodyScaleProc, m_context, u"BodyScale");
    ASSERT_NE(scale, 0u);
    EXPECT_NE(FrameGetChild(scale, CR_BODY_SCALE_CHILD_SLIDER), 0u);
}

class CreationForms : public FrameFixture {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        ASSERT_TRUE(assetpack_cache::CopyArchive(m_dir.Host("Vx.dat")));
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // FrameLoadForms is handed only a file name, so the archive has to be the default one
        // before the forms are loaded.
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
    }
    void TearDown() override {
        // Teardown runs opposite to setup: frames first, then the default is cleared so that it
        // never names a closed archive, and the file must be closed before m_dir goes.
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
        const char16_t *name;
        float x, y, w, h;
    } rows[] = {
        {u"CharCreate-StateChapterSelection", CHAR_CREATE_CHILD_CHAPTER, u"Chapter", 0, 90, 800, 450},
        {u"CharCreate-StateChapterSelection", CHAR_CREATE_CHILD_STATE, u"State", 100, 8, 600, 40},
        {u"CharCreate-StateProfession", CHAR_CREATE_CHILD_PROFESSION, u"Profession", 0, 90, 800, 450},
        {u"CharCreate-StateSex", CHAR_CREATE_CHILD_SEX, u"Sex", 0, 90, 800, 450},
        {u"CharCreate-StateAppearance", CHAR_CREATE_CHILD_APPEARANCE, u"Appearance", 0, 84, 800, 460},
        {u"CharCreate-StateAppearance", CHAR_CREATE_CHILD_DOLL, u"Doll", 250, 500, 300, 40},
        {u"CharCreate-StateBody", CHAR_CREATE_CHILD_BODY_SCALE, u"BodyScale", 0, 84, 800, 460},
        {u"CharCreate-StateBody", CHAR_CREATE_CHILD_ITEM_COLOR, u"ItemColor", 16, 84, 240, 460},
        {u"CharCreate-StateName", CHAR_CREATE_CHILD_NAME, u"Name", 250, 240, 300, 56},
        {u"CharCreate-StateName", CHAR_CREATE_CHILD_CAMERA_HELP, u"CameraHelp", 560, 90, 224, 120},
        {u"CharCreate-StateName", CHAR_CREATE_CHILD_STATE, u"State", 100, 8, 600, 40},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "page " << r.page);
        // A new parent for each row keeps one form's placement from carrying over into the next.
        const FrameId frame = FrameCreate(0, 0, 3, FrameDefProc, nullptr, u"CharCreate");
        FrameSetRect(frame, {0, 0}, {800, 600});
        // The forms place children by name: plain frames named as the pages.
        const FrameId page = FrameCreate(frame, 0, r.page, FrameDefProc, nullptr, r.name);
        FrameSetForm(frame, r.form);
        // The rectangles are read only after this pass has laid the page out by the form just set.
        IFrameLayoutPass();
        MathVec2 pos = {}, size = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(page, &pos, &size, &parent, &anchor);
        EXPECT_FLOAT_EQ(pos.x, r.x);
        // The table measures down from the top, but pos.y is the page's lower edge measured up
        // from the bottom. The name page at y 240 with height 56 is therefore expected at 600 -
        // 240 - 56 = 304. The 600 is the height given to the frame above, and the two must change
        // together.
        EXPECT_FLOAT_EQ(pos.y, 600 - r.y - r.h) << "frame positions run upward";
        EXPECT_FLOAT_EQ(size.x, r.w);
        EXPECT_FLOAT_EQ(size.y, r.h);
        FrameDestroy(frame);
    }
}

} // namespace charcreate_pages_test
