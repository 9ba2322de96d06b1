// The sex page of character creation (see charcreatesex.h).
#include "vx/ui/game/charcreate/charcreatesex.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlinstance.h"
#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/ui/char/uichmodel.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/uicardselect.h"
#include "vx/ui/uicharmodel.h"

namespace {

constexpr u32 s_sexText[CR_SEXES] = {421, 420};
constexpr u32 SEX_CARDS_STYLES = 128;
constexpr u32 SEX_CARDS_TEXT_STYLE = 9;
constexpr UiCardSelectParams SEX_CARDS = {0.6f, 0.6f, -0.2f, 0, 1.0f, CR_SEXES};
// The creation slot whose dye colour the starting equipment wears.
constexpr u32 SEX_HEAD_SLOT = 0;
// The page's own query of a model, for the tests: {sex} in, SexModelInfo out.
constexpr u32 SEX_MSG_QUERY_MODEL = 90;
struct SexModelInfo {
    u32 found, appearance, chapter;
};

class CrSexPage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        UiCharLightBegin();
        m_lit = true;
        for (u32 sex = 0; sex < CR_SEXES; ++sex)
            m_model[sex] = UiChModel::Create();
        const FrameId cards =
            FrameCreate(m_frameId, SEX_CARDS_STYLES, CR_SEX_CHILD_CARDS, UiCardSelectProc, (void *)&SEX_CARDS, u"Cards");
        if (cards) {
            FrameSetTextStyle(cards, SEX_CARDS_TEXT_STYLE);
            for (u32 sex = 0; sex < CR_SEXES; ++sex) {
                UiCardSelectAddCard add = {1, nullptr, 0, 0, 1, 1};
                FrameSendMessage(cards, CARDSELECT_MSG_ADD_CARD, &add, nullptr);
                UiCardSelectSetText text = {sex, 0, 0, TextEncodeId(s_sexText[sex])};
                FrameSendMessage(cards, CARDSELECT_MSG_SET_TEXT, &text, nullptr);
            }
            const u32 sex = CrContextGetSex(m_context);
            if (sex < CR_SEXES)
                FrameSendMessage(cards, CARDSELECT_MSG_SELECT, (void *)(unsigned_ptr)sex, nullptr);
        }
        UpdateModels();
        FrameSubscribe(m_frameId, CR_MSG_PROFESSION_CHANGED);
        FrameSubscribe(m_frameId, CR_MSG_SEX_CHANGED_2);
    }
    void OnDestroy() {
        for (UiChModel *&model : m_model)
            if (model) {
                model->Release();
                model = nullptr;
            }
        if (m_lit)
            UiCharLightEnd();
        m_lit = false;
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) {
        switch (hdr.msgId) {
        case CR_MSG_PROFESSION_CHANGED:
        case CR_MSG_SEX_CHANGED_2:
            UpdateModels();
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT: {
            // The two cards fill the page; no form places them.
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            if (const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS))
                FrameSetRect(cards, {0, 0}, {layout.clientWidth, layout.clientHeight});
            break;
        }
        case SEX_MSG_QUERY_MODEL: {
            const u32 sex = FrameMsgValue(msg);
            SexModelInfo &info = *(SexModelInfo *)out;
            if (sex < CR_SEXES && m_model[sex])
                info = {1, m_model[sex]->GetAppearance(), m_chapter};
            break;
        }
        default:
            break;
        }
    }

private:
    // The starting equipment's chapter: a PvP character's race's, else the
    // chosen one; the first when none is chosen yet.
    u32 StarterChapter() const {
        const u32 chapter =
            CrContextIsPvp(m_context) ? CrContextGetRace(m_context) + 1 : CrContextGetChapter(m_context);
        return chapter ? chapter : 1;
    }

    void UpdateModels() {
        m_chapter = StarterChapter();
        const FrameId cards = FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS);
        for (u32 sex = 0; sex < CR_SEXES; ++sex) {
            if (!m_model[sex])
                continue;
            m_model[sex]->SetAppearance(CrContextGetAppearanceWordOfSex(m_context, sex));
            m_model[sex]->SetStarterEquipment(m_chapter, CrContextGetSlotColor(m_context, SEX_HEAD_SLOT));
            if (cards)
                FrameSendMessage(cards, CARDSELECT_MSG_ENABLE_CARD, (void *)(unsigned_ptr)sex, nullptr);
        }
    }

    void OnNotify(const FrameMsgNotify &notify) {
        if (notify.childCode != CR_SEX_CHILD_CARDS || notify.notifyId != CARDSELECT_NOTIFY_SELECT)
            return;
        const u32 sex = (u32)notify.param2;
        if (sex >= CR_SEXES) {
            LogMsg(2, "Character creation: sex card %u chosen; ignored", sex);
            return;
        }
        CrContextSetSex(m_context, sex);
        if (notify.param1)
            FrameNotifyParent(m_frameId, CR_PAGE_NOTIFY_NEXT, 0, 0);
    }

    CrContext *m_context = nullptr;
    UiChModel *m_model[CR_SEXES] = {};
    u32 m_chapter = 0;
    bool m_lit = false;
};

} // namespace

int CrSexPageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrSexPage>(hdr, msg, out);
}

bool ICrSexPageGetModel(FrameId page, u32 sex, u32 *appearance, u32 *chapter) {
    SexModelInfo info = {};
    FrameSendMessage(page, SEX_MSG_QUERY_MODEL, (void *)(unsigned_ptr)sex, &info);
    *appearance = info.appearance;
    *chapter = info.chapter;
    return info.found != 0;
}
