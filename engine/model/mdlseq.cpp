// Sequences of a model: finding them by id, playing one as the base with a
// short cross-fade from the one before, blending a second one over it for a
// while, running extra layers that drive only some bones, and passing the
// base sequence on to the linked children that follow it.
#include <cmath>
#include <cstring>

#include "base/rtl/hash.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "engine/model/mdlint.h"

namespace {

// Length of the cross-fade from the previous base sequence.
constexpr i32 CROSS_FADE_TICKS = 20000;
// A pair with this value as its fallback is stored like the others, but a lookup then ends as if
// the id had no pair at all.
constexpr u32 NO_FALLBACK = 0xFFFFFFFF;
// The action point whose children keep their own sequence running.
constexpr u32 KEEP_SEQUENCE_POINT = 0x8EBF;

// One fallback pair. ModelSetSequenceFallbacks allocates the node, and the table that holds it
// deletes it.
struct FallbackNode {
    u32 id;
    u32 fallback;
    CHashLink link;
};

// The destructor takes the head node until none is left. Each node is unlinked before it is
// deleted, so the table never points at freed memory, and the slots go last.
struct FallbackTable {
    FallbackTable() { table.HashSetSlotCount(8); }
    ~FallbackTable() {
        while (FallbackNode *node = table.Head()) {
            node->link.Unlink();
            delete node;
        }
        table.HashDestroy();
    }
    CHashDecl<FallbackNode, &FallbackNode::link> table;
};

// Null until the program sets its fallbacks. Being a constant-initialized pointer, it is already
// valid for code that runs before main.
FallbackTable *s_fallback = nullptr;

// Frees the table at exit.
struct FallbackOwner {
    // The pointer is cleared as well, so a later lookup sees no table instead of a deleted one.
    ~FallbackOwner() {
        delete s_fallback;
        s_fallback = nullptr;
    }
};
FallbackOwner s_fallbackOwner VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The product is taken in double and cut toward zero. The float 0.7 lies slightly below 0.7 and
// gives 69999 ticks, where a float product would round up to 70000.
i32 Ticks(float seconds) {
    return (i32)((double)seconds * 100000.0);
}

// The weight of the running transition.
float TransitionWeight(const CModel *model) {
    return IModelTransitionWeight(model->m_blendElapsed, model->m_blendDuration, model->m_rampIn, model->m_rampOut);
}

// The buffer must hold MODEL_FILE_NAME_CHARS characters, as those of the callers here do.
void Printable(const CModelSkel *skel, char16_t *out) {
    ModelPrintableName(skel->m_fileName, out, MODEL_FILE_NAME_CHARS);
}

// The deformer list of (id, key) in a skeleton: the first list not ordered
// before it, when its id matches.
const u8 *FindDeformers(const CModelSkel *skel, u32 id, u32 key) {
    const ModelRecords &lists = skel->m_deformerLists;
    u32 lo = 0, hi = Count(lists);
    // A list has its id at byte 4 and its key at byte 8. Both are copied out with memcpy, so the
    // record needs no alignment.
    auto fields = [&](u32 i, u32 *listId, u32 *listKey) {
        const u8 *list = ModelRecordAt(lists, i);
        memcpy(listId, list + 4, 4);
        memcpy(listKey, list + 8, 4);
    };
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        u32 listId, listKey;
        fields(mid, &listId, &listKey);
        // The search relies on the lists being sorted by id, then by key.
        if (listId < id || (listId == id && listKey < key))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == Count(lists))
        return nullptr;
    u32 listId, listKey;
    fields(lo, &listId, &listKey);
    // Only the id is compared here. With keys 2 and 5 stored for an id, a request for key 0 gets
    // the list of key 2, while a request for key 6 runs past both and gets null.
    return listId == id ? ModelRecordAt(lists, lo) : nullptr;
}

void SortLayers(CArray<ModelSeqLayer> &layers) {
    // Insertion sort keeps layers of one bone in the order they came.
    for (u32 i = 1; i < layers.m_count; ++i) {
        const ModelSeqLayer layer = layers[i];
        u32 j = i;
        // The strict comparison stops at an equal bone, which is what keeps the order of arrival.
        while (j && layers[j - 1].bone > layer.bone) {
            layers[j] = layers[j - 1];
            --j;
        }
        layers[j] = layer;
    }
}

float ClampUnit(float value) {
    // Written as a negated test so that NaN also ends up as 0.
    if (!(value > 0))
        return 0;
    return value > 1.0f ? 1.0f : value;
}

// The first record of the id, or -1.
i32 FirstOf(const CModelSkel *skel, u32 id) {
    u32 count = 0;
    // With no match the range still returns an insertion index, so the count decides and not the
    // index.
    const u32 first = ModelFindSequenceRange(skel, id, &count);
    return count ? (i32)first : -1;
}

} // namespace

// The lineage number counts from 1: 2 picks m_lineage[1]. Zero, a number past the array or a null
// entry gives the model's own skeleton.
CModelSkel *IModelSeqSkel(const CModel *model, const ModelSequence &sequence) {
    CModelSkel *skel = model->m_skel;
    if (sequence.lineage && sequence.lineage <= skel->m_lineage.m_count && skel->m_lineage[sequence.lineage - 1])
        return skel->m_lineage[sequence.lineage - 1];
    return skel;
}

// A binary search for the first record not below the id, so the records must be sorted by id. With
// ids 5, 7, 7, 9, id 7 returns index 1 with count 2, and id 8 returns index 3 with count 0.
u32 ModelFindSequenceRange(const CModelSkel *skel, u32 id, u32 *count) {
    const CArray<ModelSequence> &seqs = skel->m_sequences;
    u32 lo = 0, hi = seqs.m_count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (seqs[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    u32 n = 0;
    while (lo + n < seqs.m_count && seqs[lo + n].id == id)
        ++n;
    *count = n;
    return lo;
}

// The index must be valid, as it is used unchecked; both callers here see to that.
void ModelPlaySequenceRecord(CModel *model, u32 sequence, u32 flags) {
    const ModelSequence &record = model->m_skel->m_sequences[sequence];
    // The last request, for the screens' tests that check which stance was asked for.
    model->m_seqPlayed = true;
    model->m_seqIndex = sequence;
    model->m_seqFlags = flags;
    // The sequence is already the base, so it only takes the new flags. Its time runs on, no
    // cross-fade starts and the children are not told.
    if ((flags & SEQ_FLAG_KEEP) && IModelSeqValid(model, model->m_baseSeq) && model->m_baseSeq.sequence == sequence) {
        model->m_baseSeq.flags = flags;
        model->m_flags |= MODEL_FLAG_DIRTY;
        return;
    }
    if (flags & SEQ_FLAG_NO_BLEND) {
        model->m_blendFactor = 0;
        model->m_blendElapsed = 0;
        model->m_blendDuration = 0;
        model->m_flags &= ~MODEL_FLAG_BLENDING;
    } else if (model->m_flags & MODEL_FLAG_BLENDING) {
        // The current share of the blended sequence. Below one half the base is the more visible
        // one, so it becomes the sequence to fade from; otherwise the blended one stays and only
        // the base under it changes.
        const float w = TransitionWeight(model) * model->m_blendFactor;
        if (w < 0.5f) {
            model->m_blendSeq = model->m_baseSeq;
            model->m_blendFactor = 1.0f - w;
            // The remaining fade shrinks with the share: a w of 0.25 gives a factor of 0.75 and
            // 5000 ticks.
            model->m_blendDuration = model->m_rampOut = (i32)(0.2f * w * 100000.0f);
            model->m_rampIn = 0;
        }
    } else if (model->m_blendElapsed >= model->m_blendDuration ||
               TransitionWeight(model) * model->m_blendFactor < 0.5f) {
        // No transition is running, or the outgoing sequence has dropped below half, so a full
        // fade starts from the present base. This copy must come before m_baseSeq is overwritten
        // below.
        model->m_blendSeq = model->m_baseSeq;
        model->m_blendFactor = 1.0f;
        model->m_blendDuration = CROSS_FADE_TICKS;
        model->m_rampIn = 0;
        model->m_rampOut = CROSS_FADE_TICKS;
        model->m_blendElapsed = 0;
    }
    // Times are absolute ticks within the skeleton's time line, so a sequence begins at its
    // record's start and not at 0.
    model->m_baseSeq = {flags, (flags & SEQ_FLAG_END) ? record.end : record.start, sequence};
    model->m_flags |= MODEL_FLAG_DIRTY;
    // Children are told the id, not the index, because each looks it up in its own skeleton.
    ModelPropagateSequence(model, record.id);
}

void IModelPlaySequenceId(CModel *model, u32 sequenceId, u32 flags) {
    const CModelSkel *skel = model->m_skel;
    if (!skel->m_sequences.m_count)
        return;
    i32 found = FirstOf(skel, sequenceId);
    // One step only: the fallback's own fallback is not looked up.
    if (found < 0 && s_fallback) {
        const FallbackNode *node = s_fallback->table.HashFindDword(sequenceId, &FallbackNode::id);
        if (node && node->fallback != NO_FALLBACK)
            found = FirstOf(skel, node->fallback);
    }
    // Record 0 exists here because the empty case has returned above.
    ModelPlaySequenceRecord(model, found < 0 ? 0 : (u32)found, flags);
}

// Calls IModelPlaySequenceId on each following child, which leads back here for that child, so a
// sequence travels down the whole tree of links. A child with neither the id nor a usable fallback
// plays its record 0.
void ModelPropagateSequence(CModel *model, u32 sequenceId) {
    if (!model->m_linkedChildCount)
        return;
    for (u32 p = 0; p < model->m_actionPoints.m_count; ++p) {
        CArray<CModel::Child> *children = model->m_actionPoints[p].children;
        if (!children)
            continue;
        // The model can have more action points than the skeleton; those beyond count as id 0.
        const u32 pointId = p < model->m_skel->m_actionPoints.m_count ? model->m_skel->m_actionPoints[p].id : 0;
        for (u32 i = 0; i < children->m_count; ++i) {
            CModel *child = (*children)[i].model;
            if (!(child->m_flags & MODEL_FLAG_FOLLOW_SEQUENCE))
                continue;
            // The child is played with its own base flags, not with those given to the parent.
            u32 flags = child->m_baseSeq.flags;
            if (pointId == KEEP_SEQUENCE_POINT || (child->m_flags & MODEL_FLAG_LINKED_BUILT))
                flags |= SEQ_FLAG_KEEP;
            IModelPlaySequenceId(child, sequenceId, flags);
        }
    }
}

void ModelPlaySequence(HModel model, u32 sequenceIndex, u32 flags) {
    CModel *object = IModelFind(model);
    if (!object->m_skel->m_sequences.m_count)
        return;
    if (!(sequenceIndex < object->m_skel->m_sequences.m_count))
        AssertFail("seqIndex < m_skel->m_seqCount", __FILE__, __LINE__);
    // Noted after the checks, since the id is read from the record.
    IModelNoteCall(model, "ModelPlaySequence %u %#x %#x", sequenceIndex, object->m_skel->m_sequences[sequenceIndex].id,
                   flags);
    ModelPlaySequenceRecord(object, sequenceIndex, flags);
}

void ModelPlaySequenceById(HModel model, u32 sequenceId, u32 flags) {
    IModelPlaySequenceId(IModelFind(model), sequenceId, flags);
}

// Sets up the same blend fields as the cross-fade, but with MODEL_FLAG_BLENDING set. That flag
// makes a second call return early and makes ModelPlaySequenceRecord treat the blend separately.
void ModelBlendSequence(HModel model, u32 sequenceIndex, float startTime, float blendTime, float rampInTime,
                        float rampOutTime, float blendRatio) {
    CModel *object = IModelFind(model);
    if (!(blendRatio > 0 && blendRatio <= 1.0f))
        AssertFail("blendRatio > 0 && blendRatio <= 1.0f", __FILE__, __LINE__);
    const i32 start = Ticks(startTime), blend = Ticks(blendTime), rampIn = Ticks(rampInTime),
              rampOut = Ticks(rampOutTime);
    if (!object->m_skel->m_sequences.m_count)
        return;
    if (!(rampIn + rampOut <= blend))
        AssertFail("rampInTime+rampOutTime<=blendTime", __FILE__, __LINE__);
    if (object->m_flags & MODEL_FLAG_BLENDING)
        return;
    if (!(sequenceIndex < object->m_skel->m_sequences.m_count))
        AssertFail("seqIndex < m_skel->m_seqCount", __FILE__, __LINE__);
    const ModelSequence &record = object->m_skel->m_sequences[sequenceIndex];
    IModelNoteCall(model, "ModelBlendSequence %u %#x %.2f %.2f %.2f %.2f %.2f", sequenceIndex, record.id,
                   (double)startTime, (double)blendTime, (double)rampInTime, (double)rampOutTime, (double)blendRatio);
    // The start time is an offset into the record, held at its end. For a record of 1000 to 51000,
    // 0.2 s gives 21000 and 1 s gives 51000.
    const i32 time = record.start + start;
    object->m_blendSeq = {0, time < record.end ? time : record.end, sequenceIndex};
    object->m_blendDuration = blend;
    object->m_blendFactor = blendRatio;
    object->m_blendElapsed = 0;
    object->m_rampIn = rampIn;
    object->m_rampOut = rampOut;
    object->m_flags |= MODEL_FLAG_BLENDING | MODEL_FLAG_DIRTY;
    ModelPropagateSequence(object, record.id);
}

void ModelFindSequences(HModel model, u32 sequenceId, u32 *seqCount, u32 *seqStartIndex) {
    CModel *object = IModelFind(model);
    if (!seqCount)
        AssertFail("seqCount", __FILE__, __LINE__);
    if (!seqStartIndex)
        AssertFail("seqStartIndex", __FILE__, __LINE__);
    *seqStartIndex = ModelFindSequenceRange(object->m_skel, sequenceId, seqCount);
}

void ModelGetSequenceInfo(HModel model, u32 sequenceIndex, ModelSequenceInfo *data) {
    CModel *object = IModelFind(model);
    if (!data)
        AssertFail("data", __FILE__, __LINE__);
    const CArray<ModelSequence> &seqs = object->m_skel->m_sequences;
    // A bad index is logged and answered with record 0. In an empty model every index is bad, so
    // the empty check has to follow.
    if (!(sequenceIndex < seqs.m_count)) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        Printable(object->m_skel, printable);
        LogMsg(2, "Attempt to query invalid sequence %d on model %S", sequenceIndex, printable);
        sequenceIndex = 0;
    }
    // A model without sequences has nothing to report.
    if (!seqs.m_count) {
        *data = {0, 0, 0};
        return;
    }
    const ModelSequence &record = seqs[sequenceIndex];
    data->id = record.id;
    // Ticks to seconds: a record of 150000 ticks lasts 1.5 s.
    data->duration = (float)(record.end - record.start) * 0.00001f;
    data->speed = record.speed;
}

const ModelSeqMarker *ModelGetSequence(HModel model, u32 sequenceIndex, u32 *count) {
    CModel *object = IModelFind(model);
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (!(sequenceIndex < object->m_skel->m_sequences.m_count)) {
        *count = 0;
        return nullptr;
    }
    const ModelSequence &record = object->m_skel->m_sequences[sequenceIndex];
    *count = record.markerCount;
    // Points at the record's own markers, not a copy, so the caller must not free them.
    return record.markers;
}

void ModelEnumSequenceIds(HModel model, CArray<u32> *sequenceArray) {
    CModel *object = IModelFind(model);
    if (!sequenceArray)
        AssertFail("sequenceArray", __FILE__, __LINE__);
    // The array is not cleared first, and an id shared by several records is added once for each.
    for (const ModelSequence &record : object->m_skel->m_sequences)
        ArrayAdd(*sequenceArray, record.id);
}

// May run once until IModelSeqFallbacksReset. The pairs are copied into nodes, so the caller's
// array may go away afterwards.
void ModelSetSequenceFallbacks(u32 pairCount, const ModelSeqFallback *pairs) {
    if (s_fallback)
        AssertFail("!s_fallback", __FILE__, __LINE__);
    s_fallback = new FallbackTable;
    for (u32 i = 0; i < pairCount; ++i) {
        FallbackNode *node = new FallbackNode;
        node->id = pairs[i].id;
        node->fallback = pairs[i].fallback;
        s_fallback->table.HashAdd(node, HashDword(node->id));
    }
}

void IModelSeqFallbacksReset() {
    delete s_fallback;
    s_fallback = nullptr;
}

// Adds one layer per bone named in the deformer list, all sharing the same sequence and start
// time. If the sequence already has layers, they are updated instead of added again.
void ModelStartSequenceLayer(HModel model, u32 sequenceId, float weight, u32 flags) {
    CModel *object = IModelFind(model);
    IModelNoteCall(model, "ModelStartSequenceLayer %#x %#x", sequenceId, flags);
    const CModelSkel *skel = object->m_skel;
    const i32 found = FirstOf(skel, sequenceId);
    if (found < 0) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        Printable(skel, printable);
        LogMsg(0, "model %S has no deformers for sequence 0x%x", printable, sequenceId);
        return;
    }
    // The start of a layer for the first record, with deformer key 0.
    const u32 sequence = (u32)found, key = 0;
    weight = ClampUnit(weight);
    const ModelSequence &record = skel->m_sequences[sequence];
    bool running = false;
    for (ModelSeqLayer &layer : object->m_seqLayers) {
        if (layer.state.sequence != sequence)
            continue;
        running = true;
        layer.state.flags = flags;
        // Without the keep flag a running layer goes back to the start of its record; the weights
        // stay as they were.
        if (!(flags & SEQ_FLAG_KEEP))
            layer.state.time = record.start;
    }
    if (running) {
        object->m_flags |= MODEL_FLAG_DIRTY;
        return;
    }
    // The deformer list is sought in the skeleton the sequence belongs to, which may be one of the
    // lineage.
    const CModelSkel *owner = IModelSeqSkel(object, record);
    const u8 *list = FindDeformers(owner, record.id, key);
    if (!list) {
        char16_t printable[MODEL_FILE_NAME_CHARS];
        Printable(owner, printable);
        LogMsg(0, "model %S has no deformers for sequence 0x%x:%d", printable, record.id, key);
        return;
    }
    u32 count;
    // The list holds its count at byte 12 and the deformer numbers from byte 16, four bytes each.
    memcpy(&count, list + 12, 4);
    for (u32 i = 0; i < count; ++i) {
        u32 deformer;
        memcpy(&deformer, list + 16 + 4 * i, 4);
        // Deformer numbers are one higher than the bone they drive: 5 becomes bone 4.
        ArrayAdd(object->m_seqLayers, ModelSeqLayer{{flags, record.start, sequence}, deformer - 1, weight});
    }
    SortLayers(object->m_seqLayers);
    object->m_flags |= MODEL_FLAG_DIRTY;
}

void ModelSetSequenceLayerPosition(HModel model, u32 sequenceId, float position) {
    CModel *object = IModelFind(model);
    const i32 found = FirstOf(object->m_skel, sequenceId);
    if (found < 0)
        return;
    const ModelSequence &record = object->m_skel->m_sequences[(u32)found];
    position = ClampUnit(position);
    // For a record of 1000 to 5000, position 0.25 gives 2000.
    const i32 time = record.start + (i32)(position * (float)(record.end - record.start));
    for (ModelSeqLayer &layer : object->m_seqLayers)
        if (layer.state.sequence == (u32)found)
            layer.state.time = time;
}

void ModelStopSequenceLayer(HModel model, u32 sequenceId) {
    CModel *object = IModelFind(model);
    IModelNoteCall(model, "ModelStopSequenceLayer %#x", sequenceId);
    const i32 found = FirstOf(object->m_skel, sequenceId);
    if (found < 0)
        return;
    CArray<ModelSeqLayer> &layers = object->m_seqLayers;
    u32 kept = 0;
    // Closes the gaps in place, so the remaining layers stay sorted by bone.
    for (u32 i = 0; i < layers.m_count; ++i)
        if (layers[i].state.sequence != (u32)found)
            layers[kept++] = layers[i];
    layers.m_count = kept;
}
