// Stand-in of the interface's start-up until the root frame and its screens
// are built: it opens no window. The frame-rate cap is applied as the
// interface will apply it, from the request and the "fps" switch (the
// frame-rate and vertical-sync preferences come with the interface). The
// life-cycle calls are noted in the call trace (base/rtl/calltrace.h);
// shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"

struct ClientLoginInfo;

constexpr u32 UI_FRAME_RATE_MAX = 400;
constexpr u32 UI_FRAME_RATE_MIN = 15;

// 1; 0 when a test asked for a failure, after asking the context to quit
// (as the interface does once it has shown why).
u32 UiStartup(const ClientLoginInfo *loginInfo);
void UiShutdown();
void UiCreateRoot();
// Request 0 is the full cap (400, lowered by the "fps" switch), any other
// request a cap of its own; the cap is kept within 15..400.
void UiSetFrameRateLimit(u32 request);

// --- Tests only ----------------------------------------------------------------
void UiStandinSetStartupResult(u32 result);
// The cap last given to the event system, 0 before the first.
u32 UiStandinGetFrameRateLimit();
