// The offer of concise skill texts (see actdlgconciseskilltextoffer.h).
#include "vx/ui/account/actdlgconciseskilltextoffer.h"

#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/pref/pref.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/game/gmapi.h"

namespace {
namespace concise_offer {

constexpr u32 TEXT_CONCISE = 81865;
constexpr u32 TEXT_FULL = 81866;
constexpr u32 TEXT_INTRO = 81867;
constexpr u32 TEXT_CONCISE_EXAMPLE = 81868;
constexpr u32 TEXT_FULL_EXAMPLE = 81869;
constexpr u32 BUTTON_STYLES = 0x20300;
constexpr u32 TEXT_STYLES = 0x300;

// From the top: the child and the font heights of space after it.
struct Row {
    i32 code;
    float gapAfter;
};
// The order here is the order on screen, which differs from the order of creation and of the
// control codes. The gaps add up to 2 + 1 + 2 + 1 + 0 = 6 font heights, the number OnMeasure adds;
// change both together.
constexpr Row ROWS[] = {
    {CONCISE_OFFER_CHILD_INTRO, 2},   {CONCISE_OFFER_CHILD_FULL_EXAMPLE, 1},    {CONCISE_OFFER_CHILD_FULL, 2},
    {CONCISE_OFFER_CHILD_CONCISE_EXAMPLE, 1}, {CONCISE_OFFER_CHILD_CONCISE, 0},
};

// Tells the rows that keep their own width from the text rows, which take the dialog's full width
// and wrap in it.
bool IsButton(i32 code) {
    return code == CONCISE_OFFER_CHILD_CONCISE || code == CONCISE_OFFER_CHILD_FULL;
}

// Shows the two examples and turns a click on either button into stored preferences, a
// notification and the end of the dialog. ROWS drives both layout and measuring, so the two agree
// on which children are stacked.
class ConciseOffer : public UiCtlBase {
public:
    void OnCreate(void *) override {
        FrameCreate(m_frameId, BUTTON_STYLES, CONCISE_OFFER_CHILD_CONCISE, UiCtlBtnProc, (void *)TextEncodeId(TEXT_CONCISE),
                    nullptr);
        FrameCreate(m_frameId, BUTTON_STYLES, CONCISE_OFFER_CHILD_FULL, UiCtlBtnProc, (void *)TextEncodeId(TEXT_FULL),
                    nullptr);
        Text(CONCISE_OFFER_CHILD_INTRO, TextEncodeId(TEXT_INTRO));
        const char16_t *name = TextEncodeId(ConstSkillGetData(CONCISE_OFFER_SKILL)->nameText);
        // Both examples take the same two parameters, the skill's name and then its description,
        // and the list ends with 0. They differ in the text id and in the last argument of the
        // description call: 1 for concise, 0 for full.
        Text(CONCISE_OFFER_CHILD_CONCISE_EXAMPLE,
             TextEncodeIdParams(TEXT_CONCISE_EXAMPLE, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                                GmApiGetSkillDescription(CONCISE_OFFER_SKILL, 1), 0));
        Text(CONCISE_OFFER_CHILD_FULL_EXAMPLE,
             TextEncodeIdParams(TEXT_FULL_EXAMPLE, TEXT_PARAM_CODED1, name, TEXT_PARAM_CODED1 + 1,
                                GmApiGetSkillDescription(CONCISE_OFFER_SKILL, 0), 0));
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        if (notify->childCode == CONCISE_OFFER_CHILD_CONCISE)
            Choose(1, CONCISE_OFFER_NOTIFY_CONCISE);
        else if (notify->childCode == CONCISE_OFFER_CHILD_FULL)
            Choose(0, CONCISE_OFFER_NOTIFY_FULL);
    }

    void OnLayout(const FrameMsgLayout *layout) override {
        const float w = layout->clientWidth, font = FrameGetFontHeight(m_frameId);
        float top = layout->clientHeight;
        // Stacks the rows downwards from the top edge. A missing child is skipped together with
        // its gap, so the rows below move up.
        for (const Row &row : ROWS) {
            const FrameId child = FrameGetChild(m_frameId, row.code);
            if (!child)
                continue;
            MathVec2 size;
            FrameMeasure(&size, child, MathVec2{w, 0});
            const float width = IsButton(row.code) ? size.x : w;
            top -= size.y;
            FrameSetRect(child, MathVec2{0, top}, MathVec2{width, size.y});
            top -= row.gapAfter * font;
        }
    }

    // Width comes first, height after it, because the height of a wrapped text depends on the
    // width it gets.
    void OnMeasure(const FrameMsgMeasure *measure) override {
        float width = CONCISE_OFFER_MIN_WIDTH;
        for (i32 code : {CONCISE_OFFER_CHILD_CONCISE, CONCISE_OFFER_CHILD_FULL}) {
            // Width 0 asks for a button's own size; a label wider than the minimum widens the
            // dialog.
            const MathVec2 size = Measure(code, 0);
            width = size.x > width ? size.x : width;
        }
        // The texts are measured at the width reached by the buttons. With buttons of 180 and 460
        // that is 460; a text that still reports 480 makes the dialog 480 wide.
        const float narrow = width;
        for (i32 code : {CONCISE_OFFER_CHILD_INTRO, CONCISE_OFFER_CHILD_CONCISE_EXAMPLE, CONCISE_OFFER_CHILD_FULL_EXAMPLE}) {
            const MathVec2 size = Measure(code, narrow);
            width = size.x > width ? size.x : width;
        }
        float height = 6 * FrameGetFontHeight(m_frameId);
        // Measured again at the final width, as OnLayout will do, so the sum fits the rows it
        // places.
        for (const Row &row : ROWS)
            height += Measure(row.code, IsButton(row.code) ? 0 : width).y;
        measure->size[0] = width;
        measure->size[1] = height;
    }

private:
    void Text(i32 code, const char16_t *codedText) {
        if (const FrameId text = FrameCreate(m_frameId, TEXT_STYLES, code, CtlTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(text, codedText);
    }

    MathVec2 Measure(i32 code, float width) const {
        MathVec2 size = {0, 0};
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameMeasure(&size, child, MathVec2{width, 0});
        return size;
    }

    // The preferences are stored before the parent is told, so a parent that reads them in its
    // handler finds the new style and no pending offer.
    void Choose(u32 concise, u32 notifyId) {
        PrefSetFlag(CONCISE_OFFER_PREF_CONCISE, concise);
        PrefSetFlag(CONCISE_OFFER_PREF_PENDING, 0);
        // The frame id is kept in a local because the notification may end the dialog and this
        // object with it; after the call no member may be touched.
        const FrameId self = m_frameId;
        FrameNotifyParent(self, notifyId, 0, 0);
        // The parent may have closed the dialog already.
        if (FrameIsValid(self) && !FrameIsDestroying(self))
            FrameDestroy(self);
    }
};

} // namespace concise_offer
} // namespace

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Added by OR before the class handles the message, so style bits already set are kept.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE)
        *((FrameMsgQueryBase *)msg)->styles |= CONCISE_OFFER_STYLES;
    const int result = UiCtlInstance<concise_offer::ConciseOffer>(hdr, msg, out);
    // Last: a new class moves the class slots, the header's among them.
    if (hdr.msgId == FRAME_MSG_CREATED)
        FrameSubclass(hdr.frameId, UiCtlDlgProc, 0);
    return result;
}
