// Byte hash and the out-of-line slot management of hash tables.
#include "base/rtl/hash.h"

// 256 distinct random words; hash values never leave memory, so the table
// only has to stay fixed within one build.
static const u32 s_hashTable[256] = {
    0x2EB3C21D, 0xA6F1D482, 0xBE24628F, 0x35699E30, 0x2C0D372A, 0xDD7AE0AC,
    0xD52AC9F2, 0xBFFDA1B0, 0x70BB1F5E, 0xF8E57AFC, 0x5A158795, 0x4E89B06B,
    0x227BDA24, 0x9DAC7E29, 0x1F558C17, 0xA86390B8, 0xFA16946D, 0xF11442E0,
    0x7CB5E221, 0x0CA2BAA6, 0x6794C928, 0xB0B7AB39, 0x21AA613B, 0xDBAFA592,
    0xF65DD38A, 0x84498D0B, 0x599A1351, 0x0096EAD6, 0x001A591D, 0x55CBC64C,
    0x7C8F8958, 0x2F324383, 0xA6D7814E, 0xDF61DC5A, 0xAC8B809B, 0xB32A4F50,
    0x9B8C4EE1, 0x309ADBCA, 0xD4C299AB, 0x60D5779E, 0xBD3A1D15, 0xFB5C8FCD,
    0x4EBA45CE, 0xCC19F552, 0x487C0274, 0x4DD8F853, 0x2E958DB9, 0xD66D3186,
    0x1A3962A3, 0x982346ED, 0x3C182598, 0xF098ACCE, 0xD4DD75D0, 0x958A55A8,
    0xD55D022A, 0x41F9274B, 0xE6EB69F7, 0x0D31D041, 0x9172C3A6, 0x54450CA5,
    0x97448DDF, 0xE27777C2, 0xADA7D6FC, 0xBD9AF9B0, 0x2DA1B505, 0x4101629A,
    0x7F62812C, 0x90ACD6AE, 0xDF274354, 0xA0C80640, 0x1A805FDC, 0xAD535F79,
    0x4CFE3F7B, 0xE90E5AE9, 0x70B7BC98, 0x208E32F4, 0xE58AFF37, 0x1E22595F,
    0x93C617D1, 0xDD8F8088, 0xE7A9284D, 0xD30CFE12, 0x962DCB25, 0x807D6253,
    0xE281D24C, 0x9DFB934C, 0xF54316F5, 0x7593B0A6, 0xD9C4532E, 0xB309DC5B,
    0xB3B9A9D2, 0xB646BF4E, 0x0C02CAA1, 0x50E1B628, 0x9120436B, 0x3EBFEADA,
    0x600902A2, 0xE46B402F, 0xA2B8B9FE, 0xE1EE4EBC, 0x33BD984A, 0xE105F124,
    0xE3768F59, 0x9571B125, 0x57D7736F, 0x49CC0105, 0xE7F1C167, 0x1B00E615,
    0xB2C61F24, 0xEF8E40F3, 0x2B17FDE0, 0xC1A8A261, 0x260BC5DC, 0x744EF00C,
    0x8128E2E3, 0xFEBE8C6F, 0x62EF16DC, 0x4F59FD0C, 0x5CC30B5E, 0xEC5F457F,
    0x1C175F6B, 0x96178ED2, 0xD239790A, 0x304C1444, 0xB1E4CC92, 0xD33EBA3C,
    0x117D0E0A, 0x6A07680D, 0x0F84C409, 0x696BA93F, 0xC6680424, 0xDD5D8EAB,
    0xA458E9F9, 0x23E5E637, 0xEB71CC67, 0xC9B7DEA5, 0x24C02E04, 0xC0B0031A,
    0x4F57A6BB, 0x860A886F, 0x41469669, 0x66192C0D, 0x5E595B15, 0xBE02045A,
    0x5EEC88B8, 0x874455A2, 0xE3A080E1, 0xBDBF1E86, 0x04DCBA07, 0x66EF0669,
    0x16184298, 0x3AA01A81, 0x67D7464F, 0xF887938F, 0x63ADF64E, 0x0D5BD302,
    0xA2669099, 0x1EFF85F7, 0x0F4C93FE, 0x084204DE, 0xDE4F962C, 0x5F371339,
    0xFBDE289D, 0x5C205347, 0x5BB4B5F3, 0x7E4A4F3A, 0xC52BED07, 0x9141EBE5,
    0xEF258B43, 0x48699203, 0x9A08EF57, 0xF214C504, 0x24F09A91, 0xC3668BE0,
    0x0E20BCB0, 0x76C80414, 0x3B5D04F8, 0x728A6DA9, 0xAF8B514D, 0x7FB8A0E8,
    0xE8A3116A, 0xA9CA6C20, 0x165FAB18, 0x9671137A, 0xCAE20FB8, 0x194CEBFA,
    0x71444B2F, 0xCBD1FA0C, 0x3626647B, 0x1979580F, 0xC2189903, 0x3FED547D,
    0x096EB168, 0x3EA2D9F1, 0xCD71382E, 0x03527E19, 0x044050DD, 0x152478C4,
    0x6F823E09, 0x6BE68A64, 0x373B508C, 0xE4140A50, 0xA5B53296, 0xC1F07802,
    0x0FF13E7C, 0xCE1E0F16, 0x9789544E, 0x5EE71D16, 0x084EE669, 0xD81A9FF5,
    0xE157E7F0, 0x653BAEF5, 0x898F8C0C, 0x023ABFF0, 0x47F519CB, 0x311DC08F,
    0xBA99DA60, 0x4431C9F1, 0x8791A306, 0xF8254364, 0xD07F5C4C, 0xA211311B,
    0xBBCD97C1, 0x783F2C9E, 0x1B16F906, 0x6748ACE0, 0xB99363EF, 0x98494676,
    0x9B032A24, 0x624A8BCE, 0x493D22B7, 0xD3ED51F0, 0x9326DFBA, 0x262BBBDB,
    0x10274457, 0x5A20C1E9, 0x56AF79FF, 0x929EF2F2, 0x2D9A7E7C, 0xFA554298,
    0xFD2D8A68, 0x2215A441, 0x1AC8C43C, 0x1792FCE7, 0xA286AD52, 0xB83E1F79,
    0xD96ECA19, 0xD9778E7E, 0xEA32E234, 0xA3146478, 0xD030468C, 0x092D24B2,
    0xE7E85AE5, 0x3F7D6B49, 0x7D500165, 0x91E4221F,
};

static constexpr u32 HASH_BYTES_SEED = HASH_BYTES_START;

// Mixes one byte into the hash. The top byte of the old hash and the new byte each pick a table
// word, and the sum wraps at 32 bits. From a hash of 0, a zero byte leaves 0, because the two
// equal words cancel.
static inline u32 HashStep(u32 h, u8 b) {
    return h + (s_hashTable[h >> 24] ^ s_hashTable[b] ^ (h >> 6));
}

// The running hash is the only state, so data can be hashed in pieces by passing one call's result
// as the next call's `hash`. Zero bytes return `hash` unchanged without reading `data`.
u32 HashBytes(const void *data, u32 bytes, u32 hash) {
    const u8 *p = (const u8 *)data;
    u32 h = hash;
    for (u32 i = 0; i < bytes; ++i)
        h = HashStep(h, p[i]);
    return h;
}

u32 HashDword(u32 key) {
    u32 h = HASH_BYTES_SEED;
    // Bytes go in lowest first: 0x11223344 feeds 44, 33, 22, 11. Shifting keeps this order
    // independent of how the machine stores the key.
    for (u32 i = 0; i < 4; ++i)
        h = HashStep(h, (u8)(key >> (8 * i)));
    return h;
}

u32 HashQword(u64 key) {
    u32 h = HASH_BYTES_SEED;
    // All eight bytes are mixed even when the key fits in 32 bits, so the result cannot stand in
    // for HashDword of the same number.
    for (u32 i = 0; i < 8; ++i)
        h = HashStep(h, (u8)(key >> (8 * i)));
    return h;
}

// Rebuilds the slots for a new count. m_fullList holds the nodes independently of the slots, so
// they can be unlinked and spread again, at the cost of a walk over the whole table.
void CHashBase::HashSetSlotCount(u32 count) {
    // A power of two lets a mask pick the slot: with 8 slots the mask is 7, and hash 0x2D goes to
    // slot 5. Counts 0 and 1 pass this test too, so the next one excludes them.
    ASSERT(!(count & (count - 1)));
    ASSERT(count >= 2);
    if (count == m_slotListArray.Count())
        return;

    m_slotMask = count - 1;
    // Nodes must leave the old lists before the array changes, or their links would still refer to
    // list heads that no longer exist.
    for (u32 slot = m_slotListArray.Count(); slot-- > 0;)
        m_slotListArray[slot].ListUnlinkAll();
    // The old lists are empty, so nothing needs to be carried over.
    ArrayTruncate(m_slotListArray, 0);
    ArraySetCountExact(m_slotListArray, count);

    // Slot lists run through a link inside each node, so a head needs that link's distance from
    // the start of the node: the CHashLink's offset plus the link's offset within it.
    i32 slotOffset = m_hashOffset + (i32)offsetof(CHashLink, m_linkToSlot);
    for (u32 slot = 0; slot < count; ++slot)
        new (&m_slotListArray[slot]) CListBase(slotOffset);

    for (void *node = m_fullList.Head(); node; node = m_fullList.Next(node)) {
        // The stored hash value is reused, so no key is hashed again; only the mask has changed.
        u32 slot = HashLinkOf(node)->m_hashValue & m_slotMask;
        m_slotListArray[slot].ListInsert(node, LIST_LINK_BEFORE, nullptr);
    }
}

// Takes the nodes out of the slots and the full list without deleting them here. The slot count is
// then 0, which no valid count equals, so a later HashSetSlotCount builds the slots afresh.
void CHashBase::HashDestroy() {
    for (u32 slot = m_slotListArray.Count(); slot-- > 0;)
        m_slotListArray[slot].ListUnlinkAll();
    ArrayClear(m_slotListArray);
    m_slotMask = 0;
    m_fullList.ListUnlinkAll();
}
