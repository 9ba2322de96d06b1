// Web pages: the addresses of the pages the client links to, by URL id and
// in the player's language, and opening addresses in the system browser.
//
// Each URL id names a row of a fixed table {kind, data}; the kind decides how
// the address is composed from the data, the language and the site hosts.
// The hosts and the complete addresses are deployment settings
// (UrlSetSettings); the built-in defaults are placeholders.
#pragma once

#include "base/rtl/types.h"

constexpr int LANGUAGE_INVALID = -1;
constexpr int URL_LANGUAGES = 11; // language ids 0..10

constexpr u32 URL_ID_NONE = 0;
constexpr u32 URL_IDS = 52;
// Rows the callers name directly.
constexpr u32 URL_ID_HOME = 4;
constexpr u32 URL_ID_WIKI_SEARCH = 20;

// Characters UrlOpenById composes an address into.
constexpr u32 URL_MAX_CHARS = 256;

// Where the composed addresses lead. Hosts are given with their scheme and
// without a trailing "/" ("https://www.kestrane.example").
struct UrlSettings {
    const char *webSite;     // the product web site: home and news pages
    const char *accountSite; // the account site
    const char *helpCentre;  // the help centre's articles
    const char *wiki;        // the wiki
    // Complete addresses: the help page of each language, and the rows whose
    // data is a complete address (by URL id; null for the other rows).
    const char *languageHelp[URL_LANGUAGES];
    const char *address[URL_IDS];
};

// The settings in force; the defaults until UrlSetSettings is called.
const UrlSettings &UrlGetSettings();
const UrlSettings &UrlGetDefaultSettings();
// Replaces the settings (null: the defaults). The texts must stay valid while
// they are in force; set them at start-up, before any address is composed.
void UrlSetSettings(const UrlSettings *settings);

// Stores the language when it is 0..10, otherwise 0; returns the argument.
int UrlSetLanguage(int language);

// Composes the address of a row into the narrow buffer (cut to fit). Only the
// wiki rows use the page name; most rows require it empty.
void UrlGetPage(u32 urlId, const char *pageName, u32 chars, char *buffer);
void UrlGet(u32 urlId, u32 chars, char *buffer);
// The wiki's search page for a text.
void UrlGetWikiSearch(const char16_t *searchText, u32 chars, char *buffer);

// URL-encodes text into chars characters: blank as "+", letters, digits and
// "_" unchanged, every other byte as "%XX". An escape is never cut; the
// result is always terminated.
void UrlEncode(char *buffer, const char *text, u32 chars);
// Characters that UrlEncode may need for the text, terminator included.
u32 UrlEncodedSize(const char *text);

// Opens a web page in the system browser. Only http and https addresses are
// opened; anything else is refused and logged. Returns whether the page was
// handed to the browser.
bool UrlOpenById(u32 urlId);
bool UrlOpen(const char *url);
bool UrlOpenW(const char16_t *url);
