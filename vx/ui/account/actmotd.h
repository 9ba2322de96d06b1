// The message-of-the-day panel of the log-in screen: short announcements,
// each a header line with a body that opens and closes, picked for the
// player's territory and text language from three sources: the file the
// authentication server keeps up to date (archive file 10), fourteen yearly
// event windows built into the client, and the two weekly rotations.
//
// The file is a sectioned text profile. Every section but "ChatFilter" (any
// case) is one announcement: "exact" holds flag tokens that must all be in
// the player's mask, "partial" tokens of which one must be, "header" the
// plain header line, "text" the body in markup. A token counts when it
// begins with one of the names of the token table (LangEnglish ... LocCHN);
// a section with any other token is skipped and logged.
//
// The panel rebuilds on a language change and on the network events of the
// session (the server territory) and of a new server file; it waits for the
// territory, fades out while rebuilding and in again when there is
// something to show. A link in a body opens through the interface's web
// address road (the root's warning, then only http and https reach the
// browser); a link with neither address nor text does nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "base/services/profile.h"
#include "engine/frame/frame.h"

// Children of the panel, by control code.
enum : i32 {
    MOTD_CHILD_ANNOUNCE = 0,
    MOTD_CHILD_LIST = 1,
};

// Children of an announcement item, by control code.
enum : i32 {
    MOTD_ITEM_CHILD_BUTTON = 0,
    MOTD_ITEM_CHILD_HEADER = 1,
    MOTD_ITEM_CHILD_BODY = 2,
};

// Flag bits of the tokens: languages (1 << language id) and territories
// (0x10000 << territory).
constexpr u32 MOTD_FLAG_TERRITORY_FIRST = 0x10000;
// The text id of an item whose plain text is shown instead.
constexpr u32 MOTD_TEXT_PLAIN = 100298;
// Characters of a link's address taken from the body.
constexpr u32 MOTD_LINK_CHARS = 256;
// Calendar windows and rotation rows.
constexpr u32 MOTD_CALENDAR_ROWS = 14;

// Create parameter of an item: texts by id, or the plain header and the
// marked-up body when an id is MOTD_TEXT_PLAIN.
struct MotdItemParam {
    const char16_t *header;
    const char16_t *text;
    u32 headerId;
    u32 bodyId;
    u32 expanded;
};

// One announcement chosen by a rebuild; its texts are offsets into the
// list's text pool (used only with the id MOTD_TEXT_PLAIN).
struct MotdAnnouncement {
    u32 headerAt;
    u32 textAt;
    u32 headerId;
    u32 bodyId;
};

struct MotdList {
    CArray<MotdAnnouncement> items;
    CArray<char16_t> texts;
};

// Parses blank- or tab-separated tokens into their or'd bits: false, logged,
// at the first unknown token; 0 for an empty text.
bool MotdParseFlags(const char16_t *text, u32 *flags);

// The player's mask: the territory's bit (-1 counts as 0) and the text
// language's bit.
u32 MotdPlayerMask(i32 territory, u32 language);

// The announcements for a mask at the current time: the profile's sections
// (null: none), then the calendar windows holding now (strictly inside),
// then the rows of the two weekly rotations' current values.
void MotdCollect(HProfile profile, u32 mask, MotdList *list);

// The panel (form "Motd"; no create parameter) and its items.
int MotdProc(const FrameMsgHdr &hdr, void *msg, void *out);
int MotdItemProc(const FrameMsgHdr &hdr, void *msg, void *out);
