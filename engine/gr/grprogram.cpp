// Material programs, their constant lists, and the registry of named
// material constants.
#include "engine/gr/grprogram.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

namespace {

// One registered constant; the name is stored after the record.
struct GrConstantEntry {
    CHashLink m_hashLink;
    u32 m_index;
    u32 m_registerCount;
    // Only the first byte of the name is declared; the allocation is made large enough for the
    // rest. An entry must therefore never be copied by value or created with a plain new.
    char m_name[1];
};

// The registry lives until the process ends; entries are never removed.
struct GrConstantRegistry {
    CHashDecl<GrConstantEntry, &GrConstantEntry::m_hashLink> m_table;
    u32 m_count = 0;

    // Entries are built by placement new in raw blocks, so each is destroyed and freed by hand.
    // Unlinking first lets Head() move on to the next entry.
    ~GrConstantRegistry() {
        while (GrConstantEntry *entry = m_table.Head()) {
            entry->m_hashLink.Unlink();
            entry->~GrConstantEntry();
            MEM_FREE(entry);
        }
    }
};

// The priority concerns construction order across files: these tables must exist before a static
// initialiser elsewhere registers a constant or creates a program.
GrConstantRegistry s_constants VX_INIT_PRIORITY(VX_INIT_ENGINE);
CHashDecl<CIGrConstantList, &CIGrConstantList::m_hashLink> s_constantLists VX_INIT_PRIORITY(VX_INIT_ENGINE);
CHashDecl<CIGrMaterialProgram, &CIGrMaterialProgram::m_hashLink> s_programs VX_INIT_PRIORITY(VX_INIT_ENGINE);

char *CopyName(const char *name) {
    const size_t bytes = strlen(name) + 1;
    char *copy = (char *)MEM_ALLOC(bytes, 0);
    memcpy(copy, name, bytes);
    return copy;
}

// Returns the shared list for these names, in this order; the same names in another order make
// another list. No reference is taken here, so a new list has a count of 0 until ProgramIntern
// adopts or deletes it.
CIGrConstantList *ConstantListIntern(u32 count, const char *const *names) {
    auto *list = new CIGrConstantList;
    ArraySetCountExact(list->m_names, count);
    u32 hash = HASH_BYTES_START;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i]);
        list->m_names[i] = CopyName(names[i]);
        // The hash is chained over the names without their terminators, so it does not mark where
        // one name ends. The comparison below therefore checks the count and every name.
        hash = HashBytes(names[i], (u32)strlen(names[i]), hash);
    }
    CIGrConstantList *found = s_constantLists.HashFind(hash, [&](const CIGrConstantList *other) {
        if (other->m_names.Count() != count)
            return false;
        for (u32 i = 0; i < count; ++i)
            if (StrCmp(other->m_names[i], list->m_names[i]))
                return false;
        return true;
    });
    if (found) {
        // The candidate was never given a reference or put in the table, so it is deleted
        // directly; its destructor frees the copied names.
        delete list;
        return found;
    }
    s_constantLists.HashAdd(list, hash);
    return list;
}

// Finds or makes the program for this kind and code. The constant names are not part of the key:
// when the code is already known, the existing program keeps the names it was first created with.
CIGrMaterialProgram *ProgramIntern(u32 kind, u32 size, const void *data, CIGrConstantList *constants) {
    u32 hash = HashBytes(data, size);
    hash = HashBytes(&kind, 4, hash);
    CIGrMaterialProgram *found = s_programs.HashFind(hash, [&](const CIGrMaterialProgram *other) {
        return other->m_kind == kind && other->m_code.Count() == size && !memcmp(other->m_code.m_data, data, size);
    });
    if (found) {
        // A list made only for this call goes with it.
        if (constants && !constants->m_refCount)
            delete constants;
        return found;
    }
    auto *program = new CIGrMaterialProgram;
    ArraySetCountExact(program->m_code, size);
    memcpy(program->m_code.m_data, data, size);
    program->m_kind = kind;
    program->m_constants = constants;
    // The program holds one reference to its list, which its destructor releases. Several programs
    // can share one list this way.
    if (constants)
        IGrRefAdd(constants);
    s_programs.HashAdd(program, hash);

    // Any kind other than zero selects the vertex table. The lookup above compares the exact kind,
    // though, so equal bytes with kinds 1 and 2 give two vertex programs.
    const u32 type = kind ? DDI_ID_PROGRAM_VERTEX : DDI_ID_PROGRAM_PIXEL;
    if (!(type < DDI_IDS))
        AssertFail("type < DDI_IDS", __FILE__, __LINE__);
    if (program->m_id != DDI_INVALID_ID)
        AssertFail("m_id == DDI_INVALID_ID", __FILE__, __LINE__);
    // The constructor passes DDI_IDS as a placeholder, because the kind, and with it the id table,
    // is known only here.
    if (program->m_type != DDI_IDS)
        AssertFail("m_type == DDI_IDS", __FILE__, __LINE__);
    program->m_id = (i32)IdMgrAlloc(IdMgrTable(type), program);
    program->m_type = type;
    return program;
}

// The outputs point into the program and its list, and are valid only while the program lives.
// type must be the one the id was allocated under, as pixel and vertex programs have separate
// tables.
void ProgramGet(u32 type, u32 id, u32 *bytes, const void **code, u32 *constantCount,
                const char *const **constantNames) {
    auto *program = static_cast<CIGrMaterialProgram *>(IGrIdGet(type, id));
    *bytes = program->m_code.Count();
    *code = program->m_code.m_data;
    *constantCount = program->m_constants ? program->m_constants->m_names.Count() : 0;
    *constantNames = program->m_constants ? (const char *const *)program->m_constants->m_names.m_data : nullptr;
}

bool RegisterPrograms() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->materialConstantRegister = GrMaterialConstantRegister;
    callbacks->materialConstantGetName = IGrMaterialConstantGetName;
    callbacks->pixelProgramGet = IGrPixelProgramGet;
    callbacks->vertexProgramGet = IGrVertexProgramGet;
    return true;
}

// The variable exists for its initialiser, which fills in the callbacks during static
// initialisation, without an explicit call.
const bool s_programsRegistered = RegisterPrograms();

} // namespace

// ---------------------------------------------------------------------------
// Programs

CIGrConstantList::~CIGrConstantList() {
    // The intern table holds no reference, so a dying list must take itself out, or later lookups
    // would reach freed memory.
    m_hashLink.Unlink();
    for (char *name : m_names)
        MEM_FREE(name);
}

CIGrMaterialProgram::~CIGrMaterialProgram() {
    // Leaves the intern table first, so the same code created again later gets a new program and a
    // new id.
    m_hashLink.Unlink();
    if (m_constants)
        IGrRefRelease(m_constants);
    m_constants = nullptr;
}

HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void *data, u32 constantCount,
                                           const char *const *constants) {
    if (!size)
        AssertFail("size", __FILE__, __LINE__);
    if (!data)
        AssertFail("data", __FILE__, __LINE__);
    if (!(!constantCount || constants))
        AssertFail("!constantCount || constants", __FILE__, __LINE__);
    // The list has to be interned before the program, which either adopts it or, if the code is
    // already known, discards it when nothing else uses it.
    CIGrConstantList *list = constantCount ? ConstantListIntern(constantCount, constants) : nullptr;
    CIGrMaterialProgram *program = ProgramIntern(kind, size, data, list);
    ASSERT(PropIsInteractive());
    return (HGrMaterialProgram)HandleCreate(program, "HGrMaterialProgram", GR_KEY_MATERIAL_PROGRAM, nullptr, nullptr);
}

void GrMaterialProgramRelease(HGrMaterialProgram program) {
    HandleRelease(program);
}

CIGrMaterialProgram *IGrMaterialProgramFromHandle(HGrMaterialProgram program) {
    return static_cast<CIGrMaterialProgram *>(HandleFind(program, GR_KEY_MATERIAL_PROGRAM));
}

void IGrPixelProgramGet(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                        const char *const **constantNames) {
    ProgramGet(DDI_ID_PROGRAM_PIXEL, id, bytes, code, constantCount, constantNames);
}

void IGrVertexProgramGet(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                         const char *const **constantNames) {
    ProgramGet(DDI_ID_PROGRAM_VERTEX, id, bytes, code, constantCount, constantNames);
}

// ---------------------------------------------------------------------------
// Named constants

u32 GrMaterialConstantRegister(const char *name, u32 registerCount) {
    ASSERT(name);
    GrConstantEntry *entry = s_constants.m_table.HashFind(
        StrHash(name), [&](const GrConstantEntry *other) { return !StrCmp(other->m_name, name); });
    if (entry) {
        if (entry->m_registerCount != registerCount) {
            LogMsg(2, "Constant %s already specified as %u registers not %u.", name, entry->m_registerCount,
                   registerCount);
            // The smaller count wins and the index stays the same. A name registered with 4
            // registers and then with 2 ends up with 2; asking for 4 again is logged and changes
            // nothing.
            if (registerCount < entry->m_registerCount)
                entry->m_registerCount = registerCount;
        }
        return entry->m_index;
    }
    const size_t nameBytes = strlen(name) + 1;
    // Room for the fields before the name, then the name with its terminator: "abc" needs 4 bytes
    // after the offset of m_name.
    void *block = MEM_ALLOC(offsetof(GrConstantEntry, m_name) + nameBytes, 0);
    entry = new (block) GrConstantEntry;
    memcpy(entry->m_name, name, nameBytes);
    // Indices run from 0 in order of registration. As entries are not removed, the count never
    // falls and an index is not reused.
    entry->m_index = s_constants.m_count++;
    entry->m_registerCount = registerCount;
    s_constants.m_table.HashAdd(entry, StrHash(name));
    return entry->m_index;
}

// This is a registration, not a mere lookup: an unknown name gets a new index.
u32 GrMaterialConstantGet(const char *name) {
    return GrMaterialConstantRegister(name, 1);
}

const char *IGrMaterialConstantGetName(u32 index) {
    // The table is keyed by name, so finding an index means walking all entries. The returned name
    // stays valid until the registry is destroyed.
    for (GrConstantEntry *entry = s_constants.m_table.Head(); entry; entry = s_constants.m_table.Next(entry))
        if (entry->m_index == index)
            return entry->m_name;
    return "";
}
