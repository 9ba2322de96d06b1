// The game frame "Game" and the root key procedure (see uigame.h).
#include "vx/ui/uigame.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/edmail.h"
#include "base/os/win32/install/ininstall.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framenc.h"
#include "engine/frame/framerelation.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfont.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "engine/model/modelswitch.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundplay.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"

#include "vx/char/chardata.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclistats.h"
#include "vx/chat/chatlog.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "vx/download/dlfront.h"
#include "vx/friend/friend.h"
#include "vx/main/client.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionredirect.h"
#include "vx/mission/missionresume.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gclogin.h"
#include "vx/param/param.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/store/storeroot_standin.h"
#include "vx/ui/account/actcreate.h"
#include "vx/ui/account/actdlgconciseskilltextoffer.h"
#include "vx/ui/account/actedit.h"
#include "vx/ui/char/uichsummary.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/dialog/dlgnetwait.h"
#include "vx/ui/dialog/dlgoptions.h"
#include "vx/ui/game/charcreate/charcreate.h"
#include "vx/ui/game/controls/gmctltexturecache.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/loading/ldframe.h"
#include "vx/ui/ui.h"
#include "vx/ui/uidistrictcounts.h"
#include "vx/ui/uierror.h"
#include "vx/ui/uilanguage.h"
#include "vx/ui/uipregame.h"
#include "vx/ui/uistandin.h"
#include "vx/ui/uistatus.h"

namespace {

// Download modes.
enum : u32 {
    // OnTick hands these modes to DownloadSetMode on the second tick after ArmDownloadMode. The
    // one exception is DOWNLOAD_MODE_GAME, which OnMapFileReady sets at once.
    DOWNLOAD_MODE_PREGAME = 1,
    DOWNLOAD_MODE_STORE = 2,
    DOWNLOAD_MODE_LOADING = 3,
    DOWNLOAD_MODE_GAME = 4,
};

// Texts.
enum : u32 {
    TEXT_OK = 23,
    TEXT_NO = 25,
    TEXT_YES = 26,
    TEXT_EXIT_QUESTION = 1145,
    TEXT_ACCOUNT_MESSAGE = 1260,
    TEXT_OPTIONS_TITLE = 1345,
    TEXT_RECONNECT_LOST = 47342,
    TEXT_RECONNECT_REDIRECT = 47343,
    TEXT_RECONNECT_OFFER = 47344,
    TEXT_RECONNECT_FAILED = 47358,
    TEXT_EXIT_TO_SELECT = 58772,
};

constexpr u32 URL_ID_ACCOUNT_EDIT = 48;
constexpr u32 URL_ID_ACCOUNT_CREATE = 26;
constexpr u32 PREF_FLAG_CONCISE_SKILL_OFFER = 37;
constexpr u32 PARAM_VALUE_MAP = 54;
constexpr u32 MAP_TYPE_NO_ENTRY = 21;
constexpr u32 MAP_KIND_OUTPOST = 0;
constexpr u32 MAP_KIND_GAME = 1;
constexpr u32 MAP_TYPE_GUILD_HALL = 4;
constexpr u32 SUMMARY_STATS_VISIBLE = 3; // the character-stats bit the summary carries
constexpr u32 LEAVE_FADE_MS = 500;
constexpr u32 MAP_READY_SCRATCH_CHUNK = 64;
constexpr u32 GAME_TYPE_BY_KEY = 2;
constexpr u32 GAME_TYPE_RETURN = 1;
constexpr u32 ERROR_KIND_TRAVEL = 29;
constexpr u32 ERROR_KIND_CLOSED = 31;
constexpr u32 FRIEND_STATUS_OFFLINE = 0;
constexpr u32 FRIEND_STATUS_ONLINE = 1;
// UiGameEnterWorld turns this value into FRIEND_STATUS_ONLINE before it reaches FriendSetStatus;
// other values go through unchanged.
constexpr u32 FRIEND_STATUS_AWAY_AS_ONLINE = 4;

// Styles.
constexpr u32 STYLE_SCREEN = 0x80;
constexpr u32 STYLE_STORE = 0x40;
constexpr u32 STYLE_RECONNECT = 0x20;
// This value is more than a look: TextBoxProc compares its styles with it to choose between one OK
// caption and the Yes and No pair. It must stay different from STYLE_CONFIRM_BOX.
constexpr u32 STYLE_SERVER_BOX = 0x288000;
constexpr u32 STYLE_CONFIRM_BOX = 0x294000;
constexpr u32 STYLE_EXIT_BOX = 0x354000;
constexpr u32 STYLE_EXIT_BOX_GAME = 0x1000;
constexpr u32 DLG_STYLE_OPTIONS = 0x59;

// Layers.
constexpr i32 LAYER_GAME_VIEW = -1;
constexpr i32 LAYER_LOADING = 0;
constexpr i32 LAYER_CHAR_CREATE = 1;

// OnCreate subscribes the game frame to these ids. A broadcast message needs both an entry here
// and a case in OnUiMessage; with the entry alone it falls into the default case and is dropped.
constexpr u32 s_subscriptions[] = {
    UI_MSG_CONTROLLED_RESET,    UI_MSG_FOCUS_MARKER_SET,   UI_MSG_CINEMATIC_START,
    UI_MSG_GAME_DISCONNECT,         UI_MSG_CHAR_CREATE_CONNECTED, UI_MSG_MAP_FILE_READY,
    UI_MSG_SUMMARY_REQUEST,         UI_MSG_LEAVE_REQUESTED,    UI_MSG_GAME_CONNECTION_CLOSED,
    UI_MSG_MISSION_REDIRECT_RESULT, UI_MSG_GAME_CONNECTING,    UI_MSG_PRELOAD_SKILL_ICONS,
    UI_MSG_TRAVEL_CONFIRM,          UI_MSG_SERVER_MESSAGE_BOX, UI_MSG_QUERY_UI_STATE,
    UI_MSG_TRAVEL_TO_MAP_549,       UI_MSG_TRAVEL_TO_GAME,     UI_MSG_TRAVEL_TO_OWN_MAP,
    UI_MSG_TRAVEL_RETURN,           UI_MSG_TRAVEL_TO_DISTRICT,
};

// Counts live game frames and may only go from 0 to 1 and back, because the state below is shared
// by the whole file rather than kept per frame.
u32 s_instance;
// Holds the UI_GAME_FLAG bits: a character creation under way and its kind, and a leave or quit
// asked for. It returns to 0 when the pregame is built and when a game connection starts outside
// creation.
u32 s_flags;
// The summary of the character in the world, as the select screen handed it
// over and as the world changes it; whether the handed-over one decoded.
UiChSummary s_summary;
bool s_summaryKnown;
// Comes from the map file message once the map exists. Bit 0 keeps the loading screen up past the
// entry into the game view, until UI_MSG_CINEMATIC_START closes it; the whole word is also the
// view's create parameter.
u32 s_missionConnectFlags;
u32 s_downloadMode;
// Ticks seen since the mode was armed: 0 and 1 mean it still waits, 2 means it has been applied
// and no tick is due.
u32 s_downloadModeFrameCount;
FrameId s_frame;

// Lets s_lastTravel start out as TRAVEL_KIND_NONE. A travel confirmed before one was ever
// requested then starts nothing, as UiGameTravel has no route for that kind.
TravelRequest ClearedTravel() {
    TravelRequest request;
    request.Clear();
    return request;
}
TravelRequest s_lastTravel = ClearedTravel();

// A child counts only while it is not being destroyed.
FrameId Child(FrameId frame, i32 code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void DestroyChild(FrameId frame, i32 code) {
    if (const FrameId child = Child(frame, code))
        FrameDestroy(child);
}

// Both ends of the range are included, and codes without a live child are passed over.
void DestroyChildren(FrameId frame, i32 first, i32 last) {
    for (i32 code = first; code <= last; ++code)
        DestroyChild(frame, code);
}

// The message is dropped without a word when there is no live pregame, so callers need not check
// for one.
void SendPregame(FrameId frame, u32 msgId, void *msg) {
    if (const FrameId pregame = Child(frame, CONTROL_PREGAME))
        FrameSendMessage(pregame, msgId, msg, nullptr);
}

// Puts the mode on hold until the frame has ticked twice. Arming again before that replaces the
// waiting mode and starts the count afresh, so only the last mode armed takes effect.
void ArmDownloadMode(FrameId frame, u32 mode) {
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameSubscribe(frame, FRAME_MSG_TICK);
}

void BroadcastPlaying(u32 playing) {
    u32 words[2] = {playing, 0};
    FrameBroadcast(UI_MSG_PLAYING_CHANGED, words, nullptr);
}

// The game frame subscribes to this message too, so the words come back to OnLeaveRequested: a
// request of 0 changes nothing there, and keepLogin decides whether the quit flag is set.
void BroadcastLeave(u32 request, u32 keepLogin) {
    u32 words[2] = {request, keepLogin};
    FrameBroadcast(UI_MSG_LEAVE_REQUESTED, words, nullptr);
}

// The answer starts at 0, so a question that no subscriber answers reads as "no".
u32 Query(u32 msgId) {
    u32 answer = 0;
    FrameBroadcast(msgId, nullptr, &answer);
    return answer;
}

// The account name goes to the mission client and, narrowed, to the crash
// report's sender.
void SetAccountName(const char16_t *name) {
    MissionCliSetAccountName(name);
    ErrSetReplyAddress(name);
}

// The travel wait dialog (or the creation wait dialog) over disabled screens.
void ShowWait(FrameId frame, i32 code) {
    // UiGameEnableScreens touches only the character creation, pregame and game view children, so
    // the dialog itself stays usable. OnNotify enables the screens again when the dialog sends
    // notification 3 or 7.
    FrameCreate(frame, 0, code, DlgNetCancelProc, nullptr, nullptr);
    UiGameEnableScreens(frame, 0);
}

const u8 s_zeroKey[16] = {};

// --- Handlers --------------------------------------------------------------------

void OnCreate(FrameId frame) {
    // A second game frame would overwrite the static state of the first, so the count must have
    // been 0 here.
    if (s_instance++)
        AssertFail("!s_instance++", __FILE__, __LINE__);
    s_frame = frame;
    s_missionConnectFlags = 0;
    FriendStartup();
    MissionCliStartup();
    // Maps are made in OnMapFileReady and destroyed in UiGameLeave; one that exists already would
    // belong to neither.
    if (MapIsCreated())
        AssertFail("!MapIsCreated()", __FILE__, __LINE__);
    for (u32 id : s_subscriptions)
        FrameSubscribe(frame, id);
    // The name must be set before UiGameCreatePregame at the end, which reads it back from the
    // mission client for the pregame and for the automatic log-in.
    if (const ClientLoginInfo *login = UiGetLoginInfo())
        SetAccountName(login->m_email);
    // This reference is held for the life of the frame and given back in OnDestroy.
    Controls::SkillImage::CacheAddRef();
    UiGameCreatePregame(frame);
}

void OnDestroy() {
    if (--s_instance)
        AssertFail("!--s_instance", __FILE__, __LINE__);
    // Leaving comes before the shutdowns, because UiGameLeave may still send a last character
    // summary built from what the mission client knows.
    UiGameLeave();
    MissionCliShutdown();
    FriendShutdown();
    Controls::SkillImage::CacheRelease();
    s_frame = 0;
}

// Runs only while a download mode is armed. The first tick finds the count at 0, raises it to 1
// and returns; the second finds 1, raises it to 2, applies the mode and ends the subscription.
void OnTick(FrameId frame) {
    // A count of 2 means the mode was applied and the subscription should be gone, so a further
    // tick breaks the rule.
    if (!(s_downloadModeFrameCount < 2))
        AssertFail("s_downloadModeFrameCount < 2", __FILE__, __LINE__);
    if (s_downloadModeFrameCount++ == 0)
        return;
    DownloadSetMode(s_downloadMode);
    // The manifests are asked for on the way into the pregame only, and after its mode has been
    // set.
    if (s_downloadMode == DOWNLOAD_MODE_PREGAME)
        DownloadRequestManifests();
    FrameUnsubscribe(frame, FRAME_MSG_TICK);
}

void OnMapFileReady(FrameId frame, const UiMapFileReady &ready) {
    // A loading mode may still be waiting for its ticks. Dropping the subscription and setting the
    // count to 2 marks the wait as over, so the old mode cannot replace the game mode set here.
    FrameUnsubscribe(frame, FRAME_MSG_TICK);
    s_downloadMode = DOWNLOAD_MODE_GAME;
    s_downloadModeFrameCount = 2;
    DownloadSetMode(DOWNLOAD_MODE_GAME);
    SoundStopAll(LEAVE_FADE_MS);
    // Word 0 is the map's file name; a message without one makes no map.
    const char16_t *fileName = (const char16_t *)ready.mapFile;
    // A new map replaces the current one: the views of the old one go with
    // it.
    if (fileName && AvIsStarted())
        AvShutdown();
    const u32 map = fileName ? MapCreate(fileName, 0, nullptr, 0) : 0;
    // The sender gets the result even when it is 0, so it can tell that no map was made.
    if (ready.mapOut)
        *ready.mapOut = map;
    // Without a map nothing below may run. The connect flags then keep their former value.
    if (!map)
        return;
    s_missionConnectFlags = ready.connectFlags;
    MapSetId(ready.mapId);
    // The new map's sound context: its id, the music context back to the
    // normal one, and its flag bit set on an outpost (kind 0).
    SoundSetContextValue3((i32)ready.mapId);
    SoundSetContextValues(0, ready.flag == 0 ? 1 : 0);
    MathRect rect;
    MapGetRect(&rect);
    // The bounds are those of the new map, so this has to follow MapCreate and MapGetRect.
    AgentSetWorldBounds(rect);
    AvInit();

    // The start point comes from the server: one that is no number or lies
    // off the map is replaced by the map's centre.
    MathVec2 start = {ready.start[0], ready.start[1]};
    float heading = ready.startHeading;
    // The test asks for "not inside" rather than "outside", because comparisons with NaN are false
    // and would otherwise let it through. In a rect from (0, 0) to (100, 200), a start of (120,
    // 50) or one with a NaN becomes (50, 100). A heading that is not finite also moves an
    // otherwise good point to the centre.
    if (!(start.x >= rect.x0 && start.x <= rect.x1 && start.y >= rect.y0 && start.y <= rect.y1) ||
        !std::isfinite(heading)) {
        LogMsg(2, "UiGame: start point off map %u; the map's centre is used", ready.mapId);
        start = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
        heading = 0;
    }
    // One update and one draw of the map from the camera at the start point
    // loads what the first frames of the game will show.
    MathVec3 eye, target, direction;
    GmApiCamPlaceAtMapPoint(start, heading, &eye, &target);
    // MapUpdate fills in direction, which the view pushed below needs, so it must run before
    // ModelPushView.
    MapUpdate(0, eye, target, {0, 0, -1.0f}, &direction);
    // Set back to 0 right after the draw, so that the setting covers this warming draw and not the
    // game's own frames.
    ModelSuppressEffects(1);
    MapRenderPrepare(0, 0, nullptr);
    ModelPushView(eye.x, eye.y, eye.z, -direction.x, -direction.y, -direction.z);
    CArray<HGrModel> scratch(MAP_READY_SCRATCH_CHUNK);
    MapRenderDraw(0, &scratch, nullptr, nullptr, nullptr);
    ModelSuppressEffects(0);
    GrDeviceFlush(nullptr);
}

void OnConnecting(FrameId frame, const UiGameConnecting &connecting) {
    // While a creation is pending the connection belongs to it. The pregame and the wait dialog
    // must survive, and OnCharCreateConnected takes over from there.
    if (s_flags & UI_GAME_FLAG_CREATE_REQUESTED)
        return;
    // Leave and quit marks of the game just left must not carry over, or the new game would report
    // itself as leaving.
    s_flags = 0;
    DnStatSetEnabled(0);
    // Everything goes, the pregame and open dialogs included, so this must come before the loading
    // screen is created.
    FrameDestroyChildren(frame);
    LdFrameCreate create = {connecting.mapId, connecting.sameMap, connecting.waiting};
    const FrameId loading = FrameCreate(frame, STYLE_SCREEN, CONTROL_LOADING, LdFrameProc, &create, nullptr);
    if (loading)
        FrameSetLayer(loading, LAYER_LOADING);
    ArmDownloadMode(frame, DOWNLOAD_MODE_LOADING);
}

void OnCharCreateConnected(FrameId frame) {
    // The wait dialog goes in every case, even when the connection is then ignored.
    DestroyChild(frame, CONTROL_CREATE_WAIT);
    if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED))
        return;
    // A second connection while creation is open, or one that arrives while
    // the pregame is not preparing a character, changes nothing.
    if (Child(frame, CONTROL_CHAR_CREATE) || UiGetState() != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(2, "UiGame: character creation connected outside its preparation; ignored\n");
        return;
    }
    DownloadCancelAll();
    ArmDownloadMode(frame, DOWNLOAD_MODE_STORE);
    // The pregame is told to prepare before the creation screen exists. It stays alive underneath,
    // and its frame id is handed to the creation screen in the parameter.
    SendPregame(frame, UI_PREGAME_MSG_CREATE_PREPARE, nullptr);
    const FrameId pregame = Child(frame, CONTROL_PREGAME);
    CharCreateParam param = {(s_flags & UI_GAME_FLAG_CREATE_PVP) ? 1u : 0u, pregame};
    const FrameId create = FrameCreate(frame, STYLE_SCREEN, CONTROL_CHAR_CREATE, CharCreateProc, &param, nullptr);
    if (create)
        FrameSetLayer(create, LAYER_CHAR_CREATE);
}

// Takes the outcome of a redirect. Both wait dialogs close first; then 0 ends the matter, two
// codes may offer a reconnect, 1 may log out, two more lead to the account page, and the rest
// become an error box.
void OnRedirectResult(FrameId frame, const UiRedirectResult &result) {
    DestroyChild(frame, CONTROL_TRAVEL_WAIT);
    DestroyChild(frame, CONTROL_CREATE_WAIT);
    if (!result.result)
        return;
    // For these two codes a stored resume record of the current character turns the failure into
    // an offer to reconnect. The record must then be kept, so this returns before the deletion
    // below.
    if ((result.result == 5 || result.result == 187) && MissionCliHasResumeRecord(MissionCliGetCharacterGuid())) {
        UiReconnectCreate create = {1, TextEncodeId(TEXT_RECONNECT_REDIRECT)};
        FrameCreate(frame, STYLE_RECONNECT, CONTROL_RECONNECT, UiReconnectDlgProc, &create, nullptr);
        return;
    }
    // From here on the old game is given up, and a later log-in will not offer to rejoin it.
    MissionCliDeleteResumeRecord();
    if (result.result == 1) {
        // Result 1 shows no error. With a creation pending the player stays where they are,
        // otherwise they are logged out.
        if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED))
            UiGameLogout(frame);
        return;
    }
    if (result.result == 106 || result.result == 116) {
        UiGameShowAccountEdit(frame, 0x4000);
        UiMessageFrameCreate(frame, CONTROL_ACCOUNT_MESSAGE, TextEncodeId(TEXT_ACCOUNT_MESSAGE), 0, 0);
        return;
    }
    // The record starts zeroed, so fields that a redirect does not supply reach the error frame as
    // 0.
    GcTravelRecord record = {};
    record.error = result.result;
    record.c = result.value;
    memcpy(&record.address, result.address, sizeof(record.address));
    UiErrorFrameCreate(frame, CONTROL_REDIRECT_ERROR, ERROR_KIND_TRAVEL, &record);
}

// Word 0 says whether to leave at all, word 1 whether to keep the log-in. With {1, 1} only the
// leave flag is set and the closed connection later leads to UiGameShowPregame; with {1, 0} the
// quit flag joins it and leads to UiGameLogout.
void OnLeaveRequested(const u32 *words) {
    if (!words[0])
        return;
    if (words[1]) {
        s_flags |= UI_GAME_FLAG_LEAVE;
        // Clears a quit asked for earlier, so the latest request decides.
        s_flags &= ~UI_GAME_FLAG_QUIT;
    } else {
        s_flags |= UI_GAME_FLAG_LEAVE | UI_GAME_FLAG_QUIT;
    }
}

// Writes nothing when no child fits, so the asker must set a starting value.
void OnQueryState(FrameId frame, u32 *state) {
    if (!state)
        AssertFail("state", __FILE__, __LINE__);
    // The order is the precedence. The pregame lives on beneath the creation screen and the store,
    // and the loading screen can overlap the game view, so the one in front has to be tested
    // first.
    if (Child(frame, CONTROL_CHAR_CREATE))
        *state = UI_STATE_CHAR_CREATE;
    else if (Child(frame, CONTROL_STORE))
        *state = UI_STATE_STORE;
    else if (Child(frame, CONTROL_GAME_VIEW))
        *state = (s_flags & UI_GAME_FLAG_LEAVE) ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    else if (Child(frame, CONTROL_LOADING))
        *state = UI_STATE_LOADING;
    else if (Child(frame, CONTROL_ACCOUNT_EDIT))
        *state = UI_STATE_ACCOUNT_EDIT;
    else if (const FrameId pregame = Child(frame, CONTROL_PREGAME))
        FrameSendMessage(pregame, UI_PREGAME_MSG_QUERY_STATE, state, nullptr);
}

// A message box of the game's look with the coded text of a UI message.
void CreateTextBox(FrameId frame, i32 code, FrameProc proc, const char16_t *codedText) {
    // Null and empty texts make no box. The text pointer itself is the create parameter, which
    // TextBoxProc reads during creation.
    if (codedText && codedText[0])
        FrameCreate(frame, 0, code, proc, (void *)codedText, nullptr);
}

// The layout of msg depends on the id: a structure, an array of words, a pointer to a text, a game
// key or nothing. Each case casts it to what the sender of that id provides.
void OnUiMessage(FrameId frame, u32 msgId, void *msg, void *out) {
    switch (msgId) {
    case UI_MSG_CONTROLLED_RESET:
        // The server resets the controlled character again within a game
        // (a resurrection, a new character): the view stays.
        if (!Child(frame, CONTROL_GAME_VIEW))
            UiGameEnterGameView(frame);
        break;
    case UI_MSG_FOCUS_MARKER_SET:
        // Either this message or the controlled reset may come first. Whichever does enters the
        // view; the check is needed because UiGameEnterGameView asserts that there is no view yet.
        if (!Child(frame, CONTROL_GAME_VIEW))
            UiGameEnterGameView(frame);
        break;
    case UI_MSG_CINEMATIC_START:
        // Only with bit 0 set did UiGameEnterGameView leave the loading screen up, so only then is
        // it closed here.
        if (s_missionConnectFlags & 1)
            if (const FrameId loading = Child(frame, CONTROL_LOADING))
                FrameSendMessage(loading, UI_LOADING_MSG_CLOSE, nullptr, nullptr);
        break;
    case UI_MSG_GAME_DISCONNECT:
        MissionCliDisconnect();
        break;
    case UI_MSG_CHAR_CREATE_CONNECTED:
        OnCharCreateConnected(frame);
        break;
    case UI_MSG_MAP_FILE_READY:
        OnMapFileReady(frame, *(const UiMapFileReady *)msg);
        break;
    case UI_MSG_SUMMARY_REQUEST: {
        const u32 *words = (const u32 *)msg;
        UiGameSummaryUpdate((i32)words[0], words[1], words[2]);
        break;
    }
    case UI_MSG_LEAVE_REQUESTED:
        OnLeaveRequested((const u32 *)msg);
        break;
    case UI_MSG_SERVER_MESSAGE_BOX:
        CreateTextBox(frame, CONTROL_SERVER_MSG_BOX, UiGameMsgBoxProc, *(const char16_t *const *)msg);
        break;
    case UI_MSG_GAME_CONNECTION_CLOSED:
        UiGameOnConnectionClosed(frame, *(const u32 *)msg);
        break;
    case UI_MSG_GAME_CONNECTING:
        OnConnecting(frame, *(const UiGameConnecting *)msg);
        break;
    case UI_MSG_MISSION_REDIRECT_RESULT:
        OnRedirectResult(frame, *(const UiRedirectResult *)msg);
        break;
    case UI_MSG_PRELOAD_SKILL_ICONS: {
        const u32 *words = (const u32 *)msg;
        // Word 0 is the count and the skill ids follow it.
        GmApiPreloadSkillIcons(words + 1, words[0]);
        break;
    }
    case UI_MSG_TRAVEL_CONFIRM: {
        // The words are as wide as a pointer, because word 1 carries the address of the text.
        const unsigned_ptr *words = (const unsigned_ptr *)msg;
        CreateTextBox(frame, CONTROL_TRAVEL_CONFIRM, UiGameConfirmProc, (const char16_t *)words[1]);
        break;
    }
    case UI_MSG_ENTER_DEFAULT: {
        const ClientLoginInfo *login = UiGetLoginInfo();
        const char16_t *account = login ? login->m_email : u"";
        SetAccountName(account);
        MissionCliSetPlayerName(account);
        UiGameEnterWorld(frame, MAP_ID_NONE, s_zeroKey, FRIEND_STATUS_AWAY_AS_ONLINE, 0, nullptr);
        break;
    }
    case UI_MSG_QUERY_UI_STATE:
        OnQueryState(frame, (u32 *)out);
        break;
    case UI_MSG_TRAVEL_TO_MAP_549: {
        TravelRequest request;
        request.SetMap(MAP_ID_ATTRIBUTES);
        UiGameTravel(frame, request, 1);
        break;
    }
    case UI_MSG_TRAVEL_TO_GAME: {
        TravelRequest request;
        request.SetGameKey((const u8 *)msg);
        UiGameTravel(frame, request, 1);
        break;
    }
    case UI_MSG_TRAVEL_TO_OWN_MAP: {
        const i32 own = MissionCliGetOwnMapId();
        // A character with no map of its own goes nowhere, and the message is dropped.
        if (own == MAP_ID_NONE)
            break;
        TravelRequest request;
        request.SetMap(own);
        UiGameTravel(frame, request, 0);
        break;
    }
    case UI_MSG_TRAVEL_RETURN: {
        TravelRequest request;
        request.Clear();
        // The kind has to be set after Clear, which resets it to none. A return carries no other
        // data.
        request.m_kind = TRAVEL_KIND_RETURN;
        UiGameTravel(frame, request, 1);
        break;
    }
    case UI_MSG_TRAVEL_TO_DISTRICT: {
        const i32 *words = (const i32 *)msg;
        TravelRequest request;
        // The message orders its words as map, territory, language, district, while the setter
        // takes map, district, language, territory; hence the indices 0, 3, 2, 1.
        request.SetMapDistrict(words[0], words[3], words[2], words[1]);
        UiGameTravel(frame, request, 1);
        break;
    }
    default:
        break;
    }
}

// Notification ids are private to each child: 6 closes a page for one and logs out for another.
// The child code must therefore be looked at first.
void OnNotify(FrameId frame, const FrameMsgNotify &n) {
    switch (n.childCode) {
    case CONTROL_ACCOUNT_CREATE:
        // Brings back the pregame page that UiGameShowAccountCreate hid by sending 0.
        if (n.notifyId == 6)
            SendPregame(frame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)1);
        break;
    case CONTROL_ACCOUNT_EDIT:
        if (n.notifyId == 6)
            SendPregame(frame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)1);
        else if (n.notifyId == 7)
            UiOpenUrlId(URL_ID_ACCOUNT_EDIT);
        break;
    case CONTROL_CHAR_CREATE:
        if (n.notifyId == 6) {
            UiGameLogout(frame);
        } else if (n.notifyId == 7) {
            // The creation is over, so its flag goes before the broadcast. Word 0 of that
            // broadcast is 0, which this frame's own OnLeaveRequested ignores.
            s_flags &= ~UI_GAME_FLAG_CREATE_REQUESTED;
            BroadcastLeave(0, 0);
        } else if (n.notifyId == 8) {
            // The flag must be gone before the travel starts: while it is set OnConnecting ignores
            // the connection, and no loading screen would appear.
            s_flags &= ~UI_GAME_FLAG_CREATE_REQUESTED;
            const CharCreateCreated &c = *(const CharCreateCreated *)n.param1;
            // Id and name are set before entering the world because UiGameSummaryUpdate later
            // files the character's summary under them.
            MissionCliSetCharacterGuid(c.characterId);
            MissionCliSetPlayerName(c.name);
            UiGameEnterWorld(frame, (i32)c.value, s_zeroKey, FRIEND_STATUS_AWAY_AS_ONLINE, c.summaryBytes, c.summary);
        }
        break;
    case CONTROL_STORE:
        if (n.notifyId == 6) {
            // Undoes what opening the store did to the pregame, then tells it that the store is
            // closed.
            if (const FrameId pregame = Child(frame, CONTROL_PREGAME)) {
                FrameEnableCacheDraw(pregame, 0);
                FrameSendMessage(pregame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)1, nullptr);
                FrameSendMessage(pregame, UI_PREGAME_MSG_STORE_CLOSED, nullptr, nullptr);
            }
        }
        break;
    case CONTROL_PREGAME:
        switch (n.notifyId) {
        case 6:
            UiGameShowAccountCreate(frame, 0, (void *)n.param1);
            break;
        case 7:
            UiGameShowAccountEdit(frame, 0);
            break;
        case 8:
            UiGameShowAccountCreate(frame, 0x8000, nullptr);
            break;
        case 9:
            UiGameShowAccountEdit(frame, 0x2000);
            break;
        case 10: {
            DownloadCancelAll();
            ArmDownloadMode(frame, DOWNLOAD_MODE_STORE);
            if (const FrameId pregame = Child(frame, CONTROL_PREGAME)) {
                // The pregame stays alive beneath the store with its page hidden and cached
                // drawing on; the store's notification 6 reverses both.
                FrameEnableCacheDraw(pregame, 1);
                FrameSendMessage(pregame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)0, nullptr);
            }
            FrameCreate(frame, STYLE_STORE, CONTROL_STORE, StoreRootProc, (void *)n.param1, nullptr);
            break;
        }
        case 11:
            UiGameOnLoginComplete(frame, (const void *)n.param1);
            break;
        case 12: {
            const UiGameCharacter &c = *(const UiGameCharacter *)n.param1;
            MissionCliSetCharacterGuid(c.key);
            MissionCliSetPlayerName(c.name);
            // No map is given here, so the summary from the select screen can decide the
            // destination in UiGameChooseTravel.
            UiGameEnterWorld(frame, MAP_ID_NONE, s_zeroKey, c.friendStatus, c.summaryBytes, c.summary);
            break;
        }
        case 13:
            SetAccountName((const char16_t *)n.param1);
            break;
        case 14:
            ShowWait(frame, CONTROL_CREATE_WAIT);
            // The flags must be set before MissionCliEnterGame, since OnConnecting and
            // OnCharCreateConnected judge the connection by them. The other branch also clears a
            // PvP mark left by an earlier creation.
            if (n.param1)
                s_flags |= UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_CREATE_PVP;
            else
                s_flags = (s_flags & ~UI_GAME_FLAG_CREATE_PVP) | UI_GAME_FLAG_CREATE_REQUESTED;
            MissionCliEnterGame(nullptr);
            break;
        default:
            break;
        }
        break;
    case CONTROL_CREATE_WAIT:
        // Notification 7 cancels the pending redirect and removes the dialog; 3 only gives the
        // screens back.
        if (n.notifyId == 7) {
            MissionCliCancelRedirect();
            UiGameEnableScreens(frame, 1);
            DestroyChild(frame, CONTROL_CREATE_WAIT);
        } else if (n.notifyId == 3) {
            UiGameEnableScreens(frame, 1);
        }
        break;
    case CONTROL_RECONNECT:
        if (n.notifyId == UI_ERROR_NOTIFY_FIRST) {
            MissionCliDeleteResumeRecord();
            UiGameLogout(frame);
        } else if (n.notifyId == UI_ERROR_NOTIFY_CLOSED) {
            DestroyChild(frame, CONTROL_RECONNECT);
            // Order matters on failure: UiGameLogout destroys all children of the frame, so the
            // message has to be created after it.
            if (!MissionCliResume()) {
                UiGameLogout(frame);
                UiMessageFrameCreate(frame, CONTROL_CLOSED_ERROR, TextEncodeId(TEXT_RECONNECT_FAILED), 0, 0);
            }
        }
        break;
    case CONTROL_RECONNECT_OFFER:
        if (n.notifyId == UI_ERROR_NOTIFY_FIRST) {
            DestroyChild(frame, CONTROL_RECONNECT_OFFER);
            MissionCliDeleteResumeRecord();
        } else if (n.notifyId == UI_ERROR_NOTIFY_CLOSED) {
            DestroyChild(frame, CONTROL_RECONNECT_OFFER);
            // Resuming bypasses UiGameEnterWorld, so its work is done here: the character's id and
            // name are looked up from the account state, and the playing broadcast and friend
            // status are sent before the attempt.
            GcCharacterInfo info;
            GcGetCharacterInfo(GcGetAccountState()->characterName, &info);
            MissionCliSetCharacterGuid(info.characterId);
            MissionCliSetPlayerName(info.characterName);
            BroadcastPlaying(1);
            FriendSetStatus(FRIEND_STATUS_ONLINE);
            // Unlike the reconnect dialog above, a failure here does not log out; the message
            // appears over the pregame the offer was made from.
            if (!MissionCliResume())
                UiMessageFrameCreate(frame, CONTROL_CLOSED_ERROR, TextEncodeId(TEXT_RECONNECT_FAILED), 0, 0);
        }
        break;
    case CONTROL_TRAVEL_CONFIRM:
        // The confirm message brings a text but no destination, so the request kept by the last
        // UiGameTravel is repeated, this time with flag 0.
        if (n.notifyId == DLG_MSG_NOTIFY_BTN_6)
            UiGameTravel(frame, s_lastTravel, 0);
        else if (n.notifyId == DLG_MSG_NOTIFY_BTN_4)
            FrameBroadcast(UI_MSG_TRAVEL_DECLINED, nullptr, nullptr);
        break;
    case CONTROL_TRAVEL_WAIT:
        if (n.notifyId == 7) {
            MissionCliCancelRedirect();
            UiGameEnableScreens(frame, 1);
            DestroyChild(frame, CONTROL_TRAVEL_WAIT);
            // Tells the subscribers that the travel they may be waiting for will not happen.
            FrameBroadcast(UI_MSG_TRAVEL_DECLINED, nullptr, nullptr);
        } else if (n.notifyId == 3) {
            UiGameEnableScreens(frame, 1);
        }
        break;
    case CONTROL_OTHER_MESSAGE:
        // Notification 6 ends the account session; 7 goes back to the pregame with the log-in
        // kept.
        if (n.notifyId == 6)
            UiGameLogout(frame);
        else if (n.notifyId == 7)
            UiGameShowPregame(frame);
        break;
    case CONTROL_REDIRECT_ERROR:
        if (n.notifyId == 6) {
            UiGameLogout(frame);
            FrameBroadcast(UI_MSG_TRAVEL_DECLINED, nullptr, nullptr);
        } else if (n.notifyId == 7) {
            // The dialog goes up before the retry, so that the result finds it there to close.
            ShowWait(frame, CONTROL_TRAVEL_WAIT);
            MissionCliRetryRedirect();
        }
        break;
    default:
        break;
    }
}

// The two text boxes of the game frame: the message box's class with the
// game's window look and the body from the create parameter.
int TextBoxProc(const FrameMsgHdr &hdr, void *msg, void *out, u32 styles) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE: {
        // The styles are added to those already asked for. The base gets no create parameter,
        // because ours is a bare text and not the DlgMsgCreate that UiRootOnKey passes to the same
        // class.
        FrameMsgQueryBase &q = *(FrameMsgQueryBase *)msg;
        *q.styles |= styles;
        *q.baseProc = UiCtlMsgBoxProc;
        *q.baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const char16_t *text = *(const char16_t *const *)msg;
        // The base has to build the box first, as the caption and text messages below are for what
        // it creates.
        const int result = FrameCallBaseProc(hdr, msg, out);
        if (styles == STYLE_SERVER_BOX) {
            FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_CAPTION_5, (void *)TextEncodeId(TEXT_OK), nullptr);
        } else {
            FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(TEXT_YES), nullptr);
            FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(TEXT_NO), nullptr);
        }
        FrameSendMessage(hdr.frameId, DLG_MSG_MSG_SET_TEXT, (void *)text, nullptr);
        FrameSubclass(hdr.frameId, UiCtlDlgProc, 0);
        return result;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// An explorable area's game type differs from an outpost's of the same map
// type: maps of types 2, 14 and 18 are entered as explorable areas.
u32 MapIsExplorable(i32 mapId) {
    // The range test protects the table lookup below; a map id outside the table counts as not
    // explorable.
    if (mapId < 0 || mapId >= (i32)CONST_MAPS)
        return 0;
    const u32 type = ConstMissionGetClientData((u32)mapId)->mapType;
    return type == 2 || type == 14 || type == 18;
}

} // namespace

// --- Travel requests --------------------------------------------------------------

void TravelRequest::Clear() {
    // Every setter starts here, so a request used twice keeps nothing of its earlier destination.
    memset(m_gameKey, 0, sizeof(m_gameKey));
    m_district = 0;
    m_language = LANGUAGE_ANY;
    m_mapId = MAP_ID_NONE;
    m_territory = TERRITORY_DEFAULT;
    m_kind = TRAVEL_KIND_NONE;
}

void TravelRequest::SetGameKey(const u8 key[16]) {
    // Clear wipes m_gameKey before the copy, so key must not point into this same request.
    Clear();
    memcpy(m_gameKey, key, sizeof(m_gameKey));
    m_kind = TRAVEL_KIND_GAME_KEY;
}

void TravelRequest::SetMap(i32 mapId) {
    Clear();
    m_mapId = mapId;
    m_kind = TRAVEL_KIND_MAP;
}

// A district request shares its kind with SetMap; SetMap merely leaves district, language and
// territory at their defaults.
void TravelRequest::SetMapDistrict(i32 mapId, i32 district, i32 language, i32 territory) {
    Clear();
    m_mapId = mapId;
    m_district = district;
    m_language = language;
    m_territory = territory;
    m_kind = TRAVEL_KIND_MAP;
}

bool GameKeyIsZero(const u8 key[16]) {
    for (u32 i = 0; i < 16; ++i)
        if (key[i])
            return false;
    return true;
}

// --- The game frame ---------------------------------------------------------------

int UiGameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId frame = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(frame);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy();
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(frame, *(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_TICK:
        OnTick(frame);
        break;
    default:
        // UI messages: those subscribed to, and UI_MSG_ENTER_DEFAULT sent here.
        if (hdr.msgId >= 0x10000000)
            OnUiMessage(frame, hdr.msgId, msg, out);
        break;
    }
    // Reached for handled and unhandled messages alike, so the base class sees each message after
    // the game frame has dealt with it.
    return FrameCallBaseProc(hdr, msg, out);
}

int UiGameMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return TextBoxProc(hdr, msg, out, STYLE_SERVER_BOX);
}

int UiGameConfirmProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return TextBoxProc(hdr, msg, out, STYLE_CONFIRM_BOX);
}

// Travel has two routes. A player connected to a game, neither observing nor in PvP, travels
// through the party client and gets no wait dialog. All others are redirected by the mission
// client behind the travel wait dialog, which OnRedirectResult closes.
void UiGameTravel(FrameId frame, const TravelRequest &request, u32 flag) {
    if (Child(frame, CONTROL_PREGAME))
        FrameReleaseAllModels();
    // Kept for the confirm box, which carries no destination. When that box travels, request is
    // s_lastTravel itself, and assigning it to itself changes nothing.
    s_lastTravel = request;
    if (MissionCliIsConnected() && !MissionCliIsObserver() && !MissionCliIsPvp()) {
        switch (request.m_kind) {
        case TRAVEL_KIND_GAME_KEY:
            PartyCliTravelToKey(request.m_gameKey, flag);
            break;
        case TRAVEL_KIND_MAP:
            PartyCliTravelToMap((u32)request.m_mapId, (u32)request.m_territory, (u32)request.m_district,
                                (u32)request.m_language, flag);
            break;
        case TRAVEL_KIND_RETURN:
            PartyCliTravelOther(flag);
            break;
        default:
            break;
        }
        return;
    }
    // Has to come before ShowWait: with no kind there is no redirect, and the dialog would wait
    // for an answer to nothing.
    if (request.m_kind == TRAVEL_KIND_NONE)
        return;
    ShowWait(frame, CONTROL_TRAVEL_WAIT);
    switch (request.m_kind) {
    case TRAVEL_KIND_GAME_KEY:
        MissionCliEnterGameByKey(GAME_TYPE_BY_KEY, request.m_gameKey);
        break;
    case TRAVEL_KIND_MAP:
        // The game type is worked out from the map id and from whether MapIsExplorable counts the
        // map as explorable.
        MissionCliRedirectMission(MissionCliGetGameType((u32)request.m_mapId, MapIsExplorable(request.m_mapId)),
                                  request.m_mapId, request.m_territory, request.m_district, request.m_language);
        break;
    case TRAVEL_KIND_RETURN:
        MissionCliRedirectMission(GAME_TYPE_RETURN, 0, TERRITORY_DEFAULT, 0, LANGUAGE_ANY);
        break;
    default:
        break;
    }
}

// A summary that does not decode, or that the record cannot hold, is not
// known: the character enters at the first map.
static void SetSummary(u32 summaryBytes, const void *summaryData) {
    // The old summary is wiped first, so neither a failure nor an empty summary leaves the
    // previous character's data behind. Zero bytes are simply "not known" and are not logged.
    s_summary = UiChSummary();
    s_summaryKnown = false;
    if (summaryBytes > UI_CH_SUMMARY_MAX_BYTES)
        LogMsg(2, "Character summary of %u bytes, more than a record holds", summaryBytes);
    else if (summaryBytes)
        s_summaryKnown = s_summary.Update(summaryBytes, summaryData, nullptr);
}

// Picks the destination by the first rule that fits: the given map, the given key, the reset
// parameter, the map parameter, then the character's summary. SetSummary must have run for this
// character before.
TravelRequest UiGameChooseTravel(i32 mapId, const u8 key[16]) {
    TravelRequest request;
    const i32 paramMap = (i32)ParamGetValue(PARAM_VALUE_MAP);
    if (mapId != MAP_ID_NONE) {
        request.SetMap(mapId);
    } else if (!GameKeyIsZero(key)) {
        request.SetGameKey(key);
    } else if (ParamGetFlag(PARAM_FLAG_RESETMAP)) {
        request.SetMap(0);
    } else if (paramMap != 0 && paramMap != MAP_ID_NONE) {
        request.SetMap(paramMap);
    } else if (!s_summaryKnown) {
        // With no usable summary there is no last place to return to, so the first map is taken.
        request.SetMap(0);
    } else if (!s_summary.HasLocation()) {
        const i32 map = (i32)s_summary.m_mapId;
        u32 territory = 0;
        u32 language = 0;
        // The preferred district is looked up only for a map inside the table. An id outside it
        // skips both tests, becomes a plain map request, and is corrected to map 0 at the end.
        if (map >= 0 && map < (i32)CONST_MAPS)
            UiGetPreferredDistrict((u32)map, &territory, &language);
        // The preferred territory is used only if the home region allows it; otherwise the request
        // names the map alone and keeps the default territory. District 0 is passed in the first
        // case.
        if (map >= 0 && map < (i32)CONST_MAPS && DistrictRegionIsAllowed(GcGetHomeRegion(), (i32)territory))
            request.SetMapDistrict(map, 0, (i32)language, (i32)territory);
        else
            request.SetMap(map);
    } else {
        // A summary with a location leads back to that very game, so the location serves as the
        // game key.
        request.SetGameKey(s_summary.m_location);
    }
    // Maps outside the table, and those no one may enter by travel, go to
    // the first map.
    if (request.m_kind == TRAVEL_KIND_MAP &&
        (request.m_mapId < 0 || request.m_mapId >= (i32)CONST_MAPS ||
         ConstMissionGetClientData((u32)request.m_mapId)->mapType == MAP_TYPE_NO_ENTRY))
        request.SetMap(0);
    return request;
}

void UiGameEnterWorld(FrameId frame, i32 mapId, const u8 key[16], u32 friendStatus, u32 summaryBytes,
                      const void *summaryData) {
    BroadcastPlaying(1);
    // Status 4 is sent as 1, while 0, for example, stays 0.
    FriendSetStatus(friendStatus == FRIEND_STATUS_AWAY_AS_ONLINE ? FRIEND_STATUS_ONLINE : friendStatus);
    // The summary must be in place before UiGameChooseTravel runs, because that function falls
    // back on it.
    SetSummary(summaryBytes, summaryData);
    UiGameTravel(frame, UiGameChooseTravel(mapId, key), 0);
}

// Ends the account session as well as the game. UiGameShowPregame, by contrast, never calls
// GcLogout and so returns to the pregame with the log-in standing.
void UiGameLogout(FrameId frame) {
    ChatLogClear();
    FriendSetStatus(FRIEND_STATUS_OFFLINE);
    GcLogout();
    BroadcastPlaying(0);
    UiGameCreatePregame(frame);
}

// Rebuilds the pregame without an account name and without trying the automatic log-in, which is
// what sets it apart from UiGameCreatePregame.
void UiGameShowPregame(FrameId frame) {
    FriendSetStatus(FRIEND_STATUS_OFFLINE);
    BroadcastPlaying(0);
    s_flags = 0;
    ArmDownloadMode(frame, DOWNLOAD_MODE_PREGAME);
    // Every child is destroyed, so a caller that wants to show a message must create it after this
    // function returns.
    FrameDestroyChildren(frame);
    FrameCreate(frame, STYLE_SCREEN, CONTROL_PREGAME, UiPregameProc, nullptr, u"UiPregame");
}

void UiGameCreatePregame(FrameId frame) {
    s_flags = 0;
    ArmDownloadMode(frame, DOWNLOAD_MODE_PREGAME);
    FrameDestroyChildren(frame);
    const char16_t *account = MissionCliGetAccountName();
    const FrameId pregame =
        FrameCreate(frame, STYLE_SCREEN, CONTROL_PREGAME, UiPregameProc, (void *)account, u"UiPregame");
    const ClientLoginInfo *login = UiGetLoginInfo();
    // The automatic log-in needs account, password and character name together; if one is empty,
    // the log-in is left to the player.
    if (pregame && login && account[0] && login->m_password[0] && login->m_characterName[0]) {
        const char16_t *triple[3] = {account, login->m_password, login->m_characterName};
        // The three pointers live on the stack and the login data is wiped straight after, so the
        // pregame must take what it needs within this call.
        FrameSendMessage(pregame, UI_PREGAME_MSG_AUTO_LOGIN, triple, nullptr);
        // The automatic log-in has what it needs; the password need not stay.
        IUiWipeLoginInfo();
    }
    FrameBroadcast(UI_MSG_PREGAME_CREATED, nullptr, nullptr);
}

void UiGameShowAccountCreate(FrameId frame, u32 styles, void *param) {
    const i32 territory = InInstallGetTerritory();
    // For this language in these two territories the account is created on a web page. The pregame
    // page is left as it is, since no child opens that would later bring it back.
    if (TextGetLanguage() == 7 && (territory == 5 || territory == 6)) {
        UiOpenUrlId(URL_ID_ACCOUNT_CREATE);
        return;
    }
    // Hides the pregame page under the form; the form's notification 6 shows it again.
    SendPregame(frame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)0);
    FrameCreate(frame, styles, CONTROL_ACCOUNT_CREATE, ActCreateProc, param, nullptr);
}

void UiGameShowAccountEdit(FrameId frame, u32 styles) {
    SendPregame(frame, UI_PREGAME_MSG_SHOW_PAGE, (void *)(unsigned_ptr)0);
    FrameCreate(frame, styles, CONTROL_ACCOUNT_EDIT, ActEditProc, nullptr, nullptr);
}

void UiGameEnableScreens(FrameId frame, int enable) {
    // These are the full screens of the frame. Dialogs are left out on purpose, as they must stay
    // usable while the screens behind them are disabled.
    const i32 codes[] = {CONTROL_CHAR_CREATE, CONTROL_PREGAME, CONTROL_GAME_VIEW};
    for (i32 code : codes)
        if (const FrameId child = Child(frame, code))
            FrameEnable(child, enable);
}

void UiGameOnLoginComplete(FrameId frame, const void *account) {
    const GcLoginRecord &record = *(const GcLoginRecord *)account;
    // The whole context is copied, given the new identity and written back, so its other fields
    // keep their values.
    UiContext context = *UiContextGet();
    memcpy(context.identity, record.accountId, sizeof(context.identity));
    UiContextSet(&context);
    // The account's settings start from the defaults: nothing of the
    // previous session's (nor its unsent changes) carries over.
    PrefReset();
    GuildCliReset();
    SetAccountName(record.accountName);

    // The account's stored settings are laid over the defaults, so this must follow PrefReset,
    // which would otherwise erase them.
    CArray<u8> data;
    GcGetAuthData(&data);
    PrefSetAccountData(data.Count(), data.m_data);

    // The pregame hears of the log-in only after the settings are loaded.
    SendPregame(frame, UI_PREGAME_MSG_LOGIN_DONE, (void *)account);

    const i32 territory = GcGetHomeRegion();
    // With no home region and neither flag set, the account page opens at once.
    if (territory == -1 && !record.flags1 && !record.flags2)
        UiGameShowAccountEdit(frame, 0x4000);
    // The territory comes from the server: only a real one is stored.
    if (territory >= 0 && territory < TERRITORIES) {
        InInstallSetTerritory((u32)territory);
        PrefSetValue(PREF_VALUE_TERRITORY, (u32)territory);
    }
    if (!UiLanguageIsAllowed(UiLanguageGet(0), 0, nullptr))
        UiLanguageResetDefault();
    // A game this character dropped out of can be rejoined; the answer arrives in OnNotify under
    // CONTROL_RECONNECT_OFFER.
    if (MissionCliHasResumeRecord(record.characterId)) {
        UiReconnectCreate create = {0, TextEncodeId(TEXT_RECONNECT_OFFER)};
        FrameCreate(frame, STYLE_RECONNECT, CONTROL_RECONNECT_OFFER, UiReconnectDlgProc, &create, nullptr);
    }
    if (PrefGetFlag(PREF_FLAG_CONCISE_SKILL_OFFER))
        FrameCreate(frame, 0, CONTROL_CONCISE_OFFER, ActDlgConciseSkillTextOfferProc, nullptr, nullptr);
}

// Tears down the game in every case, then decides where the player goes: nowhere if creation is
// busy or a redirect is running, back to the pregame from an open creation, to the reconnect
// dialog, to a log-out, or to the pregame with the log-in kept.
void UiGameOnConnectionClosed(FrameId frame, u32 reason) {
    // The view goes before UiGameLeave destroys the map it shows.
    DestroyChild(frame, CONTROL_GAME_VIEW);
    Controls::SkillImage::CacheTrim();
    DistrictCountsExpire();
    UiGameLeave();
    if (Query(UI_MSG_QUERY_CHAR_CREATE_BUSY))
        return;
    // During a redirect the closed connection is only a step towards the next game, so what is on
    // screen stays.
    if (MissionCliIsRedirecting())
        return;
    if (Query(UI_MSG_QUERY_CHAR_CREATE_OPEN)) {
        const FrameId create = Child(frame, CONTROL_CHAR_CREATE);
        if (!create)
            AssertFail("createFrame", __FILE__, __LINE__);
        FrameDestroy(create);
        const FrameId pregame = Child(frame, CONTROL_PREGAME);
        if (!pregame)
            AssertFail("pregameFrame", __FILE__, __LINE__);
        // The pregame was kept alive beneath the creation screen, so it only has to be told to
        // come back and is not rebuilt.
        FrameSendMessage(pregame, UI_PREGAME_MSG_CREATE_RETURN, nullptr, nullptr);
        ArmDownloadMode(frame, DOWNLOAD_MODE_PREGAME);
    } else if (reason == 7 && MissionCliHasResumeRecord(MissionCliGetCharacterGuid())) {
        // The lost connection waits its three seconds too before it may be
        // rejoined.
        UiReconnectCreate create = {1, TextEncodeId(TEXT_RECONNECT_LOST)};
        FrameCreate(frame, STYLE_RECONNECT, CONTROL_RECONNECT, UiReconnectDlgProc, &create, nullptr);
        return;
    } else if (s_flags & (UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_QUIT)) {
        s_flags &= ~(UI_GAME_FLAG_CREATE_REQUESTED | UI_GAME_FLAG_QUIT);
        UiGameLogout(frame);
    } else {
        UiGameShowPregame(frame);
    }
    // Reasons 0 and 1 are not shown. The box is created last because the paths above may destroy
    // all children. Reason 7 without a resume record, for example, rebuilds the pregame and then
    // shows the error.
    if (reason != 0 && reason != 1)
        UiErrorFrameCreate(frame, CONTROL_CLOSED_ERROR, ERROR_KIND_CLOSED, &reason);
}

void UiGameEnterGameView(FrameId frame) {
    if (Child(frame, CONTROL_GAME_VIEW))
        AssertFail("!FrameGetChild(frame, CONTROL_GAME_VIEW)", __FILE__, __LINE__);
    // Clears what is left of the pregame and its dialogs. A child still needed afterwards, such as
    // the loading screen looked up below, must have a code outside this range.
    DestroyChildren(frame, 1, CONTROL_GAME_CHILDREN - 1);
    const FrameId view =
        FrameCreate(frame, STYLE_SCREEN, CONTROL_GAME_VIEW, GmViewProc, (void *)(unsigned_ptr)s_missionConnectFlags,
                    u"GmView");
    // The view's layer is -1 against the loading screen's 0, so it can be built while that screen
    // is still up.
    if (view)
        FrameSetLayer(view, LAYER_GAME_VIEW);
    if (!(s_missionConnectFlags & 1)) {
        // The loading screen is expected here, but the messages come from the
        // servers' timing: without one there is nothing to close.
        if (const FrameId loading = Child(frame, CONTROL_LOADING))
            FrameSendMessage(loading, UI_LOADING_MSG_CLOSE, nullptr, nullptr);
        else
            LogMsg(2,
                   "UI_MSG_CONTROLLED_RESET was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)\n",
                   s_flags, s_missionConnectFlags);
    }
    DnStatSetEnabled(1);
    // Only outposts have a district worth remembering, and of these the guild hall type 4 and type
    // 19 are passed over.
    if (MissionCliGetMap() != MAP_KIND_OUTPOST)
        return;
    const u32 mapType = MissionCliGetMapType();
    if (mapType == 4 || mapType == 19)
        return;
    // District language and territory come from the servers; out-of-range
    // values would index the district tables, so they are clamped to "any
    // language" (0) and the international territory.
    u32 language = MissionCliGetDistrictLanguage();
    if (language >= LANGUAGES) {
        LogMsg(2, "UiGame: district language %u out of range; 0 kept\n", language);
        language = 0;
    }
    i32 territory = GcGetRegion();
    if (!((territory >= 0 && territory < TERRITORIES) || territory == TERRITORY_INTERNATIONAL)) {
        LogMsg(2, "UiGame: district territory %d out of range; international kept\n", territory);
        territory = TERRITORY_INTERNATIONAL;
    }
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_LANGUAGE, language);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY, (u32)territory);
    // The last district outside the international one is kept in its own pair, so a visit to an
    // international district changes only the first pair and does not lose the player's regional
    // choice.
    if (territory != TERRITORY_INTERNATIONAL) {
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_LANGUAGE, language);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_NON_INTL_TERRITORY, (u32)territory);
    }
}

// Builds the character's summary from the current composite, stores it in s_summary and uploads
// it. Each failed check returns before Set, leaving both the kept summary and the server's copy as
// they were. The second parameter is not read.
void UiGameSummaryUpdate(i32 mapId, u32 ignored, u32 location) {
    CompositeSummary composite;
    if (!CompositeGetSummary(nullptr, &composite))
        return;
    // The composite wears what the servers said of the character: a
    // profession or an item no table knows stops the upload.
    if (CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, composite.appearance) >= CHAR_PROFESSIONS) {
        LogMsg(2, "Character summary profession invalid");
        return;
    }
    // The arrays below have exactly this many places, so a larger count is cut down before the
    // loop.
    if (composite.count > COMPOSITE_SUMMARY_ITEMS)
        composite.count = COMPOSITE_SUMMARY_ITEMS;
    u32 ids[COMPOSITE_SUMMARY_ITEMS], colors[COMPOSITE_SUMMARY_ITEMS], thirds[COMPOSITE_SUMMARY_ITEMS];
    for (u32 i = 0; i < composite.count; ++i) {
        // One unknown item abandons the whole upload rather than leaving a gap in the outfit.
        if (!CompositeIsItem(composite.ids[i])) {
            LogMsg(2, "Character summary item invalid");
            return;
        }
        ids[i] = composite.ids[i];
        colors[i] = composite.colorWords[i];
        thirds[i] = composite.colorBytes[i];
    }

    // Where the character is: the given map, or the current one, whose
    // location comes from the game server; a guild hall the own guild may
    // enter keeps the guild's key.
    u32 hasLocation = 1;
    u8 key[16] = {};
    // When the caller names a map, its location value and hasLocation of 1 stand as they are; only
    // without a map is the current game asked.
    if (mapId == MAP_ID_NONE) {
        mapId = MissionCliGetMapId();
        if (mapId == MAP_ID_NONE)
            return;
        const u32 mapType = MissionCliGetMapType();
        location = MissionCliGetLocationValue();
        // Maps of type 0 and games of kind 1 are stored without a location.
        hasLocation = mapType != 0 && MissionCliGetMap() != MAP_KIND_GAME;
        if (mapType == MAP_TYPE_GUILD_HALL && GuildCliGetGuildStatus(0) >= GUILD_STATUS_HALL) {
            const u32 owner = GuildCliGetMapGuildId();
            if (owner && !GuildCliGetWireFlag0(owner))
                memcpy(key, GuildCliGetMembership(), sizeof(key));
        }
    }

    u32 secondary = 0, classValue = 0;
    const u32 agent = CharCliAgentGetControlled();
    // If the controlled agent is not valid, the secondary profession and the class value stay 0
    // and the upload still goes ahead.
    if (AvValidate(agent)) {
        u32 primary = 0;
        AvGetProfessions(agent, &primary, &secondary);
        classValue = CharCliAgentGetClassValue(agent);
    }
    if (!s_summary.Set(CharCliIsPvpCharacter(), hasLocation, (u32)mapId, location, key, composite.appearance,
                       CharCliGetChapter(), composite.count, ids, colors, thirds, secondary, classValue,
                       CharCliIsStatVisible(SUMMARY_STATS_VISIBLE)))
        return;
    CArray<u8> blob;
    s_summary.Pack(&blob);
    GcCreateCharacter(MissionCliGetPlayerName(), MissionCliGetCharacterGuid(), blob.Count(), blob.m_data);
}

// Can be called again with no map left, as happens when the frame is destroyed after its
// connection has closed: the map part is then skipped.
void UiGameLeave() {
    // The upload comes first because it reads the composite and the agent view, which the rest of
    // the function takes down. While a character is being created there is no played character to
    // report.
    if (!(s_flags & UI_GAME_FLAG_CREATE_REQUESTED) && !Query(UI_MSG_QUERY_CHAR_CREATE_OPEN))
        UiGameSummaryUpdate(MAP_ID_NONE, 2, 0);
    // The character played is not the player's any more.
    CompositeSetCurrent(nullptr);
    if (MapIsCreated()) {
        // The agent views stand on the map, so they are shut down before it is destroyed.
        if (AvIsStarted())
            AvShutdown();
        MapDestroy();
    }
    GrFontTrimCaches();
}

// --- Root key procedure -------------------------------------------------------------

int UiRootKeyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId root = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // Each key and subscription made here has its counterpart in the destroy case, in reverse
        // order; an addition needs both.
        FrameRegisterKey(root, UI_KEY_OPTIONS_GAME, 4);
        FrameRegisterKey(root, UI_KEY_OPTIONS, 4);
        FrameRegisterKey(root, UI_KEY_EXIT, 4);
        FrameSubscribe(root, UI_MSG_GAME_CONNECTING);
        FrameSubscribe(root, UI_MSG_KEY_EXIT);
        FrameSubscribe(root, UI_MSG_KEY_OPTIONS);
        break;
    case FRAME_MSG_DESTROY:
        FrameUnsubscribe(root, UI_MSG_KEY_OPTIONS);
        FrameUnsubscribe(root, UI_MSG_KEY_EXIT);
        FrameUnsubscribe(root, UI_MSG_GAME_CONNECTING);
        FrameUnregisterKey(root, UI_KEY_EXIT, 4);
        FrameUnregisterKey(root, UI_KEY_OPTIONS, 4);
        FrameUnregisterKey(root, UI_KEY_OPTIONS_GAME, 4);
        break;
    case FRAME_MSG_KEY_DOWN:
        // Key presses and the two key messages meet in UiRootOnKey, so menu buttons and the
        // keyboard follow the same rules.
        UiRootOnKey(root, ((const FrameMsgKey *)msg)->key);
        break;
    case UI_MSG_KEY_EXIT:
        UiRootOnKey(root, UI_KEY_EXIT);
        break;
    case UI_MSG_KEY_OPTIONS:
        UiRootOnKey(root, UI_KEY_OPTIONS);
        break;
    case UI_MSG_GAME_CONNECTING:
        // Both dialogs are closed when a game connects, since UiRootOnKey would refuse to open
        // them during loading.
        if (const FrameId box = FrameGetChild(root, UI_ROOT_CHILD_EXIT_BOX))
            FrameDestroy(box);
        if (const FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
            FrameDestroy(options);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        if (n.childCode != UI_ROOT_CHILD_EXIT_BOX)
            break;
        const u32 state = UiGetState();
        // The state may have changed while the box was open. In these states the answer is ignored
        // and the box stays.
        if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
            break;
        // Button 4 leaves only from within a game; in other states it falls to the branch below
        // and merely closes the box. Button 6 leaves from any state that got past the check above.
        const bool leave =
            n.notifyId == DLG_MSG_NOTIFY_BTN_6 || (n.notifyId == DLG_MSG_NOTIFY_BTN_4 && state == UI_STATE_GAME);
        if (leave) {
            FrameDestroy(n.childId);
            // Button 6 gives 0, so the quit flag is set and the account is logged out; button 4
            // gives 1 and leads back to character selection.
            const u32 keepLogin = n.notifyId != DLG_MSG_NOTIFY_BTN_6;
            BroadcastLeave(1, keepLogin);
            if (keepLogin)
                MissionCliInvalidateChapters();
            if (const FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
                FrameDestroy(options);
        } else if (n.notifyId == DLG_MSG_NOTIFY_BTN_2 || n.notifyId == DLG_MSG_NOTIFY_BTN_4) {
            FrameDestroy(n.childId);
        }
        break;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Opens the exit question or toggles the options dialog, depending on the key and on UiGetState;
// in states where the dialog makes no sense the key does nothing.
void UiRootOnKey(FrameId root, u32 key) {
    const u32 state = UiGetState();
    if (key == UI_KEY_EXIT) {
        if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
            state == UI_STATE_GAME_LEAVING)
            return;
        // A second press replaces the box, so its captions always fit the present state. The
        // options dialog below closes instead.
        if (const FrameId old = FrameGetChild(root, UI_ROOT_CHILD_EXIT_BOX))
            FrameDestroy(old);
        const bool inGame = state == UI_STATE_GAME;
        DlgMsgCreate create = {TextEncodeId(TEXT_EXIT_QUESTION)};
        // In a game the box gets the extra style bit and three captions, 0x354000 | 0x1000 =
        // 0x355000; elsewhere it has two captions and the plain 0x354000.
        const u32 styles = STYLE_EXIT_BOX | (inGame ? STYLE_EXIT_BOX_GAME : 0);
        const FrameId box = FrameCreate(root, styles, UI_ROOT_CHILD_EXIT_BOX, UiCtlMsgBoxProc, &create, nullptr);
        if (!box)
            return;
        FrameSubclass(box, UiCtlDlgProc, 0);
        FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_6, (void *)TextEncodeId(TEXT_NO), nullptr);
        if (inGame) {
            FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(TEXT_EXIT_TO_SELECT), nullptr);
            FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_2, (void *)TextEncodeId(TEXT_YES), nullptr);
        } else {
            FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_4, (void *)TextEncodeId(TEXT_YES), nullptr);
        }
        return;
    }
    if (key != UI_KEY_OPTIONS && key != UI_KEY_OPTIONS_GAME)
        return;
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    // In a game UI_KEY_OPTIONS gives 0x20 and UI_KEY_OPTIONS_GAME gives 0x2020. Outside a game the
    // first gives 0x1020 and the second opens nothing.
    u32 styles = 0x20;
    if (state == UI_STATE_GAME) {
        if (key == UI_KEY_OPTIONS_GAME)
            styles = 0x2020;
    } else {
        if (key == UI_KEY_OPTIONS_GAME)
            return;
        styles = 0x1020;
    }
    // An open dialog is closed instead of opened again, whichever of the two keys opened it.
    if (const FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(options);
        return;
    }
    const FrameId options = FrameCreate(root, styles, UI_ROOT_CHILD_OPTIONS, DlgOptionsProc, nullptr, u"Options");
    if (!options)
        return;
    FrameSubclass(options, UiCtlDlgProc, DLG_STYLE_OPTIONS);
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    // The title bar names the key that opens and closes the dialog.
    u32 cursor = 0, osKey = 0;
    // The cursor starts at 0 and one call is made, so only the first system key bound to the
    // options is shown; without a binding the title bar gets no key text.
    if (FrameEnumOsKey(UI_KEY_OPTIONS, &cursor, &osKey))
        FrameSetHotkeyText(options, ConstKeyGetName(osKey));
    FrameSetForm(root, u"UiOptions");
}

// --- Tests only ----------------------------------------------------------------------

u32 UiGameTestGetInstanceCount() {
    return s_instance;
}

u32 UiGameTestGetFlags() {
    return s_flags;
}

void UiGameTestSetFlags(u32 flags) {
    s_flags = flags;
}

u32 UiGameTestGetConnectFlags() {
    return s_missionConnectFlags;
}

const UiChSummary &UiGameTestGetSummary() {
    return s_summary;
}

// Goes through the same SetSummary as UiGameEnterWorld, so a test sees the same size limit and the
// same reset on failure.
void UiGameTestSetSummary(u32 summaryBytes, const void *summaryData) {
    SetSummary(summaryBytes, summaryData);
}

TravelRequest UiGameTestGetLastTravel() {
    return s_lastTravel;
}

void UiGameTestGetDownloadMode(u32 *mode, u32 *frames) {
    *mode = s_downloadMode;
    *frames = s_downloadModeFrameCount;
}
