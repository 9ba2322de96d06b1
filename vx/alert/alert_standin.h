// Stand-in of the native alert windows until they are built: the text goes
// to the log (standard error), the call is noted in the call trace
// (base/rtl/calltrace.h) as "AlertShowModal" or "AlertAskYesNo", and the
// Yes/No answer is the one a test chose (Yes by default), so that a start
// without a display goes on as a player who accepted would.
#pragma once

#include "base/rtl/types.h"

// Shows the text with a link to the support page of the URL id until closed.
void AlertShowModal(const char *text, u32 urlId);
// 1 for Yes, 0 for No.
u32 AlertAskYesNo(const char *text, const char *question, u32 urlId);

// --- Tests only ----------------------------------------------------------------
void AlertStandinSetAnswer(u32 yes);
// The text of the last alert or question, empty before the first.
const char *AlertStandinGetLastText();
u32 AlertStandinGetLastUrlId();
void AlertStandinReset();
