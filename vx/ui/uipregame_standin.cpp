// Stand-in of the pregame screen (see uipregame_standin.h).
#include "vx/ui/uipregame_standin.h"

#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/mem.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/ui/account/act_standin.h"
#include "vx/ui/char/uichar_standin.h"
#include "vx/ui/ui.h"
#include "vx/ui/uigame.h"

namespace {

constexpr i32 PAGE_LOGIN = 0;
constexpr i32 PAGE_CHAR_SELECT = 1;
constexpr u32 TIMER_ENTER = 1;
constexpr float ENTER_SECONDS = 2.0f;
// The pages are labelled panels in the screen's bottom band, so that dialogs
// in the middle stand over nothing but the empty scene.
constexpr MathVec2 PAGE_POS = {-120, 24};
constexpr MathVec2 PAGE_SIZE = {240, 40};

// One pregame screen at a time.
struct PregameState {
    u32 page; // a UI state: 1, 2, 3 or 5
    // Holds at most 19 characters and the terminator. Empty means no automatic entry, so character
    // select waits for a choice.
    char16_t character[20];
};
PregameState s_pregame;

void PlacePage(FrameId page) {
    // A zero id means no frame was created, and it is left alone.
    if (page)
        FrameSetRectEx(page, PAGE_POS, PAGE_SIZE, UI_ANCHOR_BOTTOM);
}

// Reached from creation without a login name and from the login-done message. A repeated call
// finds the existing page and makes no second one.
void ShowCharSelect(FrameId frame) {
    if (const FrameId login = FrameGetChild(frame, PAGE_LOGIN))
        FrameDestroy(login);
    if (!FrameGetChild(frame, PAGE_CHAR_SELECT))
        PlacePage(FrameCreate(frame, 0, PAGE_CHAR_SELECT, UiCharSelectProc, nullptr, u"CharSelect"));
    // Set before the broadcast, so a receiver that queries the state during it already gets
    // character select.
    s_pregame.page = UI_STATE_PREGAME_CHAR_SELECT;
    FrameBroadcast(UI_MSG_CHAR_SELECT_SHOWN, nullptr, nullptr);
    // Only an automatic login leaves a name here. The timer then keeps the page up for two seconds
    // before ChooseNamed runs.
    if (s_pregame.character[0])
        FrameSetTimer(frame, TIMER_ENTER, ENTER_SECONDS);
}

void OnNetEvent(FrameId frame, const FrameMsgNetEvent &event) {
    // The size test comes before the copy, so a short event is never read as a full record.
    if (event.header[0] != GC_EVENT_LOGIN || event.header[2] < sizeof(GcLoginRecord))
        return;
    GcLoginRecord record;
    memcpy(&record, event.data, sizeof(record));
    // A failed login is only noted. The parent hears nothing and the login page stays.
    if (record.error) {
        char line[48];
        std::snprintf(line, sizeof(line), "UiPregame login failed %u", record.error);
        CallTraceNote(line);
        return;
    }
    // The record is a local, so its address is valid only during this call.
    FrameNotifyParent(frame, 11, (unsigned_ptr)&record, 0);
}

// Walks the account's characters from index 0 until the lookup fails. Without a match nothing is
// sent and character select stays up.
void ChooseNamed(FrameId frame) {
    for (u32 i = 0;; ++i) {
        GcCharacterInfo info;
        if (!GcGetCharacterInfoByIndex(i, &info))
            return;
        if (!StrCmp(info.characterName, s_pregame.character)) {
            UiPregameStandinChoose(frame, i);
            return;
        }
    }
}

} // namespace

int UiPregameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frame = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // Clears the name left by an earlier screen, so the ShowCharSelect call below cannot start
        // the entry timer.
        s_pregame = PregameState{};
        const char16_t *name = *(const char16_t *const *)msg;
        FrameSubscribe(frame, FRAME_MSG_NET_EVENT);
        FrameSubscribe(frame, UI_MSG_TRAVEL_DECLINED);
        if (name && name[0]) {
            PlacePage(FrameCreate(frame, 0, PAGE_LOGIN, ActFrLoginProc, (void *)name, u"Login"));
            s_pregame.page = UI_STATE_PREGAME_LOGIN;
        } else {
            ShowCharSelect(frame);
        }
        break;
    }
    case FRAME_MSG_NET_EVENT:
        OnNetEvent(frame, *(const FrameMsgNetEvent *)msg);
        break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code == TIMER_ENTER) {
            // Stopped before the choice, so one login leads to one automatic entry.
            FrameKillTimer(frame, TIMER_ENTER);
            ChooseNamed(frame);
        }
        break;
    case UI_PREGAME_MSG_QUERY_STATE:
        // Asked every frame by some screens: answered, not noted.
        *(u32 *)msg = s_pregame.page;
        return FrameCallBaseProc(hdr, msg, out);
    case UI_PREGAME_MSG_AUTO_LOGIN: {
        const char16_t *const *triple = (const char16_t *const *)msg;
        u32 n = 0;
        // Stops at 19 characters to leave room for the terminator: a 25-character name ends with n
        // = 19 and the zero goes in the last element.
        for (; triple[2][n] && n + 1 < 20; ++n)
            s_pregame.character[n] = triple[2][n];
        s_pregame.character[n] = 0;
        CallTraceNote("UiPregame login");
        GcLogin(triple[0], triple[1], triple[2], u"");
        break;
    }
    case UI_PREGAME_MSG_LOGIN_DONE:
        ShowCharSelect(frame);
        break;
    case UI_PREGAME_MSG_SHOW_PAGE: {
        // Every state but login maps to the character-select page, including the one set by
        // UiPregameStandinShowCharType.
        const i32 page = s_pregame.page == UI_STATE_PREGAME_LOGIN ? PAGE_LOGIN : PAGE_CHAR_SELECT;
        if (const FrameId child = FrameGetChild(frame, page))
            FrameShow(child, (int)(unsigned_ptr)msg);
        break;
    }
    case UI_MSG_TRAVEL_DECLINED: {
        u32 leave[2] = {0, 0};
        FrameBroadcast(UI_MSG_LEAVE_REQUESTED, leave, nullptr);
        break;
    }
    case FRAME_MSG_PAINT:
        // The scene behind the pages is empty.
        return FrameCallBaseProc(hdr, msg, out);
    default:
        break;
    }
    // Cases that break are also passed to the panel procedure; only the state query and paint go
    // straight to the base procedure.
    return ActStandinPanelProc(hdr, msg, out, "UiPregame");
}

// Returns 0 when the index has no character, otherwise 1 once the parent has been notified,
// whatever the parent does with it.
u32 UiPregameStandinChoose(FrameId pregame, u32 index) {
    GcCharacterInfo info;
    if (!GcGetCharacterInfoByIndex(index, &info))
        return 0;
    UiGameCharacter character = {};
    memcpy(character.key, info.characterId, 16);
    memcpy(character.name, info.characterName, sizeof(character.name));
    // The kind tells whether summary bytes exist; the summary buffer is copied whole either way.
    character.summaryKind = info.summaryBytes ? 1 : 0;
    memcpy(character.summary, info.summary, sizeof(character.summary));
    character.friendStatus = 1;
    FrameNotifyParent(pregame, 12, (unsigned_ptr)&character, 0);
    return 1;
}

// The page is hidden, not destroyed, so UI_PREGAME_MSG_SHOW_PAGE can still find it and show it
// again.
void UiPregameStandinShowCharType(FrameId pregame) {
    if (const FrameId page = FrameGetChild(pregame, PAGE_CHAR_SELECT))
        FrameShow(page, 0);
    s_pregame.page = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
}
