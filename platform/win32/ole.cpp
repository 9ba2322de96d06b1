// COM services of the stand-in platform layer.
#include "platform/win32/ole.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/win32/module.h"

namespace {

// Makes random version 4 GUIDs and registers that call as an export of the module ole32.dll.
// CoCreateGuid fills a local GUID through RandomFill, which asks getrandom first and /dev/urandom
// for the rest, then sets the version and variant bits before it writes to the caller's record.
bool RandomFill(void *dest, size_t bytes) {
    unsigned char *out = static_cast<unsigned char *>(dest);
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = getrandom(out + done, bytes - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (done == bytes)
        return true;

    // done keeps its count, so the file supplies just the bytes getrandom did not deliver.
    int file = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    while (done < bytes) {
        ssize_t got = read(file, out + done, bytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(file);
    return done == bytes;
}

const PlatformExport s_ole32Exports[] = {
    {"CoCreateGuid", 0, PlatformExportAddress(&CoCreateGuid)},
};
PlatformModule s_ole32 = {"ole32.dll", s_ole32Exports, 1, nullptr, 0};
PlatformModuleRegistrar s_ole32Registrar(&s_ole32);

} // namespace

HRESULT CoCreateGuid(GUID *guid) {
    if (!guid)
        return E_FAIL;
    GUID made;
    if (PlatformFaultHit("CoCreateGuid") || !RandomFill(&made, sizeof(made)))
        return E_FAIL;
    // The top four bits become 4 and the rest stay random: 0xABCD turns into 0x4BCD.
    made.Data3 = static_cast<WORD>((made.Data3 & 0x0FFF) | 0x4000);
    // The top two bits become 10: 0xFF turns into 0xBF.
    made.Data4[0] = static_cast<BYTE>((made.Data4[0] & 0x3F) | 0x80);
    *guid = made;
    return S_OK;
}
