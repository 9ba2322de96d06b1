// The mission status (see gmmissionstatus.h).
#include "vx/ui/game/gmmissionstatus.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionmap.h"
#include "vx/mission/missiontourn.h"
#include "vx/party/partycli.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/game/party/party_standin.h"

namespace gm_mission_status {

constexpr u32 LINE_STYLES = 0x300, SCORE_STYLES = 0x300;
constexpr u32 TEXT_STYLES = 0x4300, CLOCK_STYLES = 0x80300, BUTTON_STYLES = 0x20300;
constexpr u32 TEXT_FONT_FLAGS = 8;
constexpr u32 TEXT_CHOOSE = 1210, TEXT_LEAVE = 24, TEXT_TOURN = 63139;
constexpr u32 TEXT_LEADER = 59834, TEXT_NO_NAME = 3;
constexpr u32 RED_PANEL = 0x40FF0000;
// Map type 4 keeps the leader's leave button off the game clock.
constexpr u32 MAP_TYPE_NO_LEAVE = 4;
constexpr float TEXT_MAX_WIDTH = 300, LINE_GAP = 4, BUTTON_MIN_WIDTH = 100;
constexpr float PANEL_GAP = 10, SIDE_GAP = 5;
constexpr u32 TIMER_CLOCK = 0;
// The plain skin's insets {left, bottom, right, top}.
constexpr float PLAIN_INSETS[4] = {7, 9, 7, 9};
// The waiting line's payload flags and the line flags each gives.
constexpr u32 WAIT_RED_CHOOSE = 0x1, WAIT_LEAVE = 0x2, WAIT_TOURN = 0x4;

// The state behind one line frame. It is allocated when the frame is created, kept in the frame's
// param slot and freed when the frame is destroyed. SetRecord fills it, UpdateClock moves its time
// on, and RebuildButtons and OnButton read its flags and extra.
struct Line {
    FrameId frame;
    u32 flags;
    // An opaque value from the record, sent back as the payload when the choose or tournament
    // button is clicked. OnWait puts the notice's tournament here; the other makers pass 0.
    u32 extra;
    u32 timerType;
    // Set once UiCtlTipProc has been subclassed onto the frame, so that a later record does not
    // stack the skin a second time. It is not reset while the line lives, and it also decides who
    // answers the prepaint and margin messages.
    bool tipSkin;
    // Seconds with their fraction. Ticks shorter than a second add up here, while the label shows
    // the rounded value in shownSeconds.
    double time;
    // The whole seconds last sent to the clock label. UpdateClock compares against it to leave the
    // label alone while the visible figure stays the same.
    u32 shownSeconds;
};

// Gives null when the frame has no param slot, and also while the slot is empty, before creation
// or after destruction. The line's proc then hands the message to the base proc.
Line *LineOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (Line *)*hdr.param : nullptr;
}

// Rounds to the nearest second, halves upwards: 29.5 gives 30 and 29.4 gives 29. Zero and negative
// times give 0, so the cast to unsigned never sees a negative number.
u32 WholeSeconds(double time) {
    return time > 0 ? (u32)std::lround(time) : 0;
}

// --- Line ------------------------------------------------------------------------------

void CreateButton(FrameId line, i32 code, u32 textId) {
    FrameCreate(line, BUTTON_STYLES, code, UiCtlBtnProc, (void *)TextEncodeId(textId), nullptr);
}

// Makes the buttons match line.flags by removing all three and creating the wanted ones again. A
// button's state does not survive this, so enabling and flashing are set anew here. Callers must
// store the new flags in the line first.
void RebuildButtons(const Line &line) {
    for (i32 code : {GM_MISSION_LINE_BUTTON_CHOOSE, GM_MISSION_LINE_BUTTON_LEAVE, GM_MISSION_LINE_BUTTON_TOURN}) {
        if (const FrameId button = FrameGetChild(line.frame, code))
            FrameDestroy(button);
    }
    if (line.flags & GM_MISSION_LINE_TOURN) {
        CreateButton(line.frame, GM_MISSION_LINE_BUTTON_TOURN, TEXT_TOURN);
        // Stays 0 when nothing answers the broadcast, which leaves the button enabled. Later
        // changes arrive at the line as UI_MSG_AUTO_TOURN_BUSY.
        u32 busy = 0;
        FrameBroadcast(UI_MSG_QUERY_AUTO_TOURN_BUSY, nullptr, &busy);
        FrameEnable(FrameGetChild(line.frame, GM_MISSION_LINE_BUTTON_TOURN), busy == 0);
    }
    if (line.flags & GM_MISSION_LINE_CHOOSE) {
        CreateButton(line.frame, GM_MISSION_LINE_BUTTON_CHOOSE, TEXT_CHOOSE);
        if (line.flags & GM_MISSION_LINE_FLASH) {
            const float period = 0.5f;
            FrameSendMessage(FrameGetChild(line.frame, GM_MISSION_LINE_BUTTON_CHOOSE), CTLBTN_MSG_FLASH,
                             (void *)&period, nullptr);
        }
    }
    if (line.flags & GM_MISSION_LINE_LEAVE)
        CreateButton(line.frame, GM_MISSION_LINE_BUTTON_LEAVE, TEXT_LEAVE);
    FrameInvalidateSize(line.frame);
}

// Brings the clock's time on by `elapsed` seconds and shows it when its
// whole second changed (or when forced); a countdown's button 0 flashes in
// its last 30 seconds.
void UpdateClock(Line *line, bool forced, double elapsed) {
    switch (line->timerType) {
    case TIMER_TYPE_COUNTDOWN:
        // Stops at 0 when the tick is longer than the time left; 0.1 seconds left and a tick of
        // 0.25 give 0, not a negative time.
        line->time = line->time > elapsed ? line->time - elapsed : 0;
        break;
    case TIMER_TYPE_COUNT_UP:
        line->time += elapsed;
        break;
    // The game clock is read afresh each time and elapsed is ignored, so this line cannot drift
    // from the mission's clock. 83500 ms becomes 83.5 seconds.
    case TIMER_TYPE_GAME_CLOCK: {
        u32 ms = 0;
        MissionCliClockGetTime(&ms);
        line->time = ms / 1000.0;
        break;
    }
    // A line without a running clock leaves here, before the timer is set at the end, so it gets
    // no further ticks.
    default:
        return;
    }
    const u32 seconds = WholeSeconds(line->time);
    if (seconds != line->shownSeconds || forced) {
        line->shownSeconds = seconds;
        // The flash flag follows the rounded seconds. With the threshold at 30, a countdown going
        // from 30.6 to 30.4 changes from 31 to 30, gains the flag and has its buttons rebuilt.
        if (line->timerType == TIMER_TYPE_COUNTDOWN && (line->flags & GM_MISSION_LINE_CHOOSE)) {
            const u32 flags = seconds > GM_MISSION_LINE_FLASH_SECONDS ? line->flags & ~GM_MISSION_LINE_FLASH
                                                                     : line->flags | GM_MISSION_LINE_FLASH;
            // Rebuilding on every second would recreate the buttons and restart the flash each
            // time, so it is done just when the flag flips.
            if (flags != line->flags) {
                line->flags = flags;
                RebuildButtons(*line);
            }
        }
        FrameSendMessage(FrameGetChild(line->frame, GM_MISSION_LINE_CLOCK), CTLTEXT_MSG_SET_CODED_TEXT,
                         (void *)ConstTimeFormatDuration(seconds), nullptr);
    }
    // Set after every update, so the ticks go on even when the label did not change and after a
    // countdown has reached 0.
    FrameSetTimer(line->frame, TIMER_CLOCK, GM_MISSION_LINE_CLOCK_PERIOD);
}

// Creates, updates or removes the label under `code` to match the text. Null or empty text
// destroys the label, and Stack then gives it no room. An existing label is reused, so the font
// flags are sent once, at its creation.
void SetText(FrameId line, i32 code, u32 styles, const char16_t *text) {
    FrameId label = FrameGetChild(line, code);
    if (!text || !*text) {
        if (label)
            FrameDestroy(label);
        return;
    }
    if (!label) {
        label = FrameCreate(line, styles, code, CtlTextProc, nullptr, nullptr);
        FrameSendMessage(label, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)TEXT_FONT_FLAGS, nullptr);
    }
    FrameSendMessage(label, CTLTEXT_MSG_SET_CODED_TEXT, (void *)text, nullptr);
}

// Applies a whole record to the line: flags, skin, clock, text and buttons. The record is checked
// before anything is written, so a rejected one leaves the line as it was.
void SetRecord(Line *line, const GmMissionLineRecord &record) {
    // Seconds need a timer type, and a countdown needs seconds. So 30 seconds with TIMER_TYPE_NONE
    // is refused, as is a countdown of 0, while a count-up of 0 passes.
    if (record.timerType >= TIMER_TYPES || (record.clockSeconds && record.timerType == TIMER_TYPE_NONE) ||
        (record.timerType == TIMER_TYPE_COUNTDOWN && !record.clockSeconds)) {
        LOG_MSG_ONCE(2, "Mission status: a line of %u seconds with timer type %u; ignored", record.clockSeconds,
                     record.timerType);
        return;
    }
    line->flags = record.flags;
    line->extra = record.extra;
    if ((record.flags & GM_MISSION_LINE_TIP) && !line->tipSkin) {
        FrameSubclass(line->frame, UiCtlTipProc, 0);
        line->tipSkin = true;
    }
    // The colour is sent for a line that is not red too, as 0, so a line given a second record
    // does not keep the red of the first.
    if (record.flags & GM_MISSION_LINE_TIP)
        FrameSendMessage(line->frame, UICTL_MSG_SET_COLOR,
                         (void *)(unsigned_ptr)((record.flags & GM_MISSION_LINE_RED) ? RED_PANEL : 0), nullptr);
    FrameInvalidateLayout(line->frame);
    // Stops the ticks of the former clock before the type changes. UpdateClock sets the timer
    // again if the new record has a clock.
    FrameKillTimer(line->frame, TIMER_CLOCK);
    line->timerType = record.timerType;
    // A countdown starts from the record's seconds. A count-up starts from 0, and the game clock
    // overwrites the 0 in the update below.
    line->time = record.timerType == TIMER_TYPE_COUNTDOWN ? (double)record.clockSeconds : 0;
    if (record.timerType != TIMER_TYPE_NONE) {
        if (!FrameGetChild(line->frame, GM_MISSION_LINE_CLOCK)) {
            const FrameId clock = FrameCreate(line->frame, CLOCK_STYLES, GM_MISSION_LINE_CLOCK, CtlTextProc, nullptr,
                                              nullptr);
            FrameSendMessage(clock, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)TEXT_FONT_FLAGS, nullptr);
        }
        // Forced because a new label has no text yet and shownSeconds may already equal the new
        // value: a fresh line holds 0, and so does a count-up at its start. No time has passed, so
        // elapsed is 0.
        UpdateClock(line, true, 0);
    } else if (const FrameId clock = FrameGetChild(line->frame, GM_MISSION_LINE_CLOCK)) {
        FrameDestroy(clock);
    }
    SetText(line->frame, GM_MISSION_LINE_TEXT, TEXT_STYLES, record.text);
    // Comes after UpdateClock, which may have changed the flash flag. A countdown set to 20
    // seconds with a choose button gets the flag there, and the button built here flashes at once.
    RebuildButtons(*line);
}

// Clicks arrive here from the line's notify message, with the child's code telling the button.
// Choose and tournament broadcast the line's extra and leave the action to whoever subscribes.
void OnButton(Line *line, i32 code) {
    switch (code) {
    case GM_MISSION_LINE_BUTTON_CHOOSE: {
        u32 payload[1] = {line->extra};
        FrameBroadcast(UI_MSG_MISSION_CHOSEN, payload, nullptr);
        break;
    }
    case GM_MISSION_LINE_BUTTON_LEAVE:
        // Disabled before the request goes out, so a second click does not ask to leave the battle
        // again.
        FrameEnable(FrameGetChild(line->frame, GM_MISSION_LINE_BUTTON_LEAVE), 0);
        PartyCliLeaveBattle();
        break;
    case GM_MISSION_LINE_BUTTON_TOURN: {
        u32 payload[1] = {line->extra};
        FrameBroadcast(UI_MSG_SHOW_AUTO_TOURN, payload, nullptr);
        break;
    }
    default:
        break;
    }
}

// Places the children from the top down, each centred: the text, the
// clock, then buttons 2, 0 and 1; with `place` false only measures.
MathVec2 Stack(FrameId line, float width, float height, bool place) {
    MathVec2 used = {0, 0};
    // Heights count upwards from the bottom edge, so stacking from the top starts at the full
    // height and subtracts.
    float top = height;
    const i32 order[] = {GM_MISSION_LINE_TEXT, GM_MISSION_LINE_CLOCK, GM_MISSION_LINE_BUTTON_TOURN,
                         GM_MISSION_LINE_BUTTON_CHOOSE, GM_MISSION_LINE_BUTTON_LEAVE};
    for (i32 code : order) {
        const FrameId child = FrameGetChild(line, code);
        if (!child)
            continue;
        MathVec2 size;
        FrameMeasureUnconstrained(&size, child);
        // A text wider than 300 is measured again with that width as its limit, so it wraps and
        // its height grows. The width is then fixed at 300, whatever the second measure gave.
        if (code == GM_MISSION_LINE_TEXT && size.x > TEXT_MAX_WIDTH) {
            FrameMeasure(&size, child, {TEXT_MAX_WIDTH, 0});
            size.x = TEXT_MAX_WIDTH;
        }
        // The button codes 0 to 2 lie at or below this bound, so a button measured 60 wide is
        // widened to 100 and a wider one keeps its size.
        if (code <= GM_MISSION_LINE_BUTTON_TOURN && size.x < BUTTON_MIN_WIDTH)
            size.x = BUTTON_MIN_WIDTH;
        if (place)
            FrameSetRect(child, {(width - size.x) / 2, top - size.y}, size);
        // Codes from the clock's up get a gap of 4 beneath them and the ones below it get none.
        // The gap counts in both `top` and `used`, which keeps the measured height equal to the
        // room the layout takes.
        const float gap = code >= GM_MISSION_LINE_CLOCK ? LINE_GAP : 0;
        top -= size.y + gap;
        used.y += size.y + gap;
        if (size.x > used.x)
            used.x = size.x;
    }
    return used;
}

void LineCreate(const FrameMsgHdr &hdr) {
    // A filled slot would mean a second creation, and the Line already there would be lost.
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    // Zeroed memory gives the line no flags, no skin and 0 shown seconds until its first record
    // comes.
    Line *line = (Line *)MEM_ALLOC(sizeof(Line), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)line;
    line->frame = hdr.frameId;
    FrameSubscribe(hdr.frameId, UI_MSG_AUTO_TOURN_BUSY);
}

// --- Panel -----------------------------------------------------------------------------

bool LinesHideScore(FrameId panel) {
    return FrameGetChild(panel, GM_MISSION_STATUS_REDIRECT) || FrameGetChild(panel, GM_MISSION_STATUS_WAIT);
}

// To be called after a line has been added or removed: the score's visibility depends on which
// lines exist, and both the panel's size and its layout depend on that visibility.
void LinesChanged(FrameId panel) {
    if (const FrameId score = FrameGetChild(panel, GM_MISSION_STATUS_SCORE))
        FrameShow(score, !LinesHideScore(panel));
    FrameInvalidateSize(panel);
    FrameInvalidateLayout(panel);
}

void DestroyLine(FrameId panel, i32 code) {
    if (const FrameId line = FrameGetChild(panel, code)) {
        FrameDestroy(line);
        LinesChanged(panel);
    }
}

// A line's text from the server: none when it is no coded text (logged).
const char16_t *ServerText(const char16_t *text) {
    if (text && *text && !TextValidateCoded(text)) {
        LOG_MSG_ONCE(2, "Mission status: a line's text is no coded text; shown without");
        return nullptr;
    }
    return text;
}

// Puts a new line under `code`, replacing the one there. The fresh frame starts from a zeroed
// Line, so no colour, timer or button of the old line carries over. The line's contents travel in
// one record message, after which the panel is arranged again.
void MakeLine(FrameId panel, i32 code, const char16_t *text, u32 seconds, u32 timerType, u32 flags, u32 extra) {
    if (const FrameId old = FrameGetChild(panel, code))
        FrameDestroy(old);
    const FrameId line = FrameCreate(panel, LINE_STYLES, code, GmMissionStatusLineProc, nullptr, nullptr);
    const GmMissionLineRecord record = {seconds, 0, flags | GM_MISSION_LINE_TIP, text, timerType, extra};
    FrameSendMessage(line, GM_MISSION_LINE_MSG_SET, (void *)&record, nullptr);
    LinesChanged(panel);
}

// The leader's name for the other members of a locked party.
void LeaderLine(FrameId panel, u32 locked) {
    if (PartyCliIsLeader())
        return;
    if (!locked) {
        DestroyLine(panel, GM_MISSION_STATUS_REDIRECT);
        return;
    }
    const u32 party = PartyCliGetPartyId();
    // Player 0 of the party is taken as the leader. Without a party, a player or a name, the line
    // falls back to a fixed text instead of staying away.
    const PartyPlayer *leader = party ? PartyCliGetPlayer(party, 0) : nullptr;
    const char16_t *name = leader ? CharCliPlayerGetName(leader->playerId) : nullptr;
    const char16_t *text = name && *name ? TextEncodeIdParams(TEXT_LEADER, TEXT_PARAM_STR1, name, 0)
                                         : TextEncodeId(TEXT_NO_NAME);
    MakeLine(panel, GM_MISSION_STATUS_REDIRECT, text, 0, TIMER_TYPE_NONE, GM_MISSION_LINE_LEADER, 0);
}

void OnClockSet(FrameId panel, const UiClockChanged &clock) {
    u32 flags = clock.flag0 ? (u32)GM_MISSION_LINE_TIP : 0u;
    // The leave button needs all of these: the outpost map, a map type other than 4, a party
    // battle state, and the player being the party's leader.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && MissionCliGetMapType() != MAP_TYPE_NO_LEAVE &&
        PartyCliGetBattleState() && PartyCliIsLeader())
        flags |= GM_MISSION_LINE_LEAVE;
    // With flag1 set the line shows its caption alone; otherwise the game clock runs beneath it.
    MakeLine(panel, GM_MISSION_STATUS_CLOCK, ServerText(clock.caption), 0, clock.flag1 ? TIMER_TYPE_NONE : TIMER_TYPE_GAME_CLOCK,
             flags, 0);
}

// An empty notice clears the slot. Otherwise a value of 0 gives a line without a clock, since
// SetRecord refuses a countdown of 0, and any other value becomes the countdown's seconds.
void OnRedirect(FrameId panel, const PartyUiNotice &notice) {
    if (!notice.notice || !*notice.notice) {
        DestroyLine(panel, GM_MISSION_STATUS_REDIRECT);
        return;
    }
    MakeLine(panel, GM_MISSION_STATUS_REDIRECT, ServerText(notice.notice), notice.value,
             notice.value ? TIMER_TYPE_COUNTDOWN : TIMER_TYPE_NONE, notice.flag ? (u32)GM_MISSION_LINE_LEAVE : 0u, 0);
}

// The tournament's waiting line: its action word carries the line's flags.
void OnWait(FrameId panel, const MissionTournNotice &notice) {
    if (!notice.text || !*notice.text) {
        DestroyLine(panel, GM_MISSION_STATUS_WAIT);
        return;
    }
    // The bits combine: an action of 5 gives a red line with the choose and the tournament
    // buttons, and 2 gives a leave button alone.
    u32 flags = 0;
    if (notice.action & WAIT_RED_CHOOSE)
        flags |= GM_MISSION_LINE_RED | GM_MISSION_LINE_CHOOSE;
    if (notice.action & WAIT_LEAVE)
        flags |= GM_MISSION_LINE_LEAVE;
    if (notice.action & WAIT_TOURN)
        flags |= GM_MISSION_LINE_TOURN;
    // The tournament travels as the line's extra and comes back in the broadcast when choose or
    // tournament is clicked.
    MakeLine(panel, GM_MISSION_STATUS_WAIT, ServerText(notice.text), notice.remaining,
             notice.remaining ? TIMER_TYPE_COUNTDOWN : TIMER_TYPE_NONE, flags, notice.tournament);
}

// A missing frame measures 0 by 0, so PanelArrange can ask for the score box's size without
// checking that it exists.
MathVec2 Measured(FrameId frame) {
    MathVec2 size = {0, 0};
    if (frame)
        FrameMeasureUnconstrained(&size, frame);
    return size;
}

// The lines side by side at the top when the score box is wide, otherwise
// stacked; a shown score box centred below them. With `place` false only
// measures.
MathVec2 PanelArrange(FrameId panel, float w, float h, bool place) {
    const FrameId score = FrameGetChild(panel, GM_MISSION_STATUS_SCORE);
    const bool scoreShown = score && FrameIsShown(score);
    const MathVec2 scoreSize = Measured(score);
    const FrameId lines[3] = {FrameGetChild(panel, GM_MISSION_STATUS_REDIRECT),
                              FrameGetChild(panel, GM_MISSION_STATUS_WAIT),
                              FrameGetChild(panel, GM_MISSION_STATUS_CLOCK)};
    MathVec2 used = {0, 0};
    float band = 0;
    // The box's shape is tested even while it is hidden; being hidden just keeps it from taking
    // room below. Without a box both sizes are 0, and the lines are stacked.
    if (scoreSize.x > scoreSize.y) {
        u32 count = 0;
        for (FrameId line : lines)
            count += line != 0;
        float tallest = 0;
        for (u32 i = 0; i < 3; ++i) {
            if (!lines[i])
                continue;
            const MathVec2 size = Measured(lines[i]);
            tallest = size.y > tallest ? size.y : tallest;
            used.x += size.x + (used.x > 0 ? PANEL_GAP : 0);
            float x = (w - size.x) / 2;
            if (count > 1) {
                // The redirect line goes left, and the waiting line takes that side when there is
                // no redirect line.
                const bool left = i == 0 || (i == 1 && !lines[0]);
                x = left ? w / 2 - SIDE_GAP - size.x : w / 2 + SIDE_GAP;
            }
            if (place)
                FrameSetRect(lines[i], {x, h - size.y}, size);
        }
        used.y = tallest;
        band = count ? tallest + PANEL_GAP : 0;
    } else {
        float top = h;
        for (FrameId line : lines) {
            if (!line)
                continue;
            const MathVec2 size = Measured(line);
            if (place)
                FrameSetRect(line, {(w - size.x) / 2, top - size.y}, size);
            top -= size.y + PANEL_GAP;
            used.y += size.y + (used.y > 0 ? PANEL_GAP : 0);
            used.x = size.x > used.x ? size.x : used.x;
        }
        band = h - top;
    }
    if (scoreShown) {
        if (place)
            FrameSetRect(score, {(w - scoreSize.x) / 2, h - band - scoreSize.y}, scoreSize);
        // Adds the gap between lines and score that the band already holds. Lines using 80 and a
        // score 50 high give 140, the same as the band of 90 plus 50.
        used.y += scoreSize.y + PANEL_GAP;
        used.x = scoreSize.x > used.x ? scoreSize.x : used.x;
    }
    return used;
}

void PanelCreate(FrameId panel) {
    FrameSetMouseFlags(panel, 0, 0xFFFFFFFF);
    // The score box lives as long as the panel and is shown or hidden by LinesChanged, while the
    // lines are created and destroyed as messages come.
    FrameCreate(panel, SCORE_STYLES, GM_MISSION_STATUS_SCORE, GmMatchScoreBoxProc, nullptr, u"ScoreBox");
    for (u32 id : {(u32)UI_MSG_CLOCK_REMOVED, (u32)UI_MSG_CLOCK_CHANGED, (u32)UI_MSG_PARTY_LOCK_CHANGED,
                   (u32)UI_MSG_PARTY_NOTICE,
                   (u32)UI_MSG_OPEN_PARTY_BATTLE, (u32)UI_MSG_TOURN_NOTICE})
        FrameSubscribe(panel, id);
}

} // namespace gm_mission_status

// The panel keeps no state of its own: which lines exist is read from its children. A message from
// the clock, party or tournament makes or destroys the line in its slot, LinesChanged then
// invalidates the panel, and the layout message places what is there.
int GmMissionStatusProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_mission_status;
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_CREATE:
        PanelCreate(hdr.frameId);
        return 0;
    case UI_MSG_CLOCK_REMOVED:
        DestroyLine(hdr.frameId, GM_MISSION_STATUS_CLOCK);
        return 1;
    case UI_MSG_CLOCK_CHANGED:
        OnClockSet(hdr.frameId, *(const UiClockChanged *)msg);
        return 1;
    case UI_MSG_PARTY_LOCK_CHANGED:
    case GM_MISSION_STATUS_MSG_LEADER:
        // The two messages carry the lock differently: the party's points to the value, while the
        // direct one holds the value in the message pointer itself.
        LeaderLine(hdr.frameId, hdr.msgId == GM_MISSION_STATUS_MSG_LEADER ? FrameMsgValue(msg) : *(const u32 *)msg);
        return 1;
    case UI_MSG_PARTY_NOTICE:
        OnRedirect(hdr.frameId, *(const PartyUiNotice *)msg);
        return 1;
    case UI_MSG_OPEN_PARTY_BATTLE:
        // A zero value ends the notice in the redirect slot. If the server still holds the party
        // locked, the leader's line takes the slot again; it has to be rebuilt because the notice
        // had replaced it.
        if (*(const u32 *)msg == 0) {
            DestroyLine(hdr.frameId, GM_MISSION_STATUS_REDIRECT);
            if (PartyCliIsServerLocked())
                LeaderLine(hdr.frameId, 1);
        }
        return 1;
    case UI_MSG_TOURN_NOTICE:
        OnWait(hdr.frameId, *(const MissionTournNotice *)msg);
        return 1;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        PanelArrange(hdr.frameId, layout.clientWidth, layout.clientHeight, true);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 used = PanelArrange(hdr.frameId, measure.availWidth, measure.availHeight, false);
        // Reports at least the space on offer, so the panel fills its area and the lines are
        // centred across all of it. It grows beyond that when the children need more.
        measure.size[0] = used.x > measure.availWidth ? used.x : measure.availWidth;
        measure.size[1] = used.y > measure.availHeight ? used.y : measure.availHeight;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

// Creation is handled before the lookup because the Line does not exist yet. Every other message
// needs it and goes to the base proc without it. Cases that break also reach the base proc, so
// skin and frame handling still run after the line's own part.
int GmMissionStatusLineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_mission_status;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        LineCreate(hdr);
        return 0;
    }
    Line *line = LineOf(hdr);
    if (!line)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        if (!line->tipSkin)
            return 0; // the plain skin draws nothing behind the line
        break;
    case FRAME_MSG_DESTROY:
        // The slot is cleared with the free, so a message arriving later in the destruction finds
        // no Line and goes to the base proc instead of reading freed memory.
        MEM_FREE(line);
        *hdr.param = 0;
        break;
    case GM_MISSION_LINE_MSG_SET:
        SetRecord(line, *(const GmMissionLineRecord *)msg);
        return 1;
    case GM_MISSION_LINE_MSG_GET_STATE:
        *(GmMissionLineState *)out = {line->flags, line->timerType, line->shownSeconds, line->extra};
        return 1;
    case FRAME_MSG_TIMER: {
        const FrameMsgTimer &timer = *(const FrameMsgTimer *)msg;
        if (timer.code == TIMER_CLOCK)
            UpdateClock(line, false, timer.seconds);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.notifyId == CTLBTN_NOTIFY_CLICKED)
            OnButton(line, notify.childCode);
        break;
    }
    case UI_MSG_AUTO_TOURN_BUSY:
        // A line without the tournament button has nothing to update; if the button is built
        // later, RebuildButtons asks for the state itself.
        if (const FrameId button = FrameGetChild(hdr.frameId, GM_MISSION_LINE_BUTTON_TOURN))
            FrameEnable(button, FrameMsgValue(msg) == 0);
        return 1;
    case FRAME_MSG_QUERY_MARGINS:
        // With the tip skin on, the margins are left to the base procs, where the skin can answer.
        // The plain insets are for a line without it.
        if (line->tipSkin)
            break;
        *(MathRect *)out = MathRect{PLAIN_INSETS[0], PLAIN_INSETS[1], PLAIN_INSETS[2], PLAIN_INSETS[3]};
        return 1;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        Stack(hdr.frameId, layout.clientWidth, layout.clientHeight, true);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 used = Stack(hdr.frameId, measure.availWidth, measure.availHeight, false);
        // Unlike the panel, a line reports just what its children use, so PanelArrange can set
        // lines next to each other or beneath one another.
        measure.size[0] = used.x;
        measure.size[1] = used.y;
        return 1;
    }
    default:
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}
