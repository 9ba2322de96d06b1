// Stand-in of the native alert windows (see alert_standin.h).
#include "vx/alert/alert_standin.h"

#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"

namespace {

// Both alert calls note themselves in the call trace, store their text and URL id through Keep and
// print to standard error; the question then returns s_answer, which holds until it is set again
// or reset.
u32 s_answer = 1;
char s_lastText[512];
u32 s_lastUrlId;

void Keep(const char *text, u32 urlId) {
    // Longer text is cut to 511 characters plus the terminator, and null is kept as an empty
    // string.
    std::snprintf(s_lastText, sizeof(s_lastText), "%s", text ? text : "");
    s_lastUrlId = urlId;
}

} // namespace

void AlertShowModal(const char *text, u32 urlId) {
    CallTraceNote("AlertShowModal");
    Keep(text, urlId);
    std::fprintf(stderr, "Kestrane: %s\n", s_lastText);
}

u32 AlertAskYesNo(const char *text, const char *question, u32 urlId) {
    CallTraceNote("AlertAskYesNo");
    Keep(text, urlId);
    std::fprintf(stderr, "Kestrane: %s %s (%s)\n", s_lastText, question ? question : "", s_answer ? "yes" : "no");
    return s_answer;
}

void AlertStandinSetAnswer(u32 yes) {
    s_answer = yes;
}

const char *AlertStandinGetLastText() {
    // Points into the static buffer, so the next alert or a reset changes what the caller sees.
    return s_lastText;
}

u32 AlertStandinGetLastUrlId() {
    return s_lastUrlId;
}

void AlertStandinReset() {
    s_answer = 1;
    s_lastText[0] = 0;
    s_lastUrlId = 0;
}
