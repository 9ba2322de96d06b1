// The hint panel of the heads-up display (see gmhint.h).
#include "vx/ui/game/gmhint.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/ui/controls/uictlhint.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmskbar.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiplacement.h"

// Named, not anonymous: the build joins this file with its neighbours.
namespace gm_hint {

// The class the hint's frame gets: a popup of its own, over the hint panel
// with its close box.
constexpr u32 HINT_FRAME_STYLES = 0x20;
constexpr u32 HINT_BASE_FLAGS = UICTLHINT_CLASS_CLOSE;
// The children's styles: the text's, the picture's (kept in proportion).
constexpr u32 TEXT_STYLES = 0x300;
constexpr u32 PICTURE_STYLES = CTLIMG_STYLE_FIT;
// The picture's material: one blended layer, its alpha taken as given.
constexpr u32 PICTURE_TEXOP = GR_TEXOP_BLEND;
constexpr u32 PICTURE_LAYER_ARGS = GR_TEXFLAG_ARG_ALPHA_CONSTANT | GR_TEXFLAG_MODULATE_ARG;
static_assert(PICTURE_LAYER_ARGS == 18);
constexpr u32 PICTURE_MATERIAL_FLAGS = 992;
// The hint's single timer.
constexpr u32 TIMER_DISPLAY = 0;

// The picture of an archive file as a one-layer material, or null when the
// archive lacks the file (the hint then shows its text alone).
HGrMaterial PictureMaterial(u32 fileId) {
    if (!FileExists(nullptr, fileId, 0)) {
        LOG_MSG_ONCE(2, "Hint: picture file %u is missing; the hint shows its text alone", fileId);
        return nullptr;
    }
    HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), 0);
    if (!texture)
        AssertFail("texture", __FILE__, __LINE__);
    HGrMaterial material = GrMaterialCreate(1, &texture, &PICTURE_TEXOP, &PICTURE_LAYER_ARGS, nullptr, nullptr,
                                            PICTURE_MATERIAL_FLAGS, 0);
    GrTextureRelease(texture);
    if (!material)
        AssertFail("material", __FILE__, __LINE__);
    return material;
}

bool IsSkillSlotKind(u32 kind) {
    return kind >= GM_HINT_KIND_SKILL_SLOT_FIRST && kind <= GM_HINT_KIND_SKILL_SLOT_LAST;
}

void CreatePicture(FrameId hint, u32 fileId) {
    HGrMaterial material = PictureMaterial(fileId);
    if (!material)
        return;
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {GM_HINT_PICTURE_SIZE, GM_HINT_PICTURE_SIZE}};
    FrameCreate(hint, PICTURE_STYLES, GM_HINT_CHILD_PICTURE, CtlImgProc, (void *)&image, nullptr);
    HandleRelease(material);
}

// The skill in the controlled character's bar slot, when the slot holds one.
void CreateSkillIcon(FrameId hint, u32 slot) {
    u32 skill = 0, copy = 0;
    CharCliGetSkillBarSkill(CharCliAgentGetControlled(), slot, &skill, &copy);
    if (!skill)
        return;
    const FrameId icon = FrameCreate(hint, 0, GM_HINT_CHILD_SKILL, SkillImageProc, nullptr, nullptr);
    if (!icon)
        return;
    FrameSetMouseFlags(icon, 0, ~0u);
    FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)skill, nullptr);
}

} // namespace gm_hint

void CGmHint::OnCreate(void *createParam) {
    const UiMsgHint *hint = (const UiMsgHint *)createParam;
    if (!hint)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    m_kind = hint->kind;
    m_displaySeconds = (float)hint->displayMs / 1000.0f;
    m_onLeft = 1;
    FrameSetTextStyle(m_frameId, GM_HINT_TEXT_STYLE);
    if (gm_hint::IsSkillSlotKind(m_kind))
        gm_hint::CreateSkillIcon(m_frameId, m_kind - GM_HINT_KIND_SKILL_SLOT_FIRST);
    else if (hint->imageFileId)
        gm_hint::CreatePicture(m_frameId, hint->imageFileId);
    if (hint->text) {
        const FrameId text = FrameCreate(m_frameId, gm_hint::TEXT_STYLES, GM_HINT_CHILD_TEXT, CtlTextMlProc, nullptr, nullptr);
        if (text) {
            FrameSetMouseFlags(text, 0, ~0u);
            CtlTextMlSetCodedText(text, hint->text);
        }
    }
    // Hidden until the queue shows it.
    FrameSetOpacity(m_frameId, 0);
}

bool CGmHint::OwnsMessage(u32 msgId) {
    return msgId == FRAMEQUEUE_ITEM_MSG_ACTIVATED || msgId == FRAMEQUEUE_ITEM_MSG_QUERY_HIDE;
}

int CGmHint::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    (void)msg;
    if (hdr.msgId == FRAMEQUEUE_ITEM_MSG_ACTIVATED) {
        // Without a display time the hint waits for its text.
        if (m_displaySeconds != 0)
            Show();
        return 1;
    }
    // Taken off the queue while shown: it fades itself out.
    if (out)
        *(int *)out = 0;
    FrameKillTimer(m_frameId, gm_hint::TIMER_DISPLAY);
    FrameFade(m_frameId, 1, 0, GM_HINT_FADE_SECONDS, FRAME_FADE_DESTROY);
    return 1;
}

void CGmHint::OnNotify(const FrameMsgNotify *notify) {
    if (notify->childCode != GM_HINT_CHILD_TEXT || notify->notifyId != CTLTEXT_ML_NOTIFY_DECODED)
        return;
    if (m_displaySeconds != 0)
        return;
    CArray<char16_t> text;
    CtlTextMlGetDecodedText(notify->childId, &text);
    ArrayAdd(text, u'\0');
    m_displaySeconds = GmApiGetTextScale(text.m_data);
    int isActive = 0;
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0, (unsigned_ptr)&isActive);
    if (isActive)
        Show();
}

void CGmHint::Show() {
    FrameKillTimer(m_frameId, gm_hint::TIMER_DISPLAY);
    FrameFade(m_frameId, 0, 1, GM_HINT_FADE_SECONDS, 0);
    FrameSetTimer(m_frameId, gm_hint::TIMER_DISPLAY, m_displaySeconds + GM_HINT_FADE_SECONDS);
    u32 kind = m_kind;
    FrameBroadcast(UI_MSG_HINT_SHOWN, &kind, nullptr);
    FrameActivate(m_frameId);
}

void CGmHint::OnTimer(const FrameMsgTimer *timer) {
    if (timer->code != gm_hint::TIMER_DISPLAY)
        return;
    FrameKillTimer(m_frameId, gm_hint::TIMER_DISPLAY);
    FrameFade(m_frameId, 1, 0, GM_HINT_FADE_SECONDS, FRAME_FADE_DESTROY);
    // The queue moves on while this one fades.
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_DEQUEUE, 0, 0);
}

void CGmHint::OnRectChanged(const FrameMsgRectChanged *change) {
    (void)change;
    MathRect rect;
    FrameGetFrameRect(&rect, m_frameId);
    MathVec2 screen = {0, 0};
    FrameGetScreenSize(&screen);
    const u32 onLeft = (rect.x0 + rect.x1) / 2 < screen.x / 2;
    if (onLeft == m_onLeft)
        return;
    m_onLeft = onLeft;
    FrameInvalidateLayout(m_frameId);
}

float CGmHint::IconSize() const {
    if (FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE))
        return GM_HINT_PICTURE_SIZE;
    if (FrameGetChild(m_frameId, GM_HINT_CHILD_SKILL))
        return GM_HINT_SKILL_SIZE;
    return 0;
}

// The icon square at the top of the side the hint is on; the text fills
// the rest, 4 units off the icon.
void CGmHint::OnLayout(const FrameMsgLayout *layout) {
    const float w = layout->clientWidth, h = layout->clientHeight;
    const float icon = IconSize();
    float textX = 0, textWidth = w;
    if (icon > 0) {
        const FrameId iconFrame = FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE)
                                      ? FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE)
                                      : FrameGetChild(m_frameId, GM_HINT_CHILD_SKILL);
        FrameSetRect(iconFrame, {m_onLeft ? 0 : w - icon, h - icon}, {icon, icon});
        textWidth = MathMax(w - icon - GM_HINT_GAP, 0);
        textX = m_onLeft ? icon + GM_HINT_GAP : 0;
    }
    if (const FrameId text = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
        FrameSetRect(text, {textX, 0}, {textWidth, h});
}

void CGmHint::OnMeasure(const FrameMsgMeasure *measure) {
    const float icon = IconSize();
    const float room = icon > 0 ? icon + GM_HINT_GAP : 0;
    MathVec2 text = {0, 0};
    if (const FrameId textFrame = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
        FrameMeasure(&text, textFrame, {MathMax(measure->availWidth - room, 0), measure->availHeight});
    measure->size[0] = room + text.x;
    measure->size[1] = MathMax(icon, text.y);
}

int GmHintProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->styles |= gm_hint::HINT_FRAME_STYLES;
        *query->baseFlags = gm_hint::HINT_BASE_FLAGS;
        *query->baseProc = UiCtlHintProc;
        return 0;
    }
    return UiCtlInstance<CGmHint>(hdr, msg, out);
}
