// Stand-in of the character client's relation rules.
#include "vx/char/cli/chclirelation_standin.h"

namespace {

u32 s_relation;

} // namespace

u32 CharCliAgentGetRelation(u32) {
    return s_relation;
}

void CharCliRelationStandinSet(u32 relation) {
    s_relation = relation;
}
