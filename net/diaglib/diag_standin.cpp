// Stand-in of the network diagnostics.
#include "net/diaglib/diag_standin.h"

#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"

// Gives callers the log's name and a run that returns 0, using logPath only in its message.
const char16_t *DiagGetLogName() {
    return u"NetworkDiag.log";
}

int DiagLibRun(const char16_t *logPath) {
    CallTraceNote("DiagLibRun");
    LogMsg(1, u"Network diagnostics are not built yet; %s not written", logPath);
    return 0;
}
