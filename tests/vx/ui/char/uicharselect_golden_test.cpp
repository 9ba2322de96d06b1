// The character select screen on the asset pack, as golden frames: an
// account with three characters (cards with their figures, the info panel,
// the slot count) and an account without characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/frameform.h"
#include "engine/gr/grtex.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assets_root.h"
#include "vx/char/chardata.h"
#include "vx/composite/composite.h"
#include "vx/mission/missionsummary.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uicharselectlist.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/char/uichsummary.h"

namespace ui_char_select_golden {

using namespace ui_screen;

// What the pregame does with a card: dresses the model from the record's
// summary, and brings its figure up to date every frame. Counts the
// creation requests it hears.
u32 s_creates;
std::vector<UiChModel *> s_models;
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.notifyId == UI_CHAR_SELECT_NOTIFY_CARD) {
            const UiPregameCharacterEntry *entry = (const UiPregameCharacterEntry *)n.param1;
            UiChSummary summary;
            if (entry && entry->record && entry->model &&
                summary.Update(entry->record->summaryBytes, entry->record->summary, nullptr)) {
                entry->model->SetAppearance(summary.m_appearance);
                entry->model->Update(0, nullptr);
                entry->model->AddRef();
                s_models.push_back(entry->model);
            }
        } else if (n.notifyId == UI_CHAR_SELECT_NOTIFY_CREATE) {
            ++s_creates;
        }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The screen's form is laid out for 800 x 600: drawn at that size.
constexpr u32 SCREEN_W = 800, SCREEN_H = 600;

class CharSelectGolden : public ScreenFixture {
protected:
    CharSelectGolden() : ScreenFixture(SCREEN_W, SCREEN_H) {}
    void SetUp() override {
        ScreenFixture::SetUp();
        char16_t forms[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::ROOT_FILE_FORMS, forms);
        FrameLoadForms(forms);
        // The preferences start from their defaults, kept in memory.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        CompositeInit();
        GcRequestTestHold(true);
        GcClearAccountData();
        ArrayClear(GcGetAccountState()->characters);
        PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, CHAR_SELECT_SORT_NAME);
        s_creates = 0;
    }
    void TearDown() override {
        if (m_parent)
            FrameDestroy(m_parent);
        for (UiChModel *model : s_models)
            model->Release();
        s_models.clear();
        Frame(0);
        GcCancelMatching(0xFFFFFFFF);
        GcRequestTestHold(false);
        GcRunCompletions();
        GcClearAccountData();
        ArrayClear(GcGetAccountState()->characters);
        PrefTestReset();
        ParamReset();
        ScreenFixture::TearDown();
    }
    static void Add(const char16_t *name, u32 profession, u32 level, u32 pvp) {
        GcCharacterInfo *info = GcFindOrAddCharacter(name);
        MissionCliSummary summary = {};
        summary.appearance = CharDataAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, profession);
        summary.chapter = 1;
        summary.level = level;
        summary.pvp = pvp;
        CArray<u8> blob;
        MissionCliSummaryEncode(summary, &blob);
        memcpy(info->summary, blob.m_data, blob.Count());
        info->summaryBytes = blob.Count();
    }
    void Show() {
        m_parent = FrameCreate(0, 0, 1, ParentProc, nullptr, nullptr);
        FillScreen(m_parent);
        const FrameId screen = FrameCreate(m_parent, 0x80, 1, UiCharSelectProc, nullptr, u"CharSelect");
        ASSERT_TRUE(FrameIsValid(screen));
        // Textures and texts are read by the file system's threads: frames
        // that take no time wait for them; then the fades run to their end.
        SettleUntil([] { return IGrTextureFileGetPendingCount() == 0; });
        for (u32 i = 0; i < 20; ++i) {
            float seconds = 0.1f;
            CompositeUpdatePending();
            for (UiChModel *model : s_models)
                model->Update(seconds, nullptr);
            IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
            Frame(100);
        }
    }

    FrameId m_parent = 0;
};

TEST_F(CharSelectGolden, ThreeCharacters) {
    Add(u"Brom Kettle", 1, 12, 0);
    Add(u"Ysolde Marr", 2, 20, 1);
    Add(u"Tamsin Reed", 3, 3, 0);
    GcAccountValue slots = {CHAR_SELECT_ACCOUNT_VALUE_SLOTS, 2};
    ArrayAdd(GcGetAccountState()->values, slots);
    StrCopy(GcGetAccountState()->characterName, u"Brom Kettle", GC_CHARACTER_NAME_CHARS);
    Show();
    EXPECT_EQ(s_creates, 0u);
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("char_select_three", picture));
}

TEST_F(CharSelectGolden, EmptyAccount) {
    Show();
    EXPECT_EQ(s_creates, 1u) << "an account without characters goes to creation";
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("char_select_empty", picture));
}

} // namespace ui_char_select_golden
