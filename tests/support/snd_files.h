// Sound files of tests on disk: written into a scratch folder and named in
// the program's form, as a sound is played by a path.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "base/os/win32/ospath.h"
#include "base/rtl/types.h"
#include "platform/win32/fileapi.h"
#include "tests/support/scratch_dir.h"

// Writes the bytes as `name` in the folder; the file's path in the program's
// form (empty when it cannot be had).
inline std::u16string SndWriteFile(const ScratchDir &dir, const char *name, const std::vector<u8> &bytes) {
    const std::string host = dir.Path() + "/" + name;
    std::ofstream(host, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
    char16_t windows[PATH_MAX_CHARS];
    char16_t full[PATH_MAX_CHARS];
    if (!PlatformPathFromHost(host.c_str(), windows, PATH_MAX_CHARS) || !PathFromString(full, windows, PATH_MAX_CHARS))
        return u"";
    return full;
}
