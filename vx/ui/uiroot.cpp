// The root frame "Root": the top of the frame tree. It holds the window
// buttons and the game frame, drives the per-frame work while the game view
// does not, keeps the window preferences in step with the device, and owns
// the debug graphs, the interface-hiding key, the web-address warning and the
// restart notice.
#include <cmath>

#include "base/os/win32/oswindow.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/frameform.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grperfgraph.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "net/msg/msgconn.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "vx/download/dlfront.h"
#include "vx/guild/guildcli.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uilanguage.h"
#include "vx/ui/uiscreenshot.h"
#include "vx/ui/uistatus.h"

namespace {

// Keys and modifiers of the root's own commands.
constexpr u32 KEY_DEBUG = 0x29;
constexpr u32 KEY_HIDE_UI = 0x48;
constexpr u32 KEY_ENGLISH = 0xBB;
constexpr u32 KEY_SCREENSHOT = 0xAE;
// The screenshot key with Shift leaves the interface out of the picture.
constexpr u32 MODIFIERS_SCREENSHOT_NO_UI = FRAME_MODIFIER_SHIFT;
constexpr u32 MODIFIERS_DEBUG = FRAME_MODIFIER_SHIFT;
constexpr u32 MODIFIERS_HIDE_UI = FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT;

// Art of the message boxes' pictures and of the system cursors.
constexpr u32 FILE_MESSAGE_IMAGES = 144535;
struct CursorArt {
    u32 fileId;
    int hotSpot[2];
};
// The position in this table is the cursor number that RootCreate passes to
// FrameSetSystemCursorArt, so reordering the entries would give the cursors each other's art.
constexpr CursorArt s_cursors[] = {
    {8957, {0, 0}},     {134682, {8, 0}},   {134688, {16, 16}},
    {134690, {16, 16}}, {134692, {16, 16}}, {134694, {16, 16}},
};

// The rating notice: art, size, fades and how long it stays.
constexpr u32 FILE_RATING_NOTICE = 106033;
constexpr float RATING_FADE_SECONDS = 0.25f;
constexpr float RATING_SHOW_SECONDS = 3.5f;
// A timer code of the notice's own frame. It has the same number as TIMER_RATING, but that one is
// set on the root, so the two do not meet.
constexpr u32 RATING_TIMER_HIDE = 0;
constexpr float RATING_CHECK_SECONDS = 3600;
constexpr i32 RATING_HOME_REGION = 1;
constexpr u32 PREF_FLAG_RATING_NOTICE = 18;

// Timers of the root.
constexpr u32 TIMER_RATING = 0;
constexpr u32 TIMER_PLAY_TIME = 1;
constexpr float PLAY_TIME_CHECK_SECONDS = 300;

// Used when the configuration holds no "MsgQueueFlushMs"; OnUpdate passes it as the default.
constexpr u32 MSG_QUEUE_FLUSH_MS = 16;

// UI messages the root follows from creation on.
constexpr u32 s_firstSubscriptions[] = {
    UI_MSG_CONTROLLED_RESET, UI_MSG_FOCUS_MARKER_SET, UI_MSG_PLAYING_CHANGED, UI_MSG_LEAVE_REQUESTED,
    UI_MSG_CHAR_SELECT_SHOWN,    UI_MSG_PREGAME_CREATED,  UI_MSG_RESTART_NOTICE,  UI_MSG_QUERY_RESTART_NOTICE,
    FRAME_MSG_UPDATE,            UI_MSG_CHAT_MESSAGE,     UI_MSG_AGENT_CHAT,      UI_MSG_NAMED_CHAT,
    UI_MSG_PLAYER_CHAT,
    // The sources of the chat entry line's completion names: the own guild
    // and its members, the own party and its players.
    UI_MSG_GUILD_OWN_CHANGED,    UI_MSG_GUILD_OWN_CLEARED, UI_MSG_GUILD_MEMBER_ADDED, UI_MSG_GUILD_MEMBER_REMOVED,
    UI_MSG_GUILD_MEMBER_UPDATED, UI_MSG_PARTY_OWN_SET,     UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_REMOVED,
};

// The chat log's lines of a speaker: "speaker: message" (the observed form
// for channel 11 while the player observes a game), and a named sender with
// its suffix.
enum : u32 {
    // Parameter order matters for these texts: the speaker or name goes into the first slot, the
    // message or suffix into the slot after it.
    TEXT_SPEAKER_LINE = 1643,
    TEXT_SPEAKER_LINE_OBSERVED = 1644,
    TEXT_NAME_WITH_SUFFIX = 2067,
};
constexpr u32 CHANNEL_OBSERVED = 11;

// Number of living root frames. UiRootProc asserts that it goes from 0 to 1 on creation and back
// to 0 on destruction, because the state below exists once and cannot serve two roots.
u32 s_count;
FrameId s_root;
bool s_debug;
bool s_interfaceHidden;
// The value of the last restart notice, 0 for none. It is handed out on
// UI_MSG_QUERY_RESTART_NOTICE and becomes 1 when the player accepts the box.
u32 s_restartNotice;
// Also tells whether the sampling timer is running: ToggleDebug starts both together and
// ReleaseGraphs ends both together.
HGrPerfGraph s_netGraph;
// Null while no graphs exist, and also beside an existing traffic graph when the player was no
// game master at the time it was created.
HGrPerfGraph s_pingGraph;

// Only a windowed device has a position worth keeping. Moves reported before the device exists or
// in another mode return early, so they do not overwrite the stored window position.
void OnWindowMove(const EventHdr *, const void *) {
    if (!GrDeviceIsCreated() || GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(PREF_VALUE_WINDOW_POS_X, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y, GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

// One sample a second: the message layer's byte rates, and the pings when
// that graph exists.
void OnGraphTimer(const EventHdr *, const void *) {
    if (!s_netGraph)
        AssertFail("s_netGraph", __FILE__, __LINE__);
    // The order must match the series names given in ToggleDebug: received bytes first, sent bytes
    // second.
    const float traffic[2] = {(float)MsgPerfGetRate(MSG_PERF_RECEIVED), (float)MsgPerfGetRate(MSG_PERF_SENT)};
    GrPerfGraphAddSamples(s_netGraph, traffic);
    if (s_pingGraph) {
        u32 last = 0, average = 0;
        GcGetPing(&last, &average);
        const float ping[2] = {(float)last, (float)average};
        GrPerfGraphAddSamples(s_pingGraph, ping);
    }
    // The timer is added anew after each sample, so the chain goes on until ReleaseGraphs removes
    // it.
    EventTimerAdd(1.0f, OnGraphTimer, 0);
}

void ReleaseGraphs() {
    if (!s_netGraph)
        return;
    // The timer goes before the graph does, since OnGraphTimer asserts that the traffic graph
    // exists.
    EventTimerRemove(OnGraphTimer, 0);
    HandleRelease(s_netGraph);
    s_netGraph = nullptr;
    if (s_pingGraph)
        HandleRelease(s_pingGraph);
    s_pingGraph = nullptr;
}

// Switches the device's debug mode and creates the graphs the first time it is turned on. Turning
// it off leaves the graphs and their timer in place, and turning it on again finds s_netGraph set
// and creates nothing. Whether there is a ping graph is therefore settled at that first time, and
// stays so until the root is destroyed.
void ToggleDebug() {
    s_debug = !s_debug;
    GrDeviceSetDebugMode(nullptr, s_debug ? 1 : 0);
    if (!s_debug || s_netGraph)
        return;
    const char16_t *trafficSeries[2] = {u"Bytes in", u"Bytes out"};
    const u32 trafficColors[2] = {0xFFCDCD00, 0xFF00CDCD};
    const float trafficRange[2] = {0, 2000};
    s_netGraph = GrPerfGraphCreate(u"Network Traffic", 2, trafficSeries, trafficColors, trafficRange, 0, nullptr);
    if (MissionCliIsGameMaster()) {
        const char16_t *pingSeries[2] = {u"Current", u"Average"};
        const u32 pingColors[2] = {0xFF00CDCD, 0xFFFFFF00};
        const float pingRange[2] = {0, 1000};
        s_pingGraph = GrPerfGraphCreate(u"Ping (ms)", 2, pingSeries, pingColors, pingRange, 0, nullptr);
    }
    // The direct call takes the first sample at once and starts the one-second chain, so it must
    // come after both graphs are created.
    OnGraphTimer(nullptr, nullptr);
}

// Input and the agent views are switched together with the flag, so one key press hides the
// interface and the next brings it back.
void ToggleInterface() {
    s_interfaceHidden = !s_interfaceHidden;
    if (s_interfaceHidden) {
        FrameEnableInput(false);
        AvHideViews();
    } else {
        FrameEnableInput(true);
        AvShowViews();
    }
}

void Subscribe(FrameId root, const u32 *ids, u32 count) {
    for (u32 i = 0; i < count; ++i)
        FrameSubscribe(root, ids[i]);
}

// The root's first steps: window moves, the application's name, the message
// boxes' pictures and the cursors, its subscriptions and its children.
void RootCreate(FrameId root) {
    // Registered for the life of the root; RootDestroy clears the same handler.
    EventSetHandler(EVENT_WINDOW_MOVE, OnWindowMove, 0);
    OsSetAppInfo("Kestrane", FileExists(nullptr, 4, 0) ? 1 : 0);

    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(FILE_MESSAGE_IMAGES, name);
    // The pictures are optional: without the art file, or when the list cannot be created, no
    // image list is set and creation goes on.
    if (FileExists(nullptr, FILE_MESSAGE_IMAGES, 0)) {
        HFrameImageList images =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {64, 64}, {256, 64}, name, 4);
        if (images) {
            DlgMsgSetImageList(images);
            HandleRelease(images);
        }
    }
    // The loop index is the system cursor's number, and the name buffer is reused for each file.
    for (u32 cursor = 0; cursor < sizeof(s_cursors) / sizeof(s_cursors[0]); ++cursor) {
        FormatArchiveFileId(s_cursors[cursor].fileId, name);
        FrameSetSystemCursorArt(cursor, name, s_cursors[cursor].hotSpot);
    }

    // The root's commands reach it whichever frame has the focus.
    FrameRegisterKey(root, KEY_SCREENSHOT, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS);
    FrameRegisterKey(root, KEY_ENGLISH, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS);
    FrameRegisterKey(root, KEY_HIDE_UI, FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT);
    FrameRegisterKey(root, KEY_DEBUG, FRAME_KEY_PRIORITY | FRAME_KEY_SHIFT);

    // FRAME_MSG_UPDATE is among these, so the root drives the per-frame work from the start, until
    // OnUiMessage hands it to the game view.
    Subscribe(root, s_firstSubscriptions, sizeof(s_firstSubscriptions) / sizeof(s_firstSubscriptions[0]));
    DnStatSetEnabled(1);

    FrameCreate(root, 0x20000, UI_ROOT_CHILD_BTN_EXIT, UiArtWindowButtonProc, nullptr, u"BtnExit");
    FrameCreate(root, 0x1020000, UI_ROOT_CHILD_BTN_RESTORE, UiArtWindowButtonProc, nullptr, u"BtnRestore");
    FrameCreate(root, 0x820000, UI_ROOT_CHILD_BTN_MIN, UiArtWindowButtonProc, nullptr, u"BtnMin");
    const FrameId game = FrameCreate(root, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
    // The game frame gets a layer below 0, while OnRatingTimer gives its notice layer 1.
    FrameSetLayer(game, -1);

    FrameSubclass(root, UiRootKeyProc, 0);
    FrameSetForm(root, u"UiRoot");
    FrameSubscribe(root, UI_MSG_OPEN_URL);
    FrameSubscribe(root, FRAME_MSG_SCREEN_SIZE);
}

// Puts the file's state back to its starting values, so that a root created later begins without a
// debug flag, a hidden interface or a pending notice. ReleaseGraphs also stops the sampling timer,
// which would otherwise go on without a root. The count is kept by UiRootProc, not here.
void RootDestroy() {
    ChatLogClear();
    ReleaseGraphs();
    EventClearHandler(EVENT_WINDOW_MOVE, OnWindowMove);
    s_debug = false;
    s_interfaceHidden = false;
    s_restartNotice = 0;
    s_root = 0;
}

// A message box of the game's look as child `code` of the root, replacing
// any earlier one.
FrameId CreateBox(FrameId root, i32 code, u32 styles, const char16_t *codedText, u32 acceptText, u32 cancelText) {
    // One box for each code: OnNotify tells the boxes apart by their child code alone.
    if (const FrameId old = FrameGetChild(root, code))
        FrameDestroy(old);
    DlgMsgCreate create = {codedText};
    const FrameId box = FrameCreate(root, styles, code, UiCtlMsgBoxProc, &create, nullptr);
    FrameSubclass(box, UiCtlDlgProc, 0);
    // Caption 5 belongs to the accept button and caption 2 to the cancel button, the same numbers
    // as in DLG_MSG_NOTIFY_BTN_5 and DLG_MSG_NOTIFY_BTN_2 that the box sends back.
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_5, (void *)TextEncodeId(acceptText), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_2, (void *)TextEncodeId(cancelText), nullptr);
    return box;
}

// Opens an address, behind the warning box when the player keeps it on for
// that kind of address.
void WarnUrl(FrameId root, const char *url) {
    if (!url)
        AssertFail("url", __FILE__, __LINE__);
    if (!url[0])
        AssertFail("url[0]", __FILE__, __LINE__);
    // The kind of address chooses the preference flag that is tested here, and whether the warning
    // text gets its extra note.
    const bool wiki = UiUrlIsWiki(url);
    // With the flag off there is no box at all and the address opens at once.
    if (!PrefGetFlag(wiki ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC)) {
        UiLaunchUrl(url);
        return;
    }
    CArray<char16_t> body;
    TextBufferSetId(&body, UI_TEXT_URL_WARNING);
    if (wiki) {
        TextBufferAppendId(&body, UI_TEXT_LINE_BREAK);
        TextBufferAppendId(&body, UI_TEXT_URL_WIKI_NOTE);
    }
    constexpr u32 styles = DLG_MSG_STYLE_ICON_2 | DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CHECK |
                           DLG_MSG_STYLE_BTN_CANCEL;
    const FrameId box = CreateBox(root, UI_ROOT_CHILD_URL_WARNING, styles, body.m_data, UI_TEXT_OK, UI_TEXT_CANCEL);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CAPTION_3, (void *)TextEncodeId(UI_TEXT_URL_DONT_ASK), nullptr);
    // The box stays open after this call returns, so it gets its own copy of the address.
    // OnUrlWarningNotify reads the copy from the user data and frees it when the box is destroyed.
    FrameSetUserData(box, (unsigned_ptr)StrDup(url));
}

void ShowRestartNotice(FrameId root) {
    // The box has an accept and a cancel button, but OnNotify acts only on accept; cancelling
    // leaves s_restartNotice as it was.
    constexpr u32 styles = DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_CANCEL;
    CreateBox(root, UI_ROOT_CHILD_RESTART, styles, TextEncodeId(UI_TEXT_RESTART_NOTICE), UI_TEXT_OK, UI_TEXT_CANCEL);
}

void OnUrlWarningNotify(const FrameMsgNotify &n) {
    // The copy that WarnUrl stored. It stays valid for the button notifications and is given up
    // only with the box itself.
    char *url = (char *)FrameGetUserData(n.childId);
    switch (n.notifyId) {
    case FRAME_NOTIFY_DESTROYING:
        if (!url)
            AssertFail("url", __FILE__, __LINE__);
        MemFree(url);
        // Cleared after the free, so the frame does not keep a pointer to released memory.
        FrameSetUserData(n.childId, 0);
        break;
    case DLG_MSG_NOTIFY_BTN_2:
        // The address is only lent to the listeners for the broadcast; the box still owns it.
        FrameBroadcast(UI_MSG_URL_DECLINED, url, nullptr);
        break;
    case DLG_MSG_NOTIFY_BTN_5: {
        // The check box counts only together with accept: a player who ticks it and then cancels
        // is asked again next time. Only the flag of this address's kind is cleared, so turning
        // off the wiki warning leaves the general one on.
        u32 checked = 0;
        FrameSendMessage(n.childId, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
        if (checked)
            PrefSetFlag(UiUrlIsWiki(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
        UiLaunchUrl(url);
        break;
    }
    }
}

void OnNotify(const FrameMsgNotify &n) {
    switch (n.childCode) {
    case UI_ROOT_CHILD_BTN_EXIT:
        if (n.notifyId == FRAME_NOTIFY_EX)
            EventQuitAll();
        break;
    case UI_ROOT_CHILD_BTN_RESTORE:
        if (n.notifyId != FRAME_NOTIFY_EX)
            break;
        // The button shows in two cases, and each needs its own way back. A borderless window is
        // already windowed and only gets window style 0, while full screen has to change the mode.
        if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
            GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 0);
        else
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        break;
    case UI_ROOT_CHILD_BTN_MIN:
        if (n.notifyId == FRAME_NOTIFY_EX)
            OsWindowMinimize(GrDeviceGetWindow(nullptr));
        break;
    case UI_ROOT_CHILD_URL_WARNING:
        OnUrlWarningNotify(n);
        break;
    case UI_ROOT_CHILD_RESTART:
        if (n.notifyId == DLG_MSG_NOTIFY_BTN_5) {
            // Stored before the broadcast, so a listener that queries the notice while handling
            // the leave request already reads 1. The root is subscribed to that request too and
            // takes back the per-frame work through OnUiMessage.
            s_restartNotice = 1;
            u32 leave[2] = {1, 1};
            FrameBroadcast(UI_MSG_LEAVE_REQUESTED, leave, nullptr);
        }
        break;
    }
}

// The window buttons show in full screen and borderless windows; the
// window preferences follow the device.
void OnLayout(FrameId root) {
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WINDOW_STYLE);
    // A window with style 0 hides the buttons; a window with any other style, or full screen,
    // shows them.
    const bool buttons = mode == GR_MODE_FULLSCREEN || borderless;
    for (i32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (const FrameId button = FrameGetChild(root, code))
            FrameShow(button, buttons);
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const u32 width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    // Each mode has its own pair of size preferences. A full screen of 1920 by 1080 writes the
    // screen size and leaves the stored window size alone, so the window can come back at its old
    // size.
    PrefSetValue(mode == GR_MODE_FULLSCREEN ? PREF_VALUE_SCREEN_SIZE_X : PREF_VALUE_WINDOW_SIZE_X, width);
    PrefSetValue(mode == GR_MODE_FULLSCREEN ? PREF_VALUE_SCREEN_SIZE_Y : PREF_VALUE_WINDOW_SIZE_Y, height);
}

void OnUpdate(const FrameMsgUpdate &update) {
    // Requests batched during the frame go out now, before a screen that
    // tracks the downloads reads them.
    DownloadUpdate();
    // Seconds become whole milliseconds by rounding, not by cutting off: a frame of 0.0167 seconds
    // counts as 17, not 16.
    TextUpdate((u32)std::lround(update.seconds * 1000));
    // Read again on each update, so a changed configuration value takes effect without a restart.
    GcSetMsgQueueFlushMs(MissionCliGetConfigValue("MsgQueueFlushMs", MSG_QUEUE_FLUSH_MS));
    SoundUpdate();
}

// The UI size class follows the preference on screens larger than 800 x 600.
void OnScreenSize() {
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_HEIGHT);
    // Both sides must be larger than the limits. 1024 by 768 takes the preference, but 800 by 600
    // and 1280 by 600 both give -1, because an equal side is not enough.
    const int sizeClass = width > 800 && height > 600 ? (int)PrefGetEnum(PREF_ENUM_UI_SCALE) : -1;
    // The size is set only when the class differs, which spares the interface a needless change on
    // each screen size message.
    if (sizeClass != FrameGetUiSizeClass())
        FrameSetUiSize(sizeClass);
}

// The rating notice: the notice's picture over the screen's middle, deaf to
// the mouse, fading out on its own a few seconds after it came.
int RatingNoticeProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // Starts the notice's life: after 3.5 seconds the timer message begins a fade of 0.25
        // seconds, and FRAME_FADE_DESTROY makes the frame go away at its end, about 3.75 seconds
        // after creation.
        FrameSetTimer(hdr.frameId, RATING_TIMER_HIDE, RATING_SHOW_SECONDS);
        break;
    // Answered without the base proc, so the result stays "none" and the notice takes no mouse
    // input.
    case FRAME_MSG_HIT_TEST:
        *((FrameMsgHitTest *)msg)->result = FRAME_HIT_NONE;
        return 0;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code == RATING_TIMER_HIDE)
            FrameFade(hdr.frameId, 1, 0, RATING_FADE_SECONDS, FRAME_FADE_DESTROY);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // Painting may be asked for other layers only; the picture is added just when the
        // background layer is among them.
        if (!(paint.layers & 1u << FRAME_LAYER_BACKGROUND))
            break;
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(FILE_RATING_NOTICE, name);
        if (HGrMaterial art = FrameArtMaterial(name, GR_TEXOP_BLEND, FRAME_ART_CLAMP_ARGS)) {
            FrameAddTexture(hdr.frameId, paint.frameRect, art, {1, 1}, {0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
            // Gives back the reference that FrameArtMaterial returned, once the texture has been
            // added.
            GrMaterialRelease(art);
        }
        break;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Every hour, for players of the home region that must see it.
void OnRatingTimer(FrameId root) {
    // Set again before the tests, so the hourly check continues even when the region or the
    // preference rules the notice out this time.
    FrameSetTimer(root, TIMER_RATING, RATING_CHECK_SECONDS);
    if (GcGetHomeRegion() != RATING_HOME_REGION || !PrefGetFlag(PREF_FLAG_RATING_NOTICE))
        return;
    // A notice that is still on the screen is used again and only faded in anew, since its child
    // code has room for one frame.
    FrameId notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice = FrameCreate(root, FRAME_STYLE_POPUP, UI_ROOT_CHILD_RATING, RatingNoticeProc, nullptr, u"RatingKorea");
    FrameSetLayer(notice, 1);
    FrameFade(notice, 0, 1, RATING_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    FrameSetForm(root, u"UiRoot");
}

void OnPlayTime() {
    FrameSetTimer(s_root, TIMER_PLAY_TIME, PLAY_TIME_CHECK_SECONDS);
}

// A speaker's line into the chat log: the speaker and the message, both
// coded texts. A part that is no coded text (a bad name from the server, a
// player without a name) leaves the line out of the log.
void LogSpeakerLine(const char *from, u32 textId, u32 channel, const char16_t *speaker, const char16_t *text) {
    if (!TextValidateCoded(speaker) || !TextValidateCoded(text)) {
        LogMsg(2, "%s (channel %u): the speaker or the message is no coded text, the line is not logged", from,
               channel);
        return;
    }
    // Both parts go in as coded parameters, which is why both had to pass the validation above.
    // The final 0 ends the parameter list.
    ChatLogAdd(TextEncodeIdParams(textId, TEXT_PARAM_CODED1, speaker, TEXT_PARAM_CODED1 + 1, text, 0), channel);
}

// Unlike in LogSpeakerLine, the name is a plain string here and goes in as a string parameter, so
// only the message needs validation. A missing name becomes an empty one, and the line is still
// logged.
void LogNamedLine(const CharUiNamedChat &line) {
    if (!TextValidateCoded(line.text)) {
        LogMsg(2, "UI_MSG_NAMED_CHAT (channel %u): the message is no coded text, the line is not logged", line.channel);
        return;
    }
    const char16_t *name = line.name ? line.name : u"";
    if (line.shortText && line.shortText[0]) {
        // Built in two steps: the name and its suffix form a coded text, which then stands as the
        // speaker. That is why the outer line takes it as a coded parameter, while the plain name
        // in the other branch goes in as a string.
        const char16_t *speaker =
            TextEncodeIdParams(TEXT_NAME_WITH_SUFFIX, TEXT_PARAM_STR1, name, TEXT_PARAM_STR1 + 1, line.shortText, 0);
        ChatLogAdd(TextEncodeIdParams(TEXT_SPEAKER_LINE, TEXT_PARAM_CODED1, speaker, TEXT_PARAM_CODED1 + 1,
                                      line.text, 0),
                   line.channel);
    } else {
        ChatLogAdd(TextEncodeIdParams(TEXT_SPEAKER_LINE, TEXT_PARAM_STR1, name, TEXT_PARAM_CODED1 + 1, line.text, 0),
                   line.channel);
    }
}

// Handles the messages that UiRootProc sorts out by their number range. Many carry a pointer that
// is tested for null before use, and the result is always 0.
int OnUiMessage(FrameId root, u32 msgId, void *msg, void *out) {
    switch (msgId) {
    case UI_MSG_CONTROLLED_RESET:
    case UI_MSG_FOCUS_MARKER_SET:
        // The game view drives the frame while it is shown, and shows the
        // whispers held back meanwhile.
        FrameUnsubscribe(root, FRAME_MSG_UPDATE);
        // Either of the two messages is enough for the handover, so both are dropped with it.
        // UI_MSG_LEAVE_REQUESTED subscribes to them again, along with the update.
        FrameUnsubscribe(root, UI_MSG_CONTROLLED_RESET);
        FrameUnsubscribe(root, UI_MSG_FOCUS_MARKER_SET);
        if (ChatLogIsOpen())
            ChatLogSetReady();
        break;
    case UI_MSG_LEAVE_REQUESTED:
        // Undoes the handover: the chat log is no longer marked ready, and the root drives the
        // frame again until the game view next reports itself.
        ChatLogClearReady();
        FrameSubscribe(root, FRAME_MSG_UPDATE);
        FrameSubscribe(root, UI_MSG_CONTROLLED_RESET);
        FrameSubscribe(root, UI_MSG_FOCUS_MARKER_SET);
        break;
    case UI_MSG_PLAYING_CHANGED: {
        // A character is being played (or chosen): the texts the last one
        // sent are no longer forwarded on its behalf.
        CommCliClearStored();
        // Stopped first in every case, then started again only if one of the two values is set. A
        // null message or the values 0 and 0 thus leave the timer off and do not initialise the
        // chat log.
        FrameKillTimer(root, TIMER_PLAY_TIME);
        const u32 *playing = (const u32 *)msg;
        if (playing && (playing[0] || playing[1])) {
            OnPlayTime();
            ChatLogInit();
        }
        break;
    }
    case UI_MSG_CHAT_MESSAGE: {
        const CharUiChatMessage *line = (const CharUiChatMessage *)msg;
        if (line && line->text)
            ChatLogAdd(line->text, line->channel);
        break;
    }
    case UI_MSG_AGENT_CHAT:
        // In this message shortText is the speaker, whereas in UI_MSG_NAMED_CHAT it is the suffix
        // after the name.
        if (const CharUiAgentChat *line = (const CharUiAgentChat *)msg)
            LogSpeakerLine("UI_MSG_AGENT_CHAT", TEXT_SPEAKER_LINE, line->channel, line->shortText, line->text);
        break;
    case UI_MSG_NAMED_CHAT:
        if (msg)
            LogNamedLine(*(const CharUiNamedChat *)msg);
        break;
    case UI_MSG_PLAYER_CHAT:
        if (const CharUiPlayerChat *line = (const CharUiPlayerChat *)msg) {
            // Both conditions are needed: a line on channel 11 keeps the ordinary form for a
            // player who is not observing, and so does an observer's line on another channel.
            const u32 textId = line->channel == CHANNEL_OBSERVED && MissionCliIsObserver() ? TEXT_SPEAKER_LINE_OBSERVED
                                                                                          : TEXT_SPEAKER_LINE;
            LogSpeakerLine("UI_MSG_PLAYER_CHAT", textId, line->channel, CharCliPlayerGetName(line->playerId),
                           line->text);
        }
        break;
    case UI_MSG_GUILD_OWN_CHANGED:
    case UI_MSG_GUILD_OWN_CLEARED:
    case UI_MSG_GUILD_MEMBER_ADDED:
    case UI_MSG_GUILD_MEMBER_REMOVED:
    case UI_MSG_GUILD_MEMBER_UPDATED:
    case UI_MSG_PARTY_OWN_SET:
    case UI_MSG_PARTY_PLAYER_ADDED:
    case UI_MSG_PARTY_PLAYER_REMOVED:
        ChatEditNamesChanged();
        break;
    case UI_MSG_CHAR_SELECT_SHOWN:
        // The first check comes one second after character select appears; from then on
        // OnRatingTimer sets its own hourly interval. Creating the pregame screen stops it.
        FrameSetTimer(root, TIMER_RATING, 1.0f);
        break;
    case UI_MSG_PREGAME_CREATED:
        FrameKillTimer(root, TIMER_RATING);
        break;
    case UI_MSG_OPEN_URL:
        WarnUrl(root, (const char *)msg);
        break;
    case UI_MSG_RESTART_NOTICE:
        // The value 0 only clears the stored notice: no box is shown, and one that is already open
        // stays.
        s_restartNotice = FrameMsgValue(msg);
        if (s_restartNotice)
            ShowRestartNotice(root);
        break;
    case UI_MSG_QUERY_RESTART_NOTICE:
        if (out)
            *(u32 *)out = s_restartNotice;
        break;
    }
    return 0;
}

} // namespace

// Creates the root without a parent. It may be called again only after the earlier root is
// destroyed, because UiRootProc asserts on a second one.
void UiCreateRoot() {
    CallTraceNote("UiCreateRoot");
    FrameCreate(0, 0, 0, UiRootProc, nullptr, u"Root");
    FrameSetForm(0, u"SCREEN");
}

int UiRootProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        // The test sees the count before the increment, so the first root passes with 0 and a
        // second one would fail with 1.
        if (s_count++)
            AssertFail("!s_count++", __FILE__, __LINE__);
        s_root = hdr.frameId;
        RootCreate(hdr.frameId);
        break;
    case FRAME_MSG_DESTROY:
        if (--s_count)
            AssertFail("!--s_count", __FILE__, __LINE__);
        RootDestroy();
        break;
    case FRAME_MSG_KEY_DOWN: {
        // The debug and hiding keys need exactly their modifiers, so an extra Ctrl with the debug
        // key does nothing. The English and screenshot keys work with any modifiers, which agrees
        // with how RootCreate registers them.
        const FrameMsgKey &key = *(const FrameMsgKey *)msg;
        if (key.key == KEY_DEBUG && key.modifiers == MODIFIERS_DEBUG)
            ToggleDebug();
        else if (key.key == KEY_HIDE_UI && key.modifiers == MODIFIERS_HIDE_UI)
            ToggleInterface();
        else if (key.key == KEY_ENGLISH)
            UiLanguageToggleEnglish();
        else if (key.key == KEY_SCREENSHOT) {
            // Taken at the end of the next frame, drawn with the raised detail.
            UiScreenshotPrepare((key.modifiers & MODIFIERS_SCREENSHOT_NO_UI) ? 0 : 1);
            // Subscribed for one frame only: the handler of the frame end takes the picture and
            // unsubscribes, so one key press gives one screenshot.
            FrameSubscribe(hdr.frameId, FRAME_MSG_FRAME_END);
        }
        break;
    }
    case FRAME_MSG_FRAME_END:
        UiScreenshotTake();
        FrameUnsubscribe(hdr.frameId, FRAME_MSG_FRAME_END);
        break;
    case FRAME_MSG_KEY_UP:
        // The English key acts on both edges: pressing it toggles the language, and releasing it
        // clears the override.
        if (((const FrameMsgKey *)msg)->key == KEY_ENGLISH)
            UiLanguageClearOverride();
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(*(const FrameMsgNotify *)msg);
        break;
    case FRAME_MSG_LAYOUT:
        OnLayout(hdr.frameId);
        break;
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code == TIMER_RATING)
            OnRatingTimer(hdr.frameId);
        else if (((const FrameMsgTimer *)msg)->code == TIMER_PLAY_TIME)
            OnPlayTime();
        break;
    case FRAME_MSG_UPDATE:
        OnUpdate(*(const FrameMsgUpdate *)msg);
        break;
    case FRAME_MSG_SCREEN_SIZE:
        OnScreenSize();
        break;
    default:
        // The frame messages the root subscribes to have their own cases above. What falls into
        // the UI range ends in OnUiMessage and does not reach the base proc.
        if (hdr.msgId >= FRAME_MSG_UI && hdr.msgId < FRAME_MSG_STORE)
            return OnUiMessage(hdr.frameId, hdr.msgId, msg, out);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

FrameId UiTestGetRoot() {
    return s_root;
}
