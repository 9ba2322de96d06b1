// Web-page addresses by URL id, URL encoding and opening pages.
#include <gtest/gtest.h>

#include <string>

#include "base/services/url.h"
#include "platform/win32/shellexec.h"

namespace {

std::string Get(u32 urlId, u32 chars = URL_MAX_CHARS) {
    char buffer[URL_MAX_CHARS];
    UrlGet(urlId, chars, buffer);
    return buffer;
}

std::string Page(u32 urlId, const char *pageName) {
    char buffer[URL_MAX_CHARS];
    UrlGetPage(urlId, pageName, arrsize(buffer), buffer);
    return buffer;
}

// Runs first in its own process, before anything has set the language.
TEST(UrlDeathTest, LanguageMustBeSetFirst) {
    // GoogleTest runs suites whose names end in DeathTest before the others, so the name keeps
    // this check ahead of the tests that set the language.
    EXPECT_EXIT(Get(URL_ID_HOME), testing::ExitedWithCode(1), "Assertion failed: LANGUAGE_INVALID != language,");
}

TEST(UrlTest, SetLanguageKeepsOnlyValidIds) {
    struct Case {
        int language;
        const char *home;
    } cases[] = {{3, "https://www.kestrane.example/de"},  {11, "https://www.kestrane.example/en"},
                 {10, "https://www.kestrane.example/ru"}, {-1, "https://www.kestrane.example/en"},
                 {8, "https://www.kestrane.example/jpn"}, {0, "https://www.kestrane.example/en"}};
    // The order of the cases matters: 11 comes after 3 and must give en, not the earlier de. An
    // invalid id therefore selects English instead of leaving the old language, though the call
    // still returns the id it was given.
    for (const Case &c : cases) {
        EXPECT_EQ(UrlSetLanguage(c.language), c.language);
        EXPECT_EQ(Get(URL_ID_HOME), c.home) << c.language;
    }
}

TEST(UrlTest, EveryKindComposesItsAddress) {
    struct Case {
        int language;
        u32 urlId;
        // A page name replaces the default page of a wiki row such as 3. Rows 11 and 51 ignore it,
        // while rows 1 and 21 accept only an empty one.
        const char *pageName;
        const char *address;
    } cases[] = {
        {0, 1, "", "https://help.kestrane.example/hc/en-us/3d-init-failure"},
        {3, 1, "", "https://help.kestrane.example/hc/de/3d-init-failure"},
        {1, 39, "", "https://help.kestrane.example/hc/kr/articles/error-code-45"},
        {0, 11, "ignored", "https://account.kestrane.example/password-reset"},
        {2, 21, "", "https://www.kestrane.example/news/default.php?id=2&lang=fr"},
        {0, 25, "", "https://www.kestrane.example/news/default.php?id=3&lang=en"},
        {5, 51, "ignored", "https://www.kestrane.example/news/default.php?id=23&lang=es"},
        {0, 3, "", "https://wiki.kestrane.example/wiki/List_of_fansites"},
        {0, 3, "Other_Page", "https://wiki.kestrane.example/wiki/Other_Page"},
        {0, 20, "", "https://wiki.kestrane.example/wiki/Main_Page"},
        {0, 10, "", "https://account.kestrane.example/"},
        {0, 38, "", "https://www.tollmere.example/"},
        {2, 18, "", "https://help.kestrane.example/hc/fr/articles/client-help"},
        {8, 18, "", "https://account.kestrane.example/jpn/help"},
        {10, 18, "", "https://help.kestrane.example/hc/en-us/articles/client-help"},
    };
    // The language code depends on the kind of address: language 0 is en-us in the help centre but
    // en in the news query. Row 18 even changes host, going to the account site for language 8.
    for (const Case &c : cases) {
        UrlSetLanguage(c.language);
        EXPECT_EQ(Page(c.urlId, c.pageName), c.address) << c.urlId;
    }
    // Every row composes something without failing.
    UrlSetLanguage(0);
    for (u32 urlId = 1; urlId < URL_IDS; ++urlId)
        EXPECT_NE(Get(urlId).rfind("https://", 0), std::string::npos) << urlId;
    // Output is cut to fit and terminated.
    EXPECT_EQ(Get(URL_ID_HOME, 9), "https://");
    EXPECT_EQ(Get(URL_ID_HOME, 1), "");
}

TEST(UrlTest, SettingsReplaceTheHosts) {
    // Starting from the defaults keeps the hosts that are not replaced. A host entry changes only
    // the start of an address, while address[10] is the whole address of row 10.
    UrlSettings settings = UrlGetDefaultSettings();
    settings.webSite = "http://site.test";
    settings.helpCentre = "http://help.test";
    settings.address[10] = "http://account.test/home";
    UrlSetSettings(&settings);
    UrlSetLanguage(4);
    EXPECT_EQ(Get(URL_ID_HOME), "http://site.test/it");
    EXPECT_EQ(Get(6), "http://help.test/hc/it/graphics-driver-failure");
    EXPECT_EQ(Get(10), "http://account.test/home");
    // The settings outlast the test, so the defaults are restored for those that follow.
    UrlSetSettings(nullptr);
    EXPECT_EQ(Get(URL_ID_HOME), "https://www.kestrane.example/it");
}

TEST(UrlTest, EncodingNeverCutsAnEscape) {
    // An escape takes three characters and chars includes the terminator: a%26 needs 5, so with 4
    // only a is written. Encoding ends there, although the b would have fitted.
    struct Case {
        const char *text;
        u32 chars;
        const char *encoded;
    } cases[] = {
        {"a&b", 4, "a"},
        {"a&b", 5, "a%26"},
        {"a&b", 6, "a%26b"},
        {"a&b", 1, ""},
        {"Az09_ -.~/", 64, "Az09_+%2D%2E%7E%2F"},
        {"\xC3\xA9\xFF", 64, "%C3%A9%FF"},
    };
    for (const Case &c : cases) {
        char buffer[64];
        memset(buffer, 'x', sizeof(buffer));
        UrlEncode(buffer, c.text, c.chars);
        EXPECT_STREQ(buffer, c.encoded) << c.text << " " << c.chars;
    }
    // The size is the worst case of three characters for each byte plus the terminator, 3 * 3 + 1
    // = 10, though a%26b itself needs only 6.
    EXPECT_EQ(UrlEncodedSize("a&b"), 10u);
    EXPECT_EQ(UrlEncodedSize(""), 1u);
}

TEST(UrlTest, WikiSearchEncodesUtf8) {
    UrlSetLanguage(0);
    char buffer[URL_MAX_CHARS];
    // The text becomes UTF-8 before it is escaped, so U+00E9 turns into two bytes and two escapes.
    UrlGetWikiSearch(u"a \u00E9&", arrsize(buffer), buffer);
    EXPECT_STREQ(buffer, "https://wiki.kestrane.example/wiki/?search=a+%C3%A9%26");
    // A long text is cut to the buffer.
    std::u16string longText(500, u'&');
    UrlGetWikiSearch(longText.c_str(), arrsize(buffer), buffer);
    EXPECT_EQ(strlen(buffer), arrsize(buffer) - 1);
}

// Opening pages: recorded instead of launched.
class UrlOpenTest : public testing::Test {
protected:
    void SetUp() override {
        ShellExecRecordOnly(true);
        ShellExecRecordClear();
        UrlSetLanguage(0);
    }
    // Runs even when an assertion ends the test early, so later tests do not inherit the recording
    // mode or old entries.
    void TearDown() override {
        ShellExecRecordOnly(false);
        ShellExecRecordClear();
    }
};

TEST_F(UrlOpenTest, OnlyWebAddressesAreOpened) {
    EXPECT_TRUE(UrlOpenById(URL_ID_HOME));
    EXPECT_TRUE(UrlOpen("http://a.test/\xC3\xA9"));
    EXPECT_TRUE(UrlOpenW(u"HTTPS://b.test/"));
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "http://", "https:/x",
                            "-help", "httpx://c.test"})
        EXPECT_FALSE(UrlOpen(bad)) << bad;
    // The seven refused addresses leave no record. ASSERT ends the test on a wrong count, since
    // the lookups below need three entries.
    ASSERT_EQ(ShellExecRecordCount(), 3u);
    EXPECT_EQ(ShellExecRecordGet(0), "https://www.kestrane.example/en");
    EXPECT_EQ(ShellExecRecordGet(1), "http://a.test/\xC3\xA9");
    // The scheme is matched in either case but passed on as written.
    EXPECT_EQ(ShellExecRecordGet(2), "HTTPS://b.test/");
}

TEST_F(UrlOpenTest, RowWithoutAddressIsFatal) {
    UrlSettings settings = UrlGetDefaultSettings();
    // Without its address, row 10 gives an empty string, which the check on the first character of
    // url rejects.
    settings.address[10] = nullptr;
    UrlSetSettings(&settings);
    EXPECT_EXIT(UrlOpenById(10), testing::ExitedWithCode(1), "Assertion failed: url\\[0\\],");
    UrlSetSettings(nullptr);
}

TEST(UrlDeathTest, MisuseIsFatal) {
    // Set first, or the assertion on a missing language could fail in place of those expected
    // here.
    UrlSetLanguage(0);
    char buffer[8];
    EXPECT_EXIT(UrlGet(URL_ID_NONE, 8, buffer), testing::ExitedWithCode(1), "urlId != URL_ID_NONE");
    EXPECT_EXIT(UrlGet(URL_IDS, 8, buffer), testing::ExitedWithCode(1), "urlId < arrsize\\(s_urls\\)");
    EXPECT_EXIT(UrlGet(URL_ID_HOME, 0, buffer), testing::ExitedWithCode(1), "chars > 0");
    EXPECT_EXIT(UrlGetPage(21, "page", 8, buffer), testing::ExitedWithCode(1), "!pageName\\[0\\]");
    EXPECT_EXIT(UrlGetPage(1, "page", 8, buffer), testing::ExitedWithCode(1), "!pageName\\[0\\]");
    EXPECT_EXIT(UrlGetWikiSearch(u"", 8, buffer), testing::ExitedWithCode(1), "searchText\\[0\\]");
    EXPECT_EXIT(UrlOpen(""), testing::ExitedWithCode(1), "url\\[0\\]");
    EXPECT_EXIT(UrlEncode(buffer, "a", 0), testing::ExitedWithCode(1), "Assertion failed: chars,");
}

} // namespace
