// Names and party icons over agents.
#include "vx/ui/game/atname.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/frameimagelist.h"
#include "engine/gr/grstage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/hud/hud_standin.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/uiart.h"

namespace {

// Draws names and party icons above agents, each as an avoiding text with its own frame procedure.
// For a name, NameApply takes over a record and asks for its texts to be decoded; they come back
// by tag, after which the frame is measured, laid out and painted from the stored lines and
// rectangles. A tick fades the name with the camera's distance unless the preference keeps it
// opaque. A party frame decides once, at creation, between the party's size with an icon and a
// portrait child. The icon image is shared by the party frames and held until AtPartyReleaseIcons.
constexpr float FADE_NEAR_SQ = 1000000.0f;   // 1000 units
constexpr float FADE_RANGE_SQ = 8000000.0f;  // to 3000 units
constexpr float FADE_FAR_OPACITY = 0.55f;
// Tested in the agent's character flags at creation and in the status messages that follow.
constexpr u32 HIGHLIGHT_BIT = 0x80000000;

} // namespace

float AtNameFadeOpacity(float distanceSq) {
    const float t = MathMin(MathMax((distanceSq - FADE_NEAR_SQ) / FADE_RANGE_SQ, 0), 1);
    return FADE_FAR_OPACITY + (1 - FADE_FAR_OPACITY) * (1 - t);
}

// y grows upwards, so the name hangs from the top, one unit in, and the description takes what is
// left 5 units below it. With a height of 40 and a name 12 high the name spans 27 to 39 and the
// description 1 to 22. Its top never falls below 1, nor the name's width below 0.
void AtNameLayout(const MathVec2 &size, float nameHeight, MathRect *name, MathRect *description) {
    const float top = size.y - 1;
    const float width = MathMin(size.x - 2, AT_NAME_MAX_WIDTH);
    *name = {1, top - nameHeight, 1 + MathMax(width, 0), top};
    *description = {1, 1, size.x - 1, MathMax(top - nameHeight - 5, 1)};
}

// The width gains one unit on each side. A name 12 high alone needs 13; with a description 10 high
// it needs 27. A description not decoded yet measures 0 and takes no room.
MathVec2 AtNameMeasure(const MathVec2 &name, const MathVec2 &description) {
    const bool hasDescription = description.y > 0;
    const float width = MathMax(name.x, hasDescription ? description.x : 0) + 2;
    const float height = hasDescription ? name.y + description.y + 5 : name.y + 1;
    return {width, height};
}

AtName::AtName(u32 agent, FrameId frame) : AtAvoid(agent, frame) {
    m_flags |= AT_FLAG_ABOVE_HEAD;
}

// Keeps the highlight in step with the agent's state. The status must belong to this name's agent:
// another agent's is asserted against, not skipped.
void AtName::OnState(u32 agentId, u32 stateFlags) {
    ASSERT(agentId == m_agent);
    if (stateFlags & HIGHLIGHT_BIT)
        m_flags |= AT_FLAG_CLASS;
    else
        m_flags &= ~AT_FLAG_CLASS;
    // 0x20 is bit 5, the highlight's layer. The highlight lies beside the frame and does not
    // change its size, so nothing else is redrawn.
    if (m_frame)
        FrameClearContentLayers(m_frame, 0x20);
}

float AtName::Fade(const MathVec3 &camera) {
    // The agent may be gone while its name still exists, so it is checked before its position is
    // read; without it the name is shown at full opacity.
    if (m_opaque || !AvValidate(m_agent)) {
        m_opacity = 1.0f;
    } else {
        MathVec3 at;
        AvGetPosition(&at, m_agent);
        const float dx = at.x - camera.x, dy = at.y - camera.y, dz = at.z - camera.z;
        m_opacity = AtNameFadeOpacity(dx * dx + dy * dy + dz * dz);
    }
    if (m_frame)
        FrameSetOpacity(m_frame, m_opacity);
    return m_opacity;
}

// Switching to opaque sets the opacity at once, because NameApplyFade then stops the tick that
// would otherwise do it. Switching back leaves the opacity as it is until the next Fade.
void AtName::SetOpaque(bool opaque) {
    m_opaque = opaque;
    if (opaque) {
        m_opacity = 1.0f;
        if (m_frame)
            FrameSetOpacity(m_frame, 1.0f);
    }
}

// The icon widens the content by 17 and makes it at least 16 high, then 2 units go on each side: a
// number of 20 x 12 gives 41 x 20 with the icon and 24 x 16 without.
MathVec2 AtPartyMeasure(const MathVec2 &content, bool icon) {
    MathVec2 size = content;
    if (icon) {
        size.x += 17;
        size.y = MathMax(size.y, 16);
    }
    return {size.x + 4, size.y + 4};
}

// Decides the whole look of a party frame: from two members on the number and icon, below that the
// portrait.
bool AtPartyShowsIcon(u32 partySize) {
    return partySize >= 2;
}

namespace {

// The tags come back with the decoded text and tell which line it belongs to.
constexpr u32 TAG_NAME = 0;
constexpr u32 TAG_DESCRIPTION = 1;
// The panel art behind a name with a second line: its corners.
constexpr float PANEL_CORNER = 8.0f;
constexpr u32 PANEL_ART_MODE_BLEND = 7;

MathVec2 NameMeasureLine(FrameId frame, const CArray<char16_t> &text, u32 style, float available) {
    if (!text.Count())
        return {0, 0};
    // A width of zero or less means no limit was given, and the maximum applies. Callers that pass
    // the frame's width less 2 can get there with a tiny frame.
    const float width = MathMin(available > 0 ? available : AT_NAME_MAX_WIDTH, AT_NAME_MAX_WIDTH);
    const float rect[4] = {0, 0, width, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(frame, text.m_data, text.Count(), rect, FRAME_TEXT_SINGLE_LINE, (i32)style, 0, nullptr);
}

// The highlight beside a highlighted name: its art, square, a little
// larger than the frame's height and lifted by 2.
constexpr u32 HIGHLIGHT_LAYER = 5;
constexpr u32 HIGHLIGHT_ART_DIM = 32;
constexpr u32 HIGHLIGHT_ART_MODE_BLEND = 7;
constexpr float HIGHLIGHT_GAP = 3.0f;
constexpr float HIGHLIGHT_GROW = 5.0f;
constexpr float HIGHLIGHT_LIFT = 2.0f;
// The name line takes the mouse within this much of its measured size.
constexpr float NAME_HIT_MARGIN = 10.0f;

// The fade preference: opaque names need no tick.
void NameApplyFade(AtName *name, FrameId frame) {
    // Called at creation and whenever the preference changes, so the tick subscription always
    // matches m_opaque.
    const bool opaque = PrefGetFlag(AT_NAME_FADE_PREF) != 0;
    name->SetOpaque(opaque);
    if (opaque)
        FrameUnsubscribe(frame, FRAME_MSG_TICK);
    else
        FrameSubscribe(frame, FRAME_MSG_TICK);
}

// The lines' places in the frame at its size.
void NameRelayout(AtName *name, FrameId frame) {
    MathVec2 pos, size, parentSize;
    u32 anchor;
    FrameGetRects(frame, &pos, &size, &parentSize, &anchor);
    // Measured at the inner width, 2 less than the frame, as AtNameLayout insets the lines. Only
    // the name's height matters here, since the description gets the remainder.
    const MathVec2 line = NameMeasureLine(frame, name->m_name, name->m_nameStyle, size.x - 2);
    AtNameLayout(size, line.y, &name->m_nameRect, &name->m_descriptionRect);
}

// A colour with zero alpha counts as not given and becomes opaque white: 0x00FF0000 turns into
// 0xFFFFFFFF, while 0x80FF0000 stays.
u32 NameColour(u32 colour) {
    return (colour >> 24) ? colour : 0xFFFFFFFF;
}

// Serves both creation and updates, so it must reset whatever an earlier record left behind. The
// texts arrive later through FRAME_MSG_TEXT_READY.
void NameApply(AtName *name, FrameId frame, const AtNameCreate &create) {
    name->m_nameColour = create.nameColour;
    name->m_nameStyle = create.nameStyle;
    // m_name is not emptied, so the old name stays on show until the new one is decoded.
    FrameDecodeText(frame, create.name, TAG_NAME);
    // A null description and an empty one both mean a name of one line.
    name->m_hasDescription = create.description && create.description[0];
    // Emptied at once, unlike the name, so that an old second line is not measured or drawn under
    // the new record.
    ArrayTruncate(name->m_description, 0);
    if (name->m_hasDescription) {
        name->m_descriptionColour = create.descriptionColour;
        name->m_descriptionStyle = create.descriptionStyle;
        FrameDecodeText(frame, create.description, TAG_DESCRIPTION);
    }
    FrameSetLayer(frame, create.layer);
    const u32 flags = (create.layer >= -2 ? AT_FLAG_DARK : 0) | (create.background ? AT_FLAG_BACKGROUND : 0) |
                      (create.clickable ? AT_FLAG_MOUSE : 0);
    // Only these three flags come from the record; the highlight, hidden and above-head flags
    // survive an update.
    name->m_flags = (name->m_flags & ~(AT_FLAG_DARK | AT_FLAG_BACKGROUND | AT_FLAG_MOUSE)) | flags;
}

} // namespace

int AtNameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtName *name = (AtName *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // msg points to the create parameter, itself a pointer to the record; in
        // UI_MSG_AT_NAME_UPDATE below msg is the record directly.
        const AtNameCreate *param = *(const AtNameCreate **)msg;
        if (!param)
            AssertFail("create.name", __FILE__, __LINE__);
        const AtNameCreate &create = *param;
        if (!create.name)
            AssertFail("create.name", __FILE__, __LINE__);
        name = new AtName(create.agent, hdr.frameId);
        *hdr.param = (unsigned_ptr)name;
        NameApply(name, hdr.frameId, create);
        // Picks up a highlight that is already on; later changes come through OnState.
        if (AvValidate(create.agent) && (AvGetCharFlags(create.agent) & HIGHLIGHT_BIT))
            name->m_flags |= AT_FLAG_CLASS;
        // Hidden until the avoid pass places it.
        name->m_flags |= AT_FLAG_HIDDEN;
        FrameShow(hdr.frameId, 0);
        FrameSubscribe(hdr.frameId, UI_MSG_AT_NAME_UPDATE);
        FrameSubscribe(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
        // Needs the finished object: it sets the opacity and starts or stops the tick.
        NameApplyFade(name, hdr.frameId);
        break;
    }
    case UI_MSG_AT_NAME_UPDATE: {
        // Broadcast: only the record of this name's agent applies.
        const AtNameCreate &update = *(const AtNameCreate *)msg;
        if (update.agent != name->m_agent)
            return 1;
        if (!update.name)
            AssertFail("msg.name", __FILE__, __LINE__);
        NameApply(name, hdr.frameId, update);
        // The description may have come or gone, which changes the height even before the new
        // texts are decoded.
        FrameInvalidateSize(hdr.frameId);
        // 0x21 is bit 0 plus the highlight's bit 5: the highlight's square follows the frame's
        // height, so it is redrawn too when it shows.
        FrameClearContentLayers(hdr.frameId, (name->m_flags & AT_FLAG_CLASS) ? 0x21 : 0x1);
        return 1;
    }
    case UI_MSG_CHAR_STATUS_CHANGED: {
        const AvCharStatusMsg &status = *(const AvCharStatusMsg *)msg;
        name->OnState(status.agentId, status.status);
        return 1;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (((const UiMsgPrefChanged *)msg)->pref == AT_NAME_FADE_PREF)
            NameApplyFade(name, hdr.frameId);
        return 1;
    case FRAME_MSG_TICK: {
        MathVec3 eye, lookAt;
        float fov;
        // Only the eye is used; the other two values are merely required by the call.
        GmCamGetPosition(&eye, &lookAt, &fov);
        name->Fade(eye);
        return 1;
    }
    case FRAME_MSG_HIT_TEST_CLIENT: {
        // With a second line only the name line takes the mouse.
        const FrameMsgHitTest &hit = *(const FrameMsgHitTest *)msg;
        // A name that takes no mouse, or has a single line, is left to the base's test.
        if (!(name->m_flags & AT_FLAG_MOUSE) || !name->m_hasDescription)
            break;
        const MathVec2 line = NameMeasureLine(hdr.frameId, name->m_name, name->m_nameStyle, hit.size[0] - 2);
        // y counts from the bottom, so the name line is the upper left part. In a frame 40 high a
        // line of 60 x 12 takes the mouse where x is below 70 and y above 40 - 22 = 18; elsewhere
        // the result becomes no hit.
        if (!(hit.point[0] < line.x + NAME_HIT_MARGIN && hit.point[1] > hit.size[1] - (line.y + NAME_HIT_MARGIN)))
            *hit.result = FRAME_HIT_NONE;
        return 1;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        CArray<char16_t> &line = ready.tag == TAG_NAME ? name->m_name : name->m_description;
        // A null text empties the line.
        ArrayAssign(line, ready.text, ready.text ? StrLen(ready.text) : 0);
        FrameInvalidateSize(hdr.frameId);
        // The rectangles depend on the name line's height, which may just have changed, so they
        // are placed again before the redraw.
        NameRelayout(name, hdr.frameId);
        FrameClearContent(hdr.frameId);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // The description is measured only while the record has one, so a lone name keeps its
        // one-line height.
        const MathVec2 size = AtNameMeasure(
            NameMeasureLine(hdr.frameId, name->m_name, name->m_nameStyle, measure.availWidth),
            name->m_hasDescription
                ? NameMeasureLine(hdr.frameId, name->m_description, name->m_descriptionStyle, measure.availWidth)
                : MathVec2{0, 0});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_LAYOUT:
        NameRelayout(name, hdr.frameId);
        // The text is drawn into the rectangles just moved, so its layer is redrawn; the base then
        // gets the message too.
        FrameClearContentLayers(hdr.frameId, 1u << FRAME_LAYER_TEXT);
        break;
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // With a second line the box behind it becomes the framed panel
        // around the whole name; the base draws the box of a lone line.
        const bool panel = (name->m_flags & AT_FLAG_BACKGROUND) && name->m_hasDescription;
        if (panel && (paint.layers & (1u << FRAME_LAYER_BACKGROUND))) {
            // The panel reaches beyond the frame on all four sides without adding to its measured
            // size.
            const float rect[4] = {-AT_NAME_PANEL_GROW_X, -AT_NAME_PANEL_GROW_Y, paint.width + AT_NAME_PANEL_GROW_X,
                                   paint.height + AT_NAME_PANEL_GROW_Y};
            const float corners[4] = {PANEL_CORNER, PANEL_CORNER, PANEL_CORNER, PANEL_CORNER};
            FrameAddArtStretched(hdr.frameId, rect, corners, UiArtName(UIART_FILE_PANEL), UIART_PANEL_DIMS,
                                 PANEL_ART_MODE_BLEND, 0, FRAME_LAYER_BACKGROUND, nullptr);
        }
        if ((name->m_flags & AT_FLAG_CLASS) && (paint.layers & (1u << HIGHLIGHT_LAYER))) {
            // Beside the right edge, in the frame's own units (x from its
            // left, y from its bottom).
            const float x0 = paint.width + HIGHLIGHT_GAP - HIGHLIGHT_GROW;
            // A frame of 100 x 20 gives x 98 to 128 and y -3 to 27: a square of 30, whose centre
            // lies 2 above the frame's.
            const float rect[4] = {x0, HIGHLIGHT_LIFT - HIGHLIGHT_GROW, paint.width + HIGHLIGHT_GAP + paint.height +
                                   HIGHLIGHT_GROW, paint.height + HIGHLIGHT_LIFT + HIGHLIGHT_GROW};
            const UiArtName art(AT_NAME_HIGHLIGHT_FILE);
            const ImgDims dims = {HIGHLIGHT_ART_DIM, HIGHLIGHT_ART_DIM};
            FrameAddArt(hdr.frameId, rect, art, dims, {0, 0}, dims, HIGHLIGHT_ART_MODE_BLEND, 0, HIGHLIGHT_LAYER,
                        nullptr);
        }
        if (paint.layers & (1u << FRAME_LAYER_TEXT)) {
            // Painting uses the rectangles stored by NameRelayout, so every change of text or size
            // must pass through it first.
            const MathRect &n = name->m_nameRect, &d = name->m_descriptionRect;
            const float nameRect[4] = {n.x0, n.y0, n.x1, n.y1};
            if (name->m_name.Count())
                FrameAddText(hdr.frameId, name->m_name.m_data, name->m_name.Count(), nameRect,
                             FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER, (i32)name->m_nameStyle, 0,
                             NameColour(name->m_nameColour), nullptr, nullptr, FRAME_LAYER_TEXT);
            // The record can have a description whose text has not arrived yet; then there is
            // nothing to draw.
            if (name->m_hasDescription && name->m_description.Count()) {
                const float rect[4] = {d.x0, d.y0, d.x1, d.y1};
                FrameAddText(hdr.frameId, name->m_description.m_data, name->m_description.Count(), rect,
                             FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER, (i32)name->m_descriptionStyle, 0,
                             NameColour(name->m_descriptionColour), nullptr, nullptr, FRAME_LAYER_TEXT);
            }
        }
        // The panel stands in for the base's box.
        return panel ? FrameCallBaseProc(hdr, msg, out) : AtBaseProc(hdr, msg, out);
    }
    default:
        break;
    }
    return AtBaseProc(hdr, msg, out);
}

// --- Party icons ---------------------------------------------------------------------------

namespace {

constexpr u32 PARTY_TEXT_STYLE = 0;
// The content's place inside the frame, and the icon's gap after the text.
constexpr float PARTY_INSET = 2.0f;
constexpr float PARTY_ICON_GAP = 3.0f;
constexpr u32 PARTY_TAG_SIZE = 0;
// The portrait's option: a plain portrait without its frame.
constexpr u32 PARTY_DOLL_OPTIONS = 0x10;

// The size of the number or of the portrait, without icon or insets. It is 0 x 0 while the number
// is not decoded or the portrait child does not exist. Measuring and painting both use it, so they
// agree.
MathVec2 PartyContentSize(FrameId frame, const AtParty &party) {
    if (!party.m_icon) {
        MathVec2 size = {0, 0};
        if (const FrameId portrait = FrameGetChild(frame, AT_PARTY_CHILD_PORTRAIT))
            FrameMeasureUnconstrained(&size, portrait);
        return size;
    }
    if (!party.m_text.Count())
        return {0, 0};
    const float rect[4] = {0, 0, AT_NAME_MAX_WIDTH, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(frame, party.m_text.m_data, party.m_text.Count(), rect, FRAME_TEXT_SINGLE_LINE,
                            (i32)PARTY_TEXT_STYLE, 0, nullptr);
}

// The icon list the party icons share: the one image of the icon's art.
HFrameImageList s_iconList;

HFrameImageList PartyIcons() {
    // Created at the first use and then shared; the list holds one reference until
    // AtPartyReleaseIcons.
    if (!s_iconList)
        s_iconList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, GR_TEXOP_BLEND, 0, {16, 16}, {16, 16},
                                                 UiArtName(AT_PARTY_ICON_FILE), 1);
    return s_iconList;
}

// The number, then the icon beside it.
void PartyPaint(FrameId frame, const AtParty &party, const FrameMsgPaint &paint) {
    const MathVec2 content = PartyContentSize(frame, party);
    // Centres the number vertically: 12 high in a frame of 20, it runs from 4 to 16.
    const float y = (paint.height - content.y) / 2;
    if (party.m_text.Count() && (paint.layers & (1u << FRAME_LAYER_TEXT))) {
        const float rect[4] = {PARTY_INSET, y, PARTY_INSET + content.x, y + content.y};
        FrameAddText(frame, party.m_text.m_data, party.m_text.Count(), rect, FRAME_TEXT_SINGLE_LINE,
                     (i32)PARTY_TEXT_STYLE, 0, party.m_colour, nullptr, nullptr, FRAME_LAYER_TEXT);
    }
    // The icon is drawn on the text layer, so clearing that layer redraws the number and the icon
    // together.
    if (!party.m_icon || !(paint.layers & (1u << FRAME_LAYER_TEXT)))
        return;
    // A number 20 wide puts the icon at 2 + 20 + 3 = 25. An undecoded number is 0 wide and the
    // icon stands at 5 until it arrives.
    const float x0 = PARTY_INSET + content.x + PARTY_ICON_GAP;
    const float y0 = (paint.height - AT_PARTY_ICON_SIZE) / 2;
    const float icon[4] = {x0, y0, x0 + AT_PARTY_ICON_SIZE, y0 + AT_PARTY_ICON_SIZE};
    FrameAddImage(frame, icon, PartyIcons(), 0, FRAME_LAYER_TEXT, nullptr);
}

} // namespace

void AtPartyReleaseIcons() {
    if (s_iconList)
        HandleRelease(s_iconList);
    // Cleared so that a second call does nothing and a later paint creates the list anew.
    s_iconList = nullptr;
}

// m_icon is settled here from the party's size; the child and the text requested at creation
// depend on it, so it must not change afterwards.
AtParty::AtParty(u32 agent, FrameId frame, const AtPartyCreate &create)
    : AtAvoid(agent, frame), m_playerId(create.playerId), m_partySize(create.partySize),
      m_colour(create.colour), m_icon(AtPartyShowsIcon(create.partySize)) {
    m_flags |= AT_FLAG_BACKGROUND | AT_FLAG_MOUSE | AT_FLAG_ABOVE_HEAD;
}

int AtPartyProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtParty *party = (AtParty *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AtPartyCreate *create = *(const AtPartyCreate **)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        // The record names a player, not an agent; the agent the frame follows is looked up once,
        // here.
        party = new AtParty(CharCliPlayerGetAgent(create->playerId), hdr.frameId, *create);
        *hdr.param = (unsigned_ptr)party;
        if (party->m_icon) {
            // The size goes into the coded text as its number parameter, and the result returns
            // through FRAME_MSG_TEXT_READY.
            FrameDecodeText(hdr.frameId, TextEncodeIdParams(AT_PARTY_SIZE_TEXT, TEXT_PARAM_NUM1, create->partySize, 0),
                            PARTY_TAG_SIZE);
        } else {
            // The child's id is how PartyContentSize and the layout find the portrait again.
            const FrameId portrait =
                FrameCreate(hdr.frameId, 0, AT_PARTY_CHILD_PORTRAIT, GmAgentDollProc, nullptr, nullptr);
            FrameSendMessage(portrait, GM_AGENT_DOLL_MSG_PLAYER, (void *)(unsigned_ptr)create->playerId, nullptr);
            // The colour is passed by address, so it needs a variable; the player and the options
            // travel in the pointer value itself.
            u32 colour = create->colour;
            FrameSendMessage(portrait, GM_AGENT_DOLL_MSG_COLOUR, &colour, nullptr);
            FrameSendMessage(portrait, GM_AGENT_DOLL_MSG_OPTIONS, (void *)(unsigned_ptr)PARTY_DOLL_OPTIONS, nullptr);
        }
        // Hidden until the avoid pass places it.
        party->m_flags |= AT_FLAG_HIDDEN;
        FrameShow(hdr.frameId, 0);
        break;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        ArrayAssign(party->m_text, ready.text, ready.text ? StrLen(ready.text) : 0);
        FrameInvalidateSize(hdr.frameId);
        FrameClearContent(hdr.frameId);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        // A portrait's frame is just its size plus the insets, because m_icon is false then.
        const MathVec2 size = AtPartyMeasure(PartyContentSize(hdr.frameId, *party), party->m_icon);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_LAYOUT:
        // With the number and icon there is no such child and nothing to place.
        if (const FrameId portrait = FrameGetChild(hdr.frameId, AT_PARTY_CHILD_PORTRAIT)) {
            MathVec2 size, frame;
            FrameMeasureUnconstrained(&size, portrait);
            FrameMeasureUnconstrained(&frame, hdr.frameId);
            // Rounded so that the portrait sits on a whole unit: a difference of 5 gives 2.5 and
            // so 3.
            FrameSetRect(portrait, {PARTY_INSET, std::round((frame.y - size.y) / 2)}, size);
        }
        break;
    case FRAME_MSG_PAINT:
        PartyPaint(hdr.frameId, *party, *(const FrameMsgPaint *)msg);
        break;
    default:
        break;
    }
    // Creation, layout and painting fall through to the base after the party's own part; decoded
    // text and measuring are finished above.
    return AtBaseProc(hdr, msg, out);
}
