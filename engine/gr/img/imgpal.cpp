// Inverse colour maps of palettes and the palette alpha test.
//
// The inverse map is built cell by cell: the RGB cube is covered by 15 x 15 x
// 15 overlapping cells of 32 levels per channel, each listing the opaque
// entries inside it (or, when none, the entry nearest its centre). A colour is
// then matched only against the few candidates of its cell.
#include "engine/gr/img/imgpal.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

namespace {

constexpr u32 CELLS_PER_CHANNEL = 15;
constexpr u32 CELLS = CELLS_PER_CHANNEL * CELLS_PER_CHANNEL * CELLS_PER_CHANNEL;
constexpr u32 NODES = IMG_PAL_ENTRIES * 8 + CELLS;
constexpr u16 NODE_NONE = 0xFFFF;
constexpr u32 OPAQUE_ALPHA = 128;

struct CandidateNode {
    u16 next;
    u8 entry;
};

// Scratch of one build: squared differences, the cell lists and their nodes.
struct InverseWork {
    u32 diffSq[256][256];
    u16 cellHead[CELLS];
    CandidateNode nodes[NODES];
    u32 nodeCount;
};

u32 PalChanR(u32 c) {
    return (c >> 16) & 0xFF;
}
u32 PalChanG(u32 c) {
    return (c >> 8) & 0xFF;
}
u32 PalChanB(u32 c) {
    return c & 0xFF;
}
u32 PalChanA(u32 c) {
    return c >> 24;
}

u32 CellIndex(u32 r, u32 g, u32 b) {
    return r * CELLS_PER_CHANNEL * CELLS_PER_CHANNEL + g * CELLS_PER_CHANNEL + b;
}

// The cell whose centre 16k + 16 is nearest to v.
u32 NearestCell(u32 v) {
    i32 k = (i32)((v + 8) >> 4) - 1;
    if (k < 0)
        k = 0;
    if (k > (i32)CELLS_PER_CHANNEL - 1)
        k = CELLS_PER_CHANNEL - 1;
    return (u32)k;
}

// The one or two cells that hold v: v / 16 - 1 and v / 16 within 0..14.
u32 HoldingCells(u32 v, u32 cells[2]) {
    u32 count = 0;
    u32 k = v / 16;
    if (k >= 1 && k - 1 < CELLS_PER_CHANNEL)
        cells[count++] = k - 1;
    if (k < CELLS_PER_CHANNEL)
        cells[count++] = k;
    return count;
}

void PushCandidate(InverseWork *work, u32 cell, u32 entry) {
    ASSERT(work->nodeCount < NODES);
    CandidateNode &node = work->nodes[work->nodeCount];
    node.entry = (u8)entry;
    node.next = work->cellHead[cell];
    work->cellHead[cell] = (u16)work->nodeCount++;
}

u32 DistanceSq(const InverseWork &work, u32 r, u32 g, u32 b, u32 colour) {
    return work.diffSq[r][PalChanR(colour)] + work.diffSq[g][PalChanG(colour)] + work.diffSq[b][PalChanB(colour)];
}

} // namespace

u8 *ImgPalBuildInverse(const u32 *palette) {
    ASSERT(palette);
    u8 *inverse = (u8 *)MEM_ALLOC(IMG_PAL_INVERSE_BYTES, 0);
    InverseWork *work = (InverseWork *)MEM_ALLOC(sizeof(InverseWork), 0);

    for (u32 a = 0; a < 256; ++a) {
        for (u32 b = 0; b < 256; ++b)
            work->diffSq[a][b] = (a - b) * (a - b);
    }
    for (u32 c = 0; c < CELLS; ++c)
        work->cellHead[c] = NODE_NONE;
    work->nodeCount = 0;

    // Every opaque entry goes to the front of each cell that holds it.
    bool anyOpaque = false;
    for (u32 entry = 0; entry < IMG_PAL_ENTRIES; ++entry) {
        u32 colour = palette[entry];
        if (PalChanA(colour) < OPAQUE_ALPHA)
            continue;
        anyOpaque = true;
        u32 rc[2], gc[2], bc[2];
        u32 rn = HoldingCells(PalChanR(colour), rc);
        u32 gn = HoldingCells(PalChanG(colour), gc);
        u32 bn = HoldingCells(PalChanB(colour), bc);
        for (u32 i = 0; i < rn; ++i) {
            for (u32 j = 0; j < gn; ++j) {
                for (u32 k = 0; k < bn; ++k)
                    PushCandidate(work, CellIndex(rc[i], gc[j], bc[k]), entry);
            }
        }
    }

    // The most transparent entry: lowest alpha, lowest index among equals.
    u32 transparent = 0;
    for (u32 entry = 1; entry < IMG_PAL_ENTRIES; ++entry) {
        if (PalChanA(palette[entry]) < PalChanA(palette[transparent]))
            transparent = entry;
    }
    inverse[IMG_PAL_TRANSPARENT] = (u8)transparent;

    if (!anyOpaque) {
        // No entry may stand for a colour: every colour gets the transparent one.
        for (u32 i = 0; i < IMG_PAL_TRANSPARENT; ++i)
            inverse[i] = (u8)transparent;
        MEM_FREE(work);
        return inverse;
    }

    // An empty cell gets the single entry nearest its centre (ties to the
    // higher index).
    for (u32 r = 0; r < CELLS_PER_CHANNEL; ++r) {
        for (u32 g = 0; g < CELLS_PER_CHANNEL; ++g) {
            for (u32 b = 0; b < CELLS_PER_CHANNEL; ++b) {
                u32 cell = CellIndex(r, g, b);
                if (work->cellHead[cell] != NODE_NONE)
                    continue;
                u32 best = 0, bestDist = 0xFFFFFFFF;
                for (u32 entry = 0; entry < IMG_PAL_ENTRIES; ++entry) {
                    if (PalChanA(palette[entry]) < OPAQUE_ALPHA)
                        continue;
                    u32 d = DistanceSq(*work, 16 * r + 16, 16 * g + 16, 16 * b + 16, palette[entry]);
                    if (d <= bestDist) {
                        bestDist = d;
                        best = entry;
                    }
                }
                PushCandidate(work, cell, best);
            }
        }
    }

    // Each RGB 565 colour takes the nearest candidate of its cell (ties to
    // the lower index).
    for (u32 i = 0; i < IMG_PAL_TRANSPARENT; ++i) {
        u32 r5 = i >> 11, g6 = (i >> 5) & 0x3F, b5 = i & 0x1F;
        u32 r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
        u32 cell = CellIndex(NearestCell(r), NearestCell(g), NearestCell(b));
        u32 best = IMG_PAL_ENTRIES, bestDist = 0xFFFFFFFF;
        for (u16 n = work->cellHead[cell]; n != NODE_NONE; n = work->nodes[n].next) {
            u32 entry = work->nodes[n].entry;
            u32 d = DistanceSq(*work, r, g, b, palette[entry]);
            if (d < bestDist || (d == bestDist && entry < best)) {
                bestDist = d;
                best = entry;
            }
        }
        inverse[i] = (u8)best;
    }

    MEM_FREE(work);
    return inverse;
}

void ImgPalFreeInverse(u8 *inverse) {
    ASSERT(inverse);
    MEM_FREE(inverse);
}

u32 ImgPalHasAlpha(const u32 *palette) {
    for (u32 entry = 0; entry < IMG_PAL_ENTRIES; ++entry) {
        if (PalChanA(palette[entry]) != 255)
            return 1;
    }
    return 0;
}
