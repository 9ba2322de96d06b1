// The shadow codec (see trncodecshadow.h).
#include "engine/map/terrain/trncodecshadow.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/terrain/trnbitstore.h"

using namespace ITerrain;

namespace {

// Codes one-bit rows as bytes of run lengths and expands them again. The encoder measures runs and
// hands each to Output, which stores bytes while there is room and remembers any drop for the
// return value. The decoder carries one input position across the rows, since their coded lengths
// differ. Both restart from a clear run at each row.
struct Output {
    u8 *bytes;
    u32 capacity;
    u32 count;
    bool dropped;

    void Emit(u8 value) {
        if (count < capacity)
            bytes[count++] = value;
        else
            dropped = true;
    }
    void EmitRun(u32 length) {
        // The comparison is strict, so 254 stays one byte, while 255 becomes 255, 1 and 600
        // becomes 255, 255, 92.
        while (length > TERRAIN_SHADOW_RUN_MAX) {
            Emit(TERRAIN_SHADOW_RUN_CONTINUES);
            length -= TERRAIN_SHADOW_RUN_MAX;
        }
        Emit((u8)length);
    }
};

} // namespace

bool TerrainShadowEncode(const u8 *source, u32 bitsPerRow, u32 pitch, u32 rowCount, u32 capacity, u8 *output,
                         u32 *written) {
    ASSERT(source && output && written);
    ASSERT(bitsPerRow && (bitsPerRow + 7) / 8 <= pitch);
    Output out = {output, capacity, 0, false};
    for (u32 row = 0; row < rowCount; ++row) {
        const u8 *bits = source + row * pitch;
        BitReader reader;
        reader.Init(bits, bits + (bitsPerRow + 7) / 8);
        u32 current = reader.Read(1);
        // An empty clear run comes first, because the decoder takes the first run as clear.
        if (current)
            out.Emit(0);
        u32 run = 1;
        for (u32 i = 1; i < bitsPerRow; ++i) {
            const u32 bit = reader.Read(1);
            if (bit == current) {
                ++run;
                continue;
            }
            out.EmitRun(run);
            run = 1;
            current = bit;
        }
        if (!run)
            AssertFail("run", __FILE__, __LINE__);
        // The loop emits a run when the bit changes, so the row's last run is still pending here.
        out.EmitRun(run);
    }
    *written = out.count;
    return !out.dropped;
}

bool TerrainShadowDecode(u32 inputBytes, const u8 *input, u8 *output, u32 bitsPerRow, u32 pitch, u32 rowCount) {
    ASSERT(output);
    ASSERT(!inputBytes || input);
    ASSERT(bitsPerRow && (bitsPerRow + 7) / 8 <= pitch);
    u32 next = 0;
    for (u32 row = 0; row < rowCount; ++row) {
        u8 *bits = output + row * pitch;
        BitWriter writer;
        writer.Init(bits, bits + (bitsPerRow + 7) / 8);
        u32 value = 0;
        u32 sum = 0;
        while (next < inputBytes && sum < bitsPerRow) {
            const u8 b = input[next++];
            u32 count = b == TERRAIN_SHADOW_RUN_CONTINUES ? TERRAIN_SHADOW_RUN_MAX : b;
            sum += count;
            const u32 fill = value ? 0x7FFFFFFF : 0;
            // The fill is 31 ones, so longer runs go out in pieces: 100 bits are three writes of
            // 31 and one of 7. For the rest the shift keeps just count ones; a count of 0 shifts
            // them all out.
            for (; count > 31; count -= 31)
                writer.Write(31, fill);
            writer.Write(count, fill >> (31 - count));
            // After a continuation byte the value stays, so the next byte extends the same run.
            if (b != TERRAIN_SHADOW_RUN_CONTINUES)
                value = 1 - value;
        }
        writer.Flush();
        // Catches both a run that overshoots the row and input that ended early.
        if (sum != bitsPerRow)
            return false;
    }
    return true;
}
