// The MP3 frame writer: side information, scale factors and Huffman codes of
// Layer III, written in the standard's order with the decoder's tables.
#include "tools/mp3write/mp3write.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/sound/mp3/mp3tables.h"

namespace mp3write {

namespace {

// Bits, most significant first.
struct BitWriter {
    // Holds bits rounded up to whole bytes; the unused low bits of the last byte stay zero.
    Bytes bytes;
    u32 bits = 0;

    // Writes the low count bits of value and drops higher ones, so callers check ranges first
    // where it matters. A count of 0 writes nothing. Put(5, 3) on an empty writer leaves the
    // single byte 0xA0.
    void Put(u32 value, u32 count) {
        for (u32 i = count; i-- > 0;) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= (u8)(0x80 >> (bits % 8));
            ++bits;
        }
    }
    // Goes bit by bit because this writer may end in the middle of a byte, where the other's bytes
    // no longer line up.
    void Append(const BitWriter &other) {
        for (u32 i = 0; i < other.bits; ++i)
            Put((other.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    }
};

// Prints just the first problem and remembers that there was one. Reporting does not stop the
// work: WriteStream runs through its planning loop and then returns nothing.
struct Failure {
    bool failed = false;
    void Report(const char *what, u32 frame) {
        if (!failed)
            fprintf(stderr, "mp3write: frame %u: %s\n", frame, what);
        failed = true;
    }
};

u32 RateTable(const Frame &f) {
    return Mp3GetRateTable(f.version1, f.mpeg25, f.freqIndex);
}

// blockType counts only while windowSwitching is set; a leftover 2 without it still means a long
// block.
bool IsShort(const Channel &c) {
    return c.windowSwitching && c.blockType == 2;
}

u32 Channels(const Frame &f) {
    return f.mode == 3 ? 1 : 2;
}

u32 Granules(const Frame &f) {
    return f.version1 ? 2 : 1;
}

// Must match the bits that WriteStream puts into the side information, since the main data slot is
// what remains after it.
u32 SideBytes(const Frame &f) {
    if (f.version1)
        return Channels(f) == 1 ? 17 : 32;
    return Channels(f) == 1 ? 9 : 17;
}

// Length of the whole frame, header included. Index 0 is free format, where the caller gives the
// length. The division rounds down and no padding byte is added: 128 kbps at 44100 Hz gives 128000
// * 144 / 44100 = 417.
u32 FrameBytes(const Frame &f) {
    if (!f.bitRateIndex)
        return f.freeBytes;
    const u32 rate = Mp3GetSampleRate(RateTable(f));
    return Mp3GetBitRateKbps(f.version1, f.bitRateIndex) * 1000 * (f.version1 ? 144 : 72) / rate;
}

// A width of 0 accepts only the value 0. A value that is too wide is reported and still written,
// cut to the field, so that planning can go on.
void PutScale(BitWriter *w, u32 value, u32 bits, Failure *failure, u32 frame) {
    if (value >> bits)
        failure->Report("a scale factor wider than its field", frame);
    w->Put(value, bits);
}

// MPEG-1 scale factors; groups shared through scfsi are not written.
void WriteScales1(BitWriter *w, const Frame &f, u32 gr, u32 ch, Failure *failure, u32 frame) {
    const Channel &c = f.granule[gr][ch];
    const u32 slen1 = MP3_SLEN[0][c.scalefacCompress & 15];
    const u32 slen2 = MP3_SLEN[1][c.scalefacCompress & 15];
    // Short blocks ignore scfsi and send every group. A pure short block has 12 * 3 = 36 values; a
    // mixed one has 8 long bands and then short bands 3 to 11, 8 + 27 = 35 values.
    if (IsShort(c)) {
        u32 band = 0;
        if (c.mixedBlock) {
            for (; band < 8; ++band)
                PutScale(w, c.scaleLong[band], slen1, failure, frame);
            band = 3;
        }
        for (; band < 12; ++band)
            for (u32 win = 0; win < 3; ++win)
                PutScale(w, c.scaleShort[band][win], band < 6 ? slen1 : slen2, failure, frame);
        return;
    }
    const u32 groups[5] = {0, 6, 11, 16, 21};
    for (u32 g = 0; g < 4; ++g) {
        // Only the second granule can share. The top bit of the four belongs to group 0, so scfsi
        // 8 leaves out bands 0 to 5. The skipped values are not compared with those of the first
        // granule.
        if (gr == 1 && ((f.scfsi[ch] >> (3 - g)) & 1))
            continue;
        for (u32 band = groups[g]; band < groups[g + 1]; ++band)
            PutScale(w, c.scaleLong[band], g < 2 ? slen1 : slen2, failure, frame);
    }
}

// MPEG-2 and 2.5 scale factors: widths and counts from scalefac_compress.
void WriteScales2(BitWriter *w, const Frame &f, u32 ch, Failure *failure, u32 frame) {
    const Channel &c = f.granule[0][ch];
    const u32 sfc = c.scalefacCompress;
    // The right channel under intensity stereo splits scalefac_compress in its own way, so the
    // same number gives other widths there.
    const bool intensityRight = ch == 1 && f.mode == 1 && (f.modeExtension & 1);
    u32 slen[4] = {0, 0, 0, 0};
    u32 table = 0;
    if (!intensityRight) {
        // The range of the value picks the band count row, and its mixed-radix digits are the four
        // widths. 100 gives 100 >> 4 = 6, so 1 and 1, then 4 >> 2 = 1 and 0. 450 leaves 50, which
        // gives 2, 2, 2 and 0 with row 1.
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
        } else if (sfc < 500) {
            const u32 s = sfc - 400;
            slen[0] = (s >> 2) / 5, slen[1] = (s >> 2) % 5, slen[2] = s & 3;
            table = 1;
        } else {
            const u32 s = sfc - 500;
            slen[0] = s / 3, slen[1] = s % 3;
            table = 2;
        }
    } else {
        // The lowest bit takes no part in the widths. 200 becomes 100, which splits into 100 / 36
        // = 2, 28 / 6 = 4 and 28 % 6 = 4.
        const u32 isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = (isc % 36) % 6;
            table = 3;
        } else if (isc < 244) {
            const u32 s = isc - 180;
            slen[0] = (s % 64) >> 4, slen[1] = (s % 16) >> 2, slen[2] = s % 4;
            table = 4;
        } else {
            const u32 s = isc - 244;
            slen[0] = s / 3, slen[1] = s % 3;
            table = 5;
        }
    }
    // Column of the band count table: 0 long, 1 short, 2 mixed.
    const u32 kind = IsShort(c) ? (c.mixedBlock ? 2 : 1) : 0;
    std::vector<u32> values;
    if (kind == 0) {
        for (u32 band = 0; band < 21; ++band)
            values.push_back(c.scaleLong[band]);
    } else if (kind == 1) {
        for (u32 band = 0; band < 12; ++band)
            for (u32 win = 0; win < 3; ++win)
                values.push_back(c.scaleShort[band][win]);
    } else {
        // A mixed block has 6 long bands here, not the 8 of MPEG-1, followed by short bands 3 to
        // 11: 6 + 27 = 33 values.
        for (u32 band = 0; band < 6; ++band)
            values.push_back(c.scaleLong[band]);
        for (u32 band = 3; band < 12; ++band)
            for (u32 win = 0; win < 3; ++win)
                values.push_back(c.scaleShort[band][win]);
    }
    // Runs on across the four groups, so the table's counts cut one flat list into runs of equal
    // width. Places past the end of the list are filled with 0, which fits any width.
    u32 at = 0;
    for (u32 g = 0; g < 4; ++g)
        for (u32 i = 0; i < MP3_LSF_NR_OF_SFB[table][kind][g]; ++i, ++at)
            PutScale(w, at < values.size() ? values[at] : 0, slen[g], failure, frame);
}

// Pairs and quadruples may reach past the last line; those places read as 0.
i32 Line(const Channel &c, u32 i) {
    return i < LINES ? c.values[i] : 0;
}

// The smallest table whose values (with linbits) hold `largest`.
u32 ChooseTable(u32 largest) {
    // Each entry is the largest value and its table. Above 15, the code for 15 is an escape and
    // linbits carry the rest: 20 leaves 5, which needs 3 linbits. The choice looks only at range,
    // not at the number of bits spent. 0xFFFFFFFF means that no table fits.
    if (largest == 0)
        return 0;
    const u32 bySize[][2] = {{1, 1}, {2, 2}, {3, 5}, {5, 7}, {7, 10}, {15, 13}};
    for (const auto &entry : bySize)
        if (largest <= entry[0])
            return entry[1];
    for (u32 table = 16; table < 24; ++table)
        if (largest - 15 < (1u << Mp3GetLinbits(table)))
            return table;
    return 0xFFFFFFFF;
}

// Line numbers that split a granule: pairs up to bigEnd, cut into three regions by their exclusive
// ends in bound, then quadruples up to count1End. Nothing is written for the lines after that.
// WriteHuffman and the side information must use the same plan, or a decoder would read the codes
// with the wrong tables.
struct Regions {
    u32 bigEnd;
    u32 bound[3];
    u32 table[3];
    u32 count1End;
};

Regions PlanRegions(const Frame &f, const Channel &c, Failure *failure, u32 frame) {
    Regions r{};
    u32 lastBig = 0;
    u32 lastNonzero = 0;
    for (u32 i = 0; i < LINES; ++i) {
        if (std::abs(c.values[i]) > 1)
            lastBig = i + 1;
        if (c.values[i])
            lastNonzero = i + 1;
    }
    // A negative count asks for an automatic split; otherwise the caller's number of pairs is
    // kept, even where it is larger than needed.
    if (c.bigValues >= 0) {
        r.bigEnd = 2 * (u32)c.bigValues;
    } else {
        // Rounds up to a whole pair: 5 becomes 6, 6 stays 6.
        r.bigEnd = (lastBig + 1) & ~1u;
        // Quadruples may not run past the granule.
        if (r.bigEnd < lastNonzero && r.bigEnd + (lastNonzero - r.bigEnd + 3) / 4 * 4 > LINES)
            r.bigEnd = LINES;
    }
    // Steps in fours until the last nonzero line is covered: from 6 with lastNonzero 9 it ends at
    // 10.
    r.count1End = r.bigEnd;
    if (r.bigEnd < LINES)
        while (r.count1End < lastNonzero)
            r.count1End += 4;
    // Quadruples hold only -1, 0 and 1. The automatic split already covers larger values, so this
    // can fire only for a bigValues given by the caller.
    for (u32 i = r.bigEnd; i < LINES; ++i)
        if (std::abs(c.values[i]) > 1)
            failure->Report("a value above 1 past the big values", frame);

    const u16 *longBands = Mp3GetLongBands(RateTable(f));
    const u16 *shortBands = Mp3GetShortBands(RateTable(f));
    if (!c.windowSwitching) {
        // The counts are stored one less than the number of bands: region0Count 7 and region1Count
        // 5 end the regions at band edges 8 and 14. The clamp keeps the index on the last edge,
        // 22.
        r.bound[0] = longBands[std::min(c.region0Count + 1, 22u)];
        r.bound[1] = longBands[std::min(c.region0Count + c.region1Count + 2, 22u)];
    } else {
        // With window switching the region counts are not sent, so the first bound is fixed by
        // block type. The huge second bound is clamped below to bigEnd, which gives region 1 all
        // the rest and leaves region 2 empty.
        r.bound[0] = c.blockType == 2 && !c.mixedBlock ? 3u * shortBands[3] : longBands[8];
        r.bound[1] = 1u << 20;
    }
    r.bound[2] = r.bigEnd;
    // Clamping keeps the bounds ascending and within bigEnd, so a region may be empty but never
    // runs backwards.
    r.bound[0] = std::min(r.bound[0], r.bigEnd);
    r.bound[1] = std::max(r.bound[0], std::min(r.bound[1], r.bigEnd));
    u32 start = 0;
    for (u32 k = 0; k < 3; ++k) {
        u32 largest = 0;
        for (u32 i = start; i < r.bound[k]; ++i)
            largest = std::max(largest, (u32)std::abs(Line(c, i)));
        if (c.tableSelect[k] >= 0) {
            r.table[k] = (u32)c.tableSelect[k];
            const u32 size = Mp3GetHuffList(r.table[k]).size;
            // Largest value the given table can carry: 16 entries a side with 3 linbits reach 15 +
            // 7 = 22. A table without codes allows only zeros.
            const u32 most = size ? size - 1 + ((1u << Mp3GetLinbits(r.table[k])) - 1) : 0;
            if (largest > most)
                failure->Report("a value larger than its table holds", frame);
        } else {
            r.table[k] = ChooseTable(largest);
            if (r.table[k] == 0xFFFFFFFF)
                failure->Report("a value larger than any table holds", frame);
        }
        start = r.bound[k];
    }
    // Only two table numbers are sent for such a granule; 0 makes WriteHuffman pass over the empty
    // third region.
    if (c.windowSwitching)
        r.table[2] = 0;
    return r;
}

// One value's linbits and sign after its pair's code.
void PutValueTail(BitWriter *w, i32 value, u32 linbits) {
    const u32 magnitude = (u32)std::abs(value);
    // Exactly 15 still needs its linbits, all zero, because the code for 15 announces them. -20
    // with 3 linbits ends in 101 and then the sign bit 1. A zero has no sign bit.
    if (linbits && magnitude >= 15)
        w->Put(magnitude - 15, linbits);
    if (magnitude)
        w->Put(value < 0 ? 1 : 0, 1);
}

void WriteHuffman(BitWriter *w, const Channel &c, const Regions &r) {
    u32 i = 0;
    for (u32 k = 0; k < 3; ++k) {
        const u32 table = r.table[k];
        // Table 0 spends no bits: its lines are zero by definition, so only the position moves on.
        if (!table) {
            i = std::max(i, r.bound[k]);
            continue;
        }
        const Mp3HuffList &list = Mp3GetHuffList(table);
        const u32 linbits = Mp3GetLinbits(table);
        for (; i < r.bound[k]; i += 2) {
            const i32 x = Line(c, i);
            const i32 y = Line(c, i + 1);
            const u32 cx = std::min((u32)std::abs(x), 15u);
            const u32 cy = std::min((u32)std::abs(y), 15u);
            // Codes are stored row by row, x choosing the row: with size 16, the pair 1, 2 is at
            // 18. Signs are left out of the index and follow the code.
            const u32 index = cx * list.size + cy;
            w->Put(list.codes[index], list.lengths[index]);
            PutValueTail(w, x, linbits);
            PutValueTail(w, y, linbits);
        }
    }
    const u16 *codes = Mp3GetQuadCodes(c.count1Table);
    const u8 *lengths = Mp3GetQuadLengths(c.count1Table);
    for (i = r.bigEnd; i < r.count1End; i += 4) {
        u32 index = 0;
        // The first line of the four takes the highest bit. 1, 0, 0, -1 gives index 9, followed by
        // sign bits 0 and 1 for the nonzero lines only.
        for (u32 k = 0; k < 4; ++k)
            index |= (Line(c, i + k) ? 1u : 0u) << (3 - k);
        w->Put(codes[index], lengths[index]);
        for (u32 k = 0; k < 4; ++k)
            if (Line(c, i + k))
                w->Put(Line(c, i + k) < 0 ? 1 : 0, 1);
    }
}

// CRC-16 (polynomial 0x8005, start 0xFFFF) over the header's last two bytes
// and the side information.
u16 Crc16(const u8 *header, const Bytes &side) {
    u32 crc = 0xFFFF;
    auto feed = [&](u8 byte) {
        for (u32 i = 8; i-- > 0;) {
            const u32 bit = ((byte >> i) & 1) ^ ((crc >> 15) & 1);
            crc = (crc << 1) & 0xFFFF;
            if (bit)
                crc ^= 0x8005;
        }
    };
    feed(header[2]);
    feed(header[3]);
    for (u8 b : side)
        feed(b);
    return (u16)crc;
}

} // namespace

// Overwrites the named lines and leaves the others alone; line numbers past the granule are
// ignored.
void SetTones(Channel *channel, const std::vector<u32> &lines, i32 amplitude) {
    for (u32 line : lines)
        if (line < LINES)
            channel->values[line] = amplitude;
}

// Works in two passes, because a frame's main data may lie in the slots of earlier frames. The
// first pass codes each frame and places its main data in mainStream, which is all slots joined
// without headers; the second cuts that stream back into slots behind each header. Any failure
// gives an empty result.
Bytes WriteStream(const std::vector<Frame> &frames) {
    Failure failure;
    struct Planned {
        BitWriter side;
        BitWriter main;
        u32 mainSlot;
        u32 slotStart;
        u32 mainDataBegin;
        u32 placedAt;
    };
    std::vector<Planned> planned(frames.size());
    Bytes mainStream;
    u32 slotStart = 0;
    u32 previousEnd = 0;
    for (u32 n = 0; n < frames.size(); ++n) {
        const Frame &f = frames[n];
        Planned &p = planned[n];
        const u32 channels = Channels(f);
        const u32 granules = Granules(f);
        const u32 headerBytes = f.crc ? 6 : 4;
        const u32 frameBytes = FrameBytes(f);
        // Signed, so that a frame too small for its header and side information gets an empty slot
        // instead of a wrapped, huge one.
        const i32 slot = (i32)frameBytes - (i32)SideBytes(f) - (i32)headerBytes;
        p.mainSlot = slot > 0 ? (u32)slot : 0;
        p.slotStart = slotStart;

        u32 part23[2][2] = {};
        Regions regions[2][2];
        for (u32 gr = 0; gr < granules; ++gr) {
            for (u32 ch = 0; ch < channels; ++ch) {
                BitWriter bits;
                if (f.version1)
                    WriteScales1(&bits, f, gr, ch, &failure, n);
                else
                    WriteScales2(&bits, f, ch, &failure, n);
                regions[gr][ch] = PlanRegions(f, f.granule[gr][ch], &failure, n);
                WriteHuffman(&bits, f.granule[gr][ch], regions[gr][ch]);
                // Counts scale factors and Huffman codes together, as the side information needs
                // it.
                part23[gr][ch] = bits.bits;
                // Granules and channels follow each other without alignment; only the frame's
                // total is rounded up to bytes.
                p.main.Append(bits);
            }
        }

        // Main data goes right after the previous frame's, as far back as
        // main_data_begin reaches, unless the frame asks for its own place.
        const u32 mainBytes = (p.main.bits + 7) / 8;
        // The largest distance that fits the 9-bit or 8-bit main_data_begin field.
        const u32 reach = f.version1 ? 511 : 255;
        // With slotStart 1000 and previousEnd 400, MPEG-1 data starts at 489, 511 bytes back. As
        // long as nothing has failed, previousEnd is at most slotStart, so the subtraction below
        // does not wrap.
        u32 start = std::max(previousEnd, slotStart > reach ? slotStart - reach : 0);
        p.mainDataBegin = slotStart - start;
        if (f.mainDataBegin >= 0) {
            p.mainDataBegin = (u32)f.mainDataBegin;
            // A distance reaching before the start of the stream is still written as asked, while
            // the data goes into the frame's own slot.
            start = slotStart >= p.mainDataBegin ? slotStart - p.mainDataBegin : slotStart;
            if (slotStart >= p.mainDataBegin && start < previousEnd)
                failure.Report("main data placed over the previous frame's", n);
        }
        // Main data may begin in earlier slots but must end within its own frame's slot.
        if (start + mainBytes > slotStart + p.mainSlot)
            failure.Report("main data larger than the bit rate and the reservoir allow", n);
        p.placedAt = start;
        // Grows the stream to the end of this slot; bytes that no frame fills stay zero.
        mainStream.resize(std::max<size_t>(mainStream.size(), slotStart + p.mainSlot));
        mainStream.resize(std::max<size_t>(mainStream.size(), start + mainBytes));
        for (u32 i = 0; i < mainBytes; ++i)
            mainStream[start + i] = p.main.bytes[i];
        previousEnd = std::max(previousEnd, start + mainBytes);
        slotStart += p.mainSlot;

        // Side information in the standard's order.
        BitWriter &s = p.side;
        s.Put(p.mainDataBegin, f.version1 ? 9 : 8);
        if (f.version1) {
            // Private bits, written as zero; their number brings the side information to whole
            // bytes.
            s.Put(0, channels == 1 ? 5 : 3);
            for (u32 ch = 0; ch < channels; ++ch)
                s.Put(f.scfsi[ch], 4);
        } else {
            s.Put(0, channels == 1 ? 1 : 2);
        }
        for (u32 gr = 0; gr < granules; ++gr) {
            for (u32 ch = 0; ch < channels; ++ch) {
                const Channel &c = f.granule[gr][ch];
                const Regions &r = regions[gr][ch];
                // The length field has 12 bits, so a larger count would be cut and the decoder
                // would lose its place.
                if (part23[gr][ch] >= 4096)
                    failure.Report("a granule longer than 4095 bits", n);
                s.Put(part23[gr][ch], 12);
                s.Put(r.bigEnd / 2, 9);
                s.Put(c.globalGain, 8);
                s.Put(c.scalefacCompress, f.version1 ? 4 : 9);
                s.Put(c.windowSwitching, 1);
                // Both branches write 22 bits, which keeps the side information the same size for
                // every block type.
                if (c.windowSwitching) {
                    s.Put(c.blockType, 2);
                    s.Put(c.mixedBlock, 1);
                    s.Put(r.table[0], 5);
                    s.Put(r.table[1], 5);
                    for (u32 win = 0; win < 3; ++win)
                        s.Put(c.subblockGain[win], 3);
                } else {
                    for (u32 k = 0; k < 3; ++k)
                        s.Put(r.table[k], 5);
                    s.Put(c.region0Count, 4);
                    s.Put(c.region1Count, 3);
                }
                if (f.version1)
                    s.Put(c.preflag, 1);
                s.Put(c.scalefacScale, 1);
                s.Put(c.count1Table, 1);
            }
        }
        // The fields add up to this size: MPEG-1 stereo has 9 + 3 + 8 + 4 * 59 = 256 bits, 32
        // bytes.
        s.bytes.resize(SideBytes(f));
    }
    if (failure.failed)
        return {};
    mainStream.resize(std::max<size_t>(mainStream.size(), slotStart));

    Bytes out;
    for (u32 n = 0; n < frames.size(); ++n) {
        const Frame &f = frames[n];
        const Planned &p = planned[n];
        u8 header[4];
        header[0] = 0xFF;
        // Three sync bits, then the version, layer and protection bits. The last bit is set when
        // there is no CRC. MPEG-1 with layer code 1 and no CRC gives 0xFB.
        header[1] = (u8)(0xE0 | (f.mpeg25 ? 0 : 0x10) | (f.version1 << 3) | (f.layer << 1) | (f.crc ? 0 : 1));
        header[2] = (u8)(f.bitRateIndex << 4 | f.freqIndex << 2);
        header[3] = (u8)(f.mode << 6 | f.modeExtension << 4);
        out.insert(out.end(), header, header + 4);
        if (f.crc) {
            // Needs the finished header bytes and side information; stored high byte first.
            const u16 crc = Crc16(header, p.side.bytes);
            out.push_back((u8)(crc >> 8));
            out.push_back((u8)crc);
        }
        out.insert(out.end(), p.side.bytes.begin(), p.side.bytes.end());
        // Copies the slot's bytes, whichever frames they belong to, so a frame can carry the start
        // of a later frame's main data.
        out.insert(out.end(), mainStream.begin() + p.slotStart, mainStream.begin() + p.slotStart + p.mainSlot);
    }
    return out;
}

} // namespace mp3write
