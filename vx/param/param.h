// Command-line switches: the client's 36 start-up switches, parsed once and
// read by id for the rest of the process.
//
// Ids form one space of three ranges: flags 0..38 (0 off), strings 39..50
// (PARAM_STRING_CHARS characters with the terminator, empty when not given)
// and unsigned values 51..54 (0 when not given). Ids that no switch names
// keep their defaults unless a module sets them.
//
// Parsing follows the command-line parser's rules (base/rtl/cmd.h) and never
// reports anything: the first unknown switch name, stray plain argument or
// unreadable argument file ends parsing, and what was parsed before it
// stays. One check is added: an argument file ("@file") that users other
// than its owner may read is refused with a message on standard error and in
// the log, and parsing ends there. Secrets ("password", and an e-mail with
// it) belong in such a file, readable by its owner alone, rather than on the
// command line, where every local user can read them in the process list.
#pragma once

#include "base/rtl/cmd.h"
#include "base/rtl/types.h"

constexpr u32 PARAM_FLAG_FIRST = 0;
constexpr u32 PARAM_STRING_FIRST = 39;
constexpr u32 PARAM_VALUE_FIRST = 51;
constexpr u32 PARAM_FLAGS = PARAM_STRING_FIRST - PARAM_FLAG_FIRST;   // 39
constexpr u32 PARAM_STRINGS = PARAM_VALUE_FIRST - PARAM_STRING_FIRST; // 12
constexpr u32 PARAM_VALUES = 4;
constexpr u32 PARAM_STRING_CHARS = 260;

// Switch ids.
enum : u32 {
    PARAM_FLAG_BMP = 1,
    PARAM_FLAG_DIAG = 3,
    PARAM_FLAG_DSOUND = 4,
    PARAM_FLAG_IMAGE = 5,
    PARAM_FLAG_DX8 = 6,
    PARAM_FLAG_NOFQDN = 8,
    PARAM_FLAG_FQDN = 9,
    PARAM_FLAG_LODFULL = 12,
    PARAM_FLAG_MUTE = 15,
    PARAM_FLAG_NOSHADERS = 18,
    PARAM_FLAG_NOSOUND = 19,
    PARAM_FLAG_NOUI = 20,
    PARAM_FLAG_OLDFOV = 21,
    PARAM_FLAG_PERF = 22,
    PARAM_FLAG_OLDAUTH = 23,
    PARAM_FLAG_MCE = 25,
    PARAM_FLAG_REPAIR = 26,
    PARAM_FLAG_RESETMAP = 27,
    PARAM_FLAG_SNDASIO = 28,
    PARAM_FLAG_SNDFASTBUF = 29,
    PARAM_FLAG_SNDWINMM = 30,
    PARAM_FLAG_UNINSTALL = 33,
    PARAM_FLAG_UPDATE = 34,
    PARAM_FLAG_NEWAUTH = 35,
    PARAM_FLAG_WINDOWED = 36,
    PARAM_FLAG_PREFRESETLOCAL = 37,
    PARAM_FLAG_EXIT = 38,

    PARAM_STRING_AUTHSRV = 40,
    PARAM_STRING_CHARACTER = 41,
    PARAM_STRING_EMAIL = 42,
    PARAM_STRING_MAP = 43,
    PARAM_STRING_PASSWORD = 45,
    PARAM_STRING_PORTALDLL = 48,
    PARAM_STRING_PORTAL = 49,

    PARAM_VALUE_PORT = 51,
    PARAM_VALUE_FPS = 53,
};

// One row of the switch table: {kind, name, id}, the kind's bits 8-15 0 for
// a flag, 0x300 a string, 0x400 an unsigned value (the parser's row).
typedef CmdArgDef ParamSwitch;
constexpr u32 PARAM_SWITCHES = 36;
// The table in its stored order.
const ParamSwitch *ParamGetSwitchTable();

// Parses the process command line once; later calls do nothing.
void ParamParse();

u32 ParamGetFlag(u32 id);
// Never null.
const char16_t *ParamGetString(u32 id);
u32 ParamGetValue(u32 id);
// Overwrite a result after parsing; return 1.
u32 ParamSetFlag(u32 id, u32 value);
u32 ParamSetString(u32 id, const char16_t *text);
// Overwrites every character of a stored string (a secret that has served
// its purpose), leaving it empty.
void ParamWipeString(u32 id);

// Logs one line per switch that holds other than its default, in table
// order, with the value of a secret switch shown as "***".
void ParamLogSwitches();

// Whether an argument file may be read: false, with the message on standard
// error and in the log, when users other than its owner may read it. A file
// that cannot be examined is left to the parser, which stops at it.
bool ParamArgumentFileIsPrivate(const char16_t *path);

// --- Tests only ----------------------------------------------------------------

// As ParamParse over `arguments` (a command line without the program name).
void ParamParseArguments(const char16_t *arguments);
// Back to the state before the first parse.
void ParamReset();
