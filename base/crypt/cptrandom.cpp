// Secret random bytes from the operating system's generator.
#include <sys/random.h>

#include <cerrno>

#include "base/crypt/cptapi.h"
#include "base/rtl/log.h"

bool CryptRandomBytes(void *buffer, u32 bytes) {
    ASSERT(buffer || !bytes);
    u8 *out = (u8 *)buffer;
    u32 done = 0;
    while (done < bytes) {
        // Blocks only until the generator has been seeded once after boot.
        ssize_t got = getrandom(out + done, bytes - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            LogMsg(2, "CryptRandomBytes: getrandom failed [%d]", got < 0 ? errno : 0);
            return false;
        }
        done += (u32)got;
    }
    return true;
}
