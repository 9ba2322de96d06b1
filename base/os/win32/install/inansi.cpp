// Shell execution with UTF-16 text.
#include "base/os/win32/install/inansi.h"

#include "base/os/win32/exe/errdump/ederror.h"

// Asserts the record, its verb and the UTF-16 flag, then returns the result of ShellExecuteExW
// unchanged.
BOOL InAnsiShellExecuteEx(SHELLEXECUTEINFOW *cmd) {
    ASSERT(cmd);
    ASSERT(cmd->lpVerb);
    if (!(cmd->fMask & IN_SEE_MASK_UNICODE))
        AssertFail("cmd->fMask & SEE_MASK_UNICODE", __FILE__, __LINE__);
    return ShellExecuteExW(cmd);
}
