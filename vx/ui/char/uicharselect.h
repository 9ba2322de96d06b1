// The character select screen ("UiCharSelect"): the account's characters as
// one card per character slot, the selected character's info panel and the
// buttons to play it, create a character in a free slot, delete or rename
// one, change the cards' order, edit the account or log out. The pregame
// creates it, owns the models shown on the cards (it dresses every model of
// notification 7 from the record) and acts on the screen's notifications.
// Requests go through the connection layer; their results come back as net
// events.
//
// Notifications to the parent:
//   6  account edit pressed
//   7  one card of a relist, in list order: const UiChSelectorAdd * (record
//      and model, both null for an empty slot)
//   8  create a character in the slot (first parameter); 0 also when the
//      last character was deleted
//   9  the cards are about to be rebuilt
//   10 a character was deleted: its name
//   11 log out pressed
//   13 a character was renamed: const UiChRenamed *
//   14 enter the game: const UiGameCharacter * (the play record)
//   15 the selection changed: the name or null
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/uipregame.h"

// Children by control code.
enum : i32 {
    UI_CHAR_SELECT_CHILD_TITLE = 0,
    UI_CHAR_SELECT_CHILD_PANEL_A = 3,
    UI_CHAR_SELECT_CHILD_PANEL_B = 4,
    UI_CHAR_SELECT_CHILD_LOGOUT = 6,
    UI_CHAR_SELECT_CHILD_PLAY = 7,
    UI_CHAR_SELECT_CHILD_PLAY_NO_CHAR = 8,
    UI_CHAR_SELECT_CHILD_PURCHASE = 9,
    UI_CHAR_SELECT_CHILD_CREATE = 10,
    UI_CHAR_SELECT_CHILD_CREATE_NO_CHAR = 11,
    UI_CHAR_SELECT_CHILD_DELETE = 12,
    UI_CHAR_SELECT_CHILD_EDIT_ACCOUNT = 13,
    UI_CHAR_SELECT_CHILD_INFO = 14,
    UI_CHAR_SELECT_CHILD_DELETE_DIALOG = 15,
    UI_CHAR_SELECT_CHILD_RENAME = 16,
    UI_CHAR_SELECT_CHILD_STATUS_OVERRIDE = 17,
    UI_CHAR_SELECT_CHILD_PAID_RENAME_DIALOG = 19,
    UI_CHAR_SELECT_CHILD_RENAME_DIALOG = 20,
    UI_CHAR_SELECT_CHILD_SELECTOR = 21,
    UI_CHAR_SELECT_CHILD_SLOT_COUNT = 22,
    UI_CHAR_SELECT_CHILD_SORT = 23,
    UI_CHAR_SELECT_CHILD_DELETE_WAIT = 24,
    UI_CHAR_SELECT_CHILD_PLAY_WAIT = 25,
    UI_CHAR_SELECT_CHILD_ERROR = 26,
};

// The screen's control messages are named with the pregame, which sends
// them (vx/ui/uipregame.h): 70 answers the selected card (i32 out), 71 selects
// the named character without notifying and plays it, 72 selects the named
// character (or none) without notifying.

// Notifications to the parent.
enum : u32 {
    UI_CHAR_SELECT_NOTIFY_EDIT_ACCOUNT = 6,
    UI_CHAR_SELECT_NOTIFY_CARD = 7,
    UI_CHAR_SELECT_NOTIFY_CREATE = 8,
    UI_CHAR_SELECT_NOTIFY_REBUILD = 9,
    UI_CHAR_SELECT_NOTIFY_DELETED = 10,
    UI_CHAR_SELECT_NOTIFY_LOGOUT = 11,
    UI_CHAR_SELECT_NOTIFY_RENAMED = 13,
    UI_CHAR_SELECT_NOTIFY_PLAY = 14,
    UI_CHAR_SELECT_NOTIFY_SELECTION = 15,
};

// The sort control's children.
enum : i32 {
    UI_CHAR_SELECT_SORT_CHILD_LIST = 0,
    UI_CHAR_SELECT_SORT_CHILD_LABEL = 1,
};

// The play status that asks for a rename before the character can play.
constexpr u32 UI_CHAR_SELECT_STATUS_RENAME = 107;
// Account events the screen refreshes on besides the account update.
constexpr u32 UI_CHAR_SELECT_EVENT_ACCOUNT_DATA = 20;
// The offer query: the screen answers {0, offer value, 0} (u32[3] out).
constexpr u32 UI_MSG_QUERY_CHAR_SELECT_OFFER = 0x1000017F;

// Texts.
enum : u32 {
    UI_CHAR_SELECT_TEXT_TITLE = 452,
    UI_CHAR_SELECT_TEXT_LOGOUT = 450,
    UI_CHAR_SELECT_TEXT_PLAY = 451,
    UI_CHAR_SELECT_TEXT_CREATE = 447,
    UI_CHAR_SELECT_TEXT_DELETE = 448,
    UI_CHAR_SELECT_TEXT_EDIT_ACCOUNT = 449,
    UI_CHAR_SELECT_TEXT_RENAME = 87533,
    UI_CHAR_SELECT_TEXT_SLOTS = 41843, // slots (number), characters (number)
    UI_CHAR_SELECT_TEXT_SORT_CUSTOM = 33901,
    UI_CHAR_SELECT_TEXT_SORT_NAME = 33903,
    UI_CHAR_SELECT_TEXT_SORT_TYPE = 34767,
    UI_CHAR_SELECT_TEXT_SORT_LABEL = 36213,
};

// The friend status entries of StatusOverride, in list order.
struct UiCharSelectStatusEntry {
    u32 textId;
    u32 status;
};
constexpr UiCharSelectStatusEntry UI_CHAR_SELECT_STATUS_ENTRIES[] = {
    {71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};

class UiCharSelect : public UiCtlBase {
public:
    void OnCreate(void *createParam) override;
    void OnDestroy() override;
    void OnEnable(u32 enabled) override;
    void OnNetEvent(const FrameMsgNetEvent *event) override;
    void OnNotify(const FrameMsgNotify *notify) override;
    void OnShow(u32 shown) override;

    static bool OwnsMessage(u32 msgId) {
        return (msgId >= UI_CHAR_SELECT_MSG_QUERY_HIGHLIGHT && msgId <= UI_CHAR_SELECT_MSG_SET_HIGHLIGHT) ||
               msgId == UI_MSG_QUERY_CHAR_SELECT_OFFER || msgId == UI_MSG_CHAPTERS_CHANGED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out);

    void UpdateButtons();
    void Relist(u32 sortMode);
    void Select(const char16_t *name, bool notify);
    void ShowInfo(const char16_t *name);
    void HideInfo();
    void Play();
    void PlayConfirmed(const char16_t *name);
    void OnCharacterDeleted(const char16_t *name);
    void Refresh();

    u32 m_charCount;
    u32 m_panelCounter;
    u32 m_offerValue;
    u32 m_offerShown;
    char16_t m_selectedChar[64];
    i32 m_selectedCard;
    u32 m_slotCount;
    u32 m_sortMode;
    // What the modal dialogs get as create parameter: the address of
    // m_selectedChar.
    const char16_t *m_selectedAddress;

private:
    void CreateButton(u32 styles, i32 code, u32 textId, const char16_t *name);
    void CreateTitle();
    void UpdateSlotText();
    void UpdateRenameButton(float seconds);
    void OpenDialog(i32 code, FrameProc proc);
    void Click(i32 code);
    bool Destroyed() const;
};

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The sort control: its drop list and label side by side; the list's
// choices go to the parent as notification 6 with the mode.
int UiCharSelectSortProc(const FrameMsgHdr &hdr, void *msg, void *out);
