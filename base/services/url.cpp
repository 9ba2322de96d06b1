// Web pages: addresses by URL id and opening them in the browser.
#include "base/services/url.h"

#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/shellexec.h"

namespace {

// How a row's address is composed.
enum : u32 {
    URL_TYPE_SITE = 0,        // product web site: data and language code
    URL_TYPE_ACCOUNT = 1,     // account site: data
    URL_TYPE_NEWS = 2,        // news page of the product web site
    URL_TYPE_ADDRESS = 3,     // a complete address (deployment setting)
    URL_TYPE_HELP = 4,        // help-centre article in the player's language
    URL_TYPE_WIKI = 5,        // wiki page: the caller's page name, else the data
    URL_TYPE_LANGUAGE_HELP = 6, // help page chosen by language
    URL_TYPE_NEWS_PAGE = 7,   // news page that ignores the page name
};

// The shell's SW_SHOWDEFAULT.
constexpr int URL_SHOW_DEFAULT = 10;

// Indexed by language id, so the order is fixed: LanguageAbbrev and the help-centre rows both read
// it by position, and UrlSettings::languageHelp uses the same ids (2 is French in both).
const char *const s_languageAbbrev[URL_LANGUAGES] = {"en", "kr",  "fr",  "de", "it", "es",
                                                     "cht", "chs", "jpn", "pl", "ru"};

// What data means depends on type: a path, a page name or a news id. URL_TYPE_ADDRESS and
// URL_TYPE_LANGUAGE_HELP rows never read it and take their text from the settings.
struct UrlData {
    u32 type;
    const char *data;
};

// A row's position is its URL id. Inserting or removing a row in the middle would shift the ids
// after it, breaking URL_ID_HOME, URL_ID_WIKI_SEARCH and the indexes into UrlSettings::address.
const UrlData s_urls[URL_IDS] = {
    {URL_TYPE_ADDRESS, ""}, // URL_ID_NONE, never looked up
    {URL_TYPE_HELP, "3d-init-failure"},
    {URL_TYPE_HELP, "unsupported-hardware"},
    {URL_TYPE_WIKI, "List_of_fansites"},
    {URL_TYPE_SITE, ""},
    {URL_TYPE_WIKI, "Category:Guides"},
    {URL_TYPE_HELP, "graphics-driver-failure"},
    {URL_TYPE_HELP, "hardware-failure"},
    {URL_TYPE_HELP, "networknews"},
    {URL_TYPE_HELP, "new-player-faq"},
    {URL_TYPE_ADDRESS, ""}, // 10 account site home
    {URL_TYPE_ACCOUNT, "password-reset"},
    {URL_TYPE_ADDRESS, ""}, // 12 account site, change password
    {URL_TYPE_HELP, "blocked-region"},
    {URL_TYPE_HELP, "gold-buying"},
    {URL_TYPE_ADDRESS, ""}, // 15 help-centre article
    {URL_TYPE_HELP, "open-proxy"},
    {URL_TYPE_ADDRESS, ""}, // 17 help-centre home
    {URL_TYPE_LANGUAGE_HELP, ""},
    {URL_TYPE_WIKI, "Game_updates"},
    {URL_TYPE_WIKI, ""}, // 20 wiki search
    {URL_TYPE_NEWS, "2"},
    {URL_TYPE_NEWS, "4"},
    {URL_TYPE_NEWS, "5"},
    {URL_TYPE_NEWS, "1"},
    {URL_TYPE_NEWS, "3"},
    {URL_TYPE_ADDRESS, ""}, // 26 account creation, Simplified Chinese
    {URL_TYPE_ADDRESS, ""}, // 27 account creation, Japanese
    {URL_TYPE_ADDRESS, ""}, // 28 account creation, Korean
    {URL_TYPE_ADDRESS, ""}, // 29 online store home
    {URL_TYPE_ADDRESS, ""}, // 30 account creation, Traditional Chinese
    {URL_TYPE_ADDRESS, ""}, // 31 account edit, Simplified Chinese
    {URL_TYPE_ADDRESS, ""}, // 32 account edit, Japanese
    {URL_TYPE_ADDRESS, ""}, // 33 publisher's account management
    {URL_TYPE_ADDRESS, ""}, // 34 account edit, publisher's portal
    {URL_TYPE_ADDRESS, ""}, // 35 account edit, Traditional Chinese
    {URL_TYPE_ADDRESS, ""}, // 36 password edit, Traditional Chinese
    {URL_TYPE_ADDRESS, ""}, // 37 publisher's log-in
    {URL_TYPE_ADDRESS, ""}, // 38 another of the maker's products
    {URL_TYPE_HELP, "articles/error-code-45"},
    {URL_TYPE_NEWS_PAGE, "11"},
    {URL_TYPE_NEWS_PAGE, "12"},
    {URL_TYPE_NEWS_PAGE, "13"},
    {URL_TYPE_NEWS_PAGE, "14"},
    {URL_TYPE_NEWS_PAGE, "15"},
    {URL_TYPE_NEWS_PAGE, "16"},
    {URL_TYPE_NEWS_PAGE, "17"},
    {URL_TYPE_NEWS_PAGE, "18"},
    {URL_TYPE_ADDRESS, ""}, // 48 online store home
    {URL_TYPE_NEWS_PAGE, "20"},
    {URL_TYPE_NEWS_PAGE, "21"},
    {URL_TYPE_NEWS_PAGE, "23"},
};

// Placeholder deployment: hosts of the reserved .example domain.
constexpr UrlSettings UrlMakeDefaultSettings() {
    // Starts with every pointer null, so rows of other kinds keep a null address.
    UrlSettings s = {};
    s.webSite = "https://www.kestrane.example";
    s.accountSite = "https://account.kestrane.example";
    s.helpCentre = "https://help.kestrane.example";
    s.wiki = "https://wiki.kestrane.example";
    // Gives every language the English page first; the lines below replace it for ids 2, 3, 4, 5
    // and 8, so ids such as 1 and 9 keep English.
    for (const char *&help : s.languageHelp)
        help = "https://help.kestrane.example/hc/en-us/articles/client-help";
    s.languageHelp[2] = "https://help.kestrane.example/hc/fr/articles/client-help";
    s.languageHelp[3] = "https://help.kestrane.example/hc/de/articles/client-help";
    s.languageHelp[4] = "https://help.kestrane.example/hc/it/articles/client-help";
    s.languageHelp[5] = "https://help.kestrane.example/hc/es/articles/client-help";
    s.languageHelp[8] = "https://account.kestrane.example/jpn/help";
    // From here the index is a URL id and has to name a URL_TYPE_ADDRESS row of s_urls; an entry
    // set for another kind of row would not be read.
    s.address[10] = "https://account.kestrane.example/";
    s.address[12] = "https://account.kestrane.example/change-password";
    s.address[15] = "https://help.kestrane.example/hc/en-us/articles/account-security";
    s.address[17] = "https://help.kestrane.example/hc";
    s.address[26] = "https://account.kestrane.example/chs/create";
    s.address[27] = "https://account.kestrane.example/jpn/create";
    s.address[28] = "https://account.kestrane.example/kr/create";
    s.address[29] = "https://store.kestrane.example/";
    s.address[30] = "https://account.kestrane.example/cht/create";
    s.address[31] = "https://account.kestrane.example/chs/edit";
    s.address[32] = "https://account.kestrane.example/jpn/edit";
    s.address[33] = "https://portal.publisher.example/account";
    s.address[34] = "https://portal.publisher.example/account/edit";
    s.address[35] = "https://account.kestrane.example/cht/edit";
    s.address[36] = "https://account.kestrane.example/cht/password";
    s.address[37] = "https://portal.publisher.example/login";
    s.address[38] = "https://www.tollmere.example/";
    s.address[48] = "https://store.kestrane.example/";
    return s;
}
// Built at compile time, so s_settings can point at it before any run-time initialisation takes
// place.
constexpr UrlSettings s_defaultSettings = UrlMakeDefaultSettings();

// Holds a pointer and not a copy, so the settings object has to outlive its use, as its texts do.
// Never null, because UrlSetSettings swaps null for the defaults.
std::atomic<const UrlSettings *> s_settings{&s_defaultSettings};
// Invalid until UrlSetLanguage runs; composing a language-dependent row before that trips the
// assertion in LanguageGet. Relaxed access is enough because no other data is published through
// this value.
std::atomic<int> s_language{LANGUAGE_INVALID};

// Passing null to "%s" is undefined, so a setting left null is composed as empty text.
const char *Text(const char *text) {
    return text ? text : "";
}

// The current language, for rows that depend on it.
int LanguageGet() {
    int language = s_language.load(std::memory_order_relaxed);
    ASSERT(LANGUAGE_INVALID != language);
    // The unsigned cast turns a negative id into a huge one, so a single comparison checks both
    // ends of the range.
    ASSERT((unsigned)language < arrsize(s_languageAbbrev));
    return language;
}

const char *LanguageAbbrev() {
    return s_languageAbbrev[LanguageGet()];
}

// Narrower than the usual URL rules: "-", "." and "~" are not accepted and get escaped too. Bytes
// of 0x80 and above fail every range, so UTF-8 sequences are escaped byte by byte.
bool IsUnreserved(u8 ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
}

// Whether the address is one the browser may be given: http or https.
bool IsWebAddress(const char16_t *url) {
    static const char16_t *const PREFIXES[] = {u"http://", u"https://"};
    for (const char16_t *prefix : PREFIXES) {
        u32 length = StrLen(prefix);
        if (!StrCmpI(url, prefix, length) && url[length])
            return true;
    }
    return false;
}

} // namespace

const UrlSettings &UrlGetSettings() {
    return *s_settings.load();
}

const UrlSettings &UrlGetDefaultSettings() {
    return s_defaultSettings;
}

void UrlSetSettings(const UrlSettings *settings) {
    s_settings.store(settings ? settings : &s_defaultSettings);
}

int UrlSetLanguage(int language) {
    // An id out of range falls back to 0 (English) while the caller still gets its own argument
    // back: 11 stores 0 and returns 11. LANGUAGE_INVALID also stores 0, so the unset state cannot
    // be restored.
    s_language.store((unsigned)language < arrsize(s_languageAbbrev) ? language : 0, std::memory_order_relaxed);
    return language;
}

void UrlGetPage(u32 urlId, const char *pageName, u32 chars, char *buffer) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < arrsize(s_urls));
    ASSERT(pageName);
    ASSERT(chars > 0);
    ASSERT(buffer);
    // Taken once, so one address is composed from one settings object even if UrlSetSettings runs
    // meanwhile.
    const UrlSettings &settings = UrlGetSettings();
    const UrlData &urlData = s_urls[urlId];
    switch (urlData.type) {
    case URL_TYPE_SITE:
        // Empty data needs its own format, or the address would have two slashes before the
        // language code.
        if (urlData.data[0])
            StrPrintf(buffer, chars, "%s/%s/%s", Text(settings.webSite), urlData.data, LanguageAbbrev());
        else
            StrPrintf(buffer, chars, "%s/%s", Text(settings.webSite), LanguageAbbrev());
        break;
    case URL_TYPE_ACCOUNT:
        StrPrintf(buffer, chars, "%s/%s", Text(settings.accountSite), urlData.data);
        break;
    case URL_TYPE_NEWS:
        // The two news kinds differ only in this check; both compose the same address.
        ASSERT(!pageName[0]);
        [[fallthrough]];
    case URL_TYPE_NEWS_PAGE:
        StrPrintf(buffer, chars, "%s/news/default.php?id=%s&lang=%s", Text(settings.webSite), urlData.data,
                  LanguageAbbrev());
        break;
    case URL_TYPE_ADDRESS:
        ASSERT(!pageName[0]);
        // Looked up by URL id, not through the row's data.
        StrPrintf(buffer, chars, "%s", Text(settings.address[urlId]));
        break;
    case URL_TYPE_HELP: {
        ASSERT(!pageName[0]);
        int language = LanguageGet();
        // The help centre names English with a region, "en-us", while other languages use the
        // plain abbreviation: id 3 gives "/hc/de/".
        const char *tag = language == 0 ? "en-us" : s_languageAbbrev[language];
        StrPrintf(buffer, chars, "%s/hc/%s/%s", Text(settings.helpCentre), tag, urlData.data);
        break;
    }
    case URL_TYPE_WIKI: {
        // The caller's page name wins, then the row's data, then the main page. The name is
        // inserted as it stands, so the caller has to encode it, as UrlGetWikiSearch does.
        const char *page = pageName[0] ? pageName : urlData.data[0] ? urlData.data : "Main_Page";
        StrPrintf(buffer, chars, "%s/wiki/%s", Text(settings.wiki), page);
        break;
    }
    case URL_TYPE_LANGUAGE_HELP:
        StrPrintf(buffer, chars, "%s", Text(settings.languageHelp[LanguageGet()]));
        break;
    default:
        ASSERT_NO_VALID_CASE(urlData.type);
    }
}

void UrlGet(u32 urlId, u32 chars, char *buffer) {
    UrlGetPage(urlId, "", chars, buffer);
}

void UrlGetWikiSearch(const char16_t *searchText, u32 chars, char *buffer) {
    ASSERT(searchText[0]);
    static const char PREFIX[] = "?search=";
    u32 utf8Bytes = (u32)StrUtf8Bytes(searchText);
    char *utf8 = (char *)MEM_ALLOC(utf8Bytes, 0);
    StrToUtf8(utf8, searchText, utf8Bytes);
    // Encoded only as far as the page name can hold.
    char pageName[URL_MAX_CHARS];
    // Leaves room for the prefix: 256 - 8 = 248, that is 247 encoded characters and a terminator.
    // With the 8 of PREFIX they fill pageName exactly, so the StrPrintf below never cuts an
    // escape.
    char encoded[URL_MAX_CHARS - (sizeof(PREFIX) - 1)];
    UrlEncode(encoded, utf8, arrsize(encoded));
    MEM_FREE(utf8);
    StrPrintf(pageName, arrsize(pageName), "%s%s", PREFIX, encoded);
    UrlGetPage(URL_ID_WIKI_SEARCH, pageName, chars, buffer);
}

void UrlEncode(char *buffer, const char *text, u32 chars) {
    ASSERT(chars);
    u32 used = 0;
    // Read as unsigned bytes so that values from 0x80 up shift and compare as positive numbers.
    for (const u8 *in = (const u8 *)text; *in; ++in) {
        char piece[3];
        u32 pieceChars = 1;
        if (*in == ' ') {
            piece[0] = '+';
        } else if (IsUnreserved(*in)) {
            piece[0] = (char)*in;
        } else {
            piece[0] = '%';
            piece[1] = (char)CharToHex(*in >> 4);
            piece[2] = (char)CharToHex(*in);
            pieceChars = 3;
        }
        // Using >= keeps one character for the terminator: "%26" fits when chars is 4 but not when
        // it is 3. Stopping at the first piece that does not fit makes the result an encoded
        // prefix of the text, without gaps.
        if (used + pieceChars >= chars)
            break;
        for (u32 i = 0; i < pieceChars; ++i)
            buffer[used++] = piece[i];
    }
    buffer[used] = 0;
}

u32 UrlEncodedSize(const char *text) {
    // The worst case, with every byte escaped: "a b" gives 10 although its encoding "a+b" needs 4.
    return StrLen(text) * 3 + 1;
}

bool UrlOpenById(u32 urlId) {
    char url[URL_MAX_CHARS];
    UrlGet(urlId, arrsize(url), url);
    ASSERT(url[0]);
    return UrlOpen(url);
}

bool UrlOpen(const char *url) {
    ASSERT(url[0]);
    // The UTF-8 byte count is enough for the wide text, since no UTF-16 unit comes from less than
    // one byte: a 3-byte sequence makes one unit, a 4-byte one makes two.
    u32 chars = StrLen(url) + 1;
    char16_t *wide = (char16_t *)MEM_ALLOC(chars * (u32)sizeof(char16_t), 0);
    StrFromUtf8(wide, url, chars);
    bool result = UrlOpenW(wide);
    MEM_FREE(wide);
    return result;
}

bool UrlOpenW(const char16_t *url) {
    ASSERT(url[0]);
    // UrlOpenById and UrlOpen both end here, so this check covers every route. It has to precede
    // the shell call, because the "open" verb also launches programs and documents.
    if (!IsWebAddress(url)) {
        LogMsg(2, u"Refused to open '%s': not an http or https address", url);
        return false;
    }
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // NOASYNC makes the call finish its work before returning, which matters because UrlOpen frees
    // the text straight afterwards. NO_UI suppresses the shell's error box; a failure is logged
    // and returned instead.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"open";
    info.lpFile = url;
    info.nShow = URL_SHOW_DEFAULT;
    if (!ShellExecuteExW(&info)) {
        LogMsg(2, u"Unable to open '%s' [%#x]", url, GetLastError());
        return false;
    }
    return true;
}
