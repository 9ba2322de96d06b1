// Stand-ins of the model parts built later (see mdllater_standin.h).
#include "engine/model/mdllater_standin.h"

#include "base/rtl/calltrace.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlint.h"

u32 ModelStandinImpostorsBudgeted() {
    return IMdlImpostorsBudgetAsked();
}

void ModelStandinResetShell() {
    IMdlImpostorsResetForTests();
}
