// Keeping secrets of the command line out of logs and child processes.
//
// Some of the program's switches carry secrets: "password" (the account
// password of the log-in information). A command line holding one must not
// be written to a log as it is, and must not be handed to another process
// (the self-update restarts the program with the current arguments).
//
// A command line here is a program name (quoted up to the next double quote,
// else up to the first blank, tab, line end or 0x1A) followed by arguments,
// read by the command-line parser's rules (CmdGetToken: quotes group, and
// backslashes escape quotes, as the platform writes them). Secrets are found
// in two ways, and what either finds is hidden:
// - from the parse: the arguments are parsed with the program's switch table
//   (OsCmdSetSwitches) as the program's own parser takes them, and every
//   argument that names a secret switch or holds a secret switch's value is
//   found, whatever its spelling: a flag run ending in the name
//   ("-perfassword=x" when "perf" is a flag), a quote or blank after the name
//   (the next argument is the value), a value that looks like a switch, a
//   value after an "@" file that ends in the name;
// - by a wide match of the names: an argument that begins with "-" or "/"
//   holds switch names up to its first "=" or ":"; a secret switch named
//   there (letters compared without regard to case) takes as its value what
//   follows the name in that argument, or the whole next argument when only
//   "-", "/", "+" or nothing follows the name. A secret name anywhere among
//   the names counts, because hiding a value too many is harmless and
//   leaking one is not.
// Secrets inside "@" files are never seen: the files are not copied.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The value put in place of a secret in redacted text.
constexpr char16_t OSCMD_REDACTED[] = u"***";

struct CmdArgDef;

// The program's switch table, by which the program's parser reads its
// command line; set at start-up, before anything is logged or restarted. The
// table and its names must last until it is replaced; null goes back to a
// table of the secret switches alone.
void OsCmdSetSwitches(const CmdArgDef *defs, u32 count);

// True when `chars` characters of `name` are the name of a secret switch.
bool OsCmdIsSecretSwitch(const char16_t *name, u32 chars);

// The arguments of a command line: what follows the program name (its
// closing quote, or the separator after it); the end of the text when there
// are none (also after an opening quote that is never closed).
const char16_t *OsCmdSkipProgram(const char16_t *commandLine);

// Sets `dest` to the command line (terminated) with every secret value
// replaced by OSCMD_REDACTED (the argument written anew, in quotes when it
// had any, up to where its secret value starts); the rest is copied
// unchanged. For log lines.
void OsCmdRedact(CArray<char16_t> *dest, const char16_t *commandLine);

// Sets `dest` to the command line (terminated) without the arguments that
// name a secret switch and without the arguments that are their values,
// each removed with the blanks before it. Other switches that share an
// argument with a secret one go with it. For command lines of started
// processes.
void OsCmdStripSecrets(CArray<char16_t> *dest, const char16_t *commandLine);
