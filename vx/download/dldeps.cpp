// The file dependency table and its resolution into fetch order.
#include "vx/download/dldeps.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"

namespace {

// Loads dependency tables into a hash of records keyed by base id, and expands lists of base ids
// into file ids, visiting dependencies before the files that need them. FileDepLoad fills
// s_fileDeps and s_depIds; FileDepResolve walks them depth first with an explicit stack and
// collects the result in a workspace the caller keeps between calls. FileDepParse reads a table
// without touching the loaded one. The shared state is used under DepLock, and records stay until
// FileDepDestroy.
constexpr unsigned_ptr DEP_TAG_FINISHED = 1;
constexpr u32 DEP_STACK_CHUNK = 64;
constexpr u32 DEP_WORKSPACE_SLOTS = 65536;

struct LookupFileDepend {
    u32 baseId;
    CHashLink hashLink;
    u32 fileId;
    u32 depCount;
    // Index into s_depIds, where this record's depCount base ids lie side by side.
    u32 depFirst;
    // Resolution pass that expanded this record; a record met again in the
    // same pass is either done or part of a cycle, and is not expanded again.
    u32 expandPass;
};

struct SortFileDepend {
    u32 baseId;
    CHashLink hashLink;
    u32 fileId;
};

CCritSect &DepLock() {
    // Never deleted, so the lock still works in static destructors at exit.
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// Under the dependency lock.
CHashDecl<LookupFileDepend, &LookupFileDepend::hashLink> s_fileDeps;
CPool s_depPool;
CArray<u32> s_depIds;
u32 s_depRecords;
u32 s_resolvePass;

u32 Word(const u8 *table, u32 index) {
    u32 value;
    memcpy(&value, table + 4 * (size_t)index, 4);
    return value;
}

// Walks the records of a table: calls visit(fileId, baseId, first dependency
// word, dependency count) for each well-formed one, in order, and returns 0
// or the error code of the first fault (records before it were visited).
template <class VISIT>
u32 TableWalk(u32 bytes, const void *table, VISIT visit) {
    const u8 *data = (const u8 *)table;
    if (bytes < 4)
        return 1;
    if (Word(data, 0))
        return 2;
    const u32 words = bytes / 4;
    u32 at = 1;
    // Leftover bytes keep the loop from ending normally: with 17 bytes words is 4, and once at
    // reaches 4 the check below returns 1. at never passes words, so the subtraction cannot wrap.
    while (at < words || (bytes & 3)) {
        if (words - at < 2)
            return 1;
        const u32 fileId = Word(data, at);
        const u32 baseId = Word(data, at + 1);
        if (!fileId)
            return 3;
        if (!baseId)
            return 4;
        u32 end = at + 2;
        while (end < words && Word(data, end))
            ++end;
        if (end >= words)
            return 5;
        // For words 0, 10, 5, 7, 8, 0, at is 1 and end is 5: visit gets (10, 5, 3, 2) and at moves
        // on to 6, the end.
        visit(fileId, baseId, at + 2, end - at - 2);
        at = end + 1;
    }
    return 0;
}

} // namespace

struct FileDepWorkspace {
    CArray<unsigned_ptr> stack{DEP_STACK_CHUNK};
    CPool pool;
    CHashDecl<SortFileDepend, &SortFileDepend::hashLink> emitted;
};

u32 FileDepLoad(u32 bytes, const void *table) {
    ASSERT(table || !bytes);
    // Check the whole table before taking anything from it, so a bad one
    // leaves the loaded table as it was.
    u32 code = TableWalk(bytes, table, [](u32, u32, u32, u32) {});
    if (code)
        return code;
    const u8 *data = (const u8 *)table;
    DepLock().Enter();
    ArrayReserve(s_depIds, bytes / 4);
    TableWalk(bytes, table, [&](u32 fileId, u32 baseId, u32 first, u32 count) {
        // Loading adds to the records already there, so the earlier one may also come from a
        // previous table; it wins until FileDepDestroy.
        if (s_fileDeps.HashFindDword(baseId, &LookupFileDepend::baseId)) {
            LogMsg(2, "FcDep: base %#x listed twice, later record %#x skipped", baseId, fileId);
            return;
        }
        auto *rec = (LookupFileDepend *)s_depPool.PoolAlloc(sizeof(LookupFileDepend),
                                                             "LookupFileDepend");
        new (rec) LookupFileDepend;
        // The resolution stack keeps its finished mark in the lowest pointer bit, so records must
        // lie at even addresses.
        ASSERT(((unsigned_ptr)rec & DEP_TAG_FINISHED) == 0);
        rec->baseId = baseId;
        rec->fileId = fileId;
        rec->depCount = count;
        // Read before the ids are appended; first counts words of this table and would not fit
        // s_depIds.
        rec->depFirst = Count(s_depIds);
        rec->expandPass = 0;
        for (u32 i = 0; i < count; ++i)
            ArrayAdd(s_depIds, Word(data, first + i));
        s_fileDeps.HashAdd(rec, HashDword(baseId));
        ++s_depRecords;
    });
    ArraySetCapacity(s_depIds, Count(s_depIds));
    DepLock().Leave();
    return 0;
}

void FileDepResolve(CArray<FileDepPair> *pairs, FileDepWorkspace **workspace, bool listedOnly) {
    ASSERT(pairs && workspace);
    if (!*workspace) {
        *workspace = new FileDepWorkspace;
        (*workspace)->emitted.HashSetSlotCount(DEP_WORKSPACE_SLOTS);
    }
    FileDepWorkspace *ws = *workspace;
    ASSERT(!Count(ws->stack) && !ws->emitted.Head());

    DepLock().Enter();
    // 0 is skipped when the counter wraps, because new records carry it as "not expanded yet".
    const u32 pass = ++s_resolvePass ? s_resolvePass : ++s_resolvePass;
    auto emit = [&](LookupFileDepend *rec) {
        if (ws->emitted.HashFindDword(rec->baseId, &SortFileDepend::baseId))
            return;
        auto *sort = (SortFileDepend *)ws->pool.PoolAlloc(sizeof(SortFileDepend), "SortFileDepend");
        new (sort) SortFileDepend;
        sort->baseId = rec->baseId;
        sort->fileId = rec->fileId;
        ws->emitted.HashAdd(sort, HashDword(rec->baseId));
    };
    // Pushed in reverse, so the first listed pair is popped first. With listedOnly the finished
    // mark sends each record straight to emit, without its dependencies.
    for (u32 i = Count(*pairs); i-- > 0;) {
        LookupFileDepend *rec =
            s_fileDeps.HashFindDword((*pairs)[i].baseId, &LookupFileDepend::baseId);
        if (rec)
            ArrayAdd(ws->stack, (unsigned_ptr)rec | (listedOnly ? DEP_TAG_FINISHED : 0));
    }
    while (Count(ws->stack)) {
        const unsigned_ptr top = Top(ws->stack);
        ArrayTruncate(ws->stack, Count(ws->stack) - 1);
        auto *rec = (LookupFileDepend *)(top & ~DEP_TAG_FINISHED);
        if ((top & DEP_TAG_FINISHED) || !rec->depCount) {
            emit(rec);
            continue;
        }
        if (rec->expandPass == pass)
            continue; // done already, or a cycle back to a record being expanded
        rec->expandPass = pass;
        // The marked record goes below its dependencies and is emitted after them. If A needs B
        // and C, which need nothing, the stack is A (marked), B, C and the order of emission is C,
        // B, A.
        ArrayAdd(ws->stack, (unsigned_ptr)rec | DEP_TAG_FINISHED);
        for (u32 d = 0; d < rec->depCount; ++d) {
            const u32 depBase = s_depIds[rec->depFirst + d];
            LookupFileDepend *dep = s_fileDeps.HashFindDword(depBase, &LookupFileDepend::baseId);
            if (!dep) {
                LogMsg(2, "FcDep (%#x, %#x:%#x)", depBase, rec->fileId, rec->baseId);
                continue;
            }
            // Expanded in this pass but not emitted means its marked entry is still on the stack,
            // so rec was reached through it. Pushing it again is harmless: the pass check drops it
            // when popped.
            if (dep->expandPass == pass && dep->depCount &&
                !ws->emitted.HashFindDword(depBase, &SortFileDepend::baseId))
                LogMsg(2, "FcDep cycle (%#x, %#x:%#x)", depBase, rec->fileId, rec->baseId);
            ArrayAdd(ws->stack, (unsigned_ptr)dep);
        }
    }
    DepLock().Leave();

    // The lock is no longer needed: the emitted entries hold copies of the ids, not pointers into
    // the table.
    ArrayTruncate(*pairs, 0);
    while (SortFileDepend *sort = ws->emitted.Head()) {
        ArrayAdd(*pairs, FileDepPair{sort->fileId, sort->baseId});
        // The destructor unlinks the entry from the hash, which is how Head() moves on; it must
        // run before the memory is freed. The drained workspace then meets the next call's
        // assertion.
        sort->~SortFileDepend();
        ws->pool.PoolFree(sort);
    }
}

void FileDepGetAll(CArray<FileDepPair> *pairs) {
    ASSERT(pairs);
    DepLock().Enter();
    for (LookupFileDepend *rec = s_fileDeps.Head(); rec; rec = s_fileDeps.Next(rec))
        ArrayAdd(*pairs, FileDepPair{rec->fileId, rec->baseId});
    DepLock().Leave();
}

void FileDepParse(u32 bytes, const void *table, CArray<FileDepPair> *pairs) {
    ASSERT(pairs && (table || !bytes));
    // Pairs read before a fault stay in the caller's array, and a base id listed twice is added
    // twice.
    const u32 code = TableWalk(bytes, table, [&](u32 fileId, u32 baseId, u32, u32) {
        ArrayAdd(*pairs, FileDepPair{fileId, baseId});
    });
    if (code)
        LogMsg(2, "FcDep2 (%u)", code);
}

void FileDepFreeWorkspace(FileDepWorkspace *workspace) {
    if (!workspace)
        return;
    while (SortFileDepend *sort = workspace->emitted.Head()) {
        sort->~SortFileDepend();
        workspace->pool.PoolFree(sort);
    }
    workspace->emitted.HashDestroy();
    delete workspace;
}

void FileDepDestroy() {
    DepLock().Enter();
    // Records are destroyed one by one, unlinking them from the hash, before the pool that holds
    // their memory goes.
    while (LookupFileDepend *rec = s_fileDeps.Head()) {
        rec->~LookupFileDepend();
        s_depPool.PoolFree(rec);
    }
    s_depPool.PoolDestroy();
    ArrayClear(s_depIds);
    s_depRecords = 0;
    DepLock().Leave();
}

u32 FileDepGetCount() {
    DepLock().Enter();
    // Records skipped as duplicates are not counted.
    const u32 count = s_depRecords;
    DepLock().Leave();
    return count;
}
