// Names and party icons over agents.
#include "vx/ui/game/atname.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"

namespace {

constexpr float FADE_NEAR_SQ = 1000000.0f;   // 1000 units
constexpr float FADE_RANGE_SQ = 8000000.0f;  // to 3000 units
constexpr float FADE_FAR_OPACITY = 0.55f;
constexpr u32 HIGHLIGHT_BIT = 0x80000000;

} // namespace

float AtNameFadeOpacity(float distanceSq) {
    const float t = MathMin(MathMax((distanceSq - FADE_NEAR_SQ) / FADE_RANGE_SQ, 0), 1);
    return FADE_FAR_OPACITY + (1 - FADE_FAR_OPACITY) * (1 - t);
}

MathVec2 AtNameMeasure(const MathVec2 &name, const MathVec2 &description) {
    const bool hasDescription = description.y > 0;
    const float width = MathMax(name.x, hasDescription ? description.x : 0) + 2;
    const float height = hasDescription ? name.y + description.y + 5 : name.y + 1;
    return {width, height};
}

AtName::AtName(u32 agent, FrameId frame) : AtAvoid(agent, frame) {
    m_flags |= AT_FLAG_ABOVE_HEAD;
}

void AtName::OnState(u32 agentId, u32 stateFlags) {
    ASSERT(agentId == m_agent);
    if (stateFlags & HIGHLIGHT_BIT)
        m_flags |= AT_FLAG_CLASS;
    else
        m_flags &= ~AT_FLAG_CLASS;
    if (m_frame)
        FrameClearContentLayers(m_frame, 0x20);
}

float AtName::Fade(const MathVec3 &camera) {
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

void AtName::SetOpaque(bool opaque) {
    m_opaque = opaque;
    if (opaque) {
        m_opacity = 1.0f;
        if (m_frame)
            FrameSetOpacity(m_frame, 1.0f);
    }
}

MathVec2 AtPartyMeasure(const MathVec2 &content, bool icon) {
    MathVec2 size = content;
    if (icon) {
        size.x += 17;
        size.y = MathMax(size.y, 16);
    }
    return {size.x + 4, size.y + 4};
}

bool AtPartyShowsIcon(u32 partySize) {
    return partySize >= 2;
}

namespace {

constexpr u32 TAG_NAME = 0;
constexpr u32 TAG_DESCRIPTION = 1;
// The description's gap under the name.
constexpr float DESCRIPTION_GAP = 5.0f;

MathVec2 NameMeasureLine(FrameId frame, const CArray<char16_t> &text, u32 style, float available) {
    if (!text.Count())
        return {0, 0};
    const float width = MathMin(available > 0 ? available : AT_NAME_MAX_WIDTH, AT_NAME_MAX_WIDTH);
    const float rect[4] = {0, 0, width, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(frame, text.m_data, text.Count(), rect, FRAME_TEXT_SINGLE_LINE, (i32)style, 0, nullptr);
}

u32 NameColour(u32 colour) {
    return (colour >> 24) ? colour : 0xFFFFFFFF;
}

void NameApply(AtName *name, FrameId frame, const AtNameCreate &create) {
    ASSERT(create.name);
    name->m_nameColour = create.nameColour;
    name->m_nameStyle = create.nameStyle;
    FrameDecodeText(frame, create.name, TAG_NAME);
    name->m_hasDescription = create.description && create.description[0];
    ArrayTruncate(name->m_description, 0);
    if (name->m_hasDescription) {
        name->m_descriptionColour = create.descriptionColour;
        name->m_descriptionStyle = create.descriptionStyle;
        FrameDecodeText(frame, create.description, TAG_DESCRIPTION);
    }
    FrameSetLayer(frame, create.layer);
    const u32 flags = (create.layer >= -2 ? AT_FLAG_DARK : 0) | (create.background ? AT_FLAG_BACKGROUND : 0) |
                      (create.clickable ? AT_FLAG_MOUSE : 0);
    name->m_flags = (name->m_flags & ~(AT_FLAG_DARK | AT_FLAG_BACKGROUND | AT_FLAG_MOUSE)) | flags;
}

} // namespace

int AtNameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtName *name = (AtName *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AtNameCreate *param = *(const AtNameCreate **)msg;
        if (!param)
            AssertFail("create.name", __FILE__, __LINE__);
        const AtNameCreate &create = *param;
        name = new AtName(create.agent, hdr.frameId);
        *hdr.param = (unsigned_ptr)name;
        NameApply(name, hdr.frameId, create);
        if (AvValidate(create.agent) && (AvGetCharFlags(create.agent) & HIGHLIGHT_BIT))
            name->m_flags |= AT_FLAG_CLASS;
        // Hidden until the avoid pass places it.
        name->m_flags |= AT_FLAG_HIDDEN;
        FrameShow(hdr.frameId, 0);
        break;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        CArray<char16_t> &line = ready.tag == TAG_NAME ? name->m_name : name->m_description;
        ArrayAssign(line, ready.text, ready.text ? StrLen(ready.text) : 0);
        FrameInvalidateSize(hdr.frameId);
        FrameClearContent(hdr.frameId);
        return 1;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 size = AtNameMeasure(
            NameMeasureLine(hdr.frameId, name->m_name, name->m_nameStyle, measure.availWidth),
            name->m_hasDescription
                ? NameMeasureLine(hdr.frameId, name->m_description, name->m_descriptionStyle, measure.availWidth)
                : MathVec2{0, 0});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        if (!(paint.layers & (1u << FRAME_LAYER_TEXT)))
            break;
        const MathVec2 nameSize = NameMeasureLine(hdr.frameId, name->m_name, name->m_nameStyle, paint.width - 2);
        const float top = paint.height - 1;
        const float nameRect[4] = {1, top - nameSize.y, paint.width - 1, top};
        if (name->m_name.Count())
            FrameAddText(hdr.frameId, name->m_name.m_data, name->m_name.Count(), nameRect,
                         FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER, (i32)name->m_nameStyle, 0,
                         NameColour(name->m_nameColour), nullptr, nullptr, FRAME_LAYER_TEXT);
        if (name->m_hasDescription && name->m_description.Count()) {
            const float rect[4] = {1, 1, paint.width - 1, top - nameSize.y - DESCRIPTION_GAP};
            FrameAddText(hdr.frameId, name->m_description.m_data, name->m_description.Count(), rect,
                         FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER, (i32)name->m_descriptionStyle, 0,
                         NameColour(name->m_descriptionColour), nullptr, nullptr, FRAME_LAYER_TEXT);
        }
        break;
    }
    default:
        break;
    }
    return AtBaseProc(hdr, msg, out);
}
