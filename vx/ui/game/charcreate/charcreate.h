// The character creation screen (game-frame child 3): six states the player
// walks through (chapter, profession, sex, appearance, body and equipment
// colours, name), each showing its own pages and buttons. The screen owns
// the creation context, moves between the states, and at the end sends the
// new character's name with its appearance, then makes the created
// character the account's current one and tells the game frame:
// notification 8 with the new character (CharCreateCreated), 7 when the
// player cancelled, 6 when creation ended without a character.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// The create parameter.
struct CharCreateParam {
    u32 pvp;           // 1: a PvP character
    FrameId modelFrame; // the frame that shows the character being made
};

// Children, by control code: the rows of the state table (0 to 14), then
// the dialogs.
enum : i32 {
    CHAR_CREATE_CHILD_APPEARANCE = 0,
    CHAR_CREATE_CHILD_BODY_SCALE = 1,
    CHAR_CREATE_CHILD_CAMERA_HELP = 2,
    CHAR_CREATE_CHILD_CHAPTER = 3,
    CHAR_CREATE_CHILD_DOLL = 4,
    CHAR_CREATE_CHILD_ITEM_COLOR = 5,
    CHAR_CREATE_CHILD_NAME = 6,
    CHAR_CREATE_CHILD_PROFESSION = 7,
    CHAR_CREATE_CHILD_SEX = 8,
    CHAR_CREATE_CHILD_STATE = 9,
    CHAR_CREATE_CHILD_CANCEL = 10,
    CHAR_CREATE_CHILD_CREATE = 11,
    CHAR_CREATE_CHILD_NEXT = 12,
    CHAR_CREATE_CHILD_PREV = 13,
    CHAR_CREATE_CHILD_TITLE = 14,
    CHAR_CREATE_ROWS = 15,
    CHAR_CREATE_CHILD_NET_WAIT = 16,
    CHAR_CREATE_CHILD_REFUSED = 17,
    CHAR_CREATE_CHILD_ERROR = 18,
};

// Notifications to the parent.
enum : u32 {
    CHAR_CREATE_NOTIFY_ENDED = 6,     // ended without a character
    CHAR_CREATE_NOTIFY_CANCELLED = 7, // the player cancelled
    CHAR_CREATE_NOTIFY_CREATED = 8,   // param1: const CharCreateCreated *
};

// The screen's flags, as its two queries answer them.
enum : u32 {
    CHAR_CREATE_FLAG_CANCELLED = 0x1,
    CHAR_CREATE_FLAG_REQUEST = 0x2, // the created character is being made current
};

// The created character's summary is at most this long.
constexpr u32 NET_CHARACTER_SUMMARY_MAX = 64;
constexpr u32 CHAR_CREATE_NAME_CHARS = 20;

// Notification 8's record.
struct CharCreateCreated {
    u8 characterId[16];
    char16_t name[CHAR_CREATE_NAME_CHARS];
    u32 value;
    u32 summaryBytes;
    const u8 *summary;
};

// Texts.
constexpr u32 CHAR_CREATE_TEXT_CREATE = 447;
constexpr u32 CHAR_CREATE_TEXT_TITLE = 348;

int CharCreateProc(const FrameMsgHdr &hdr, void *msg, void *out);

// A state's layout name and title text.
const char16_t *CharCreateStateForm(u32 state);
u32 CharCreateStateTitle(u32 state);
// Whether the row's child shows in the state.
bool CharCreateRowShown(i32 code, u32 state);

// The custom character order after adding a character: `stored` holds one
// order byte per listed character (`count` of them, their names in
// `names`, in the account's order), `orderIndex` is the new character's
// index among the character slots. The new byte (orderIndex + 1) goes in
// at the first position whose name sorts after `newName`. Returns the new
// length, at most `capacity`.
u32 CharCreateInsertOrder(const u8 *stored, u32 storedBytes, const char16_t *const *names, u32 count,
                          const char16_t *newName, u32 orderIndex, u8 *out, u32 capacity);
