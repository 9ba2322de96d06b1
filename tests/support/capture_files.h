// Test support for the render pass's capture files: reading one back as
// pixels, the folder beside the test program where a playback writes them,
// and removing that folder again.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/types.h"

namespace capture_test {

typedef std::vector<u32> Picture;

// The pixels of a 24-bit capture file as 0xFFRRGGBB, rows top-down; empty
// when the file is missing or not such a picture.
inline Picture ReadCapture(const std::string &path, u32 width, u32 height) {
    std::string bytes;
    if (FILE *file = fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t got;
        while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, got);
        fclose(file);
    }
    auto u32At = [&](size_t at) {
        u32 value = 0;
        memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || u32At(18) != width || (u32At(28) & 0xFFFF) != 24)
        return {};
    const i32 bottomUp = (i32)u32At(22);
    const u32 rows = (u32)(bottomUp < 0 ? -bottomUp : bottomUp);
    const size_t offset = u32At(10), stride = (width * 3 + 3) & ~3u;
    if (rows != height || bytes.size() < offset + stride * height)
        return {};
    Picture picture(width * height);
    for (u32 y = 0; y < height; ++y) {
        const u32 row = bottomUp < 0 ? y : height - 1 - y;
        const u8 *p = (const u8 *)bytes.data() + offset + row * stride;
        for (u32 x = 0; x < width; ++x, p += 3)
            picture[y * width + x] = 0xFF000000 | (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    }
    return picture;
}

// A picture as a capture file keeps it: the colour without its alpha.
inline Picture Opaque(Picture picture) {
    for (u32 &c : picture)
        c |= 0xFF000000;
    return picture;
}

// The folder of the running test program, where a playback writes its captures.
inline std::string ProgramDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string text = path;
    return text.substr(0, text.rfind('/'));
}

inline void RemoveFolder(const std::string &dir) {
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *entry = readdir(d)) {
            if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                unlink((dir + "/" + entry->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

} // namespace capture_test
