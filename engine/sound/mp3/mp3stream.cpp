// The decoder interface and stream handling: frame search and header checks,
// side information, the main-data reservoir, and the calls the decode thread
// makes.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/mem.h"
#include "engine/sound/mp3/mp3int.h"
#include "engine/sound/mp3/mp3tables.h"

namespace {

bool s_mp3Started;

// The reservoir moves its upper half down when a frame's main data would
// reach this write position.
constexpr u32 MP3_RESERVOIR_SHIFT_AT = MP3_RESERVOIR_BYTES - 4;
constexpr u32 MP3_RESERVOIR_HALF = MP3_RESERVOIR_BYTES / 2;

// Most significant bit first over the header area's side information.
struct Mp3SideReader {
    const u8 *bytes;
    u32 pos;

    u32 Get(u32 n) {
        u32 value = 0;
        for (u32 i = 0; i < n; ++i, ++pos)
            value = value << 1 | ((bytes[pos >> 3] >> (7 - (pos & 7))) & 1);
        return value;
    }
};

// Splits a header word into its fields after the 11 sync bits.
Mp3Header Mp3ParseHeader(u32 word) {
    Mp3Header h;
    h.mpeg25 = ((word >> 20) & 1) ^ 1;
    h.version1 = (word >> 19) & 1;
    h.layer = (word >> 17) & 3;
    h.protection = (word >> 16) & 1;
    h.bitRateIndex = (word >> 12) & 15;
    h.freqIndex = (word >> 10) & 3;
    h.padding = (word >> 9) & 1;
    h.privateBit = (word >> 8) & 1;
    h.mode = (word >> 6) & 3;
    h.modeExtension = (word >> 4) & 3;
    h.copyright = (word >> 3) & 1;
    h.original = (word >> 2) & 1;
    h.emphasis = word & 3;
    return h;
}

u32 Mp3SideInfoBytes(const Mp3Header &h) {
    const bool mono = h.mode == MP3_MODE_MONO;
    if (h.version1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

// Moves the reservoir's upper half down when the frame's main data would
// reach its end, then appends the main data (zeros for bytes the input no
// longer has). Returns the write position before the append.
u32 Mp3FillReservoir(Mp3State *mp) {
    if (mp->resWrite + mp->mainBytes >= MP3_RESERVOIR_SHIFT_AT) {
        ASSERT(mp->resWrite >= MP3_RESERVOIR_HALF);
        MemMove(mp->reservoir, mp->reservoir + MP3_RESERVOIR_HALF, MP3_RESERVOIR_HALF);
        mp->resWrite -= MP3_RESERVOIR_HALF;
        mp->resBitPos -= MP3_RESERVOIR_HALF * 8;
    }
    const u32 before = mp->resWrite;
    const u32 available = mp->bytes - mp->readPos;
    const u32 copied = mp->mainBytes < available ? mp->mainBytes : available;
    MemCopy(mp->reservoir + before, mp->data + mp->readPos, copied);
    MemZero(mp->reservoir + before + copied, mp->mainBytes - copied);
    mp->readPos += copied;
    mp->resWrite = before + mp->mainBytes;
    return before;
}

} // namespace

void Mp3Startup() {
    if (s_mp3Started)
        return;
    Mp3BuildTables();
    s_mp3Started = true;
}

void Mp3FreeTables() {
    if (!s_mp3Started)
        return;
    Mp3FreeTableMemory();
    s_mp3Started = false;
}

void Mp3ReadSideInfo(Mp3State *mp) {
    Mp3SideReader r{mp->side, 0};
    const u32 channels = mp->channels;
    if (mp->header.version1) {
        mp->mainDataBegin = r.Get(9);
        r.Get(channels == 1 ? 5 : 3);
        for (u32 ch = 0; ch < channels; ++ch)
            mp->scfsi[ch] = r.Get(4);
    } else {
        mp->mainDataBegin = r.Get(8);
        r.Get(channels == 1 ? 1 : 2);
        mp->scfsi[0] = mp->scfsi[1] = 0;
    }
    for (u32 gr = 0; gr < mp->granules; ++gr) {
        for (u32 ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo &gi = mp->granule[gr][ch];
            gi.part23Length = r.Get(12);
            gi.bigValues = r.Get(9);
            gi.globalGain = r.Get(8);
            gi.scalefacCompress = r.Get(mp->header.version1 ? 4 : 9);
            gi.windowSwitching = r.Get(1);
            if (gi.windowSwitching) {
                gi.blockType = r.Get(2);
                gi.mixedBlock = r.Get(1);
                gi.tableSelect[0] = r.Get(5);
                gi.tableSelect[1] = r.Get(5);
                gi.tableSelect[2] = 0;
                for (u32 w = 0; w < 3; ++w)
                    gi.subblockGain[w] = r.Get(3);
                gi.region0Count = 0;
                gi.region1Count = 0;
            } else {
                gi.blockType = 0;
                gi.mixedBlock = 0;
                for (u32 i = 0; i < 3; ++i)
                    gi.tableSelect[i] = r.Get(5);
                gi.subblockGain[0] = gi.subblockGain[1] = gi.subblockGain[2] = 0;
                gi.region0Count = r.Get(4);
                gi.region1Count = r.Get(3);
            }
            gi.preflag = mp->header.version1 ? r.Get(1) : 0;
            gi.scalefacScale = r.Get(1);
            gi.count1Table = r.Get(1);
        }
    }
}

i32 Mp3FindFrame(Mp3State *mp, i32 start) {
    u32 pos = start >= 0 ? (u32)start : mp->readPos;
    mp->searchPos = pos;
    u32 window = 0;
    u32 read = 0;
    Mp3Header h = {};
    for (;;) {
        if (pos >= mp->bytes || read >= MP3_SEARCH_LIMIT)
            return 0;
        window = window << 8 | mp->data[pos++];
        if (++read < 4 || (window >> 21) != 0x7FF)
            continue;
        h = Mp3ParseHeader(window);
        if (h.bitRateIndex == 15 || h.freqIndex == 3 || h.layer != 1)
            continue;
        // The version code that is neither MPEG-1, MPEG-2 nor MPEG 2.5 is
        // reserved and has no sampling frequencies.
        if (h.mpeg25 && h.version1)
            continue;
        if (!mp->haveReference) {
            mp->reference = h;
            mp->haveReference = 1;
        } else if (h.version1 != mp->reference.version1 || h.mpeg25 != mp->reference.mpeg25 ||
                   h.freqIndex != mp->reference.freqIndex) {
            continue;
        }
        break;
    }

    mp->header = h;
    mp->headerBytes[0] = (u8)(window >> 24);
    mp->headerBytes[1] = (u8)(window >> 16);
    mp->headerBytes[2] = (u8)(window >> 8);
    mp->headerBytes[3] = (u8)window;
    mp->headerSize = 4;
    if (!h.protection) {
        if (mp->bytes - pos < 2)
            return 0;
        mp->crc[0] = mp->data[pos];
        mp->crc[1] = mp->data[pos + 1];
        pos += 2;
        mp->headerSize = 6;
    }
    mp->channels = h.mode == MP3_MODE_MONO ? 1 : 2;
    mp->granules = h.version1 ? 2 : 1;
    mp->sideSize = Mp3SideInfoBytes(h);
    if (mp->bytes - pos < mp->sideSize)
        return 0;
    MemCopy(mp->side, mp->data + pos, mp->sideSize);
    pos += mp->sideSize;
    mp->readPos = pos;

    mp->rateTable = Mp3GetRateTable(h.version1, h.mpeg25, h.freqIndex);
    mp->sampleRate = Mp3GetSampleRate(mp->rateTable);
    mp->bitRate = Mp3GetBitRateKbps(h.version1, h.bitRateIndex) * 1000;
    mp->frameLength = mp->bitRate * (h.version1 ? 144 : 72) / mp->sampleRate;
    const i32 main = (i32)(mp->frameLength + h.padding) - (i32)mp->sideSize - (i32)mp->headerSize;
    mp->mainBytes = main > 0 ? (u32)main : 0;
    Mp3ReadSideInfo(mp);
    return 1;
}

u32 Mp3DecodeFrame(Mp3State *mp) {
    const u32 before = Mp3FillReservoir(mp);
    // Free format brings no main data of its own: it is not supported.
    if (!mp->bitRate)
        return 0;
    const i32 bitPos = ((i32)before - (i32)mp->mainDataBegin) * 8;
    // Main data from before the stream's start (or before what the
    // reservoir still holds): the frame yields nothing.
    if (bitPos < 0)
        return 0;
    mp->resBitPos = bitPos;

    alignas(16) float xr[2][MP3_GRANULE_LINES];
    const u32 granuleSamples = MP3_GRANULE_LINES * mp->channels;
    for (u32 gr = 0; gr < mp->granules; ++gr) {
        Mp3DecodeLines(mp, gr, xr);
        Mp3SynthesizeGranule(mp, gr, xr, mp->pcm + gr * granuleSamples);
    }
    return mp->granules * granuleSamples * 2;
}

i32 Mp3Open(Mp3State *mp, const void *data, u32 bytes, WAVEFORMATEX *wfx) {
    if (!s_mp3Started)
        AssertFail("s_mp3Started", __FILE__, __LINE__);
    ASSERT(mp);
    ASSERT(data || !bytes);
    MemZero(mp, sizeof(*mp));
    mp->data = (const u8 *)data;
    mp->bytes = bytes;
    mp->nextSearch = -1;
    if (!Mp3FindFrame(mp, 0))
        return 0;
    mp->nextSearch = 0;
    if (wfx) {
        wfx->wFormatTag = WAVE_FORMAT_PCM;
        wfx->nChannels = (WORD)mp->channels;
        wfx->nSamplesPerSec = mp->sampleRate;
        wfx->nAvgBytesPerSec = mp->channels * mp->sampleRate * 2;
        wfx->nBlockAlign = (WORD)(mp->channels * 2);
        wfx->wBitsPerSample = 16;
        wfx->cbSize = 0;
    }
    return 1;
}

i32 Mp3Decode(Mp3State *mp, u8 **dstPtr, u32 *dstBytes) {
    if (!s_mp3Started)
        AssertFail("s_mp3Started", __FILE__, __LINE__);
    if (!mp)
        AssertFail("mp", __FILE__, __LINE__);
    if (!dstPtr)
        AssertFail("dstPtr", __FILE__, __LINE__);
    if (!dstBytes)
        AssertFail("dstBytes", __FILE__, __LINE__);
    mp->outStart = 0;
    mp->outEnd = 0;
    // A frame that yields no PCM is passed over: only the end of the data
    // ends the stream, so one frame without its main data does not cut off
    // the rest of a sound.
    for (;;) {
        if (!Mp3FindFrame(mp, mp->nextSearch))
            return 0;
        mp->nextSearch = -1;
        const u32 made = Mp3DecodeFrame(mp);
        if (!made)
            continue;
        mp->outEnd = made;
        if (made > *dstBytes)
            return MP3_DECODE_BUFFER_SMALL;
        MemCopy(*dstPtr, mp->pcm, made);
        *dstPtr += made;
        *dstBytes -= made;
        mp->outStart = made;
        return 1;
    }
}

u32 Mp3GetFrameBytes(u32 rate, u32 channels, u32 bytesPerSample) {
    if (!(channels == 1 || channels == 2))
        AssertFail("channels==1 || channels==2", __FILE__, __LINE__);
    if (!(bytesPerSample == 2))
        AssertFail("bytesPerSample == 2", __FILE__, __LINE__);
    return (rate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
