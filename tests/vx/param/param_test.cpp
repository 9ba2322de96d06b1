// The switch table over the command-line parser: how each kind of switch is
// written, where parsing stops, the bounds of the stored results and the
// refusal of argument files that other users may read.
#include "vx/param/param.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/rtl/log.h"

namespace {

std::u16string Wide(const std::string &text) {
    return std::u16string(text.begin(), text.end());
}

class ParamTest : public testing::Test {
protected:
    void SetUp() override {
        ParamReset();
    }
    void TearDown() override {
        ParamReset();
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    void Parse(const std::string &arguments) {
        ParamParseArguments(Wide(arguments).c_str());
    }
    // A file of arguments with the mode given, in a private folder.
    std::string ArgumentFile(const std::string &name, const std::string &text, mode_t mode) {
        if (m_dir.empty()) {
            const char *tmp = getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vx-param-XXXXXX";
            EXPECT_NE(mkdtemp(pattern.data()), nullptr);
            m_dir = pattern;
        }
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
        return path;
    }
    std::string m_dir;
};

// Every way of writing a switch, and the results it leaves (each row a
// fresh parse).
TEST_F(ParamTest, SwitchFormsTable) {
    struct Row {
        const char *arguments;
        u32 id;
        u32 expected;
    };
    const Row rows[] = {
        {"-WINDOWED", PARAM_FLAG_WINDOWED, 1},
        {"/windowed", PARAM_FLAG_WINDOWED, 1},
        {"-fps=30", PARAM_VALUE_FPS, 30},
        {"-fps:30", PARAM_VALUE_FPS, 30},
        {"-fps30", PARAM_VALUE_FPS, 30},
        {"-fps 30", PARAM_VALUE_FPS, 30},
        {"-fps=0x1e", PARAM_VALUE_FPS, 30},
        {"-fps=036", PARAM_VALUE_FPS, 30},
        {"-fps=30junk", PARAM_VALUE_FPS, 30},
        {"-port 6113", PARAM_VALUE_PORT, 6113},
        {"-mute-", PARAM_FLAG_MUTE, 0},
        {"-mute+", PARAM_FLAG_MUTE, 1},
        {"-mute", PARAM_FLAG_MUTE, 1},
        {"-nosound-noui", PARAM_FLAG_NOUI, 1},
        {"-nosound-noui", PARAM_FLAG_NOSOUND, 0}, // "-" after a flag switches it off
        {"-nofqdn", PARAM_FLAG_NOFQDN, 1}, // the longest name wins over "no..."
        {"-nofqdn", PARAM_FLAG_FQDN, 0},
        {"-fqdn", PARAM_FLAG_FQDN, 1},
        {"-exit", PARAM_FLAG_EXIT, 1},
        {"-diag plain -exit", PARAM_FLAG_DIAG, 1},
        {"-diag plain -exit", PARAM_FLAG_EXIT, 0}, // a plain word ends parsing
        {"-bmp -unknown -exit", PARAM_FLAG_BMP, 1},
        {"-bmp -unknown -exit", PARAM_FLAG_EXIT, 0}, // so does an unknown name
        {"-lodfull -sndfastbuf -prefresetlocal", PARAM_FLAG_PREFRESETLOCAL, 1},
        {"", PARAM_FLAG_EXIT, 0},
    };
    for (const Row &row : rows) {
        ParamReset();
        Parse(row.arguments);
        u32 got = row.id >= PARAM_VALUE_FIRST ? ParamGetValue(row.id) : ParamGetFlag(row.id);
        EXPECT_EQ(got, row.expected) << row.arguments << " id " << row.id;
    }
}

TEST_F(ParamTest, StringsAreBoundedAndNeverNull) {
    std::string longMail(300, 'm');
    Parse("-email=" + longMail + " -portal \"a b\" -character:Zed -authsrv 10.0.0.1:6112");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), Wide(longMail.substr(0, 259)));
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PORTAL)), u"a b");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), u"Zed");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_AUTHSRV)), u"10.0.0.1:6112");
    // Strings not given, and ids that no switch names, are empty.
    for (u32 id = PARAM_STRING_FIRST; id < PARAM_VALUE_FIRST; ++id) {
        ASSERT_NE(ParamGetString(id), nullptr);
        if (id != PARAM_STRING_EMAIL && id != PARAM_STRING_PORTAL && id != PARAM_STRING_CHARACTER &&
            id != PARAM_STRING_AUTHSRV) {
            EXPECT_EQ(ParamGetString(id)[0], 0) << id;
        }
    }
}

TEST_F(ParamTest, ParsesOnceAndSettersOverwrite) {
    Parse("-fqdn");
    Parse("-exit -fps=99");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_EXIT), 0u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 0u);
    EXPECT_EQ(ParamSetFlag(PARAM_FLAG_FQDN, 0), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 0u);
    std::u16string longText(400, u'x');
    EXPECT_EQ(ParamSetString(44, longText.c_str()), 1u);
    EXPECT_EQ(std::u16string(ParamGetString(44)), longText.substr(0, PARAM_STRING_CHARS - 1));
}

TEST_F(ParamTest, TableIdsLieInTheirRanges) {
    const ParamSwitch *table = ParamGetSwitchTable();
    u32 seen[PARAM_VALUE_FIRST + PARAM_VALUES] = {};
    for (u32 i = 0; i < PARAM_SWITCHES; ++i) {
        u32 kind = table[i].type & CMD_VALUE_MASK;
        u32 id = table[i].id;
        EXPECT_EQ(table[i].type & ~CMD_VALUE_MASK, 0u) << i;
        bool inRange = kind == CMD_VALUE_FLAG   ? id < PARAM_STRING_FIRST
                       : kind == CMD_VALUE_TEXT ? id >= PARAM_STRING_FIRST && id < PARAM_VALUE_FIRST
                                                : kind == CMD_VALUE_UNSIGNED &&
                                                      id >= PARAM_VALUE_FIRST &&
                                                      id < PARAM_VALUE_FIRST + PARAM_VALUES;
        EXPECT_TRUE(inRange) << i;
        ASSERT_LT(id, arrsize(seen));
        EXPECT_EQ(seen[id]++, 0u) << "id " << id << " twice";
    }
}

TEST_F(ParamTest, OutOfRangeIdsAreFatal) {
    EXPECT_DEATH(ParamGetFlag(39), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(51), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetString(38), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(55), "value - PARAM_VALUE_FIRST");
    EXPECT_DEATH(ParamSetFlag(40, 1), "flag - PARAM_FLAG_FIRST");
}

// A private argument file is read like the command line, also through a
// file it names in turn.
TEST_F(ParamTest, PrivateArgumentFileIsRead) {
    std::string inner = ArgumentFile("inner.txt", "-password \"s3 cret\"\n", 0600);
    std::string outer = ArgumentFile("outer.txt", "-email a@b.example\r\n@" + inner + " -fps 45", 0600);
    Parse("-windowed @" + outer + " -nosound");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)), u"a@b.example");
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"s3 cret");
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 45u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_NOSOUND), 1u);
}

// A file that the group or others may read is refused, directly or named by
// a private one: nothing from it is taken and parsing ends before it, with
// the reason logged.
TEST_F(ParamTest, ArgumentFileOthersCanReadIsRefused) {
    struct Row {
        mode_t outerMode;
        mode_t innerMode;
    };
    const Row rows[] = {{0644, 0600}, {0640, 0600}, {0604, 0600}, {0600, 0644}};
    for (const Row &row : rows) {
        ParamReset();
        std::string inner = ArgumentFile("inner.txt", "-password hunter2", row.innerMode);
        std::string outer =
            ArgumentFile("outer.txt", "-email a@b.example @" + inner, row.outerMode);
        LogQueue *log = LogQueueCreate(0);
        Parse("-windowed @" + outer + " -nosound");
        EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
        EXPECT_EQ(ParamGetString(PARAM_STRING_EMAIL)[0], 0) << std::oct << row.outerMode;
        EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);
        EXPECT_EQ(ParamGetFlag(PARAM_FLAG_NOSOUND), 0u);
        int severity;
        bool logged = false;
        while (const char16_t *line = LogQueueNext(log, &severity)) {
            std::u16string text(line);
            logged |= text.find(u"can be read by other users") != std::u16string::npos;
        }
        LogQueueDestroy(log);
        EXPECT_TRUE(logged) << std::oct << row.outerMode << " " << row.innerMode;
    }
}

// A private file of another user is that user's to read and change.
TEST_F(ParamTest, ArgumentFileOfAnotherUserIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    std::string path = ArgumentFile("theirs.txt", "-password hunter2", 0600);
    if (chown(path.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "the owner of a file cannot be changed here (" << strerror(errno)
                     << "): a user namespace maps no other user";
    Parse("-windowed @" + path);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
    EXPECT_EQ(ParamGetString(PARAM_STRING_PASSWORD)[0], 0);
}

// Files that name each other are walked once each; a shared file reached
// after a missing one, or named where a switch takes it as its value, is
// still refused (the check errs on the wide side).
TEST_F(ParamTest, ArgumentFileWalkEndsAndErrsWide) {
    std::string shared = ArgumentFile("shared.txt", "-password hunter2", 0644);
    std::string first = ArgumentFile("first.txt", "", 0600);
    std::string second = ArgumentFile("second.txt", "@" + first + " @" + first + " -mute", 0600);
    ArgumentFile("first.txt", "@" + second + " @" + second + " -noui", 0600);
    Parse("-bmp @" + first);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_BMP), 1u);

    ParamReset();
    Parse("-bmp @/nonexistent/vx-args @" + shared);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_BMP), 1u);
    ParamReset();
    Parse("-fqdn -email @" + shared + " -exit");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_FQDN), 1u);
    EXPECT_EQ(ParamGetString(PARAM_STRING_EMAIL)[0], 0);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_EXIT), 0u);
}

TEST_F(ParamTest, MissingArgumentFileEndsParsingQuietly) {
    Parse("-bmp @/nonexistent/vx-args -exit");
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_BMP), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_EXIT), 0u);
}

// The log names every switch given, secrets masked.
TEST_F(ParamTest, LoggedSwitchesMaskThePassword) {
    Parse("-email=a@b.example -password=hunter2 -fps=30 -windowed");
    LogQueue *log = LogQueueCreate(0);
    ParamLogSwitches();
    std::u16string all;
    int severity;
    while (const char16_t *line = LogQueueNext(log, &severity))
        all += std::u16string(line) + u"\n";
    LogQueueDestroy(log);
    EXPECT_EQ(all, u"Switch email = a@b.example\nSwitch fps = 30\nSwitch password = ***\n"
                   u"Switch windowed = 1\n");
}

} // namespace
