// The edit box's input-method hooks while no input-method support is linked:
// each does nothing. They are weak, so the definitions of ctleditime.cpp
// take their place.
#include "engine/controls/ctledit.h"

#define CTL_EDIT_IME_DEFAULT __attribute__((weak))

CTL_EDIT_IME_DEFAULT void CtlEditImeComplete(CCtlEdit *) {}
CTL_EDIT_IME_DEFAULT void CtlEditImeTell(CCtlEdit *, bool) {}
CTL_EDIT_IME_DEFAULT void CtlEditImeSwitchOn(CCtlEdit *) {}
CTL_EDIT_IME_DEFAULT void CtlEditImeSwitchOff(CCtlEdit *, bool) {}
CTL_EDIT_IME_DEFAULT void CtlEditImeOnMessage(CCtlEdit *, const FrameMsgHdr &, void *) {}
CTL_EDIT_IME_DEFAULT void CtlEditImePlaceWindows(CCtlEdit *) {}
CTL_EDIT_IME_DEFAULT bool CtlEditImeDrawIndices(const CCtlEdit *, CtlEditDrawIndices *) {
    return false;
}
CTL_EDIT_IME_DEFAULT void CtlEditImeDefaultChildProcs(CtlEditChildProcs *) {}
