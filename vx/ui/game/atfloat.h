// Short-lived texts that rise from an agent and disappear: plain floating
// texts (`AtFloat`, a label that climbs and fades along a straight path) and
// model floaters (`AtModelFloat`: numbers and texts drawn as small models
// whose size, opacity and height follow fixed curves over 1.25 seconds).
// Floaters are not pushed apart by the avoid pass; a new one steps sideways
// out of the way of those already there, alternating left and right.
#pragma once

#include "base/rtl/array.h"
#include "vx/ui/game/atbase.h"

// --- Curves ---------------------------------------------------------------------
struct AtCurveKey {
    float time;
    float value;
};
struct AtCurve {
    const AtCurveKey *keys;
    u32 count;
    bool cubic; // Catmull-Rom between the keys, else linear
};
struct AtCurveSet {
    AtCurve size, opacity, height;
};
constexpr u32 FLOATER_SPLINES = 3;

// The curve's value at `time` (seconds): the first key's value before it,
// the last key's after it, interpolated between.
float AtCurveEval(const AtCurve &curve, float time);
// Curve set `index` (< FLOATER_SPLINES) and its duration, the latest last
// key of its three curves.
const AtCurveSet &AtCurveGetSet(u32 index);
float AtCurveSetDuration(const AtCurveSet &set);

// --- Number glyphs ----------------------------------------------------------------
// Glyphs 0-9 the digits, 10 the minus sign, 11 the plus sign.
constexpr u32 FLOATER_CHARACTERS = 12;
constexpr u32 AT_GLYPH_MINUS = 10;
constexpr u32 AT_GLYPH_PLUS = 11;
constexpr u32 AT_NUMBER_MAX_GLYPHS = 6;

// The glyphs of `value`: the single digit 0 for 0; otherwise the sign, then
// the digits from the most significant, at most five (the lowest five).
// Returns the count.
u32 AtNumberGlyphs(i32 value, u32 glyphs[AT_NUMBER_MAX_GLYPHS]);

// One glyph's quad in the number model: its place (x0, y0 bottom, x1, y1 top)
// and its cell in the glyph texture (u0, v0 the cell's top left).
struct AtGlyphQuad {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};
// The quads of `value`'s glyphs, centred on x 0, and the model's size.
u32 AtNumberQuads(i32 value, AtGlyphQuad quads[AT_NUMBER_MAX_GLYPHS], MathVec2 *size);

// How the colour agent of a number stands.
enum AtColourAgent : u32 {
    AT_COLOUR_NONE,  // missing, without a view, or of allegiance 3
    AT_COLOUR_OTHER, // valid and of another allegiance
};
// The glyph material (0-4, the glyph textures' order) of a number of `kind`.
u32 AtNumberMaterial(u32 kind, i32 value, AtColourAgent colourAgent);
// The glyph textures' archive file ids, by material.
extern const u32 AT_GLYPH_TEXTURES[5];

// --- Floaters -----------------------------------------------------------------------
// The two rows of a text floater's motion: a row-0 text rises fast and shows
// at once, a row-1 text rises slower and fades in and out gently.
struct AtFloatMotion {
    float maxHeight;
    float speed;       // units a second
    float fadeInEnd;   // fractions of the maximum height
    float fadeOutStart;
};
const AtFloatMotion &AtFloatGetMotion(u32 row);
// The alpha (0-255) of a text floater of `row` that has risen `fraction` of
// its maximum height.
u32 AtFloatAlpha(u32 row, float fraction);

class AtFloat : public AtBase {
public:
    AtFloat(u32 agent, FrameId frame, u32 colour, u32 row);
    ~AtFloat() override;

    // One tick of `seconds`; false when the floater's time is over (its frame
    // is destroyed).
    virtual bool Tick(float seconds);
    // Steps aside from the floaters already there with a gap of `gap`
    // (the direction alternates with every new floater), then joins them.
    void StepAside(float gap);
    // Moves the floater sideways by `dx` (offset, rectangle and position).
    void Shift(float dx);
    // Ends the floater: its frame goes, or without one it only leaves the list.
    void End();

    u32 m_colour;
    u32 m_row;
    // A text floater's decoded text and its style.
    CArray<char16_t> m_text;
    u32 m_textStyle = 0;
    AtFloat *m_listPrev = nullptr;
    AtFloat *m_listNext = nullptr;
    bool m_listed = false;
};

class AtModelFloat : public AtFloat {
public:
    // A model floater on curve set `spline` for a model `modelSize` in size.
    AtModelFloat(u32 agent, FrameId frame, u32 spline, const MathVec2 &modelSize, float factor);

    // Places it once, steps aside (gap 10), saves its offset.
    void Complete();
    bool Tick(float seconds) override;
    // Places the rectangle of the model's size times the factor.
    void PlaceModel();

    MathVec2 m_saved = {0, 0};
    MathVec2 m_modelSize;
    float m_opacity = 0;
    float m_size = 0;
    u32 m_colourAgent = 0;
    u32 m_spline;
    float m_time = 0;
    float m_factor;
};

// The size factor of a model floater: the smaller of 1 and 1 / the font
// scale, times the floater size preference (percent) mapped onto 0.7-1.5;
// for an agent in view, times (1.1 - 0.3 d² / 3,000,000) for its distance d
// to the camera (`distanceSq` < 0: no agent); at least 0.5.
float AtModelFloatFactor(float fontScale, u32 sizePercent, float distanceSq);

// The floater list, oldest first.
AtFloat *AtFloatGetList();
// Ends every floater (the game view's shut-down, and tests); the next new
// floater steps to the right again.
void AtFloatEndAll();

// The create record of a text floater.
struct AtFloatCreate {
    u32 agent;
    u32 kind;
    const char16_t *text; // coded text
    u32 colour;           // ARGB; its alpha follows the rise
    u32 textStyle;
    u32 fast;             // non-zero: motion row 0, else row 1
};

// The text floater frame's procedure (create parameter: AtFloatCreate): the
// text rises above the agent's head along its motion row, fading in and
// out, and ends at the row's height. It steps aside from the floaters there
// (gap 4) and takes no mouse input.
int AtFloatProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The create record of a number floater.
struct AtModelNumberCreate {
    u32 agent;
    u32 kind;
    const char16_t *label; // coded text (the label beside the number; not shown yet)
    u32 unused0;
    u32 labelStyle;
    u32 unused1;
    u32 iconId;
    u32 iconMode;
    u32 colourAgent;
    i32 value;
};

// A number floater: the value's glyphs rising from the agent.
class AtModelNumber : public AtModelFloat {
public:
    AtModelNumber(u32 agent, FrameId frame, u32 kind, i32 value, u32 colourAgent, float factor);

    i32 m_value;
    u32 m_material;
    AtGlyphQuad m_quads[AT_NUMBER_MAX_GLYPHS];
    u32 m_count;
};

// The number floater frame's procedure (create parameter:
// AtModelNumberCreate). It steps aside from the floaters there, then rises
// with every update of the frames until its curves end.
int AtModelNumberProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The create record of a text model floater.
struct AtModelTextCreate {
    u32 agent;
    u32 kind;
    const char16_t *text; // coded text
    u32 fontId;
    u32 textStyle;
    u32 unused[3];
    u32 colourAgent;
};

// The height a text model's text is laid out at before its size scales it.
constexpr float AT_MODEL_TEXT_HEIGHT = 32.0f;

// A text model floater: a decoded text drawn in the create record's font,
// growing while it rises on curve set 2.
class AtModelText : public AtModelFloat {
public:
    AtModelText(u32 agent, FrameId frame, u32 kind, u32 fontId, u32 textStyle, u32 colourAgent, float factor);

    // A decoded text arrived: it becomes the current text at the buffer's
    // end and the model's size is `measured` (its size in a box of 32 units
    // a character by 32). Null: the current text is dropped and the buffer
    // goes back to where it ended before.
    void SetText(const char16_t *text);
    void TakeSize(const MathVec2 &measured);
    // The current text and its length; null without one.
    const char16_t *CurrentText(u32 *count) const;

    u32 m_fontId;
    CArray<char16_t> m_buffer{128};
    i32 m_textStart = -1;
    bool m_completed = false;
};

// The text model floater frame's procedure (create parameter:
// AtModelTextCreate). It waits for its text to be decoded, then steps aside
// from the floaters there and rises until its curves end.
int AtModelTextProc(const FrameMsgHdr &hdr, void *msg, void *out);
