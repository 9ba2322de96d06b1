// Material programs and named material constants.
//
// A material program is shader code that a caller hands over as opaque bytes
// with the names of the constants it reads. Programs are interned by their
// bytes and kind and are renderer objects of DDI id type 8 (pixel programs)
// or 9 (vertex programs) that a back end may read through callbacks 27 and 28.
//
// Named constants give shader constants process-wide indices: a name is
// registered once with a register count and keeps its index until the
// process ends. Callers store values by index in the device's constant array.
#pragma once

#include "base/rtl/hash.h"
#include "engine/gr/grint.h"

HANDLE_DECLARE(HGrMaterialProgram);

// Program kinds.
enum : u32 {
    GR_PROGRAM_PIXEL = 0,
    GR_PROGRAM_VERTEX = 1, // any non-zero kind is a vertex program
};

// The names of the constants a program reads, in the caller's order; interned.
class CIGrConstantList : public CRefObject {
public:
    ~CIGrConstantList() override;

    CArrayExact<char *> m_names; // heap copies
    CHashLink m_hashLink;
};

class CIGrMaterialProgram : public IGrIdObject {
public:
    CIGrMaterialProgram() : IGrIdObject(DDI_IDS) {}
    ~CIGrMaterialProgram() override;

    CArrayExact<u8> m_code;
    u32 m_kind = GR_PROGRAM_PIXEL;
    CIGrConstantList *m_constants = nullptr; // one reference, or null
    CHashLink m_hashLink;
};

// A handle to the (interned) program of `size` bytes of code; constants are
// the names of the constantCount constants it reads.
HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void *data, u32 constantCount,
                                           const char *const *constants);
void GrMaterialProgramRelease(HGrMaterialProgram program);
// The program of a handle, or null for a null handle.
CIGrMaterialProgram *IGrMaterialProgramFromHandle(HGrMaterialProgram program);

// The index of a constant name, registering it with registerCount when new
// (callback 24).
u32 GrMaterialConstantRegister(const char *name, u32 registerCount);
// The same with one register.
u32 GrMaterialConstantGet(const char *name);
// The name registered with an index; "" when there is none (callback 25).
const char *IGrMaterialConstantGetName(u32 index);

// Callbacks 27 and 28: code size, code, number of constant names (0 without
// a list) and the array of names (null without a list).
void IGrPixelProgramGet(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                        const char *const **constantNames);
void IGrVertexProgramGet(u32 id, u32 *bytes, const void **code, u32 *constantCount,
                         const char *const **constantNames);
