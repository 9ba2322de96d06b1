// Command-line parser: turns the program's command line, or any text of
// arguments, into typed values for a table of argument definitions.
//
// Syntax: named switches start with "-" or "/" and take their value after
// "=" or ":", glued to the name ("-port6112") or in the next token ("-port
// 6112"); flags are switched on and off with a "+" or "-" suffix ("-mute+",
// "-nosound-noui"), and several flags may share one token, where a later one
// may leave out the prefix it shares with the one before ("-noshadersui" for
// noshaders and noui). Other tokens are positional arguments, the required
// ones first. "@file" reads further arguments from a file (UTF-16 or ANSI
// text); argument files may name other argument files up to
// CMD_MAX_FILE_DEPTH levels deep.
//
// Tokens: blanks, tabs, line ends and 0x1A separate arguments outside double
// quotes; a double quote starts or ends a quoted stretch anywhere in an
// argument ("-name="a b"" is one argument); 2n backslashes before a double
// quote stand for n backslashes and a quoting quote, 2n + 1 for n backslashes
// and a literal quote; other backslashes are plain characters. These are the
// rules by which the platform joins a program's arguments into its command
// line, so every argument reads back as it was given.
#pragma once

#include <cstring>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

HANDLE_DECLARE(HCmdParser);

// CmdArgDef::type: bits 0-7 position kind, bits 8-15 value kind, and flags.
enum : u32 {
    CMD_ARG_SWITCH = 0x00,   // a named switch
    CMD_ARG_OPTIONAL = 0x01, // an optional positional argument (any kind but 0 and 2)
    CMD_ARG_REQUIRED = 0x02, // a required positional argument
    CMD_ARG_POSITION_MASK = 0xFF,

    CMD_VALUE_FLAG = 0x000,
    CMD_VALUE_FLOAT = 0x100,
    CMD_VALUE_INT = 0x200,
    CMD_VALUE_TEXT = 0x300,
    CMD_VALUE_UNSIGNED = 0x400,
    CMD_VALUE_MASK = 0xFF00,

    CMD_FLAG_DEFAULT_ON = 0x20000,    // a flag that is on unless switched off
    CMD_NAME_MATCH_CASE = 0x1000000, // the name is matched with case
};

// Codes passed to the error callback.
enum : u32 {
    CMD_ERROR_INVALID_ARGUMENT = 0, // no switch of that name; the token is taken as positional
    CMD_ERROR_INVALID_FILE = 1,     // an argument file that cannot be read, or nested too deep
    CMD_ERROR_INVALID_VALUE = 2,    // a value that does not convert; parsing goes on
    CMD_ERROR_TOO_FEW = 3,          // required positional arguments missing
    CMD_ERROR_TOO_MANY = 4,         // a positional argument with nowhere to go
};

// Argument files nested deeper than this are refused (a file naming itself
// would otherwise recurse without end).
constexpr u32 CMD_MAX_FILE_DEPTH = 16;

// One argument definition of the caller's table. Positional arguments have
// no name. Ids are the caller's keys for reading values and need not be dense.
struct CmdArgDef {
    u32 type;
    const char16_t *name;
    u32 id;
};

// Offered each positional argument for which no definition is left; returns
// whether it takes it.
typedef bool (*CmdExtraArgProc)(const char16_t *token, void *user);
// Receives a formatted message, its code and the one or two texts it names
// (empty when unused). The message is freed when the callback returns.
typedef void (*CmdErrorProc)(const char16_t *message, u32 code, const char16_t *text1,
                             const char16_t *text2, void *user);

HCmdParser CmdParserCreate(const CmdArgDef *defs, u32 count);

// Parses `commandLine`, or with null the program's command line after its
// first token (the program path). Either callback may be null. False when
// parsing stopped on an error or required positional arguments are missing.
bool CmdParserParse(HCmdParser parser, CmdExtraArgProc extraArgProc, CmdErrorProc errorProc,
                    const char16_t *commandLine, void *user);

// The value of the definition with that id: 0 or 1 for a flag, the bits of a
// number (a float's IEEE bits), or for a text a pointer to the parser's own
// terminated copy, valid until the value changes or the parser is released.
// The result is pointer-sized so that it can hold that pointer.
unsigned_ptr CmdParserGetValue(HCmdParser parser, u32 id);

inline const char16_t *CmdValueText(unsigned_ptr value) {
    return (const char16_t *)value;
}
inline float CmdValueFloat(unsigned_ptr value) {
    u32 bits = (u32)value;
    float result;
    memcpy(&result, &bits, sizeof(result));
    return result;
}

// The parser is freed by HandleRelease.

// How the parser takes one argument of a text, as far as secrets go (see
// oscmd.h): whether it names a secret switch, and from which character of
// its text on (as CmdGetToken reads it) it is a secret switch's value: 0 when
// the whole argument is the value, CMD_SECRET_NONE when no part of it is.
constexpr u32 CMD_SECRET_NONE = 0xFFFFFFFF;
struct CmdSecretUse {
    bool namesSecret;
    u32 secretFrom;
};

// Sets `uses` to one entry per argument of `text` (arguments read from "@"
// files are not counted, but switches in them still take the next argument
// as their value), taken as a parser with these definitions takes them. The
// parse goes on through arguments that would end CmdParserParse's, so every
// argument that any parse of the text could take as a secret value is found.
void CmdFindSecrets(const CmdArgDef *defs, u32 count, const char16_t *text, CArray<CmdSecretUse> *uses);

// The characters that separate arguments outside quotes.
constexpr char16_t CMD_ARGUMENT_SEPARATORS[] = u" \t\r\n\x1A";

// Reads the next argument of *cursor by the rules above into `dest` (emptied
// first, then terminated; null: only skipped) and leaves *cursor after it.
// False when only separators were left.
bool CmdGetToken(const char16_t **cursor, CArray<char16_t> *dest);

// A copy of argument text, or of one of its arguments, that may hold a
// secret (argument files are where passwords go): its room is set once, so
// that no growing leaves an earlier copy behind, and it is wiped before it
// is freed. `chars` must cover everything put into it, the terminator too
// (an argument of a text is never longer than the text).
class CCmdSecretText : public CArray<char16_t> {
public:
    explicit CCmdSecretText(u32 chars);
    ~CCmdSecretText();
    CCmdSecretText(const CCmdSecretText &) = delete;
    CCmdSecretText &operator=(const CCmdSecretText &) = delete;
};

// Appends `chars` characters of an argument so that CmdGetToken reads them
// back as they are: bare when that is safe, else (or when `quote` asks for
// it) in double quotes with the backslashes and quotes escaped.
void CmdAppendArgument(CArray<char16_t> *dest, const char16_t *arg, u32 chars, bool quote);
