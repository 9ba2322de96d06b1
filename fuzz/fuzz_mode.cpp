// Linked into every fuzz program: the fuzzer, not the crash report, handles
// failures there. A failed assertion aborts and a crash reaches the
// sanitizer's handler, so the fuzzer reports each with the input behind it.
// The system's own handlers are installed by an earlier initialiser (the
// shared library's, or one of a higher priority), so this one runs after.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edsignal.h"

namespace {

struct FuzzMode {
    FuzzMode() {
        ErrSetAssertAborts(true);
        ErrSignalRemove();
    }
};
FuzzMode s_fuzzMode;

} // namespace
