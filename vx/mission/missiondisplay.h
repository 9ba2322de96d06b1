// The small displays the game server drives while the player is in a map:
// the mission clock (counting up, or down to a limit, with a caption), feat
// groups (lists of entries by group and key, asked for at most once a
// minute after they completed), up to MISSION_METERS progress meters that
// move smoothly between the server's updates, a status text the server
// sends in pieces, coloured outcome notices for the player's team or
// another, and notices only forwarded to the UI. Everything lives in the
// mission context and goes with its reset.
//
// Server data that breaks these displays is logged once per message id and
// ignored: a meter id of MISSION_METERS or more, a second meter with an id
// in use, an update or removal of a missing meter; a status text that grows
// past MISSION_STATUS_TEXT_MAX units is dropped whole.
//
// Client thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 MISSION_METERS = 32;
constexpr u32 MISSION_FEAT_STRINGS = 8;
// A completed feat group is sent again from the client's copy for this long.
constexpr u32 MISSION_FEAT_FRESH_MS = 60000;
// The longest status text kept while its pieces come.
constexpr u32 MISSION_STATUS_TEXT_MAX = 4096;

// UI messages of the displays.
enum : u32 {
    UI_MSG_FEAT_GROUP_READY = 0x10000084, // UiFeatGroup
    UI_MSG_CLOCK_REMOVED = 0x10000091,    // no payload
    UI_MSG_CLOCK_CHANGED = 0x10000092,    // UiClockChanged
    UI_MSG_CHAR_CREATED = 0x10000094,     // UiCharCreated
    UI_MSG_CREATE_FAILED = 0x10000095,    // the value (u32)
    UI_MSG_CREATE_VALUE = 0x10000097,     // the value (u32)
    UI_MSG_NOTICE_FLAG = 0x10000098,      // UiNoticeFlag
    // UI_MSG_SUMMARY_REQUEST (vx/ui/uigame.h): UiSummaryValues
    UI_MSG_NOTIFY_TEXT = 0x100000A0,      // the coded text
    // UI_MSG_SERVER_MESSAGE_BOX (vx/ui/uigame.h): a pointer to the text
    UI_MSG_METER_ADDED = 0x100000AC,      // the meter id (u32)
    UI_MSG_METER_REMOVED = 0x100000AD,    // the meter id (u32)
    UI_MSG_METER_CHANGED = 0x100000AE,    // the meter id (u32)
};

// Colours of the notices.
constexpr u32 NOTICE_GREEN = 0xFF00FF00;
constexpr u32 NOTICE_RED = 0xFFFF0000;
constexpr u32 NOTICE_WHITE = 0xFFFFFFFF;

struct UiClockChanged {
    u32 flag0;
    u32 flag1;
    const char16_t *caption;
};
struct UiFeatGroup {
    u32 group;
    u32 key;
};
struct UiCharCreated {
    u32 block[4];
    const char16_t *name;
    u32 value;
    u32 bytes;
    const u8 *data;
};
struct UiNoticeFlag {
    u32 zero;
    u32 flag; // 1 when the server's value is 2
};
struct UiSummaryValues {
    u32 a; // the int16, sign-extended
    u32 b;
    u32 c;
};

struct MissionClock {
    u32 limit; // milliseconds; 0 counts up
    u32 start; // TimeGetMs at the start while running, else the frozen elapsed time
    u32 flags; // bits 0 and 1 from the server, MISSION_CLOCK_RUNNING
    char16_t *caption;
};
constexpr u32 MISSION_CLOCK_RUNNING = 0x4;

struct MissionFeatEntry {
    u32 group;
    u32 value;
    u32 key;
    u32 index;
    i32 value2;
    const char16_t *text;
    u32 count; // strings
    const char16_t *strings[MISSION_FEAT_STRINGS];
    char16_t *buffer; // the text and the strings, each zero-terminated
};

struct MissionFeatGroup {
    u32 group;
    u32 key;
    CArray<MissionFeatEntry *> entries; // by entry index, null slots
    u32 complete;
    u32 completedAt;
};

struct MissionMeter {
    i32 value;
    u32 colour;
    u32 colour2;
    char16_t *name;        // null when empty
    char16_t *description; // null when empty
    u32 id;
    float rate;     // units per second
    float position; // 0..1
};

// The 32 bytes of MissionCliProgressGet.
struct MissionMeterInfo {
    u32 id;
    const char16_t *name;
    const char16_t *description;
    i32 value;
    float rate;
    float position;
    u32 colour;
    u32 colour2;
};

struct MissionDisplays {
    MissionClock *clock;
    CArray<MissionFeatGroup *> featGroups;
    MissionMeter *meters[MISSION_METERS];
    CArray<MissionMeter *> meterList; // in creation order
    CArray<char16_t> status;
};

void MissionDisplaysClear(MissionDisplays *displays);

// --- Accessors ----------------------------------------------------------------------------
// 0 without a clock; else 1 and the time left (not below 0) or, counting
// up, the time elapsed.
u32 MissionCliClockGetTime(u32 *out);
const MissionFeatEntry *MissionCliFeatGetEntry(u32 group, u32 key, u32 index);
// A group completed less than MISSION_FEAT_FRESH_MS ago is announced at
// once from the client's copy; otherwise the server is asked (request 148).
void MissionCliFeatRequest(u32 group, u32 key);
// 1 and the meter; 0 and zeros without one.
u32 MissionCliProgressGet(u32 id, MissionMeterInfo *out);
// Moves every meter on by its rate; the game view calls it every frame.
void MissionCliProgressAdvance(float seconds);

// --- Handlers of the receive rows ------------------------------------------------------------
u32 MissionDisplayOnClockRemove(const void *msg, void *);
u32 MissionDisplayOnClockUpdate(const void *msg, void *);
u32 MissionDisplayOnClockStart(const void *msg, void *);
u32 MissionDisplayOnClockStop(const void *msg, void *);
u32 MissionDisplayOnClockText(const void *msg, void *);
u32 MissionDisplayOnFeatAdd(const void *msg, void *);
u32 MissionDisplayOnFeatComplete(const void *msg, void *);
u32 MissionDisplayOnMeterAdd(const void *msg, void *);
u32 MissionDisplayOnMeterRemove(const void *msg, void *);
u32 MissionDisplayOnMeterUpdate(const void *msg, void *);
u32 MissionDisplayOnMeterRename(const void *msg, void *);
u32 MissionDisplayOnStatusAppend(const void *msg, void *);
u32 MissionDisplayOnStatusShow(const void *msg, void *);
u32 MissionDisplayOnStatusPass(const void *msg, void *);
u32 MissionDisplayOnOutcome(const void *msg, void *);
u32 MissionDisplayOnMissionValue(const void *msg, void *);
u32 MissionDisplayOnCharCreated(const void *msg, void *);
u32 MissionDisplayOnCreateFailed(const void *msg, void *);
u32 MissionDisplayOnCreateValue(const void *msg, void *);
u32 MissionDisplayOnNoticeValue(const void *msg, void *);
u32 MissionDisplayOnMessageBox(const void *msg, void *);
u32 MissionDisplayOnSummaryValues(const void *msg, void *);
u32 MissionDisplayOnEnvironmentFade(const void *msg, void *);
u32 MissionDisplayOnFireworks(const void *msg, void *);
u32 MissionDisplayOnMusic(const void *msg, void *);
