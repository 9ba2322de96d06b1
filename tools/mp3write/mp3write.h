// The MP3 frame writer: Layer III frames from quantised lines, scale factors
// and side-information choices, with the main data packed through the bit
// reservoir. It encodes with the decoder's own code lists and band tables
// (engine/sound/mp3/mp3tables.h), so what it writes checks those tables
// against an outside decoder.
//
// It writes what an encoder seldom does (intensity stereo, mixed blocks, the
// linbits tables, quadruple table B) and streams that are broken on purpose
// (main data from before the stream, a rate change, big values beyond the
// granule, a Layer II header, free format). It chooses no quantisation: the
// caller gives the lines.
#pragma once

#include <string>
#include <vector>

#include "base/rtl/types.h"

namespace mp3write {

using Bytes = std::vector<u8>;

constexpr u32 LINES = 576;

// One granule of one channel. Lines are in coded order: by frequency in long
// blocks, by band and window in short ones.
struct Channel {
    i32 values[LINES] = {};
    u32 globalGain = 150;
    u32 scalefacCompress = 0; // 0..15 (MPEG-1) or 0..511 (MPEG-2, 2.5)
    u32 windowSwitching = 0;
    u32 blockType = 0;
    u32 mixedBlock = 0;
    u32 subblockGain[3] = {0, 0, 0};
    u32 scalefacScale = 0;
    u32 preflag = 0; // MPEG-1 only
    u32 count1Table = 0;
    u8 scaleLong[22] = {};
    u8 scaleShort[13][3] = {};
    // Table per region; -1 lets the writer take the smallest that holds the
    // region's values.
    i32 tableSelect[3] = {-1, -1, -1};
    u32 region0Count = 7;
    u32 region1Count = 7;
    // Pairs of big values; -1 takes them from the lines. More than 288 asks
    // for lines beyond the granule, which are coded as zeros.
    i32 bigValues = -1;
};

struct Frame {
    u32 version1 = 1;
    u32 mpeg25 = 0;
    u32 layer = 1;        // the header's layer code: 1 is Layer III, 2 Layer II
    u32 crc = 0;          // 1 writes the CRC field
    u32 bitRateIndex = 9; // 0 is free format, with `freeBytes` per frame
    u32 freeBytes = 0;
    u32 freqIndex = 0;
    u32 mode = 3;
    u32 modeExtension = 0;
    u32 scfsi[2] = {0, 0};
    i32 mainDataBegin = -1; // -1: where the reservoir puts the data
    Channel granule[2][2];
};

// The stream of `frames`; empty (with a line on standard error) when a
// frame's main data does not fit its bit rate and the reservoir.
Bytes WriteStream(const std::vector<Frame> &frames);

// Lines of a few tones: `amplitude` at each of `lines` (long-block order).
void SetTones(Channel *channel, const std::vector<u32> &lines, i32 amplitude);

// The writer's sample streams, which the decoder's tests and the fuzz
// corpus use; `vx-mp3write` writes them to a folder.
struct Sample {
    std::string name;
    Bytes bytes;
};
std::vector<Sample> SampleStreams();
// One sample stream by name; empty when there is none.
Bytes SampleStream(const std::string &name);

// A sound file for the client and its tests: `frames` MPEG-1 frames at
// 44100 Hz (1152 samples each) of a tone that changes from granule to
// granule with `seed`, mono or stereo, at the bit-rate index (9 is
// 128 kbit/s: 417 bytes a frame).
Bytes ToneStream(u32 frames, u32 seed, bool stereo = false, u32 bitRateIndex = 9);
// `mp3` behind the 11-byte AMP header: "AMP", then the samples to drop from
// the start of its sound and from its end (i32 each, little-endian).
Bytes AmpWrap(const Bytes &mp3, i32 lead, i32 trail);

} // namespace mp3write
