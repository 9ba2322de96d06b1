// The in-memory index of a data archive and its commit.
#include "base/rtl/exe/exearchive.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"

// ---------------------------------------------------------------------------
// Free-space trees

static int ArchiveCompareBySize(const void *a, const void *b, void *) {
    // Size decides first and offset breaks ties, so among spaces of one size the lowest in the
    // archive sorts first. ArchiveFindFit gets its tie rule from this order.
    const ArchiveSpace *x = (const ArchiveSpace *)a;
    const ArchiveSpace *y = (const ArchiveSpace *)b;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    return 0;
}

static int ArchiveCompareByOffset(const void *a, const void *b, void *) {
    // The same two fields in the other priority, which puts neighbours in the archive next to each
    // other in the tree. Both orders compare both fields, so a removal key matches just the space
    // with that exact offset and size.
    const ArchiveSpace *x = (const ArchiveSpace *)a;
    const ArchiveSpace *y = (const ArchiveSpace *)b;
    if (x->offset != y->offset)
        return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size)
        return x->size < y->size ? -1 : 1;
    return 0;
}

// Records in a tree node are numbered from 1 to m_count and children from 0 to m_count: child i -
// 1 holds what sorts before record i, child i what sorts after it. The searches below depend on
// this numbering.
static const ArchiveSpace *ArchiveNodeSpace(const BTreeNode *node, u32 index) {
    return (const ArchiveSpace *)node->m_record[index];
}

// The header entry has to sit at offset 0 and carries no checksum; ArchiveAllocSpace asserts both.
static bool IsFixedLocation(u32 mftIndex) {
    return mftIndex == INDEX_HEADER;
}

CArchive::CArchive(const ArchiveOps &ops, bool writable)
    : m_ops(ops), m_writable(writable), m_context(), m_blockSize(ARCHIVE_DEFAULT_BLOCK_SIZE), m_hashMask(0),
      m_hashUnusedList(nullptr), m_end(0), m_pendingList(&ArchiveSpaceNode::link),
      m_releasedList(&ArchiveSpaceNode::link), m_spareList(&ArchiveSpaceNode::link), m_spareCount(0),
      m_dirty(false), m_writeState(STATE_READY), m_autoCommit(true), m_commitError(0), m_readFailed(false),
      m_commitMftOffset(0), m_commitMftSize(0), m_flightError(0) {
    // Both trees hold the same set of free spaces, one ordered for finding a fit and the other for
    // finding neighbours. Their orders must be set before the first insertion.
    m_freeBySize.BTreeInit(ArchiveCompareBySize, sizeof(ArchiveSpace));
    m_freeByOffset.BTreeInit(ArchiveCompareByOffset, sizeof(ArchiveSpace));
}

CArchive::~CArchive() {
    // Clearing first moves the queued space nodes to the spare list, or frees them once that list
    // is full, so the loop after it has to come second to catch them all.
    ArchiveClearSpace();
    while (ArchiveSpaceNode *node = m_spareList.Head()) {
        m_spareList.ListUnlink(node);
        node->~ArchiveSpaceNode();
        MEM_FREE(node);
    }
    m_spareCount = 0;
    ArchiveHashFree();
}

u64 ArchiveDestroy(CArchive *archive) {
    ASSERT(archive);
    // The end is read first because the destructor resets it to 0 through ArchiveClearSpace. The
    // destructor and MEM_FREE are called separately, so the object must stand in a block of its
    // own from MEM_ALLOC.
    u64 end = archive->m_end;
    archive->~CArchive();
    MEM_FREE(archive);
    return end;
}

// Smallest free space of at least `size` bytes; of equal sizes, the lowest.
const ArchiveSpace *CArchive::ArchiveFindFit(u64 size) const {
    const ArchiveSpace *best = nullptr;
    for (const BTreeNode *node = m_freeBySize.Root(); node;) {
        // For a request of 1024 in a node with sizes 512, 2048 and 4096, i stops at 2 and 2048
        // becomes the candidate. Child 1, between 512 and 2048, may still hold a closer fit, so
        // the walk goes on down and a later hit replaces the candidate.
        u32 i = 1;
        while (i <= node->m_count && ArchiveNodeSpace(node, i)->size < size)
            ++i;
        if (i <= node->m_count)
            best = ArchiveNodeSpace(node, i);
        node = node->m_child[i - 1];
    }
    return best;
}

// Free space with the largest offset below `offset`.
const ArchiveSpace *CArchive::ArchiveFindFreeBefore(u64 offset) const {
    const ArchiveSpace *best = nullptr;
    for (const BTreeNode *node = m_freeByOffset.Root(); node;) {
        // Scans from the right, since the wanted record is the last one below `offset`. With i at
        // 0 no record here qualifies, and the walk goes on in child 0 with the candidate it
        // already has.
        u32 i = node->m_count;
        while (i >= 1 && ArchiveNodeSpace(node, i)->offset >= offset)
            --i;
        if (i >= 1)
            best = ArchiveNodeSpace(node, i);
        node = node->m_child[i];
    }
    return best;
}

// Free space with the smallest offset at or above `offset`.
const ArchiveSpace *CArchive::ArchiveFindFreeFrom(u64 offset) const {
    const ArchiveSpace *best = nullptr;
    for (const BTreeNode *node = m_freeByOffset.Root(); node;) {
        u32 i = 1;
        while (i <= node->m_count && ArchiveNodeSpace(node, i)->offset < offset)
            ++i;
        if (i <= node->m_count)
            best = ArchiveNodeSpace(node, i);
        node = node->m_child[i - 1];
    }
    return best;
}

// Each free space must be in both trees or in neither. Changing one tree alone makes the assertion
// in ArchiveRemoveFreeSpace fail later.
void CArchive::ArchiveInsertFreeSpace(const ArchiveSpace &space) {
    m_freeBySize.BTreeInsert(&space);
    m_freeByOffset.BTreeInsert(&space);
}

void CArchive::ArchiveRemoveFreeSpace(const ArchiveSpace &space) {
    ArchiveSpace key = space; // `space` may live in a tree record about to go
    bool bySize = m_freeBySize.BTreeRemove(&key);
    bool byOffset = m_freeByOffset.BTreeRemove(&key);
    ASSERT(bySize && byOffset);
}

// Takes a recycled node when there is one. Its offset and size are left from its last use, so the
// caller has to set both.
ArchiveSpaceNode *CArchive::ArchiveNewSpaceNode() {
    if (ArchiveSpaceNode *node = m_spareList.Head()) {
        ASSERT(m_spareCount);
        m_spareList.ListUnlink(node);
        --m_spareCount;
        return node;
    }
    void *block = MEM_ALLOC(sizeof(ArchiveSpaceNode), 0);
    return new (block) ArchiveSpaceNode();
}

void CArchive::ArchiveFreeSpaceNode(ArchiveSpaceNode *node) {
    // The node may be in the pending or the released list; unlinking through the node itself works
    // for either. It also moves the list head on, which is what ends the loops that call this
    // until a list is empty.
    node->link.Unlink();
    if (m_spareCount < ARCHIVE_MAX_SPARE_SPACES) {
        m_spareList.ListAddTail(node);
        ++m_spareCount;
        return;
    }
    node->~ArchiveSpaceNode();
    MEM_FREE(node);
}

// Forgets all free and queued space and sets the end to 0, as for an empty archive. MFT entries
// are not touched, so offsets they still hold no longer agree with this state.
void CArchive::ArchiveClearSpace() {
    m_freeBySize.BTreeClear();
    m_freeByOffset.BTreeClear();
    while (ArchiveSpaceNode *node = m_pendingList.Head())
        ArchiveFreeSpaceNode(node);
    while (ArchiveSpaceNode *node = m_releasedList.Head())
        ArchiveFreeSpaceNode(node);
    m_end = 0;
}

// Only queues the space: it enters the trees after a commit has completed, because the index on
// disk may still refer to it. Rounding repeats what ArchiveAllocSpace did, so with blocks of 512
// an entry of 700 bytes gives back 1024.
void CArchive::ArchiveFreeSpace(u64 offset, u64 size) {
    ASSERT(m_blockSize);
    ArchiveSpaceNode *node = ArchiveNewSpaceNode();
    node->offset = offset;
    node->size = MathNextMultiplePow2(size, m_blockSize);
    m_pendingList.ListAddTail(node);
}

// Runs when a commit has completed. Each space either lowers the end or goes into the trees,
// merged with free neighbours on both sides, so that no two free spaces touch and none reaches the
// end.
void CArchive::ArchiveReleaseFreeSpace() {
    while (ArchiveSpaceNode *curr = m_releasedList.Head()) {
        ASSERT(curr->size == MathNextMultiplePow2(curr->size, m_blockSize));
        // The values are copied before the node goes back to the spare list, where it can be
        // handed out again.
        ArchiveSpace space = {curr->offset, curr->size};
        ArchiveFreeSpaceNode(curr);

        u64 end = space.offset + space.size;
        if (end >= m_end) {
            // Space at the end is given back by lowering the end.
            m_end = space.offset;
            // With the end at 4096 and 2048 to 3072 free, releasing 3072 to 4096 lowers the end to
            // 3072 and then to 2048. One look back is enough, since free spaces do not touch each
            // other.
            const ArchiveSpace *last = ArchiveFindFreeBefore(m_end);
            if (last && last->offset + last->size == m_end) {
                ArchiveSpace f = *last;
                ArchiveRemoveFreeSpace(f);
                m_end = f.offset;
            }
            continue;
        }

        // Merges with the space that follows, then with the one before. If 1024 to 2048 and 3072
        // to 4096 are free, releasing 2048 to 3072 leaves one space at 1024 of 3072 bytes. The
        // assertions catch space that is released twice or overlaps.
        if (const ArchiveSpace *found = ArchiveFindFreeFrom(space.offset)) {
            // The found record lies inside a tree node that the removal changes, so it is copied
            // before that call.
            ArchiveSpace f1 = *found;
            ASSERT(end <= f1.offset);
            if (end == f1.offset) {
                ArchiveRemoveFreeSpace(f1);
                space.size += f1.size;
            }
        }
        if (const ArchiveSpace *found = ArchiveFindFreeBefore(space.offset)) {
            ArchiveSpace f2 = *found;
            u64 f2End = f2.offset + f2.size;
            ASSERT(f2End <= space.offset);
            if (f2End == space.offset) {
                ArchiveRemoveFreeSpace(f2);
                space.offset = f2.offset;
                space.size += f2.size;
            }
        }
        ArchiveInsertFreeSpace(space);
    }
}

// Gives an entry new space and records its size and checksum, without writing any data. The caller
// must write the bytes to the returned offset. A size of 0 takes no space and leaves offset 0.
u64 CArchive::ArchiveAllocSpace(u32 mftIndex, u32 size, u32 extraBytes, u32 crc) {
    ASSERT(mftIndex);
    ASSERT(mftIndex < m_entryArray.Count());
    ASSERT(extraBytes <= size);
    MftEntry &entry = m_entryArray[mftIndex];
    ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
    ASSERT(!IsFixedLocation(mftIndex) || !crc);

    // The old space is only queued, so the search below cannot return it. The new data therefore
    // goes elsewhere, and what the last committed index refers to stays intact.
    if (entry.alloc.size)
        ArchiveFreeSpace(entry.alloc.offset, entry.alloc.size);

    u64 offset = 0;
    if (size) {
        ASSERT(m_blockSize);
        u64 n = MathNextMultiplePow2(size, m_blockSize);
        if (const ArchiveSpace *found = ArchiveFindFit(n)) {
            ArchiveSpace fit = *found;
            ArchiveRemoveFreeSpace(fit);
            offset = fit.offset;
            // The front of the space is used and the rest stays free: taking 1024 from a space of
            // 4096 at offset 8192 leaves 3072 at 9216. The rest is a whole number of blocks,
            // because both sizes are.
            if (fit.size > n) {
                ArchiveSpace space = {fit.offset + n, fit.size - n};
                ASSERT(space.size == MathNextMultiplePow2(space.size, m_blockSize));
                ArchiveInsertFreeSpace(space);
            }
        } else {
            // Nothing free is large enough, so the archive grows by the rounded size.
            offset = m_end;
            m_end += n;
        }
    }

    entry.alloc.offset = offset;
    entry.alloc.size = size;
    entry.alloc.extraBytes = (u16)extraBytes;
    entry.alloc.crc = crc;
    // The header entry passes only if it gets offset 0, which means allocating it before anything
    // else has taken space.
    ASSERT(!IsFixedLocation(mftIndex) || !entry.alloc.offset);
    return offset;
}

// ---------------------------------------------------------------------------
// MFT entries

u32 CArchive::ArchiveAddStream(u32 firstMftIndex, u8 stream) {
    u32 count = m_entryArray.Count();
    if (firstMftIndex) {
        ASSERT(firstMftIndex >= INDEX_FIRST_FILE);
        ASSERT(firstMftIndex < count);
        const MftEntry &firstEntry = m_entryArray[firstMftIndex];
        ASSERT(firstEntry.alloc.flags & FLAG_ENTRY_USED);
        ASSERT(firstEntry.alloc.flags & FLAG_FIRST_STREAM);
        for (const MftEntry *curr = &firstEntry;;) {
            ASSERT(curr->alloc.stream != stream);
            if (!curr->alloc.nextStream)
                break;
            ASSERT(curr->alloc.nextStream < count);
            curr = &m_entryArray[curr->alloc.nextStream];
        }
    }

    u32 index;
    if (m_freeEntryArray.Count()) {
        index = m_freeEntryArray.Top();
        ArrayTruncate(m_freeEntryArray, m_freeEntryArray.Count() - 1);
    } else {
        index = m_entryArray.Count();
        ArrayPush(m_entryArray);
    }

    // References into the entry array are taken again from here on, since adding an element may
    // have moved the array.
    MftEntry &entry = m_entryArray[index];
    memset(&entry, 0, sizeof(entry));
    entry.alloc.flags = (u8)(firstMftIndex ? FLAG_ENTRY_USED : FLAG_ENTRY_USED | FLAG_FIRST_STREAM);
    entry.alloc.stream = stream;
    if (firstMftIndex) {
        MftEntry &firstEntry = m_entryArray[firstMftIndex];
        // The new entry goes in right behind the first one: adding 30 to the chain 20, 25 gives
        // 20, 30, 25. The first entry keeps its index, which is the one the directory names.
        entry.alloc.nextStream = firstEntry.alloc.nextStream;
        firstEntry.alloc.nextStream = index;
    }
    return index;
}

// Clears one entry and queues its space, without repairing a chain that leads to it. The last
// entry is cut off and others wait in m_freeEntryArray, so the indexes of remaining entries do not
// change. A listed index stays within the array, since cutting removes just an entry that was in
// use.
void CArchive::ArchiveDeleteEntry(u32 mftIndex) {
    MftEntry &entry = m_entryArray[mftIndex];
    if (entry.alloc.size)
        ArchiveFreeSpace(entry.alloc.offset, entry.alloc.size);
    memset(&entry, 0, sizeof(entry));
    if (mftIndex == m_entryArray.Count() - 1)
        ArrayTruncate(m_entryArray, mftIndex);
    else
        ArrayAdd(m_freeEntryArray, mftIndex);
}

void CArchive::ArchiveDeleteChain(u32 firstMftIndex) {
    ASSERT(firstMftIndex >= INDEX_FIRST_FILE);
    ASSERT(firstMftIndex < m_entryArray.Count());
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_ENTRY_USED);
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_FIRST_STREAM);
    for (u32 index = firstMftIndex; index;) {
        // The next index is read first because deleting the entry zeroes it. An index of 0 ends
        // the chain.
        u32 next = m_entryArray[index].alloc.nextStream;
        ArchiveDeleteEntry(index);
        index = next;
    }
}

// Follows the chain from the file's first entry. The result 0 means the file lacks this stream,
// which is unambiguous because file entries start at INDEX_FIRST_FILE.
u32 CArchive::ArchiveFindStream(u32 firstMftIndex, u8 stream) {
    ASSERT(firstMftIndex >= INDEX_FIRST_FILE);
    ASSERT(firstMftIndex < m_entryArray.Count());
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_ENTRY_USED);
    ASSERT(m_entryArray[firstMftIndex].alloc.flags & FLAG_FIRST_STREAM);
    for (u32 index = firstMftIndex; index; index = m_entryArray[index].alloc.nextStream) {
        if (m_entryArray[index].alloc.stream == stream)
            return index;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Directory and its hash

ArchiveHashNode *CArchive::ArchiveDirFind(u32 fileId) const {
    if (!m_hashBuckets.Count())
        return nullptr;
    for (ArchiveHashNode *node = m_hashBuckets[fileId & m_hashMask]; node; node = node->nextInBucket) {
        if (node->fileId == fileId)
            return node;
    }
    return nullptr;
}

// Nodes live inside the blocks, so this invalidates every node pointer, including the list heads
// in m_mftArray.
void CArchive::ArchiveHashFree() {
    for (u32 i = 0; i < m_hashBlocks.Count(); ++i)
        MEM_FREE(m_hashBlocks[i]);
    ArrayClear(m_hashBlocks);
    ArrayClear(m_hashBuckets);
    m_hashMask = 0;
    m_hashUnusedList = nullptr;
}

// Builds a bucket table to suit the directory's size and tops up the unused nodes. Existing nodes
// are relinked but not moved, so the name lists in m_mftArray stay valid.
void CArchive::ArchiveHashRebuild() {
    u32 records = m_dirArray.Count();
    u32 hashBuckets = 16;
    // The table has a power of two of buckets so that a mask can replace a division. An empty
    // directory gets 512, as 1024 is more than 0 + 512; 1000 records get 1024, as 2048 is more
    // than 1512.
    while (hashBuckets * 2 <= records + 512)
        hashBuckets *= 2;
    ASSERT(MathIsPow2(hashBuckets));

    CArray<ArchiveHashNode *> buckets;
    ArraySetCount(buckets, hashBuckets);
    memset(buckets.m_data, 0, hashBuckets * sizeof(ArchiveHashNode *));
    u32 mask = hashBuckets - 1;
    for (u32 b = 0; b < m_hashBuckets.Count(); ++b) {
        ArchiveHashNode *node = m_hashBuckets[b];
        while (node) {
            // Saved first, because relinking the node overwrites its link to the rest of the old
            // bucket.
            ArchiveHashNode *next = node->nextInBucket;
            node->nextInBucket = buckets[node->fileId & mask];
            buckets[node->fileId & mask] = node;
            node = next;
        }
    }
    m_hashBuckets = std::move(buckets);
    m_hashMask = mask;

    // The extra 256 make the node total exceed the number of directory records, so a rebuild made
    // because the unused list ran out leaves nodes on it.
    u64 wanted = MathNextMultiplePow2((u64)(records > hashBuckets ? records : hashBuckets) + 256,
                                      ARCHIVE_HASH_NODE_BLOCK);
    while ((u64)m_hashBlocks.Count() * ARCHIVE_HASH_NODE_BLOCK < wanted) {
        ArchiveHashNode *block = (ArchiveHashNode *)MEM_ALLOC(
            ARCHIVE_HASH_NODE_BLOCK * (u32)sizeof(ArchiveHashNode), MEM_FLAG_ZERO);
        ArrayAdd(m_hashBlocks, block);
        // Linking from the last node to the first makes the block's nodes come off the list in
        // ascending order.
        for (u32 i = ARCHIVE_HASH_NODE_BLOCK; i-- > 0;) {
            block[i].nextInBucket = m_hashUnusedList;
            m_hashUnusedList = &block[i];
        }
    }
}

// Makes m_mftArray reach mftIndex, with zeroed records that have no names. Growing may move the
// array, so callers take references into it afterwards.
void CArchive::ArchiveMftReserve(u32 mftIndex) {
    u32 count = m_mftArray.Count();
    if (mftIndex < count)
        return;
    ArchiveMftRecord *added = ArrayAddCount(m_mftArray, mftIndex + 1 - count);
    memset(added, 0, (mftIndex + 1 - count) * sizeof(ArchiveMftRecord));
}

void CArchive::ArchiveDirReset() {
    ArrayClear(m_dirArray);
    ArrayClear(m_dirFreeArray);
    ArrayClear(m_mftArray);
    // The old nodes must go before the rebuild, which would otherwise carry the old names into the
    // new table.
    ArchiveHashFree();
    ArchiveHashRebuild();
}

// Links a name for the record at `dirPos`; false when the id is already named.
bool CArchive::ArchiveDirInsert(u32 fileId, u32 dirPos, u32 mftIndex) {
    if (ArchiveDirFind(fileId))
        return false;
    if (!m_hashUnusedList) {
        ArchiveHashRebuild();
        ASSERT(m_hashUnusedList);
    }
    ArchiveHashNode *node = m_hashUnusedList;
    m_hashUnusedList = node->nextInBucket;

    node->fileId = fileId;
    node->dirPos = dirPos;
    node->mftIndex = mftIndex;
    // Taken after the possible rebuild above, which replaces both the bucket table and the mask.
    ArchiveHashNode *&bucket = m_hashBuckets[fileId & m_hashMask];
    node->nextInBucket = bucket;
    bucket = node;

    ArchiveMftReserve(mftIndex);
    ArchiveMftRecord &mft = m_mftArray[mftIndex];
    // The newest name becomes the head of the list. A head has a null prevInMft instead of a
    // pointer to its record, so m_mftArray can move without any node being updated.
    node->prevInMft = nullptr;
    node->nextInMft = mft.head;
    if (mft.head)
        mft.head->prevInMft = node;
    mft.head = node;
    ++mft.refCount;
    return true;
}

// Adds a directory record together with its hash node and link. The id must not be present: to
// point an existing name elsewhere, remove it first as ArchiveLinkFile does.
void CArchive::ArchiveDirAdd(u32 fileId, u32 mftIndex) {
    if (m_hashBuckets.Count()) {
        for (ArchiveHashNode *curr = m_hashBuckets[fileId & m_hashMask]; curr; curr = curr->nextInBucket)
            ASSERT(curr->fileId != fileId);
    }
    if (!m_hashUnusedList) {
        ArchiveHashRebuild();
        ASSERT(m_hashUnusedList);
    }
    u32 dirPos;
    if (m_dirFreeArray.Count()) {
        dirPos = m_dirFreeArray.Top();
        ArrayTruncate(m_dirFreeArray, m_dirFreeArray.Count() - 1);
    } else {
        dirPos = m_dirArray.Count();
        ArrayPush(m_dirArray);
    }
    m_dirArray[dirPos] = {fileId, mftIndex};
    bool added = ArchiveDirInsert(fileId, dirPos, mftIndex);
    ASSERT(added);
}

// Removes one name; returns its MFT index when that was the index's last
// name, else 0.
u32 CArchive::ArchiveDirRemove(ArchiveHashNode *node) {
    ArchiveHashNode &hash = *node;
    // Walks the links rather than the nodes, so that the first node of a bucket is unlinked in the
    // same way as a later one.
    for (ArchiveHashNode **link = &m_hashBuckets[hash.fileId & m_hashMask];; link = &(*link)->nextInBucket) {
        ASSERT(*link);
        if (*link == node) {
            *link = hash.nextInBucket;
            break;
        }
    }

    u32 dirPos = hash.dirPos;
    // Other nodes hold positions in this array, so the record is blanked instead of closing the
    // gap. Of five records, removing position 4 shortens the array, while removing position 2
    // leaves an unused record for ArchiveDirAdd to fill.
    m_dirArray[dirPos] = {FILE_ID_UNUSED, 0};
    if (dirPos == m_dirArray.Count() - 1)
        ArrayTruncate(m_dirArray, dirPos);
    else
        ArrayAdd(m_dirFreeArray, dirPos);

    u32 mftIndex = hash.mftIndex;
    ArchiveMftRecord &mft = m_mftArray[mftIndex];
    ASSERT(mft.head);
    ASSERT(mft.refCount);
    ASSERT((mft.head == &hash) == !hash.prevInMft);
    if (hash.prevInMft)
        hash.prevInMft->nextInMft = hash.nextInMft;
    else
        mft.head = hash.nextInMft;
    if (hash.nextInMft)
        hash.nextInMft->prevInMft = hash.prevInMft;
    --mft.refCount;

    // The fields have been used by now; clearing the node any earlier would lose the links and the
    // MFT index needed above.
    memset(&hash, 0, sizeof(hash));
    hash.nextInBucket = m_hashUnusedList;
    m_hashUnusedList = &hash;
    return mft.refCount ? 0 : mftIndex;
}

// Removes all names of one file, which must have at least one or the first assertion fails. The
// entries themselves stay, and deleting the chain is left to the caller.
void CArchive::ArchiveDirRemoveIndex(u32 mftIndex) {
    ArchiveMftRecord &mft = m_mftArray[mftIndex];
    u32 deleteMftIndex = 0;
    while (mft.head)
        deleteMftIndex = ArchiveDirRemove(mft.head);
    ASSERT((deleteMftIndex != 0) == !mft.refCount);
    ASSERT(!deleteMftIndex || (deleteMftIndex == mftIndex));
    ASSERT(!mft.head);
}

// Drops the temporary names an interrupted copy between archives left,
// with the files only they named. Returns how many were dropped.
u32 CArchive::ArchiveDirRemoveTemporaryIds() {
    // The ids are gathered first, because a removal unlinks and zeroes the node that a walk over
    // the buckets would be standing on.
    CArray<u32> ids;
    for (u32 b = 0; b < m_hashBuckets.Count(); ++b) {
        for (ArchiveHashNode *node = m_hashBuckets[b]; node; node = node->nextInBucket) {
            if (node->fileId & FILE_ID_TEMPORARY)
                ArrayAdd(ids, node->fileId);
        }
    }
    for (u32 i = 0; i < ids.Count(); ++i) {
        u32 deleteMftIndex = ArchiveDirRemove(ArchiveDirFind(ids[i]));
        if (deleteMftIndex)
            ArchiveDeleteChain(deleteMftIndex);
    }
    if (ids.Count())
        LogMsg(1, "Removed %u temporary file ids", ids.Count());
    return ids.Count();
}

// ---------------------------------------------------------------------------
// Files and streams

u32 CArchive::ArchiveFindFile(u32 fileId, u8 stream) {
    ASSERT(fileId != FILE_ID_UNUSED);
    ArchiveHashNode *node = ArchiveDirFind(fileId);
    return node ? ArchiveFindStream(node->mftIndex, stream) : 0;
}

u32 CArchive::ArchiveOpenStream(u32 fileId, u8 stream, u32 *size, u32 *extraBytes) {
    u32 mftIndex = ArchiveFindFile(fileId, stream);
    const MftAlloc *alloc = mftIndex ? &m_entryArray[mftIndex].alloc : nullptr;
    *size = alloc ? alloc->size : 0;
    *extraBytes = alloc ? alloc->extraBytes : 0;
    return mftIndex;
}

void CArchive::ArchiveReadStream(u32 mftIndex, void *fileBuffer, u32 *crc) {
    ASSERT(mftIndex >= INDEX_FIRST_FILE);
    const MftAlloc &alloc = m_entryArray[mftIndex].alloc;
    ASSERT(alloc.flags & FLAG_ENTRY_USED);
    ASSERT(alloc.size);
    *crc = alloc.crc;
    m_ops.readActive(m_ops.object, fileBuffer, alloc.offset, alloc.size);
}

// Replaces or creates one stream, always in newly allocated space. With automatic commits on and
// none running, the commit starts here; during a running commit the change waits for
// ArchiveCommitNotify to start the next one.
u32 CArchive::ArchiveWriteStream(u32 fileId, u8 stream, const void *bytes, u32 size, u32 extraBytes) {
    ASSERT(fileId != FILE_ID_UNUSED);
    ASSERT(m_ops.write);
    if (!m_dirty)
        ArchiveBeginModify();

    u32 mftIndex;
    if (ArchiveHashNode *node = ArchiveDirFind(fileId)) {
        // Names linked to one file share this index, so writing through one of them changes what
        // all of them read.
        u32 firstMftIndex = node->mftIndex;
        mftIndex = ArchiveFindStream(firstMftIndex, stream);
        if (!mftIndex)
            mftIndex = ArchiveAddStream(firstMftIndex, stream);
    } else {
        mftIndex = ArchiveAddStream(0, stream);
        ArchiveDirAdd(fileId, mftIndex);
    }

    u64 offset = ArchiveAllocSpace(mftIndex, size, extraBytes, CrcCompute(0, bytes, size));
    if (size)
        m_ops.write(m_ops.object, offset, bytes, size);

    if (m_writeState == STATE_READY && m_autoCommit)
        ArchiveCommit();
    return mftIndex;
}

bool CArchive::ArchiveDeleteFile(u32 fileId) {
    ASSERT(fileId != FILE_ID_UNUSED);
    ArchiveHashNode *node = ArchiveDirFind(fileId);
    if (!node)
        return false;
    ASSERT(m_ops.write);
    // The chain goes only with the last name; while other names remain, ArchiveDirRemove returns
    // 0. Up to here just memory has changed, so the modification mark can follow.
    if (u32 deleteMftIndex = ArchiveDirRemove(node))
        ArchiveDeleteChain(deleteMftIndex);
    if (!m_dirty)
        ArchiveBeginModify();
    if (m_writeState == STATE_READY && m_autoCommit)
        ArchiveCommit();
    return true;
}

bool CArchive::ArchiveLinkFile(u32 linkFileId, u32 existingFileId) {
    ASSERT(linkFileId != FILE_ID_UNUSED);
    ASSERT(existingFileId != FILE_ID_UNUSED);
    ArchiveHashNode *existing = ArchiveDirFind(existingFileId);
    if (!existing)
        return false;
    if (linkFileId == existingFileId)
        return true;
    ASSERT(m_ops.write);

    // Saved before the old link is removed. If linkFileId already names this file, its count goes
    // from 2 to 1, nothing is deleted, and the name is added again.
    u32 mftIndex = existing->mftIndex;
    if (ArchiveHashNode *link = ArchiveDirFind(linkFileId)) {
        if (u32 deleteMftIndex = ArchiveDirRemove(link))
            ArchiveDeleteChain(deleteMftIndex);
    }
    ArchiveDirAdd(linkFileId, mftIndex);

    if (!m_dirty)
        ArchiveBeginModify();
    if (m_writeState == STATE_READY && m_autoCommit)
        ArchiveCommit();
    return true;
}

bool CArchive::ArchiveGetLinkRange(u32 fileId, u32 *lowFileId, u32 *highFileId) {
    ASSERT(fileId != FILE_ID_UNUSED);
    *lowFileId = 0;
    *highFileId = 0;
    ArchiveHashNode *node = ArchiveDirFind(fileId);
    if (!node)
        return false;
    u32 mftIndex = node->mftIndex;
    ASSERT(mftIndex < m_mftArray.Count());
    const ArchiveMftRecord &mft = m_mftArray[mftIndex];
    ASSERT(mft.refCount);
    // The id asked for is in the list itself, so both start values get replaced. A file with one
    // name returns that id twice.
    u32 low = 0xFFFFFFFF, high = 0;
    for (const ArchiveHashNode *curr = mft.head; curr; curr = curr->nextInMft) {
        if (curr->fileId < low)
            low = curr->fileId;
        if (curr->fileId > high)
            high = curr->fileId;
    }
    *lowFileId = low;
    *highFileId = high;
    return true;
}

void CArchive::ArchiveListFiles(CArray<ArchiveFileListRecord> *files) {
    struct ListedFile {
        u32 lowFileId;
        u32 highFileId;
        u32 mftIndex;
    };
    CArray<ListedFile> listed;
    for (u32 b = 0; b < m_hashBuckets.Count(); ++b) {
        for (const ArchiveHashNode *scan = m_hashBuckets[b]; scan; scan = scan->nextInBucket) {
            ASSERT(scan->mftIndex < m_mftArray.Count());
            const ArchiveMftRecord &mft = m_mftArray[scan->mftIndex];
            ASSERT(mft.refCount);
            u32 low = scan->fileId, high = scan->fileId;
            for (const ArchiveHashNode *curr = mft.head; curr; curr = curr->nextInMft) {
                if (curr->fileId < low)
                    low = curr->fileId;
                if (curr->fileId > high)
                    high = curr->fileId;
            }
            // Each file has one node per name, and only the node with the highest id lists it.
            // Names 5, 9 and 12 yield a single item, from 12, with the range 5 to 12.
            if (high == scan->fileId)
                ArrayAdd(listed, ListedFile{low, high, scan->mftIndex});
        }
    }

    ArrayReserve(*files, 65536);
    for (u32 i = 0; i < listed.Count(); ++i) {
        u32 mftIndex = listed[i].mftIndex;
        ASSERT(mftIndex >= INDEX_FIRST_FILE);
        ASSERT(m_entryArray[mftIndex].alloc.flags & FLAG_FIRST_STREAM);
        // One record for each stream, all with the range of the file's names. Empty streams are
        // included.
        for (; mftIndex; mftIndex = m_entryArray[mftIndex].alloc.nextStream) {
            const MftEntry &entry = m_entryArray[mftIndex];
            ASSERT(entry.alloc.flags & FLAG_ENTRY_USED);
            ArchiveFileListRecord record = {};
            record.offset = entry.alloc.offset;
            record.bytes = entry.alloc.size + entry.alloc.extraBytes;
            record.stream = entry.alloc.stream;
            record.lowFileId = listed[i].lowFileId;
            record.highFileId = listed[i].highFileId;
            ArrayAdd(*files, record);
        }
    }
}

// ---------------------------------------------------------------------------
// Commit

void CArchive::ArchiveWriteHeader() {
    ASSERT(m_ops.write);
    m_ops.write(m_ops.object, ARCHIVE_HEADER_VOLATILE_OFFSET, &m_context.GetHeader().mftOffset,
                ARCHIVE_HEADER_VOLATILE_SIZE);
}

void CArchive::ArchiveBeginModify() {
    ASSERT(!m_dirty);
    m_dirty = true;
    // A running commit already has the mark set. Writing the header now could also name an MFT
    // that has not been flushed yet, so only m_dirty is set.
    if (m_writeState != STATE_READY)
        return;
    ArchiveHeader &header = m_context.GetHeader();
    ASSERT(!header.IsModificationInProgress());
    header.flags |= HEADER_FLAG_MODIFYING;
    ArchiveWriteHeader();
}

// Either value commits outstanding changes when no commit is running, so switching automatic
// commits off also flushes what came before. Later changes then gather until the next call here.
void CArchive::ArchiveSetAutoCommitFlag(bool on) {
    m_autoCommit = on;
    if (m_dirty && m_writeState == STATE_READY)
        ArchiveCommit();
}

void CArchive::ArchiveMarkRepair() {
    m_context.GetHeader().flags |= HEADER_FLAG_REPAIR;
    // During a commit the flag stays in memory and goes out with a later header write, for the
    // same reason as in ArchiveBeginModify.
    if (m_writeState == STATE_READY && m_ops.write)
        ArchiveWriteHeader();
}

void CArchive::ArchiveCommit() {
    ASSERT(m_dirty);
    ASSERT(m_writeState == STATE_READY);
    ASSERT(m_context.GetHeader().IsModificationInProgress());
    ASSERT(m_ops.write && m_ops.flush && m_ops.marker);

    // 1. Space freed so far becomes reusable when this commit completes.
    m_dirty = false;
    // The splice comes before the allocations below. The old directory and MFT spaces are
    // therefore queued behind it and wait for the next commit.
    m_releasedList.ListSplice(&m_pendingList, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    ArchiveHeader &header = m_context.GetHeader();
    m_commitMftOffset = header.mftOffset;
    m_commitMftSize = header.mftSize;

    // 2. Directory.
    u32 dirBytes = m_dirArray.Bytes();
    u32 dirCrc = CrcCompute(0, m_dirArray.m_data, dirBytes);
    // The directory is placed before the MFT is written, since its new offset, size and checksum
    // are part of an MFT entry.
    u64 dirOffset = ArchiveAllocSpace(INDEX_DIRECTORY, dirBytes, 0, dirCrc);
    if (dirBytes)
        m_ops.write(m_ops.object, dirOffset, m_dirArray.m_data, dirBytes);

    // 3. Descriptor.
    ASSERT(INDEX_MFT < m_entryArray.Count());
    MftEntry &descriptor = m_entryArray[INDEX_DESCRIPTOR];
    ASSERT(descriptor.descriptor.signature == SIGNATURE);
    descriptor.descriptor.sequence = ArchiveSequenceNext(descriptor.descriptor.sequence);
    descriptor.descriptor.entryCount = m_entryArray.Count();

    // 4. The MFT, in new space; its checksum skips entry 3, which the
    // allocation changes.
    u32 bytes = m_entryArray.Bytes();
    u32 checksum = ArchiveMftChecksum(m_entryArray.m_data, m_entryArray.Count());
    u64 mftOffset = ArchiveAllocSpace(INDEX_MFT, bytes, 0, checksum);
    ASSERT(bytes);
    m_ops.write(m_ops.object, mftOffset, m_entryArray.m_data, bytes);

    // 5. The header names the new MFT once it has been flushed.
    header.mftOffset = mftOffset;
    header.mftSize = bytes;
    // The state is set before the flush is requested, so that its notification finds the state it
    // belongs to.
    m_writeState = STATE_WAIT_FLUSH;
    m_flightError = 0;
    m_ops.flush(m_ops.object);
}

// A commit whose flushes failed ends without its space being released: the
// header on disk may still name the previous index, so everything that index
// uses stays untouched until a later commit completes. The changes stay
// dirty and go out with the next commit.
void CArchive::ArchiveCommitFailed(u32 error) {
    LogMsg(2, "Archive commit failed with error %u", error);
    m_commitError = error;
    m_writeState = STATE_READY;
    // The modification mark is still set in the header, which ArchiveCommit requires. The released
    // list is kept too, and the next commit adds its own queued space to it.
    m_dirty = true;
}

// Drives a commit through its two waits. Notifications that do not belong to the current state are
// ignored, so one that arrives with no commit running has no effect.
void CArchive::ArchiveCommitNotify(u32 code, u32 error) {
    switch (m_writeState) {
    case STATE_WAIT_FLUSH:
        if (code != NOTIFY_FILE_FLUSH)
            return;
        if (error) {
            // The new index may not be on disk: the header keeps naming the old one.
            ArchiveHeader &header = m_context.GetHeader();
            header.mftOffset = m_commitMftOffset;
            header.mftSize = m_commitMftSize;
            ArchiveCommitFailed(error);
            return;
        }
        ArchiveWriteHeader();
        // The header was written only after the data it names had been flushed. It now needs a
        // flush of its own, and the marker behind that flush ends the commit.
        m_writeState = STATE_WAIT_MARKER;
        m_ops.flush(m_ops.object);
        m_ops.marker(m_ops.object);
        return;

    case STATE_WAIT_MARKER:
        if (code == NOTIFY_FILE_FLUSH) {
            if (error)
                m_flightError = error;
            return;
        }
        if (code != NOTIFY_FILE_MARKER)
            return;
        if (error || m_flightError) {
            ArchiveCommitFailed(error ? error : m_flightError);
            return;
        }
        // The old index is no longer needed once the new header is flushed, so the space it alone
        // used may now be overwritten.
        ArchiveReleaseFreeSpace();
        m_writeState = STATE_READY;
        m_commitError = 0;
        // Changes made during the commit have set m_dirty again. They start another commit at
        // once, or stay marked as in progress while automatic commits are off; without any, the
        // mark is cleared.
        if (!m_dirty) {
            m_context.GetHeader().flags &= ~HEADER_FLAG_MODIFYING;
            ArchiveWriteHeader();
        } else if (m_autoCommit) {
            ArchiveCommit();
        }
        return;

    default:
        return;
    }
}
