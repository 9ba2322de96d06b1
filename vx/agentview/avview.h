// The agent view: the client-side picture of one engine agent. It places
// the agent's model in the world every frame, turns it smoothly towards the
// agent's facing, keeps it on the ground, fades it out with distance,
// answers ray tests for picking, carries the selection marker and the
// highlight, and tells the game view when the agent's name tag is to be
// shown, changed or hidden and when a floating text or number is to appear
// over it. The character view (avcharview.h) derives from it. Views are
// kept by the view manager (avmanager.h) and reached through the agent-view
// API (agentview.h); everything runs on the client's event thread.
//
// The world's z axis points down: a view's top is its z minus its height.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/agent/agent.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapoverlay.h"
#include "engine/model/model.h"
#include "engine/services/partition.h"

namespace IAgentView {
class CTrigger;
}

// Kind masks; a view's kind mask is also its answer to a filter.
constexpr u32 AV_KIND_CHAR = 0xdb; // the six allegiance bits
constexpr u32 AV_KIND_GADGET = 0x200;
constexpr u32 AV_KIND_ITEM = 0x400;

// View state bits (m_flags); bits from 0x8000 up and 0x800 are the derived
// views'.
enum : u32 {
    AV_FLAG_GROUND_LOST = 0x1,
    AV_FLAG_ANIMATED = 0x2,
    AV_FLAG_TRANSLUCENT = 0x4,
    AV_FLAG_HOVER = 0x8,
    AV_FLAG_HIGHLIGHT = 0x10,
    AV_FLAG_NEAR_FOCUS = 0x20,
    AV_FLAG_TILT = 0x40,
    AV_FLAG_SELECTED = 0x80,
    AV_FLAG_AUTO_MARK = 0x100,
    AV_FLAG_DECOR_HIDDEN = 0x200,
    AV_FLAG_NAME_MASK = 0x400,
    AV_FLAG_NO_NEAR_NAME = 0x800,
    AV_FLAG_NEAR_NAME_MASK = 0x1000,
    AV_FLAG_TURN_POSITIVE = 0x2000,
    AV_FLAG_TURN_NEGATIVE = 0x4000,
};

// UI messages of the views' name tags and floating texts.
constexpr u32 UI_MSG_AGENT_FLOAT_TEXT = 0x1000000d;
constexpr u32 UI_MSG_AGENT_MODEL_NUMBER = 0x1000000f;
constexpr u32 UI_MSG_AGENT_MODEL_TEXT = 0x10000011;
constexpr u32 UI_MSG_AGENT_NAME_SHOW = 0x10000019;
constexpr u32 UI_MSG_AGENT_NAME_HIDE = 0x1000001a; // payload: the agent id itself
constexpr u32 UI_MSG_AGENT_NAME_UPDATE = 0x1000001b;

// Beyond this distance from the eye a view is not drawn and shows no texts.
constexpr float AV_FADE_END = 5000.0f;
constexpr float AV_FADE_START = 4750.0f;
// Within this distance of the focus point a view is near.
constexpr float AV_NEAR_FOCUS_DISTANCE = 1500.0f;

// How a view's selection marker looks.
struct AvSelectStyle {
    u32 colour; // ARGB
    u32 art;    // 0..2
};

// One line of a name tag.
struct AvLabel {
    const char16_t *text; // coded text; null for none
    u32 emphasis;
    u32 colour;     // ARGB; alpha 0 keeps the tag's default colour
    u32 nearColour; // used when the tag shows only for nearness
    u32 style;      // frame text style
};

// The name-tag message's payload.
struct AvNameTagMsg {
    u32 agent;
    u32 emphasis;
    u32 emphasis2;
    const char16_t *name;
    i32 layer; // -4 highlighted, -5 selected, -6 other
    u32 nameColour;
    u32 nameStyle;
    u32 textFlags; // 0x100 when highlighted
    const char16_t *description;
    u32 descriptionColour;
    u32 descriptionStyle;
};

// The floating-text payloads.
struct AvFloatTextMsg {
    u32 agent;
    u32 kind;
    const char16_t *text;
    u32 colour;
    u32 style;
    u32 option;
};
struct AvModelNumberMsg {
    u32 agent;
    u32 mode;
    const char16_t *skillName;
    u32 reserved0;
    u32 style;
    u32 reserved1;
    u32 skill;
    u32 display; // 1 plain, 2 with the skill's name
    u32 source;
    i32 value;
};
struct AvModelTextMsg {
    u32 agent;
    u32 option;
    const char16_t *text;
    u32 colour;
    u32 style;
    u32 reserved[5];
};

class CAgentView {
public:
    CAgentView(u32 agentId, u32 kindMask);
    CAgentView(const CAgentView &) = delete;
    CAgentView &operator=(const CAgentView &) = delete;

    // --- The views' operations ------------------------------------------------------
    virtual void SelectStyle(bool selected, AvSelectStyle *out);
    // Either may be null.
    virtual void GetLabels(AvLabel *name, AvLabel *description);
    virtual ~CAgentView();
    // Position, facing and ground, once a frame.
    virtual void Update(float seconds);
    // Finishes at once whatever the view has queued.
    virtual void FlushQueues();
    // The ray against the view's bounding cylinder; *distance is the limit in
    // and the hit distance out.
    virtual bool HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance);
    // Advances the models by the frame time and, unless culled, appends the
    // ones to draw; non-zero when it appended any.
    virtual bool AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) = 0;
    // Non-zero when the view passes the filter; *score is a penalty for
    // picking and targeting.
    virtual u32 MatchFlags(u32 mask, float *score);
    virtual void OnTrigger(IAgentView::CTrigger *trigger);

    // --- Model and placement --------------------------------------------------------
    void SetModel(HModel model);
    // The manager releases the model at the start of the next frame.
    void ReleaseModelLater();
    // 0 means 1.0.
    void SetScale(float scale, bool applyToModel);
    void SetTilt(bool on);
    void SetBaseOpacity(u8 opacity) { m_baseOpacity = opacity; }
    void SetTranslucent(bool on);
    // The model's action point of the kind once animated, else the middle of
    // the body.
    void GetActionPoint(u32 kind, MathVec3 *out);
    void GetVelocity(MathVec3 *out);
    // The cached ground query at the point: the altitude minus 1.0.
    float QueryGround(const AgentPoint &point, MathVec3 *normal);
    // The distance fade, before drawing.
    void UpdateFade();

    // --- Decoration -----------------------------------------------------------------
    void SetFlag(u32 bits, bool on);
    void RefreshNameTag(u32 oldFlags, u32 newFlags, bool force);
    static bool IsNameTagShown(u32 flags);
    bool SetHighlighted(bool on);
    bool SetSelected(bool on);
    bool SetAutoTargetMark(bool on);
    void CreateSelectMarker(bool selected);
    void PostFloatText(u32 kind, const char16_t *text, u32 colour, u32 style, u32 option);
    void PostModelNumber(i32 value, u32 sourceAgent, u32 mode);
    void PostSkillNumber(u32 skillId, i32 value, u32 sourceAgent, u32 mode);
    void PostModelText(const char16_t *text, u32 colour, u32 style, u32 option);

    // --- Ray tests ------------------------------------------------------------------
    // The loose test of hovering: the ray passes the axis within the radius
    // plus slackFactor times the ray length there.
    bool RayNearCylinder(const MathVec3 &origin, const MathVec3 &direction, float maxLength, float slackFactor);
    bool RayHitsModel(HGrModel model, const MathVec3 &origin, const MathVec3 &direction, float *distance);

    float GetRadius() const { return m_bounds[1].reference; }
    float GetHeight() const { return m_bounds[1].extent; }

    struct Bound {
        float reference, extent;
    };

    IPartition::Entry m_partitionEntry;
    CLink m_listLink;
    CLink m_selectLink;
    u32 m_agentId;
    float m_groundZ = 0;
    Bound m_bounds[3] = {};
    float m_facingAngle = 0;
    MathVec2 m_facing = {1, 0};
    u32 m_flags = 0;
    u32 m_plane = 0;
    HModel m_model = nullptr;
    MathVec3 m_groundNormal = {0, 0, -1};
    u8 m_opacity = 255;
    u8 m_baseOpacity = 255;
    struct {
        float x, y;
        u32 plane;
        u32 extra;
    } m_groundCache;
    MathVec3 m_position = {0, 0, 0};
    u16 m_modelCount = 0;
    u16 m_modelFirst = 0;
    float m_scale = 1.0f;
    HMapOverlay m_selectMarker = nullptr;
    u32 m_kindMask;
    // The value of the server's last item event for this agent (0: none).
    u32 m_itemEvent = 0;
    MathVec3 m_velocity = {0, 0, 0};
    MathVec3 m_forward = {1, 0, 0};
    MathVec3 m_up = {0, 0, -1};

protected:
    // Turns the shown facing towards the agent's; true when it changed.
    bool UpdateRotation(float seconds);
    void ComputeBasis(const MathVec3 &normal);
    // Puts the model at the position with the basis.
    void PlaceModel();

private:
    static void NameTagState(u32 flags, bool *shown, bool *onlyNear);
    static i32 NameTagLayer(u32 flags);
    bool MayPostText() const;
};
