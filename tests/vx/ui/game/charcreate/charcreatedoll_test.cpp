// The creation doll over the player's equipment and an archive of its own:
// the model frame hears the appearance word, the equipment of each state
// (no weapons outside the body state, the head item only in it and while
// wanted), nothing of an item whose file has not arrived (the slot waits
// and an animation tick puts the item on once the file is there), and a
// profession change clears every slot first. Then the doll on the pre-game
// frame itself, as an account without characters reaches creation: the
// creation model the pre-game prepared takes the appearance and the items,
// is drawn while the doll is shown, and lives in the slot the pre-game
// reports for the new character's order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/random.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerelation.h"
#include "engine/model/model.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/game_channel.h"
#include "tests/support/item_records.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatedoll.h"
#include "engine/controls/ctlbutton.h"
#include "tests/vx/ui/uigame_fixture.h"
#include "tools/assetpack/assets_composite.h"
#include "vx/composite/composite.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/char/uicharselect.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace charcreate_doll_test {

constexpr u32 INVENTORY = 9;
constexpr u32 HELM = 80, CHEST = 81, SWORD = 82;
constexpr u32 HELM_FILE = 0x5101, CHEST_FILE = 0x5102, SWORD_FILE = 0x5103;
// Equipment slots of the items.
constexpr u32 EQUIP_SWORD = 0, EQUIP_CHEST = 2, EQUIP_HEAD = 4;

std::vector<std::string> s_model;

int ModelFrame(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case UI_PREGAME_MSG_SET_PROFESSION:
        s_model.push_back("look");
        break;
    case UI_PREGAME_MSG_SET_ITEM: {
        const u32 *item = (const u32 *)msg;
        s_model.push_back(std::to_string(item[0]) + "=" + std::to_string(item[1]));
        break;
    }
    case UI_PREGAME_MSG_HIGHLIGHT_CREATE:
        s_model.push_back((i32)FrameMsgValue(msg) == -1 ? "hidden" : "shown");
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

class CreationDoll : public FrameFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        FrameFixture::SetUp();
        m_server.Open(false);
        item_test::Inventory(INVENTORY);
        item_test::Set(HELM, ItemData{HELM_FILE, 2, 0, 0, 1, 0});
        item_test::Set(CHEST, ItemData{CHEST_FILE, 2, 0, 0, 1, 0});
        item_test::Set(SWORD, ItemData{SWORD_FILE, 2, 0, 0, 1, 0});
        for (u32 file : {HELM_FILE, CHEST_FILE})
            Store(file);
        item_test::Equip(INVENTORY, EQUIP_HEAD, HELM);
        item_test::Equip(INVENTORY, EQUIP_CHEST, CHEST);
        item_test::Equip(INVENTORY, EQUIP_SWORD, SWORD);
        RandomSeed(7, 11);
        m_model = FrameCreate(0, 0, 5, ModelFrame, nullptr, u"Model");
        m_context = CrContextCreate(m_model);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, 1);
        CrContextSetState(m_context, CR_STATE_APPEARANCE);
        m_server.Sent();
        s_model.clear();
    }
    void TearDown() override {
        if (m_doll)
            FrameDestroy(m_doll);
        CrContextDestroy(m_context);
        FrameDestroy(m_model);
        item_test::Reset();
        m_server.Close();
        FrameFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
        PrefTestReset();
        ParamReset();
    }
    void Store(u32 fileId) {
        const u8 bytes[4] = {1, 2, 3, 4};
        CArchiveIo *io = ArchiveGetIo(m_archive);
        u32 opened = 0;
        ASSERT_TRUE(ArchiveIoFileWrite(io, fileId, 0, bytes, sizeof(bytes), 0, &opened));
        ArchiveIoFileClose(io, fileId, 0, &opened);
    }
    // What the model frame heard since the last call, item lines of
    // equipment slot e as "e=item".
    static std::vector<std::string> Heard() { return std::exchange(s_model, {}); }
    static std::vector<std::string> Items(const std::vector<std::string> &heard) {
        std::vector<std::string> items;
        for (const std::string &line : heard)
            if (line.find('=') != std::string::npos)
                items.push_back(line);
        return items;
    }
    void Animate() {
        float seconds = 0.05f;
        IFrameSendMessage(IFrameFromId(m_doll), FRAME_MSG_ANIMATE, &seconds, nullptr);
    }
    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    GameChannelDouble m_server;
    CrContext *m_context = nullptr;
    FrameId m_model = 0, m_doll = 0;
};

// The model's equipment after every item line heard so far.
struct Dress {
    u32 item[EQUIPMENT_SLOTS] = {};
    void Apply(const std::vector<std::string> &heard) {
        for (const std::string &line : heard) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                item[std::stoul(line.substr(0, eq))] = (u32)std::stoul(line.substr(eq + 1));
        }
    }
};

TEST_F(CreationDoll, EachStateShowsItsEquipmentOnceItsFilesAreThere) {
    m_doll = FrameCreate(0, 0, 4, CrDollProc, m_context, u"Doll");
    ASSERT_NE(m_doll, 0u);
    ASSERT_TRUE(Eventually([&] {
        Animate();
        return ICrDollGetDownloading(m_doll) == 1u << 5;
    })) << "only the sword's file is missing";
    Dress dress;
    const std::vector<std::string> first = Heard();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], "look");
    dress.Apply(first);
    const struct {
        const char *step;
        u32 head, chest, sword;
    } steps[] = {
        {"appearance: no head item, no weapon", 0, CHEST, 0},
        {"body: the head item is not wanted yet, the sword not there", 0, CHEST, 0},
        {"head wanted", HELM, CHEST, 0},
        {"the sword's file arrives", HELM, CHEST, SWORD},
        {"appearance again", 0, CHEST, 0},
    };
    for (u32 step = 0; step < std::size(steps); ++step) {
        SCOPED_TRACE(steps[step].step);
        switch (step) {
        case 1:
            CrContextSetState(m_context, CR_STATE_BODY);
            break;
        case 2:
            CrContextSetFlags(m_context, CR_FLAG_SHOW_HEAD);
            break;
        case 3:
            Store(SWORD_FILE);
            ASSERT_TRUE(Eventually([&] {
                Animate();
                return ICrDollGetDownloading(m_doll) == 0;
            }));
            break;
        case 4:
            CrContextSetState(m_context, CR_STATE_APPEARANCE);
            break;
        default:
            break;
        }
        dress.Apply(Heard());
        EXPECT_EQ(dress.item[EQUIP_HEAD], steps[step].head);
        EXPECT_EQ(dress.item[EQUIP_CHEST], steps[step].chest);
        EXPECT_EQ(dress.item[EQUIP_SWORD], steps[step].sword);
    }
    EXPECT_EQ(ICrDollFileCacheCount(), 3u) << "one entry per file, kept between tests";
    FrameDestroy(m_doll);
    m_doll = 0;
    EXPECT_EQ(ICrDollFileCacheCount(), 0u) << "emptied with the last doll";
}

TEST_F(CreationDoll, ANewProfessionClearsFirstAndShowingFollowsTheDoll) {
    CrContextSetState(m_context, CR_STATE_BODY);
    m_doll = FrameCreate(0, 0, 4, CrDollProc, m_context, u"Doll");
    ASSERT_NE(m_doll, 0u);
    ASSERT_TRUE(Eventually([&] {
        Animate();
        return ICrDollGetDownloading(m_doll) == 1u << 5;
    }));
    Dress dress;
    dress.Apply(Heard());
    ASSERT_EQ(dress.item[EQUIP_CHEST], CHEST);

    CrContextOnProfessionConfirmed(m_context, 2);
    const std::vector<std::string> heard = Heard();
    ASSERT_GE(heard.size(), EQUIPMENT_SLOTS + 1);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        EXPECT_EQ(heard[slot], std::to_string(slot) + "=0");
    EXPECT_EQ(heard[EQUIPMENT_SLOTS], "look");
    dress = {};
    dress.Apply(heard);
    EXPECT_EQ(dress.item[EQUIP_HEAD], 0u) << "not wanted";

    FrameShow(m_doll, 0);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"hidden"}));
    FrameShow(m_doll, 1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"shown"}));
}

// The model clock moves once a frame. Beside a model frame that does not
// drive the models the doll advances it; on the pre-game frame, which
// advances it on its own tick, the doll leaves it to it (below).
TEST_F(CreationDoll, AdvancesTheModelClockBesideAModelFrameThatDoesNot) {
    m_doll = FrameCreate(0, 0, 4, CrDollProc, m_context, u"Doll");
    ASSERT_NE(m_doll, 0u);
    const i32 before = IModelGetClock();
    float seconds = 0.5f;
    IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
    EXPECT_EQ(IModelGetClock() - before, 50000);
}

// The pre-game frame of an account without characters, on the asset pack:
// character select goes on to the character type page, and the creation
// model is prepared as the game frame has it prepared once creation's
// server connects. The player wears the pack's vest, whose files are at
// hand, and a sword whose model file has not arrived yet.
class CreationDollOnThePregame : public UiGameWorld {
protected:
    static constexpr u32 VEST = 90, SWORD = 91;
    // The sword's model file, which arrives as a link to the pack's sword.
    static constexpr u32 SWORD_LATE_FILE = 0x7f0091;

    void SetUp() override {
        UiGameWorld::SetUp();
        CompositeInit();
        ArrayClear(GcGetAccountState()->characters);
        Start();
        m_pregame = Child(CONTROL_PREGAME);
        ASSERT_NE(m_pregame, 0u);
        FrameId button = 0;
        for (u32 i = 0; i < 200 && UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE; ++i) {
            const FrameId select = FrameGetChild(m_pregame, UI_PREGAME_CHILD_CHAR_SELECT);
            button = select ? FrameGetChild(select, UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR) : 0;
            if (button && FrameIsEnabledInTree(button))
                FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
            Pass(16);
        }
        ASSERT_EQ(UiGetState(), (u32)UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_PREPARE, nullptr, nullptr);

        m_server.Open(false);
        item_test::Inventory(INVENTORY);
        item_test::Set(VEST, ItemData{assetpack::COMPOSITE_SET_VEST, 0, 0, 0, 80, 0x20000004});
        item_test::Set(SWORD, ItemData{SWORD_LATE_FILE, 2, 0, 0, 120, 0x1});
        item_test::Equip(INVENTORY, EQUIP_CHEST, VEST);
        item_test::Equip(INVENTORY, EQUIP_SWORD, SWORD);
        RandomSeed(7, 11);
        m_context = CrContextCreate(m_pregame);
        CrContextStart(m_context, 0);
        CrContextSetChapter(m_context, 1);
        CrContextOnProfessionConfirmed(m_context, assetpack::COMPOSITE_SET_VEST_PROFESSION);
        CrContextSetState(m_context, CR_STATE_BODY);
    }
    void TearDown() override {
        Enter();
        if (m_doll)
            FrameDestroy(m_doll);
        if (m_context)
            CrContextDestroy(m_context);
        item_test::Reset();
        m_server.Close();
        UiGameWorld::TearDown();
    }
    // The creation model and its slot, as the pre-game reports them.
    UiChModel *CreationModel(i32 *slot = nullptr) {
        i32 created = -1;
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_QUERY_CREATE_SLOT, nullptr, &created);
        if (slot)
            *slot = created;
        UiChModel *model = nullptr;
        const char16_t *name = nullptr;
        if (created < 0 || !UiPregameTestGetSlot((u32)created, &model, &name))
            return nullptr;
        return model;
    }
    u32 Worn(u32 equipSlot) {
        UiChModel *model = CreationModel();
        return model && model->GetComposite() ? CompositeGetSlotItem(model->GetComposite(), equipSlot) : ~0u;
    }
    i32 Highlighted() const {
        UiPregameCamera camera = {};
        EXPECT_TRUE(UiPregameTestGetCamera(&camera));
        return camera.highlighted;
    }

    GameChannelDouble m_server;
    CrContext *m_context = nullptr;
    FrameId m_pregame = 0, m_doll = 0;
};

TEST_F(CreationDollOnThePregame, TheCreationModelTakesTheLookAndTheItemsOnceTheirFilesArrived) {
    i32 slot = -1;
    UiChModel *model = CreationModel(&slot);
    ASSERT_NE(model, nullptr) << "the pre-game prepared the creation model";
    ASSERT_GE(slot, 0);
    EXPECT_EQ(model->GetModel(), nullptr) << "no figure before the doll gives it a look";

    m_doll = FrameCreate(0, 0, 4, CrDollProc, m_context, u"Doll");
    ASSERT_NE(m_doll, 0u);
    model = CreationModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetAppearance(), CrContextGetAppearanceWord(m_context));
    EXPECT_NE(model->GetModel(), nullptr);
    // The vest's files are in the pack: frames until they are read, however
    // long the file threads take.
    ASSERT_TRUE(Eventually([&] {
        Pass(16);
        return ICrDollGetDownloading(m_doll) == 1u << 5;
    })) << "only the sword's file is missing";
    EXPECT_EQ(Worn(EQUIP_CHEST), VEST);
    EXPECT_EQ(Worn(EQUIP_SWORD), 0u);

    // A new look of the same figure reaches the model; a new sex makes a
    // new figure, which the doll dresses again.
    CrContextSetAppearance(m_context, CR_APPEARANCE_HEIGHT, 3);
    EXPECT_EQ(CreationModel()->GetAppearance(), CrContextGetAppearanceWord(m_context));
    CrContextSetSex(m_context, CrContextGetSex(m_context) ^ 1);
    EXPECT_EQ(CreationModel()->GetAppearance(), CrContextGetAppearanceWord(m_context));
    EXPECT_EQ(Worn(EQUIP_CHEST), VEST);

    ASSERT_TRUE(FileLink(nullptr, SWORD_LATE_FILE, assetpack::COMPOSITE_SET_SWORD_FILE));
    ASSERT_TRUE(Eventually([&] {
        Pass(16);
        return ICrDollGetDownloading(m_doll) == 0;
    }));
    EXPECT_EQ(Worn(EQUIP_SWORD), SWORD) << "put on once its file is there";
    CrContextSetState(m_context, CR_STATE_APPEARANCE);
    EXPECT_EQ(Worn(EQUIP_SWORD), 0u) << "no weapon outside the body state";

    // One animation tick of every frame moves the model clock by its
    // time once, the pre-game advancing it and the doll not.
    const i32 before = IModelGetClock();
    float seconds = 0.5f;
    IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr);
    EXPECT_EQ(IModelGetClock() - before, 50000);

    // The pre-game draws the creation model while its slot is highlighted:
    // while the doll is shown.
    FrameShow(m_doll, 0);
    EXPECT_EQ(Highlighted(), -1);
    FrameShow(m_doll, 1);
    EXPECT_EQ(Highlighted(), slot);
    FrameShow(m_doll, 0);
    EXPECT_EQ(Highlighted(), -1);
}

} // namespace charcreate_doll_test
