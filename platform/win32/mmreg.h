// Wave format record of the multimedia and sound interfaces.
#pragma once

#include "platform/win32/wintypes.h"

constexpr WORD WAVE_FORMAT_PCM = 1;

// Packed as on Windows: 18 bytes, cbSize extra bytes may follow.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is an 18-byte record");
