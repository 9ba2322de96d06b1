// The skill warm-up bar (see gmskwarmup.h).
#include "vx/ui/game/gmskwarmup.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "vx/agentview/avcharaction.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/ui/game/controls/gmctlskprogress.h"

// The bar's own parts, named apart from the other HUD frames' (the frames
// are built in batches).
namespace skill_warmup {

constexpr int LOG_WARNING = 2;

// One record per bar frame: Create allocates it into *hdr.param, GmSkillWarmupProc reads it from
// there for later messages, and the destroy message deletes it. The entries are child frames and
// are not listed here; newest is the one link to them.
struct Warmup {
    FrameId frameId;
    u32 newest; // the code of the newest entry (or of the last one ended)
    // Rises by one with each entry made, so a later activation covers one still running or fading;
    // it does not go back down when entries end.
    i32 layer;
};

// The term code itself is left out: after 0x1FFFFFE the sum reaches 0x1FFFFFF and the code goes
// back to 0x1000000. The notify case of GmSkillWarmupProc accepts the same range.
u32 Next(u32 code) {
    return code + 1 >= GM_SKILL_WARMUP_ENTRY_TERM ? GM_SKILL_WARMUP_ENTRY_FIRST : code + 1;
}

void Create(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr) new Warmup{hdr.frameId, GM_SKILL_WARMUP_ENTRY_FIRST, 0};
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    for (u32 id : {UI_MSG_SKILL_FINISHED, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_ACTIVATED})
        FrameSubscribe(hdr.frameId, id);
}

// The code advances before the entry is created, so an entry still running under the old code
// keeps its own bar. From then on an end message reaches the new entry, and the older one leaves
// when its bar reports itself full.
void OnActivated(Warmup *w, const CharSkillMsg &use) {
    // The negated comparison refuses a NaN length too; exactly 1.5 seconds is shown. The length is
    // tested before the skill, so a short activation of a bad skill is dropped without a log line.
    if (!(use.impact >= GM_SKILL_WARMUP_MIN_SECONDS))
        return;
    if (!use.skill || use.skill >= CONST_SKILLS) {
        LOG_MSG_ONCE(LOG_WARNING, "Skill warm-up: activation of skill %u, not a skill of the game; ignored",
                     use.skill);
        return;
    }
    w->newest = Next(w->newest);
    const FrameId entry = FrameCreate(w->frameId, GM_SKILL_WARMUP_ENTRY_STYLES, (i32)w->newest, GmCtlSkProgressProc,
                                      nullptr, nullptr);
    FrameSendMessage(entry, GM_SKILL_PROGRESS_MSG_SET_SKILL, (void *)(unsigned_ptr)use.skill, nullptr);
    float seconds = use.impact;
    FrameSendMessage(entry, GM_SKILL_PROGRESS_MSG_START, &seconds, nullptr);
    FrameSetLayer(entry, w->layer++);
    FrameFade(entry, 0, 1, GM_SKILL_WARMUP_FADE_IN, FRAME_FADE_FROM_SOURCE);
    FrameInvalidateLayout(w->frameId);
}

// The newest entry, when it still exists, ends as finished or interrupted
// and fades out; the next activation takes the next code.
void OnEnded(Warmup *w, bool interrupted) {
    // No child under this code is a normal case: nothing was activated yet, or the bar filled and
    // its fade already destroyed it.
    if (const FrameId entry = FrameGetChild(w->frameId, (i32)w->newest)) {
        FrameSendMessage(entry, interrupted ? GM_SKILL_PROGRESS_MSG_INTERRUPTED : GM_SKILL_PROGRESS_MSG_FINISHED,
                         nullptr, nullptr);
        FrameFade(entry, 1, 0, interrupted ? GM_SKILL_WARMUP_FADE_INTERRUPTED : GM_SKILL_WARMUP_FADE_FINISHED,
                  FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
    }
    // Moving on keeps a second end message from reaching an entry that has already ended. With an
    // entry at 0x1000001, its end sets 0x1000002, and the next activation steps once more and uses
    // 0x1000003.
    w->newest = Next(w->newest);
}

void OnSkillMessage(Warmup *w, u32 msgId, const void *msg) {
    // The first word of all three messages is read as the agent's id, so other agents' uses stop
    // here; the whole CharSkillMsg is read for activations alone.
    const u32 *words = (const u32 *)msg;
    if (words[0] != CharCliAgentGetControlled())
        return;
    if (msgId == UI_MSG_SKILL_ACTIVATED)
        OnActivated(w, *(const CharSkillMsg *)msg);
    else
        OnEnded(w, msgId == UI_MSG_SKILL_INTERRUPTED);
}

// Every entry fills the bar's frame; the newest lies on top.
void Layout(const Warmup &w, const FrameMsgLayout &layout) {
    for (FrameId c = FrameGetRelative(w.frameId, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(w.frameId, FRAME_RELATION_NEXT_SIBLING, c))
        FrameSetRectEx(c, {0, 0}, {layout.clientWidth, layout.clientHeight}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

} // namespace skill_warmup

int GmSkillWarmupProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace skill_warmup;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        Create(hdr);
        return 0;
    }
    Warmup *w = hdr.param ? (Warmup *)*hdr.param : nullptr;
    if (!w)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // The zeroed slot sends anything that still arrives to FrameDefProc, which also gets the
        // destroy message itself.
        delete w;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0; // the entries are the look
    case FRAME_MSG_LAYOUT:
        Layout(*w, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = measure.availWidth;
        // The least height is applied last and wins over the space offered: width 400 gives 32,
        // width 200 gives 16 and is raised to 20, and an available height of 12 still gives 20.
        measure.size[1] = std::fmax(std::fmin(measure.availWidth * GM_SKILL_WARMUP_HEIGHT_SHARE, measure.availHeight),
                                    GM_SKILL_WARMUP_MIN_HEIGHT);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        // A bar that filled before its end came fades out.
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // newest stays as it is, so an end message that arrives during this fade still finds the
        // entry in OnEnded.
        const u32 code = (u32)notify.childCode;
        if (notify.notifyId == GM_SKILL_PROGRESS_NOTIFY_FILLED && code >= GM_SKILL_WARMUP_ENTRY_FIRST &&
            code < GM_SKILL_WARMUP_ENTRY_TERM)
            FrameFade(notify.childId, 1, 0, GM_SKILL_WARMUP_FADE_FINISHED, FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
        return 0;
    }
    case UI_MSG_SKILL_FINISHED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_ACTIVATED:
        OnSkillMessage(w, hdr.msgId, msg);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
