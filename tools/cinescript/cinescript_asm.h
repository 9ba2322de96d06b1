// The cinematic script assembler: script text to the byte stream the game
// server sends the client in pieces, plus what the test peer plays beside
// the stream (character bindings and the order of the groups). Its table of
// statements is its own, kept apart from the client's, so that a mistake in
// either shows as a disagreement.
//
// One statement or directive a line; ';' starts a comment. Texts are one
// word or a "quoted" run (UTF-8); a quoted text is written as coded text
// (the peer's literal text, id 500), u"..." writes the units as they stand.
//   header 0|1            the header byte (default 1: every statement
//                         carries its track tag); before any statement
//   group G               the group of the statements that follow (default 0)
//   track T               their track tag (default 0)
//   @MS NAME ARG ...      a statement at MS milliseconds from its group's
//                         start, by the statement's name (CameraAngle,
//                         Caption, ...), its arguments in order; angles in
//                         degrees, distances and coordinates in whole units
//   NAME ARG ...          the same at 0 ms; PositionDefine TOKEN X Y Z and
//                         PositionDefineOnGround TOKEN X Y carry no time
//   bind TOKEN AGENT NAME the peer binds the character token to the agent,
//                         with the display name (coded text), before the
//                         start (message 260)
//   run G [WAIT]          the peer runs group G (message 258), then waits
//                         WAIT ms before the next line (without run lines:
//                         every group in order of first use, no waits)
// Faults, for tests and fuzz seeds:
//   raw B ...             the bytes as they stand (statement 95, a number
//                         without a definition, ...)
//   cut N                 the stream loses its last N bytes
//   unterminated          the stream ends inside the last text written:
//                         after its last unit, without its terminator
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CineAsmBind {
    uint32_t token;
    uint32_t agent;
    std::u16string name; // coded text
};

struct CineAsmRun {
    uint32_t group;
    uint32_t waitMs;
};

struct CineAsmScript {
    std::vector<uint8_t> bytes;
    std::vector<CineAsmBind> binds;
    std::vector<CineAsmRun> runs;
};

// The stream and the peer's lines of the text; false with a message naming
// the line on an error.
bool CineAsmAssemble(const std::string &text, CineAsmScript *script, std::string *error);
// The stream alone; empty with the message on an error.
std::vector<uint8_t> CineAsmBytes(const std::string &text, std::string *error);
// A text as the client's captions take it: the peer's literal text (id 500)
// with the text as its parameter.
std::u16string CineAsmCodedLiteral(const std::u16string &text);
// The statement number of a name, or 0 when the assembler has none.
uint32_t CineAsmStatement(const std::string &name);
