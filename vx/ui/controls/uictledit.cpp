/*
 * Dresses the engine's text entry controls by answering their art, margin, colour and child-window
 * messages and passing the rest to the base procedure. The single-line and auto-completing edits
 * each name an engine base, then lay UiCtlEditBoxProc over the new frame, which draws the field,
 * caret, selection and language indicator. That layer also names the input method's candidate and
 * reading windows, and the candidate window names its own buttons, list and label. The caret and
 * selection materials and the language images are file-wide handles, made when the box class
 * registers and released when it unregisters. The labelled edit is a container that relays
 * messages between its edit and its parent.
 */
#include "vx/ui/controls/uictledit.h"

#include "base/os/win32/ime/imeinput.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlautocomplete.h"
#include "engine/controls/ctlbase.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimewnd.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/frameplace.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextbtn.h"
#include "engine/frame/frame.h"
#include "engine/frame/framekey.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "base/rtl/str.h"
#include "engine/text/text.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictldlg.h"
#include "vx/ui/controls/uictllist.h"
#include "vx/ui/controls/uictlscroll.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/uiart.h"

namespace {

constexpr u32 EDIT_ART_MODE = 7;
constexpr ImgDims FIELD_DIMS = {32, 16}, POPUP_DIMS = {32, 32};
constexpr ImgDims LANG_ART_DIMS = {128, 128}, LANG_DIMS = {17, 17};
constexpr u32 LANG_IMAGES = 24;
constexpr u32 FILE_LANG = 8959, FILE_POPUP = 142998;
constexpr u32 FILE_CAND_PUSHED = 134698, FILE_CAND_HOVER = 134696, FILE_CAND_CHECK = 157942;
constexpr u32 CARET_COLOR = 0xFFF0F0F0, SELECTION_COLOR = 0x60A096DC;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 CAND_LABEL_FONT = 17;
constexpr u32 EMPHASIS_BIT = 0x1;

HGrMaterial s_editCaretMaterial;
HGrMaterial s_editSelectionMaterial;
HFrameImageList s_langImageList;
// The caps-lock notice's coded text (text id 42).
char16_t s_capsText[8];

// Writes a margin answer through the message's untyped out pointer, which has to point at a
// MathRect. A null pointer asserts before the write.
void EditAnswer(void *out, const MathRect &r) {
    ASSERT(out);
    *(MathRect *)out = r;
}

void AddQuad(FrameId f, const FrameMsgPrepaint &p, HGrMaterial material) {
    FrameAddTexture(f, p.rect, material, MathVec2{1, 1}, MathVec2{0, 0}, p.layer, p.model);
}

bool ReadOnly(FrameId f) {
    // Starts at 0, so a frame that leaves the message unanswered counts as editable.
    int readOnly = 0;
    FrameSendMessage(f, CTL_EDIT_MSG_GET_READ_ONLY, nullptr, &readOnly);
    return readOnly != 0;
}

// Whether the pop-up opened above its parent (its centre higher).
bool OpenedUpwards(FrameId f) {
    const FrameId parent = FrameGetParent(f);
    // A frame without a parent counts as opened downwards, which keeps the art unflipped.
    if (!parent)
        return false;
    MathRect mine, theirs;
    FrameGetFrameRect(&mine, f);
    FrameGetFrameRect(&theirs, parent);
    // y grows upwards, so the larger middle is the higher one. A pop-up from 100 to 200 (middle
    // 150) over a parent from 80 to 100 (middle 90) opened upwards; equal middles count as
    // downwards.
    return (mine.y0 + mine.y1) / 2 > (theirs.y0 + theirs.y1) / 2;
}

// Moves a button's content while CtlQueryValue73 is set, the same test that picks the pushed art.
// Opposite sides change by opposite amounts, so the content shifts right and down without changing
// size: {10, 10, 10, 10} becomes {12, 8, 8, 12}, and both pairs still add up to 20.
MathRect CandInsets(FrameId f, const MathRect &base) {
    if (!CtlQueryValue73(f))
        return base;
    return {base.x0 + 2, base.y0 - 2, base.x1 - 2, base.y1 + 2};
}

} // namespace

// A read-only field keeps the unfocused art even while it has the focus, so the focused look marks
// a field that takes typing.
u32 UiCtlEditFieldArt(bool focused, bool readOnly) {
    return focused && !readOnly ? 134717 : 134716;
}

// Maps language and state to an index into the language images. With an empty high half the
// language itself is the index, or image 0 when the whole state is 0. A mode in the high half is
// shifted past those: mode 3 gives 3 + 4 = 7 for UICTLEDIT_IME_LANG_CHT and 3 + 15 = 18 for
// UICTLEDIT_IME_LANG_CHS. With LANG_IMAGES at 24 the last index is 23, which is CHS mode 8.
u32 UiCtlEditImeImage(u32 lang, u32 state) {
    if (lang == IME_LANG_NONE || lang == 5)
        return UICTLEDIT_NO_IMAGE;
    if (!(state >> 16))
        return state ? lang : 0;
    if (lang != UICTLEDIT_IME_LANG_CHT && lang != UICTLEDIT_IME_LANG_CHS)
        AssertFail("imeLang == IME_LANG_CHT || imeLang == IME_LANG_CHS", __FILE__, __LINE__);
    return (state >> 16) + (lang == UICTLEDIT_IME_LANG_CHT ? 4 : 15);
}

int UiCtlEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlEditProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base builds the edit first and the box layer goes on afterwards. The base's result
        // is kept across the subclassing so that the creator gets it unchanged.
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSubclass(hdr.frameId, UiCtlEditBoxProc, 0);
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Takes the same two steps as UiCtlEditProc on a different engine base, and also names the row and
// view procedures of the suggestion list. The view is UiCtlAutoCompleteViewProc below, which
// therefore runs as a pop-up of this edit.
int UiCtlEditAutoCompleteProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlEditAutoCompleteProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSubclass(hdr.frameId, UiCtlEditBoxProc, 0);
        return result;
    }
    case CTL_EDITAUTOCOMPLETE_MSG_QUERY_LIST:
        ASSERT(out);
        *(CtlEditAutoCompleteQueryList *)out =
            CtlEditAutoCompleteQueryList{UiCtlTextRowProc, UiCtlAutoCompleteViewProc, 1.0f, -1.0f, 0, 0, 100.0f};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlAutoCompleteViewProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlViewProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        // Just element 0, the backing, is replaced here; other elements go on to the base view.
        if (p.element != 0)
            break;
        // The art goes into a local handle first, because it may have to be flipped before it is
        // handed over. It stays null when no model was made, and then there is nothing to flip or
        // pass on.
        HGrModel model = nullptr;
        float rect[4];
        UiArtFrameRect(f, rect);
        FrameAddArtFrame(f, rect, UiArtName(FILE_POPUP), POPUP_DIMS, EDIT_ART_MODE, 0, p.layer, &model);
        if (model) {
            if (OpenedUpwards(f)) {
                // Mirrored top to bottom about the rectangle's middle.
                const float cy = (rect[1] + rect[3]) / 2;
                // The steps act on a point from the last call up: move the middle to 0, negate y,
                // move back, which is 2 * cy - y. For a rectangle from 100 to 140, cy is 120, so y
                // = 100 becomes 140 and y = 140 becomes 100; the art turns over but stays in
                // place.
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformTranslate(GR_TRANSFORM_WORLD, MathVec3{0, cy, 0});
                GrTransformScale(GR_TRANSFORM_WORLD, MathVec3{1, -1, 1});
                GrTransformTranslate(GR_TRANSFORM_WORLD, MathVec3{0, -cy, 0});
                GrModelSetWorldTransform(model, 0);
            }
            // The model ends up with one owner. It goes into the message's slot if there is one;
            // otherwise the handle is released here, or it would leak.
            if (p.model)
                *p.model = model;
            else
                HandleRelease(model);
        }
        return 0;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // The narrow side of 2 faces the parent: the bottom (y0) when the list opened upwards, the
        // top (y1) when it opened downwards. This has to use the same test as the flip above, or
        // margins and art would disagree.
        EditAnswer(out, OpenedUpwards(f) ? MathRect{4, 2, 4, 4} : MathRect{4, 4, 4, 2});
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Runs as a layer over an engine edit, so it has no base query of its own. A case that returns
// replaces the engine's answer; a case that breaks lets the engine's procedure see the message as
// well.
int UiCtlEditBoxProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_REGISTER:
        // A second registration without an unregister between would overwrite live handles and
        // leak them.
        ASSERT(!s_editCaretMaterial); // "!s_editCaretMaterial"
        s_editCaretMaterial = GrBuildColorMaterialEx(CARET_COLOR, MATERIAL_FLAGS, 0);
        s_editSelectionMaterial = GrBuildColorMaterialEx(SELECTION_COLOR, MATERIAL_FLAGS, 0);
        s_langImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, EDIT_ART_MODE, 0, LANG_DIMS, LANG_ART_DIMS,
                                                      UiArtName(FILE_LANG), LANG_IMAGES);
        return 0;
    case FRAME_MSG_CLASS_UNREGISTER:
        if (s_editCaretMaterial)
            HandleRelease(s_editCaretMaterial);
        if (s_editSelectionMaterial)
            HandleRelease(s_editSelectionMaterial);
        if (s_langImageList)
            HandleRelease(s_langImageList);
        // Clearing the handles lets a later registration pass its assert and keeps released
        // handles from being used for drawing.
        s_editCaretMaterial = nullptr;
        s_editSelectionMaterial = nullptr;
        s_langImageList = nullptr;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        switch (p.element) {
        case CTL_EDIT_ELEMENT_BACKGROUND: {
            float rect[4];
            UiArtFrameRect(f, rect);
            // Focus and read-only state are asked for at each prepaint rather than stored, so
            // there is no copy here to keep in step.
            FrameAddArtFrame(f, rect, UiArtName(UiCtlEditFieldArt(FrameHasFocus(f), ReadOnly(f))), FIELD_DIMS,
                             EDIT_ART_MODE, 0, p.layer, p.model);
            return 0;
        }
        case CTL_EDIT_ELEMENT_CARET:
            AddQuad(f, p, s_editCaretMaterial);
            return 0;
        case CTL_EDIT_ELEMENT_SELECTION:
            AddQuad(f, p, s_editSelectionMaterial);
            return 0;
        case CTL_EDIT_ELEMENT_IME_INDICATOR: {
            // Neither of the two queries below takes a frame, so without this test every edit
            // would show the same indicator. Returning 0 also keeps the element from the base.
            if (!FrameHasFocus(f))
                return 0;
            const u32 image = UiCtlEditImeImage(OsImeGetLanguage(), FrameGetImeKind());
            // UICTLEDIT_NO_IMAGE is a marker and not an index, so it must not reach the image
            // list. Image 0 is a real image and is drawn.
            if (image != UICTLEDIT_NO_IMAGE)
                FrameAddImage(f, p.rect, s_langImageList, image, p.layer, p.model);
            return 0;
        }
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        // The text colour is picked from the enabled state at the moment the text is added, so
        // content built before the change has to go. The break then lets the base handle the
        // message too.
        FrameClearContent(f);
        break;
    case FRAME_MSG_QUERY_MARGINS:
        EditAnswer(out, MathRect{6, 3, 6, 3});
        return 1;
    case CTL_EDIT_MSG_DRAW_TEXT: {
        // Works on a copy because the message belongs to the sender. The colour is replaced by the
        // enabled or disabled one, whatever the sender chose; the rectangle, alignment and font
        // flags pass through as they came.
        FrameTextMsg t = *(const FrameTextMsg *)msg;
        t.color = FrameIsEnabledInTree(f) ? UICTL_COLOR_TEXT : UICTL_COLOR_DISABLED;
        FrameAddText(f, t.text, t.count, t.rect, t.alignFlags, FRAME_TEXT_STYLE_DEFAULT, t.fontFlags, t.color,
                     t.params, t.models, FRAME_LAYER_TEXT);
        return 0;
    }
    case CTL_EDIT_MSG_QUERY_CAPS_WARNING: {
        ASSERT(out);
        // The answer hands out a pointer, so the text must outlive this call and is kept in a
        // static buffer. It is encoded on the first query; an empty first character means it is
        // not filled yet. The copy is bounded by the buffer's 8 characters.
        if (!s_capsText[0]) {
            StrCopy(s_capsText, TextEncodeId(UICTLEDIT_TEXT_CAPS_LOCK), sizeof(s_capsText) / sizeof(s_capsText[0]));
        }
        *(CtlEditCapsWarning *)out = CtlEditCapsWarning{s_capsText, UiCtlTipProc};
        return 0;
    }
    case CTL_EDIT_MSG_QUERY_CHILD_PROCS:
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        *(CtlEditChildProcs *)out = CtlEditChildProcs{UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The window's behaviour comes from CtlImeCandProc and its look from UiCtlPanelProc, which is
// layered on once the base has finished creating it. Because the panel draws the backing, element
// 0 is stopped here and does not reach the engine base.
int UiCtlImeCandProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImeCandProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSubclass(hdr.frameId, UiCtlPanelProc, UICTLPANEL_CLASS_STRONG);
        return result;
    }
    case FRAME_MSG_PREPAINT:
        if (((const FrameMsgPrepaint *)msg)->element == 0)
            return 0; // the panel paints
        break;
    // The next-page procedure goes in before the previous-page one. Both have the same signature,
    // so the compiler would not notice if they were swapped.
    case CTL_IMECAND_MSG_QUERY_PARTS:
        if (!out)
            AssertFail("param", __FILE__, __LINE__);
        *(CtlImeCandParts *)out = CtlImeCandParts{UiCtlImeCandNextProc, UiCtlImeCandPrevProc, UiCtlImeCandListProc,
                                                  UiCtlScrollProc, UiCtlImeCandLabelProc, 2.0f, 3.0f, 6.0f, 16.0f,
                                                  60.0f, 24.0f};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlImeCandBtnProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_PREPAINT: {
        const FrameMsgPrepaint &p = *(const FrameMsgPrepaint *)msg;
        if (p.element == 0) {
            // Pushed wins over hovered. An art number of 0 means that the button is idle and draws
            // nothing, but the element still counts as handled, so the look of UiCtlBtnProc does
            // not appear either.
            const u32 art = CtlQueryValue73(f) ? FILE_CAND_PUSHED : FrameIsMouseOver(f) ? FILE_CAND_HOVER : 0;
            if (art) {
                float rect[4];
                UiArtFrameRect(f, rect);
                FrameAddArtFrame(f, rect, UiArtName(art), POPUP_DIMS, EDIT_ART_MODE, 0, p.layer, p.model);
            }
            return 0;
        }
        if (p.element == 1) {
            // The check mark appears just while CtlQueryValue72 is set. The return stands outside
            // the test, so an unset button does not fall back to the base's mark.
            if (CtlQueryValue72(f))
                FrameAddArt(f, p.rect, UiArtName(FILE_CAND_CHECK), ImgDims{64, 64}, ImgDims{32, 0}, ImgDims{32, 32},
                            EDIT_ART_MODE, 0, 4, p.model);
            return 0;
        }
        break;
    }
    case FRAME_MSG_QUERY_MARGINS:
        EditAnswer(out, CandInsets(f, MathRect{10, 10, 10, 10}));
        return 1;
    case CTLBTN_MSG_QUERY_GLYPH:
        ASSERT(out);
        *(CtlBtnGlyph *)out = CtlBtnGlyph{32, 32, 8};
        return 0;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// The page buttons: a caption of their own and smaller insets.
static int CandPageProc(const FrameMsgHdr &hdr, void *msg, void *out, const char16_t *caption) {
    switch (hdr.msgId) {
    // The chain is this procedure, then UiCtlImeCandBtnProc, then UiCtlBtnProc. The page buttons
    // thus take over the pushed and hover art of the candidate buttons and differ in caption and
    // insets.
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlImeCandBtnProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        // Sent after the base has handled creation, since it is the base button that receives the
        // caption.
        CtlBtnSetText(hdr.frameId, caption);
        return result;
    }
    case FRAME_MSG_QUERY_MARGINS:
        // Replaces the insets of 10 from UiCtlImeCandBtnProc but keeps the pushed shift: {4, 4, 4,
        // 4} becomes {6, 2, 2, 6}.
        EditAnswer(out, CandInsets(hdr.frameId, MathRect{4, 4, 4, 4}));
        return 1;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlImeCandNextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CandPageProc(hdr, msg, out, u">");
}

int UiCtlImeCandPrevProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return CandPageProc(hdr, msg, out, u"<");
}

int UiCtlImeCandListProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = UiCtlTextRowProc;
        return 0;
    case CTL_TEXTSEL_MSG_NUMBER_TEXT: {
        // The extra bit goes into a copy, so the sender's message stays as it was, and the base
        // row draws from the changed copy.
        FrameTextMsg t = *(const FrameTextMsg *)msg;
        t.alignFlags |= EMPHASIS_BIT;
        return FrameCallBaseProc(hdr, &t, out);
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

int UiCtlImeCandLabelProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        // The number travels in the message pointer itself and not in memory behind it, hence the
        // cast by way of unsigned_ptr.
        FrameSendMessage(hdr.frameId, CTLTEXT_MSG_SET_FONT_FLAGS, (void *)(unsigned_ptr)CAND_LABEL_FONT, nullptr);
        return result;
    }
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// Built like UiCtlImeCandProc: engine behaviour below, panel layer on top, and element 0 left to
// the panel. It has no child parts to name.
int UiCtlImeReadingProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_QUERY_BASE:
        *((FrameMsgQueryBase *)msg)->baseProc = CtlImeReadingProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const int result = FrameCallBaseProc(hdr, msg, out);
        FrameSubclass(hdr.frameId, UiCtlPanelProc, UICTLPANEL_CLASS_STRONG);
        return result;
    }
    case FRAME_MSG_PREPAINT:
        if (((const FrameMsgPrepaint *)msg)->element == 0)
            return 0;
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

namespace {

constexpr u32 LABELED_CHILD_STYLES = 0x300;
constexpr u32 PLACE_LABEL = 0x94, PLACE_EDIT = 0x30;

// The labelled edit: an edit and its label, side by side.
class CUiCtlLabeledEdit : public CtlInstance {
public:
    void OnCreate(void *createParam) {
        const UiCtlLabeledEditCreate *create = (const UiCtlLabeledEditCreate *)createParam;
        // The create parameter is required, because both the edit's styles and the label's text
        // come from it.
        ASSERT(create);
        FrameCreate(m_frameId, create->editStyles | LABELED_CHILD_STYLES, UICTLLABELEDIT_CHILD_EDIT, UiCtlEditProc,
                    nullptr, nullptr);
        const FrameId label = FrameCreate(m_frameId, LABELED_CHILD_STYLES, UICTLLABELEDIT_CHILD_LABEL,
                                          CtlTextMlProc, (void *)create->codedLabel, nullptr);
        // Clears all the mouse flags of the label, which is there just to be read.
        FrameSetMouseFlags(label, 0, 0xFFFFFFFF);
    }
    // Both entry points lead to Handle, so routing does not depend on which of them a message
    // arrives through.
    void OnMessage(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }
    void OnOther(const FrameMsgHdr &hdr, void *msg, void *out) { Handle(hdr, msg, out); }

private:
    // Routes by message number, and the order of the tests matters. The whole control range up to
    // CTL_EDIT_MSG_QUERY_CHILD_PROCS goes to the edit, so callers can address this frame as if it
    // were the edit. The two messages of its own are tested after that range, so a number that
    // fell inside it would go to the edit and never be answered here.
    void Handle(const FrameMsgHdr &hdr, void *msg, void *out) {
        if (hdr.msgId == FRAME_MSG_ENABLE) {
            FrameEnable(Edit(), FrameMsgValue(msg) ? 1 : 0);
        } else if (hdr.msgId >= CTL_MSG_FIRST && hdr.msgId <= CTL_EDIT_MSG_QUERY_CHILD_PROCS) {
            FrameSendMessage(Edit(), hdr.msgId, msg, out);
        } else if (hdr.msgId == UICTLLABELEDIT_MSG_QUERY_LABEL_SIZE) {
            ASSERT(out);
            FrameMeasureUnconstrained((MathVec2 *)out, Label());
        } else if (hdr.msgId == UICTLLABELEDIT_MSG_LABEL_COLOR) {
            FrameSendMessage(Label(), CTLTEXT_ML_MSG_SET_COLOR, msg, nullptr);
        } else if (hdr.msgId == FRAME_MSG_NOTIFY) {
            const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
            // Just the edit's notifications from CTL_EDIT_NOTIFY_CHANGED to CTL_EDIT_NOTIFY_TAB
            // are passed up, sent again in this frame's name with their parameters unchanged.
            // Those of the label and others end here.
            if (n.childCode == UICTLLABELEDIT_CHILD_EDIT && n.notifyId >= CTL_EDIT_NOTIFY_CHANGED &&
                n.notifyId <= CTL_EDIT_NOTIFY_TAB)
                FrameNotifyParent(m_frameId, n.notifyId, n.param1, n.param2);
        } else if (hdr.msgId == FRAME_MSG_LAYOUT) {
            const FrameMsgLayout &l = *(const FrameMsgLayout *)msg;
            Arrange(l.clientWidth, l.clientHeight);
        } else if (hdr.msgId == FRAME_MSG_MEASURE) {
            FrameMsgMeasure *m = (FrameMsgMeasure *)msg;
            MathVec2 edit = {0, 0}, label = {0, 0};
            FrameMeasure(&edit, Edit(), {m->availWidth, m->availHeight});
            FrameMeasureUnconstrained(&label, Label());
            // Claims the full width on offer and the height of the taller child: an edit of 24
            // beside a label of 16 gives 24.
            m->size[0] = m->availWidth;
            m->size[1] = MathMax(edit.y, label.y);
        }
    }

    FrameId Edit() const { return FrameGetChild(m_frameId, UICTLLABELEDIT_CHILD_EDIT); }
    FrameId Label() const { return FrameGetChild(m_frameId, UICTLLABELEDIT_CHILD_LABEL); }

    // The label at the left, level with the edit's middle; half a line of
    // gap; the edit in the rest.
    void Arrange(float width, float height) {
        MathVec2 edit = {0, 0}, label = {0, 0};
        FrameMeasure(&edit, Edit(), {width, height});
        FrameMeasureUnconstrained(&label, Label());
        MathRect rest = {0, 0, width, height};
        // Lowers the top edge by half the difference in height, which centres the label on the
        // edit: with 24 and 16 the label starts 4 below the top. A label taller than the edit
        // would give a negative shift, which is held at 0.
        rest.y1 -= MathMax(0.0f, (edit.y - label.y) / 2);
        FramePlace(Label(), PLACE_LABEL, &rest, nullptr);
        // Placing the label has moved rest.x0 to its right edge, so the label must be placed
        // first. With a label 60 wide and a font height of 20 the edit starts at 60 + 10 = 70. Its
        // vertical range is set back to the full height, undoing the shift made for the label.
        rest = {rest.x0 + FrameGetFontHeight(m_frameId) / 2, 0, width, height};
        FramePlace(Edit(), PLACE_EDIT, &rest, nullptr);
    }
};

} // namespace

int UiCtlLabeledEditProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = CtlDefProc;
        return 0;
    }
    return CtlInstanceProc<CUiCtlLabeledEdit>(hdr, msg, out);
}

MathVec2 UiCtlQuerySize(FrameId frameId) {
    // Stays {0, 0} if the frame does not answer the message.
    MathVec2 size = {0, 0};
    FrameSendMessage(frameId, UICTLLABELEDIT_MSG_QUERY_LABEL_SIZE, nullptr, &size);
    return size;
}
