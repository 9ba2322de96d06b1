#include "base/os/win32/oscmd.h"

#include "base/rtl/cmd.h"
#include "tests/support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::u16string Redact(const char16_t *line) {
    CArray<char16_t> out;
    OsCmdRedact(&out, line);
    return out.m_data;
}

std::u16string Strip(const char16_t *line) {
    CArray<char16_t> out;
    OsCmdStripSecrets(&out, line);
    return out.m_data;
}

std::string Show(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

struct Case {
    const char16_t *line;
    const char16_t *redacted;
    const char16_t *stripped;
};

// Every way the parser takes a text switch's value, with the secret's
// spelling varied; other arguments stay as they were.
const Case CASES[] = {
    {u"Vx -password=hunter2 -windowed", u"Vx -password=*** -windowed", u"Vx -windowed"},
    {u"Vx -password:hunter2", u"Vx -password:***", u"Vx"},
    {u"Vx -passwordhunter2 -mute", u"Vx -password*** -mute", u"Vx -mute"},
    {u"Vx -password hunter2 -mute", u"Vx -password *** -mute", u"Vx -mute"},
    {u"Vx /PASSWORD hunter2", u"Vx /PASSWORD ***", u"Vx"},
    {u"Vx -PassWord=x -email=a@b.c", u"Vx -PassWord=*** -email=a@b.c", u"Vx -email=a@b.c"},
    // A value that looks like a switch is still the value.
    {u"Vx -password -windowed -mute", u"Vx -password *** -mute", u"Vx -mute"},
    // Quoted values and quoted switch arguments.
    {u"Vx -password \"two words\" -mute", u"Vx -password \"***\" -mute", u"Vx -mute"},
    {u"Vx \"-password=two words\" -mute", u"Vx \"-password=***\" -mute", u"Vx -mute"},
    // After a flag in the same argument.
    {u"Vx -mute-password=x", u"Vx -mute-password=***", u"Vx"},
    // The name in a value or a plain argument is no switch.
    {u"Vx -email=password -character password", u"Vx -email=password -character password",
     u"Vx -email=password -character password"},
    // The program name is never taken for a switch, quoted or not.
    {u"\"C:\\password dir\\Vx.exe\" -windowed", u"\"C:\\password dir\\Vx.exe\" -windowed",
     u"\"C:\\password dir\\Vx.exe\" -windowed"},
    {u"/home/password/Vx -image", u"/home/password/Vx -image", u"/home/password/Vx -image"},
    // Quotes and backslashes inside arguments, read as the platform joins them.
    {u"Vx -password \"a\\\"b c\" -mute", u"Vx -password \"***\" -mute", u"Vx -mute"},
    {u"Vx -password=a\\\"b\\\\\" c\" -mute", u"Vx \"-password=***\" -mute", u"Vx -mute"},
    {u"Vx \"-password=x\\\" -mute\" -windowed", u"Vx \"-password=***\" -windowed", u"Vx -windowed"},
    {u"Vx -password \"s p\\\\\" -mute", u"Vx -password \"***\" -mute", u"Vx -mute"},
    {u"Vx -password a\\b\\ -mute", u"Vx -password *** -mute", u"Vx -mute"},
    {u"Vx -name=\"a\\\" -password b\" -mute", u"Vx -name=\"a\\\" -password b\" -mute",
     u"Vx -name=\"a\\\" -password b\" -mute"},
    // Arguments start right after a quoted program name, or after a tab.
    {u"\"/g/Vx\"-password=x -mute", u"\"/g/Vx\"-password=*** -mute", u"\"/g/Vx\" -mute"},
    {u"Vx\t-password=x", u"Vx\t-password=***", u"Vx"},
    // A secret at the end with no value, and blanks at the end.
    {u"Vx -windowed -password", u"Vx -windowed -password", u"Vx -windowed"},
    {u"Vx -password=x  ", u"Vx -password=***  ", u"Vx  "},
    {u"Vx", u"Vx", u"Vx"},
    {u"", u"", u""},
};

TEST(OsCmd, RedactsAndStripsSecretValues) {
    for (const Case &c : CASES) {
        EXPECT_EQ(Show(Redact(c.line)), Show(c.redacted)) << Show(c.line);
        EXPECT_EQ(Show(Strip(c.line)), Show(c.stripped)) << Show(c.line);
    }
}

// A table like the program's: flags that may share an argument with the
// secret switch, and another text switch.
const CmdArgDef PROGRAM_SWITCHES[] = {{CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"perf", 1},
                                      {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"password", 2},
                                      {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", 3},
                                      {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"name", 4}};

// Forms that the program's parser takes as the secret switch though its name
// stands in them oddly: whatever the parser reads as the value is hidden, and
// the switch goes with its value.
TEST(OsCmd, HidesWhatTheParserTakesAsASecretValue) {
    ScratchDir scratch("vx-oscmd");
    ASSERT_FALSE(scratch.Path().empty());
    const std::string file = scratch.Path() + "/args";
    FILE *args = fopen(file.c_str(), "wb");
    ASSERT_TRUE(args);
    fputs("-mute -password", args); // the value is the argument after the file
    fclose(args);
    const std::u16string at = u"@" + std::u16string(file.begin(), file.end());
    const std::u16string atLine = u"Vx " + at + u" SECRET -mute", atRedacted = u"Vx " + at + u" *** -mute",
                         atStripped = u"Vx " + at + u" -mute";

    OsCmdSetSwitches(PROGRAM_SWITCHES, 4);
    const Case cases[] = {
        // A flag run that ends in the name.
        {u"Vx -perfassword=SECRET -mute", u"Vx -perfassword=*** -mute", u"Vx -mute"},
        {u"Vx -PERFASSWORD:SECRET", u"Vx -PERFASSWORD:***", u"Vx"},
        {u"Vx -perfasswordSECRET -mute", u"Vx -perfassword*** -mute", u"Vx -mute"},
        {u"Vx -perfassword SECRET -mute", u"Vx -perfassword *** -mute", u"Vx -mute"},
        {u"Vx -muteperfassword SECRET", u"Vx -muteperfassword ***", u"Vx"},
        // A quote or a blank after the name: the next argument is the value.
        {u"Vx \"-password\\\"\" SECRET -mute", u"Vx \"-password\\\"\" *** -mute", u"Vx -mute"},
        {u"Vx \"-password \" SECRET -mute", u"Vx \"-password \" *** -mute", u"Vx -mute"},
        {u"Vx \"-\\\"password\\\"\" SECRET", u"Vx \"-\\\"password\\\"\" ***", u"Vx"},
        {u"Vx -password\t\"SECRET x\"", u"Vx -password\t\"***\"", u"Vx"},
        // The name at the end of an argument file.
        {atLine.c_str(), atRedacted.c_str(), atStripped.c_str()},
        // The name as another switch's value is no switch.
        {u"Vx -name=perfassword -name password", u"Vx -name=perfassword -name password",
         u"Vx -name=perfassword -name password"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Show(Redact(c.line)), Show(c.redacted)) << Show(c.line);
        EXPECT_EQ(Show(Strip(c.line)), Show(c.stripped)) << Show(c.line);
    }
    // The forms of the wide match stay hidden with the program's table.
    for (const Case &c : CASES) {
        EXPECT_EQ(Show(Redact(c.line)), Show(c.redacted)) << Show(c.line);
        EXPECT_EQ(Show(Strip(c.line)), Show(c.stripped)) << Show(c.line);
    }
    OsCmdSetSwitches(nullptr, 0);
}

TEST(OsCmd, SecretSwitchNames) {
    EXPECT_TRUE(OsCmdIsSecretSwitch(u"password", 8));
    EXPECT_TRUE(OsCmdIsSecretSwitch(u"PASSWORDx", 8));
    EXPECT_FALSE(OsCmdIsSecretSwitch(u"password", 7));
    EXPECT_FALSE(OsCmdIsSecretSwitch(u"email", 5));
}

TEST(OsCmd, SkipProgram) {
    const struct {
        const char16_t *line;
        const char16_t *args;
    } cases[] = {
        {u"\"C:\\Program Files\\Vx.exe\" -windowed", u" -windowed"},
        {u"Vx.exe -windowed -mute", u" -windowed -mute"},
        {u"\"C:\\Vx.exe\"", u""},
        {u"\"C:\\unmatched -windowed", u""},
        {u"\"C:\\Vx.exe\"-windowed", u"-windowed"},
        {u"Vx\t-windowed", u"\t-windowed"},
        {u"Vx", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Show(OsCmdSkipProgram(c.line)), Show(c.args)) << Show(c.line);
}

} // namespace
