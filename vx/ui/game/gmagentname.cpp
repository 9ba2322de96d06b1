/*
 * Shows an agent or a player as two text children, the profession text at the left and the name
 * after it. Messages store an agent id, and sometimes a player id, in the control, and the refresh
 * methods read the current data from the client modules and write it into the texts. Subscribed UI
 * messages run the same refresh methods when they concern the stored agent. A freeze flag stops
 * those methods, and lifting it refreshes both texts to catch up. A reset has to come before a new
 * id is stored, because it clears the ids, the flag and the old texts. The profession text
 * builders at the end keep no state and serve the label as well as outside callers.
 */
#include "vx/ui/game/gmagentname.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/const/const.h"
#include "vx/gadget/gadgetcli.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/ui/controls/uictlbase.h"

namespace gm_agent_name {

// Texts: the empty text; the level alone; one abbreviation and the level;
// two abbreviations and the level.
constexpr u32 TEXT_EMPTY = 1;
constexpr u32 TEXT_LEVEL = 705;
constexpr u32 TEXT_ONE_PROFESSION = 825;
constexpr u32 TEXT_TWO_PROFESSIONS = 826;

constexpr u32 TEXT_STYLES = (u32)CTLTEXT_ML_STYLE_SINGLE_LINE | FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 TEXT_FONT_FLAGS = 16;
// The name's request of the item client: every part of the name.
constexpr u32 ITEM_NAME_REQUEST = 255;
// OnLayout leaves this gap and OnMeasure counts it, so both must keep using the same value or the
// measured width no longer fits the row.
constexpr float TEXT_GAP = 6.0f;
// Subtracted from the bottom coordinate in OnLayout, where y grows upwards, so a larger value
// moves both texts further down.
constexpr float LABEL_DROP = 1.0f;
constexpr float HALF_OPACITY = 0.5f;

// Flags: the texts are frozen (details not shown).
constexpr u32 FLAG_NO_DETAILS = 0x1;

// Agent ids from here on are not the game's: the windows that show an
// agent's plate number their children by agent id below it.
constexpr u32 AGENT_ID_RANGE = 0x1000000;

// The agent's shown professions, false (logged once for all the labels that
// ask) when the server gave one the client does not know.
bool AgentProfessions(u32 agentId, u32 *primary, u32 *secondary) {
    // Both outputs are filled before the check. After a false return they still hold the
    // out-of-range values, which must not reach GmAgentGetProfessionText, because it asserts on
    // them.
    AvGetProfessions(agentId, primary, secondary);
    if (*primary < CHAR_PROFESSIONS && *secondary < CHAR_PROFESSIONS)
        return true;
    LOG_MSG_ONCE(2, "Agent name: agent %u shows professions %u/%u, beyond the known professions; not shown",
                 agentId, *primary, *secondary);
    return false;
}

// A name worth showing: present and not empty.
bool HasText(const char16_t *text) {
    return text && text[0];
}

// The label's state is the two ids and the flags; the texts themselves live in the child frames.
// The profession child always exists, while the name child is missing under
// GM_AGENT_NAME_STYLE_NO_NAME, so code that looks up the name must accept 0.
class CGmAgentNameFrame : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        // Sets no mouse flag and clears all 32, so the label itself takes no mouse input;
        // CreateText does the same for the texts.
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
        if (FrameTestStyles(m_frameId, GM_AGENT_NAME_STYLE_HALF_OPAQUE))
            FrameSetOpacity(m_frameId, HALF_OPACITY);
        if (!FrameTestStyles(m_frameId, GM_AGENT_NAME_STYLE_NO_NAME))
            CreateText(GM_AGENT_NAME_CHILD_NAME);
        CreateText(GM_AGENT_NAME_CHILD_PROFESSION);
        // Nothing is shown yet at this point: the creation parameter is not read, and the first
        // text comes with a message that sets an agent, a player, a name or professions.
        FrameSubscribe(m_frameId, UI_MSG_AGENT_VIEW_CREATED);
        FrameSubscribe(m_frameId, UI_MSG_AGENT_LEVEL);
        FrameSubscribe(m_frameId, UI_MSG_AGENT_PROFESSIONS);
        if (!FrameTestStyles(m_frameId, GM_AGENT_NAME_STYLE_NO_NAME))
            FrameSubscribe(m_frameId, UI_MSG_AGENT_NAME_CHANGED);
    }

    // The client area one unit lower: the profession text at the left, the
    // name 6 further right, each centred vertically.
    void OnLayout(const FrameMsgLayout *layout) override {
        // The texts are anchored at the bottom left. In a client area 20 high, a text 12 high gets
        // y = -1 + (20 - 12) / 2 = 3.
        const float y0 = -LABEL_DROP, height = layout->clientHeight;
        float x = 0;
        if (const FrameId profession = Shown(GM_AGENT_NAME_CHILD_PROFESSION)) {
            const MathVec2 size = Measure(profession, layout->clientWidth, height);
            FrameSetRectEx(profession, {0, y0 + (height - size.y) / 2}, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            // The name starts after the profession text and the gap: a profession text 30 wide
            // puts it at x = 36. Without a shown profession text x stays 0 and no gap is left.
            x = size.x + TEXT_GAP;
        }
        if (const FrameId name = Shown(GM_AGENT_NAME_CHILD_NAME)) {
            // The name gets the width that remains, 64 of 100 when x is 36. If the profession text
            // has used up the area, the difference is negative and is raised to 0.
            const float width = MathMax(layout->clientWidth - x, 0.0f);
            const MathVec2 size = Measure(name, width, height);
            // The measured width is cut to the space left, so a long name cannot reach past the
            // right edge of the client area.
            FrameSetRectEx(name, {x, y0 + (height - size.y) / 2}, {MathMin(size.x, width), size.y},
                           FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        }
    }

    // Adds up the row as OnLayout builds it: a profession text 30 wide and a name 50 wide give 30
    // + 6 + 50 = 86. The height is that of the taller text. Both texts are measured against the
    // whole available width here, while OnLayout gives the name only the remainder.
    void OnMeasure(const FrameMsgMeasure *measure) override {
        MathVec2 profession = {0, 0}, name = {0, 0};
        if (const FrameId text = Shown(GM_AGENT_NAME_CHILD_PROFESSION))
            profession = Measure(text, measure->availWidth, measure->availHeight);
        if (const FrameId text = Shown(GM_AGENT_NAME_CHILD_NAME))
            name = Measure(text, measure->availWidth, measure->availHeight);
        measure->size[0] = profession.x + (Shown(GM_AGENT_NAME_CHILD_NAME) ? TEXT_GAP + name.x : 0);
        measure->size[1] = MathMax(profession.y, name.y);
    }

    // Must list the same ids as the switch in OnOwnMessage; a new message needs an entry in both.
    static bool OwnsMessage(u32 msgId) {
        switch (msgId) {
        case GM_AGENT_NAME_MSG_SET_AGENT:
        case GM_AGENT_NAME_MSG_SET_COLOR:
        case GM_AGENT_NAME_MSG_SHOW_DETAILS:
        case GM_AGENT_NAME_MSG_SET_FONT_FLAGS:
        case GM_AGENT_NAME_MSG_SET_PLAYER:
        case GM_AGENT_NAME_MSG_SET_NAME:
        case GM_AGENT_NAME_MSG_SET_PROFESSIONS:
        case UI_MSG_AGENT_VIEW_CREATED:
        case UI_MSG_AGENT_LEVEL:
        case UI_MSG_AGENT_PROFESSIONS:
        case UI_MSG_AGENT_NAME_CHANGED:
            return true;
        }
        return false;
    }

    // Depending on the message, msg is either a plain value read with FrameMsgValue or a pointer
    // to a record. Each case ends in the same return of 0.
    int OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case GM_AGENT_NAME_MSG_SET_AGENT:
            // Needed before the new id is stored: RefreshName leaves the text alone when it finds
            // no name, so without the reset the previous agent's name would stay beside the new
            // agent.
            Reset();
            SetAgent(FrameMsgValue(msg));
            Refresh();
            break;
        case GM_AGENT_NAME_MSG_SET_COLOR: {
            const u32 colour = FrameMsgValue(msg);
            // The colour goes to the texts as a pointer to this local, unlike the font flags
            // below, which are passed on as the value itself.
            ForTexts(CTLTEXT_ML_MSG_SET_COLOR, (void *)&colour);
            break;
        }
        case GM_AGENT_NAME_MSG_SHOW_DETAILS: {
            const bool wasShown = !(m_flags & FLAG_NO_DETAILS);
            if (FrameMsgValue(msg))
                m_flags &= ~FLAG_NO_DETAILS;
            else
                m_flags |= FLAG_NO_DETAILS;
            // Only the step from frozen to shown refreshes. The refresh methods did nothing while
            // the flag was set, so changes from that time are fetched now; a repeated show message
            // costs nothing.
            if (!wasShown && !(m_flags & FLAG_NO_DETAILS))
                Refresh();
            break;
        }
        case GM_AGENT_NAME_MSG_SET_FONT_FLAGS:
            ForTexts(CTLTEXT_ML_MSG_SET_FONT_FLAGS, msg);
            break;
        case GM_AGENT_NAME_MSG_SET_PLAYER: {
            Reset();
            const u32 playerId = FrameMsgValue(msg);
            if (playerId) {
                SetAgent(CharCliPlayerGetAgent(playerId));
                // SetAgent may have stored 0, for a player without an agent or for an id out of
                // range. The player id is then dropped too, and the label stays empty.
                m_playerId = m_agentId ? playerId : 0;
            }
            Refresh();
            break;
        }
        case GM_AGENT_NAME_MSG_SET_NAME:
            if (!msg)
                AssertFail("codedName", __FILE__, __LINE__);
            // Writes the text directly, even while the label is frozen, and leaves the stored ids
            // alone. A later refresh for the stored agent can replace it. A label without a name
            // child ignores the message.
            if (const FrameId name = FrameGetChild(m_frameId, GM_AGENT_NAME_CHILD_NAME))
                SetText(name, (const char16_t *)msg);
            break;
        case GM_AGENT_NAME_MSG_SET_PROFESSIONS: {
            if (!msg)
                AssertFail("professions", __FILE__, __LINE__);
            // These values are not filtered by AgentProfessions, so the sender must keep both
            // professions below CHAR_PROFESSIONS or the text builder asserts.
            const GmAgentNameProfessions &p = *(const GmAgentNameProfessions *)msg;
            SetText(FrameGetChild(m_frameId, GM_AGENT_NAME_CHILD_PROFESSION),
                    GmAgentGetProfessionText(p.primary, p.secondary, p.level));
            break;
        }
        case UI_MSG_AGENT_VIEW_CREATED:
            // This message carries the agent id as its value, while the ones below point to a
            // record that begins with it. Both texts are redone because their content depends on
            // AvGetKind, which is asked anew.
            if (m_agentId && FrameMsgValue(msg) == m_agentId)
                Refresh();
            break;
        case UI_MSG_AGENT_LEVEL:
        case UI_MSG_AGENT_PROFESSIONS:
            if (m_agentId && msg && *(const u32 *)msg == m_agentId)
                RefreshProfession();
            break;
        case UI_MSG_AGENT_NAME_CHANGED:
            if (m_agentId && msg && *(const u32 *)msg == m_agentId)
                RefreshName();
            break;
        }
        return 0;
    }

    // 0 for none, otherwise below AGENT_ID_RANGE.
    u32 m_agentId;
    // Nonzero only while m_agentId is nonzero too; the name is then the player's.
    u32 m_playerId;
    u32 m_flags;

private:
    void CreateText(i32 code) {
        const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr);
        FrameSendMessage(text, CTLTEXT_ML_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)TEXT_FONT_FLAGS, nullptr);
        FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
    }

    // Gives 0 for a missing child and for a hidden one, so layout and measuring treat the two
    // alike.
    FrameId Shown(i32 code) const {
        const FrameId text = FrameGetChild(m_frameId, code);
        return text && FrameIsShown(text) ? text : 0;
    }

    static MathVec2 Measure(FrameId text, float width, float height) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, text, {width, height});
        return size;
    }

    void ForTexts(u32 msgId, void *msg) {
        for (i32 code : {GM_AGENT_NAME_CHILD_NAME, GM_AGENT_NAME_CHILD_PROFESSION})
            if (const FrameId text = FrameGetChild(m_frameId, code))
                FrameSendMessage(text, msgId, msg, nullptr);
    }

    // A new text changes the label's own size and also where the name starts, so both the size and
    // the layout are marked stale.
    void SetText(FrameId text, const char16_t *coded) {
        CtlTextMlSetCodedText(text, coded);
        FrameInvalidateSize(m_frameId);
        FrameInvalidateLayout(m_frameId);
    }

    // Also lifts the freeze, so a label given a new agent or player shows its details again
    // without a further message.
    void Reset() {
        m_agentId = 0;
        m_playerId = 0;
        m_flags = 0;
        for (i32 code : {GM_AGENT_NAME_CHILD_NAME, GM_AGENT_NAME_CHILD_PROFESSION})
            if (const FrameId text = FrameGetChild(m_frameId, code))
                SetText(text, TextEncodeId(TEXT_EMPTY));
    }

    // An id no agent of the game can have shows nothing.
    void SetAgent(u32 agentId) {
        // The bound itself is refused: 0xFFFFFF is kept and 0x1000000 becomes 0. The method only
        // stores the id, and the caller refreshes.
        if (agentId >= AGENT_ID_RANGE) {
            LOG_MSG_ONCE(2, "Agent name: agent id %u is beyond the game's agents; shown as none", agentId);
            agentId = 0;
        }
        m_agentId = agentId;
    }

    void Refresh() {
        RefreshName();
        RefreshProfession();
    }

    // A label set by player, or one with the any-character style, counts as a character without
    // asking AvGetKind.
    bool IsCharacter() const {
        return m_playerId || FrameTestStyles(m_frameId, GM_AGENT_NAME_STYLE_ANY_CHAR) ||
               AvGetKind(m_agentId) == AV_KIND_CHAR;
    }

    void RefreshName() {
        const FrameId text = FrameGetChild(m_frameId, GM_AGENT_NAME_CHILD_NAME);
        if ((m_flags & FLAG_NO_DETAILS) || !text)
            return;
        // Stays null when no source below knows a name, for instance for an item that fails
        // validation or lacks its high detail.
        const char16_t *name = nullptr;
        if (m_playerId) {
            name = CharCliPlayerGetName(m_playerId);
        } else if (m_agentId) {
            if (IsCharacter()) {
                name = CharCliGetName(m_agentId);
            } else if (AvGetKind(m_agentId) == AV_KIND_GADGET) {
                name = GadgetCliGetName(m_agentId);
            } else if (AvGetKind(m_agentId) == AV_KIND_ITEM) {
                const u32 item = AvItemGetItemId(m_agentId);
                if (ItemCliValidate(item) && ItemCliGetItem(item)->IsDetailHigh())
                    name = ItemCliGetName(item, ITEM_NAME_REQUEST, 0);
            }
        }
        // With no name to show, the present text is kept. After a reset that is the empty text,
        // and a later view or name message can fill it in.
        if (HasText(name))
            SetText(text, name);
    }

    void RefreshProfession() {
        if (m_flags & FLAG_NO_DETAILS)
            return;
        const FrameId text = FrameGetChild(m_frameId, GM_AGENT_NAME_CHILD_PROFESSION);
        // Gadgets, items and an unset label get the empty text here, which differs from
        // RefreshName, where a missing name changes nothing.
        if (!m_agentId || !IsCharacter()) {
            SetText(text, TextEncodeId(TEXT_EMPTY));
            return;
        }
        u32 primary, secondary;
        // Unknown professions leave the text as it was, since the values cannot be given to the
        // builder.
        if (!AgentProfessions(m_agentId, &primary, &secondary))
            return;
        const u32 level = FrameTestStyles(m_frameId, GM_AGENT_NAME_STYLE_NO_LEVEL) ? GM_AGENT_NAME_NO_LEVEL
                                                                                 : AvGetLevel(m_agentId);
        SetText(text, GmAgentGetProfessionText(primary, secondary, level));
    }
};

} // namespace gm_agent_name

int GmAgentNameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<gm_agent_name::CGmAgentNameFrame>(hdr, msg, out);
}

// Picks the text by the secondary profession first, then the primary, then the level alone. Two
// professions at level 20 give both abbreviations and 20; a primary alone gives one abbreviation
// and 20; none gives just 20. The closing 0 in each call ends the parameter list.
const char16_t *GmAgentGetProfessionText(u32 primary, u32 secondary, u32 level) {
    if (primary >= CHAR_PROFESSIONS || secondary >= CHAR_PROFESSIONS)
        AssertFail("profession < CHAR_PROFESSIONS", __FILE__, __LINE__);
    const bool withLevel = level != GM_AGENT_NAME_NO_LEVEL;
    if (secondary) {
        const char16_t *first = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        const char16_t *second = TextEncodeId(ConstCharGetProfessionAbbrev(secondary));
        // Without a level the same text id is used, and the number parameter is simply left out of
        // the list.
        if (!withLevel)
            return TextEncodeIdParams(gm_agent_name::TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED1, first, TEXT_PARAM_CODED1 + 1, second,
                                      0);
        return TextEncodeIdParams(gm_agent_name::TEXT_TWO_PROFESSIONS, TEXT_PARAM_CODED1, first, TEXT_PARAM_CODED1 + 1, second,
                                  TEXT_PARAM_NUM1, level, 0);
    }
    if (primary) {
        const char16_t *first = TextEncodeId(ConstCharGetProfessionAbbrev(primary));
        if (!withLevel)
            return TextEncodeIdParams(gm_agent_name::TEXT_ONE_PROFESSION, TEXT_PARAM_CODED1, first, 0);
        return TextEncodeIdParams(gm_agent_name::TEXT_ONE_PROFESSION, TEXT_PARAM_CODED1, first, TEXT_PARAM_NUM1, level, 0);
    }
    if (!withLevel)
        return TextEncodeId(gm_agent_name::TEXT_EMPTY);
    return TextEncodeIdParams(gm_agent_name::TEXT_LEVEL, TEXT_PARAM_NUM1, level, 0);
}

const char16_t *GmAgentGetDescription(u32 agentId, bool withLevel) {
    u32 primary, secondary;
    // The out-of-range values are replaced because the builder would assert on them. The caller
    // then gets the text for no profession, whereas the label keeps its old text in this case.
    if (!gm_agent_name::AgentProfessions(agentId, &primary, &secondary))
        primary = secondary = CHAR_PROFESSION_NONE;
    return GmAgentGetProfessionText(primary, secondary, withLevel ? AvGetLevel(agentId) : GM_AGENT_NAME_NO_LEVEL);
}
