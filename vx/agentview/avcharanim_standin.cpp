// Stand-in of the character animation (see avcharanim_standin.h).
#include "vx/agentview/avcharanim_standin.h"

#include "vx/agentview/avutil.h"

i32 AvCharAnimStandinStartIdle(HModel model) {
    if (!model || !ModelIsBuilt(model))
        return SEQ_INDEX_UNDEFINED;
    i32 index = SEQ_INDEX_UNDEFINED;
    // Style letters are tried in the order written and the search stops at the first hit, so an
    // earlier letter wins.
    for (const char *letter = "abcdhprstuwy"; *letter && index == SEQ_INDEX_UNDEFINED; ++letter)
        index = FindSequence(model, AvSequenceLetteredId(AV_STANDIN_IDLE_KEY, *letter), 1);
    // No idle in any style: sequence index 0 is used, provided the model lists at least one id.
    if (index == SEQ_INDEX_UNDEFINED) {
        CArray<u32> ids;
        ModelEnumSequenceIds(model, &ids);
        if (!ids.Count())
            return SEQ_INDEX_UNDEFINED;
        index = 0;
    }
    ModelPlaySequence(model, (u32)index, 0);
    return index;
}
