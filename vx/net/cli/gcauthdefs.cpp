// The authentication protocol's definitions.
#include "vx/net/cli/gcauthdefs.h"

#include "net/msg/msgdef.h"

namespace {

// Describes each authentication message as an array of u32 codes, the id first and then one code
// per field, and gathers the arrays into one table per direction. GcAuthRegister copies the rows
// into the channel's send and receive tables and picks a handler by each row's first word. To add
// a message, write its DEF and put its ROW into the table for its direction; the counts follow by
// themselves. A sender's words must match the field codes in number and order.
constexpr u32 U8 = MSG_U8;
constexpr u32 U16 = MSG_U16;
constexpr u32 U32 = MSG_U32;
constexpr u32 B8 = MSG_BLOB(8);
constexpr u32 B12 = MSG_BLOB(12);
constexpr u32 B16 = MSG_BLOB(16);
constexpr u32 ADDR = MSG_BLOB(24);
constexpr u32 D20 = MSG_DIGEST(20);
// Being constexpr, it can stand inside the definitions and still leave them constant data, ready
// before any code runs.
constexpr u32 S(u32 chars) {
    return MSG_STRING(chars);
}
// A block of at most n bytes (count word then block word).
#define V(n) MSG_VAR_COUNT(0, n), MSG_VAR_BLOB
// A block of at most n 32-bit values.
#define V4(n) MSG_VAR_COUNT(2, n), MSG_VAR_BLOB

// The arrays have static storage, so the pointers that the rows keep to them stay valid for the
// whole run.
#define DEF(name, ...) const u32 name[] = {__VA_ARGS__};
// Works only on the array itself, as sizeof on a pointer would give a wrong count. The id is
// counted too: C0 holds {0, U32} and gives 2, and C46, which has no fields, gives 1.
#define ROW(name) {name, (u32)(sizeof(name) / sizeof(name[0]))}

// --- Client to server ----------------------------------------------------------

DEF(C0, 0, U32)
DEF(C1, 1, S(32), S(32))
DEF(C2, 2, U32, B16)
DEF(C3, 3, U32, S(64), D20)
DEF(C4, 4, U32, U32, D20, S(64), S(20), S(20))
DEF(C5, 5, U32, U32, D20, D20, S(64))
DEF(C6, 6, U32, U32)
DEF(C7, 7, U32, S(20))
DEF(C8, 8, U32, S(20))
DEF(C9, 9, U32, S(20), V(64))
DEF(C10, 10, U32, S(20))
DEF(C11, 11, U32, U32, U32, U32)
DEF(C12, 12, U32, U32, B16)
DEF(C13, 13, U32)
DEF(C14, 14, U32)
DEF(C15, 15, V(92), B16)
DEF(C16, 16, U32)
DEF(C17, 17, S(256))
DEF(C18, 18, U32, U32, D20, S(64), S(104), S(20), S(20))
DEF(C20, 20, U32, U32, S(64), S(64), S(256))
DEF(C22, 22, U32)
DEF(C23, 23, U32)
DEF(C24, 24, U32, S(64))
DEF(C25, 25, U32, U32, D20, D20)
DEF(C26, 26, U32, U32, S(20), S(20))
DEF(C27, 27, U32, B16, S(20))
DEF(C29, 29, U32, U32)
DEF(C31, 31, U32, U32, U32, U32, U32, U32, S(64), S(16), S(256), S(32), S(28), S(28), S(32), S(32), S(28), S(4),
    S(32), S(4), S(28), S(12), S(20), S(64))
DEF(C32, 32, U32, V(512))
DEF(C33, 33, U32, U32)
DEF(C34, 34, U32)
DEF(C35, 35, U32)
DEF(C37, 37, U32, U32, U32, U32, U32, B16)
DEF(C38, 38, U8)
DEF(C39, 39, U32)
DEF(C40, 40, U32, S(28), S(28), S(32), S(32), S(12), S(28), S(28))
DEF(C41, 41, U32, U32, U32, U32, U32, U32)
DEF(C42, 42, U32, S(20), S(20))
DEF(C43, 43, U32, V4(128), V4(128))
DEF(C44, 44, U32, U32, U32, U32, U32, U32, S(32), S(64), S(64), S(28), S(4), S(4), S(12), S(8), S(32), S(28), S(64),
    S(64), S(10), S(6), V4(128), V4(128))
DEF(C45, 45, U32)
DEF(C46, 46)
DEF(C48, 48, U32)
DEF(C49, 49, U32)
DEF(C50, 50, U32, S(10))
DEF(C51, 51, U32, U32, U32, U32, S(18))
DEF(C52, 52, U32, U32, U32)
DEF(C53, 53, U32)
DEF(C54, 54, U32, U32, U32, U32, U32, U32, MSG_BLOB(256), S(32), S(64), S(64), S(28), S(4), S(4), S(12), S(8), S(32),
    S(28), S(64), S(64), S(10), V4(128), V4(128))
DEF(C55, 55, U32, S(20), S(20))
DEF(C56, 56, U32, B16, B16, S(20), S(20))

// --- Server to client ----------------------------------------------------------

DEF(R0, 0, U32)
DEF(R1, 1, U32, U32, U32, U32)
DEF(R2, 2, U32, U32)
DEF(R3, 3, U32, U32)
DEF(R4, 4, U32, S(2048))
DEF(R7, 7, U32, B16, U32, S(20), V(64))
DEF(R8, 8, U32, U32, ADDR, U32)
DEF(R9, 9, U32, U32, U32, ADDR, U32)
DEF(R10, 10, U32, U32, B16, S(20))
DEF(R11, 11, U32, B16, S(20), S(20))
DEF(R12, 12, U32, S(20), S(256))
DEF(R13, 13, U32, U32, S(256), S(256))
DEF(R16, 16, U32, U32, B16, S(20), S(20), S(256))
DEF(R17, 17, U32, U32, U32, B8, B8, B16, B16, U32, V(200), U8, U32)
DEF(R18, 18, U32, U32, B16, S(20), S(20), S(256))
DEF(R19, 19, U32)
DEF(R20, 20, U32, U32)
DEF(R22, 22, U32, V(2048))
DEF(R23, 23, V(4096))
DEF(R24, 24, U32, B8, B8, V(200))
DEF(R26, 26, U32, MSG_STRUCT(11), U8, U8)
DEF(R27, 27, U32, U32, U32, U32)
DEF(R28, 28, U32, U32)
DEF(R29, 29, U32, U32, U32)
DEF(R30, 30, U32, U32, U32, U32, U32, U32, U32, U32, U32)
DEF(R31, 31, U32, V4(16), V4(16))
DEF(R32, 32, U32, U16, U8, U8, S(20))
DEF(R33, 33, U32, U16, U8, U8, S(20))
DEF(R34, 34, U32, B12)
DEF(R35, 35, U32, U32, B16, B16, B16, S(16))
DEF(R36, 36, U32, U32, U32, S(4), S(20), S(16))
DEF(R38, 38, U32, U32)

} // namespace

// A row's place is not its id, because ids have gaps: C20 stands at index 19. Whoever needs the id
// must read cmds[0].
const GcAuthDef GC_AUTH_CLIENT_DEFS[] = {
    ROW(C0),  ROW(C1),  ROW(C2),  ROW(C3),  ROW(C4),  ROW(C5),  ROW(C6),  ROW(C7),  ROW(C8),  ROW(C9),  ROW(C10),
    ROW(C11), ROW(C12), ROW(C13), ROW(C14), ROW(C15), ROW(C16), ROW(C17), ROW(C18), ROW(C20), ROW(C22), ROW(C23),
    ROW(C24), ROW(C25), ROW(C26), ROW(C27), ROW(C29), ROW(C31), ROW(C32), ROW(C33), ROW(C34), ROW(C35), ROW(C37),
    ROW(C38), ROW(C39), ROW(C40), ROW(C41), ROW(C42), ROW(C43), ROW(C44), ROW(C45), ROW(C46), ROW(C48), ROW(C49),
    ROW(C50), ROW(C51), ROW(C52), ROW(C53), ROW(C54), ROW(C55), ROW(C56),
};
// Computed here because the header declares the array without a size, so other files cannot apply
// sizeof to it. GcAuthRegister asserts that the count is at most 64.
const u32 GC_AUTH_CLIENT_DEF_COUNT = sizeof(GC_AUTH_CLIENT_DEFS) / sizeof(GC_AUTH_CLIENT_DEFS[0]);

// The gaps start early here: R7 follows R4 and stands at index 5. A new row whose id has no case
// in DispatchOf is handled by OnReply.
const GcAuthDef GC_AUTH_SERVER_DEFS[] = {
    ROW(R0),  ROW(R1),  ROW(R2),  ROW(R3),  ROW(R4),  ROW(R7),  ROW(R8),  ROW(R9),  ROW(R10), ROW(R11),
    ROW(R12), ROW(R13), ROW(R16), ROW(R17), ROW(R18), ROW(R19), ROW(R20), ROW(R22), ROW(R23), ROW(R24),
    ROW(R26), ROW(R27), ROW(R28), ROW(R29), ROW(R30), ROW(R31), ROW(R32), ROW(R33), ROW(R34), ROW(R35),
    ROW(R36), ROW(R38),
};
const u32 GC_AUTH_SERVER_DEF_COUNT = sizeof(GC_AUTH_SERVER_DEFS) / sizeof(GC_AUTH_SERVER_DEFS[0]);
