// The MP3 decoder: MPEG audio Layer III streams (MPEG-1, MPEG-2 and MPEG 2.5
// sampling rates, one or two channels), held whole in memory, decoded into
// interleaved 16-bit PCM one frame per call. The decode thread is its only
// user; it keeps one Mp3State per stream.
//
// Frames are found by their sync word within 4096 bytes of where the last
// one ended; every frame must have the first frame's version and sampling
// frequency. Main data may reach back into earlier frames through an
// 8192-byte reservoir. A frame decodes without any allocation.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/mmreg.h"

constexpr u32 MP3_RESERVOIR_BYTES = 8192;
constexpr u32 MP3_SEARCH_LIMIT = 4096;
constexpr u32 MP3_FRAME_PCM_MAX = 1152 * 2 * 2; // bytes of one frame's PCM at most
constexpr u32 MP3_GRANULE_LINES = 576;

// Results of Mp3Decode besides 0 and 1.
constexpr i32 MP3_DECODE_BUFFER_SMALL = -2;

// Side information of one granule of one channel.
struct Mp3GranuleInfo {
    u32 part23Length;
    u32 bigValues;
    u32 globalGain;
    u32 scalefacCompress;
    u32 windowSwitching;
    u32 blockType;
    u32 mixedBlock;
    u32 tableSelect[3];
    u32 subblockGain[3];
    u32 region0Count;
    u32 region1Count;
    u32 preflag;
    u32 scalefacScale;
    u32 count1Table;
};

// Scale factors of one granule of one channel: long bands and short bands by
// window.
struct Mp3ScaleFactors {
    u8 l[22];
    u8 s[13][3];
};

// The fields of a frame header.
struct Mp3Header {
    u32 version1; // 1 for MPEG-1
    u32 mpeg25;
    u32 layer;    // the header's code: 1 is Layer III
    u32 protection;
    u32 bitRateIndex;
    u32 freqIndex;
    u32 padding;
    u32 privateBit;
    u32 mode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    u32 modeExtension;
    u32 copyright;
    u32 original;
    u32 emphasis;
};

// Stereo modes and mode-extension bits.
enum : u32 {
    MP3_MODE_STEREO = 0,
    MP3_MODE_JOINT = 1,
    MP3_MODE_DUAL = 2,
    MP3_MODE_MONO = 3,
    MP3_EXT_INTENSITY = 0x1,
    MP3_EXT_MID_SIDE = 0x2,
};

// The decoder state of one stream, owned by the caller; Mp3Open clears it.
struct Mp3State {
    // Synthesis: per channel the matrixed values of the last 16 time slots,
    // by value (64, of which 0..15 and 32..48 are used) and then slot, oldest
    // first; the hybrid filter bank's overlap.
    alignas(16) float synth[2][64][16];
    alignas(16) float overlap[2][32][18];

    // Input and frame search.
    const u8 *data;
    u32 bytes;
    u32 readPos;   // next byte the search or the main data reads
    u32 searchPos; // where the current frame's search started
    i32 nextSearch; // where the next search starts; -1: at readPos

    // Main-data reservoir: bytes, their count, and the bit read position.
    u8 reservoir[MP3_RESERVOIR_BYTES];
    u32 resWrite;
    i32 resBitPos;

    // The current frame's header bytes, CRC and side information.
    u8 headerBytes[4];
    u8 crc[2];
    u8 side[32];
    u32 headerSize; // 4, or 6 with the CRC
    u32 sideSize;

    // One frame's PCM and the part not yet handed out.
    alignas(16) i16 pcm[MP3_FRAME_PCM_MAX / 2];
    u32 outStart; // bytes
    u32 outEnd;

    Mp3Header header;
    u32 haveReference;
    Mp3Header reference;

    // The current frame's side information and scale factors.
    u32 mainDataBegin;
    u32 scfsi[2];
    Mp3GranuleInfo granule[2][2]; // [granule][channel]
    Mp3ScaleFactors scale[2][2];

    u32 bitRate;    // bits per second; 0 in free format
    u32 sampleRate; // Hz
    u32 rateTable;  // index of the sampling frequency's tables
    u32 frameLength; // bytes without padding
    u32 mainBytes;   // main-data bytes of the frame
    u32 channels;
    u32 granules;
    u32 decodedLines[2]; // of the last granule, per channel
};

// Builds the process-wide tables the first time; later calls return at once.
void Mp3Startup();
// Frees the process-wide tables at program exit.
void Mp3FreeTables();

// Attaches `data` (kept by the caller while the state is used) and finds the
// first valid frame. 0 when there is none; otherwise 1, and `wfx`, when given,
// receives the PCM format of the stream.
i32 Mp3Open(Mp3State *mp, const void *data, u32 bytes, WAVEFORMATEX *wfx);
// Decodes the next frame that yields PCM into *dstPtr, advancing *dstPtr and
// lowering *dstBytes by the bytes written: 1 when PCM was written; 0 at the
// end of the data; MP3_DECODE_BUFFER_SMALL when the frame's PCM is larger
// than *dstBytes (its PCM is then lost). Frames that yield nothing (main data
// from before the stream, free format) are passed over.
i32 Mp3Decode(Mp3State *mp, u8 **dstPtr, u32 *dstBytes);
// PCM bytes of one frame at `rate` with `channels` (1 or 2) and
// `bytesPerSample` (2).
u32 Mp3GetFrameBytes(u32 rate, u32 channels, u32 bytesPerSample);
