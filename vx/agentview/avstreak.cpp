// Streaks (see avstreak.h).
//
// Each streak keeps its ribbon in one dynaset: segment i is vertices
// 6i .. 6i + 5, two triangles between its old edge (where the emitter points
// were) and its new edge (where they came to). Every frame all vertex alphas
// fall by the class's fade rate; a segment whose new edge has faded out is
// free and its slot takes the next new segment before the buffer grows.
#include "vx/agentview/avstreak.h"

#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/list.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdynaset.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "vx/agentview/avutil.h"
#include "vx/const/const.h"

namespace {

constexpr u32 STREAK_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr u32 SEGMENT_VERTICES = 6;
// The old edge's and the new edge's vertices of a segment: triangles
// (old B, old A, new A) and (old B, new A, new B).
constexpr u32 OLD_B = 0, OLD_A = 1, NEW_A = 2, NEW_A2 = 4, NEW_B = 5;
// Texture u advances this much a segment along the ribbon.
constexpr float SEGMENT_U = 0.1f;
// A class without a texture file draws this colour.
constexpr u32 STREAK_COLOR = 0xFFC04040;
constexpr u32 STREAK_TEXTURE_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION;
constexpr u32 STREAK_TEXOP = 7;
constexpr u32 STREAK_LAYER_FLAGS = 66;
constexpr u32 STREAK_MATERIAL_FLAGS = 0xC2;
constexpr u32 STREAK_RENDER_LAYER = 2;

struct StreakVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
static_assert(sizeof(StreakVertex) == 24, "the streak vertex format");

// One end of an edge: its point and its opacity.
struct StreakEdge {
    MathVec3 point;
    u32 alpha;
};

u32 StreakAlpha(const StreakVertex &v) {
    return v.colour >> 24;
}

// Only the opacity carries meaning; the colour is the texture's.
u32 StreakColour(u32 alpha) {
    return alpha << 24 | 0x00FFFFFF;
}

void StreakWiden(MathVec3 *min, MathVec3 *max, const MathVec3 &p) {
    *min = {MathMin(min->x, p.x), MathMin(min->y, p.y), MathMin(min->z, p.z)};
    *max = {MathMax(max->x, p.x), MathMax(max->y, p.y), MathMax(max->z, p.z)};
}

// The class's colour word: hue, saturation and luma as signed bytes (0 leaves
// the texture as it is), the starting opacity in the top byte. They are read
// through the colour-entry scales of the game tables.
void StreakAdjustment(const ConstStreakClass &row, ConstColorAdjust *adjust) {
    const i32 hue = (i8)(row.packedColor & 0xff), saturation = (i8)((row.packedColor >> 8) & 0xff),
              luma = (i8)((row.packedColor >> 16) & 0xff);
    auto clampByte = [](i32 value) { return (u8)(value < 0 ? 0 : value > 255 ? 255 : value); };
    const ConstColorEntry entry = {{128, 64, (u8)hue, clampByte(64 + saturation), clampByte(128 + luma)}};
    ConstColorEntryToAdjustment(entry, adjust);
}

class CAvStreak : public CRefObject {
public:
    CAvStreak(u32 streakClass, HModel source, float duration, const MathVec3 &a, const MathVec3 &b);
    ~CAvStreak() override;

    // One frame: fades the ribbon and adds the segments due; true once the
    // streak has nothing left to draw.
    bool Update(float seconds);

    float m_age = 0;
    const ConstStreakClass *m_class;
    u32 m_segmentCount;
    u8 m_alpha;
    float m_createRate;
    HGrDynaset m_dynaset;
    float m_fadeRate;
    float m_lifetime;
    HGrModel m_model = nullptr;
    MathVec3 m_prev2A, m_prev2B, m_prev1A, m_prev1B;
    i32 m_lastSegment = -1;
    MathVec3 m_boundsMax = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    MathVec3 m_boundsMin = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    u32 m_segmentsAllocated = 0;
    HModel m_source;
    u32 m_segmentsCreated = 0;
    // The active list's reference.
    HStreak m_listHandle = nullptr;
    CLink m_listLink;

private:
    StreakVertex *Grow(StreakVertex *locked);
};

CList<CAvStreak> s_streaks{&CAvStreak::m_listLink};
// Segment slots freed by fading, gathered anew for each streak's update.
CArray<u32> s_freeSegments;

CAvStreak::CAvStreak(u32 streakClass, HModel source, float duration, const MathVec3 &a, const MathVec3 &b)
    : m_class(ConstStreakGet(streakClass)), m_prev2A(a), m_prev2B(b), m_prev1A(a), m_prev1B(b) {
    // The table's first word is the class's segment count, its float the
    // seconds a segment takes to fade.
    m_segmentCount = m_class->flags;
    m_lifetime = m_class->factor;
    m_alpha = (u8)(m_class->packedColor >> 24);
    m_createRate = (float)m_segmentCount / duration;
    m_fadeRate = (float)m_alpha / m_lifetime;
    m_source = (HModel)HandleDuplicate(source);
    m_dynaset = GrDynasetCreate(STREAK_FVF, 0);

    HGrTexture texture;
    if (m_class->fileId) {
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(m_class->fileId, name);
        texture = GrTextureCreateFromFile(name, STREAK_TEXTURE_FLAGS);
    } else {
        texture = GrBuildColorTextureEx(STREAK_COLOR, STREAK_TEXTURE_FLAGS);
    }
    ConstColorAdjust adjust;
    StreakAdjustment(*m_class, &adjust);
    GrTextureAdjustColors(texture, 0, 1, adjust.hue, adjust.saturation, adjust.lightness);
    const u32 op = STREAK_TEXOP, layerFlags = STREAK_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, STREAK_MATERIAL_FLAGS, 0);
    HandleRelease(texture);
    const void *geometry = m_dynaset;
    m_model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleRelease(material);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetLayer(m_model, STREAK_RENDER_LAYER);
}

CAvStreak::~CAvStreak() {
    HandleReleaseSafe(m_model);
    HandleReleaseSafe(m_dynaset);
    HandleReleaseSafe(m_source);
}

// One more segment slot: the buffer is unlocked and locked again at the new
// size (the vertices written so far stay).
StreakVertex *CAvStreak::Grow(StreakVertex *locked) {
    if (locked)
        GrDynasetUnlockVertices(m_dynaset, m_boundsMin, m_boundsMax);
    ++m_segmentsAllocated;
    return (StreakVertex *)GrDynasetLockVertices(m_dynaset, m_segmentsAllocated * SEGMENT_VERTICES);
}

bool CAvStreak::Update(float seconds) {
    bool finished = true;
    StreakVertex *v = nullptr;
    ArraySetCount(s_freeSegments, 0);
    if (m_segmentsAllocated) {
        v = (StreakVertex *)GrDynasetLockVertices(m_dynaset, m_segmentsAllocated * SEGMENT_VERTICES);
        const u32 fade = MathRoundToUnsigned(seconds * m_fadeRate);
        for (u32 s = 0; s < m_segmentsAllocated; ++s) {
            StreakVertex *seg = v + s * SEGMENT_VERTICES;
            for (u32 k = 0; k < SEGMENT_VERTICES; ++k) {
                const u32 alpha = StreakAlpha(seg[k]);
                seg[k].colour = (seg[k].colour & 0x00FFFFFF) | (alpha > fade ? alpha - fade : 0) << 24;
            }
            if (!StreakAlpha(seg[NEW_A]) && !StreakAlpha(seg[NEW_B])) {
                ArrayAdd(s_freeSegments, s);
                if (m_lastSegment == (i32)s)
                    m_lastSegment = -1;
            } else {
                finished = false;
            }
        }
    }
    if (!m_segmentsCreated)
        finished = false;

    m_age += seconds;
    if (!(m_age >= 0.0f))
        AssertFail("m_age >= 0.0f", __FILE__, __LINE__);
    if (!(m_createRate >= 0.0f))
        AssertFail("m_createRate >= 0.0f", __FILE__, __LINE__);
    const u32 due = (u32)std::floor(MathMin(m_age * m_createRate, (float)m_segmentCount));
    if (m_segmentsCreated < due) {
        MathVec3 points[2];
        // A source that lost its emitter points ends the streak.
        if (!AvGetActionPoints(m_source, AV_STREAK_POINT, 2, points) || !(std::fabs(points[0].x) < HUGE_VALF)) {
            finished = true;
        } else {
            const MathVec3 &a = points[0], &b = points[1];
            if (!m_segmentsCreated) {
                StreakWiden(&m_boundsMin, &m_boundsMax, a);
                StreakWiden(&m_boundsMin, &m_boundsMax, b);
            }
            finished = false;
            const u32 count = due - m_segmentsCreated;
            const float step = 1.0f / (float)count;
            u32 nextFree = 0;
            for (u32 k = 1; k <= count; ++k) {
                const float f = (float)k * step;
                u32 index;
                if (nextFree < s_freeSegments.Count()) {
                    index = s_freeSegments[nextFree++];
                } else {
                    index = m_segmentsAllocated;
                    v = Grow(v);
                }
                StreakEdge oldA, oldB;
                if (m_lastSegment >= 0) {
                    const StreakVertex *last = v + (u32)m_lastSegment * SEGMENT_VERTICES;
                    oldA = {{last[NEW_A].x, last[NEW_A].y, last[NEW_A].z}, StreakAlpha(last[NEW_A])};
                    oldB = {{last[NEW_B].x, last[NEW_B].y, last[NEW_B].z}, StreakAlpha(last[NEW_B])};
                } else {
                    oldA = {m_prev1A, m_alpha};
                    oldB = {m_prev1B, m_alpha};
                }
                StreakEdge newA, newB;
                if (k == count) {
                    newA = {a, m_alpha};
                    newB = {b, m_alpha};
                } else {
                    MathVec3CurvePoint(f, m_prev2A, m_prev1A, a, &newA.point);
                    MathVec3CurvePoint(f, m_prev2B, m_prev1B, b, &newB.point);
                    newA.alpha = MathRoundToUnsigned((float)oldA.alpha + ((float)m_alpha - (float)oldA.alpha) * f);
                    newB.alpha = MathRoundToUnsigned((float)oldB.alpha + ((float)m_alpha - (float)oldB.alpha) * f);
                }
                const float u0 = (float)m_segmentsCreated * SEGMENT_U, u1 = u0 + SEGMENT_U;
                auto vertex = [](const StreakEdge &e, float u, float vCoord) {
                    return StreakVertex{e.point.x, e.point.y, e.point.z, StreakColour(e.alpha), u, vCoord};
                };
                StreakVertex *seg = v + index * SEGMENT_VERTICES;
                seg[OLD_B] = vertex(oldB, u0, 0);
                seg[OLD_A] = vertex(oldA, u0, 1);
                seg[NEW_A] = vertex(newA, u1, 1);
                seg[3] = seg[OLD_B];
                seg[NEW_A2] = seg[NEW_A];
                seg[NEW_B] = vertex(newB, u1, 0);
                StreakWiden(&m_boundsMin, &m_boundsMax, newA.point);
                StreakWiden(&m_boundsMin, &m_boundsMax, newB.point);
                ++m_segmentsCreated;
                m_lastSegment = (i32)index;
            }
            m_prev2A = m_prev1A;
            m_prev2B = m_prev1B;
            m_prev1A = a;
            m_prev1B = b;
        }
    }
    if (v)
        GrDynasetUnlockVertices(m_dynaset, m_boundsMin, m_boundsMax);
    return finished;
}

// Drops the list's reference: the last one destroys the streak.
void StreakUnlist(CAvStreak *streak) {
    s_streaks.ListUnlink(streak);
    const HStreak handle = streak->m_listHandle;
    streak->m_listHandle = nullptr;
    HandleRelease(handle);
}

} // namespace

HStreak AvStreakCreate(u32 streakClass, HModel sourceModel, float durationSeconds, u32 flags) {
    if (!(streakClass < CONST_STREAK_CLASSES))
        AssertFail("streakClass < CONST_STREAK_CLASSES", __FILE__, __LINE__);
    if (!sourceModel || !(durationSeconds > 0))
        return nullptr;
    // The duration follows attack intervals the server chose.
    if (!(durationSeconds < AV_STREAK_MAX_SECONDS)) {
        AvLogPrintf(2, "AvStreakCreate (class %u): duration %g s held at %g s", streakClass, (double)durationSeconds,
                    (double)AV_STREAK_MAX_SECONDS);
        durationSeconds = AV_STREAK_MAX_SECONDS;
    }
    MathVec3 points[2];
    if (!AvGetActionPoints(sourceModel, AV_STREAK_POINT, 2, points) || !(std::fabs(points[0].x) < HUGE_VALF))
        return nullptr;
    CAvStreak *streak = new CAvStreak(streakClass, sourceModel, durationSeconds, points[0], points[1]);
    streak->m_listHandle = (HStreak)HandleCreate(streak, "HStreak", AV_STREAK_KEY, nullptr, nullptr);
    s_streaks.ListAddTail(streak);
    if (flags & AV_STREAK_NO_HANDLE)
        return nullptr;
    return (HStreak)HandleDuplicate(streak->m_listHandle);
}

u32 AvStreakUpdateAll(float seconds, CArray<HGrModel> *drawList) {
    const u32 first = drawList->Count();
    for (CAvStreak *streak = s_streaks.Head(), *next; streak; streak = next) {
        next = s_streaks.Next(streak);
        if (streak->Update(seconds))
            StreakUnlist(streak);
        else
            ArrayAdd(*drawList, streak->m_model);
    }
    const u32 added = drawList->Count() - first;
    if (added)
        GrModelsSetFrustum(added, drawList->m_data + first);
    return added != 0;
}

void AvStreakShutdown() {
    while (CAvStreak *streak = s_streaks.Head())
        StreakUnlist(streak);
    ArrayClear(s_freeSegments);
}
