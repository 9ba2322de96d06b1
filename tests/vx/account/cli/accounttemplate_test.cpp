// Skill and equipment templates as files in a scratch user data folder:
// saving under cleaned names and sub-folders, the scan and the walks,
// renames, deletes with their ids given out again, and the failures that
// must leave the files as they were.
#include "vx/account/cli/accounttemplate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/control/platform_control.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/template_code_oracle.h"
#include "tests/vx/account/cli/account_fixture.h"

namespace {

using account_test::AccountFixture;
using Lines = std::vector<std::string>;

// Turns the client's backslashes into slashes, so its paths work with the file calls here. Other
// characters are cut to one byte, so the text must be plain ASCII.
std::string Narrow(const char16_t *text) {
    std::string out;
    for (; *text; ++text)
        out += *text == u'\\' ? '/' : (char)*text;
    return out;
}

// Fields that are not named stay zero, which means no secondary profession, no attributes and
// seven empty skill slots.
AccountTemplateDataSkill Skill(u32 primary, u32 skill0) {
    AccountTemplateDataSkill data = {};
    data.profPrimary = primary;
    data.skill[0] = skill0;
    return data;
}

// Gives the expected code for the same two fields as Skill(), but from the oracle, so a file's
// contents are not checked with the encoder that wrote them.
std::string SkillCode(u32 primary, u32 skill0) {
    template_oracle::SkillTemplate t;
    t.primary = primary;
    t.skills[0] = skill0;
    return template_oracle::SkillCode(t);
}

// Points the documents folder at a scratch directory, so the template store works on real files
// there. Tests change files either through the store (Save) or behind its back (Put, remove), then
// compare three views: the files, the store's records through the walks, and the interface
// messages from Heard().
class AccountTemplateTest : public AccountFixture {
protected:
    AccountTemplateTest() : m_dir("templates"), m_documents("XDG_DOCUMENTS_DIR", m_dir.Path()) {}

    // An empty scratch path ends the set-up before the account client starts. The two folders are
    // asked from the client and not spelled out, so the tests do not depend on where it puts them.
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        AccountFixture::SetUp();
        char16_t path[ACCOUNT_TEMPLATE_PATH_CHARS];
        AccountCliTemplateGetDirPath(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, path);
        m_skills = Narrow(path);
        AccountCliTemplateGetDirPath(ACCOUNT_TEMPLATE_TYPE_EQUIP, 0, path);
        m_equipment = Narrow(path);
    }
    // Faults are cleared first, so the base class is torn down without them and a test that ended
    // early does not pass them on to the next one.
    void TearDown() override {
        PlatformFaultReset();
        AccountFixture::TearDown();
    }

    static bool Exists(const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }
    // A missing file reads as empty text. Comparing with a code that is not empty therefore also
    // proves that the file exists.
    static std::string Contents(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A file as another program would leave it.
    void Put(const std::string &relative, const std::string &text) { PutIn(m_skills, relative, text); }
    void PutIn(const std::string &folderOfType, const std::string &relative, const std::string &text) {
        // Creates the missing folders from the scratch directory downwards, one at each slash,
        // since mkdir makes only one level. Errors are ignored because most of these folders may
        // already exist. The path must lie below the scratch directory, as the search starts
        // behind that prefix.
        const std::string path = folderOfType + "/" + relative;
        std::string folder = path.substr(0, path.rfind('/'));
        for (size_t at = m_dir.Path().size() + 1; at != std::string::npos; at = folder.find('/', at + 1))
            mkdir(folder.substr(0, at).c_str(), 0700);
        mkdir(folder.c_str(), 0700);
        std::ofstream(path, std::ios::binary) << text;
    }
    u32 Save(const char16_t *name, const AccountTemplateDataSkill &data, u32 *error) {
        return AccountCliTemplateSaveSkill(ACCOUNT_TEMPLATE_STORE_LOCAL, name, data, error);
    }
    // The display names of the walk's templates under `filter`.
    static std::vector<std::string> Walk(const char16_t *filter) {
        std::vector<std::string> out;
        u32 id = 0;
        // The id is the walk's cursor: 0 starts it, a call moves it on to the next template, and a
        // result of 0 ends it.
        while (AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id))
            out.push_back(Narrow(AccountCliGetTemplateName(id)));
        return out;
    }
    // Folders have ids and names of their own, so an id from this walk goes to
    // AccountCliTemplateGetDirName and not to the template calls.
    static std::vector<std::string> Dirs(const char16_t *filter) {
        std::vector<std::string> out;
        u32 id = 0;
        while (AccountCliTemplateNextDir(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id))
            out.push_back(Narrow(AccountCliTemplateGetDirName(id)));
        return out;
    }
    // Returns 0 when nothing matches, which cannot be mistaken for a template because ids start at
    // 1. The comparison respects case and looks only in the folder of `filter`.
    static u32 FindId(const char *display, const char16_t *filter = u"") {
        u32 id = 0;
        while (AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id)) {
            if (Narrow(AccountCliGetTemplateName(id)) == display)
                return id;
        }
        return 0;
    }

    // The directory has to be declared before the environment setting, because members are built
    // in this order and the setting uses its path. They are destroyed in reverse, so the variable
    // is put back before the directory object goes.
    ScratchDir m_dir;
    ScopedEnv m_documents;
    std::string m_skills;
    std::string m_equipment;
};

TEST_F(AccountTemplateTest, SavesUnderCleanedNamesAndSubFolders) {
    u32 error = 0;
    // Spaces and dots at the ends fall away, and so do the colon and the question mark inside,
    // which leaves MyBuild.
    ASSERT_EQ(Save(u"  ..My:Build?  ", Skill(3, 0), &error), 1u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Contents(m_skills + "/MyBuild.txt"), "OwAAAAAAAAAAAAAA");
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_ADDED, {1})}));
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(1)), "MyBuild");

    // Nothing is left of this name after cleaning, which is an error and not a file called just
    // ".txt".
    EXPECT_EQ(Save(u" . .. ", Skill(3, 0), &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NAME);

    // The backslash separates a folder, which the save creates. The display name is only the last
    // part.
    ASSERT_EQ(Save(u"Sub\\Name", Skill(1, 1), &error), 1u);
    EXPECT_EQ(Contents(m_skills + "/Sub/Name.txt"), SkillCode(1, 1));
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(2)), "Name");

    AccountTemplateDataEquip equip = {};
    equip.count = 1;
    // Slot 2, item 5, one unlock with the id 7, colour 3.
    equip.item[0] = {2, 5, 1, {7, 0, 0}, 3};
    ASSERT_EQ(AccountCliTemplateSaveEquip(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Set", equip, &error), 1u);
    EXPECT_EQ(Contents(m_equipment + "/Set.txt"), "PkZUBaOA");
    // The equipment template got id 3 after two skill templates: both types draw from one sequence
    // of ids.
    EXPECT_EQ(AccountCliTemplateGetType(3), ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(AccountCliTemplateGetStore(3), ACCOUNT_TEMPLATE_STORE_LOCAL);

    // A name whose path would not fit is refused whole, never cut.
    const std::u16string longName(250, u'x');
    EXPECT_EQ(Save(longName.c_str(), Skill(3, 0), &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NAME);
    // Only the two successful saves since the last check are heard; a refused name raises no
    // message.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_ADDED, {2}), Line(UI_MSG_TEMPLATE_ADDED, {3})}));
}

TEST_F(AccountTemplateTest, ANameInAnotherCaseIsTheSameTemplate) {
    u32 error = 0;
    ASSERT_EQ(Save(u"MyBuild", Skill(3, 0), &error), 1u);
    // The second save finds record 1 under the other spelling and changes it. The file keeps its
    // first spelling; without this match a file system that tells case apart would end up with two
    // files.
    ASSERT_EQ(Save(u"myBuild", Skill(1, 1), &error), 1u);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_ADDED, {1}), Line(UI_MSG_TEMPLATE_CHANGED, {1})}));
    EXPECT_EQ(Contents(m_skills + "/MyBuild.txt"), SkillCode(1, 1));
    EXPECT_FALSE(Exists(m_skills + "/myBuild.txt"));
    AccountTemplateDataSkill data;
    ASSERT_EQ(AccountCliTemplateGetSkillData(1, &data, &error), 1u);
    // The save must have replaced the data held for the record as well, not just the file: before
    // it, the first skill was 0.
    EXPECT_EQ(data.skill[0], 1u);

    // A rename that changes the case alone renames the file.
    AccountCliTemplateRename(1, u"mybuild", &error);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Contents(m_skills + "/mybuild.txt"), SkillCode(1, 1));
    EXPECT_FALSE(Exists(m_skills + "/MyBuild.txt"));
    // The old record goes first here, and its freed id 1 is given out again at once. A rename to a
    // truly different name adds the new record before it removes the old one.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_REMOVED, {1}), Line(UI_MSG_TEMPLATE_ADDED, {1})}));
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(1)), "mybuild");
}

TEST_F(AccountTemplateTest, TheScanListsFoldersAndTemplatesOnce) {
    Put("A.txt", SkillCode(1, 1));
    Put("b.txt", SkillCode(2, 3) + "\r\n");
    Put("Bad.txt", "not a code");
    Put("a.txt", SkillCode(3, 0)); // the same template to the store
    Put("Sub/C.txt", SkillCode(3, 0));
    Put("Sub/Deep/D.txt", SkillCode(3, 0));
    Put("Other/E.txt", SkillCode(3, 0));
    EXPECT_EQ(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL), 0u);
    // The first load scans the folder. The second finds the type ready and does nothing, so only
    // one scanned message is heard.
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL), 1u);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_SCANNED, {ACCOUNT_TEMPLATE_TYPE_SKILL})}));
    EXPECT_EQ(Failures().size(), 1u); // one of A and a left out

    std::vector<std::string> top = Walk(u"");
    std::sort(top.begin(), top.end());
    ASSERT_EQ(top.size(), 3u);
    EXPECT_TRUE(top[0] == "A" || top[0] == "a");
    EXPECT_EQ(top[1], "Bad");
    EXPECT_EQ(top[2], "b");
    // The walk gives the templates directly in the folder: D, one level further down, is not among
    // them.
    EXPECT_EQ(Walk(u"Sub\\"), (std::vector<std::string>{"C"}));
    std::vector<std::string> dirs = Dirs(u"");
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"Other", "Sub"}));
    // A filter has to end in a backslash; the same folder written with a slash matches nothing.
    // Folder names come with their whole path below the type's folder, as in Sub/Deep.
    EXPECT_EQ(Dirs(u"Sub/"), (std::vector<std::string>{}));
    EXPECT_EQ(Dirs(u"Sub\\"), (std::vector<std::string>{"Sub/Deep"}));

    // Data is read on first request; a trailing line end is no part of it.
    AccountTemplateDataSkill data;
    u32 error = 0;
    ASSERT_EQ(AccountCliTemplateGetSkillData(FindId("b"), &data, &error), 1u);
    EXPECT_EQ(data.profPrimary, 2u);
    EXPECT_EQ(data.skill[0], 3u);
    // An invalid file fails each time it is asked for.
    for (int i = 0; i < 2; ++i) {
        // The fill makes the check of profPrimary meaningful: a zero afterwards can only come from
        // the call, which clears the record even when it fails.
        memset(&data, 0xAB, sizeof(data));
        EXPECT_EQ(AccountCliTemplateGetSkillData(FindId("Bad"), &data, &error), 0u);
        EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_INVALID);
        EXPECT_EQ(data.profPrimary, 0u);
    }
    // A file gone since the scan.
    remove((m_skills + "/Sub/C.txt").c_str());
    u32 c = 0;
    // The walk still lists C because it goes by the scan and not by the disk. The loss shows only
    // when the data is read, as a file error and not as an invalid code.
    ASSERT_EQ(AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"Sub\\", &c), 1u);
    EXPECT_EQ(AccountCliTemplateGetSkillData(c, &data, &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_FILE);

    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL), 0u);
    // The six are one of A and a, then b, Bad, C, D and E. Bad counts too, since the scan lists
    // files without judging their codes.
    EXPECT_EQ(Heard().size(), 6u); // one removal per template
    EXPECT_TRUE(Walk(u"").empty());
}

TEST_F(AccountTemplateTest, EquipmentTemplatesAreReadFromTheirFolder) {
    const std::string code = template_oracle::EquipCode({{2, 5, 3, {7}}, {4, 339, 0, {1, 389}}});
    PutIn(m_equipment, "Set.txt", code);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_SCANNED, {ACCOUNT_TEMPLATE_TYPE_EQUIP})}));
    // The types are scanned separately, so loading one does not make the other ready.
    EXPECT_EQ(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL), 0u);
    u32 id = 0;
    ASSERT_EQ(AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id), 1u);
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(id)), "Set");
    EXPECT_EQ(AccountCliTemplateNextInDir(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id), 0u); // no skill template
    AccountTemplateDataEquip data;
    u32 error = 0;
    ASSERT_EQ(AccountCliTemplateGetEquipData(1, &data, &error), 1u);
    EXPECT_EQ(data.count, 2u);
    // The second item uses index 339 and unlock 389, the highest the tables accept, so a field
    // read too narrow would show here.
    EXPECT_EQ(data.item[1].index, 339u);
    EXPECT_EQ(data.item[1].unlockCount, 2u);
    EXPECT_EQ(data.item[1].unlock[1], 389u);
}

TEST_F(AccountTemplateTest, RenamesCarryTheFileOverAndNeverOverwrite) {
    Put("A.txt", SkillCode(1, 1));
    Put("B.txt", SkillCode(2, 3));
    Put("Bad.txt", "x");
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // Takes the scanned message away, so the later checks see only what the renames raise.
    Heard();
    const u32 a = FindId("A");
    const u32 bad = FindId("Bad");

    // Never read before: its code goes over from its file.
    u32 error = 0;
    AccountCliTemplateRename(a, u"Folder\\Renamed", &error);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(Contents(m_skills + "/Folder/Renamed.txt"), SkillCode(1, 1));
    EXPECT_FALSE(Exists(m_skills + "/A.txt"));
    const u32 renamed = FindId("Renamed", u"Folder\\");
    ASSERT_NE(renamed, 0u);
    // The new record is added while the old one still exists, so it gets a new id. Whoever holds
    // the old id has to switch over.
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_ADDED, {renamed}), Line(UI_MSG_TEMPLATE_REMOVED, {a})}));

    // Onto an existing file: refused, both stay.
    AccountCliTemplateRename(renamed, u"b", &error);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Contents(m_skills + "/B.txt"), SkillCode(2, 3));
    EXPECT_TRUE(Exists(m_skills + "/Folder/Renamed.txt"));
    EXPECT_TRUE(Heard().empty());

    // A file without a valid code stays where it is.
    AccountCliTemplateRename(bad, u"Good", &error);
    // The code is checked before anything is written, so neither a Good.txt nor a record for it
    // comes into being.
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_INVALID);
    EXPECT_TRUE(Exists(m_skills + "/Bad.txt"));
    EXPECT_FALSE(Exists(m_skills + "/Good.txt"));
}

TEST_F(AccountTemplateTest, DeletedIdsAreGivenOutAgainLastFreedFirst) {
    u32 error = 0;
    for (const char16_t *name : {u"X", u"Y", u"Z"})
        ASSERT_EQ(Save(name, Skill(3, 0), &error), 1u);
    // Id 3 is freed first and 1 second. The next save therefore takes 1 (P), and the one after it
    // 3 (Q), before a new number would be used.
    ASSERT_EQ(AccountCliTemplateDelete(3, &error), 1u);
    ASSERT_EQ(AccountCliTemplateDelete(1, &error), 1u);
    EXPECT_FALSE(Exists(m_skills + "/X.txt"));
    ASSERT_EQ(Save(u"P", Skill(3, 0), &error), 1u);
    ASSERT_EQ(Save(u"Q", Skill(3, 0), &error), 1u);
    EXPECT_EQ(Heard(), (Lines{Line(UI_MSG_TEMPLATE_ADDED, {1}), Line(UI_MSG_TEMPLATE_ADDED, {2}),
                              Line(UI_MSG_TEMPLATE_ADDED, {3}), Line(UI_MSG_TEMPLATE_REMOVED, {3}),
                              Line(UI_MSG_TEMPLATE_REMOVED, {1}), Line(UI_MSG_TEMPLATE_ADDED, {1}),
                              Line(UI_MSG_TEMPLATE_ADDED, {3})}));
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(1)), "P");
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(3)), "Q");

    // A file that vanished: the delete fails and the record stays.
    remove((m_skills + "/Y.txt").c_str());
    // The file is deleted before the record, so a failure leaves the record under its id and
    // raises no removal message.
    EXPECT_EQ(AccountCliTemplateDelete(2, &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Narrow(AccountCliGetTemplateName(2)), "Y");
    EXPECT_TRUE(Heard().empty());
}

TEST_F(AccountTemplateTest, AFailedWriteLeavesTheOldFile) {
    u32 error = 0;
    ASSERT_EQ(Save(u"Keep", Skill(3, 0), &error), 1u);
    Heard();
    // Every write fails from here on. One save overwrites an existing template and the other
    // creates a new one, as the two have different things to leave alone.
    PlatformFaultSet("WriteFile", PLATFORM_FAULT_ALWAYS);
    EXPECT_EQ(Save(u"Keep", Skill(1, 1), &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Save(u"New", Skill(1, 1), &error), 0u);
    EXPECT_EQ(error, (u32)ACCOUNT_TEMPLATE_ERROR_FILE);
    PlatformFaultReset();
    // This is the code of the first save: the old file must not be emptied before the new contents
    // are written.
    EXPECT_EQ(Contents(m_skills + "/Keep.txt"), "OwAAAAAAAAAAAAAA");
    EXPECT_FALSE(Exists(m_skills + "/New.txt"));
    EXPECT_TRUE(Heard().empty());
    AccountTemplateDataSkill data;
    ASSERT_EQ(AccountCliTemplateGetSkillData(1, &data, &error), 1u);
    // The record held in memory is still the first one too, with primary profession 3 and not the
    // 1 of the failed save. The walk below shows that New left no record behind.
    EXPECT_EQ(data.profPrimary, 3u);
    EXPECT_EQ(Walk(u""), (std::vector<std::string>{"Keep"}));
}

} // namespace
