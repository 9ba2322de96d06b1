// Floating texts and number models over agents.
#include "vx/ui/game/atfloat.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/str.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framefont.h"
#include "engine/frame/frametext.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/uiart.h"

namespace {

// One row per motion, picked by a floater's m_row: AtFloatProc takes row 0 for `fast` and row 1
// otherwise. AtFloatGetMotion asserts the row, so a third needs its limit raised too.
const AtFloatMotion s_motion[2] = {
    {50, 40, 0.05f, 0.5f},
    {50, 25, 0.25f, 0.75f},
};

// Where a text floater starts under its anchor.
constexpr float FLOAT_START_Y = -15.0f;

const AtCurveKey s_size0[] = {{0, 0.7574f}};
// The first key lies just above 0 because AtModelFloat::Tick ends a floater whose opacity is 0; a
// first tick of zero seconds would otherwise end it at once.
const AtCurveKey s_opacity0[] = {{0, 0.001f},          {0.20087f, 0.37137f}, {0.42404f, 1},
                                 {0.83739f, 1},        {1.08088f, 0.37137f}, {1.25f, 0}};
const AtCurveKey s_height0[] = {{0, 42.10215f}, {1.25f, 150}};
const AtCurveKey s_size1[] = {{0, 0.7574f}, {0.07879f, 1.2301f}, {0.24889f, 0.88414f}};
const AtCurveKey s_opacity1[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
const AtCurveKey s_height1[] = {{0, 42.10215f}, {1.25f, 150}};
const AtCurveKey s_size2[] = {{0, 0.43213f}, {0.21869f, 0.7574f}};
const AtCurveKey s_opacity2[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
// A single key holds for the whole time, so texts on this set stay at one height instead of
// rising.
const AtCurveKey s_height2[] = {{0, 22.10215f}};

// Takes the key count from the array itself, so `keys` must be an array and not a pointer.
#define AT_CURVE(keys, cubic) {keys, arrsize(keys), cubic}
// Indexed by spline: 0 for numbers above zero, 1 for zero and negative numbers, 2 for text models.
// In each set the longest curve ends at 1.25, which is the floater's lifetime in seconds.
const AtCurveSet s_sets[FLOATER_SPLINES] = {
    {AT_CURVE(s_size0, true), AT_CURVE(s_opacity0, true), AT_CURVE(s_height0, false)},
    {AT_CURVE(s_size1, true), AT_CURVE(s_opacity1, true), AT_CURVE(s_height1, true)},
    {AT_CURVE(s_size2, false), AT_CURVE(s_opacity2, false), AT_CURVE(s_height2, false)},
};
#undef AT_CURVE

// The floater list and the side the next new floater steps to.
AtFloat *s_floatHead;
AtFloat *s_floatTail;
// Flipped before it is used, so from false the next floater steps left and the one after it right.
bool s_stepLeft;

// Appends at the tail. The caller checks m_listed first: adding a listed floater again would
// corrupt the links.
void ListAdd(AtFloat *floater) {
    floater->m_listPrev = s_floatTail;
    floater->m_listNext = nullptr;
    if (s_floatTail)
        s_floatTail->m_listNext = floater;
    else
        s_floatHead = floater;
    s_floatTail = floater;
    floater->m_listed = true;
}

// Does nothing for an unlisted floater, which lets both End and the destructor call it for the
// same object.
void ListRemove(AtFloat *floater) {
    if (!floater->m_listed)
        return;
    if (floater->m_listPrev)
        floater->m_listPrev->m_listNext = floater->m_listNext;
    else
        s_floatHead = floater->m_listNext;
    if (floater->m_listNext)
        floater->m_listNext->m_listPrev = floater->m_listPrev;
    else
        s_floatTail = floater->m_listPrev;
    floater->m_listPrev = floater->m_listNext = nullptr;
    floater->m_listed = false;
}

} // namespace

// Indexed by the material that AtNumberMaterial returns (0 to 4). The ids are not in ascending
// order, so keep each at its index.
const u32 AT_GLYPH_TEXTURES[5] = {265565, 265566, 265569, 265567, 265568};

// Finds the segment around `time` and interpolates in it. The keys must be sorted by time; outside
// them the nearest end's value holds, and a curve without keys gives 0. Halfway through s_height0,
// at 0.625, the linear result is 42.10215 + 0.5 * 107.89785, about 96.05.
float AtCurveEval(const AtCurve &curve, float time) {
    const u32 n = curve.count;
    if (!n)
        return 0;
    const AtCurveKey *keys = curve.keys;
    u32 index = 0;
    while (index < n && keys[index].time < time)
        ++index;
    // Also takes the single-key curve out here, so that keys[k + 1] exists below.
    if (index == n || n == 1)
        return keys[n - 1].value;
    const u32 k = index ? index - 1 : 0;
    if (time < keys[k].time)
        return keys[k].value;
    const float span = keys[k + 1].time - keys[k].time;
    // With sorted keys the span is 0 only when the first two share a time and `time` equals it;
    // the first one's value is then returned without a division by zero.
    const float f = span == 0 ? 0 : (time - keys[k].time) / span;
    if (!curve.cubic)
        return keys[k].value + f * (keys[k + 1].value - keys[k].value);
    // The neighbours outside the segment shape the cubic; at either end of the curve the segment's
    // own end key stands in for the one that does not exist.
    const float p0 = keys[k ? k - 1 : 0].value;
    const float p1 = keys[k].value;
    const float p2 = keys[k + 1].value;
    const float p3 = keys[k + 2 < n ? k + 2 : k + 1].value;
    // A Catmull-Rom cubic in Horner form: p1 at f = 0 and p2 at f = 1. Between keys it can
    // overshoot: halfway between the two opacity keys of 1 in s_opacity0 it gives about 1.079,
    // which is why AtModelFloat::Tick clamps the opacity.
    return p1 + f * (0.5f * (p2 - p0) + f * ((p0 + 2 * p2 - 0.5f * (p3 + 5 * p1)) + f * 0.5f * (p3 + 3 * p1 - p0 - 3 * p2)));
}

const AtCurveSet &AtCurveGetSet(u32 index) {
    ASSERT(index < FLOATER_SPLINES);
    return s_sets[index];
}

// The latest last key of the three curves; this relies on each curve's keys being sorted by time.
// Curves without keys are passed over.
float AtCurveSetDuration(const AtCurveSet &set) {
    float duration = 0;
    for (const AtCurve *curve : {&set.size, &set.opacity, &set.height})
        if (curve->count)
            duration = MathMax(duration, curve->keys[curve->count - 1].time);
    return duration;
}

// Writes the sign and then the digits, highest first, and returns the glyph count: -305 becomes
// minus, 3, 0, 5 and returns 4. Zero is a single glyph without a sign.
u32 AtNumberGlyphs(i32 value, u32 glyphs[AT_NUMBER_MAX_GLYPHS]) {
    if (value == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // The magnitude as unsigned, so that the lowest value has one too.
    u32 magnitude = value < 0 ? 0u - (u32)value : (u32)value;
    // Ten digits hold the largest magnitude, 2147483648.
    u32 digits[10];
    u32 count = 0;
    while (magnitude) {
        digits[count++] = magnitude % 10;
        magnitude /= 10;
    }
    // One place is kept for the sign, so the writes below stay inside `glyphs`.
    if (count > AT_NUMBER_MAX_GLYPHS - 1)
        count = AT_NUMBER_MAX_GLYPHS - 1;
    glyphs[0] = value < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    // The digits were collected lowest first and are read backwards here.
    for (u32 i = 0; i < count; ++i)
        glyphs[1 + i] = digits[count - 1 - i];
    return count + 1;
}

// Lays the glyphs out in a row around x = 0, in cells 32 wide set 16 apart, so neighbours overlap
// by half a cell. Three glyphs start at -24, -8 and 8, and the reported width is 48.
u32 AtNumberQuads(i32 value, AtGlyphQuad quads[AT_NUMBER_MAX_GLYPHS], MathVec2 *size) {
    u32 glyphs[AT_NUMBER_MAX_GLYPHS];
    const u32 count = AtNumberGlyphs(value, glyphs);
    for (u32 i = 0; i < count; ++i) {
        const float x = -8.0f * (float)count + 16.0f * (float)i;
        // The glyph number picks a cell of a 4 by 4 grid, row by row: glyph 6 is column 2, row 1,
        // hence u = 0.5 and v = 0.25.
        const float u = (float)(glyphs[i] % 4) * 0.25f;
        const float v = (float)(glyphs[i] / 4) * 0.25f;
        quads[i] = {x, 0, x + 32, 32, u, v, u + 0.25f, v + 0.25f};
    }
    *size = {16.0f * (float)count, 52};
    return count;
}

// Returns an index into AT_GLYPH_TEXTURES. The sign and the colour agent matter for kind 0 alone;
// there zero counts with the negative values.
u32 AtNumberMaterial(u32 kind, i32 value, AtColourAgent colourAgent) {
    if (kind == 0) {
        if (value > 0)
            return 0;
        return colourAgent == AT_COLOUR_OTHER ? 4 : 3;
    }
    return kind == 2 ? 1 : 2;
}

const AtFloatMotion &AtFloatGetMotion(u32 row) {
    ASSERT(row < 2);
    return s_motion[row];
}

// Opacity from the share of the rise already done: up to fadeInEnd it grows, after fadeOutStart it
// falls, between them it is 255. With fadeInEnd 0.25 a fraction of 0.125 gives 127.5, rounded to
// 128.
u32 AtFloatAlpha(u32 row, float fraction) {
    const AtFloatMotion &motion = AtFloatGetMotion(row);
    float alpha = 255;
    if (fraction < motion.fadeInEnd)
        alpha = fraction * 255 / motion.fadeInEnd;
    else if (fraction > motion.fadeOutStart)
        alpha = (1 - fraction) * 255 / (1 - motion.fadeOutStart);
    // Keeps a fraction outside 0..1 from turning into a negative number, which would wrap in the
    // unsigned result.
    alpha = MathMin(MathMax(alpha, 0), 255);
    return (u32)std::lround(alpha);
}

// The floater joins the list later, in StepAside, once it has a rectangle to compare with the
// others.
AtFloat::AtFloat(u32 agent, FrameId frame, u32 colour, u32 row)
    : AtBase(agent, frame), m_colour(colour), m_row(row) {
    m_offset = {0, FLOAT_START_Y};
}

// A frame can also go without End, for instance together with its parent; unlinking here keeps a
// deleted floater out of the list.
AtFloat::~AtFloat() {
    ListRemove(this);
}

// Destroying the frame deletes this object too, so callers must not touch the floater afterwards.
// Unlinking comes first, so the list is right even for a floater without a frame.
void AtFloat::End() {
    ListRemove(this);
    if (m_frame)
        FrameDestroy(m_frame);
}

// Moves the floater up and fades it by the distance risen, not by time. False means that End has
// run and the object must not be used again.
bool AtFloat::Tick(float seconds) {
    const AtFloatMotion &motion = AtFloatGetMotion(m_row);
    m_offset.y += motion.speed * seconds;
    const float risen = m_offset.y - FLOAT_START_Y;
    if (risen > motion.maxHeight) {
        End();
        return false;
    }
    const u32 alpha = AtFloatAlpha(m_row, risen / motion.maxHeight);
    // Replaces the top byte and keeps the colour: 0xFF00FF00 with alpha 128 becomes 0x8000FF00.
    m_colour = (m_colour & 0x00FFFFFF) | (alpha << 24);
    // Off screen only the placement is skipped; the floater goes on rising and still ends on time.
    if (m_frame && UpdatePlacement())
        ApplyPosition();
    return true;
}

// Moves the offset along with the rectangle, because the next placement is computed from anchor
// plus offset and would otherwise undo the step.
void AtFloat::Shift(float dx) {
    m_offset.x += dx;
    m_rect.x0 += dx;
    m_rect.x1 += dx;
    m_position.x += dx;
}

// Moves the floater sideways until its rectangle overlaps no listed one, then adds the gap and
// joins the list. All steps of one call go the same way, so it cannot bounce between two
// neighbours. Stepping left, a rectangle from 0 to 40 against one from 10 to 50 moves by 30 and
// ends at 10, touching but not overlapping.
void AtFloat::StepAside(float gap) {
    s_stepLeft = !s_stepLeft;
    const float sign = s_stepLeft ? -1.0f : 1.0f;
    bool shifted = false;
    for (AtFloat *other = s_floatHead; other;) {
        if (other != this && AtRectsOverlap(m_rect, other->m_rect)) {
            Shift(sign * (m_rect.x1 - other->m_rect.x0));
            shifted = true;
            // The new place may overlap a floater already passed, so the scan starts over.
            other = s_floatHead;
        } else {
            other = other->m_listNext;
        }
    }
    if (shifted)
        Shift(sign * gap);
    // A repeated call must not link the floater twice.
    if (!m_listed)
        ListAdd(this);
}

// The colour and the motion row given to AtFloat are placeholders: Tick is overridden here and
// works with the spline and the frame's opacity.
AtModelFloat::AtModelFloat(u32 agent, FrameId frame, u32 spline, const MathVec2 &modelSize, float factor)
    : AtFloat(agent, frame, 0xFFFFFFFF, 0), m_modelSize(modelSize), m_spline(spline), m_factor(factor) {
    m_offset = {0, -20};
    m_flags |= AT_FLAG_THREE_QUARTERS;
}

// Uses the model size times the factor, without the size curve, so the rectangle stays the same
// while the drawing grows or shrinks inside it. Project must have set the anchor first.
void AtModelFloat::PlaceModel() {
    const MathVec2 size = {m_modelSize.x * m_factor, m_modelSize.y * m_factor};
    Place(size, 0, ViewWidth());
}

// Puts the floater at its start and into the list. Call it once, when the model size is known and
// before the first Tick: numbers do so on creation, texts when their text arrives.
void AtModelFloat::Complete() {
    if (m_frame && Project())
        PlaceModel();
    // The list's only other floater was never placed (an empty rectangle):
    // step clear of the place it will take.
    AtFloat *only = s_floatHead && !s_floatHead->m_listNext && s_floatHead != this ? s_floatHead : nullptr;
    if (only && !only->m_rect.x0 && !only->m_rect.y0 && !only->m_rect.x1 && !only->m_rect.y1) {
        // Clears its own width plus 10: a model 48 wide at factor 1 moves 58 to the right. The
        // side for the next floater is not flipped here.
        Shift(m_modelSize.x * m_factor + 10);
        if (!m_listed)
            ListAdd(this);
    } else {
        StepAside(10);
    }
    // Tick adds the height curve to this resting offset, so it is taken after all the stepping.
    m_saved = m_offset;
}

// Evaluates the three curves at the floater's age and applies them. Returns false once End has
// run, after which the object is gone.
bool AtModelFloat::Tick(float seconds) {
    ASSERT(m_spline < FLOATER_SPLINES);
    const AtCurveSet &set = s_sets[m_spline];
    m_time += seconds;
    if (m_time > AtCurveSetDuration(set)) {
        End();
        return false;
    }
    // This m_size is a single float, the drawing scale with the factor included; it hides the
    // rectangle size of the same name in AtBase.
    m_size = MathMax(AtCurveEval(set.size, m_time) * m_factor, 0);
    m_opacity = MathMin(MathMax(AtCurveEval(set.opacity, m_time), 0), 1);
    // Computed from the saved offset each time instead of accumulated, so the path does not depend
    // on the frame rate.
    m_offset.y = m_saved.y + m_factor * AtCurveEval(set.height, m_time);
    // The opacity curves end at 0, so a tick landing exactly on the last key ends the floater
    // here.
    if (m_size == 0 || m_opacity == 0) {
        End();
        return false;
    }
    if (m_frame) {
        FrameSetOpacity(m_frame, m_opacity);
        if (Project()) {
            PlaceModel();
            ApplyPosition();
        }
    }
    return true;
}

// A font scale above 1 shrinks the floater, one below 1 does not enlarge it. At 50 percent the
// base is 0.5 * 0.8 + 0.7 = 1.1; a squared distance of 1000000 multiplies it by 1.1 - 0.1 = 1. A
// negative distance means unknown and skips that step; the result is at least 0.5.
float AtModelFloatFactor(float fontScale, u32 sizePercent, float distanceSq) {
    float factor = MathMin(fontScale > 0 ? 1 / fontScale : 1, 1) * ((float)sizePercent / 100 * 0.8f + 0.7f);
    if (distanceSq >= 0)
        factor *= 1.1f - distanceSq / 3000000.0f * 0.3f;
    return MathMax(factor, 0.5f);
}

AtFloat *AtFloatGetList() {
    return s_floatHead;
}

void AtFloatEndAll() {
    // End unlinks the head before destroying it, so each turn shortens the list and the loop
    // finishes.
    while (s_floatHead)
        s_floatHead->End();
    s_stepLeft = false;
}

namespace {

constexpr u32 GLYPH_ART_DIM = 128;
// A quarter of the art's side, matching the 0.25 steps of the texture coordinates in
// AtNumberQuads.
constexpr u32 GLYPH_CELL_DIM = 32;
constexpr u32 GLYPH_ART_MODE_BLEND = 7;

// The camera's eye, from the game view.
bool CameraEye(MathVec3 *eye) {
    MathVec3 lookAt = {0, 0, 0};
    float fov = 0;
    *eye = {INFINITY, INFINITY, INFINITY};
    GmCameraQuery query = {eye, &fov, &lookAt};
    // If nothing answers the query the eye keeps its infinite preset, and the result is false.
    FrameBroadcast(UI_MSG_CAMERA_QUERY, &query, nullptr);
    return std::isfinite(eye->x);
}

float NumberFactor(u32 agent) {
    // Stays negative when the agent or the camera is missing, which AtModelFloatFactor takes as no
    // distance.
    float distanceSq = -1;
    MathVec3 eye;
    if (AvValidate(agent) && CameraEye(&eye)) {
        MathVec3 at;
        AvGetPosition(&at, agent);
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        distanceSq = dx * dx + dy * dy + dz * dz;
    }
    return AtModelFloatFactor(1.0f, PrefGetValue(PREF_VALUE_FLOATER_SCALE), distanceSq);
}

// No agent, an agent no longer valid and one of allegiance 3 all count as no colour agent.
AtColourAgent ColourAgentOf(u32 agent) {
    if (!agent || !AvValidate(agent) || AvGetAllegiance(agent) == 3)
        return AT_COLOUR_NONE;
    return AT_COLOUR_OTHER;
}

// The glyphs, each a cell of the glyph art, scaled by the floater's size
// around the frame's middle.
void NumberPaint(FrameId frame, const AtModelNumber &number, const FrameMsgPaint &paint) {
    // Before the first Tick neither the curves nor the opacity have been applied, so nothing is
    // drawn at time 0.
    if (!(paint.layers & (1u << FRAME_LAYER_TEXT)) || number.m_time == 0)
        return;
    const UiArtName art(AT_GLYPH_TEXTURES[number.m_material]);
    const ImgDims dims = {GLYPH_ART_DIM, GLYPH_ART_DIM};
    const ImgDims cellDims = {GLYPH_CELL_DIM, GLYPH_CELL_DIM};
    const float scale = number.m_size;
    // The quads lie around x = 0, so this moves them to the frame's middle; rounding it and the
    // corners keeps the glyphs on whole units.
    const float cx = std::round(paint.width / 2);
    for (u32 i = 0; i < number.m_count; ++i) {
        const AtGlyphQuad &q = number.m_quads[i];
        const float rect[4] = {std::round(cx + q.x0 * scale), std::round(q.y0 * scale), std::round(cx + q.x1 * scale),
                               std::round(q.y1 * scale)};
        // From texture coordinates to pixels of the art: u = 0.5 and v = 0.25 give the cell at 64,
        // 32.
        const ImgDims pos = {(u32)(q.u0 * GLYPH_ART_DIM), (u32)(q.v0 * GLYPH_ART_DIM)};
        FrameAddArt(frame, rect, art, dims, pos, cellDims, GLYPH_ART_MODE_BLEND, 0, FRAME_LAYER_TEXT, nullptr);
    }
}

} // namespace

// The base gets an empty model size because AtNumberQuads, which knows the real one, runs in the
// body, after the base is constructed.
AtModelNumber::AtModelNumber(u32 agent, FrameId frame, u32 kind, i32 value, u32 colourAgent, float factor)
    : AtModelFloat(agent, frame, value <= 0 ? 1 : 0, {0, 0}, factor), m_value(value) {
    m_kind = kind;
    m_colourAgent = colourAgent;
    m_count = AtNumberQuads(value, m_quads, &m_modelSize);
    m_material = AtNumberMaterial(kind, value, ColourAgentOf(colourAgent));
    m_size = AtCurveEval(AtCurveGetSet(m_spline).size, 0) * factor;
}

int AtModelNumberProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    // Read before the switch, so on creation it does not yet hold the new object; that case
    // assigns it.
    AtModelNumber *number = (AtModelNumber *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AtModelNumberCreate *create = *(const AtModelNumberCreate **)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        number = new AtModelNumber(create->agent, hdr.frameId, create->kind, create->value, create->colourAgent,
                                   NumberFactor(create->agent));
        *hdr.param = (unsigned_ptr)number;
        number->Complete();
        // Drawn from its first update on (a hidden frame would not hear it).
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        FrameEnable(hdr.frameId, 0);
        break;
    }
    case FRAME_MSG_UPDATE:
        // Tick has destroyed the frame and with it `number`, so nothing after this may use either.
        if (!number->Tick(((const FrameMsgUpdate *)msg)->seconds))
            return 1; // the frame is gone
        // The size curve changes the glyph rectangles, so the content is built anew on each
        // update.
        FrameClearContent(hdr.frameId);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = number->m_modelSize.x * number->m_factor;
        measure.size[1] = number->m_modelSize.y * number->m_factor;
        return 1;
    }
    case FRAME_MSG_PAINT:
        NumberPaint(hdr.frameId, *number, *(const FrameMsgPaint *)msg);
        break;
    default:
        break;
    }
    return AtBaseProc(hdr, msg, out);
}

// --- Text models ---------------------------------------------------------------------------

namespace {

constexpr u32 MODEL_TEXT_SPLINE = 2;
constexpr u32 MODEL_TEXT_TAG = 0;

} // namespace

AtModelText::AtModelText(u32 agent, FrameId frame, u32 kind, u32 fontId, u32 textStyle, u32 colourAgent,
                         float factor)
    : AtModelFloat(agent, frame, MODEL_TEXT_SPLINE, {0, 0}, factor), m_fontId(fontId) {
    m_kind = kind;
    m_textStyle = textStyle;
    m_colourAgent = colourAgent;
    m_size = AtCurveEval(AtCurveGetSet(m_spline).size, 0) * factor;
}

// Appends the text without its terminator and notes where it starts. With 5 characters in the
// buffer, a text of 2 starts at 5 and CurrentText counts 2. Null cuts the current text off and
// leaves none.
void AtModelText::SetText(const char16_t *text) {
    if (!text) {
        if (m_textStart >= 0)
            ArrayTruncate(m_buffer, (u32)m_textStart);
        m_textStart = -1;
        return;
    }
    m_textStart = (i32)m_buffer.Count();
    ArrayAddRange(m_buffer, text, StrLen(text));
}

void AtModelText::TakeSize(const MathVec2 &measured) {
    m_modelSize = measured;
}

// The result is not terminated, so use it with *count, and not after a later SetText, which may
// move the buffer. Null for no text and for an empty one.
const char16_t *AtModelText::CurrentText(u32 *count) const {
    if (m_textStart < 0 || (u32)m_textStart >= m_buffer.Count()) {
        *count = 0;
        return nullptr;
    }
    *count = m_buffer.Count() - (u32)m_textStart;
    return m_buffer.m_data + m_textStart;
}

int AtModelTextProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtModelText *model = (AtModelText *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AtModelTextCreate *create = *(const AtModelTextCreate **)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        model = new AtModelText(create->agent, hdr.frameId, create->kind, create->fontId, create->textStyle,
                                create->colourAgent, NumberFactor(create->agent));
        *hdr.param = (unsigned_ptr)model;
        // The object is already in the parameter slot at this point, as the text-ready case needs
        // it when the decoded text comes.
        FrameSetTextStyle(hdr.frameId, create->textStyle);
        if (create->text)
            FrameDecodeText(hdr.frameId, create->text, MODEL_TEXT_TAG);
        FrameEnable(hdr.frameId, 0);
        break;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        model->SetText(ready.text);
        u32 count;
        const char16_t *text = model->CurrentText(&count);
        // Completing again would step the floater aside a second time and save an offset already
        // raised by the curve.
        if (!text || model->m_completed)
            return 1;
        // The box to measure in allows one text height of width per character.
        const float box[4] = {0, 0, (float)count * AT_MODEL_TEXT_HEIGHT, AT_MODEL_TEXT_HEIGHT};
        model->TakeSize(FrameMeasureTextSized(hdr.frameId, text, count, box, FRAME_TEXT_SINGLE_LINE,
                                              {model->m_fontId, (i32)model->m_textStyle, AT_MODEL_TEXT_HEIGHT}));
        model->m_completed = true;
        model->Complete();
        // Drawn from its first update on (a hidden frame would not hear it).
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        return 1;
    }
    case FRAME_MSG_UPDATE:
        if (!model->Tick(((const FrameMsgUpdate *)msg)->seconds))
            return 1; // the frame is gone
        FrameClearContent(hdr.frameId);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        measure.size[0] = model->m_modelSize.x * model->m_factor;
        measure.size[1] = model->m_modelSize.y * model->m_factor;
        return 1;
    }
    case FRAME_MSG_PAINT: {
        // The text at its model height times the size, centred in the frame.
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        u32 count;
        const char16_t *text = model->CurrentText(&count);
        // Nothing is drawn without a text, before the first Tick or at size zero.
        if (!text || model->m_time == 0 || model->m_size <= 0 || !(paint.layers & (1u << FRAME_LAYER_TEXT)))
            break;
        const float rect[4] = {0, 0, paint.width, paint.height};
        FrameAddTextSized(hdr.frameId, text, count, rect, FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER,
                          {model->m_fontId, (i32)model->m_textStyle, AT_MODEL_TEXT_HEIGHT * model->m_size}, 0,
                          FRAME_LAYER_TEXT);
        break;
    }
    default:
        break;
    }
    return AtBaseProc(hdr, msg, out);
}

// --- Text floaters ---------------------------------------------------------------------------

namespace {

constexpr float TEXT_FLOAT_GAP = 4.0f;
constexpr float TEXT_FLOAT_MAX_WIDTH = 512.0f;
constexpr u32 TEXT_FLOAT_TAG = 0;

MathVec2 TextFloatMeasure(FrameId frame, const AtFloat &floater) {
    if (!floater.m_text.Count())
        return {0, 0};
    const float rect[4] = {0, 0, TEXT_FLOAT_MAX_WIDTH, FRAME_TEXT_UNBOUNDED_HEIGHT};
    return FrameMeasureText(frame, floater.m_text.m_data, floater.m_text.Count(), rect, FRAME_TEXT_SINGLE_LINE,
                            (i32)floater.m_textStyle, 0, nullptr);
}

// Placed once where it starts, out of the way of the floaters there.
void TextFloatStart(AtFloat *floater) {
    // Gives the floater its rectangle, which StepAside compares with the others; the second
    // ApplyPosition then carries the step over to the frame.
    if (floater->UpdatePlacement())
        floater->ApplyPosition();
    floater->StepAside(TEXT_FLOAT_GAP);
    floater->ApplyPosition();
}

} // namespace

int AtFloatProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    AtFloat *floater = (AtFloat *)AtGetText(hdr);
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        const AtFloatCreate *create = *(const AtFloatCreate **)msg;
        if (!create)
            AssertFail("msg.createParam", __FILE__, __LINE__);
        floater = new AtFloat(create->agent, hdr.frameId, create->colour, create->fast ? 0 : 1);
        *hdr.param = (unsigned_ptr)floater;
        floater->m_kind = create->kind;
        floater->m_textStyle = create->textStyle;
        floater->m_flags |= AT_FLAG_ABOVE_HEAD;
        if (create->text)
            FrameDecodeText(hdr.frameId, create->text, TEXT_FLOAT_TAG);
        // Kind, text style and flags are set before this, since the flags choose the anchor and
        // the style goes into the measure.
        TextFloatStart(floater);
        // Shown from its first update on.
        FrameShow(hdr.frameId, 0);
        FrameSubscribe(hdr.frameId, FRAME_MSG_UPDATE);
        FrameEnable(hdr.frameId, 0);
        break;
    }
    case FRAME_MSG_TEXT_READY: {
        const FrameMsgTextReady &ready = *(const FrameMsgTextReady *)msg;
        // A null text counts as empty; the floater then measures 0 by 0 and draws nothing.
        ArrayAssign(floater->m_text, ready.text, ready.text ? StrLen(ready.text) : 0);
        FrameInvalidateSize(hdr.frameId);
        FrameClearContent(hdr.frameId);
        return 1;
    }
    case FRAME_MSG_UPDATE:
        if (!floater->Tick(((const FrameMsgUpdate *)msg)->seconds))
            return 1; // the frame is gone
        // Shown only if the placement in Tick found the agent on screen; this also ends the hiding
        // done on creation.
        if (!(floater->m_flags & AT_FLAG_HIDDEN))
            FrameShow(hdr.frameId, 1);
        FrameClearContent(hdr.frameId);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const MathVec2 size = TextFloatMeasure(hdr.frameId, *floater);
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 1;
    }
    case FRAME_MSG_PAINT: {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        // The fade needs no frame opacity here: Tick has put the alpha into the top byte of
        // m_colour.
        if (floater->m_text.Count() && (paint.layers & (1u << FRAME_LAYER_TEXT)))
            FrameAddText(hdr.frameId, floater->m_text.m_data, floater->m_text.Count(), paint.frameRect,
                         FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_CENTER, (i32)floater->m_textStyle, 0,
                         floater->m_colour, nullptr, nullptr, FRAME_LAYER_TEXT);
        break;
    }
    default:
        break;
    }
    return AtBaseProc(hdr, msg, out);
}
