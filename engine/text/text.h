// The text system: coded text and its builders, the string files of every
// language with their cache, and asynchronous decoding into the player's
// language.
//
// Coded text is an array of 16-bit words ended by the word 0. It names
// localised strings by text id and carries the values to be put into them;
// it holds no words of any language except literal parameters. Modules pass
// only coded text to one another and to the frames; the decoder turns it into
// readable text at the last moment, so it can be stored, sent, joined and
// decoded again after a language change.
//
// Words: 0 ends the string, 1 ends a literal run or a nested segment, 2 joins
// a further text-id piece, 3 opens a literal piece; 4 to 9 never occur;
// literal characters are 0x0A and up. A value (text id, number, string key)
// is written in base 0x7F00, most significant digit first, each digit d as
// the word 0x100 + d, every digit word but the last with bit 15 set. A text-id
// piece is the id, an optional string key (a value whose first word has bit
// 15 set) and parameters: 0x101..0x106 numbers, 0x107..0x109 literal runs,
// 0x10A..0x10C nested segments, 0x10D..0x10F numbers that a callback resolves
// into segments (TextSubstituteParams).
//
// Choices of this implementation:
// - Literal parameters written from plain text escape '[', '\', ']' and '<'
//   with a '\' word, so player text can open neither a fix-up tag nor a
//   markup tag; control characters 0x01 to 0x09 (tabs in pasted text, say)
//   are written as spaces, since a literal cannot hold them.
// - Nested segments may be at most TEXT_MAX_DEPTH deep; deeper text is
//   refused by the validator rather than walked on the stack.
// - The packing alphabet of string records (codes 1 to 31) is
//   TEXT_PACK_ALPHABET: space, the 26 lower-case Latin letters in order of
//   frequency ("etaoinsrhldcumfpgwybvkxjqz"), then '.', ',', '%' and '\''.
// - Decoded text passes a language fix-up pass that replaces bracketed tags
//   (articles, plural endings, digit separators, Korean particles, feminine
//   and plural replacement words). The two markers that force and forbid the
//   feminine replacement words, whatever the player's sex, are "[fem]" and
//   "[nofem]" (TEXT_FIXUP_FORCE_FEMININE, TEXT_FIXUP_FORBID_FEMININE). The
//   French plural tag "al" turns "journal" into "journaux"; a French article
//   elides before accented vowels too ("l'épée").
// - Decodes waiting for a string file wait until it arrives, however slow
//   its download: a file not there TEXT_FILE_WAIT_MS after it was asked for
//   is asked for again, the wait doubling up to TEXT_RETRY_MAX_MS. A file
//   that cannot be read or holds an invalid record serves the strings it
//   gave (logged) and is asked for and read again after TEXT_RETRY_FIRST_MS,
//   doubling up to TEXT_RETRY_MAX_MS; the strings it lacks keep waiting.
//   Only a download that failed for good (TextDownloadFailed) gives the
//   waiting decodes empty strings, logged.
//
// Everything here works on the calling thread's text context (property
// context slot 6) and runs on the client's event-context thread only.
#pragma once

#include <cstdarg>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// --- Coded text words --------------------------------------------------------

constexpr char16_t TERM_FINAL = 0x0000;
constexpr char16_t TERM_INTERMEDIATE = 0x0001;
constexpr char16_t CONCAT_CODED = 0x0002;
constexpr char16_t CONCAT_LITERAL = 0x0003;
constexpr char16_t STRING_CHAR_FIRST = 0x000A;
constexpr u32 WORD_VALUE_BASE = 0x0100;
constexpr u32 WORD_BIT_MORE = 0x8000;

// Radix of the digit words of a value.
constexpr u32 WORD_VALUE_RADIX = 0x7F00;
// Deepest nesting of segments the validator accepts.
constexpr u32 TEXT_MAX_DEPTH = 32;

// Parameter types (the parameter word is 0x100 + type).
constexpr u32 TEXT_PARAM_NUM1 = 1;      // .. 6: numbers, "%num1%" .. "%num6%"
constexpr u32 TEXT_PARAM_STR1 = 7;      // .. 9: literal runs, "%str1%" .. "%str3%"
constexpr u32 TEXT_PARAM_CODED1 = 10;   // .. 12: nested coded segments, "%str1%" .. "%str3%"
constexpr u32 TEXT_PARAM_RESOLVE1 = 13; // .. 15: numbers resolved by TextSubstituteParams
constexpr u32 TEXT_PARAM_LAST = 15;

inline bool IsParam(char16_t w) {
    return w > 0x100 && w < 0x110;
}
inline bool IsParamSegment(char16_t w) {
    return w >= 0x10A && w <= 0x10C;
}
inline bool IsParamNumeric(char16_t w) {
    return (w >= 0x101 && w <= 0x106) || (w >= 0x10D && w <= 0x10F);
}
inline bool IsParamLiteral(char16_t w) {
    return w >= 0x107 && w <= 0x109;
}

// The grammar of coded text.
class CParser {
public:
    // Checks the words from data up to term (just past the last word of the
    // string). Returns term when they form exactly one valid coded string,
    // else null. With assertOnError the first violation logs the parser's
    // dump and fails the assertion naming the broken rule.
    static const char16_t *Validate(const char16_t *data, const char16_t *term, bool assertOnError);
};

// True when server text is a valid coded string that starts with a text id.
bool TextValidateCoded(const char16_t *codedString);

// Words of a coded string, its TERM_FINAL excluded.
u32 TextCodedLength(const char16_t *codedString);

// Appends the digit words of a value.
void TextWriteValue(CArray<char16_t> *buffer, u64 value);
// Reads a value at *cursor (digit words already known valid) and moves past it.
u64 TextReadValue(const char16_t **cursor);

// --- String files --------------------------------------------------------------

constexpr u32 LANGUAGES = 18;
constexpr u32 TEXT_STRINGS_PER_FILE = 1024;

// The fix-up markers that force and forbid feminine replacement words.
inline constexpr char16_t TEXT_FIXUP_FORCE_FEMININE[] = u"fem";
inline constexpr char16_t TEXT_FIXUP_FORBID_FEMININE[] = u"nofem";

// The characters of packing codes 1 to 31 in string records.
extern const char16_t TEXT_PACK_ALPHABET[31];

// The header of a string record; the payload follows.
#pragma pack(push, 1)
struct StringHeader {
    u16 bytes;    // the whole record, header included
    u16 base;     // character of code 32 in packed records; 0 for plain UTF-16
    u8 bits;      // width of one character code, 1 to 16
    u8 spare;
};
#pragma pack(pop)
static_assert(sizeof(StringHeader) == 6);

// Called for each valid record of a walked file.
typedef void (*TextFileRecordProc)(void *param, u32 textId, const u8 *record);

// Walks the records of a string file for text ids firstId to endId - 1. A
// record is valid when its header and its bytes (at least the header) lie in
// the data and its width is 1 to 16. Returns true when every record was
// valid; else false with *badId the text id of the first invalid record.
bool TextFileWalk(const u8 *data, u32 size, u32 firstId, u32 endId, TextFileRecordProc proc, void *param,
                  u32 *badId);

// Turns a valid record into its characters (ending with a 0) in `text`:
// deciphered first with a non-zero string key, then plain UTF-16 or packed.
void TextRecordDecode(const u8 *record, u64 key, CArray<char16_t> *text);

// --- Settings -------------------------------------------------------------------

// Asks the download front end to fetch or refresh one archive file.
typedef void (*TextDownloadFunc)(u32 fileId);

void TextSetDownloadFunc(TextDownloadFunc func, u32 stringsPerFile);
// Called by the download front end, on the client's thread, when a file it
// was asked for cannot be had (its download failed for good): the next
// TextUpdate serves the decodes waiting for that string file's missing
// strings with empty strings, logged. A later request asks for it again.
// Files nobody waits for are left alone.
void TextDownloadFailed(u32 fileId);
// Registers a language's row of string files, once per language.
void TextSetLanguageFiles(u32 language, u32 count, const u32 *fileIds);
// The declared text ids and their security bits (bit n: string n is
// enciphered); the bit set is kept by pointer.
void TextSetSecureStrings(u32 count, const u32 *bitSet);
u32 TextGetLanguage();
void TextSetLanguage(u32 language);
void TextSetPlayerSex(u32 flag);

// --- Builders --------------------------------------------------------------------
// Parameter lists are pairs (u32 type, value) ended by the type 0: numbers
// (u32) for types 1 to 6 and 13 to 15, UTF-16 text for 7 to 9, coded text
// for 10 to 12. Results without a caller buffer are pooled: they stay valid
// until the next TextBufferReleaseAll.

const char16_t *TextEncodeId(u32 id);
const char16_t *TextEncodeIdParams(u32 id, ...);
const char16_t *TextEncodeIdParamsV(u32 id, va_list args);
const char16_t *TextEncodeCodedIdParams(const char16_t *codedString, ...);
const char16_t *TextBufferSetId(CArray<char16_t> *buffer, u32 id);
const char16_t *TextBufferSetIdParams(CArray<char16_t> *buffer, u32 id, ...);
const char16_t *TextBufferAppendId(CArray<char16_t> *buffer, u32 id);
const char16_t *TextBufferAppendIdParams(CArray<char16_t> *buffer, u32 id, ...);
const char16_t *TextBufferAppendCoded(CArray<char16_t> *buffer, const char16_t *codedString);
const char16_t *TextConcatCoded(const char16_t *existing, const char16_t *codedString);
const char16_t *TextConcatId(const char16_t *existing, u32 id);
const char16_t *TextConcatIdParams(const char16_t *existing, u32 id, ...);

// Resolves a number of a type-13..15 parameter into coded text, or null.
typedef const char16_t *(*TextSubstituteProc)(u32 value);
const char16_t *TextSubstituteParams(const char16_t *codedString, u32 firstType, u32 lastType,
                                     TextSubstituteProc callback);

// Hands every pooled result back; at most TEXT_POOL_KEEP free buffers stay.
void TextBufferReleaseAll();
constexpr u32 TEXT_POOL_KEEP = 16;

// --- Decoding and the cache --------------------------------------------------------

// Receives decoded text, valid only during the call.
typedef void (*TextResultFunc)(void *param, const char16_t *text);
struct TextDecodeJob;

// Starts decoding; resultFunc is called once, inside this call when every
// string was cached, else during a later TextUpdate.
TextDecodeJob *TextDecode(const char16_t *codedString, TextResultFunc resultFunc, void *param);
// Every live decode with exactly this pair loses its callback.
void TextDecodeCancel(TextResultFunc resultFunc, void *param);
// Advances the cache by elapsed milliseconds: evicts, polls string files,
// serves waiting decodes.
void TextUpdate(u32 elapsedMs);

// Cache timing.
constexpr u32 TEXT_EVICT_AGE_MS = 60000;    // unused this long (and more), a string goes
constexpr u32 TEXT_EVICT_PER_UPDATE = 128;
constexpr u32 TEXT_FILE_WAIT_MS = 30000;    // a file not there this long after it was asked for is asked again
constexpr u32 TEXT_RETRY_FIRST_MS = 5000;   // first wait before a file that failed to read is asked for again
constexpr u32 TEXT_RETRY_MAX_MS = 600000;   // the waits double up to this

// --- Context ------------------------------------------------------------------------

struct TextContext;
void *TextContextCreate();
void TextContextDestroy(void *context);
