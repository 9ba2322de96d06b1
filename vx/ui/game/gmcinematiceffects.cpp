// The cinematic effects over the game view (see gmcinematiceffects.h).
#include "vx/ui/game/gmcinematiceffects.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbutton.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framefont.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/cinematic/cli/cineplay.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/controls/uictlbtn.h"
#include "vx/ui/game/gmlabel.h"

namespace {

constexpr u32 SKIP_STYLES = 0x222100;
constexpr u32 BAR_STYLES = FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 OVERLAY_STYLES = FRAME_STYLE_PARENT_RECT;
constexpr u32 SKIP_COUNT_STYLES = 0x101;
constexpr u32 CAPTION_STYLES = FRAME_STYLE_PARENT_LAYOUT;
// The skip button, its count and the caption lie on a higher layer than the bars they are placed
// on. The title's layer is above the overlay's, so the waiting title stays readable on the black
// screen.
constexpr i32 SKIP_LAYER = 2, BAR_LAYER = 1, OVERLAY_LAYER = -1, TITLE_LAYER = 0, CAPTION_LAYER = 2;
constexpr u32 CAPTION_TEXT_STYLE = 11;
// The caption's share of the screen's width.
constexpr float CAPTION_WIDTH_SHARE = 0.8f;

constexpr u32 TEXT_SKIP = 755;
constexpr u32 TEXT_SKIP_COUNT = 756; // "%num1% of %num2% want to skip"
// The waiting screen's title and sub-title, shown until the cinematic ends.
constexpr u32 TEXT_WAITING_TITLE = 47340, TEXT_WAITING_SUB_TITLE = 47341;
// 5000 seconds are a little over 83 minutes. EffectsEnd removes the label when the cinematic ends
// sooner.
constexpr float WAITING_SECONDS = 5000.0f;
// The developer's key: Ctrl and Shift, ahead of the focus frame.
constexpr u32 KEY_BARS_FLAGS = FRAME_KEY_PRIORITY | FRAME_KEY_CTRL | FRAME_KEY_SHIFT;
constexpr u32 KEY_BARS_MODIFIERS = 6;
// The longest caption time the script may ask for (a day): a larger one is
// the server's mistake and is held to this.
constexpr u32 CAPTION_MS_MAX = 24 * 60 * 60 * 1000;

// The start mode in the frame's class slot: the payload of the cinematic's
// start (1 a script plays, 0 a cinematic without statements that waits on
// a black screen).
u32 EffectsStartMode(const FrameMsgHdr &hdr) {
    // EffectsCreate sets the slot to 1 and each UI_MSG_CINEMATIC_START overwrites it; EffectsEnd
    // reads it to decide whether the titles go.
    return (u32)*hdr.param;
}

// An image control drawing a solid colour; the control holds its own
// reference to the material.
void EffectsSetSolid(FrameId image, u32 colour) {
    HGrTexture texture = GrBuildColorTexture(colour);
    if (!texture)
        return;
    const u32 op = GR_TEXOP_BLEND;
    const u32 flags = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
    CtlImgImage img = {GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, FRAME_MATERIAL_FLAGS, 0),
                       {1, 1},
                       {0, 0},
                       {1, 1}};
    FrameSendMessage(image, CTLIMG_MSG_SET_IMAGE, &img, nullptr);
    // The message has been sent by now, so both local references can go; releasing them before it
    // would hand the control a dead material.
    HandleRelease(img.material);
    GrTextureRelease(texture);
}

// One bar that is already there counts as bars on, so a repeated start or bars message adds no
// second pair.
void EffectsBarsOn(FrameId f) {
    if (FrameGetChild(f, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM) || FrameGetChild(f, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP))
        return;
    for (i32 code : {GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP}) {
        const FrameId bar = FrameCreate(f, BAR_STYLES, code, CtlImgProc, nullptr, nullptr);
        if (!bar)
            continue;
        FrameSetMouseFlags(bar, 0, ~0u);
        FrameSetLayer(bar, BAR_LAYER);
        EffectsSetSolid(bar, GM_CINEMATIC_BLACK);
    }
    FrameInvalidateLayout(f);
}

// Without bars nothing happens.
void EffectsBarsOff(FrameId f) {
    for (i32 code : {GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP}) {
        if (const FrameId bar = FrameGetChild(f, code))
            FrameDestroy(bar);
    }
}

// The full-screen colour: made when missing, then faded from where it is
// to fully opaque over the seconds (at once for none).
void EffectsOverlay(FrameId f, u32 colour, float seconds) {
    FrameId overlay = FrameGetChild(f, GM_CINEMATIC_CHILD_OVERLAY);
    if (!overlay) {
        overlay = FrameCreate(f, OVERLAY_STYLES, GM_CINEMATIC_CHILD_OVERLAY, CtlImgProc, nullptr, nullptr);
        if (!overlay)
            return;
        FrameSetMouseFlags(overlay, 0, ~0u);
        // A new overlay starts transparent, so that the fade below begins at 0; one that is
        // already there keeps its opacity, and a second fade carries on from, say, 0.4.
        FrameSetOpacity(overlay, 0);
        FrameSetLayer(overlay, OVERLAY_LAYER);
    }
    // The colour changes at once, also on an overlay that is half faded in; only the opacity moves
    // over time.
    EffectsSetSolid(overlay, colour);
    // Zero, negative and not-a-number seconds all fail this test and take the branch that covers
    // the screen at once.
    if (seconds > 0)
        FrameFade(overlay, FrameGetOpacity(overlay), 1, seconds, 0);
    else
        FrameFade(overlay, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
}

// The overlay stays a child while it fades, and FRAME_FADE_DESTROY removes it at the end. Seconds
// that are not above 0 are passed as 0. With no overlay nothing happens.
void EffectsOverlayAway(FrameId f, float seconds) {
    if (const FrameId overlay = FrameGetChild(f, GM_CINEMATIC_CHILD_OVERLAY))
        FrameFade(overlay, 1, 0, seconds > 0 ? seconds : 0, FRAME_FADE_DESTROY);
}

void EffectsCaptionAway(FrameId f) {
    // The timer goes with the caption: left running, the timer of an old caption would take away
    // the next one early.
    FrameKillTimer(f, GM_CINEMATIC_TIMER_CAPTION);
    if (const FrameId caption = FrameGetChild(f, GM_CINEMATIC_CHILD_CAPTION))
        FrameDestroy(caption);
}

void EffectsTitle(FrameId f, const char16_t *title, const char16_t *subTitle, float seconds) {
    GmLabelShow(f, GM_CINEMATIC_CHILD_TITLE, {title, subTitle, 0, seconds, 0xFFFFFFFF});
    for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;
         child = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child)) {
        if (FrameGetControlCode(child) == GM_CINEMATIC_CHILD_TITLE)
            FrameSetLayer(child, TITLE_LAYER);
    }
}

void EffectsTitlesAway(FrameId f) {
    for (FrameId child = FrameGetRelative(f, FRAME_RELATION_FIRST_CHILD, 0); child;) {
        // The next sibling is read before the child is destroyed, because a destroyed frame can no
        // longer be asked for it.
        const FrameId next = FrameGetRelative(f, FRAME_RELATION_NEXT_SIBLING, child);
        if (FrameGetControlCode(child) == GM_CINEMATIC_CHILD_TITLE)
            FrameDestroy(child);
        child = next;
    }
}

// A second start while the first still shows keeps the one skip button
// and its count.
void EffectsStart(const FrameMsgHdr &hdr, const CineUiStart &start) {
    const FrameId f = hdr.frameId;
    if (!FrameGetChild(f, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        const FrameId skip = FrameCreate(f, SKIP_STYLES, GM_CINEMATIC_CHILD_BUTTON_SKIP, UiCtlBtnProc,
                                         (void *)TextEncodeId(TEXT_SKIP), u"BtnSkip");
        FrameSetLayer(skip, SKIP_LAYER);
    }
    if (!FrameGetChild(f, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT)) {
        const FrameId count =
            FrameCreate(f, SKIP_COUNT_STYLES, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT, CtlTextProc, nullptr, u"SkipCount");
        FrameSetLayer(count, SKIP_LAYER);
        // Hidden until EffectsSkipVotes reports at least one vote.
        FrameShow(count, 0);
    }
    EffectsBarsOn(f);
    if (!start.withScript) {
        EffectsOverlay(f, GM_CINEMATIC_BLACK, 0);
        EffectsTitle(f, TextEncodeId(TEXT_WAITING_TITLE), TextEncodeId(TEXT_WAITING_SUB_TITLE), WAITING_SECONDS);
    }
    *hdr.param = start.withScript;
}

void EffectsEnd(const FrameMsgHdr &hdr) {
    const FrameId f = hdr.frameId;
    for (i32 code : {GM_CINEMATIC_CHILD_BUTTON_SKIP, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT}) {
        if (const FrameId child = FrameGetChild(f, code))
            FrameDestroy(child);
    }
    EffectsBarsOff(f);
    EffectsCaptionAway(f);
    EffectsOverlayAway(f, GM_CINEMATIC_END_FADE_SECONDS);
    // Titles are removed only after a start without a script, whose waiting title would otherwise
    // stay for the rest of its 5000 seconds; titles of a playing script keep the time they were
    // given.
    if (!EffectsStartMode(hdr))
        EffectsTitlesAway(f);
}

void EffectsSkipVotes(FrameId f, const CineUiSkipVotes &votes) {
    const FrameId count = FrameGetChild(f, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
    if (!count) {
        LogMsg(2, "Cinematic effects: skip votes %u of %u without a cinematic; ignored", votes.votes, votes.players);
        return;
    }
    // With no votes the old text stays, but the count is hidden below. Otherwise 2 votes of 8
    // players fill the two numbers as "2 of 8 want to skip"; the final 0 ends the parameter list.
    if (votes.votes)
        CtlTextSetCodedText(count, TextEncodeIdParams(TEXT_SKIP_COUNT, TEXT_PARAM_NUM1, votes.votes,
                                                      TEXT_PARAM_NUM1 + 1, votes.players, 0));
    FrameShow(count, votes.votes != 0);
    // A new text can have another width, and the count is centred by EffectsLayout, so it has to
    // be placed again.
    FrameInvalidateLayout(f);
}

void EffectsCaption(FrameId f, const CineUiCaption &caption) {
    // The old caption goes before the text is checked, so an empty caption clears the one on
    // screen and shows nothing new.
    EffectsCaptionAway(f);
    if (!caption.text || !caption.text[0]) {
        LogMsg(2, "Cinematic effects: a caption without text; ignored");
        return;
    }
    const FrameId text = FrameCreate(f, CAPTION_STYLES, GM_CINEMATIC_CHILD_CAPTION, CtlTextMlProc, nullptr, u"Caption");
    if (!text)
        return;
    FrameSetMouseFlags(text, 0, ~0u);
    FrameSetTextStyle(text, CAPTION_TEXT_STYLE);
    FrameSetLayer(text, CAPTION_LAYER);
    FrameSendMessage(text, CTLTEXT_ML_MSG_SET_CODED_TEXT, (void *)caption.text, nullptr);
    // Example: 2500 milliseconds give a timer of 2.5 seconds; anything from 86,400,000 up gives
    // 86,400.
    const u32 ms = caption.milliseconds < CAPTION_MS_MAX ? caption.milliseconds : CAPTION_MS_MAX;
    FrameSetTimer(f, GM_CINEMATIC_TIMER_CAPTION, (float)ms / 1000);
    FrameInvalidateLayout(f);
}

void EffectsOnKey(FrameId f, const FrameMsgKey &key) {
    if (key.key != GM_CINEMATIC_KEY_BARS || key.modifiers != KEY_BARS_MODIFIERS || !MissionCliIsDeveloper())
        return;
    // The upper bar alone stands for both, as EffectsBarsOn and EffectsBarsOff handle the two
    // together.
    if (FrameGetChild(f, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP))
        EffectsBarsOff(f);
    else
        EffectsBarsOn(f);
}

void EffectsRegisterKey(FrameId f) {
    // Unregisters first in every case: repeated calls then leave at most one registration, and a
    // player who is no longer a developer loses the key.
    FrameUnregisterKey(f, GM_CINEMATIC_KEY_BARS, KEY_BARS_FLAGS);
    if (MissionCliIsDeveloper())
        FrameRegisterKey(f, GM_CINEMATIC_KEY_BARS, KEY_BARS_FLAGS);
}

void EffectsCreate(const FrameMsgHdr &hdr) {
    const FrameId f = hdr.frameId;
    FrameSetMouseFlags(f, 0, ~0u);
    *hdr.param = 1;
    EffectsRegisterKey(f);
    // At 0 seconds the screen is black from creation on, before any start message; a later fade in
    // or the end clears it.
    if (hdr.styles & GM_CINEMATIC_STYLE_BLACK)
        EffectsOverlay(f, GM_CINEMATIC_BLACK, 0);
    // Each id here has its case in EffectsOnUiMessage; a new message needs an entry in both
    // places.
    const u32 heard[] = {UI_MSG_CINEMATIC_SKIP_VOTES, UI_MSG_CINEMATIC_START,    UI_MSG_CINEMATIC_CAPTION,
                         UI_MSG_CINEMATIC_TITLE,      UI_MSG_CINEMATIC_BARS,     UI_MSG_CINEMATIC_END,
                         UI_MSG_CINEMATIC_HIDE_SKIP,  UI_MSG_CINEMATIC_FADE_IN,  UI_MSG_CINEMATIC_FADE_OUT,
                         UI_MSG_PLAYER_FLAGS_CHANGED};
    for (u32 msgId : heard)
        FrameSubscribe(f, msgId);
}

// The lower bar at the bottom with the skip button at its right end and
// the caption in its middle; the upper bar at the top with the skip count
// in its middle.
void EffectsLayout(FrameId f, const FrameMsgLayout &layout) {
    // y grows upwards from the lower edge: the lower bar sits at 0 and the upper one at h - b. The
    // bar height comes from the screen's size, while the positions use the client size.
    const float w = layout.clientWidth, h = layout.clientHeight;
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    const float b = GmCinematicBarHeight(screen.x, screen.y);
    if (const FrameId bottom = FrameGetChild(f, GM_CINEMATIC_CHILD_IMAGE_BAR_BOTTOM))
        FrameSetRect(bottom, {0, 0}, {w, b});
    if (const FrameId top = FrameGetChild(f, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP))
        FrameSetRect(top, {0, h - b}, {w, b});
    if (const FrameId skip = FrameGetChild(f, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        MathVec2 size;
        FrameMeasure(&size, skip, {w, b});
        FrameSetRect(skip, {w - size.x, 0}, size);
    }
    if (const FrameId count = FrameGetChild(f, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT)) {
        MathVec2 size;
        FrameMeasure(&size, count, {w, b});
        // Centres the count in the upper bar: with w 1000, h 800, b 100 and a size of 200 by 20,
        // it goes to x 400 and y 700 + 40 = 740.
        FrameSetRect(count, {(w - size.x) / 2, h - b + (b - size.y) / 2}, size);
    }
    if (const FrameId caption = FrameGetChild(f, GM_CINEMATIC_CHILD_CAPTION)) {
        MathVec2 size;
        FrameMeasure(&size, caption, {CAPTION_WIDTH_SHARE * w, b});
        FrameSetRect(caption, {(w - size.x) / 2, (b - size.y) / 2}, size);
    }
}

// Returns true for a message it handled, and the frame procedure then skips the default handling;
// other ids go on to it.
bool EffectsOnUiMessage(const FrameMsgHdr &hdr, void *msg) {
    const FrameId f = hdr.frameId;
    switch (hdr.msgId) {
    case UI_MSG_CINEMATIC_SKIP_VOTES:
        EffectsSkipVotes(f, *(const CineUiSkipVotes *)msg);
        return true;
    case UI_MSG_CINEMATIC_START:
        EffectsStart(hdr, *(const CineUiStart *)msg);
        return true;
    case UI_MSG_CINEMATIC_CAPTION:
        EffectsCaption(f, *(const CineUiCaption *)msg);
        return true;
    case UI_MSG_CINEMATIC_TITLE: {
        const CineUiTitle &title = *(const CineUiTitle *)msg;
        const u32 ms = title.milliseconds < CAPTION_MS_MAX ? title.milliseconds : CAPTION_MS_MAX;
        EffectsTitle(f, title.title, title.subtitle, (float)ms / 1000);
        return true;
    }
    case UI_MSG_CINEMATIC_BARS:
        if (((const CineUiBars *)msg)->on)
            EffectsBarsOn(f);
        else
            EffectsBarsOff(f);
        return true;
    case UI_MSG_CINEMATIC_END:
        EffectsEnd(hdr);
        return true;
    case UI_MSG_CINEMATIC_HIDE_SKIP:
        // Only disables the button; it stays a child until EffectsEnd, and the vote count is left
        // as it is.
        if (const FrameId skip = FrameGetChild(f, GM_CINEMATIC_CHILD_BUTTON_SKIP))
            FrameEnable(skip, 0);
        return true;
    case UI_MSG_CINEMATIC_FADE_IN:
        // Fading in shows the picture again, so it takes the colour away; fading out lays the
        // colour over it.
        EffectsOverlayAway(f, ((const CineUiFadeIn *)msg)->seconds);
        return true;
    case UI_MSG_CINEMATIC_FADE_OUT: {
        const CineUiFadeOut &fade = *(const CineUiFadeOut *)msg;
        EffectsOverlay(f, fade.colour, fade.seconds);
        return true;
    }
    case UI_MSG_PLAYER_FLAGS_CHANGED:
        EffectsRegisterKey(f);
        return true;
    default:
        return false;
    }
}

} // namespace

float GmCinematicBarHeight(float screenWidth, float screenHeight) {
    // The height left over by a picture of the wanted shape. On 1280 by 1024 the picture takes
    // 1280 / 1.85 = 691.9, so 332.1 remain and each bar gets about 166.
    float total = screenHeight - screenWidth / GM_CINEMATIC_ASPECT;
    // 1920 by 1080 leaves only 42.2, below the minimum of 135, so each bar is 67.5 high.
    if (total < screenHeight / 8)
        total = screenHeight / 8;
    // Tall screens meet the upper limit: 1000 by 2000 would leave 1459.5, is held to 1000 and gets
    // bars of 500.
    if (total > screenHeight / 2)
        total = screenHeight / 2;
    return total / 2;
}

void GmCinematicGetBarRect(MathRect *out) {
    ASSERT(out);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // Computed from the screen's size alone, whether or not the bars are showing.
    const float bar = GmCinematicBarHeight(screen.x, screen.y);
    *out = MathRect{0, bar, 0, bar};
}

int GmCinematicEffectsProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE:
        EffectsCreate(hdr);
        break;
    case FRAME_MSG_PREPAINT:
        return 0; // only its children draw
    case FRAME_MSG_LAYOUT:
        EffectsLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // Takes all the room offered, so the effects can cover the whole view.
        measure.size[0] = measure.availWidth;
        measure.size[1] = measure.availHeight;
        return 1;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer *)msg)->code == GM_CINEMATIC_TIMER_CAPTION)
            EffectsCaptionAway(hdr.frameId);
        return 1;
    case FRAME_MSG_KEY_DOWN:
        EffectsOnKey(hdr.frameId, *(const FrameMsgKey *)msg);
        break;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        if (notify.childCode == GM_CINEMATIC_CHILD_BUTTON_SKIP && notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
            // Disabled before the request goes out, so a second click cannot ask again.
            FrameEnable(notify.childId, 0);
            CinematicCliRequestSkip();
        }
        break;
    }
    default:
        if (EffectsOnUiMessage(hdr, msg))
            return 1;
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
