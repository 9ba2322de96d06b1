// Stand-in of the font caches' trimming until the font caches keep pages by
// age: the call is noted in the call trace (base/rtl/calltrace.h).
#pragma once

// Releases font cache pages unused for more than five minutes.
void GrFontTrimCaches();
