// Stand-in of the character state modules not built yet.
#include "vx/char/cli/chclistate_standin.h"

#include <cstdio>

#include "base/rtl/calltrace.h"

namespace {

void Note(const char *name, u32 a) {
    char note[64];
    snprintf(note, sizeof(note), "%s %u", name, a);
    CallTraceNote(note);
}

CObserver s_observer;

} // namespace

void CObserver::FocusAgent(u32 agent) {
    Note("CObserver::FocusAgent", agent);
}

void CObserver::FocusMarker(u32 marker) {
    Note("CObserver::FocusMarker", marker);
}

CObserver *CharCliGetObserver() {
    return &s_observer;
}
