// Test controls of the stand-in platform's machine description: the user's
// locale and the file version resources.
#pragma once

#include <cstdint>
#include <string>

// Replaces the locale variables as the source of the user's locale, in their
// form ("zh_HK.UTF-8", "C"); null goes back to the environment.
void PlatformUserLocaleSet(const char *locale);

// Gives a file name a version resource (the fixed file version's most and
// least significant words) whose block is `blockBytes` long (at least the
// fixed part, which is 92 bytes). Replaces an earlier one of the same name.
void PlatformFileVersionSet(const char *fileName, uint32_t versionMs, uint32_t versionLs,
                            uint32_t blockBytes);
void PlatformFileVersionsClear();

// GetVersion's answer (as the system would give it: major in the low byte,
// minor in the next, build in the high word), which RtlGetVersion then
// reports too; 0 goes back to the default.
void PlatformVersionSet(uint32_t version);

// The path the program's own file is reported at (GetModuleFileName of the
// program), in the host's form; null goes back to the real one. Lets a test
// start the client as if it lay in a folder of its own.
void PlatformProgramPathSet(const char *path);

// For the stand-ins.
// The overriding program path; false when none is set.
bool PlatformProgramPathGet(std::string *path);
// The locale text to use: the override, else the environment's; false when
// neither names one.
bool PlatformUserLocaleGet(char *dest, uint32_t bytes);
// The overriding version word, 0 when none is set.
uint32_t PlatformVersionGet();
bool PlatformFileVersionFind(const char *fileName, uint32_t *versionMs, uint32_t *versionLs,
                             uint32_t *blockBytes);
