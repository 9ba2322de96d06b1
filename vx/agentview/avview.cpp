// The agent view base class (see avview.h).
#include "vx/agentview/avview.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/handle.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"

namespace {

// Keeps the client-side picture of one agent: Update turns the shown facing towards the agent's,
// follows its position, sets it on the ground and places the model. Most state shares one flag
// word, and SetFlag compares the old and new words to decide whether the name tag must be shown,
// changed or hidden. Highlight and selection share a single marker handle, so their setters
// release or rebuild it according to the other's flag. UpdateFade stores the opacity that the ray
// tests read, so a view faded to 0 cannot be picked.
constexpr float ONE_DEGREE = 0.017453292f;
// The turn rate is the angle left times 20 / pi per second, at least 5.
constexpr float TURN_RATE_FACTOR = 6.3661976f;
// The minimum takes over below about 45 degrees (5 / 6.366 = 0.785 rad), so the end of a turn does
// not slow down without limit.
constexpr float TURN_RATE_MIN = 5.0f;
// Model effect of a highlighted view.
constexpr u32 MODEL_EFFECT_HIGHLIGHT = 5;
// The name-tag bits that show a tag whatever the distance.
constexpr u32 NAME_TAG_SHOWN_BITS =
    AV_FLAG_HOVER | AV_FLAG_HIGHLIGHT | AV_FLAG_SELECTED | AV_FLAG_AUTO_MARK | AV_FLAG_NAME_MASK;
constexpr float INF = std::numeric_limits<float>::infinity();

// A zero facing becomes the x axis, because ComputeBasis divides by the squared length of the
// facing.
MathVec2 FacingOf(u32 agent) {
    MathVec2 facing;
    AgentGetFacing(&facing, agent);
    if (facing.x == 0 && facing.y == 0)
        facing = {1, 0};
    return facing;
}

void Broadcast(u32 msgId, void *payload) {
    FrameBroadcast(msgId, payload, nullptr);
}

} // namespace

CAgentView::CAgentView(u32 agentId, u32 kindMask) : m_agentId(agentId), m_kindMask(kindMask) {
    // No real position equals infinity, so the first QueryGround is sure to miss this cache and
    // ask the map.
    m_groundCache = {INF, INF, (u32)-1, 0};
    // Agent 0 is a view without an agent: it keeps the member defaults and asks the engine
    // nothing.
    if (!agentId)
        return;
    AgentPoint point;
    AgentGetPosition(&point, agentId);
    // The height stays 0 until SetModel or Update runs the first ground query.
    m_position = {point.position.x, point.position.y, 0};
    m_plane = point.plane;
    AgentGetMoveVector(&m_velocity.x, &m_velocity.y, agentId);
    m_facing = FacingOf(agentId);
    m_forward = {m_facing.x, m_facing.y, 0};
    m_facingAngle = std::atan2(m_facing.y, m_facing.x);
    if (!ManagerViewsShown())
        m_flags |= AV_FLAG_DECOR_HIDDEN;
}

CAgentView::~CAgentView() {
    if (m_selectLink.IsLinked())
        AssertFail("!m_selectLink.IsLinked()", __FILE__, __LINE__);
    m_model = (HModel)HandleReleaseSafe(m_model);
    m_selectMarker = (HMapOverlay)HandleReleaseSafe(m_selectMarker);
    // Whether a tag is up is worked out from the flags and not stored separately, so the flags
    // must still be intact here.
    if (IsNameTagShown(m_flags))
        Broadcast(UI_MSG_AGENT_NAME_HIDE, (void *)(uintptr_t)m_agentId);
    m_listLink.Unlink();
    m_selectLink.Unlink();
}

void CAgentView::SelectStyle(bool, AvSelectStyle *out) {
    *out = {0, 2};
}

// With a null name text RefreshNameTag sends no show or update message, so a view that does not
// override this gets no tag.
void CAgentView::GetLabels(AvLabel *name, AvLabel *description) {
    if (name)
        *name = {};
    if (description)
        *description = {};
}

void CAgentView::FlushQueues() {}

void CAgentView::OnTrigger(IAgentView::CTrigger *) {}

u32 CAgentView::MatchFlags(u32 mask, float *score) {
    *score = 0;
    // The answer is the shared bits themselves: a gadget (0x200) against a filter of 0x600 gives
    // 0x200, against 0x400 gives 0.
    return m_kindMask & mask;
}

// --- Per-frame update ---------------------------------------------------------------------

bool CAgentView::UpdateRotation(float seconds) {
    const MathVec2 f = FacingOf(m_agentId);
    // An exact comparison is enough because the snap below copies the agent's facing bit for bit
    // at the end of a turn.
    if (f.x == m_facing.x && f.y == m_facing.y) {
        m_flags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE);
        return false;
    }
    const float target = std::atan2(f.y, f.x);
    float diff = target - m_facingAngle;
    // The sign of the difference picks the turning direction, so it must be wrapped first: from
    // 3.0 to -3.0 rad the raw difference is -6.0, though the short way is +0.28.
    AvNormalizeAngle(&diff);
    // Within one degree the facing is taken over exactly. Without this, cosine and sine rounding
    // could keep the comparison above from ever matching, and the view would count as turning for
    // good.
    if (diff > -ONE_DEGREE && diff < ONE_DEGREE) {
        m_facing = f;
        m_facingAngle = target;
    } else {
        float rate = diff * TURN_RATE_FACTOR;
        float step;
        if (diff > 0) {
            rate = MathMax(rate, TURN_RATE_MIN);
            // Limiting the step to the angle left prevents overshooting on a long frame. With 0.5
            // rad left the rate is 3.18, raised to 5; a frame of 0.05 s turns 0.25 rad, one of 0.2
            // s turns 0.5 and not 1.0.
            step = MathMin(rate * seconds, diff);
        } else {
            rate = MathMin(rate, -TURN_RATE_MIN);
            step = MathMax(rate * seconds, diff);
        }
        m_facingAngle += step;
        AvNormalizeAngle(&m_facingAngle);
        m_facing = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    // The frame that snaps still counts as turning; the bits are cleared on the next call, when
    // the facings match.
    m_flags |= diff > 0 ? AV_FLAG_TURN_POSITIVE : AV_FLAG_TURN_NEGATIVE;
    return true;
}

void CAgentView::Update(float seconds) {
    // Rotation comes first because ComputeBasis and the marker below use the facing it leaves.
    const bool turned = UpdateRotation(seconds);
    AgentPoint p;
    AgentGetPosition(&p, m_agentId);
    // A view that turns without moving skips the ground query, so it starts from the last known
    // normal.
    MathVec3 normal = m_groundNormal;
    bool moved = false;
    if (p.position.x != m_position.x || p.position.y != m_position.y) {
        float mx, my;
        AgentGetMoveVector(&mx, &my, m_agentId);
        // Averaging with the previous value smooths changes of speed: from 0 to a move of 100 the
        // velocity goes 50, 75, 87.5.
        m_velocity.x = (m_velocity.x + mx) * 0.5f;
        m_velocity.y = (m_velocity.y + my) * 0.5f;
        moved = true;
    } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || p.plane != 0) {
        // The first frame at rest clears the velocity and places the view once more. On a plane
        // other than 0 this branch runs on every frame at rest, which lets QueryGround try again
        // after a failed query.
        m_velocity = {0, 0, 0};
        moved = true;
    }
    if (moved) {
        m_plane = p.plane;
        m_position.x = p.position.x;
        m_position.y = p.position.y;
        m_position.z = QueryGround(p, &normal);
    }
    if ((turned || moved) && m_model) {
        ComputeBasis(normal);
        PlaceModel();
    }
    const MathVec3 focus = ManagerGetFocusPoint();
    const MathVec3 d = {m_position.x - focus.x, m_position.y - focus.y, m_position.z - focus.z};
    const bool nearFocus = MathVec3LengthSq(d) < AV_NEAR_FOCUS_DISTANCE * AV_NEAR_FOCUS_DISTANCE;
    // Crossing the border in either direction goes through SetFlag, since a name shown for
    // nearness alone has to appear or vanish with it.
    if (nearFocus != ((m_flags & AV_FLAG_NEAR_FOCUS) != 0))
        SetFlag(AV_FLAG_NEAR_FOCUS, nearFocus);
    if (m_selectMarker) {
        const float direction[2] = {m_facing.x, m_facing.y};
        MapOverlaySetCenter(m_selectMarker, {m_position.x, m_position.y, m_plane, 0}, direction);
    }
}

float CAgentView::QueryGround(const AgentPoint &point, MathVec3 *normal) {
    // The cache holds the last point where the query succeeded. After a failure it is left alone,
    // so the same point still differs and is asked again on the next call.
    const bool differs = point.position.x != m_groundCache.x || point.position.y != m_groundCache.y ||
                         point.plane != m_groundCache.plane;
    // The second condition covers a return to the cached point after a failure elsewhere; it
    // applies on planes other than 0.
    if (differs || (point.plane && (m_flags & AV_FLAG_GROUND_LOST))) {
        float altitude;
        MathVec3 found;
        if (MapQueryAltitude({point.position.x, point.position.y, point.plane, point.reserved},
                             GetRadius() * 0.25f, &altitude, &found)) {
            m_groundCache = {point.position.x, point.position.y, point.plane, point.reserved};
            m_flags &= ~AV_FLAG_GROUND_LOST;
            m_groundNormal = found;
            // With z pointing down, subtracting 1 lifts the view one unit above the ground: an
            // altitude of -200 gives -201.
            m_groundZ = altitude - 1.0f;
        } else {
            // The previous height and normal stay in use, so a gap in the map data does not make
            // the view jump.
            m_flags |= AV_FLAG_GROUND_LOST;
        }
    }
    if (normal)
        *normal = m_groundNormal;
    return m_groundZ;
}

// Computes forward and up for PlaceModel from the current facing. Upright is the default; a tilted
// view takes the ground normal whole, while a model whose skeleton has flag 0x8 leans only along
// its facing.
void CAgentView::ComputeBasis(const MathVec3 &n) {
    m_forward = {m_facing.x, m_facing.y, 0};
    m_up = {0, 0, -1};
    const bool pitch = m_model && (ModelGetSkeletonFlags(m_model) & 0x8);
    if (!pitch && !(m_flags & AV_FLAG_TILT))
        return;
    if (m_flags & AV_FLAG_TILT) {
        m_up = n;
    } else {
        const float lengthSq = m_forward.x * m_forward.x + m_forward.y * m_forward.y;
        // k is the part of the normal along the facing; the sideways part is dropped. Facing (1,
        // 0) on normal (0.6, 0, -0.8) gives k = 0.6 and up (0.6, 0, -0.8), while normal (0, 0.6,
        // -0.8) gives k = 0 and stays upright. The maximum with 0 keeps rounding from putting a
        // negative number under the root.
        const float k = (m_forward.x * n.x + m_forward.y * n.y + m_forward.z * n.z) / lengthSq;
        m_up = {k * m_forward.x, k * m_forward.y, -std::sqrt(MathMax(0.0f, 1 - k * k * lengthSq))};
    }
    // Perpendicular to up, with the heading of the facing unchanged. For up (0.6, 0, -0.8) and
    // facing (1, 0) it is (0.8, 0, 0.6): the nose points down the slope.
    MathVec3 forward = {-m_up.z * m_facing.x, -m_up.z * m_facing.y, m_up.x * m_facing.x + m_up.y * m_facing.y};
    MathNormalize(&m_forward, forward);
}

// Needs a model, and m_forward and m_up as ComputeBasis left them.
void CAgentView::PlaceModel() {
    // Rows 2 and 3 of the basis whose columns are c = forward x up, forward
    // and up: on level ground forward and up themselves.
    MathVec3 c = {m_forward.y * m_up.z - m_forward.z * m_up.y, m_forward.z * m_up.x - m_forward.x * m_up.z,
                  m_forward.x * m_up.y - m_forward.y * m_up.x};
    MathNormalizeInPlace(&c);
    // Level example: forward (1, 0, 0) and up (0, 0, -1) give c = (0, 1, 0), so the rows passed
    // are (1, 0, 0) and (0, 0, -1).
    ModelSetPosition(m_model, m_position, {c.y, m_forward.y, m_up.y}, {c.z, m_forward.z, m_up.z});
}

// --- Model and placement ------------------------------------------------------------

void CAgentView::SetModel(HModel model) {
    HandleReleaseSafe(m_model);
    m_model = model ? (HModel)HandleDuplicate(model) : nullptr;
    for (u32 i = 0; i < 3; ++i) {
        float reference = 0, maximum = 0, minimum = 0;
        if (m_model)
            ModelGetAxisBounds(m_model, i, &reference, &maximum, &minimum);
        // With no model all bounds become 0, and so do the radius and height. Reference 20,
        // maximum 5 and minimum -75 at scale 1.2 give {24, 96}.
        m_bounds[i] = {reference * m_scale, (maximum - minimum) * m_scale};
    }
    if (!m_model)
        return;
    MathVec3 normal;
    // Runs after the bounds are set, because the query uses the radius.
    m_position.z = QueryGround({{m_position.x, m_position.y}, m_plane, 0}, &normal);
    ComputeBasis(m_groundNormal);
    PlaceModel();
    // UpdateFade touches the model only when the opacity changes, so a model set on a partly faded
    // view must be given the current value here.
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

void CAgentView::ReleaseModelLater() {
    if (!m_model)
        AssertFail("m_model", __FILE__, __LINE__);
    ManagerReleaseModelLater(m_model);
    // Ownership has passed to the manager; clearing the handle keeps the destructor and SetModel
    // from releasing it a second time. The bounds stay, so radius and height still answer as
    // before.
    m_model = nullptr;
}

void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1.0f;
    // The bounds already contain the old scale, so only the ratio is applied: from 1.5 to 3.0 they
    // double. A scale of 0 is never stored here, which keeps this division valid.
    const float factor = scale / m_scale;
    for (Bound &bound : m_bounds) {
        bound.reference *= factor;
        bound.extent *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

void CAgentView::SetTilt(bool on) {
    if (((m_flags & AV_FLAG_TILT) != 0) == on)
        return;
    // Written directly and not through SetFlag, since the name tag does not depend on this bit.
    m_flags = on ? m_flags | AV_FLAG_TILT : m_flags & ~AV_FLAG_TILT;
    MathVec3 normal;
    QueryGround({{m_position.x, m_position.y}, m_plane, 0}, &normal);
    if (!m_model)
        return;
    // The model is placed at once, because Update would not do it for a view that neither moves
    // nor turns.
    ComputeBasis(normal);
    PlaceModel();
}

void CAgentView::SetTranslucent(bool on) {
    // Takes effect at the next UpdateFade, which reads the bit in cinematic mode.
    m_flags = on ? m_flags | AV_FLAG_TRANSLUCENT : m_flags & ~AV_FLAG_TRANSLUCENT;
}

void CAgentView::GetActionPoint(u32 kind, MathVec3 *out) {
    // The fallback subtracts half the height because up is negative: z -100 with height 80 gives
    // -140.
    if ((m_flags & AV_FLAG_ANIMATED) && m_model && AvGetActionPoint(m_model, kind, out))
        return;
    *out = {m_position.x, m_position.y, m_position.z - GetHeight() * 0.5f};
}

void CAgentView::GetVelocity(MathVec3 *out) {
    const float ground = QueryGround({{m_position.x, m_position.y}, m_plane, 0}, nullptr);
    // The vertical speed is the gap to the ground over a tenth of a second: 5 units above it gives
    // -50, upwards. It is also stored, and a non-zero value makes the next Update of a resting
    // view put it back on the ground.
    m_velocity.z = (m_position.z - ground) / 0.1f;
    *out = m_velocity;
}

void CAgentView::UpdateFade() {
    const float d = AvDistanceToEye(m_position);
    u8 opacity = 0;
    if (d <= AV_FADE_END) {
        u32 base = m_baseOpacity;
        // In cinematic mode a view not marked translucent ignores its base opacity and starts from
        // 255.
        if (ManagerTestMode(AV_MODE_CINEMATIC) && !(m_flags & AV_FLAG_TRANSLUCENT))
            base = 255;
        i32 value = (i32)base;
        // The fade falls linearly to 0 over the last 250 units: base 200 at distance 4875 loses
        // 100 and leaves 100.
        if (d > AV_FADE_START)
            value -= (i32)std::lround((d - AV_FADE_START) * (float)base / 250.0f);
        opacity = (u8)(value < 0 ? 0 : value);
    }
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_model)
        ModelSetOpacity(m_model, opacity);
}

// --- Name tag ---------------------------------------------------------------------

void CAgentView::NameTagState(u32 flags, bool *shown, bool *onlyNear) {
    // Hidden decoration overrides every other bit, even selection. Next come the bits that show
    // the tag at any distance, and nearness counts only when none of them is set.
    if (flags & AV_FLAG_DECOR_HIDDEN) {
        *shown = *onlyNear = false;
    } else if (flags & NAME_TAG_SHOWN_BITS) {
        *shown = true;
        *onlyNear = false;
    } else {
        const bool v = (flags & AV_FLAG_NEAR_NAME_MASK) && (flags & AV_FLAG_NEAR_FOCUS) &&
                       !(flags & AV_FLAG_NO_NEAR_NAME);
        *shown = *onlyNear = v;
    }
}

i32 CAgentView::NameTagLayer(u32 flags) {
    // Highlight is tested first, so a view both highlighted and selected gets -4.
    if (flags & AV_FLAG_HIGHLIGHT)
        return -4;
    if (flags & AV_FLAG_SELECTED)
        return -5;
    return -6;
}

bool CAgentView::IsNameTagShown(u32 flags) {
    bool shown, onlyNear;
    NameTagState(flags, &shown, &onlyNear);
    return shown;
}

// Bits that affect the name tag must be changed through here, because the tag is brought up to
// date from the difference between the old and new flags.
void CAgentView::SetFlag(u32 bits, bool on) {
    const u32 old = m_flags;
    m_flags = on ? m_flags | bits : m_flags & ~bits;
    if (m_flags == old)
        return;
    RefreshNameTag(old, m_flags, false);
}

void CAgentView::RefreshNameTag(u32 oldFlags, u32 newFlags, bool force) {
    bool oldShown, oldNear, newShown, newNear;
    NameTagState(oldFlags, &oldShown, &oldNear);
    NameTagState(newFlags, &newShown, &newNear);
    if (oldShown && !newShown) {
        Broadcast(UI_MSG_AGENT_NAME_HIDE, (void *)(uintptr_t)m_agentId);
        return;
    }
    const i32 layer = NameTagLayer(newFlags);
    // Without a change in layer, visibility or nearness the tag would look the same. The force
    // argument is for changes the flags do not show, such as a new label text.
    if (!force && NameTagLayer(oldFlags) == layer && oldShown == newShown && oldNear == newNear)
        return;
    AvLabel name = {}, description = {};
    GetLabels(&name, (newFlags & AV_FLAG_HIGHLIGHT) ? &description : nullptr);
    if (!name.text)
        return;
    const bool selected = (newFlags & AV_FLAG_SELECTED) != 0;
    AvNameTagMsg msg;
    msg.agent = m_agentId;
    // A tag shown for nearness alone uses the label's own emphasis and near colour; hovering over
    // the same view gives emphasis 1 and the normal colour.
    msg.emphasis = (name.emphasis || !newNear || selected) ? 1 : 0;
    msg.emphasis2 = msg.emphasis;
    msg.name = name.text;
    msg.layer = layer;
    msg.nameColour = newNear && !selected ? name.nearColour : name.colour;
    msg.nameStyle = name.style;
    msg.textFlags = (newFlags & AV_FLAG_HIGHLIGHT) ? 0x100 : 0;
    msg.description = description.text;
    msg.descriptionColour = description.colour;
    msg.descriptionStyle = description.style;
    // Equal visibility before and after means a change to an existing tag; otherwise the tag is
    // new, since the change to hidden has returned above.
    Broadcast(newShown == oldShown ? UI_MSG_AGENT_NAME_UPDATE : UI_MSG_AGENT_NAME_SHOW, &msg);
}

// --- Selection marker and highlight ------------------------------------------------------

void CAgentView::CreateSelectMarker(bool selected) {
    if (!ManagerViewsShown())
        return;
    AvSelectStyle style;
    SelectStyle(selected, &style);
    // The old marker goes first, as the view holds a single handle for both the highlight and the
    // selection marker.
    HandleReleaseSafe(m_selectMarker);
    m_selectMarker = AvSelectCreateMarker(GetRadius(), style.art);
    if (!m_selectMarker)
        return;
    const float direction[2] = {m_facing.x, m_facing.y};
    // Placed now so that the marker does not wait for the next Update to reach the view.
    MapOverlaySetCenter(m_selectMarker, {m_position.x, m_position.y, m_plane, 0}, direction);
    // The colour is passed as bytes in memory order: on a little-endian machine 0xff102030 arrives
    // as 30 20 10 ff.
    MapOverlaySetColor(m_selectMarker, (const u8 *)&style.colour);
}

// Returns the previous state. The focus agent's model gets no highlight effect, though its marker
// and name tag change like any other.
bool CAgentView::SetHighlighted(bool on) {
    const bool old = (m_flags & AV_FLAG_HIGHLIGHT) != 0;
    if (old == on)
        return old;
    const bool focus = m_agentId == ManagerGetFocusAgent();
    const bool selected = (m_flags & AV_FLAG_SELECTED) != 0;
    if (on) {
        if (!focus && m_model)
            ModelAddEffect(m_model, MODEL_EFFECT_HIGHLIGHT);
        // A selected view keeps its selection marker, so highlighting neither replaces it nor
        // removes it.
        if (!selected)
            CreateSelectMarker(false);
    } else {
        if (!focus && m_model)
            ModelRemoveEffect(m_model, MODEL_EFFECT_HIGHLIGHT);
        if (!selected)
            m_selectMarker = (HMapOverlay)HandleReleaseSafe(m_selectMarker);
    }
    SetFlag(AV_FLAG_HIGHLIGHT, on);
    return old;
}

bool CAgentView::SetSelected(bool on) {
    const bool old = (m_flags & AV_FLAG_SELECTED) != 0;
    if (old == on)
        return old;
    if (on) {
        // CreateSelectMarker returns early while views are hidden and would leave the highlight's
        // marker in place, so it is released here first.
        if (m_flags & AV_FLAG_HIGHLIGHT)
            m_selectMarker = (HMapOverlay)HandleReleaseSafe(m_selectMarker);
        CreateSelectMarker(true);
        SetFlag(AV_FLAG_SELECTED, true);
    } else {
        SetFlag(AV_FLAG_SELECTED, false);
        m_selectMarker = (HMapOverlay)HandleReleaseSafe(m_selectMarker);
        // A view still highlighted goes back to the unselected marker style.
        if (m_flags & AV_FLAG_HIGHLIGHT)
            CreateSelectMarker(false);
    }
    return old;
}

bool CAgentView::SetAutoTargetMark(bool on) {
    const bool old = (m_flags & AV_FLAG_AUTO_MARK) != 0;
    SetFlag(AV_FLAG_AUTO_MARK, on);
    return old;
}

// --- Floating texts ---------------------------------------------------------------

bool CAgentView::MayPostText() const {
    // Uses the distance at which UpdateFade reaches 0, so no text floats over a view that has
    // faded out. A base opacity of 0 or 1 also counts as invisible.
    return ManagerViewsShown() && AvDistanceToEye(m_position) <= AV_FADE_END && m_baseOpacity > 1;
}

void CAgentView::PostFloatText(u32 kind, const char16_t *text, u32 colour, u32 style, u32 option) {
    if (!text)
        AssertFail("text", __FILE__, __LINE__);
    if (!MayPostText())
        return;
    AvFloatTextMsg msg = {m_agentId, kind, text, colour, style, option};
    // The message is on the stack, so a receiver that needs it after the broadcast must copy it.
    Broadcast(UI_MSG_AGENT_FLOAT_TEXT, &msg);
}

void CAgentView::PostModelNumber(i32 value, u32 sourceAgent, u32 mode) {
    if (!MayPostText())
        return;
    // A plain number leaves the skill name null and the skill, style and display fields 0.
    AvModelNumberMsg msg = {m_agentId, mode, nullptr, 0, 0, 0, 0, 0, sourceAgent, value};
    Broadcast(UI_MSG_AGENT_MODEL_NUMBER, &msg);
}

void CAgentView::PostSkillNumber(u32 skillId, i32 value, u32 sourceAgent, u32 mode) {
    if (!MayPostText())
        return;
    const ConstSkill *skill = ConstSkillGetData(skillId);
    // The fields are filled by position, so their order must follow AvModelNumberMsg.
    AvModelNumberMsg msg = {m_agentId, mode, TextEncodeId(skill->nameText), 0, 7, 0, skillId,
                            ManagerGetSkillNumberPref() ? 2u : 1u, sourceAgent, value};
    Broadcast(UI_MSG_AGENT_MODEL_NUMBER, &msg);
}

void CAgentView::PostModelText(const char16_t *text, u32 colour, u32 style, u32 option) {
    if (!MayPostText())
        return;
    // The option comes second in this struct, not last as in AvFloatTextMsg.
    AvModelTextMsg msg = {m_agentId, option, text, colour, style, {}};
    Broadcast(UI_MSG_AGENT_MODEL_TEXT, &msg);
}

// --- Ray tests ---------------------------------------------------------------------

bool CAgentView::HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance) {
    if (!m_opacity)
        return false;
    // The cylinder runs from the top, z minus height, down to z at the feet.
    return AvRayHitCylinder({m_position.x, m_position.y}, GetRadius(), m_position.z - GetHeight(), m_position.z,
                            origin, direction, distance);
}

bool CAgentView::RayNearCylinder(const MathVec3 &o, const MathVec3 &d, float maxLength, float slackFactor) {
    if (!m_opacity)
        return false;
    // A ray straight down has no horizontal part to measure the miss with.
    const float h = d.x * d.x + d.y * d.y;
    if (h == 0)
        return false;
    const float px = m_position.x - o.x, py = m_position.y - o.y;
    // Seen from above, the ray passes nearest to the axis at t times d. With d = (1, 0, 0) and the
    // view 1000 ahead and 30 aside, t is 1000 and e is 30.
    const float t = (d.x * px + d.y * py) / h;
    if (t > maxLength)
        return false;
    // The tolerance grows along the ray: a factor of 0.02 at t = 1000 adds 20, so a radius of 20
    // accepts a miss of up to 40.
    const float slack = slackFactor * t;
    const float e = std::fabs(d.x * py - d.y * px) / h;
    if (e > GetRadius() + slack)
        return false;
    const float zr = o.z + t * d.z;
    // The height range widens by the same slack at both ends: z 0, height 80 and slack 20 accept
    // -100 to 20.
    return m_position.z - GetHeight() - slack <= zr && zr <= m_position.z + slack;
}

// Tests the model passed in, which need not be m_model.
bool CAgentView::RayHitsModel(HGrModel model, const MathVec3 &origin, const MathVec3 &direction, float *distance) {
    if (!m_opacity || !(m_flags & AV_FLAG_ANIMATED))
        return false;
    return GrModelIntersectRay(model, origin, direction, 0.01f, distance, 0);
}
