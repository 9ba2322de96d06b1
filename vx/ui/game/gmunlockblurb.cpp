// The pop-up about an unlock (see gmunlockblurb.h).
#include "vx/ui/game/gmunlockblurb.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mathutil.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameclass.h"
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
#include "engine/text/text.h"
#include "vx/account/cli/accountcli.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/comm/commcli.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/controls/uictltip.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmapi.h"
#include "vx/ui/game/gmdoll.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uimappicture.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiplacement.h"

// Builds a pop-up for one unlocked hero, item, map or skill and runs it from fade-in to fade-out.
// Creation adds the title, icon, name and description as children and leaves the frame invisible.
// It is shown once two things have both happened, in either order: the parent queue has activated
// it, and its display time is known from the decoded description or, without one, from the
// minimum. Showing starts the fade and the timer and posts a chat line; when the timer fires, the
// frame fades out and asks the queue to move on. The shared state is the unlock type, which
// selects texts and icon width, and the display seconds, where zero means not known yet.
const GmUnlockBlurbTexts GM_UNLOCK_BLURB_TEXTS[GM_UNLOCK_BLURB_TYPES] = {
    {55785, 55786}, // hero
    {1154, 1157},   // item
    {1155, 1158},   // map
    {1156, 1159},   // skill
};

// Named, not anonymous: the build joins this file with its neighbours.
namespace gm_unlock_blurb {

// The blurb over the game's tip panel, a popup of its own.
constexpr u32 BLURB_FRAME_STYLES = 0x20;
constexpr u32 BLURB_BASE_FLAGS = 1;
constexpr u32 HEADING_STYLES = 0x80300;
constexpr u32 TEXT_STYLES = 0x300;
constexpr i32 TITLE_TEXT_STYLE = 9;
constexpr i32 NAME_TEXT_STYLE = 8;
constexpr i32 DESCRIPTION_TEXT_STYLE = 0;
constexpr u32 PICTURE_STYLES = CTLIMG_STYLE_FILL;
constexpr u32 MAP_STYLES = UI_MAPPICTURE_STYLE_NO_CAPTION;
constexpr u32 DOLL_STYLES = 0xD000;
constexpr u32 DOLL_MOUSE_MODE_FIXED = 14;
constexpr u32 DOLL_BACKGROUND = 0xFFFFFFFF;
constexpr u32 PICTURE_TEXOP = GR_TEXOP_BLEND;
constexpr u32 PICTURE_LAYER_ARGS = GR_TEXFLAG_ARG_ALPHA_CONSTANT | GR_TEXFLAG_MODULATE_ARG;
constexpr u32 PICTURE_MATERIAL_FLAGS = 992;
// The blurb's one timer: Show sets it, FadeOut kills it and OnTimer ignores other codes.
constexpr u32 TIMER_DISPLAY = 0;
constexpr u32 MOUSE_BUTTON_FIRST = 0;
// The empty text.
constexpr u32 TEXT_NONE = 1;

// Creates one of the three text children and returns its id, or 0 if the frame could not be made.
// A null text is allowed and becomes the encoded empty text, so callers can pass on a missing name
// or description as it is.
FrameId AddText(FrameId blurb, u32 styles, i32 code, i32 textStyle, const char16_t *text) {
    const FrameId child = FrameCreate(blurb, styles, code, CtlTextMlProc, nullptr, nullptr);
    if (!child)
        return 0;
    FrameSetMouseFlags(child, 0, ~0u);
    FrameSetTextStyle(child, textStyle);
    CtlTextMlSetCodedText(child, text ? text : TextEncodeId(TEXT_NONE));
    return child;
}

// Both 0 and TEXT_ID_NONE count as no text. Returning null rather than an encoded id lets OnCreate
// see that a description is missing and settle the display time without waiting for a decode.
const char16_t *TextOrNull(u32 textId) {
    return textId && textId != TEXT_ID_NONE ? TextEncodeId(textId) : nullptr;
}

// The hero's portrait: a composite of its two model files, which must be in
// the archive (a hero without them shows an empty doll, logged).
void CreateHeroDoll(FrameId blurb, const AccountUiFlag &hero) {
    const FrameId doll = FrameCreate(blurb, DOLL_STYLES, GM_UNLOCK_BLURB_CHILD_DOLL, GmDollProc, nullptr, nullptr);
    // Without the doll there is also no tick subscription, and OnCreate's check for an icon fails.
    if (!doll)
        return;
    FrameSubclass(doll, UiCtlPanelProc, UICTLPANEL_CLASS_OVERLAY);
    // The first file is required, while the second may be 0. A nonzero second file that is absent
    // rejects the whole portrait, not just that part.
    if (hero.b && FileExists(nullptr, hero.b, 0) && (!hero.c || FileExists(nullptr, hero.c, 0))) {
        HComposite composite = CompositeCreate(hero.b, hero.c, {0, 0, 0}, nullptr, nullptr);
        FrameSendMessage(doll, GM_DOLL_MSG_COMPOSITE, &composite, nullptr);
        // The message carries the address of this handle, so the local reference may only be
        // dropped after the send.
        HandleRelease(composite);
    } else {
        LOG_MSG_ONCE(2, "Unlock blurb: hero %u's model files %u, %u are missing", hero.bit, hero.b, hero.c);
    }
    // OnCreate has already set the blurb's opacity to 0, so the doll starts invisible too; from
    // then on OnTick passes on each change.
    float opacity = FrameGetOpacity(blurb);
    FrameSendMessage(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    const GmDollBackgroundColor background = {DOLL_BACKGROUND, 1};
    FrameSendMessage(doll, GM_DOLL_MSG_BACKGROUND, (void *)&background, nullptr);
    const GmDollControl control = {0, 0, DOLL_MOUSE_MODE_FIXED};
    FrameSendMessage(doll, GM_DOLL_MSG_CONTROL, (void *)&control, nullptr);
    const GmDollPose pose = {GM_DOLL_POSE_FIT, 1};
    FrameSendMessage(doll, GM_DOLL_MSG_POSE, (void *)&pose, nullptr);
    // The portrait fades with the blurb.
    FrameSubscribe(blurb, FRAME_MSG_TICK);
}

// An item's picture; a texture file the archive lacks leaves the icon
// empty (logged).
void CreateItemPicture(FrameId blurb, u32 fileId) {
    // The material stays null when the file id is 0 or the file is absent. The picture child is
    // still created in that case, without an image, because OnCreate requires every type to have
    // an icon frame.
    HGrMaterial material = nullptr;
    if (fileId && FileExists(nullptr, fileId, 0)) {
        HGrTexture texture = GrTextureCreateFromFile(UiArtName(fileId), 0);
        material = GrMaterialCreate(1, &texture, &PICTURE_TEXOP, &PICTURE_LAYER_ARGS, nullptr, nullptr,
                                    PICTURE_MATERIAL_FLAGS, 0);
        // The texture reference is needed only to build the material and is released right after
        // it; the material's own reference is released below, once the picture control has been
        // created.
        GrTextureRelease(texture);
    } else {
        LOG_MSG_ONCE(2, "Unlock blurb: picture file %u is missing", fileId);
    }
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {GM_UNLOCK_BLURB_ITEM_ICON_WIDTH, GM_UNLOCK_BLURB_ICON_SIZE}};
    FrameCreate(blurb, PICTURE_STYLES, GM_UNLOCK_BLURB_CHILD_PICTURE, CtlImgProc, material ? (void *)&image : nullptr,
                nullptr);
    if (material)
        HandleRelease(material);
}

// The name and description of an unlock and its icon.
struct Content {
    const char16_t *name;
    const char16_t *description;
};

// Creates the icon child for the type and returns the texts for the name and description children.
// The type decides which record the untyped data is cast to, so a wrong pairing would read foreign
// memory. Either text may be null; a hero never gets a description.
Content CreateIcon(FrameId blurb, u32 type, const void *data) {
    Content c = {nullptr, nullptr};
    switch (type) {
    case GM_UNLOCK_BLURB_HERO: {
        const AccountUiFlag &hero = *(const AccountUiFlag *)data;
        c.name = TextOrNull(ConstHeroGetClientData(hero.bit)->nameText);
        CreateHeroDoll(blurb, hero);
        return c;
    }
    case GM_UNLOCK_BLURB_ITEM: {
        // The account's record carries the description; the name is the
        // unlock's own.
        const AccountUiPvpUnlock &item = *(const AccountUiPvpUnlock *)data;
        const char16_t *name = nullptr, *description = nullptr;
        c.name = AccountCliGetUnlockTexts(item.unlock, 0, &name, &description);
        c.description = item.text;
        CreateItemPicture(blurb, item.rowWord0);
        return c;
    }
    case GM_UNLOCK_BLURB_MAP: {
        const CharUiMissionExtra &map = *(const CharUiMissionExtra *)data;
        const ConstMissionClientData *row = ConstMissionGetClientData(map.missionId);
        c.name = TextOrNull(row->nameText);
        c.description = TextOrNull(row->descText);
        // The map control receives the address of this local as its creation parameter, so the
        // pointer is good only until this case returns.
        u32 mapId = map.missionId;
        FrameCreate(blurb, MAP_STYLES, GM_UNLOCK_BLURB_CHILD_MAP, UiMapPictureProc, &mapId, nullptr);
        return c;
    }
    case GM_UNLOCK_BLURB_SKILL: {
        const u32 skill = ((const AccountUiValue *)data)->value;
        c.name = TextOrNull(ConstSkillGetData(skill)->nameText);
        c.description = GmSkillGetDescriptionPref(skill);
        const FrameId icon = FrameCreate(blurb, 0, GM_UNLOCK_BLURB_CHILD_SKILL, SkillImageProc, nullptr, nullptr);
        // Here the skill number itself travels in the pointer argument, unlike the map case, which
        // passes an address.
        if (icon)
            FrameSendMessage(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)skill, nullptr);
        return c;
    }
    }
    AssertFail("No valid case for switch variable 'unlock.type'", __FILE__, __LINE__);
    return c;
}

// Shared end of a blurb that timed out or was dismissed. Killing the timer first keeps a dismissed
// blurb from reaching OnTimer during its fade, which would start the fade again and send the queue
// a dequeue notice. The destroy flag ties the frame's end to the fade, so callers need not destroy
// it.
void FadeOut(FrameId blurb) {
    FrameKillTimer(blurb, TIMER_DISPLAY);
    FrameFade(blurb, 1, 0, GM_UNLOCK_BLURB_FADE_SECONDS, FRAME_FADE_DESTROY);
}

// A missing child measures as 0 by 0, so callers can pass the result of FrameGetChild unchecked.
MathVec2 Measure(FrameId child, float width) {
    MathVec2 size = {0, 0};
    if (child)
        FrameMeasure(&size, child, {width, 0});
    return size;
}

} // namespace gm_unlock_blurb

void CGmUnlockBlurb::OnCreate(void *createParam) {
    // The creation parameter must be a queue entry with a payload and a known kind. The kind is
    // checked before use because it indexes the text table and picks the payload's record type.
    const GmViewUnlockBlurbEntry *unlock = (const GmViewUnlockBlurbEntry *)createParam;
    if (!unlock)
        AssertFail("msg.createParam", __FILE__, __LINE__);
    if (!unlock->payload)
        AssertFail("unlock.data", __FILE__, __LINE__);
    if (unlock->kind >= GM_UNLOCK_BLURB_TYPES)
        AssertFail("No valid case for switch variable 'unlock.type'", __FILE__, __LINE__);
    m_type = unlock->kind;
    // This has to come before CreateIcon, which copies the blurb's opacity to a hero's doll.
    FrameSetOpacity(m_frameId, 0);
    const FrameId title =
        gm_unlock_blurb::AddText(m_frameId, gm_unlock_blurb::HEADING_STYLES, GM_UNLOCK_BLURB_CHILD_TITLE,
                                 gm_unlock_blurb::TITLE_TEXT_STYLE, TextEncodeId(GM_UNLOCK_BLURB_TEXTS[m_type].title));
    (void)title;
    // The icon step also looks up the texts, so it must run before the name and description
    // children are made.
    const gm_unlock_blurb::Content content = gm_unlock_blurb::CreateIcon(m_frameId, m_type, unlock->payload);
    if (!Icon())
        AssertFail("iconFrame", __FILE__, __LINE__);
    const FrameId name = gm_unlock_blurb::AddText(m_frameId, gm_unlock_blurb::HEADING_STYLES,
                                                  GM_UNLOCK_BLURB_CHILD_NAME, gm_unlock_blurb::NAME_TEXT_STYLE,
                                                  content.name);
    if (name) {
        u32 color = GM_UNLOCK_BLURB_NAME_COLOR;
        FrameSendMessage(name, CTLTEXT_ML_MSG_SET_COLOR, &color, nullptr);
        FrameSetUserData(name, m_type);
    }
    gm_unlock_blurb::AddText(m_frameId, gm_unlock_blurb::TEXT_STYLES, GM_UNLOCK_BLURB_CHILD_DESCRIPTION,
                             gm_unlock_blurb::DESCRIPTION_TEXT_STYLE, content.description);
    // Nothing to read: the least time at once.
    if (!content.description || !*content.description)
        m_displaySeconds = GM_UNLOCK_BLURB_MIN_SECONDS;
}

// Finds the icon without regard to the type by trying the child codes from picture to map.
// CreateIcon makes just one such child, so the first hit is the right one. The codes of the doll
// and the skill icon must stay within this range, or OnCreate's check would fail for those types.
FrameId CGmUnlockBlurb::Icon() const {
    for (i32 code = GM_UNLOCK_BLURB_CHILD_PICTURE; code <= GM_UNLOCK_BLURB_CHILD_MAP; ++code) {
        if (const FrameId icon = FrameGetChild(m_frameId, code))
            return icon;
    }
    return 0;
}

// Layout and measuring both take the width from here so that they agree on where the text column
// begins. Only items have a width of their own. It depends on the type, so it is meaningful only
// after OnCreate has stored it.
float CGmUnlockBlurb::IconWidth() const {
    return m_type == GM_UNLOCK_BLURB_ITEM ? GM_UNLOCK_BLURB_ITEM_ICON_WIDTH : GM_UNLOCK_BLURB_ICON_SIZE;
}

// Must match OnOwnMessage, which treats whatever is not an activation as a dismissal: a message
// added here without its own branch there would fade the blurb out.
bool CGmUnlockBlurb::OwnsMessage(u32 msgId) {
    return msgId == FRAMEQUEUE_ITEM_MSG_ACTIVATED || msgId == FRAMEQUEUE_ITEM_MSG_QUERY_HIDE;
}

int CGmUnlockBlurb::OnOwnMessage(const FrameMsgHdr &hdr, void *msg, void *out) {
    (void)msg;
    if (hdr.msgId == FRAMEQUEUE_ITEM_MSG_ACTIVATED) {
        // If the description is not decoded yet, nothing is shown now; OnNotify finds the blurb
        // active later and calls Show itself.
        if (m_displaySeconds != 0)
            Show();
        return 1;
    }
    // Dismissed: it fades out without a line.
    if (out)
        *(int *)out = 0;
    gm_unlock_blurb::FadeOut(m_frameId);
    return 1;
}

void CGmUnlockBlurb::OnNotify(const FrameMsgNotify *notify) {
    if (notify->childCode != GM_UNLOCK_BLURB_CHILD_DESCRIPTION || notify->notifyId != CTLTEXT_ML_NOTIFY_DECODED)
        return;
    // The time is already set, either by an earlier decode or by OnCreate for an empty
    // description. Returning here keeps a repeated decode from showing the blurb and posting its
    // chat line again.
    if (m_displaySeconds != 0)
        return;
    CArray<char16_t> text;
    CtlTextMlGetDecodedText(notify->childId, &text);
    ArrayAdd(text, u'\0');
    // The display time follows from the decoded text but is never below the minimum. That minimum
    // must not be zero, since zero in this field means that the time is still unknown and would
    // hold back Show.
    m_displaySeconds = MathMax(GmApiGetTextScale(text.m_data), GM_UNLOCK_BLURB_MIN_SECONDS);
    // Starts at 0 so that a parent that leaves the answer untouched counts as not active; the
    // later activation message then calls Show.
    int isActive = 0;
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_IS_ACTIVE, 0, (unsigned_ptr)&isActive);
    if (isActive)
        Show();
}

// Both callers make sure that the display time is set before they come here. Each call posts the
// chat line once, so a blurb dismissed before it was shown leaves none.
void CGmUnlockBlurb::Show() {
    FrameKillTimer(m_frameId, gm_unlock_blurb::TIMER_DISPLAY);
    FrameFade(m_frameId, 0, 1, GM_UNLOCK_BLURB_FADE_SECONDS, 0);
    // The timer starts together with the fade-in, so the fade time is added to keep the full
    // display time at full opacity. With 4 seconds to display and a fade of 0.5, it fires after
    // 4.5.
    FrameSetTimer(m_frameId, gm_unlock_blurb::TIMER_DISPLAY, m_displaySeconds + GM_UNLOCK_BLURB_FADE_SECONDS);
    CArray<char16_t> name;
    // The creation texts are no longer at hand, so the coded name is read back from its child. It
    // goes into the chat line as a plain pointer and therefore needs the terminating zero added
    // below.
    CtlTextMlGetCodedText(FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_NAME), &name);
    ArrayAdd(name, u'\0');
    CommCliPostMessage(GM_UNLOCK_BLURB_CHAT_CHANNEL, TextEncodeIdParams(GM_UNLOCK_BLURB_TEXTS[m_type].chatLine,
                                                                       TEXT_PARAM_CODED1, name.m_data, 0));
    FrameActivate(m_frameId);
}

void CGmUnlockBlurb::OnTimer(const FrameMsgTimer *timer) {
    if (timer->code != gm_unlock_blurb::TIMER_DISPLAY)
        return;
    gm_unlock_blurb::FadeOut(m_frameId);
    // Only a blurb whose time ran out tells the queue to move on; on a dismissal the request came
    // to the blurb as a message, and no notice is sent back.
    FrameNotifyParent(m_frameId, FRAMEQUEUE_NOTIFY_DEQUEUE, 0, 0);
}

// Ticks are subscribed to only when a hero's doll was created. The doll gets its opacity by
// message, so it is sent the blurb's current value on each tick to keep both fades in step.
void CGmUnlockBlurb::OnTick(const FrameMsgTick *tick) {
    (void)tick;
    if (const FrameId doll = FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_DOLL)) {
        float opacity = FrameGetOpacity(m_frameId);
        FrameSendMessage(doll, GM_DOLL_MSG_OPACITY, &opacity, nullptr);
    }
}

void CGmUnlockBlurb::OnMouseDown(const FrameMsgMouse *mouse) {
    // A double click with the first button closes the blurb at once, without the fade.
    if (mouse->button == gm_unlock_blurb::MOUSE_BUTTON_FIRST && mouse->doubleClick)
        FrameDestroy(m_frameId);
}

// The icon at the top left; right of it the title, the name 2 units below
// it, a line's gap and the description in the rest.
void CGmUnlockBlurb::OnLayout(const FrameMsgLayout *layout) {
    const float w = layout->clientWidth, h = layout->clientHeight;
    const float iconWidth = IconWidth();
    if (const FrameId icon = Icon())
        FrameSetRect(icon, {0, h - GM_UNLOCK_BLURB_ICON_SIZE}, {iconWidth, GM_UNLOCK_BLURB_ICON_SIZE});
    // When the frame is narrower than the icon and its gap, the text width becomes 0 instead of
    // negative.
    const float x = iconWidth + GM_UNLOCK_BLURB_GAP, width = MathMax(w - x, 0);
    // The top edge of the space still free, counted upward from the bottom. With a height of 100,
    // a title 20 high sits at 80 and leaves 78 after a gap of 2; a name 16 high sits at 62, and a
    // font height of 12 leaves 50 for the description.
    float top = h;
    if (const FrameId title = FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_TITLE)) {
        const MathVec2 size = gm_unlock_blurb::Measure(title, width);
        FrameSetRect(title, {x, top - size.y}, {width, size.y});
        top -= size.y + GM_UNLOCK_BLURB_TITLE_GAP;
    }
    if (const FrameId name = FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_NAME)) {
        const MathVec2 size = gm_unlock_blurb::Measure(name, width);
        FrameSetRect(name, {x, top - size.y}, {width, size.y});
        top -= size.y + FrameGetFontHeight(m_frameId);
    }
    // The description is anchored at the bottom and takes what remains; the clamp gives it height
    // 0 if title and name have used up the frame.
    if (const FrameId description = FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_DESCRIPTION))
        FrameSetRect(description, {x, 0}, {width, MathMax(top, 0)});
}

// Works out the size for the column that OnLayout stacks: title, gap, name, one font height,
// description. The gap here is a different constant from the one in OnLayout, so if they differ,
// the description gains or loses the difference.
void CGmUnlockBlurb::OnMeasure(const FrameMsgMeasure *measure) {
    const MathVec2 title = gm_unlock_blurb::Measure(FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_TITLE), 0);
    const MathVec2 name = gm_unlock_blurb::Measure(FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_NAME), 0);
    float textWidth = MathMax(title.x, name.x);
    // The description may use the wider of title and name, but at least the minimum text width, so
    // that short headings don't squeeze it into a narrow column. With headings 90 wide and a
    // minimum of 200, it is measured at 200.
    const MathVec2 description =
        gm_unlock_blurb::Measure(FrameGetChild(m_frameId, GM_UNLOCK_BLURB_CHILD_DESCRIPTION),
                                 MathMax(textWidth, GM_UNLOCK_BLURB_MIN_TEXT_WIDTH));
    textWidth = MathMax(textWidth, description.x);
    const float height = title.y + GM_UNLOCK_BLURB_MEASURE_GAP + name.y + FrameGetFontHeight(m_frameId) + description.y;
    measure->size[0] = IconWidth() + GM_UNLOCK_BLURB_GAP + textWidth;
    // Short texts must not make the frame lower than the icon.
    measure->size[1] = MathMax(height, GM_UNLOCK_BLURB_ICON_SIZE);
}

// The base query is answered here, before the message reaches a blurb instance. The style bit is
// added to those already requested, while the base flags and the base procedure are overwritten.
int GmUnlockBlurbProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        FrameMsgQueryBase *query = (FrameMsgQueryBase *)msg;
        *query->styles |= gm_unlock_blurb::BLURB_FRAME_STYLES;
        *query->baseFlags = gm_unlock_blurb::BLURB_BASE_FLAGS;
        *query->baseProc = UiCtlTipProc;
        return 0;
    }
    return UiCtlInstance<CGmUnlockBlurb>(hdr, msg, out);
}
