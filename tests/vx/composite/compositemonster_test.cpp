// Monster composites and the composite parts the character client reports
// for their agents: eight parts log the truncation line and are all used, a
// class without the composite flag takes none, and parts that arrive for a
// monster whose model is a whole file are logged rather than put on it.
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/vx/char/cli/char_fixture.h"
#include "vx/composite/composite.h"

namespace char_test {
namespace {

constexpr u32 PARTS_MODEL_FILE = 0x6100;
constexpr u32 PARTS_CLASS_FLAG = 0x4;
constexpr char PARTS_TRUNCATED[] =
    "CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model geometry was truncated.";

class CompositeMonster : public CharFixture {
protected:
    void SetUp() override {
        m_path = m_dir.Path("Vx.dat");
        m_archive = ArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
        CharFixture::SetUp();
        Lines().clear();
        LogHandlerAdd(Collect);
    }
    void TearDown() override {
        for (HComposite composite : m_composites)
            HandleRelease(composite);
        CompositeReleaseAll();
        LogHandlerRemove(Collect);
        CharFixture::TearDown();
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        file_test::WaitClosed(m_path);
    }
    // A monster of class n (with the class flags and parts) for the agent.
    HComposite Monster(u32 agent, u32 n, u32 flags, const std::vector<u32> &parts) {
        const u32 appearance[CHAR_APPEARANCE_WORDS] = {PARTS_MODEL_FILE, 0, 0, 0, flags, 0, 0, 1};
        CharCliOnMonsterClass(n, appearance, u"Beast");
        CharCliOnMonsterComposites(n, (u32)parts.size(), parts.data());
        EXPECT_EQ(Create(agent, CHAR_CLASS_MONSTER_BASE + n, 50, 500), 1u);
        HComposite composite = CompositeCreateMonster(agent, CHAR_CLASS_MONSTER_BASE + n, {0, 0, 0}, nullptr, nullptr);
        m_composites.push_back(composite);
        return composite;
    }
    static u32 Count(const std::string &text) {
        u32 n = 0;
        for (const std::string &line : Lines())
            n += line.find(text) != std::string::npos;
        return n;
    }
    static std::vector<std::string> &Lines() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void Collect(int, const char16_t *text) {
        Lines().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }

    file_test::TempDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    std::vector<HComposite> m_composites;
};

TEST_F(CompositeMonster, TheAgentsPartsGoOnAComposedModelOnly) {
    // Eight parts: the model is composed of them, and setting them again
    // logs the truncation line again.
    const std::vector<u32> eight = {11, 12, 13, 14, 15, 16, 17, 18};
    const HComposite composed = Monster(60, 0, PARTS_CLASS_FLAG, eight);
    const u32 atCreation = Count(PARTS_TRUNCATED);
    EXPECT_EQ(atCreation, 1u);
    CompositeSetAgentGeometry(composed, 60);
    EXPECT_EQ(Count(PARTS_TRUNCATED), atCreation + 1);

    // Without the class flag the parts are not asked for.
    const HComposite plain = Monster(61, 1, 0, eight);
    CompositeSetAgentGeometry(plain, 61);
    EXPECT_EQ(Count(PARTS_TRUNCATED), atCreation + 1);

    // A monster made without parts has a whole model: parts reported later
    // are logged, not put on a model that has no skeleton for them.
    const HComposite whole = Monster(62, 2, PARTS_CLASS_FLAG, {});
    CharCliOnMonsterComposites(2, 2, eight.data());
    CompositeSetAgentGeometry(whole, 62);
    EXPECT_EQ(Count("agent 62 has composite parts but its model takes none"), 1u);
    EXPECT_DEATH(CompositeSetAgentGeometry(whole, 0), "agentId");
}

} // namespace
} // namespace char_test
