// Text profiles: parsing, typed look-ups and their log lines, layered files
// in each text encoding, saving, enumeration and argument checks.
#include "base/services/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "tests/base/rtl/exe/file_fixture.h"

using namespace file_test;

namespace {

// The log lines written while it exists, with their severities.
class LogCapture {
public:
    // Starts from an empty list, so a test sees only lines logged since its own capture began. Two
    // captures alive at once would share and clear the same list.
    LogCapture() {
        Lines().clear();
        LogHandlerAdd(Handler);
    }
    ~LogCapture() { LogHandlerRemove(Handler); }

    struct Line {
        int severity;
        std::u16string text;
    };
    // The list is static because the handler is a static function and has no object to store lines
    // in.
    static std::vector<Line> &Lines() {
        static std::vector<Line> lines;
        return lines;
    }

private:
    // Copies the text, so a line can be examined after the log call has returned.
    static void Handler(int severity, const char16_t *text) { Lines().push_back({severity, text}); }
};

// An owned profile handle.
class Profile {
public:
    Profile() : m_handle(ProfileCreate()) {}
    explicit Profile(const std::u16string &body) : Profile() { AddText(body); }
    ~Profile() { HandleRelease(m_handle); }
    // A copy would release the same handle a second time.
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    // Puts the byte order mark in front, without which ProfileAddText rejects the text. The size
    // counts the mark but not the terminator.
    void AddText(const std::u16string &body) {
        std::u16string text = u"\xFEFF" + body;
        ProfileAddText(m_handle, text.data(), (u32)text.size());
    }
    // The value, or "<none>" when the look-up gives the default.
    std::u16string Get(const char16_t *section, const char16_t *key, u32 index = 0) const {
        return ProfileGetString(m_handle, section, key, u"<none>", index);
    }
    // Collects the names in enumeration order until a null marks the end. The enumerator is a
    // handle of its own and is released separately from the profile.
    std::vector<std::u16string> Sections() const {
        std::vector<std::u16string> names;
        HProfSectionEnum e = ProfileSectionEnumCreate(m_handle);
        while (const char16_t *name = ProfileSectionEnumNext(e))
            names.push_back(name);
        HandleRelease(e);
        return names;
    }
    std::vector<std::u16string> Keys(const char16_t *section) const {
        std::vector<std::u16string> names;
        HProfKeyEnum e = ProfileKeyEnumCreate(m_handle, section);
        while (const char16_t *name = ProfileKeyEnumNext(e))
            names.push_back(name);
        HandleRelease(e);
        return names;
    }
    // Every section, key and value (as Get gives it) in order, for comparing
    // whole profiles.
    std::u16string Dump() const {
        std::u16string out;
        for (const std::u16string &section : Sections()) {
            out += u"[" + section + u"]\n";
            for (const std::u16string &key : Keys(section.c_str())) {
                out += key + u"=";
                // Only the first eight values of a key are compared this way. The round-trip test
                // stores 15 under one key and therefore checks those by index as well.
                for (u32 i = 0; i < 8; ++i)
                    out += u"<" + Get(section.c_str(), key.c_str(), i) + u">";
                out += u"\n";
            }
        }
        return out;
    }

    // Public so that tests can pass it to the profile functions. This object still owns it, so
    // they must not release it.
    HProfile m_handle;
};

// Makes text printable in failure messages, with '?' for characters outside ASCII.
std::string Narrow(const std::u16string &text) {
    std::string out;
    for (char16_t ch : text)
        out += ch < 0x80 ? (char)ch : '?';
    return out;
}

// Writes the low byte first, whatever the byte order of the host. The mark 0xFEFF becomes FF FE,
// which identifies little-endian UTF-16.
Bytes Utf16Le(const std::u16string &text) {
    Bytes bytes;
    for (char16_t ch : text) {
        bytes.push_back((u8)ch);
        bytes.push_back((u8)(ch >> 8));
    }
    return bytes;
}

TEST(ProfileParse, ReadsKeysValuesQuotesAndComments) {
    // Commas separate values and blanks around them are dropped, unless quotes protect them. A
    // semicolon starts a comment at the start of a line or after a blank: "1;2" stays whole, while
    // "1 ;2" gives "1". Inside quotes a doubled quote stands for one, and a line break is read as
    // a single newline.
    struct Case {
        std::u16string text;
        const char16_t *section, *key;
        // Position in the list of values. An empty value still takes up its place, so in "a,,b"
        // the b is at index 2.
        u32 index;
        std::u16string value;
    } cases[] = {
        {u"[S]\r\nKey = a , b\r\n", u"S", u"Key", 0, u"a"},
        {u"[S]\r\nKey = a , b\r\n", u"S", u"Key", 1, u"b"},
        {u"[S]\r\nKey = a , b\r\n", u"S", u"Key", 2, u"<none>"},
        {u"[S]\r\nKey=\"x, y\"\r\n", u"S", u"Key", 0, u"x, y"},
        {u"[S]\r\nKey=\"x, y\"\r\n", u"S", u"Key", 1, u"<none>"},
        {u"[S]\r\nKey=1;2\r\n", u"S", u"Key", 0, u"1;2"},
        {u"[S]\r\nKey=1 ;2\r\nNext=3", u"S", u"Key", 0, u"1"},
        {u"[S]\r\nKey=1 ;2\r\nNext=3", u"S", u"Next", 0, u"3"},
        {u"[S]\nKey=1\t; comment, \"quoted\"\nNext=2", u"S", u"Key", 1, u"<none>"},
        {u"; first line\r\nTop=1\r\n[S]\r\n", u"", u"Top", 0, u"1"},
        {u"[S]\r\n;Key=1\r\n", u"S", u"Key", 0, u"<none>"},
        {u"[Sect]\r\nkEY=v\r\n", u"sECT", u"Key", 0, u"v"},
        {u"[a]\r\nk=1\r\n[A]\r\nk=2\r\n", u"a", u"K", 0, u"2"},
        {u"[S]\r\nk=a,,b\r\n", u"S", u"k", 1, u"<none>"},
        {u"[S]\r\nk=a,,b\r\n", u"S", u"k", 2, u"b"},
        {u"[S]\r\nk=\"\",b\r\n", u"S", u"k", 1, u"b"},
        {u"[S]\r\nk   =  spaced value  \r\n", u"S", u"k", 0, u"spaced value"},
        {u"[S]\r\nk=  \"  kept \"  ,x\r\n", u"S", u"k", 0, u"  kept "},
        {u"[S]\r\nk=\"say \"\"hi\"\"\"\r\n", u"S", u"k", 0, u"say \"hi\""},
        {u"[S]\r\nk=\"two\r\nlines\"\r\n", u"S", u"k", 0, u"two\nlines"},
        {u"[S]\r\nk=ab\"c,d\"e\r\n", u"S", u"k", 0, u"abc,de"},
        {u"[S] k=after header\r\n", u"S", u"k", 0, u"after header"},
        {u"[S];k=1\r\n", u"S", u";k", 0, u"<none>"},
        {u"[S] trailing", u"S", u"trailing", 0, u"<none>"},
        {u"[Open\r\nk=1", u"Open", u"k", 0, u"1"},
        {u"[S]\r\nk=end of text", u"S", u"k", 0, u"end of text"},
        {u"[S]\r\nk=\"unterminated, \r\n[T]\r\nx=1", u"S", u"k", 0, u"unterminated, \n[T]\nx=1"},
        {u"[S]\r\n=empty name\r\n", u"S", u"", 0, u"empty name"},
        {u"[S]\r\nk=cut", u"S", u"k", 0, u"cut"},
    };
    // Each row gets a fresh profile, since text added to an existing one would merge with it.
    for (const Case &c : cases) {
        Profile profile(c.text);
        EXPECT_EQ(profile.Get(c.section, c.key, c.index), c.value) << Narrow(c.text) << " index " << c.index;
    }

    // A 0 character ends the text.
    Profile withNul(std::u16string(u"[S]\r\nk=a", 8) + u'\0' + u"b\r\nz=1");
    EXPECT_EQ(withNul.Get(u"S", u"k"), u"a");
    // The key z comes after the 0 character and must not appear.
    EXPECT_EQ(withNul.Keys(u"S"), (std::vector<std::u16string>{u"k"}));
}

TEST(ProfileParse, KeysWithoutValuesAndSectionOrder) {
    Profile profile(u"Top=1\r\n[B]\r\nbare\r\nk2=\r\n[a]\r\n[b]\r\nk1=x\r\n[]\r\nTop2=2\r\n");
    // Top stands before any header and so belongs to the section with the empty name. [b]
    // continues [B], which keeps its first spelling and place, and [] returns to the nameless
    // section, adding Top2 there.
    EXPECT_EQ(profile.Sections(), (std::vector<std::u16string>{u"", u"B", u"a"}));
    // Keys are listed even when they have no value.
    EXPECT_EQ(profile.Keys(u"b"), (std::vector<std::u16string>{u"bare", u"k2", u"k1"}));
    EXPECT_EQ(profile.Keys(u""), (std::vector<std::u16string>{u"Top", u"Top2"}));
    EXPECT_EQ(profile.Get(u"B", u"bare"), u"<none>");
    EXPECT_TRUE(profile.Keys(u"missing").empty());
    // Headers make sections even without keys; no text makes none.
    EXPECT_TRUE(Profile(u"; only a comment\r\n").Sections().empty());
}

TEST(ProfileParse, TextWithoutByteOrderMarkIsRejected) {
    LogCapture log;
    // Uses a bare handle because the Profile class would add the mark that this test leaves out.
    HProfile profile = ProfileCreate();
    const char16_t text[] = u"[S]\r\nk=1\r\n";
    // arrsize counts the terminator, which is not part of the text.
    ProfileAddText(profile, text, (u32)arrsize(text) - 1);
    ProfileAddText(profile, nullptr, 0);
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    EXPECT_EQ(ProfileSectionEnumNext(e), nullptr);
    HandleRelease(e);
    HandleRelease(profile);
    // Empty input has no mark either, so both calls log a line.
    ASSERT_EQ(LogCapture::Lines().size(), 2u);
    EXPECT_EQ(LogCapture::Lines()[0].severity, 2);
    EXPECT_EQ(LogCapture::Lines()[0].text, u"Profile: Invalid unicode file");
}

TEST(ProfileGet, ConvertsNumbersAndLogsBadValues) {
    Profile profile(u"[S]\r\nhex=0x10\r\nmixed=12abc\r\nword=abc\r\nspace=\"7 \t\"\r\nfloat=1.5\r\n"
                    u"neg=-3\r\noct=010\r\nempty=,5\r\n");
    // A prefix selects the base, so "010" is octal and gives 8. Trailing blanks, kept here by
    // quotes, are accepted silently, whereas other trailing characters log severity 1 and still
    // give the number before them. Text without a number logs severity 2 and gives the default 99.
    // Missing and empty values give the default without a log line.
    struct Case {
        const char16_t *key;
        i32 asInt;
        int severity; // -1: no log line
        std::u16string line;
    } cases[] = {
        {u"hex", 16, -1, u""},
        {u"neg", -3, -1, u""},
        {u"oct", 8, -1, u""},
        {u"space", 7, -1, u""},
        {u"empty", 99, -1, u""},
        {u"missing", 99, -1, u""},
        {u"mixed", 12, 1, u"The profile string [S]:mixed:'12abc' contains trailing non-whitespace characters."},
        {u"word", 99, 2, u"The profile string [S]:word:'abc' is not a valid integer."},
    };
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(ProfileGetInt(profile.m_handle, u"S", c.key, 99, 0), c.asInt) << Narrow(c.key);
        if (c.severity < 0) {
            EXPECT_TRUE(LogCapture::Lines().empty()) << Narrow(c.key);
        } else {
            ASSERT_EQ(LogCapture::Lines().size(), 1u) << Narrow(c.key);
            EXPECT_EQ(LogCapture::Lines()[0].severity, c.severity);
            EXPECT_EQ(LogCapture::Lines()[0].text, c.line);
        }
    }
    EXPECT_EQ(ProfileGetInt(profile.m_handle, u"S", u"empty", 99, 1), 5);

    LogCapture log;
    EXPECT_EQ(ProfileGetUnsigned(profile.m_handle, u"S", u"hex", 1, 0), 16u);
    EXPECT_EQ(ProfileGetUnsigned(profile.m_handle, u"S", u"word", 1, 0), 1u);
    EXPECT_EQ(ProfileGetFloat(profile.m_handle, u"S", u"float", 0.0f, 0), 1.5f);
    EXPECT_EQ(ProfileGetFloat(profile.m_handle, u"S", u"word", 2.5f, 0), 2.5f);
    EXPECT_EQ(ProfileGetFloat(profile.m_handle, u"S", u"mixed", 0.0f, 0), 12.0f);
    // Three of the five look-ups log: the two of "word", which fall back to their defaults, and
    // "mixed", which still yields 12.
    ASSERT_EQ(LogCapture::Lines().size(), 3u);
    EXPECT_EQ(LogCapture::Lines()[0].text, u"The profile string [S]:word:'abc' is not a valid unsigned integer.");
    EXPECT_EQ(LogCapture::Lines()[1].text, u"The profile string [S]:word:'abc' is not a valid float.");
    EXPECT_EQ(LogCapture::Lines()[2].severity, 1);
}

TEST(ProfileSet, StoresValuesAtTheirIndex) {
    Profile profile(u"[S]\r\nk=a,b\r\n");
    // Section and key are matched without regard to case, so this replaces b instead of adding a
    // key.
    ProfileSetString(profile.m_handle, u"s", u"K", u"B2", 1);
    // Setting index 3 of a new key leaves indexes 0 to 2 without a value.
    ProfileSetString(profile.m_handle, u"New", u"k", u"far", 3);
    // The largest 32-bit value would come back as -1 if it were formatted as a signed number.
    ProfileSetUnsigned(profile.m_handle, u"New", u"n", 4294967295u, 0);
    EXPECT_EQ(profile.Get(u"S", u"k", 0), u"a");
    EXPECT_EQ(profile.Get(u"S", u"k", 1), u"B2");
    EXPECT_EQ(profile.Get(u"New", u"k", 0), u"<none>");
    EXPECT_EQ(profile.Get(u"New", u"k", 3), u"far");
    EXPECT_EQ(profile.Get(u"New", u"n"), u"4294967295");
    EXPECT_EQ(profile.Sections(), (std::vector<std::u16string>{u"S", u"New"}));
    // The stored text is a copy.
    char16_t value[] = u"copy";
    ProfileSetString(profile.m_handle, u"S", u"c", value, 0);
    value[0] = 'X';
    EXPECT_EQ(profile.Get(u"S", u"c"), u"copy");
}

TEST(ProfileFile, LaterFilesOverrideEarlierOnesValueByValue) {
    TempDir dir;
    WriteHost(dir.Host("base.ini"), Utf16Le(u"\xFEFF[Sound]\r\nVolume=1,2,3\r\nOnlyBase=b\r\n"));
    // Big-endian UTF-16 and 8-bit text are read as well.
    Bytes be;
    // This line gives index 0 the value 10 and index 1 an empty value. Nothing follows the last
    // comma, so index 2 is not set at all.
    for (char16_t ch : std::u16string(u"\xFEFF[sound]\r\nvolume=10,,\r\nMid=m\r\n")) {
        be.push_back((u8)(ch >> 8));
        be.push_back((u8)ch);
    }
    WriteHost(dir.Host("mid.ini"), be);
    // The 8-bit file carries a UTF-8 mark, which must not swallow its first line.
    std::string narrow = "\xEF\xBB\xBF[SOUND]\r\nVOLUME=100\r\nNarrow=n\r\n";
    WriteHost(dir.Host("top.ini"), Bytes(narrow.begin(), narrow.end()));
    WriteHost(dir.Host("empty.ini"), Bytes());

    Profile profile;
    // The order of adding decides which file wins. The empty file counts as success and changes
    // nothing, while the missing one below gives false.
    for (const char *name : {"base.ini", "mid.ini", "top.ini", "empty.ini"})
        EXPECT_TRUE(ProfileAddFile(profile.m_handle, dir.Path(name).c_str())) << name;
    EXPECT_FALSE(ProfileAddFile(profile.m_handle, dir.Path("missing.ini").c_str()));
    // Index 0 goes from 1 to 10 to 100, index 1 from 2 to empty, and index 2 keeps the 3 of
    // base.ini. A later file replaces only the indexes it sets.
    EXPECT_EQ(profile.Get(u"Sound", u"Volume", 0), u"100");
    EXPECT_EQ(profile.Get(u"Sound", u"Volume", 1), u"<none>"); // the empty value of mid.ini
    EXPECT_EQ(profile.Get(u"Sound", u"Volume", 2), u"3");
    EXPECT_EQ(profile.Get(u"Sound", u"OnlyBase"), u"b");
    EXPECT_EQ(profile.Get(u"Sound", u"Mid"), u"m");
    EXPECT_EQ(profile.Get(u"Sound", u"Narrow"), u"n");
    // A key keeps the spelling and position of its first appearance, although later files write
    // volume and VOLUME.
    EXPECT_EQ(profile.Keys(u"Sound"), (std::vector<std::u16string>{u"Volume", u"OnlyBase", u"Mid", u"Narrow"}));

    // A file added later is parsed at the next use, over what is there.
    WriteHost(dir.Host("late.ini"), Utf16Le(u"\xFEFF[Sound]\r\nOnlyBase=late\r\n"));
    EXPECT_TRUE(ProfileAddFile(profile.m_handle, dir.Path("late.ini").c_str()));
    EXPECT_EQ(profile.Get(u"Sound", u"OnlyBase"), u"late");
}

TEST(ProfileSave, WritesTheCanonicalForm) {
    TempDir dir;
    Profile profile(u"Top = 1\r\n[S]\r\n; comment\r\nk = a , b,,c\r\nbare\r\n[T]\r\n");
    ProfileSetString(profile.m_handle, u"S", u"gap", u"x", 2);
    ASSERT_TRUE(ProfileSave(profile.m_handle, dir.Path("out.ini").c_str()));
    // Comments and optional blanks are gone, the nameless section gets an explicit [] header, and
    // an empty line follows each section. The unset indexes 0 and 1 of gap become two commas, so
    // that x is read back at index 2.
    EXPECT_EQ(ReadHost(dir.Host("out.ini")),
              Utf16Le(u"\xFEFF[]\r\nTop=1\r\n\r\n[S]\r\nk=a,b,,c\r\nbare=\r\ngap=,,x\r\n\r\n[T]\r\n\r\n"));
}

TEST(ProfileSave, RoundTripsValuesThatNeedQuotes) {
    TempDir dir;
    // A value of over ten thousand characters, with a comma that forces quotes, must come back
    // uncut.
    std::u16string longValue(10000, u'v');
    longValue += u",end";
    // Written bare, many of these would be read differently: "a,b" as two values, "1 ;2" as a
    // value and a comment, and the outer blanks would be lost.
    const std::u16string values[] = {
        u"a,b", u"say \"hi\"", u"\"", u"\"\"", u"  leading", u"trailing\t", u" both ", u"1 ;2", u"1;2",
        u"two\nlines", u";first", u"x=y", u"[not a section]", longValue, u"plain",
    };
    Profile profile;
    // The values share one key, so a value that splits in two on loading also shifts those after
    // it and shows up in the index check.
    for (u32 i = 0; i < arrsize(values); ++i)
        ProfileSetString(profile.m_handle, u"Values", u"k", values[i].c_str(), i);
    ProfileSetString(profile.m_handle, u"", u"Top", u"t", 0);
    // This name can be saved without quotes because its semicolon follows a comma, not a blank,
    // and its bracket is not the first character.
    ProfileSetString(profile.m_handle, u"Names", u"key \"q\",;x[]", u"v", 0);
    ProfileSetString(profile.m_handle, u"odd;[name", u"", u"empty key name", 0);

    ASSERT_TRUE(ProfileSave(profile.m_handle, dir.Path("out.ini").c_str()));
    Profile loaded;
    ASSERT_TRUE(ProfileAddFile(loaded.m_handle, dir.Path("out.ini").c_str()));
    for (u32 i = 0; i < arrsize(values); ++i)
        EXPECT_EQ(loaded.Get(u"Values", u"k", i), values[i]) << i;
    // Also compares the names and order of sections and keys, which the loop above does not look
    // at.
    EXPECT_EQ(loaded.Dump(), profile.Dump());
    EXPECT_EQ(loaded.Get(u"odd;[name", u""), u"empty key name");
}

// Empty values at the end of a list are saved in quotes, so that saving what
// was read gives the same text again, however often it is done.
TEST(ProfileSave, TrailingEmptyValuesSurviveEverySaveAndLoad) {
    // The text "k=a," reads back as one value, so a last empty value has to be written as "". In
    // the middle of a list bare commas are enough, because the b in "k=a,,b" holds the place. "k="
    // has no values, while "k=," has one empty value.
    const struct {
        const char16_t *line;
        const char16_t *saved;
    } cases[] = {
        {u"k=a,,", u"k=a,\"\""}, // a value after the last comma only when it holds text
        {u"k=a,,,", u"k=a,,\"\""},
        {u"k=,", u"k=\"\""},
        {u"k=\"\"", u"k=\"\""},
        {u"k=a, \"\" ", u"k=a,\"\""},
        {u"k=a,\"\",b", u"k=a,,b"},
        {u"k=", u"k="},
    };
    TempDir dir;
    for (const auto &c : cases) {
        Profile profile(u"[S]\r\n" + std::u16string(c.line) + u"\r\n");
        const Bytes expected = Utf16Le(u"\xFEFF[S]\r\n" + std::u16string(c.saved) + u"\r\n\r\n");
        ASSERT_TRUE(ProfileSave(profile.m_handle, dir.Path("first.ini").c_str()));
        EXPECT_EQ(ReadHost(dir.Host("first.ini")), expected) << Narrow(c.line);
        // Loads and overwrites the same file three times, so a change that adds up from save to
        // save would show.
        for (int round = 0; round < 3; ++round) {
            Profile loaded;
            ASSERT_TRUE(ProfileAddFile(loaded.m_handle, dir.Path("first.ini").c_str()));
            ASSERT_TRUE(ProfileSave(loaded.m_handle, dir.Path("first.ini").c_str()));
            EXPECT_EQ(ReadHost(dir.Host("first.ini")), expected) << Narrow(c.line) << " round " << round;
        }
    }
}

TEST(ProfileSave, RefusesWhatCannotBeWrittenAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.Host("keep.ini");
    const Bytes old = Utf16Le(u"\xFEFF[Old]\r\nk=1\r\n");
    // Each row would be read back as something else. A "]" ends a header, a newline ends a name,
    // "=" ends a key, and a leading "[" or ";" makes the line a header or a comment. Blanks around
    // a key would be trimmed, and " ;" would start a comment.
    struct Case {
        const char16_t *section, *key, *value;
    } cases[] = {
        {u"S", u"k", u"carriage\rreturn"},
        {u"S]x", u"k", u"v"},
        {u"S\nx", u"k", u"v"},
        {u"S", u"a=b", u"v"},
        {u"S", u"a\nb", u"v"},
        {u"S", u"[k", u"v"},
        {u"S", u";k", u"v"},
        {u"S", u" k", u"v"},
        {u"S", u"k\t", u"v"},
        {u"S", u"k ;c", u"v"},
    };
    for (const Case &c : cases) {
        // Written anew for each row, so the comparison below always starts from known content.
        WriteHost(path, old);
        Profile profile;
        ProfileSetString(profile.m_handle, c.section, c.key, c.value, 0);
        // Created after the value is set, so that the single line expected comes from ProfileSave.
        LogCapture log;
        EXPECT_FALSE(ProfileSave(profile.m_handle, dir.Path("keep.ini").c_str())) << Narrow(c.key);
        // The refusal must leave the existing file as it was, neither emptied nor partly
        // overwritten.
        EXPECT_EQ(ReadHost(path), old) << Narrow(c.key);
        ASSERT_EQ(LogCapture::Lines().size(), 1u);
        EXPECT_EQ(LogCapture::Lines()[0].severity, 2);
    }
    // A path that cannot be opened.
    Profile profile(u"[S]\r\nk=v\r\n");
    // Missing folders are not created, so saving fails.
    EXPECT_FALSE(ProfileSave(profile.m_handle, dir.Path("no/such/folder/x.ini").c_str()));
}

TEST(ProfileEnum, KeepsItsProfileAlive) {
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"A", u"k1", u"1", 0);
    ProfileSetString(profile, u"A", u"k2", u"2", 0);
    ProfileSetString(profile, u"B", u"k", u"3", 0);
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"a");
    // Gives up the test's own handle before the first Next call. From here on only the enumerators
    // keep the profile in existence.
    HandleRelease(profile);
    // The conversion to a string compares the characters, where bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"A");
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"k1");
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"k2");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    // The section enumerator has its own position, which walking the keys has not moved.
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"B");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    // Asking again after the end keeps giving null.
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    HandleRelease(keys);
    HandleRelease(sections);
}

TEST(ProfileDeathTest, RejectsMissingArguments) {
    HProfile profile = ProfileCreate();
    const auto exits = testing::ExitedWithCode(1);
    // The pattern only has to occur somewhere in the child's error output, and here it is the name
    // of the rejected argument.
    EXPECT_EXIT(ProfileGetString(nullptr, u"s", u"k", u"", 0), exits, "profile");
    EXPECT_EXIT(ProfileAddFile(nullptr, u"x"), exits, "profile");
    EXPECT_EXIT(ProfileGetInt(profile, nullptr, u"k", 0, 0), exits, "sectionStr");
    EXPECT_EXIT(ProfileGetString(profile, u"s", nullptr, u"", 0), exits, "keyStr");
    EXPECT_EXIT(ProfileSetString(profile, u"s", u"k", nullptr, 0), exits, "valuestr");
    EXPECT_EXIT(ProfileSave(nullptr, u"x"), exits, "prof");
    EXPECT_EXIT(ProfileSave(profile, nullptr), exits, "path");
    EXPECT_EXIT(ProfileSectionEnumCreate(nullptr), exits, "prof");
    EXPECT_EXIT(ProfileKeyEnumCreate(profile, nullptr), exits, "sectionStr");
    EXPECT_EXIT(ProfileSectionEnumNext(nullptr), exits, "enumerator");
    // A handle of another kind, forced through with a cast, must be refused as an enumerator and
    // not used as one.
    EXPECT_EXIT(ProfileKeyEnumNext((HProfKeyEnum)profile), exits, "enumerator");
    // The exits happened in child processes, so the profile still exists here and has to be
    // released.
    HandleRelease(profile);
}

} // namespace
