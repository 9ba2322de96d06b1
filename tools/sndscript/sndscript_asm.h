// The sound script assembler: script text to a script file (a chunk
// container of type 8 with the file names in chunk 1 and the byte code in
// chunk 2).
//
// One statement a line; ';' starts a comment. A statement is
//   LABEL:                 a label: the byte offset of what follows
//   name "FILE"            the next file name (index 0, 1, ... in order)
//   MNEMONIC [OPERAND]     a command: the lower-case command name without
//                          its prefix (push, wait, play, jump_if_zero, ...);
//                          load and store take an index 0..255, push a
//                          32-bit integer, the jumps a label or an offset
//   byte N [N ...]         raw bytes, for code the assembler would refuse
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The byte code of the text, with the file names; false with a message
// naming the line on an error.
bool SsAssemble(const std::string &text, std::vector<uint8_t> *code, std::vector<std::u16string> *names,
                std::string *error);
// The script file of byte code and names.
std::vector<uint8_t> SsWriteFile(const std::vector<uint8_t> &code, const std::vector<std::u16string> &names);
// SsAssemble then SsWriteFile; empty with the message on an error.
std::vector<uint8_t> SsAssembleFile(const std::string &text, std::string *error);
