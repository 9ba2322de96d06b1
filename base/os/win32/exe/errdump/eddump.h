// "Crash.dmp": a small dump of our own, written beside the crash log.
//
// Layout (little-endian; written with user-only permissions, replaced by each
// crash):
//   header, 32 bytes:
//     char magic[8]  "VXCRASH1"
//     u32 version    1
//     u32 signal     the crash signal; 0 for a failed assertion
//     u64 address    the faulting address (0 when there is none)
//     u32 threadId   the host id of the thread that crashed
//     u32 sections   3
//   then three sections, each a 24-byte header {u32 kind, u32 reserved 0,
//   u64 address, u64 bytes} followed by its bytes:
//     kind 1  registers: the ErrContext record (edreport.h), address 0
//     kind 2  stack: the crashing thread's stack from its stack pointer
//             upwards, at most 64 KB, up to the first unreadable page;
//             address = its first byte
//     kind 3  memory map: the text of /proc/self/maps, address 0
// The dump holds no heap memory and never the program's arguments and
// environment (which can hold the account password): the stack stops short
// of the area where the system keeps them.
#pragma once

#include "base/rtl/types.h"

struct ErrContext;

constexpr char ERR_DUMP_MAGIC[8] = {'V', 'X', 'C', 'R', 'A', 'S', 'H', '1'};
constexpr u32 ERR_DUMP_VERSION = 1;
constexpr u32 ERR_DUMP_STACK_BYTES = 0x10000;

enum : u32 {
    ERR_DUMP_REGISTERS = 1,
    ERR_DUMP_STACK = 2,
    ERR_DUMP_MEMORY_MAP = 3,
};

struct ErrDumpHeader {
    char magic[8];
    u32 version;
    u32 signal;
    u64 address;
    u32 threadId;
    u32 sections;
};

struct ErrDumpSection {
    u32 kind;
    u32 reserved;
    u64 address;
    u64 bytes;
};

static_assert(sizeof(ErrDumpHeader) == 32 && sizeof(ErrDumpSection) == 24, "the dump's layout");

// Writes the dump to `path` (replacing it); false when it cannot be created.
// Safe in a signal handler.
bool ErrDumpWrite(const char16_t *path, const ErrContext *context, int signal, u64 address);

// True when any of the bytes lie in the area holding the program's arguments
// and environment, which no report shows.
bool ErrDumpIsSecretMemory(const void *address, u32 bytes);
