// The district picker: a drop list in the game view that shows the district
// the player is in (map, territory, district language and number) and
// offers the other languages of the territory, the populated district
// numbers, the international districts and, behind "more", a selection
// dialog with region, language and number lists. The picker never travels
// itself: it notifies its parent of the chosen district or, with
// UICTL_DISTRICT_STYLE_TRAVEL and after a confirmation box, broadcasts
// UI_MSG_TRAVEL_TO_DISTRICT. It asks the district population counts before
// offering district numbers.
//
// Values the game reports (the current district, the player's region) are
// clamped to the tables they index: an unknown territory becomes the home
// territory (or 0), a language outside the districts' becomes 0 and a
// number beyond the list's 12 bits becomes 0 (any).
#pragma once

#include "base/rtl/types.h"
#include "vx/mission/missionmap.h"
#include "engine/frame/framemsg.h"

// A district: `mission` 877 none; `territory` 0 to 6 or -2 (international),
// 7 none; `language` 18 none; `instance` the number, 0 any, -1 none.
struct UiDistrict {
    u32 mission;
    i32 territory;
    u32 language;
    u32 instance;
};

constexpr u32 DISTRICT_REGIONS = 6; // also "none"
constexpr u32 DISTRICT_REGION_INTERNATIONAL_GROUP = 5;
constexpr u32 WAIT_TYPES = 4;
// District numbers fit the 12 bits of a list item.
constexpr u32 UI_DISTRICT_NUMBER_MAX = 0xFFF;

// Styles of the picker.
enum : u32 {
    UICTL_DISTRICT_STYLE_FULL_WIDTH = 0x1000, // the list takes the picker's width
    UICTL_DISTRICT_STYLE_TRAVEL = 0x2000,     // travel (after a question) instead of notifying
};
// Style of the dialog: its OK button reads "travel".
constexpr u32 UICTL_DISTRICT_SELECT_STYLE_TRAVEL = 0x1000;

// Own messages of both frames.
constexpr u32 UICTL_DISTRICT_MSG_SET = 70; // const UiDistrict *

// Children.
enum : i32 {
    UICTL_DISTRICT_CHILD_LIST = 0,
    CHILD_SELECTION_DIALOG = 1,
    UICTL_DISTRICT_CHILD_CONFIRM = 2,
    UICTL_DISTRICT_SELECT_CHILD_OK = 0,
    UICTL_DISTRICT_SELECT_CHILD_CANCEL = 1,
    UICTL_DISTRICT_SELECT_CHILD_NUMBER = 2,
    UICTL_DISTRICT_SELECT_CHILD_LANGUAGE = 3,
    UICTL_DISTRICT_SELECT_CHILD_REGION = 4,
};

// Notifications: the picker's choice (const UiDistrict *), the dialog's OK,
// Cancel and change (const UiDistrict *).
enum : u32 {
    UICTL_DISTRICT_NOTIFY_CHOSEN = 6,
    UICTL_DISTRICT_SELECT_NOTIFY_OK = 70,
    UICTL_DISTRICT_SELECT_NOTIFY_CANCEL = 71,
    UICTL_DISTRICT_SELECT_NOTIFY_CHANGED = 72,
};

// Kinds of the list items.
enum : u32 {
    UI_DISTRICT_ITEM_LANGUAGE = 0, // a district of a language, any number
    UI_DISTRICT_ITEM_MORE = 2,     // opens the selection dialog
    UI_DISTRICT_ITEM_NUMBER = 3,   // a numbered district
};

// Text ids.
enum : u32 {
    UI_DISTRICT_TEXT_ANY = 68155,
    UI_DISTRICT_TEXT_NUMBER = 68157,
    UI_DISTRICT_TEXT_ITEM = 68159,
    UI_DISTRICT_TEXT_NAME = 68160,
    UI_DISTRICT_TEXT_INTERNATIONAL = 68164,
    UI_DISTRICT_TEXT_MORE = 68165,
    UI_DISTRICT_TEXT_CONFIRM = 1144,
};

int UiCtlDistrictProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlDistrictSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The item data word of a list item.
u32 UiDistrictItemData(i32 territory, u32 language, u32 kind, u32 number);
// The region of a territory (an assertion for any other than 0 to 6 and
// -2), and the territory a region and language choice names (7: none).
u32 UiDistrictGetRegion(i32 territory);
i32 UiDistrictGetTerritory(u32 region, u32 language);
// The coded name of the district (territory, language).
const char16_t *UiDistrictGetName(i32 territory, u32 language);
// Brings a district the game reports into the ranges the tables take.
void UiDistrictClamp(UiDistrict *district);
