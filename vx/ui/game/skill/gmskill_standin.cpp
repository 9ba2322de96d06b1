// Stand-ins of the game's skill interface (see gmskill_standin.h).
#include "vx/ui/game/skill/gmskill_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/text/text.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictlbase.h"

namespace {
namespace skill_standin {

constexpr u32 COLOR_HOVER = 0x30FFF0D0;
constexpr u32 COLOR_SELECTED = 0x60FFD080;

class Selection : public UiCtlBase {
public:
    static bool OwnsMessage(u32 msgId) {
        return msgId == GM_CTL_SELECTION_MSG_HOVER || msgId == GM_CTL_SELECTION_MSG_SELECTED ||
               msgId == GM_CTL_SELECTION_MSG_GET_SELECTED;
    }
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == GM_CTL_SELECTION_MSG_GET_SELECTED) {
            if (out)
                *(u32 *)out = m_selected ? 1 : 0;
            return 0;
        }
        if (hdr.msgId == GM_CTL_SELECTION_MSG_HOVER)
            m_hover = msg && *(const u32 *)msg;
        else
            m_selected = FrameMsgValue(msg) != 0;
        FrameClearContent(m_frameId);
        return 0;
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        if (!(paint->layers & (1u << FRAME_LAYER_BACKGROUND)) || !(m_selected || m_hover))
            return;
        const float rect[4] = {0, 0, paint->width, paint->height};
        if (HGrMaterial fill = GrBuildColorMaterialEx(m_selected ? COLOR_SELECTED : COLOR_HOVER, 0x3E0, 0)) {
            FrameAddTexture(m_frameId, rect, fill, MathVec2{1, 1}, MathVec2{0, 0}, FRAME_LAYER_BACKGROUND, nullptr);
            GrMaterialRelease(fill);
        }
    }

    bool m_hover;
    bool m_selected;
};

} // namespace skill_standin
} // namespace

int GmCtlSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<skill_standin::Selection>(hdr, msg, out);
}

bool GmCtlSelectionIsSelected(FrameId frameId) {
    if (!FrameHasClass(frameId, GmCtlSelectionProc))
        AssertFail("FrameHasClass(frameId, GmCtlSelectionProc)", __FILE__, __LINE__);
    u32 selected = 0;
    FrameSendMessage(frameId, GM_CTL_SELECTION_MSG_GET_SELECTED, nullptr, &selected);
    return selected != 0;
}

void SkillListContextNotify(u32 agent, u32 attribute) {
    char line[64];
    std::snprintf(line, sizeof(line), "SkillListContextNotify %u %u", agent, attribute);
    CallTraceNote(line);
}

void SkillListContextSyncAgent(const PartyHero &hero) {
    char line[64];
    std::snprintf(line, sizeof(line), "SkillListContextSyncAgent %u %u", hero.agentId, hero.ownerId);
    CallTraceNote(line);
}

// Notes the agents whose attributes the contexts would take: the
// controlled character, then each hero.
void SkillListContextSyncAgents() {
    char line[256];
    int used = std::snprintf(line, sizeof(line), "SkillListContextSyncAgents %u", CharCliAgentGetControlled());
    u32 cursor = 0;
    while (const CharHeroActive *hero = CharCliEnumHeroes(&cursor)) {
        if (used < 0 || (size_t)used >= sizeof(line))
            break;
        used += std::snprintf(line + used, sizeof(line) - (size_t)used, " %u", hero->agent);
    }
    CallTraceNote(line);
}

void SkillListContextResetAll() {
    CallTraceNote("SkillListContextResetAll");
}
