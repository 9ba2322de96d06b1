// The appearance page and its pickers (see charcreateappearance.h).
#include "vx/ui/game/charcreate/charcreateappearance.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/text/text.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/gmdoll.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/ui.h"

namespace {

// Runs the appearance page as three nested levels: the page creates four pickers and lays them
// out, and each picker owns sixteen previews based on the character doll. A key or click writes
// the new choice to the creation context; the pickers then redraw from the context's change
// messages, so the context holds the choice and the pickers keep only a copy of its index. The
// page decides from mouse movement which picker is active. Previews get their appearance words one
// by one from a timer, while later changes of sex or profession resend the filled ones at once.
constexpr u32 PICK_STYLES = 0x100;
constexpr u32 PREVIEW_STYLES = 98816;
// Higher than both preview layers, 1 at rest and 2 raised.
constexpr i32 SELECTION_LAYER = 4;
constexpr u32 FILL_TIMER = 0;
// Where the preview sits in its cell at rest and raised: the doll's two
// framing values.
constexpr float PREVIEW_FRAMING_REST[2] = {0, 68.0f};
constexpr float PREVIEW_FRAMING_RAISED[2] = {5.1f, 78.2f};

// One picker per row. The row's index is also the picker's child code and sets its place on the
// page: rows 0 and 1 go in the left column, 2 and 3 in the right.
struct PickRow {
    const char16_t *name;
    u32 property;
    u32 previewKind;
    u32 labelText;
};
constexpr PickRow s_picks[CR_APPEARANCE_PICKS] = {
    {u"HairStyle", CR_APPEARANCE_HAIR_STYLE, 5, 415},
    {u"HairColor", CR_APPEARANCE_HAIR_COLOR, 5, 416},
    {u"FaceType", CR_APPEARANCE_FACE, 4, 419},
    {u"SkinColor", CR_APPEARANCE_SKIN_COLOR, 3, 417},
};

// Gives 0 for a property that has no row in the table.
u32 LabelTextOf(u32 property) {
    for (const PickRow &row : s_picks)
        if (row.property == property)
            return row.labelText;
    return 0;
}

// A plain child: the picker's background and selection.
int PlainProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

// Depends on race, sex and profession, so callers ask again instead of keeping the number. It is
// capped at 16 because a picker has that many preview children; with 20 choices the last four
// would not be offered.
u32 ChoiceCountOf(const CrContext *context, u32 property) {
    const u32 count = CrChoiceCount(property, CrContextGetRace(context), CrContextGetSex(context),
                                    CrContextGetProfession(context));
    return count < CR_APPEARANCE_PICK_CHOICES ? count : CR_APPEARANCE_PICK_CHOICES;
}

// --- Preview -------------------------------------------------------------------------------

class CrAppearancePreview : public CtlInstance {
public:
    void OnCreate(void *) { FrameSubscribe(m_frameId, FRAME_MSG_MOUSE_OVER_CHANGED); }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_APPEARANCE_PREVIEW_MSG_SELECT:
            m_selected = FrameMsgValue(msg) != 0;
            Raise();
            break;
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const FrameMsgMouseOverChanged &changed = *(const FrameMsgMouseOverChanged *)msg;
            // No new frame counts as not hot. A frame inside the preview counts as the preview
            // itself.
            m_hot = changed.newFrame && FrameIsDescendant(m_frameId, changed.newFrame);
            Raise();
            break;
        }
        default:
            break;
        }
    }

private:
    // Selection and mouse are kept as separate flags and joined here, so a selected preview stays
    // raised when the mouse leaves it, and one under the mouse stays raised when it loses the
    // selection.
    void Raise() {
        const bool raised = m_selected || m_hot;
        const float *framing = raised ? PREVIEW_FRAMING_RAISED : PREVIEW_FRAMING_REST;
        m_framing[0] = framing[0];
        m_framing[1] = framing[1];
        FrameSetLayer(m_frameId, raised ? CR_APPEARANCE_PREVIEW_LAYER_RAISED : CR_APPEARANCE_PREVIEW_LAYER);
    }

    bool m_selected = false;
    bool m_hot = false;
    float m_framing[2] = {PREVIEW_FRAMING_REST[0], PREVIEW_FRAMING_REST[1]};
};

// --- Picker --------------------------------------------------------------------------------

class CrAppearancePick : public CtlInstance {
public:
    void OnCreate(void *param) {
        const CrAppearancePickCreate *create = (const CrAppearancePickCreate *)param;
        if (!create || !create->context)
            AssertFail("m_context", __FILE__, __LINE__);
        if (!(create->property < CHAR_APPEARANCE_SLOTS))
            AssertFail("property < CHAR_APPEARANCES", __FILE__, __LINE__);
        // Stored before any child is made: the label text, the choice count and the current choice
        // below are all derived from these fields.
        m_context = create->context;
        m_property = create->property;
        m_previewKind = create->previewKind;

        if (const FrameId label = FrameCreate(m_frameId, 0, CR_APPEARANCE_PICK_CHILD_LABEL, CtlTextProc,
                                              (void *)TextEncodeId(LabelTextOf(m_property)), u"Label")) {
            FrameSetTextStyle(label, CR_LABEL_TEXT_STYLE);
            CtlTextSetColor(label, &UICTL_COLOR_TEXT);
        }
        char16_t name[8] = u"Face";
        // All sixteen previews are made whatever the present count, because a change of race, sex
        // or profession can alter the count later. Surplus ones are merely hidden.
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i) {
            const u32 number = i + 1;
            u32 at = 4;
            // Builds Face1 to Face16. For 16 the digit 1 goes to index 4, the 6 to index 5 and the
            // terminator to index 6, which fits the eight characters.
            if (number >= 10)
                name[at++] = (char16_t)(u'0' + number / 10);
            name[at++] = (char16_t)(u'0' + number % 10);
            name[at] = 0;
            const FrameId preview = FrameCreate(m_frameId, PREVIEW_STYLES, CR_APPEARANCE_PICK_CHILD_PREVIEW + (i32)i,
                                                CrAppearancePreviewProc, nullptr, name);
            if (!preview)
                continue;
            FrameSetLayer(preview, CR_APPEARANCE_PREVIEW_LAYER);
            // Hidden until SetActive or ShowValid shows it, so a picker that was never active
            // shows no previews.
            FrameShow(preview, 0);
            GmDollPose pose = {m_previewKind, 1};
            FrameSendMessage(preview, GM_DOLL_MSG_POSE, &pose, nullptr);
        }
        if (const FrameId background =
                FrameCreate(m_frameId, 0, CR_APPEARANCE_PICK_CHILD_BACKGROUND, PlainProc, nullptr, u"Background")) {
            FrameSetLayer(background, 0);
            // Background and selection start at the opacities SetActive fades them to for an
            // inactive picker.
            FrameSetOpacity(background, CR_APPEARANCE_DIM_OPACITY);
        }
        if (const FrameId selection =
                FrameCreate(m_frameId, 0, CR_APPEARANCE_PICK_CHILD_SELECTION, PlainProc, nullptr, u"Selection")) {
            FrameSetLayer(selection, SELECTION_LAYER);
            FrameSetOpacity(selection, 0);
        }
        const u32 heard[] = {CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED,   CR_MSG_CHAPTER_CHANGED,
                             CR_MSG_PROFESSION_CHANGED, CR_MSG_SEX_CHANGED_2, CR_MSG_STATE_CHANGED};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        FrameSetForm(m_frameId, u"CharCreate-AppearancePick");
        // Relies on the four key codes being consecutive, 28 to 31; OnKey tests the same range.
        for (u32 key = CR_APPEARANCE_KEY_FOUR_ON; key <= CR_APPEARANCE_KEY_FOUR_BACK; ++key)
            FrameRegisterKey(m_frameId, key, FRAME_KEY_ANY_MODS);
        // Sets the index without telling the preview. UpdateSelection makes up for this, as it
        // sends the select message even when the choice has not changed.
        m_selected = CurrentChoice();
        RestartFilling();
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case CR_APPEARANCE_PICK_MSG_ACTIVATE:
            SetActive(FrameMsgValue(msg) != 0);
            break;
        case FRAME_MSG_KEY_DOWN:
            OnKey(((const FrameMsgKey *)msg)->key);
            break;
        case FRAME_MSG_TIMER:
            if (((const FrameMsgTimer *)msg)->code == FILL_TIMER)
                FillNext();
            break;
        case FRAME_MSG_NOTIFY:
            OnNotify(*(const FrameMsgNotify *)msg);
            break;
        case FRAME_MSG_LAYOUT:
            m_height = ((const FrameMsgLayout *)msg)->clientHeight;
            Layout();
            break;
        case CR_MSG_APPEARANCE_CHANGED: {
            // A change of the picker's own property moves just the selection, since each preview
            // puts its own choice in that field anyway. Height is skipped because PreviewWord
            // overrides it, and a profession change is handled through its own message below.
            // Other properties show in the previews, so they are filled again from choice 0.
            const u32 property = *(const u32 *)msg;
            if (property == m_property)
                UpdateSelection();
            else if (property != CR_APPEARANCE_HEIGHT && property != CHAR_APPEARANCE_SLOT_PROFESSION)
                RestartFilling();
            break;
        }
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
        case CR_MSG_SEX_CHANGED_2:
            Refresh();
            break;
        case CR_MSG_STATE_CHANGED:
            // Entering the appearance state activates the active picker again, which replays its
            // fade and takes the keyboard focus back. Inactive pickers just get a new layout.
            if (*(const u32 *)msg == CR_STATE_APPEARANCE) {
                if (m_active)
                    SetActive(true);
                FrameInvalidateLayout(m_frameId);
            }
            break;
        default:
            break;
        }
    }

private:
    u32 Count() const { return ChoiceCountOf(m_context, m_property); }

    // Turns the context's stored value into a grid index. Callers do not rely on it being below
    // Count(): OnKey and PlaceSelection both check.
    u32 CurrentChoice() const {
        return CrValueToChoice(m_property, CrContextGetRace(m_context), CrContextGetSex(m_context),
                               CrContextGetProfession(m_context), CrContextGetAppearance(m_context, m_property));
    }

    FrameId Preview(u32 choice) const {
        return FrameGetChild(m_frameId, CR_APPEARANCE_PICK_CHILD_PREVIEW + (i32)choice);
    }

    // The character with choice `choice` of this picker's property, at the
    // height the previews share.
    u32 PreviewWord(u32 choice) const {
        const u32 value = CrChoiceToValue(m_property, CrContextGetRace(m_context), CrContextGetSex(m_context),
                                          CrContextGetProfession(m_context), choice);
        // Packing all ones gives a field's mask, so this property's bits are cleared before the
        // new value is put in. Height needs no clearing, because all its bits are set.
        const u32 word = CrContextGetAppearanceWord(m_context);
        return (word & ~CharCliAppearancePack(m_property, (u32)-1)) | CharCliAppearancePack(m_property, value) |
               CharCliAppearancePack(CR_APPEARANCE_HEIGHT, (u32)-1);
    }

    // The word travels in the message pointer itself, so there is no storage to keep alive.
    void SendWord(u32 choice) {
        if (const FrameId preview = Preview(choice))
            FrameSendMessage(preview, GM_DOLL_MSG_APPEARANCE, (void *)(unsigned_ptr)PreviewWord(choice), nullptr);
    }

    // Previews keep their old word until their turn comes round again. The pending timer is killed
    // first so that just one fill sequence runs, and with no choices none is started.
    void RestartFilling() {
        m_filled = 0;
        FrameKillTimer(m_frameId, FILL_TIMER);
        if (Count())
            FrameSetTimer(m_frameId, FILL_TIMER, CR_APPEARANCE_FILL_SECONDS);
    }

    void FillNext() {
        // Read again at each tick, as the count may have changed since the timer was set. One
        // preview is filled per tick and the timer is set again while some remain; 16 choices take
        // 16 ticks, about half a second.
        const u32 count = Count();
        if (m_filled < count)
            SendWord(m_filled++);
        if (m_filled < count)
            FrameSetTimer(m_frameId, FILL_TIMER, CR_APPEARANCE_FILL_SECONDS);
    }

    // The choices, their values or the word changed: the filled previews
    // show the new word, the grid the new count.
    void Refresh() {
        const u32 count = Count();
        // When the count shrinks, say from 16 to 12 with all filled, m_filled drops to 12. Were it
        // to grow back, filling would go on at choice 12 and leave the earlier ones alone.
        if (m_filled > count)
            m_filled = count;
        // Previews already filled are updated together here, without waiting for the timer.
        for (u32 i = 0; i < m_filled; ++i)
            SendWord(i);
        if (m_filled < count) {
            FrameKillTimer(m_frameId, FILL_TIMER);
            FrameSetTimer(m_frameId, FILL_TIMER, CR_APPEARANCE_FILL_SECONDS);
        }
        // An inactive picker is left as it is; SetActive works out which previews to show when it
        // is next activated.
        if (m_active)
            ShowValid();
        UpdateSelection();
        FrameInvalidateLayout(m_frameId);
    }

    // Switches previews on or off at once, without the fade that SetActive uses, for a count that
    // changes while the picker is active.
    void ShowValid() {
        const u32 count = Count();
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i)
            if (const FrameId preview = Preview(i))
                FrameShow(preview, i < count);
    }

    // Also called with true for a picker that is already active, to replay the fade and regain
    // focus, so it must stay repeatable.
    void SetActive(bool active) {
        m_active = active;
        const u32 count = Count();
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i) {
            const FrameId preview = Preview(i);
            if (!preview)
                continue;
            if (!active) {
                FrameFade(preview, 1, 0, CR_APPEARANCE_FADE_SECONDS, 0);
            } else if (i < count) {
                FrameFade(preview, 0, 1, CR_APPEARANCE_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
                FrameShow(preview, 1);
                // Each preview draws its own delay between 0 and 2, so their idle motions do not
                // run in step.
                float delay = RandomGetFloatRange(0, 2);
                FrameSendMessage(preview, GM_DOLL_MSG_DELAY, &delay, nullptr);
            } else {
                FrameShow(preview, 0);
            }
        }
        FadeChild(CR_APPEARANCE_PICK_CHILD_BACKGROUND, active ? 1 : CR_APPEARANCE_DIM_OPACITY);
        FadeChild(CR_APPEARANCE_PICK_CHILD_SELECTION, active ? 1 : 0);
        // The grid keys go to the focused frame, so the active picker claims the focus.
        // Deactivating does not give it up; the newly active picker takes it over.
        if (active)
            FrameSetFocus(m_frameId);
    }

    void FadeChild(i32 code, float to) {
        // Starts from the present opacity, so a fade cut short at 0.4 goes on from 0.4 instead of
        // jumping.
        if (const FrameId child = FrameGetChild(m_frameId, code))
            FrameFade(child, FrameGetOpacity(child), to, CR_APPEARANCE_FADE_SECONDS, 0);
    }

    void OnKey(u32 key) {
        if (!m_active || key < CR_APPEARANCE_KEY_FOUR_ON || key > CR_APPEARANCE_KEY_FOUR_BACK)
            return;
        const u32 count = Count();
        // CrAppearancePickMove asserts on a count of 0 and on a current choice outside the count,
        // so both are dealt with here. A choice outside the grid is treated as 0, and the key for
        // one on then leads to choice 1.
        if (!count)
            return;
        const u32 current = CurrentChoice();
        CrContextSetAppearance(m_context, m_property,
                               CrAppearancePickMove(key, current < count ? current : 0, count));
    }

    void OnNotify(const FrameMsgNotify &notify) {
        // Codes below the first preview are the background, label and selection. Dropping them
        // first also keeps the subtraction below from going negative: code 7 is choice 4, while
        // code 2 would wrap to a huge number.
        if (notify.notifyId != FRAME_NOTIFY_MOUSE_DOWN || notify.childCode < CR_APPEARANCE_PICK_CHILD_PREVIEW)
            return;
        const u32 choice = (u32)(notify.childCode - CR_APPEARANCE_PICK_CHILD_PREVIEW);
        if (choice >= Count())
            return;
        // The context is given the grid index, not the packed value. The selection is not moved
        // here; that happens when the appearance change message arrives.
        CrContextSetAppearance(m_context, m_property, choice);
        CrPlayClickSound();
    }

    // The old preview is released before m_selected changes, since the index is the sole record of
    // which preview was raised.
    void UpdateSelection() {
        const u32 choice = CurrentChoice();
        if (choice != m_selected) {
            if (const FrameId old = Preview(m_selected))
                FrameSendMessage(old, CR_APPEARANCE_PREVIEW_MSG_SELECT, (void *)0, nullptr);
            m_selected = choice;
        }
        if (const FrameId preview = Preview(m_selected))
            FrameSendMessage(preview, CR_APPEARANCE_PREVIEW_MSG_SELECT, (void *)1, nullptr);
        PlaceSelection();
    }

    void PlaceSelection() {
        const FrameId selection = FrameGetChild(m_frameId, CR_APPEARANCE_PICK_CHILD_SELECTION);
        if (!selection)
            return;
        // A choice outside the grid has no cell, so the selection is shrunk to nothing rather than
        // hidden. The next valid choice gives it its size back.
        if (m_selected >= Count()) {
            FrameSetSize(selection, {0, 0});
            return;
        }
        const MathVec2 cell = CrAppearancePickCellPos(m_selected, m_height);
        // In a picker 319 high, choice 0's cell spans 8 to 81 across and 223 to 296 up. The
        // selection starts at -0.1 and 215.9 and ends at 85 and 301, so it surrounds the cell on
        // all four sides.
        FrameSetRect(selection, {cell.x - CR_APPEARANCE_SELECTION_LEFT, cell.y - CR_APPEARANCE_SELECTION_TOP},
                     {CR_APPEARANCE_SELECTION_SIZE, CR_APPEARANCE_SELECTION_SIZE});
    }

    void Layout() {
        // Hidden previews are placed too, so they are already in their cells when a larger count
        // shows them.
        for (u32 i = 0; i < CR_APPEARANCE_PICK_CHOICES; ++i)
            if (const FrameId preview = Preview(i))
                FrameSetRect(preview, CrAppearancePickCellPos(i, m_height),
                             {CR_APPEARANCE_PICK_CELL, CR_APPEARANCE_PICK_CELL});
        if (const FrameId background = FrameGetChild(m_frameId, CR_APPEARANCE_PICK_CHILD_BACKGROUND))
            FrameSetRect(background, {0, 0}, {CR_APPEARANCE_PICK_WIDTH, m_height});
        PlaceSelection();
    }

    CrContext *m_context = nullptr;
    u32 m_property = 0;
    u32 m_previewKind = 0;
    u32 m_filled = 0; // previews below this show the current word
    // Grid index of the choice last marked; it may lie outside the present count, and then no cell
    // is marked.
    u32 m_selected = 0;
    bool m_active = false;
    // Client height from the last layout message, 0 before the first. Cells hang from the top
    // edge, so their positions depend on it, and Layout places the selection again whenever it
    // changes.
    float m_height = 0;
};

// --- Page ----------------------------------------------------------------------------------

class CrAppearancePage : public CtlInstance {
public:
    void OnCreate(void *param) {
        if (!param)
            AssertFail("m_context", __FILE__, __LINE__);
        m_context = (CrContext *)param;
        for (u32 i = 0; i < CR_APPEARANCE_PICKS; ++i) {
            // A local record is enough, because the picker copies the three fields in its
            // OnCreate. It keeps the context pointer, though, so the context must outlive the
            // pickers.
            CrAppearancePickCreate create = {m_context, s_picks[i].property, s_picks[i].previewKind};
            FrameCreate(m_frameId, PICK_STYLES, (i32)i, CrAppearancePickProc, &create, s_picks[i].name);
        }
        FrameSetForm(m_frameId, u"CharCreate-AppearanceGroup");
        const u32 heard[] = {CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED, FRAME_MSG_MOUSE_OVER_CHANGED};
        for (u32 msgId : heard)
            FrameSubscribe(m_frameId, msgId);
        // Comes after the loop because the activate message goes to the pickers as children, which
        // must exist by then.
        Activate(CR_APPEARANCE_PICK_HAIR_STYLE);
    }
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { OnOther(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *) {
        switch (hdr.msgId) {
        case FRAME_MSG_MOUSE_OVER_CHANGED: {
            const FrameMsgMouseOverChanged &changed = *(const FrameMsgMouseOverChanged *)msg;
            for (u32 i = 0; i < CR_APPEARANCE_PICKS; ++i) {
                const FrameId pick = FrameGetChild(m_frameId, (i32)i);
                // Reacts just to the mouse entering a picker from outside. Moving from one preview
                // to another within a picker must not activate it again, as that would restart its
                // fades. When the mouse moves to a spot outside the pickers, the last one stays
                // active.
                if (pick && changed.newFrame && FrameIsDescendant(pick, changed.newFrame) &&
                    !(changed.oldFrame && FrameIsDescendant(pick, changed.oldFrame)))
                    Activate((i32)i);
            }
            break;
        }
        case CR_MSG_SEX_CHANGED:
        case CR_MSG_PROFESSION_CHANGED:
            // The number of choices may differ now, and with it the pickers' heights and the
            // position of the lower ones.
            FrameInvalidateLayout(m_frameId);
            break;
        case FRAME_MSG_LAYOUT: {
            const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
            Layout(layout.clientWidth, layout.clientHeight);
            break;
        }
        default:
            break;
        }
    }

private:
    // Each picker gets the message, with 1 for the chosen code and 0 for the rest, which is what
    // keeps a single picker active.
    void Activate(i32 code) {
        for (u32 i = 0; i < CR_APPEARANCE_PICKS; ++i)
            if (const FrameId pick = FrameGetChild(m_frameId, (i32)i))
                FrameSendMessage(pick, CR_APPEARANCE_PICK_MSG_ACTIVATE, (void *)(unsigned_ptr)((i32)i == code),
                                 nullptr);
    }

    // Two columns hanging from the page's top edge: hair style over hair
    // colour on the left, face over skin colour on the right. Frames count y
    // upward, so each picker's top is where the one above it (or the page's
    // top margin) ends, and its position is its bottom edge.
    void Layout(float width, float height) {
        const float top = height - CR_APPEARANCE_PAGE_TOP;
        // The next free top edge of each column. On a page 700 high both start at 664; a first
        // picker with 16 choices is 319 high and sits at 345, and the one under it starts from
        // 305.
        float below[2] = {top, top};
        for (u32 i = 0; i < CR_APPEARANCE_PICKS; ++i) {
            const u32 column = i / 2;
            const float pickHeight = CrAppearancePickHeight(ChoiceCountOf(m_context, s_picks[i].property));
            // The right column is measured from the right edge: on a page 1024 wide it starts at
            // 1024 - 20 - 308 = 696.
            const float x = column ? width - CR_APPEARANCE_PAGE_SIDE - CR_APPEARANCE_PICK_WIDTH
                                   : CR_APPEARANCE_PAGE_SIDE;
            if (const FrameId pick = FrameGetChild(m_frameId, (i32)i))
                FrameSetRect(pick, {x, below[column] - pickHeight}, {CR_APPEARANCE_PICK_WIDTH, pickHeight});
            below[column] -= pickHeight + CR_APPEARANCE_PAGE_GAP;
        }
    }

    CrContext *m_context = nullptr;
};

} // namespace

float CrAppearancePickHeight(u32 count) {
    // Rounds up to whole rows: 9 choices take 3 rows and give 3 * 73 + 27 = 246. With no choices
    // the extra 27 remains.
    const u32 rows = (count + CR_APPEARANCE_PICK_COLUMNS - 1) / CR_APPEARANCE_PICK_COLUMNS;
    return (float)rows * CR_APPEARANCE_PICK_CELL + CR_APPEARANCE_PICK_TOP_EXTRA;
}

// The y returned is the cell's bottom edge, hence the + 1 on the row. Index 5 at height 319 is
// column 1, row 1: x is 73 + 8 = 81 and y is 319 - 146 - 23 = 150.
MathVec2 CrAppearancePickCellPos(u32 index, float height) {
    return {(float)(index % CR_APPEARANCE_PICK_COLUMNS) * CR_APPEARANCE_PICK_CELL + CR_APPEARANCE_PICK_LEFT,
            height - (float)(index / CR_APPEARANCE_PICK_COLUMNS + 1) * CR_APPEARANCE_PICK_CELL -
                CR_APPEARANCE_PICK_BOTTOM};
}

// Moves wrap round at the ends, and the result is below count whenever current is. The caller must
// make sure that count is not 0 and current lies inside it.
u32 CrAppearancePickMove(u32 key, u32 current, u32 count) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (current >= count)
        AssertFail("current < count", __FILE__, __LINE__);
    const u32 columns = CR_APPEARANCE_PICK_COLUMNS;
    switch (key) {
    case CR_APPEARANCE_KEY_ON:
        return current + 1 < count ? current + 1 : 0;
    case CR_APPEARANCE_KEY_BACK:
        return current ? current - 1 : count - 1;
    case CR_APPEARANCE_KEY_FOUR_ON:
        // Past the end: the same column of the first row.
        return current + columns < count ? current + columns : current % columns;
    case CR_APPEARANCE_KEY_FOUR_BACK: {
        // Below the first row: the same column of the last full grid row,
        // or the row under it when that cell is empty.
        u32 next = current >= columns ? current - columns
                                      : current + (count + columns - 1) / columns * columns - columns;
        if (next >= count)
            next -= columns;
        return next;
    }
    default:
        return current;
    }
}

int CrAppearancePageProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrAppearancePage>(hdr, msg, out);
}

int CrAppearancePickProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CtlInstanceProc<CrAppearancePick>(hdr, msg, out);
}

int CrAppearancePreviewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Answered before the instance template sees the message. This makes the doll the preview's
    // base, where the pose, appearance and delay messages that the class's own switch ignores are
    // meant to go.
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = GmDollProc;
        return 0;
    }
    return CtlInstanceProc<CrAppearancePreview>(hdr, msg, out);
}
