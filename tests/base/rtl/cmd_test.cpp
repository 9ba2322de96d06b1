// Command-line parser: switch forms, values, positional arguments, argument
// files and the errors reported for each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/os/win32/osstr.h"
#include "base/rtl/cmd.h"
#include "base/rtl/str.h"
#include "tests/base/rtl/exe/file_fixture.h"

using file_test::TempDir;

namespace {

enum : u32 {
    ID_PORT = 1,
    ID_MUTE,
    ID_NOSOUND,
    ID_NOUI,
    ID_NOSHADERS,
    ID_NAME,
    ID_LEVEL,
    ID_SCALE,
    ID_FAST,
    ID_FIRST,
    ID_SECOND,
    ID_FAR = 1000, // beyond the id map: found by the linear search
};

const CmdArgDef DEFS[] = {
    {CMD_ARG_SWITCH | CMD_VALUE_UNSIGNED, u"port", ID_PORT},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"mute", ID_MUTE},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG | CMD_FLAG_DEFAULT_ON, u"nosound", ID_NOSOUND},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"noui", ID_NOUI},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG, u"noshaders", ID_NOSHADERS},
    {CMD_ARG_SWITCH | CMD_VALUE_TEXT, u"name", ID_NAME},
    {CMD_ARG_SWITCH | CMD_VALUE_INT, u"level", ID_LEVEL},
    {CMD_ARG_SWITCH | CMD_VALUE_FLOAT, u"scale", ID_SCALE},
    {CMD_ARG_SWITCH | CMD_VALUE_FLAG | CMD_NAME_MATCH_CASE, u"Fast", ID_FAST},
    {CMD_ARG_SWITCH | CMD_VALUE_UNSIGNED, u"far", ID_FAR},
};

std::string Narrow(const std::u16string &text) {
    return std::string(text.begin(), text.end());
}

struct Error {
    u32 code;
    std::u16string message;
};

// One parser over a definition table, with everything the callbacks saw.
class Parse {
public:
    explicit Parse(std::vector<CmdArgDef> defs = {std::begin(DEFS), std::end(DEFS)})
        : m_parser(CmdParserCreate(defs.data(), (u32)defs.size())) {}
    ~Parse() { HandleRelease(m_parser); }

    bool Run(const std::u16string &line) { return CmdParserParse(m_parser, ExtraProc, ErrorProc, line.c_str(), this); }
    unsigned_ptr Value(u32 id) const { return CmdParserGetValue(m_parser, id); }
    std::u16string Text(u32 id) const { return CmdValueText(Value(id)); }
    std::vector<u32> Codes() const {
        std::vector<u32> codes;
        for (const Error &e : errors)
            codes.push_back(e.code);
        return codes;
    }

    HCmdParser m_parser;
    std::vector<Error> errors;
    std::vector<std::u16string> extras;
    bool acceptExtras = false;

private:
    static bool ExtraProc(const char16_t *token, void *user) {
        Parse *self = (Parse *)user;
        if (self->acceptExtras)
            self->extras.push_back(token);
        return self->acceptExtras;
    }
    static void ErrorProc(const char16_t *message, u32 code, const char16_t *, const char16_t *, void *user) {
        ((Parse *)user)->errors.push_back({code, message});
    }
};

TEST(CmdParserTest, EveryValueFormStoresThePort) {
    for (const char16_t *line : {u"-port=6112", u"-port:6112", u"-port6112", u"-port 6112", u"/port=6112",
                                 u"-PORT=6112", u"-port=0x17e0", u"  -port   6112  "}) {
        Parse p;
        EXPECT_TRUE(p.Run(line));
        EXPECT_EQ(p.Value(ID_PORT), 6112u) << Narrow(line);
        EXPECT_TRUE(p.errors.empty());
    }
}

TEST(CmdParserTest, FlagSuffixesAndDefaults) {
    struct Case {
        const char16_t *line;
        u32 id;
        unsigned_ptr value;
    } cases[] = {
        {u"", ID_MUTE, 0},
        {u"", ID_NOSOUND, 1},
        {u"-mute", ID_MUTE, 1},
        {u"/mute", ID_MUTE, 1},
        {u"-MUTE", ID_MUTE, 1},
        {u"-mute+", ID_MUTE, 1},
        {u"-mute-", ID_MUTE, 0},
        {u"-mute+ -mute-", ID_MUTE, 0},
        {u"-mute=+", ID_MUTE, 1},
        {u"-nosound", ID_NOSOUND, 0}, // bare: the opposite of the default
        {u"-nosound+", ID_NOSOUND, 1},
        {u"-Fast", ID_FAST, 1},
    };
    for (const Case &c : cases) {
        Parse p;
        EXPECT_TRUE(p.Run(c.line));
        EXPECT_EQ(p.Value(c.id), c.value) << Narrow(c.line);
        EXPECT_TRUE(p.errors.empty());
    }
}

TEST(CmdParserTest, SeveralFlagsInOneToken) {
    Parse p;
    EXPECT_TRUE(p.Run(u"-nosound-noui"));
    EXPECT_EQ(p.Value(ID_NOSOUND), 0u); // the "-" after its name
    EXPECT_EQ(p.Value(ID_NOUI), 1u);    // bare

    Parse q;
    EXPECT_TRUE(q.Run(u"-noshadersui"));
    EXPECT_EQ(q.Value(ID_NOSHADERS), 1u);
    EXPECT_EQ(q.Value(ID_NOUI), 1u);
    EXPECT_EQ(q.Value(ID_MUTE), 0u);

    // A flag chain that ends in a switch with a value.
    Parse r;
    EXPECT_TRUE(r.Run(u"-muteport=80"));
    EXPECT_EQ(r.Value(ID_MUTE), 1u);
    EXPECT_EQ(r.Value(ID_PORT), 80u);
    EXPECT_TRUE(p.errors.empty() && q.errors.empty() && r.errors.empty());
}

TEST(CmdParserTest, TextAndNumberValues) {
    Parse p;
    EXPECT_TRUE(p.Run(u"-name \"a b  c\" -level=-0x10 -scale:1.5"));
    EXPECT_EQ(p.Text(ID_NAME), u"a b  c");
    EXPECT_EQ((i32)p.Value(ID_LEVEL), -16);
    EXPECT_EQ(CmdValueFloat(p.Value(ID_SCALE)), 1.5f);
    // A later value replaces the earlier copy; octal by the leading 0.
    EXPECT_TRUE(p.Run(u"-name=x-y:z -level 010"));
    EXPECT_EQ(p.Text(ID_NAME), u"x-y:z");
    EXPECT_EQ(p.Value(ID_LEVEL), 8u);
    // The value of a waiting switch may itself look like a switch.
    EXPECT_TRUE(p.Run(u"-name -mute"));
    EXPECT_EQ(p.Text(ID_NAME), u"-mute");
    EXPECT_EQ(p.Value(ID_MUTE), 0u);
    EXPECT_TRUE(p.errors.empty());

    Parse fresh;
    EXPECT_EQ(fresh.Text(ID_NAME), u"");
    EXPECT_EQ(fresh.Value(ID_PORT), 0u);
}

TEST(CmdParserTest, BadValuesAreReportedAndParsingGoesOn) {
    Parse p;
    EXPECT_TRUE(p.Run(u"-port=12x -mute=yes -scale=2.5q -level=-3"));
    ASSERT_EQ(p.Codes(), (std::vector<u32>{CMD_ERROR_INVALID_VALUE, CMD_ERROR_INVALID_VALUE, CMD_ERROR_INVALID_VALUE}));
    EXPECT_EQ(p.errors[0].message, u"Argument port invalid value: 12x");
    EXPECT_EQ(p.errors[1].message, u"Argument mute invalid value: yes");
    EXPECT_EQ(p.Value(ID_PORT), 12u); // the number read is stored anyway
    EXPECT_EQ(p.Value(ID_MUTE), 0u);
    EXPECT_EQ(CmdValueFloat(p.Value(ID_SCALE)), 2.5f);
    EXPECT_EQ((i32)p.Value(ID_LEVEL), -3);
}

TEST(CmdParserTest, UnknownSwitchesAndPositionalArguments) {
    std::vector<CmdArgDef> defs(std::begin(DEFS), std::end(DEFS));
    defs.push_back({CMD_ARG_OPTIONAL | CMD_VALUE_TEXT, nullptr, ID_SECOND});
    defs.push_back({CMD_ARG_REQUIRED | CMD_VALUE_TEXT, nullptr, ID_FIRST});

    // Required positional arguments are filled first, whatever the table order.
    Parse p(defs);
    EXPECT_TRUE(p.Run(u"one -mute two"));
    EXPECT_EQ(p.Text(ID_FIRST), u"one");
    EXPECT_EQ(p.Text(ID_SECOND), u"two");

    // An unknown switch is reported, then taken as a positional argument.
    Parse q(defs);
    EXPECT_TRUE(q.Run(u"-fast one"));
    ASSERT_EQ(q.Codes(), (std::vector<u32>{CMD_ERROR_INVALID_ARGUMENT}));
    EXPECT_EQ(q.errors[0].message, u"Invalid argument: fast"); // "Fast" matches with case only
    EXPECT_EQ(q.Text(ID_FIRST), u"-fast");
    EXPECT_EQ(q.Text(ID_SECOND), u"one");

    // No definition left: the extra-argument callback decides.
    Parse r(defs);
    EXPECT_FALSE(r.Run(u"one two three four"));
    ASSERT_EQ(r.Codes(), (std::vector<u32>{CMD_ERROR_TOO_MANY}));
    EXPECT_EQ(r.errors[0].message, u"Too many arguments: three");
    Parse s(defs);
    s.acceptExtras = true;
    EXPECT_TRUE(s.Run(u"one two three -bogus"));
    EXPECT_EQ(s.extras, (std::vector<std::u16string>{u"three", u"-bogus"}));

    // A flag chain whose continuation matches nothing fails as a switch.
    Parse t(defs);
    EXPECT_TRUE(t.Run(u"-muteqq"));
    ASSERT_EQ(t.Codes(), (std::vector<u32>{CMD_ERROR_INVALID_ARGUMENT}));
    EXPECT_EQ(t.errors[0].message, u"Invalid argument: qq");
    EXPECT_EQ(t.Text(ID_FIRST), u"-muteqq");
}

TEST(CmdParserTest, TooFewArguments) {
    const std::vector<CmdArgDef> defs = {{CMD_ARG_REQUIRED | CMD_VALUE_UNSIGNED, nullptr, ID_FIRST},
                                         {CMD_ARG_REQUIRED | CMD_VALUE_UNSIGNED, nullptr, ID_SECOND}};
    Parse p(defs);
    EXPECT_FALSE(p.Run(u"7"));
    ASSERT_EQ(p.Codes(), (std::vector<u32>{CMD_ERROR_TOO_FEW}));
    EXPECT_EQ(p.errors[0].message, u"Too few arguments");
    EXPECT_EQ(p.Value(ID_FIRST), 7u);

    // Without an error callback the same failure applies, silently.
    HCmdParser parser = CmdParserCreate(defs.data(), (u32)defs.size());
    EXPECT_FALSE(CmdParserParse(parser, nullptr, nullptr, u"7", nullptr));
    EXPECT_TRUE(CmdParserParse(parser, nullptr, nullptr, u"7 8", nullptr));
    HandleRelease(parser);
}

TEST(CmdParserTest, IdsOutsideTheMapAreFound) {
    Parse p;
    EXPECT_TRUE(p.Run(u"-far 9"));
    EXPECT_EQ(p.Value(ID_FAR), 9u);
}

// Tokens are read by the rules the platform joins an argument vector with:
// quotes group within a token, 2n backslashes before a quote stand for n and a
// quoting quote, 2n+1 for n and a literal quote; other backslashes are plain.
TEST(CmdParserTest, QuotesAndBackslashesFollowTheJoiningRules) {
    const struct {
        const char16_t *line;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"a\\\"b", {u"a\"b"}},
        {u"\"a\\\"b c\" d", {u"a\"b c", u"d"}},
        {u"\"t s\\\\\" x", {u"t s\\", u"x"}},
        {u"a\\\\\\\"b", {u"a\\\"b"}},
        {u"a\\\\b C:\\dir\\ \\", {u"a\\\\b", u"C:\\dir\\", u"\\"}},
        {u"ab\"c d\"e f", {u"abc de", u"f"}},
        {u"\"\" x \"\"", {u"", u"x", u""}},
        {u"one\r\ntwo\x1A" u"three\t\"unclosed ", {u"one", u"two", u"three", u"unclosed "}},
    };
    for (const auto &c : cases) {
        Parse p(std::vector<CmdArgDef>{});
        p.acceptExtras = true;
        EXPECT_TRUE(p.Run(c.line));
        EXPECT_EQ(p.extras, c.tokens) << Narrow(c.line);
    }

    // Switch values take quoted stretches and escaped quotes whole.
    Parse q;
    EXPECT_TRUE(q.Run(u"-name=\"a b\"\\\" -mute"));
    EXPECT_EQ(q.Text(ID_NAME), u"a b\"");
    EXPECT_EQ(q.Value(ID_MUTE), 1u);
    EXPECT_TRUE(q.Run(u"-name \"say \\\"hi\\\" \\\\\""));
    EXPECT_EQ(q.Text(ID_NAME), u"say \"hi\" \\");
    EXPECT_TRUE(q.errors.empty());
}

// Whatever an argument holds, quoting it and reading it back gives it again.
TEST(CmdParserTest, QuotedArgumentsReadBackUnchanged) {
    const std::vector<std::u16string> args = {u"plain", u"",     u"a b",  u"a\"b",  u"t s\\",   u"x\\\\\"y",
                                              u"\\",    u"\"",   u"\\\"", u"a\tb\r\nc\x1A", u"C:\\dir\\"};
    CArray<char16_t> line;
    for (const std::u16string &arg : args) {
        if (line.m_count)
            ArrayAdd(line, u' ');
        CmdAppendArgument(&line, arg.c_str(), (u32)arg.size(), false);
    }
    ArrayAdd(line, (char16_t)0);
    Parse p(std::vector<CmdArgDef>{});
    p.acceptExtras = true;
    EXPECT_TRUE(p.Run(line.m_data));
    EXPECT_EQ(p.extras, args) << Narrow(line.m_data);

    // Plain arguments stay bare unless quotes are asked for.
    CArray<char16_t> plain;
    CmdAppendArgument(&plain, u"C:\\dir\\x", 8, false);
    CmdAppendArgument(&plain, u"C:\\dir\\", 7, true);
    ArrayAdd(plain, (char16_t)0);
    EXPECT_EQ(std::u16string(plain.m_data), u"C:\\dir\\x\"C:\\dir\\\\\"");
}

TEST(CmdParserTest, ProgramCommandLineSkipsTheProgramPath) {
    // Whatever this program was started with, the first token is its path,
    // which must never reach the positional arguments.
    const char16_t *line = OsGetCommandLine();
    const char16_t *cursor = line;
    CArray<char16_t> first;
    ASSERT_TRUE(StrGetToken(&cursor, &first, u" \"\t\r\n\x1A"));
    Parse p(std::vector<CmdArgDef>{});
    CmdParserParse(p.m_parser, [](const char16_t *token, void *user) {
        ((std::vector<std::u16string> *)user)->push_back(token);
        return true;
    }, nullptr, nullptr, &p.extras);
    for (const std::u16string &token : p.extras)
        EXPECT_NE(token, std::u16string(first.m_data));
}

// --- Argument files -------------------------------------------------------------

void WriteUtf16(const std::string &path, const std::u16string &text) {
    file_test::Bytes bytes{0xFF, 0xFE};
    for (char16_t ch : text) {
        bytes.push_back((u8)ch);
        bytes.push_back((u8)(ch >> 8));
    }
    file_test::WriteHost(path, bytes);
}

void WriteAnsi(const std::string &path, const std::string &text) {
    file_test::WriteHost(path, file_test::Bytes(text.begin(), text.end()));
}

TEST(CmdParserFileTest, ArgumentFilesParseLikeTheCommandLine) {
    TempDir dir;
    WriteAnsi(dir.Host("ansi.txt"), "-mute\r\n-name \"from file\"\n-port\n");
    WriteUtf16(dir.Host("wide.txt"), u"-level=5 @" + dir.Path("ansi.txt") + u" 6112");
    Parse p;
    EXPECT_TRUE(p.Run(u"@" + dir.Path("wide.txt") + u" -noui"));
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.Value(ID_LEVEL), 5u);
    EXPECT_EQ(p.Value(ID_MUTE), 1u);
    EXPECT_EQ(p.Text(ID_NAME), u"from file");
    EXPECT_EQ(p.Value(ID_PORT), 6112u); // the waiting switch takes the next token after the file
    EXPECT_EQ(p.Value(ID_NOUI), 1u);

    // A file without a terminator, of an odd size.
    file_test::Bytes odd{0xFF, 0xFE, '-', 0, 'm', 0, 'u', 0, 't', 0, 'e', 0, 'x'};
    file_test::WriteHost(dir.Host("odd.txt"), odd);
    Parse q;
    q.Run(u"@" + dir.Path("odd.txt"));
    EXPECT_EQ(q.Value(ID_MUTE), 1u);
}

TEST(CmdParserFileTest, MissingAndRecursiveFilesFail) {
    TempDir dir;
    std::u16string missing = dir.Path("missing.txt");
    Parse p;
    EXPECT_FALSE(p.Run(u"-mute @" + missing + u" -noui"));
    ASSERT_EQ(p.Codes(), (std::vector<u32>{CMD_ERROR_INVALID_FILE}));
    EXPECT_EQ(p.errors[0].message, u"Invalid file: " + missing);
    EXPECT_EQ(p.Value(ID_MUTE), 1u);
    EXPECT_EQ(p.Value(ID_NOUI), 0u); // parsing stopped

    // A file that names itself stops at the nesting limit.
    std::u16string self = dir.Path("self.txt");
    WriteAnsi(dir.Host("self.txt"), "-mute- @" + Narrow(self) + " -noui");
    Parse q;
    EXPECT_FALSE(q.Run(u"@" + self));
    ASSERT_EQ(q.Codes(), (std::vector<u32>{CMD_ERROR_INVALID_FILE}));
    EXPECT_EQ(q.Value(ID_NOUI), 0u);

    // Nesting up to the limit is fine.
    for (u32 level = 0; level < CMD_MAX_FILE_DEPTH; ++level) {
        std::string next = level + 1 < CMD_MAX_FILE_DEPTH ? "@" + dir.Host("n" + std::to_string(level + 1)) : "-noui";
        WriteAnsi(dir.Host("n" + std::to_string(level)), next);
    }
    Parse r;
    EXPECT_TRUE(r.Run(u"@" + dir.Path("n0")));
    EXPECT_EQ(r.Value(ID_NOUI), 1u);
    EXPECT_TRUE(r.errors.empty());
}

// --- Misuse ------------------------------------------------------------------------

TEST(CmdParserDeathTest, MisuseIsFatal) {
    Parse p;
    EXPECT_EXIT(p.Value(77), testing::ExitedWithCode(1), "Assertion failed: arg,");
    EXPECT_EXIT(CmdParserParse(nullptr, nullptr, nullptr, u"", nullptr), testing::ExitedWithCode(1),
                "Assertion failed: ptr,");
    const CmdArgDef named[] = {{CMD_ARG_REQUIRED | CMD_VALUE_TEXT, u"file", 1}};
    EXPECT_EXIT(CmdParserCreate(named, 1), testing::ExitedWithCode(1), "flagged \\|\\| !def\\[loop\\]\\.name");
    const CmdArgDef badKind[] = {{CMD_ARG_SWITCH | 0x500, u"x", 1}};
    EXPECT_EXIT(CmdParserCreate(badKind, 1), testing::ExitedWithCode(1),
                "No valid case for switch variable 'argType'");
}

} // namespace
