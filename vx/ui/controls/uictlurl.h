// Controls that open web pages: a text button bound to one row of the help
// links (UiCtlUrlProc), and a link whose target is built from game data (a
// URL id, a quest, a guild, a map, a skill or a profession) into a page of
// the game's wiki (UiCtlWebLinkProc). Both ask the UI root to open the
// address, so the browser's http and https rule and the warning box apply.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Rows of the help links; a row index is UiCtlUrlProc's create value.
constexpr u32 UI_URL_ROWS = 26;
struct UiUrlRow {
    u32 urlId;
    u32 textId;
};
const UiUrlRow &UiCtlUrlGetRow(u32 row);

// Own message of UiCtlUrlProc: the row, as the value.
constexpr u32 UICTLURL_MSG_SET_ROW = 81;

int UiCtlUrlProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Link kinds of UiCtlWebLinkProc.
enum : u32 {
    UI_LINK_URL = 0,
    UI_LINK_QUEST = 1,
    UI_LINK_GUILD = 2,
    UI_LINK_MAP = 3,
    UI_LINK_SKILL = 4,
    UI_LINK_PROFESSION = 5,
    LINK_TYPES = 6, // none
};

// Bounds of the link values.
constexpr u32 UI_LINK_QUESTS = 1440;
constexpr u32 UI_LINK_PROFESSIONS = 11;

// Own messages of UiCtlWebLinkProc.
enum : u32 {
    UICTLWEBLINK_MSG_SET_URL = 70,        // URL id 1..51 as the value
    UICTLWEBLINK_MSG_SET_QUEST = 71,      // quest id as the value
    UICTLWEBLINK_MSG_SET_GUILD = 72,      // const char16_t *guild name, not empty
    UICTLWEBLINK_MSG_SET_MAP = 73,        // const UiWebLinkMap *
    UICTLWEBLINK_MSG_SET_SKILL = 74,      // skill id as the value
    UICTLWEBLINK_MSG_SET_PROFESSION = 75, // profession 0..10 as the value
    UICTLWEBLINK_MSG_GET_TEXT = 76,       // -; CArray<char16_t> * (the button's text)
    UICTLWEBLINK_MSG_IS_VALID = 77,       // -; u32
    UICTLWEBLINK_MSG_SET_CODED_TEXT = 78, // const char16_t *coded text
};
struct UiWebLinkMap {
    u32 mapId; // below 877
    u32 kind;  // 0 outpost, 1 explorable area or mission
};

// Children and notifications of UiCtlWebLinkProc.
constexpr i32 UICTLWEBLINK_CHILD_BUTTON = 0;
constexpr u32 UICTLWEBLINK_NOTIFY_TEXT_READY = 7;

int UiCtlWebLinkProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The address a link leads to now (into `chars` characters).
void UiCtlWebLinkGetUrl(FrameId frameId, u32 chars, char *url);
// The wiki page of a guild: "Guild:" and the name with its spaces made
// underscores, URL-encoded from UTF-8, so that nothing in a name can leave
// the page name.
void UiCtlWebLinkGuildPage(const char16_t *name, u32 chars, char *url);
// Characters of the guild name the link keeps (tests).
u32 IUiCtlWebLinkGetGuildNameLength(FrameId frameId);
// The address as its tooltip shows it: without the web scheme, and only
// the host of a wiki address.
void UiCtlWebLinkShownUrl(const char *url, u32 chars, char *shown);
