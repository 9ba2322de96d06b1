// Character models: a plain figure with lettered sequences, their events,
// the action points the character views read, bounds and sound lists.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "tools/modelwrite/modelwrite.h"

namespace {

// Bits 8 to 12 of a bone's flags: how many action points the pose places on
// it.
constexpr uint32_t BONE_POINTS_SHIFT = 8;
constexpr uint32_t BONE_POINTS_MAX = 31;
// Sequence events are counted in a byte.
constexpr size_t EVENTS_MAX = 255;
// Ticks between two sequences on the timeline.
constexpr int32_t SEQUENCE_GAP = 1000;

int32_t Ticks(float seconds) {
    return (int32_t)std::lround((double)seconds * 100000.0);
}

// The figure's one submodel, built box by box.
class Figure {
public:
    explicit Figure(MwSubmodel *s) : m_s(s) { m_s->texCoords.resize(1); }

    // A box from `lo` to `hi`, every face coloured by the texture's column
    // at `u` (the face's own column `faceU` for the +y side).
    void Box(MwVec3 lo, MwVec3 hi, float u, float faceU) {
        const MwVec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const MwVec3 &n : normals) {
            MwVec3 c[4];
            // The four corners of the face whose outward normal is n.
            for (uint32_t i = 0; i < 4; ++i) {
                const bool a = i == 1 || i == 2, b = i >= 2;
                if (n.x != 0)
                    c[i] = {n.x > 0 ? hi.x : lo.x, a ? hi.y : lo.y, b ? hi.z : lo.z};
                else if (n.y != 0)
                    c[i] = {a ? hi.x : lo.x, n.y > 0 ? hi.y : lo.y, b ? hi.z : lo.z};
                else
                    c[i] = {a ? hi.x : lo.x, b ? hi.y : lo.y, n.z > 0 ? hi.z : lo.z};
            }
            const float faceUv = n.y > 0 ? faceU : u;
            uint16_t v[4];
            for (uint32_t i = 0; i < 4; ++i)
                v[i] = Vertex(c[i], n, faceUv, 0.25f + 0.5f * (float)(i >= 2));
            Triangle(v[0], v[1], v[2]);
            Triangle(v[0], v[2], v[3]);
        }
    }

private:
    uint16_t Vertex(MwVec3 p, MwVec3 n, float u, float v) {
        m_s->positions.push_back(p);
        m_s->normals.push_back(n);
        m_s->texCoords[0].push_back({u, v});
        return (uint16_t)(m_s->positions.size() - 1);
    }
    // A triangle whose front (its clockwise side) faces its normal.
    void Triangle(uint16_t a, uint16_t b, uint16_t c) {
        const MwVec3 &p = m_s->positions[a], &q = m_s->positions[b], &r = m_s->positions[c], &n = m_s->normals[a];
        const MwVec3 e = {q.x - p.x, q.y - p.y, q.z - p.z}, f = {r.x - p.x, r.y - p.y, r.z - p.z};
        const MwVec3 cross = {e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
        if (cross.x * n.x + cross.y * n.y + cross.z * n.z > 0)
            std::swap(b, c);
        m_s->indices.insert(m_s->indices.end(), {a, b, c});
    }

    MwSubmodel *m_s;
};

// The character animations' keys A and B in the order of the animation
// table; the markers of caller-supplied sequences, "none" and the key 0 of
// the lying-down animation's second column are left out.
const uint32_t ANIMATION_KEYS[] = {
    0x33e48df5, 0x33e48d3c, 0x33e46f23, 0x3712868a, 0x372f7bdc, 0x370d234d, 0x33e3fea7, 0x33e46e31, 0x37128598,
    0x31b7057b, 0x372f7cce, 0x300025fb, 0x370d243f, 0x3001ce8e, 0x30022d0d, 0x33bbd495, 0x365be353, 0x337428c9,
    0x3712c1c2, 0x372c6088, 0x365bd0e4, 0x37136d6f, 0x372d0c35, 0x365bea51, 0x304ed229, 0x304fef53, 0x371386dc,
    0x372d25a2, 0x35a3bf31, 0x365bf223, 0x37316ac3, 0x36ff1a97, 0x304fef10, 0x35b1c59c, 0x33d7112b, 0x300f0b66,
    0x3712868a, 0x30321b82, 0x3158bd67, 0x36557af2, 0x3719e6e0, 0x305ea15b, 0x337c96c1, 0x3001dcfe, 0x3011e7b1,
    0x34d2901f, 0x34249693, 0x35621277, 0x30398267, 0x3160244c, 0x305009be, 0x3176aba3, 0x37306e37, 0x30500ff1,
    0x338019b5, 0x36738a6d, 0x338019b5, 0x36d2d133, 0x3001eff5, 0x33e47bf0, 0x33d7112b, 0x300f0b66, 0x30213bc4,
};

// What a character animation's sequences do, for their timing and motion.
enum class Kind { Idle, Fidget, Transition, Walk, Run, Attack, DoubleAttack, Skill, Gesture, Cast, Hit, Fall, Lie, GetUp, Die };

struct KeyKind {
    uint32_t key;
    Kind kind;
};

// Every key of the animation table once; a key that two animations share
// (the alert idle and the attack preparation, the hit reaction and the
// knock-down, the getting up and the resurrection) has one kind.
const KeyKind KEY_KINDS[] = {
    {0x33e48df5, Kind::Idle},       {0x33e48d3c, Kind::Idle},       {0x33e46f23, Kind::Idle},
    {0x3712868a, Kind::Idle},       {0x372f7bdc, Kind::Fidget},     {0x370d234d, Kind::Fidget},
    {0x33e3fea7, Kind::Fidget},     {0x33e46e31, Kind::Fidget},     {0x37128598, Kind::Fidget},
    {0x31b7057b, Kind::Transition}, {0x372f7cce, Kind::Transition}, {0x300025fb, Kind::Transition},
    {0x370d243f, Kind::Transition}, {0x3001ce8e, Kind::Transition}, {0x30022d0d, Kind::Transition},
    {0x33bbd495, Kind::Transition}, {0x365be353, Kind::Walk},       {0x337428c9, Kind::Walk},
    {0x3712c1c2, Kind::Walk},       {0x372c6088, Kind::Walk},       {0x365bd0e4, Kind::Run},
    {0x37136d6f, Kind::Run},        {0x372d0c35, Kind::Run},        {0x365bea51, Kind::Run},
    {0x304ed229, Kind::Run},        {0x304fef53, Kind::Run},        {0x371386dc, Kind::Run},
    {0x372d25a2, Kind::Run},        {0x35a3bf31, Kind::Walk},       {0x365bf223, Kind::Run},
    {0x37316ac3, Kind::Run},        {0x36ff1a97, Kind::Walk},       {0x304fef10, Kind::Walk},
    {0x35b1c59c, Kind::Gesture},    {0x33d7112b, Kind::GetUp},      {0x300f0b66, Kind::GetUp},
    {0x30321b82, Kind::Cast},       {0x3158bd67, Kind::Cast},       {0x36557af2, Kind::Cast},
    {0x3719e6e0, Kind::Cast},       {0x305ea15b, Kind::Cast},       {0x337c96c1, Kind::Attack},
    {0x3001dcfe, Kind::Attack},     {0x3011e7b1, Kind::Attack},     {0x34d2901f, Kind::DoubleAttack},
    {0x34249693, Kind::Skill},      {0x35621277, Kind::Skill},      {0x30398267, Kind::Skill},
    {0x3160244c, Kind::Skill},      {0x305009be, Kind::Skill},      {0x3176aba3, Kind::Skill},
    {0x37306e37, Kind::Skill},      {0x30500ff1, Kind::Skill},      {0x338019b5, Kind::Hit},
    {0x36738a6d, Kind::Hit},        {0x36d2d133, Kind::Hit},        {0x3001eff5, Kind::Fall},
    {0x33e47bf0, Kind::Lie},        {0x30213bc4, Kind::Die},
};

MwCharSequence Sequence(uint32_t id, float seconds, float bounce, uint32_t bounces,
                        std::vector<MwCharEvent> events = {}) {
    MwCharSequence q;
    q.id = id;
    q.seconds = seconds;
    q.bounce = bounce;
    q.bounces = bounces;
    q.events = std::move(events);
    return q;
}

} // namespace

std::vector<MwCharSequence> MwCharacterAnimationSequences() {
    std::vector<MwCharSequence> out;
    for (const KeyKind &k : KEY_KINDS) {
        for (const char *style = MW_STYLE_LETTERS; *style; ++style) {
            const uint32_t id = MwLetteredSequenceId(k.key, *style);
            switch (k.kind) {
            case Kind::Idle:
                out.push_back(Sequence(id, 2, 1, 1));
                out.push_back(Sequence(id, 1.5f, 1.5f, 2));
                break;
            case Kind::Fidget:
                out.push_back(Sequence(id, 2, 3, 2));
                break;
            case Kind::Transition:
                out.push_back(Sequence(id, 1, 2, 1));
                break;
            case Kind::Walk:
                out.push_back(
                    Sequence(id, 1, 2, 2, {{0.25f, MW_EVENT_FOOTSTEP}, {0.75f, MW_EVENT_FOOTSTEP_OTHER}}));
                break;
            case Kind::Run:
                out.push_back(
                    Sequence(id, 0.7f, 4, 2, {{0.175f, MW_EVENT_FOOTSTEP}, {0.525f, MW_EVENT_FOOTSTEP_OTHER}}));
                break;
            case Kind::Attack:
                if (*style == 'b')
                    out.push_back(Sequence(id, 1, 3, 1, {{0.3f, MW_EVENT_RELEASE}, {0.5f, MW_EVENT_IMPACT}}));
                else
                    out.push_back(Sequence(id, 1, 3, 1, {{0.5f, MW_EVENT_IMPACT}}));
                break;
            case Kind::DoubleAttack:
                out.push_back(
                    Sequence(id, 1, 3, 2, {{0.25f, MW_EVENT_IMPACT}, {0.75f, MW_EVENT_SECOND_STRIKE}}));
                break;
            case Kind::Skill:
                out.push_back(Sequence(id, 1, 2, 1, {{0.4f, MW_EVENT_IMPACT}}));
                break;
            case Kind::Gesture:
                out.push_back(Sequence(id, 1, 2, 1, {{0.5f, MW_EVENT_IMPACT}}));
                break;
            case Kind::Cast:
                out.push_back(Sequence(id, 1, 1, 2));
                break;
            case Kind::Hit:
                out.push_back(Sequence(id, 0.4f, 2, 1));
                break;
            case Kind::Fall:
                out.push_back(Sequence(id, 0.6f, 6, 1));
                break;
            case Kind::Lie:
                out.push_back(Sequence(id, 2, 0, 0));
                break;
            case Kind::GetUp:
                out.push_back(Sequence(id, 1, 6, 1));
                break;
            case Kind::Die:
                out.push_back(Sequence(id, 1.2f, 8, 1));
                break;
            }
        }
    }
    for (uint32_t id : MwCharacterIdleEmoteIds())
        out.push_back(Sequence(id, 2, 5, 3));
    out.push_back(Sequence(MW_CHAR_EMOTE, 2, 4, 2));
    out.push_back(Sequence(MW_CHAR_EMOTE, 1.5f, 4, 3));
    return out;
}

uint32_t MwStyleLetterIndex(char ch) {
    if (ch < 'a' || ch > 'z')
        return 0xFFFFFFFFu;
    uint32_t index = (uint32_t)(ch - 'a');
    index -= ch >= 'k';
    index -= ch >= 'v';
    index -= ch == 'v' ? 4 : 0;
    index -= ch == 'z';
    index -= ch >= 'z';
    return index;
}

uint32_t MwLetteredSequenceId(uint32_t key, char letter) {
    return key * 23u + MwStyleLetterIndex(letter) + 0xE0000000u;
}

std::vector<uint32_t> MwCharacterIdleEmoteIds() {
    return {0x3036f616, 0x313ac9d1, 0x358f8a7b, 0x48a1b171, 0x5e4178ff, 0xbec590c6};
}

std::vector<uint32_t> MwCharacterAnimationKeys() {
    std::vector<uint32_t> keys;
    for (uint32_t key : ANIMATION_KEYS)
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    return keys;
}

std::vector<MwActionPoint> MwCharacterPoints(float h) {
    auto at = [](uint32_t id, float x, float y, float z) {
        MwActionPoint p;
        p.id = id;
        p.offset = {x, y, z};
        return p;
    };
    return {
        at(MW_POINT_RIGHT_HAND, 0.3f * h / 2.5f, 0.08f * h, -0.45f * h),
        at(MW_POINT_LEFT_HAND, -0.3f * h / 2.5f, 0.08f * h, -0.45f * h),
        at(MW_POINT_HEAD, 0, 0, -0.93f * h),
        at(MW_POINT_ITEM_LINK_3, 0, -0.1f * h, -0.75f * h),
        at(MW_POINT_MARKER, 0, 0, -1.1f * h),
        at(MW_POINT_RIGHT_FOOT, 0.06f * h, 0, 0),
        at(MW_POINT_LEFT_FOOT, -0.06f * h, 0, 0),
        at(MW_POINT_PROJECTILE, 0.12f * h, 0.15f * h, -0.6f * h),
        at(MW_POINT_STREAK, 0.12f * h, 0.1f * h, -0.45f * h),
        at(MW_POINT_STREAK, 0.12f * h, 0.35f * h, -0.6f * h),
        at(MW_POINT_ITEM_HANG, 0, 0, -0.5f * h),
        at(MW_POINT_LAUNCH, 0, 0.2f * h, -0.5f * h),
    };
}

MwModel MwCharacterModel(const MwCharacterDesc &d) {
    MwModel model;
    MwGeometry &g = model.geometry;
    g.classFlags = d.geometryFlags;
    if (!d.texture.empty()) {
        model.textureNames.push_back(d.texture);
        MwMaterial material;
        material.textures.push_back(MwTexture());
        g.materials.push_back(material);
    }
    MwSubmodel s;
    Figure figure(&s);
    const float h = d.height, w = d.radius;
    const float body = 0.25f, face = 0.75f;
    // Legs, body, arms and head, from the ground up (up is -z).
    figure.Box({-0.45f * w, -0.2f * w, -0.45f * h}, {-0.1f * w, 0.2f * w, 0}, body, body);
    figure.Box({0.1f * w, -0.2f * w, -0.45f * h}, {0.45f * w, 0.2f * w, 0}, body, body);
    figure.Box({-0.6f * w, -0.3f * w, -0.8f * h}, {0.6f * w, 0.3f * w, -0.45f * h}, body, body);
    figure.Box({-0.85f * w, -0.15f * w, -0.78f * h}, {-0.6f * w, 0.15f * w, -0.45f * h}, body, body);
    figure.Box({0.6f * w, -0.15f * w, -0.78f * h}, {0.85f * w, 0.15f * w, -0.45f * h}, body, body);
    figure.Box({-0.3f * w, -0.3f * w, -h}, {0.3f * w, 0.3f * w, -0.82f * h}, body, face);
    g.submodels.push_back(s);

    MwSkeleton &k = model.skeleton;
    k.classFlags = d.skeletonFlags;
    k.scale = d.scale;
    k.attachPoint = d.attachPoint;
    k.cylinders.clear();
    for (uint32_t axis = 0; axis < 3; ++axis)
        k.cylinders.push_back({axis, d.radius, d.height, 0});
    k.actionPoints = d.points;
    for (MwActionPoint &p : k.actionPoints)
        p.bone = 0;
    k.bones = {MwBone()};
    k.bones[0].flags = (uint32_t)std::min<size_t>(k.actionPoints.size(), BONE_POINTS_MAX) << BONE_POINTS_SHIFT;

    // Ascending ids; variants in the order given.
    std::vector<const MwCharSequence *> order;
    for (const MwCharSequence &q : d.sequences)
        order.push_back(&q);
    std::stable_sort(order.begin(), order.end(),
                     [](const MwCharSequence *a, const MwCharSequence *b) { return a->id < b->id; });
    k.sequences.clear();
    std::map<std::vector<std::pair<uint32_t, uint8_t>>, std::pair<uint8_t, uint8_t>> runs;
    int32_t start = 0;
    MwBone &bone = k.bones[0];
    for (const MwCharSequence *q : order) {
        MwSequence seq;
        seq.id = q->id;
        seq.start = start;
        seq.end = start + std::max<int32_t>(Ticks(q->seconds), 1);
        std::vector<MwCharEvent> sorted = q->events;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const MwCharEvent &a, const MwCharEvent &b) { return a.seconds < b.seconds; });
        std::vector<std::pair<uint32_t, uint8_t>> events;
        for (const MwCharEvent &e : sorted)
            events.push_back({(uint32_t)Ticks(e.seconds), e.type});
        // Event times count from the sequence's start, so sequences with the
        // same events share one run of them.
        auto shared = runs.find(events);
        if (shared != runs.end()) {
            seq.firstEvent = shared->second.first;
            seq.endEvent = shared->second.second;
        } else {
            seq.firstEvent = (uint8_t)std::min(k.events.size(), EVENTS_MAX);
            for (const auto &[ticks, type] : events)
                if (k.events.size() < EVENTS_MAX)
                    k.events.push_back({ticks, type});
            seq.endEvent = (uint8_t)k.events.size();
            if (!events.empty() && seq.endEvent - seq.firstEvent == (int)events.size())
                runs[events] = {seq.firstEvent, seq.endEvent};
        }
        // The bounce: down at the start of each half, up in its middle.
        const uint32_t steps = q->bounce != 0 && q->bounces ? 2 * q->bounces : 0;
        const int32_t length = seq.end - seq.start;
        bone.positions.push_back({seq.start, {0, 0, 0}});
        for (uint32_t i = 1; i <= steps; ++i)
            bone.positions.push_back(
                {seq.start + (int32_t)((int64_t)length * i / steps), {0, 0, (i & 1) ? -q->bounce : 0.0f}});
        k.sequences.push_back(seq);
        start = seq.end + SEQUENCE_GAP;
    }
    if (k.sequences.empty())
        k.sequences.push_back(MwSequence());

    // Sound lists, ascending by sound id.
    std::vector<std::pair<uint32_t, std::u16string>> sounds = d.sounds;
    std::stable_sort(sounds.begin(), sounds.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[id, file] : sounds) {
        auto found = std::find(model.fileNames.begin(), model.fileNames.end(), file);
        const uint32_t index = (uint32_t)(found - model.fileNames.begin());
        if (found == model.fileNames.end())
            model.fileNames.push_back(file);
        k.fileRefs.push_back({index, 0, id});
    }
    return model;
}
