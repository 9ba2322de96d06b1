// Keeping secrets of the command line out of logs and child processes.
//
// Some of the program's switches carry secrets: "password" (the account
// password of the log-in information). A command line holding one must not
// be written to a log as it is, and must not be handed to another process
// (the self-update restarts the program with the current arguments).
//
// A command line here is a program name (quoted up to the next double quote,
// else up to the first blank) followed by arguments, split as the
// command-line parser splits them: blanks, tabs, line ends and 0x1A
// separate; a double quote groups up to the next one. An argument that
// begins with "-" or "/" holds switch names up to its first "=" or ":";
// a secret switch named there (letters compared without regard to case)
// takes as its value what follows the name in that argument, or the whole
// next argument when only "-", "/", "+" or nothing follows the name. The
// match is deliberately wide: a secret name anywhere among the names counts,
// because hiding a value too many is harmless and leaking one is not.
// Arguments read from "@" files are not seen.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The value put in place of a secret in redacted text.
constexpr char16_t OSCMD_REDACTED[] = u"***";

// True when `chars` characters of `name` are the name of a secret switch.
bool OsCmdIsSecretSwitch(const char16_t *name, u32 chars);

// The arguments of a command line: the blank after the program name and
// everything after it; the end of the text when there are none (also after
// an opening quote that is never closed).
const char16_t *OsCmdSkipProgram(const char16_t *commandLine);

// Sets `dest` to the command line (terminated) with every secret value
// replaced by OSCMD_REDACTED; the rest is copied unchanged. For log lines.
void OsCmdRedact(CArray<char16_t> *dest, const char16_t *commandLine);

// Sets `dest` to the command line (terminated) without the arguments that
// name a secret switch and without the arguments that are their values,
// each removed with the blanks before it. Other switches that share an
// argument with a secret one go with it. For command lines of started
// processes.
void OsCmdStripSecrets(CArray<char16_t> *dest, const char16_t *commandLine);
