// Pets and professions through the entry points of the server's messages and
// the interface's accessors: what the tables hold afterwards, what the
// interface hears (each message compared with a golden list), and the
// server's contradictions logged and ignored.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chclipet.h"
#include "vx/char/cli/chcliprof.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"

namespace chclipetprof_test {

using char_test::CharFrameFixture;

// Keeps only the low byte of each code unit, so it suits the ASCII names used here: U+0141 would
// come out as 'A' (0x41). A null pointer gives the same empty string as an empty name, so a test
// that must tell the two apart has to look at the pointer itself.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; text && *text; ++text)
        out += (char)*text;
    return out;
}

// The frame system with a second listener for the pet and profession
// messages; each heard message is kept as one line of text. On a name change
// the listener reads the new name back through the accessor, as a window
// would.
class PetProf : public CharFrameFixture {
protected:
    // The base fixture goes first because the listener is itself a frame and needs the frame
    // system running.
    void SetUp() override {
        CharFrameFixture::SetUp();
        m_listener = FrameCreate(0, 0, 2, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        // The list is static and outlives the fixture object, so without this a test would start
        // with the lines of the one before it.
        s_lines.clear();
    }
    // Reverse order of SetUp: the listener is destroyed while the base fixture still stands.
    void TearDown() override {
        FrameDestroy(m_listener);
        CharFrameFixture::TearDown();
    }

    // The pets through the accessor, one line each.
    static std::vector<std::string> Pets() {
        std::vector<std::string> pets;
        u32 cursor = 0;
        CharPet pet;
        // The cursor starts at 0 and is advanced by the accessor; an agent id of 0 ends the walk.
        // The expected lists rely on the pets coming in ascending agent order, whatever the order
        // they were added in.
        while (const u32 agent = CharCliEnumPets(&cursor, &pet)) {
            EXPECT_EQ(agent, pet.agent);
            // Gives for example "5 of 10 Rex 1,2 mode 0 target 0". An empty name leaves two spaces
            // in a row, which the row with a rename to nothing expects.
            pets.push_back(std::to_string(pet.agent) + " of " + std::to_string(pet.owner) + " " + Narrow(pet.name) +
                           " " + std::to_string(pet.valueA) + "," + std::to_string(pet.valueB) + " mode " +
                           std::to_string(pet.aiMode) + " target " + std::to_string(pet.target));
        }
        return pets;
    }
    // What the accessors answer for an agent's professions.
    static std::vector<u32> Profs(u32 agent) {
        // The order is primary, secondary, bits, flags, and every expected list in the profession
        // tests is written in it.
        return {CharCliGetPrimaryProfession(agent), CharCliGetSecondaryProfession(agent),
                CharCliGetProfessionMask(agent), CharProfGetFlags(agent)};
    }

    // Static because Listen is a plain callback without an object and needs somewhere to put its
    // lines.
    static inline std::vector<std::string> s_lines;

private:
    // Each id here needs a case of its own in Listen; a subscribed message without one would fall
    // to the default and leave no line, so a test could not notice it.
    static constexpr u32 WATCHED[] = {UI_MSG_PET_ADDED,  UI_MSG_PET_REMOVED,      UI_MSG_PET_AI_MODE,
                                      UI_MSG_PET_TARGET, UI_MSG_PET_NAME_CHANGED, UI_MSG_PROFESSION_BITS,
                                      UI_MSG_PROFESSIONS};

    // For messages that carry an agent and one value. In "pet added 7 2" the value is the AI mode
    // given to PetAdd.
    static std::string Pair(const char *name, const CharUiPetValue *p) {
        return std::string(name) + " " + std::to_string(p->agent) + " " + std::to_string(p->value);
    }
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        // The removal and name messages carry the agent id in the pointer argument itself, so msg
        // must not be dereferenced for them. The other watched messages point to a struct, and
        // word means nothing there.
        const u32 word = (u32)(uintptr_t)msg;
        switch (hdr.msgId) {
        case UI_MSG_PET_ADDED:
            s_lines.push_back(Pair("pet added", (const CharUiPetValue *)msg));
            break;
        case UI_MSG_PET_REMOVED:
            s_lines.push_back("pet removed " + std::to_string(word));
            break;
        case UI_MSG_PET_AI_MODE:
            s_lines.push_back(Pair("pet mode", (const CharUiPetValue *)msg));
            break;
        case UI_MSG_PET_TARGET:
            s_lines.push_back(Pair("pet target", (const CharUiPetValue *)msg));
            break;
        case UI_MSG_PET_NAME_CHANGED: {
            CharPet pet = {};
            // The lookup runs while the message is being delivered, so the expected new name also
            // proves that the table is changed before the windows are told. The quotes make an
            // empty name visible as '', and "?" stands for a pet that was not found.
            const bool found = CharCliFindPet(word, &pet);
            s_lines.push_back("pet name " + std::to_string(word) + " " + (found ? "'" + Narrow(pet.name) + "'" : "?"));
            break;
        }
        case UI_MSG_PROFESSION_BITS: {
            const auto *p = (const CharUiProfessionBits *)msg;
            s_lines.push_back("bits " + std::to_string(p->agent) + " " + std::to_string(p->bits));
            break;
        }
        case UI_MSG_PROFESSIONS: {
            const auto *p = (const CharUiProfessions *)msg;
            s_lines.push_back("professions " + std::to_string(p->agent) + " " + std::to_string(p->primary) + " " +
                              std::to_string(p->secondary));
            break;
        }
        default:
            break;
        }
        return 0;
    }

    FrameId m_listener = 0;
};

using Lines = std::vector<std::string>;

// Each row rebuilds the same two pets, plays its calls, then compares three things: the messages
// heard, the lines logged and the whole table. A rejected call must therefore show an empty heard
// list and an unchanged table, not just its log line.
TEST_F(PetProf, ThePetMessagesChangeTheTableAndAreHeard) {
    // Every row starts from two pets of agent 10: 5 and 9.
    const struct {
        const char *name;
        std::function<void()> play;
        Lines heard;
        Lines logged;
        Lines pets;
    } rows[] = {
        {"a pet between two: each keeps its own name",
         [] { PetAdd(7, 11, u"Mox", 3, 4, 2); },
         {"pet added 7 2"},
         {},
         {"5 of 10 Rex 1,2 mode 0 target 0", "7 of 11 Mox 3,4 mode 2 target 0", "9 of 10 Tib 5,6 mode 1 target 0"}},
        {"a second add of a pet",
         [] { PetAdd(5, 12, u"Other", 0, 0, 4); },
         {},
         {"PetAdd (agent 5, aiMode 4): Pet already added"},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10 Tib 5,6 mode 1 target 0"}},
        {"a removal", [] { PetRemove(5); }, {"pet removed 5"}, {}, {"9 of 10 Tib 5,6 mode 1 target 0"}},
        {"a removal of an agent that has no pet",
         [] { PetRemove(6); },
         {},
         {"PetRemove (agent 6): Pet not added"},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10 Tib 5,6 mode 1 target 0"}},
        {"a rename: the window reads the new name",
         [] { PetRename(9, u"Bramble"); },
         {"pet name 9 'Bramble'"},
         {},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10 Bramble 5,6 mode 1 target 0"}},
        {"a rename to nothing",
         [] { PetRename(9, u""); },
         {"pet name 9 ''"},
         {},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10  5,6 mode 1 target 0"}},
        {"a rename of an agent that has no pet",
         [] { PetRename(8, u"Nix"); },
         {},
         {"PetRename (agent 8): Pet data not reported"},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10 Tib 5,6 mode 1 target 0"}},
        {"mode and target of a pet, and of an agent that has none",
         [] {
             CharPetOnAiMode(5, 2);
             CharPetOnTarget(5, 30);
             // Agent 8 has no pet. Mode and target for it are dropped without a message or a log
             // line, unlike a rename, which logs.
             CharPetOnAiMode(8, 1);
             CharPetOnTarget(8, 30);
         },
         {"pet mode 5 2", "pet target 5 30"},
         {},
         {"5 of 10 Rex 1,2 mode 2 target 30", "9 of 10 Tib 5,6 mode 1 target 0"}},
        {"the agents go (249): a pet goes quietly, a non-pet changes nothing",
         [] {
             CharCliOnCharacterGone(9);
             // PetRemove logs when the agent has no pet, but here that is the normal case, since
             // any agent may go; nothing may be heard or logged.
             CharCliOnCharacterGone(8);
         },
         {"pet removed 9"},
         {},
         {"5 of 10 Rex 1,2 mode 0 target 0"}},
        {"an agent id beyond the agents'",
         [] { PetAdd(AGENT_ID_LIMIT, 10, u"Far", 0, 0, 1); },
         {},
         {"PetAdd (agent 65536, aiMode 1): Agent id out of range"},
         {"5 of 10 Rex 1,2 mode 0 target 0", "9 of 10 Tib 5,6 mode 1 target 0"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Empties the tables, so that no row sees what an earlier one left behind.
        CharCliLeaveGame();
        // Agent 9 is added before 5 on purpose: the expected tables list 5 first, so they also
        // check the sorting.
        PetAdd(9, 10, u"Tib", 5, 6, 1);
        PetAdd(5, 10, u"Rex", 1, 2, 0);
        // Both lists are cleared after the two adds and before the play, otherwise the "pet added"
        // lines of the setup would count as heard.
        s_lines.clear();
        Logged().clear();
        row.play();
        EXPECT_EQ(s_lines, row.heard);
        EXPECT_EQ(Logged(), row.logged);
        EXPECT_EQ(Pets(), row.pets);
    }
}

TEST_F(PetProf, AnEmptyNameIsATerminatorOfItsOwnUntilThePetGoes) {
    PetAdd(5, 10, u"Rex", 0, 0, 0);
    PetRename(5, u"");
    CharPet pet = {};
    ASSERT_TRUE(CharPetGet(5, &pet));
    // Checked on the pointer because Narrow, and with it Pets, shows a null name and an empty one
    // alike.
    ASSERT_NE(pet.name, nullptr) << "a block holding the terminator";
    EXPECT_EQ(pet.name[0], u'\0');
    // The block goes with the pet (the leak checker watches the rest).
    PetRemove(5);
    // Only the return value counts here; pet was filled before the removal, and its name must not
    // be read any more.
    EXPECT_FALSE(CharPetGet(5, &pet));
    EXPECT_EQ(Pets(), Lines{});
    // Names of pets left at the end go with the game.
    PetAdd(6, 10, u"Left", 0, 0, 0);
}

TEST_F(PetProf, TheProfessionMessagesChangeTheTableAndAreHeard) {
    // The value 11, one past the last profession id. It is what the accessors answer for an agent
    // without an entry, and it may also be stored.
    const u32 NONE = CHAR_PROFESSIONS;
    const struct {
        const char *name;
        std::function<void()> play;
        Lines heard;
        Lines logged;
        std::vector<u32> agent7; // primary, secondary, bits, flags
    } rows[] = {
        {"an agent never described: none, and no bits",
         [] {},
         {},
         {},
         {NONE, NONE, 0, 0}},
        {"bits for an agent never set are dropped",
         [] { OnProfessionSecondaryBits(7, 0x6); },
         {},
         {"OnProfessionSecondaryBits (agent 7, secondaryBits 6): Agent not found in sort array"},
         {NONE, NONE, 0, 0}},
        {"a set creates the entry with no bits; bits then update it",
         [] {
             CharProfOnSet(7, 3, 5, 0);
             // 0x28 is 8 + 32, bits 3 and 5, and is heard in decimal as 40.
             OnProfessionSecondaryBits(7, 0x28);
         },
         {"professions 7 3 5", "bits 7 40"},
         {},
         {3, 5, 0x28, 0}},
        {"a second set keeps the bits; any flag reads 1",
         [] {
             CharProfOnSet(7, 3, 5, 0);
             OnProfessionSecondaryBits(7, 0x28);
             // The secondary 0 is an ordinary profession id, not "none", and reads back as 0. The
             // flag 0x80 reads back as 1, while the bits 0x28 from the message before stay.
             CharProfOnSet(7, 4, 0, 0x80);
         },
         {"professions 7 3 5", "bits 7 40", "professions 7 4 0"},
         {},
         {4, 0, 0x28, 1}},
        {"the agent goes (249)",
         [] {
             CharProfOnSet(7, 3, 5, 1);
             // The entry goes without a message, whereas a pet that goes the same way is heard as
             // removed.
             CharCliOnCharacterGone(7);
         },
         {"professions 7 3 5"},
         {},
         {NONE, NONE, 0, 0}},
        {"none (11) may be set; ids above it are logged",
         [] {
             CharProfOnSet(7, NONE, 2, 0);
             // 12 is the first id refused. This call and the next show that primary and secondary
             // are each checked, and that a refused set leaves the entry as it was: 11 and 2.
             CharProfOnSet(7, 12, 2, 0);
             CharProfOnSet(7, 2, 200, 0);
         },
         {"professions 7 11 2"},
         {"CharProfOnSet (agent 7, primary 12, secondary 2): Out of range",
          "CharProfOnSet (agent 7, primary 2, secondary 200): Out of range"},
         {NONE, 2, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CharCliLeaveGame();
        // Neighbours on both sides, so the sorted place matters.
        CharProfOnSet(3, 1, 2, 0);
        // Agents 3 and 9 enclose 7, so adding or removing 7 happens in the middle of the entries.
        CharProfOnSet(9, 6, 7, 1);
        s_lines.clear();
        Logged().clear();
        row.play();
        EXPECT_EQ(s_lines, row.heard);
        EXPECT_EQ(Logged(), row.logged);
        EXPECT_EQ(Profs(7), row.agent7);
        // The neighbours must come through every row unchanged. Their values differ from each
        // other, so an entry shifted or overwritten by the work on agent 7 would show.
        EXPECT_EQ(Profs(3), (std::vector<u32>{1, 2, 0, 0}));
        EXPECT_EQ(Profs(9), (std::vector<u32>{6, 7, 0, 1}));
    }
}

// Agent 6 matters most: the accessors answer 11 for an agent without an entry, so merely comparing
// their answers with the asked profession would wrongly find that it has 11.
TEST_F(PetProf, AnAgentHasTheProfessionsOfItsEntryOnly) {
    CharProfOnSet(7, 3, 5, 0);
    // Primary 0 with no secondary: asking for 0 must succeed, so id 0 cannot be treated as
    // "nothing set".
    CharProfOnSet(8, 0, CHAR_PROFESSIONS, 0);
    const struct {
        u32 agent, profession, has;
    } rows[] = {
        {7, 3, 1}, {7, 5, 1}, {7, 4, 0}, {7, CHAR_PROFESSIONS, 0},
        // An agent with no entry has no profession, not even none.
        {6, CHAR_PROFESSIONS, 0}, {6, 0, 0},
        {8, 0, 1}, {8, 5, 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CharProfHas(row.agent, row.profession), row.has) << row.agent << " " << row.profession;
}

TEST_F(PetProf, LeavingTheGameForgetsPetsAndProfessions) {
    PetAdd(5, 10, u"Rex", 0, 0, 0);
    CharProfOnSet(5, 1, 2, 1);
    // Drops the messages of the two calls above, so that whatever is heard from here on comes from
    // leaving.
    s_lines.clear();
    CharCliLeaveGame();
    EXPECT_EQ(Pets(), Lines{});
    EXPECT_EQ(Profs(5), (std::vector<u32>{CHAR_PROFESSIONS, CHAR_PROFESSIONS, 0, 0}));
    // A single pet or agent that goes is reported, but the clearing of the whole table is silent,
    // so a window cannot count on a removal message for each pet.
    EXPECT_EQ(s_lines, Lines{}) << "leaving tells no window";
}

} // namespace chclipetprof_test
