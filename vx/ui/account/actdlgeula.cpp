// The licence agreement dialog (see actdlgeula.h).
#include "vx/ui/account/actdlgeula.h"

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frameform.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametext.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/const/constdistrict.h"
#include "vx/ui/controls/uictlbase.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"

namespace {
namespace eula {

constexpr u32 TEXT_TITLE = 82;
constexpr u32 TEXT_ACCEPT = 83;
constexpr u32 TEXT_DECLINE = 84;
constexpr u32 TITLE_TEXT_STYLE = 8;
constexpr u32 VIEW_STYLES = 0x20000;
constexpr u32 ACCEPT_STYLES = 0x24000;
constexpr u32 DECLINE_STYLES = 0x22000;
constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;
// Added to each line's measured height as space between lines.
constexpr float LINE_EXTRA_HEIGHT = 2;

// --- A line of the text --------------------------------------------------------------------

class EulaLine : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        if (!createParam)
            AssertFail("data.createParam", __FILE__, __LINE__);
        // Copies the record, because LayOut passes an element of an array that ends with that
        // call. The characters behind the text pointer are not copied, so they must outlive the
        // item.
        m_lineData = *(const FrameTextLine *)createParam;
        if (!m_lineData.text)
            AssertFail("m_lineData.text", __FILE__, __LINE__);
    }

    void OnPaint(const FrameMsgPaint *paint) override {
        if (!(paint->layers & (1u << FRAME_LAYER_TEXT)))
            return;
        const float rect[4] = {0, 0, paint->width, paint->height};
        FrameAddText(m_frameId, m_lineData.text, m_lineData.drawnChars, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                     nullptr, nullptr, FRAME_LAYER_TEXT);
    }

    // Uses differences of the edges, so the line's place within the whole text does not matter:
    // edges 140 and 154 give 14 + 2 = 16.
    void OnMeasure(const FrameMsgMeasure *measure) override {
        measure->size[0] = m_lineData.rect[2] - m_lineData.rect[0];
        measure->size[1] = m_lineData.rect[3] - m_lineData.rect[1] + LINE_EXTRA_HEIGHT;
    }

    static bool OwnsMessage(u32 msgId) { return msgId == EULA_LINE_MSG_GET; }
    // Gives out the address of the item's own record, which is valid as long as the item exists.
    int OnOwnMessage(const FrameMsgHdr &, void *, void *out) {
        if (out)
            *(const FrameTextLine **)out = &m_lineData;
        return 0;
    }

    FrameTextLine m_lineData;
};

// --- The dialog ----------------------------------------------------------------------------

class EulaDialog : public UiCtlBase {
public:
    void OnCreate(void *createParam) override {
        // The create parameter is the territory number itself, carried in the pointer. It later
        // selects the agreement row, so it is checked before anything is built.
        m_territory = (i32)(unsigned_ptr)createParam;
        if (!(m_territory >= 0 && m_territory < TERRITORIES))
            AssertFail("m_territory < TERRITORIES", __FILE__, __LINE__);
        if (const FrameId title = FrameCreate(m_frameId, 0, EULA_CHILD_TITLE, CtlTextProc,
                                              (void *)TextEncodeId(TEXT_TITLE), u"TxtTitle"))
            FrameSetTextStyle(title, TITLE_TEXT_STYLE);
        if (const FrameId view = FrameCreate(m_frameId, VIEW_STYLES, EULA_CHILD_TEXT, UiCtlViewProc, nullptr, u"TxtEula")) {
            const CtlViewPageSpec page = {0, CtlFrameListProc, nullptr};
            CtlViewSetPageContent(view, page);
        }
        FrameCreate(m_frameId, ACCEPT_STYLES, EULA_CHILD_ACCEPT, UiCtlBtnProc, (void *)TextEncodeId(TEXT_ACCEPT),
                    u"BtnAccept");
        FrameCreate(m_frameId, DECLINE_STYLES, EULA_CHILD_DECLINE, UiCtlBtnProc, (void *)TextEncodeId(TEXT_DECLINE),
                    u"BtnDecline");
        // No view has this width, so the next layout is sure to lay out the text.
        m_laidWidth = -1;
        FrameSetForm(m_frameId, u"ActDlgEula");
        FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
        // Follows the creation of the buttons, because Load enables or disables "Accept".
        Load();
    }

    void OnDestroy() override { Release(); }

    void OnLanguageChanged(const FrameMsgLanguageChanged *) override {
        // Load asserts that no file or text is held, so the old agreement has to be released
        // first. Resetting the width then forces new lines even though the view has not changed
        // size.
        Release();
        Load();
        m_laidWidth = -1;
        FrameInvalidateLayout(m_frameId);
    }

    // The text is laid out at the width of its view, which the form places
    // after the dialog's own layout: every layout asks for one more, which
    // finds the view placed.
    void OnLayout(const FrameMsgLayout *) override {
        const FrameId view = FrameGetChild(m_frameId, EULA_CHILD_TEXT);
        if (!view)
            return;
        // The flag alternates: a layout that sets it asks for another, and the next clears it and
        // asks for none, so the repetition stops.
        m_recheck = !m_recheck;
        if (m_recheck)
            FrameInvalidateLayout(m_frameId);
        MathVec2 pos, size, parent;
        u32 anchors;
        FrameGetRects(view, &pos, &size, &parent, &anchors);
        // Rebuilding the items is needed only for a new width; a change of height alone keeps the
        // lines.
        if (size.x != m_laidWidth)
            LayOut(view, size.x);
    }

    void OnNotify(const FrameMsgNotify *notify) override {
        if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
            return;
        if (notify->childCode != EULA_CHILD_ACCEPT && notify->childCode != EULA_CHILD_DECLINE)
            return;
        // Both buttons are disabled before the parent is told, whichever of them was clicked.
        for (i32 code : {EULA_CHILD_ACCEPT, EULA_CHILD_DECLINE})
            if (const FrameId button = FrameGetChild(m_frameId, code))
                FrameEnable(button, 0);
        // Acceptance carries the version of the agreement shown, taken from the same row as its
        // file; declining carries none.
        if (notify->childCode == EULA_CHILD_ACCEPT)
            FrameNotifyParent(m_frameId, EULA_NOTIFY_ACCEPTED, m_version, 0);
        else
            FrameNotifyParent(m_frameId, EULA_NOTIFY_DECLINED, 0, 0);
    }

private:
    // Opens and locks the agreement file of the territory for the text
    // language; "Accept" follows whether that worked.
    void Load() {
        if (m_file)
            AssertFail("!m_file", __FILE__, __LINE__);
        if (m_text)
            AssertFail("!m_text", __FILE__, __LINE__);
        const ConstEula *row = ConstEulaGet((u32)m_territory);
        const u32 language = TextGetLanguage();
        // A text language without a column of its own falls back to the file in column 0.
        const char16_t *name = row->file[language < CONST_EULA_LANGUAGES ? language : 0];
        u32 error = 0;
        m_file = FileOpen(name, FILE_OPEN_READ, &error);
        if (m_file) {
            bool corrupt = false;
            u32 bytes = 0;
            m_text = FileLockUnicode(m_file, &bytes, &corrupt);
            // Text reported as corrupt is unlocked and then treated like a missing file, so it is
            // not shown and cannot be accepted.
            if (corrupt && m_text) {
                FileUnlock(m_file, m_text);
                m_text = nullptr;
            }
            // The lock reports bytes, while measuring needs characters: 2048 bytes are 1024
            // characters.
            m_chars = bytes / sizeof(char16_t);
        }
        // One path for a failed open, a failed lock and corrupt text. It closes the file, so
        // afterwards m_file and m_text are either both set or both null. The logged error comes
        // from the open alone.
        if (!m_text) {
            LogMsg(2, "Licence agreement of territory %d, language %u is not available (error %u)", m_territory,
                   language, error);
            if (m_file)
                FileClose(m_file);
            m_file = nullptr;
            m_chars = 0;
        }
        m_version = row->version;
        if (const FrameId accept = FrameGetChild(m_frameId, EULA_CHILD_ACCEPT))
            FrameEnable(accept, m_text ? 1 : 0);
    }

    // The order matters: the line items may point into the locked text, so they go first; the
    // unlock needs the open file, so closing comes last. With nothing loaded the call does no
    // harm, as each step tests what it releases.
    void Release() {
        if (const FrameId view = FrameGetChild(m_frameId, EULA_CHILD_TEXT))
            if (const FrameId list = CtlViewGetPage(view))
                FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        if (m_text)
            FileUnlock(m_file, m_text);
        m_text = nullptr;
        m_chars = 0;
        if (m_file)
            FileClose(m_file);
        m_file = nullptr;
    }

    // One line item per laid-out line of the text at the view's width.
    void LayOut(FrameId view, float width) {
        // Stored before the early returns, so a missing text or a view that is too narrow is not
        // tried again at every layout of the same width.
        m_laidWidth = width;
        if (!m_text)
            return;
        const FrameId list = CtlViewGetPage(view);
        if (!list)
            AssertFail("list", __FILE__, __LINE__);
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        // Nothing is left for text once the margin is taken off; the list stays empty until the
        // view widens.
        if (width <= EULA_TEXT_MARGIN)
            return;
        const char16_t *text = m_text;
        u32 chars = m_chars;
        // The mark is not part of the agreement and is left out of the measured text. The count is
        // tested first, so an empty text is not read.
        if (chars && text[0] == BYTE_ORDER_MARK) {
            ++text;
            --chars;
        }
        CArray<FrameTextLine> lines;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr};
        const float rect[4] = {0, 0, width - EULA_TEXT_MARGIN, EULA_TEXT_HEIGHT};
        // Called for its line breaking: the params make it fill lines with one record per laid-out
        // line, cut at the view's width less the margin.
        FrameMeasureText(m_frameId, text, chars, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
        const u32 count = lines.Count();
        for (u32 index = 0; index < count; ++index) {
            // The index serves as the item's code, which keeps the lines in text order.
            CtlFrameListAddItem(list, 0, (i32)index, ActDlgEulaLineProc, &lines[index]);
        }
    }

    HFile m_file;
    i32 m_territory;
    // Locked within m_file: it must be unlocked before that file is closed, and is null whenever
    // no agreement could be loaded.
    char16_t *m_text;
    // Counts a leading byte order mark too; LayOut takes it off its own copy of the count.
    u32 m_chars;
    u32 m_version;
    // The view width the present lines were made for, or -1 to force a new layout.
    float m_laidWidth;
    bool m_recheck;
};

} // namespace eula
} // namespace

int ActDlgEulaProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<eula::EulaDialog>(hdr, msg, out);
}

int ActDlgEulaLineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return UiCtlInstance<eula::EulaLine>(hdr, msg, out);
}
