// The character view (see avcharview.h).
#include "vx/agentview/avcharview.h"

#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avutil.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/party/partycli.h"

using IAgentView::CCharData;

namespace {

// Has to agree with the Vertex struct in BuildBar: three floats of position and two pairs of
// texture coordinates, 28 bytes in all.
constexpr u32 HEALTH_BAR_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1); // 769
// Two triangles for each of four quads; quad q uses the vertices 4q to 4q + 3 in the corner order
// that BuildBar writes.
constexpr u16 BAR_INDICES[24] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11, 12, 14, 13, 13, 14, 15};
constexpr float BAR_HALF_LENGTH = 13.5f;
constexpr float BAR_HALF_HEIGHT = 1.5f;
// Rows are 32 apart on a height of 128 and lose 2 at each edge: 28 / 128 = 0.21875.
constexpr float BAR_ROW_HEIGHT = 0.21875f;
// The texture's usable width is 252 of 256, so a cap of 1/63 covers 4 of it. Below twice that,
// BarQuads shrinks both caps.
constexpr float BAR_CAP = 1.0f / 63.0f;       // 0.015873017
constexpr float BAR_CAP_LIMIT = 2.0f / 63.0f; // 0.031746034
constexpr float BAR_REBUILD_STEP = 0.005f;
// The heights are subtracted from z in DrawBar, because z grows downwards in the world.
constexpr float BAR_ABOVE = 16.0f;
constexpr float BAR_HIGHLIGHT_SCALE = 2.25f;
constexpr float POINTER_ABOVE = 29.0f;
constexpr float POINTER_BOB = 2.5f;
constexpr float POINTER_SCALE = 1.5f;

// The model's sequence layer of the mouth, moved by a voice's level.
constexpr u32 SEQ_LIP_SYNC = 0x339ec012;
// The splash and the wake of the focus character in the water, by the
// map's environment state (0 none); the wake's sequences while the
// character moves and while it stands.
constexpr u32 WATER_STATES = 4;
// A file of 0 means no effect, so state 3 has a wake but no splash. StartWaterEffects rejects
// states beyond the tables.
constexpr u32 WATER_SPLASH_FILES[WATER_STATES] = {0, 43043, 74047, 0};
constexpr u32 WATER_WAKE_FILES[WATER_STATES] = {0, 42631, 74046, 143790};
constexpr u32 WAKE_MOVING = 0x58ef8db8, WAKE_STANDING = 0xc45a93e0;

// The scaled frame time of one animation step stays within this.
constexpr float ANIM_STEP_LIMIT = 10000.0f;

// Class flags (word 4 of the class record).
constexpr u32 CLASS_FLAG_DEAD_MATCH = 0x8;
constexpr u32 CLASS_FLAG_HENCHMAN = 0x10;
constexpr u32 CLASS_FLAG_HERO = 0x20;
constexpr u32 CLASS_FLAG_NEVER_MATCH = 0x10000;
// Mission row flag: the teams have their own colours.
constexpr u32 MISSION_FLAG_TEAM_COLOURS = 0x40000;
// Status bits of the character data.
constexpr u32 STATUS_EFFECT_3 = 0x4;
constexpr u32 STATUS_KNEEL = 0x1000;
// Models whose geometry casts no shadow.
constexpr u32 GEOMETRY_FLAG_NO_SHADOW = 0x20;

constexpr u32 COLOUR_DEAD = 0xffa0a0a0;
constexpr u32 COLOUR_FOE = 0xffff0000;
constexpr u32 COLOUR_ALLEGIANCE_6 = 0xffa0ff00;
constexpr u32 COLOUR_FRIEND = 0xff00ff00;
constexpr u32 COLOUR_CONTROLLED = 0xff40ff40;
constexpr u32 COLOUR_PLAYER_NEAR = 0xff9bbeff;
constexpr u32 COLOUR_PLAYER = 0xff6060ff;

// Texts of the shown name.
constexpr u32 TEXT_NAME_WITH_TAG = 2067;
constexpr u32 TEXT_NAME_OWN_GUILD = 2068;
constexpr u32 TEXT_NAME_GUILD_FLAGGED = 32577;
constexpr u32 TEXT_NAME_DEAD = 2027;

// Class flags of classes that carry a primary profession of their own in the
// class record's word CLASS_WORD_PROFESSION.
constexpr u32 CLASS_FLAGS_OWN_PROFESSION = 0x2030;
constexpr u32 CLASS_WORD_PROFESSION = 5;

// Footsteps: the surfaces of water and of a point without one, the map
// whose water is no footstep surface, and the splashes the focus
// character's feet leave, a little ahead of it.
constexpr u32 FOOTSTEP_SURFACE_WATER = 32;
constexpr u32 FOOTSTEP_SURFACE_DEEP = 36;
constexpr u32 FOOTSTEP_SURFACE_GROUND = 4;
constexpr u32 FOOTSTEP_SURFACE_OFF_GROUND = 12;
constexpr i32 FOOTSTEP_DRY_WATER_MAP = 677;
// The surface is compared as the map query returns it, before the division by 4 that gives the
// tile type.
struct FootstepSplash {
    u32 surface;
    u32 fileId;
};
constexpr FootstepSplash FOOTSTEP_SPLASHES[] = {{4, 9167}, {44, 51367}, {24, 74041}, {48, 153614}};
constexpr float FOOTSTEP_SPLASH_LEAD = 0.06f;

// The mask bit of each allegiance 1..6.
constexpr u32 ALLEGIANCE_BITS[7] = {0, 0x1, 0x2, 0x8, 0x10, 0x40, 0x80};

// Darkens to three quarters and keeps the alpha, each channel rounded down: 0xffff0000 becomes
// 0xffbf0000, as 255 * 3 / 4 = 191.
u32 ScaleRgb(u32 colour) {
    const u32 r = ((colour >> 16) & 0xff) * 3 / 4, g = ((colour >> 8) & 0xff) * 3 / 4, b = (colour & 0xff) * 3 / 4;
    return (colour & 0xff000000) | (r << 16) | (g << 8) | b;
}

float ShownFraction(const IAgentView::CCharStat &stat) {
    return MathMin(stat.current, stat.limit);
}

} // namespace

// --- Construction and destruction -------------------------------------------------------

CCharView::CCharView(u32 agentId, u32 kindMask, u32 charClass, u8 allegiance, u32 playerId)
    : CAgentView(agentId, kindMask), m_charClass(charClass), m_playerId(playerId), m_allegiance(allegiance) {
    // The visible copy gets its defaults first, since the view may have no cached data to copy
    // further down.
    AvCharDataInit(&m_dataVisible);
    if (!AvCharViewGetMaterial())
        AssertFail("s_material", __FILE__, __LINE__);
    if (!AvCharViewGetPointerModel())
        AssertFail("s_modelPointer", __FILE__, __LINE__);
    m_healthBar.dynaset = GrDynasetCreate(HEALTH_BAR_FVF, 0);
    // The bar starts full and plain. The vertex set has to exist before the bar model that is
    // built on it.
    BuildBar(1.0f, 0);
    GrDynasetSetIndices(m_healthBar.dynaset, 24, BAR_INDICES);
    const void *geometries[1] = {m_healthBar.dynaset};
    const HGrMaterial material = AvCharViewGetMaterial();
    m_healthBar.bar = GrModelCreate(1, geometries, &material, nullptr, nullptr);
    m_healthBar.pointer = GrModelClone(AvCharViewGetPointerModel());
    // Agent 0 is a bare view: it has its bar models but no model of its own, no cached data and no
    // idle trigger. Update and AnimateAndCollect leave early for it too.
    if (!agentId)
        return;

    // The test for a nonzero id keeps a character without a player from matching when the mission
    // has no player id either.
    if (playerId && playerId == MissionCliGetPlayerId())
        m_viewFlags |= CHAR_VIEW_CONTROLLED;
    // The class record: a class the server never described reads as the
    // empty record the character client keeps for it.
    const u32 *record = CharCliGetClassData(charClass);
    BuildModel();
    if (CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, record[0]) == 1)
        m_viewFlags |= CHAR_VIEW_ALT_COSTUME;
    m_data = AvCharDataGet(agentId);
    if (m_data) {
        // Level 255 means not known and is replaced by the class record's level. This happens in
        // the cache, before the copy, so both hold the same level.
        if (m_data->level == 255)
            m_data->level = (u8)record[7];
        m_dataVisible = *m_data;
    }
    const u32 colour = GetNameColour(0);
    GrModelSetSubmodelColor(m_healthBar.bar, 0, colour);
    GrModelSetSubmodelColor(m_healthBar.pointer, 0, colour);
    const u32 status = m_dataVisible.status;
    if ((status & STATUS_EFFECT_3) && m_model)
        ModelAddEffect(m_model, 3);
    // The dead flag and the tilt are set before the first animation is chosen.
    if (status & CHAR_STATUS_DEAD) {
        m_viewFlags |= CHAR_VIEW_DEAD;
        SetTilt(true);
    }
    if (IsPartyAlly())
        m_viewFlags |= CHAR_VIEW_PARTY_ALLY;
    ArmIdleTrigger();
    if (status & STATUS_KNEEL)
        SetKneelPose(true);
    else
        PlayAnimation(ChooseIdleAnimation());
    // A character that took another class's appearance before its view was
    // made (out of sight, or in the same batch of messages as its creation)
    // shows it from the start.
    if (const u32 current = CharCliAgentGetCurrentClass(agentId))
        SetTransformation(current);
}

CCharView::~CCharView() {
    // The cached data of a party ally outlives its view; that of other characters is reset.
    if (m_data && !(m_viewFlags & CHAR_VIEW_PARTY_ALLY))
        AvCharDataReset(m_agentId);
    // This loop and the one over the effects end because each call takes the head off its list.
    while (IAgentView::CTrigger *trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    DiscardActions();
    while (IAgentView::EffectChar *effect = m_effectQueue.Head())
        AvEffectFree(effect);
    // Pending ghosts were allocated with a pointer to this view, so they must go before it does.
    PendingGhostDropForView(this);
    // Takes back the alert that a party ally in combat holds with the manager, the same pairing
    // RefreshPartyState keeps.
    if ((m_viewFlags & CHAR_VIEW_COMBAT) && (m_viewFlags & CHAR_VIEW_PARTY_ALLY))
        ManagerAlertRemove();
    if (m_viewFlags & CHAR_VIEW_DANCER)
        RemoveDancer(m_agentId);
    if (m_viewFlags & CHAR_VIEW_DEAD)
        RevealOwnedItems();
    if (m_animSet)
        AnimSetRelease(m_animSet);
    RemoveLinksExcept(true, CHAR_LINK_KINDS);
    if (m_animSetTransform)
        AnimSetRelease(m_animSetTransform);
    HandleReleaseSafe(m_transformComposite);
    // The lip sync holds a duplicate handle of its own, so it is stopped and released apart from
    // the voice handle below.
    StopLipSync();
    HandleReleaseSafe(m_voiceSound);
    HandleReleaseSafe(m_composite);
    HandleReleaseSafe(m_shadow);
    HandleReleaseSafe(m_healthBar.bar);
    HandleReleaseSafe(m_healthBar.pointer);
    HandleReleaseSafe(m_healthBar.dynaset);
}

// Outside game maps each player and henchman counts as an ally, but a hero does not. On a game map
// the character has to be found in the party, and one that is neither player, henchman nor hero is
// no ally.
bool CCharView::IsPartyAlly() const {
    const u32 classFlags = ClassFlags();
    if (AvMapGetKind() != AV_MAP_GAME)
        return IsPlayer() || (classFlags & CLASS_FLAG_HENCHMAN);
    if (IsPlayer())
        return PartyCliFindPlayer(0, m_playerId);
    if (classFlags & CLASS_FLAG_HENCHMAN)
        return PartyCliFindHenchman(0, m_agentId);
    if (classFlags & CLASS_FLAG_HERO)
        return PartyCliFindHero(0, m_agentId);
    return false;
}

bool CCharView::TakeAnimSet() {
    // While transformed the view's model is the transformation's.
    IAgentView::CAnimSet *&set = m_transformComposite ? m_animSetTransform : m_animSet;
    // Nothing happens until the model is built, so Update can ask each frame. True is returned on
    // the call that fetches the set, which is Update's cue to restart the current animation.
    if (set || !m_model || !ModelIsBuilt(m_model))
        return false;
    set = AnimSetGet(m_model, (ClassFlags() & CHAR_CLASS_FLAG_IDLE_EMOTES) != 0);
    return true;
}

u32 CCharView::ClassFlags() const {
    return CharCliGetClassData(m_charClass)[4];
}

// --- The view's operations ------------------------------------------------------------

void CCharView::SelectStyle(bool highlighted, AvSelectStyle *out) {
    // The name colour's own alpha is replaced: a friend's 0xff00ff00 becomes 0xc000ff00 when
    // highlighted and 0x6000ff00 otherwise.
    out->colour = (GetNameColour(0) & 0x00ffffff) | ((highlighted ? 192u : 96u) << 24);
    // Art 0 is for allegiance 3 on a map with team colours; other cases take art 1.
    out->art = (AvMapGetRowValue16() & MISSION_FLAG_TEAM_COLOURS) && m_allegiance == 3 ? 0 : 1;
}

void CCharView::GetLabels(AvLabel *name, AvLabel *title) {
    if (name) {
        // Variant 1 asks for the light shade of a team colour, while the selection and the bar use
        // variant 0. The second colour is the same one at alpha 0xc0.
        const u32 colour = GetNameColour(1);
        *name = {GetDisplayName(), 0, colour, (colour & 0x00ffffff) | 0xc0000000, 0};
    }
    if (title)
        *title = {}; // the titles of players are not kept yet
}

void CCharView::Update(float seconds) {
    CAgentView::Update(seconds);
    if (!m_agentId)
        return;
    if (m_viewFlags & CHAR_VIEW_FOCUS)
        ManagerSetFocusPoint(m_position);
    // A model still loading at the start gets its animations once built:
    // the animation chosen meanwhile starts again on the real sequence.
    if (TakeAnimSet() && m_animation < CHAR_ANIMATIONS && !CharAnimIsCallerKey(CharAnimGetRow(m_animation).keyA))
        PlayAnimation(m_animation);

    // Water: the bits follow the position; the focus character splashes
    // when it enters and draws a wake while it is in.
    const float level = MapGetWaterLevel();
    // A larger z is lower, so with the surface at 100 a character at 110 is in the water and one
    // at 130 is in deep water, beyond 100 + 24.
    const bool inWater = m_position.z > level;
    const bool deep = m_position.z > level + 24.0f;
    m_viewFlags = deep ? m_viewFlags | CHAR_VIEW_DEEP_WATER : m_viewFlags & ~CHAR_VIEW_DEEP_WATER;
    // The in-water bit remembers the last frame, so splash and wake start once on entering and the
    // wake is ended once on leaving.
    if (inWater && !(m_viewFlags & CHAR_VIEW_IN_WATER)) {
        m_viewFlags |= CHAR_VIEW_IN_WATER;
        if (m_viewFlags & CHAR_VIEW_FOCUS)
            StartWaterEffects();
    } else if (!inWater && (m_viewFlags & CHAR_VIEW_IN_WATER)) {
        m_viewFlags &= ~CHAR_VIEW_IN_WATER;
        if (AvGhost *wake = AvGhostFindWaterEffect(m_agentId))
            AvGhostDestroyAfter(wake, 0);
    }

    // Effects, then the shown fractions follow the cached data, unless an
    // effect still waits for its action: its number shows the old value
    // until then.
    const bool waiting = ApplyUnboundEffects();
    // The copy is skipped while an effect waits and also when the character has no cached data;
    // the visible stats then keep their last values.
    if (m_data && !waiting) {
        for (u32 i = 0; i < AV_CHAR_STATS; ++i)
            m_dataVisible.stats[i].current = ShownFraction(m_data->stats[i]);
    }
    DriveActions();

    // The voice follows the character while it speaks.
    if (m_voiceSound && !SoundSetPosition(m_voiceSound, m_position))
        m_voiceSound = (HSound)HandleReleaseSafe(m_voiceSound);

    // Movement: a character that stops goes back to its idle; one that
    // moves takes the movement animation unless something more important
    // plays.
    const u32 movement = ChooseMovementAnimation();
    if (movement == CHAR_ANIM_NONE) {
        // A character that was already standing is left alone, so its current animation is not
        // restarted each frame.
        if (m_animFlags & CHAR_ANIM_MOVING) {
            // A player's idle wait is counted anew from the moment it stops.
            if (IsPlayer())
                ArmIdleTrigger();
            PlayAnimation(ChooseIdleAnimation());
            if (AvGhost *wake = AvGhostFindWaterEffect(m_agentId))
                AvGhostPlaySequence(wake, WAKE_STANDING);
        }
    } else if (movement != m_animation &&
               (m_animation >= CHAR_ANIMATIONS ||
                CharAnimGetRow(movement).priority >= CharAnimGetRow(m_animation).priority)) {
        PlayAnimation(movement);
        if (AvGhost *wake = AvGhostFindWaterEffect(m_agentId))
            AvGhostPlaySequence(wake, WAKE_MOVING);
    }

    // The mouth opens as far as the voice is loud.
    if (m_lipSyncSound) {
        // When the sound has ended, StopLipSync closes the mouth and releases the duplicate
        // handle.
        if (SoundIsPlaying(m_lipSyncSound)) {
            if (m_model)
                ModelSetSequenceLayerPosition(m_model, SEQ_LIP_SYNC, MathMin(SoundGetLevel(m_lipSyncSound), 1.0f));
        } else {
            StopLipSync();
        }
    }

    // The opacity fade, never passing its target.
    if (m_alpha != m_alphaTarget) {
        m_alpha += m_alphaRate * seconds;
        // The rate's sign tells which side of the target is too far. A rate of 0 satisfies both
        // halves, so the opacity then jumps straight to the target.
        if ((m_alphaRate <= 0 && m_alpha < m_alphaTarget) || (m_alphaRate >= 0 && m_alpha > m_alphaTarget))
            m_alpha = m_alphaTarget;
        // The fraction is cut off: 0.5 * 255 = 127.5 gives 127. Anything below 255 makes the
        // character translucent.
        const u8 byte = (u8)(i32)(m_alpha * 255);
        SetBaseOpacity(byte);
        SetTranslucent(byte < 255);
    }
    // The prop, the aura and the dancer entry last while animation 12 or 13 plays. Clearing both
    // flags makes the removal happen once.
    if ((m_viewFlags & (CHAR_VIEW_EMOTE_PROP | CHAR_VIEW_DANCER)) && m_animation != 12 && m_animation != 13) {
        if (m_viewFlags & CHAR_VIEW_EMOTE_PROP) {
            RemoveLink(CHAR_LINK_PROP, 0);
            RemoveLink(CHAR_LINK_AURA, 0);
        }
        if (m_viewFlags & CHAR_VIEW_DANCER)
            RemoveDancer(m_agentId);
        m_viewFlags &= ~(CHAR_VIEW_EMOTE_PROP | CHAR_VIEW_DANCER);
    }
    // The dead stop here: their stats no longer advance and their bar is not rebuilt.
    if (m_viewFlags & CHAR_VIEW_DEAD)
        return;

    // Advances the visible copy, after the cached values were taken over above, so the bar below
    // uses this frame's health.
    StatPoolUpdate(&m_dataVisible.stats[AV_CHAR_STAT_ENERGY], seconds);
    StatPoolUpdate(&m_dataVisible.stats[AV_CHAR_STAT_HEALTH], seconds);
    const float health = GetShownHealth();
    // An unmarked character at full health shows no bar, so rebuilding its vertices would be
    // wasted.
    if (!(m_flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_SELECTED | AV_FLAG_AUTO_MARK)) && health >= 1.0f)
        return;
    const float v = MathMin(MathMax(health, 0.0f), 1.0f);
    // Small changes are skipped to spare the vertex upload, but reaching 0 counts at any size:
    // going from 0.003 to 0 is below the step and would otherwise leave a sliver.
    if (std::fabs(v - m_healthBar.shown) >= BAR_REBUILD_STEP || (v == 0 && m_healthBar.shown != 0))
        BuildBar(v, m_healthBar.highlighted);
}

void CCharView::StartWaterEffects() {
    const u32 state = MapGetEnvironmentState();
    // Keeps an unknown state from reading past the file tables.
    if (state >= WATER_STATES)
        return;
    if (const u32 splash = WATER_SPLASH_FILES[state])
        StartEffectModel(splash, m_agentId);
    if (!WATER_WAKE_FILES[state])
        return;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(WATER_WAKE_FILES[state], name);
    // The wake starts with the sequence that fits the present movement; Update switches it when
    // the character stops or takes a new movement animation.
    const u32 sequence = (m_animFlags & CHAR_ANIM_MOVING) ? WAKE_MOVING : WAKE_STANDING;
    IAgentView::PendingGhost *wake =
        PendingGhostAlloc(this, name, sequence, std::numeric_limits<float>::infinity(), 0);
    // The fields are filled in between allocation and start, so the wake starts with its target
    // and water flag in place.
    wake->modelFlags = 10;
    wake->ghostFlags = GHOST_FLAG_WATER_EFFECT;
    wake->target = m_agentId;
    PendingGhostStart(wake);
}

// Applies waiting effects at once, then flushes the actions. ApplyEffect has to take the effect
// off the queue, or the loop would not end.
void CCharView::FlushQueues() {
    while (IAgentView::EffectChar *effect = m_effectQueue.Head())
        ApplyEffect(effect);
    FlushActions();
}

bool CCharView::HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance) {
    // A fully transparent character cannot be picked.
    if (!m_opacity)
        return false;
    const float height = GetHeight();
    const bool dead = (m_viewFlags & CHAR_VIEW_DEAD) != 0;
    // The living are hit in the middle three fifths of their height, the dead in a low slab at the
    // ground. With z = 0 and height 10 that is -8 to -2 alive and -2 to 0 dead.
    const float top = m_position.z - height * (dead ? 0.2f : 0.8f);
    const float bottom = m_position.z - height * (dead ? 0.0f : 0.2f);
    return AvRayHitCylinder({m_position.x, m_position.y}, GetRadius(), top, bottom, origin, direction, distance);
}

// Returns true when the character was handed over for drawing. The models of the character and its
// bar are added to the list in that case alone.
bool CCharView::AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) {
    if (!m_agentId)
        return false;
    UpdateFade();
    // A scale of 0 stands for normal speed.
    const float s = m_animScale == 0 ? 1.0f : m_animScale;
    float step = seconds * s;
    // A long frame at a high animation speed is logged and shortened rather
    // than ending the client.
    if (!(step >= 0 && step <= ANIM_STEP_LIMIT)) {
        AvLogPrintf(2, "scale=%g elapsed=%g", (double)s, (double)seconds);
        // The negated test above also catches a value that is not a number; that and a negative
        // step become 0, an excessive one the limit.
        step = step > 0 ? ANIM_STEP_LIMIT : 0;
    }
    // A changed sequence is applied before the model advances, so this frame already steps the new
    // one.
    if (m_viewFlags & (CHAR_VIEW_SEQ_RESTART | CHAR_VIEW_SEQ_CHANGED))
        ApplySequenceChange();
    if (culled) {
        m_shadow = (HShadow)HandleReleaseSafe(m_shadow);
        // A culled model still advances, without a list to add to, so it is at the right moment
        // when it comes back into view.
        if (m_model)
            ModelUpdate(m_model, step, nullptr, 0);
        return false;
    }
    const float d = AvDistanceToEye(m_position);
    // A shadow needs a built geometry that allows it, a distance within the limit and a character
    // that does not kneel. Otherwise the old one is released here and made again when the
    // conditions return.
    if (!m_model || (ModelGetGeometryFlags(m_model) & GEOMETRY_FLAG_NO_SHADOW) || !m_modelCount ||
        d > AvShadowGetDistanceMax() || (m_dataVisible.status & STATUS_KNEEL)) {
        m_shadow = (HShadow)HandleReleaseSafe(m_shadow);
    } else {
        if (!m_shadow)
            m_shadow = AvShadowCreate(m_model, m_position, (m_viewFlags & CHAR_VIEW_FOCUS) != 0);
        // A drawn silhouette has advanced the model by the frame already.
        bool drawn = false;
        AvShadowUpdate(m_shadow, m_model, m_position, m_plane, seconds, s, d, &drawn);
        if (drawn)
            step = 0;
    }
    // Runs even with a step of 0, because this call also collects the models to draw.
    if (m_model)
        ModelUpdate(m_model, step, models, 0);

    const bool dead = (m_viewFlags & CHAR_VIEW_DEAD) != 0;
    const bool marked = (m_flags & (AV_FLAG_HIGHLIGHT | AV_FLAG_SELECTED | AV_FLAG_AUTO_MARK)) != 0;
    // No bar for the controlled character, the dead, in outposts or outside the distance range. An
    // unmarked character shows it once its health is below full.
    if (!(m_viewFlags & CHAR_VIEW_CONTROLLED) && !dead && AvMapGetKind() != AV_MAP_OUTPOST && d >= CHAR_BAR_NEAR &&
        d <= CHAR_BAR_FAR && (marked || GetShownHealth() < 1.0f) && ManagerViewsShown())
        DrawBar({m_position.x, m_position.y, m_position.z - GetHeight()}, models);
    m_flags |= AV_FLAG_ANIMATED;
    return true;
}

// Tells with 1 or 0 whether the character fits the mask. The score is 0 unless a preference bit
// raises it to 1, and it is set before the first return so the caller can read it in each case.
u32 CCharView::MatchFlags(u32 mask, float *score) {
    *score = 0;
    const u32 classFlags = ClassFlags();
    if (classFlags & CLASS_FLAG_NEVER_MATCH)
        return 0;
    // These three matches stand in for the kind and allegiance tests, but the exclusions further
    // down still apply to them.
    const bool explicitMatch = ((mask & 0x100) && IsPlayer()) || ((mask & 0x20) && (classFlags & CLASS_FLAG_HENCHMAN)) ||
                               ((mask & 0x4) && (m_viewFlags & CHAR_VIEW_LINK_EFFECT));
    if (!explicitMatch) {
        if (!(mask & m_kindMask))
            return 0;
        // The range is tested before the table is read. Allegiance 3, for example, needs bit 0x8
        // of the mask.
        if (m_allegiance < 1 || m_allegiance > 6 || !(mask & ALLEGIANCE_BITS[m_allegiance]))
            return 0;
    }
    // An allegiance outside 1 to 6 becomes 0, which skips the shifts below that would otherwise
    // use a bad count.
    const u32 a = m_allegiance >= 1 && m_allegiance <= 6 ? m_allegiance : 0;
    if (m_viewFlags & CHAR_VIEW_DEAD) {
        if (!(classFlags & CLASS_FLAG_DEAD_MATCH))
            return 0;
        // Six mask bits from 0x800 exclude the dead by allegiance, and six from 0x40000 exclude
        // the living. For allegiance 3 they are 0x2000 and 0x100000.
        if (a && (mask & (0x800u << (a - 1))))
            return 0;
        if ((mask & 0x20000) && (m_dataVisible.status & STATUS_EFFECT_3))
            return 0;
        if (mask & 0x4000000)
            *score = 1.0f;
    } else if (a && (mask & (0x40000u << (a - 1)))) {
        return 0;
    }
    if ((mask & 0x2000000) && (m_viewFlags & CHAR_VIEW_FOCUS))
        return 0;
    if ((mask & 0x8000000) && m_allegiance == 6)
        *score = 1.0f;
    return 1;
}

// --- Further operations -----------------------------------------------------------------

void CCharView::SetAlphaTarget(float alpha, u32 milliseconds) {
    m_alphaTarget = alpha;
    if (milliseconds) {
        // Change per second: from 1 to 0 in 500 ms gives -1 / 0.5 = -2. Update then moves the
        // opacity and stops it at the target.
        m_alphaRate = (alpha - m_alpha) / ((float)milliseconds / 1000.0f);
    } else {
        // Without a duration the target is reached at once, and Update finds nothing left to fade.
        m_alpha = alpha;
        m_alphaRate = 0;
    }
    const u8 byte = (u8)(i32)(m_alpha * 255);
    SetBaseOpacity(byte);
    SetTranslucent(byte < 255);
}

void CCharView::SetAttackSpeed(float interval, float modifier) {
    // Zero, infinite and not-a-number values all fail here, as they do for the modifier.
    if (!(std::isfinite(interval) && interval != 0))
        AssertFail("base", __FILE__, __LINE__);
    if (!(std::isfinite(modifier) && modifier != 0))
        AssertFail("modifier", __FILE__, __LINE__);
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

void CCharView::RefreshPartyState() {
    const bool was = (m_viewFlags & CHAR_VIEW_PARTY_ALLY) != 0;
    const bool ally = IsPartyAlly();
    if (ally == was)
        return;
    // The two states are known to differ at this point, so flipping the bit sets the new one.
    m_viewFlags ^= CHAR_VIEW_PARTY_ALLY;
    // Alerts are held by allies in combat alone. Joining the party adds one and leaving removes
    // it, so that the manager's adds and removes stay paired.
    if (!(m_viewFlags & CHAR_VIEW_COMBAT))
        return;
    if (ally)
        ManagerAlertAdd();
    else
        ManagerAlertRemove();
}

void CCharView::PlayVoice(const char16_t *fileName, u32 soundFlags) {
    // A voice still playing is not interrupted; the new one is dropped.
    if (m_voiceSound && SoundIsPlaying(m_voiceSound))
        return;
    m_voiceSound = (HSound)HandleReleaseSafe(m_voiceSound);
    // A handle is needed to move the sound along with the character and to release it later, so
    // the flag that gives none is removed.
    soundFlags &= ~SND_FLAG_NO_HANDLE;
    if (IsPlayer())
        soundFlags |= SND_FLAG_PRIORITY;
    m_voiceSound = SoundPlay3d(fileName, soundFlags, m_position, 0);
    if (soundFlags & SND_FLAG_LEVEL)
        StartLipSync(m_voiceSound);
}

// A missing sound just ends the previous lip sync.
void CCharView::StartLipSync(HSound sound) {
    StopLipSync();
    ASSERT(!m_lipSyncSound);
    if (!sound)
        return;
    // A handle of its own lets the lip sync and the voice be released in either order.
    m_lipSyncSound = (HSound)HandleDuplicate(sound);
    if (m_model)
        ModelStartSequenceLayer(m_model, SEQ_LIP_SYNC, 1.0f, 0);
}

void CCharView::StopLipSync() {
    if (!m_lipSyncSound)
        return;
    // Stops the sound itself too, not just the mouth movement.
    if (SoundIsPlaying(m_lipSyncSound))
        SoundStop(m_lipSyncSound, 0);
    m_lipSyncSound = (HSound)HandleReleaseSafe(m_lipSyncSound);
    if (m_model)
        ModelStopSequenceLayer(m_model, SEQ_LIP_SYNC);
}

void CCharView::SetFocus(bool on) {
    m_viewFlags = on ? m_viewFlags | CHAR_VIEW_FOCUS : m_viewFlags & ~CHAR_VIEW_FOCUS;
}

float CCharView::GetShownHealth() const {
    return ShownFraction(m_dataVisible.stats[AV_CHAR_STAT_HEALTH]);
}

u32 CCharView::GetShownProfession(u32 which) const {
    ASSERT(which < 2);
    if (which)
        return m_dataVisible.secondary;
    // The class's own profession fills in when the character data has none. PlayFootstepSound asks
    // in the other order and prefers the class's profession.
    if (!m_dataVisible.primary && (ClassFlags() & CLASS_FLAGS_OWN_PROFESSION))
        return CharCliGetClassData(m_charClass)[CLASS_WORD_PROFESSION];
    return m_dataVisible.primary;
}

void CCharView::PlayFootstepSound(u32 foot) {
    // Surfaces are tile types times 4; water has surfaces of its own
    // except on the one map whose water is walked on as ground.
    u32 surface;
    // Deep water is surface 36 and shallow water 32, giving tile types 9 and 8 below.
    if ((m_viewFlags & CHAR_VIEW_IN_WATER) && MissionCliGetMapId() != (u32)FOOTSTEP_DRY_WATER_MAP)
        surface = (m_viewFlags & CHAR_VIEW_DEEP_WATER) ? FOOTSTEP_SURFACE_DEEP : FOOTSTEP_SURFACE_WATER;
    else
        surface = MapQuerySurfaceType({m_position.x, m_position.y, m_plane, 0});
    const bool own = (m_viewFlags & CHAR_VIEW_FOCUS) != 0;
    if (own) {
        for (const FootstepSplash &splash : FOOTSTEP_SPLASHES) {
            if (splash.surface != surface)
                continue;
            // The splash is placed where the character will be in 0.06 seconds: at a speed of 300
            // that is 18 units ahead.
            const MathVec3 at = {m_position.x + FOOTSTEP_SPLASH_LEAD * m_velocity.x,
                                 m_position.y + FOOTSTEP_SPLASH_LEAD * m_velocity.y, m_position.z};
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            FormatArchiveFileId(splash.fileId, name);
            IAgentView::PendingGhost *pending = PendingGhostAlloc(this, name, 0, 0, PENDING_GHOST_AT_POINT);
            // The point must be set before the start, because the ghost was allocated to appear at
            // a point.
            pending->point = at;
            PendingGhostStart(pending);
        }
    }
    // The default comes after the splash loop, so a point without a surface gets the ground's step
    // sound but not the splash listed for surface 4.
    if (!surface)
        surface = m_plane ? FOOTSTEP_SURFACE_OFF_GROUND : FOOTSTEP_SURFACE_GROUND;
    // Surfaces 1 to 3 are below the first tile type: no step sounds there.
    const u32 tileType = surface / 4;
    // A class with a profession of its own decides the step's material; for the others the primary
    // profession does.
    const u32 material = (ClassFlags() & CLASS_FLAGS_OWN_PROFESSION)
                             ? CharCliGetClassData(m_charClass)[CLASS_WORD_PROFESSION]
                             : m_dataVisible.primary;
    if (tileType)
        AvSoundPlayFootstep(m_model, foot, material, tileType, m_position, own);
    AvSoundPlayRustle(0, GetSlotMaterial(3) | GetSlotMaterial(2), m_position, own);
}

// The shown data changes first: the cache's broadcast makes windows read it.
void CCharView::SetLevel(u8 level) {
    m_dataVisible.level = level;
    AvCharDataSetLevel(m_agentId, level);
}

void CCharView::SetProfessions(u8 primary, u8 secondary) {
    m_dataVisible.primary = primary;
    m_dataVisible.secondary = secondary;
    AvCharDataSetProfessions(m_agentId, primary, secondary);
}

void CCharView::SetStatCurrent(u32 stat, float current) {
    ASSERT(stat < AV_CHAR_STATS);
    AvCharDataSetStatCurrent(m_agentId, stat, current);
    m_dataVisible.stats[stat].current = current;
}

void CCharView::SetPose(u8 pose) {
    AvCharDataSetPose(m_agentId, pose);
    m_dataVisible.pose = pose;
}

const char16_t *CCharView::GetDisplayName() {
    const char16_t *name = CharCliGetName(m_agentId);
    if (!name)
        return nullptr;
    const bool controlled = (m_viewFlags & CHAR_VIEW_CONTROLLED) != 0;
    // The guild tag is added for players in a guild. The controlled player's is left out while a
    // name override is set.
    if (IsPlayer() && (!controlled || !CharCliGetControlledNameOverride()) && m_dataVisible.guildId) {
        const u32 guild = m_dataVisible.guildId;
        if (const char16_t *tag = GuildCliGetGuildTag(guild)) {
            u32 text = TEXT_NAME_WITH_TAG;
            // In outposts the text tells the own guild from an allied guild whose value is above
            // 1; elsewhere each tagged player gets the plain form.
            if (AvMapGetKind() == AV_MAP_OUTPOST) {
                if (guild == GuildCliGetGuildId())
                    text = TEXT_NAME_OWN_GUILD;
                else if (GuildCliIsAllied(guild) && GuildCliGetGuildValue(guild) > 1)
                    text = TEXT_NAME_GUILD_FLAGGED;
            }
            return TextEncodeIdParams(text, TEXT_PARAM_CODED1, name, TEXT_PARAM_STR1 + 1, tag, 0);
        }
    }
    // Dead characters other than players get the text for the dead, while a dead player keeps its
    // usual name.
    if (!IsPlayer() && (m_viewFlags & CHAR_VIEW_DEAD))
        return TextEncodeIdParams(TEXT_NAME_DEAD, TEXT_PARAM_CODED1, name, 0);
    return name;
}

u32 CCharView::GetNameColour(u32 variant) {
    const bool dead = (m_viewFlags & CHAR_VIEW_DEAD) != 0;
    // Death outranks allegiance here, but the outpost and team colours below can still replace
    // this base colour.
    u32 base = COLOUR_FRIEND;
    if (dead)
        base = COLOUR_DEAD;
    else if (m_allegiance == 3)
        base = COLOUR_FOE;
    else if (m_allegiance == 6)
        base = COLOUR_ALLEGIANCE_6;
    const u32 kind = AvMapGetKind();
    // In outposts a player's colour depends on control and following alone, not on allegiance or
    // death.
    if (IsPlayer() && kind == AV_MAP_OUTPOST) {
        if (m_viewFlags & CHAR_VIEW_CONTROLLED)
            return COLOUR_CONTROLLED;
        const CharFollowRecord *followed = CharCliPlayerGetFollowed(m_playerId);
        return followed && followed->state < 2 ? COLOUR_PLAYER_NEAR : COLOUR_PLAYER;
    }
    if (kind == AV_MAP_GAME && (AvMapGetRowValue16() & MISSION_FLAG_TEAM_COLOURS)) {
        // A team colour replaces the allegiance colour. The dead keep their team's hue, darkened
        // by ScaleRgb, instead of turning grey.
        if (m_dataVisible.teamColour) {
            u32 colour;
            if (variant == 0)
                ConstColorIdGetArgb(m_dataVisible.teamColour, &colour);
            else
                ConstColorIdGetArgbLight(m_dataVisible.teamColour, &colour);
            return dead ? ScaleRgb(colour) : colour;
        }
        // With two or more teams, a character of allegiance 3 without a team colour is shown grey
        // rather than red.
        if (MissionCliGetTeamTableCount() >= 2 && m_allegiance == 3)
            return COLOUR_DEAD;
    }
    return base;
}

// --- Health bar -----------------------------------------------------------------------

void CCharView::BarQuads(float f, BarQuad out[4]) {
    // Splits the bar into start cap, middle, end cap and empty rest, whose widths add up to 1. For
    // 0.5 they are about 0.016, 0.468, 0.016 and 0.5; for 0.02 both caps are 0.01 and the middle
    // has no width.
    const float cap = f >= BAR_CAP_LIMIT ? BAR_CAP : f / 2;
    out[0] = {0, cap, 0, 2};
    out[1] = {cap, f - 2 * cap, cap, 2};
    // The end cap takes its picture from the texture's right edge, so the filled part keeps its
    // rounded end at each length.
    out[2] = {f - cap, cap, 1 - cap, 2};
    out[3] = {f, 1 - f, f, 3};
}

void CCharView::BuildBar(float fraction, u32 highlighted) {
    struct Vertex {
        float x, y, z;
        float u1, v1;
        float u2, v2;
    };
    // Remembered so that Update can tell a noticeable change and DrawBar a changed highlight.
    m_healthBar.shown = fraction;
    m_healthBar.highlighted = highlighted;
    BarQuad quads[4];
    BarQuads(fraction, quads);
    Vertex *v = (Vertex *)GrDynasetLockVertices(m_healthBar.dynaset, CHAR_BAR_VERTICES);
    for (u32 q = 0; q < 4; ++q) {
        const BarQuad &quad = quads[q];
        // Shifts the bar so that its middle lies at 0: fraction 0 is at -13.5, and the lengths run
        // from there.
        const float y0 = CHAR_BAR_LENGTH * quad.a - BAR_HALF_LENGTH;
        const float y1 = CHAR_BAR_LENGTH * (quad.a + quad.w) - BAR_HALF_LENGTH;
        // Leaves 2 of 256 free at each side, so the full width runs from 2 / 256 to 254 / 256 and
        // does not touch the texture's border.
        const float u0 = (quad.column * 252 + 2) / 256, u1 = u0 + quad.w * 252 / 256;
        const float v0 = ((float)quad.row * 32 + 2) / 128;
        // The second coordinates follow the place on the whole bar, not the quad's column, so
        // their picture runs unbroken across the four quads.
        const float s0 = (quad.a * 252 + 2) / 256, s1 = s0 + quad.w * 252 / 256;
        // The highlight picks row 0 or 1, starting at 2 / 128 or 34 / 128; the first coordinates
        // use rows 2 and 3, starting at 66 / 128 and 98 / 128.
        const float t0 = ((float)highlighted * 32 + 2) / 128;
        // The corners in the order the index list turns towards the
        // camera: start top, start bottom, end top, end bottom.
        v[q * 4 + 0] = {0, y0, BAR_HALF_HEIGHT, u0, v0, s0, t0};
        v[q * 4 + 1] = {0, y0, -BAR_HALF_HEIGHT, u0, v0 + BAR_ROW_HEIGHT, s0, t0 + BAR_ROW_HEIGHT};
        v[q * 4 + 2] = {0, y1, BAR_HALF_HEIGHT, u1, v0, s1, t0};
        v[q * 4 + 3] = {0, y1, -BAR_HALF_HEIGHT, u1, v0 + BAR_ROW_HEIGHT, s1, t0 + BAR_ROW_HEIGHT};
    }
    // The bounds are those of the whole bar, which the four quads fill at any fraction.
    GrDynasetUnlockVertices(m_healthBar.dynaset, {0, -BAR_HALF_LENGTH, -BAR_HALF_HEIGHT},
                            {0, BAR_HALF_LENGTH, BAR_HALF_HEIGHT});
}

void CCharView::DrawBar(const MathVec3 &point, CArray<HGrModel> *models) {
    const u32 highlighted = (m_flags & AV_FLAG_HIGHLIGHT) ? 1 : 0;
    // The highlight lives in the vertices, so a change needs a rebuild with the same fraction even
    // when the health stands still.
    if (highlighted != m_healthBar.highlighted)
        BuildBar(m_healthBar.shown, highlighted);
    // Turned to face the camera's horizontal direction.
    const MathVec2 &d = AvGetViewDirection();
    // The last row flips z, as the bar's vertices count height upwards and the world counts it
    // downwards.
    const MathVec4 r0 = {-d.x, d.y, 0, 0}, r1 = {-d.y, -d.x, 0, 0}, r2 = {0, 0, -1, 0};
    auto place = [&](HGrModel model, float above, float scale) {
        // The world transform is pushed and popped around each model, so the caller's own is
        // unchanged afterwards and one placement does not add to the next.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {point.x, point.y, point.z - above});
        GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, r0, r1, r2);
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
        GrModelSetWorldTransform(model, 0);
        GrModelSetFrustum(model);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        ArrayAdd(*models, model);
    };
    place(m_healthBar.bar, BAR_ABOVE, highlighted ? BAR_HIGHLIGHT_SCALE : 1.0f);
    // The pointer swings with the phase between 26.5 and 31.5 above the character's top, clear of
    // the bar's centre at 16.
    if (m_flags & AV_FLAG_SELECTED)
        place(m_healthBar.pointer, POINTER_ABOVE + POINTER_BOB * std::sin(AvCharViewGetPointerPhase()), POINTER_SCALE);
}
