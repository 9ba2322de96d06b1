// The text API: the text context, pooled result buffers, the builders of
// coded text and the settings.
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/text/textint.h"

// --- Context --------------------------------------------------------------------

void *TextContextCreate() {
    // Built by placement new in MEM_ALLOC memory, so it has to be taken down by an explicit
    // destructor call and MEM_FREE, as TextContextDestroy does, and not by delete.
    return new (MEM_ALLOC(sizeof(TextContext), 0)) TextContext();
}

// Jobs and cache go first, while the context they belong to is still whole. Then both buffer lists
// are emptied, so results still handed out from the pool die with the context. Each buffer is
// unlinked before its destructor runs, which keeps the list walkable through Head.
void TextContextDestroy(void *record) {
    TextContext *context = (TextContext *)record;
    TextDecodeDestroyJobs(context);
    TextCacheDestroy(&context->cache);
    for (CList<TextPoolBuffer> *list : {&context->poolList, &context->freeList}) {
        while (TextPoolBuffer *buffer = list->Head()) {
            list->ListUnlink(buffer);
            buffer->~TextPoolBuffer();
            MEM_FREE(buffer);
        }
    }
    context->~TextContext();
    MEM_FREE(context);
}

namespace {

// The constructor does the work: the single static instance below registers the create and destroy
// pair during static initialisation, so the property system can make and end the text context
// through its slot.
class CTextRegister {
public:
    CTextRegister() {
        PropRegisterCreate(PROP_SLOT_TEXT, TextContextCreate);
        PropRegisterDestroy(PROP_SLOT_TEXT, TextContextDestroy);
    }
};

} // namespace

static CTextRegister s_textRegister VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Passes on whatever the slot holds, so callers must be ready for null; TextGetContext is the
// variant that asserts a context.
TextContext *TextFindContext() {
    return (TextContext *)PropContextGetSlot(PROP_SLOT_TEXT);
}

TextContext *TextGetContext() {
    TextContext *context = TextFindContext();
    ASSERT(context);
    return context;
}

// --- Pooled buffers ------------------------------------------------------------

static CArray<char16_t> *TextPoolTake(TextContext *context) {
    TextPoolBuffer *buffer = context->freeList.Head();
    if (buffer) {
        // m_freeCount is kept by hand alongside freeList. A buffer on the list with a count of
        // zero means the two have drifted apart, and the decrement below would go wrong.
        if (!context->m_freeCount)
            AssertFail("m_freeCount", __FILE__, __LINE__);
        context->freeList.ListUnlink(buffer);
        --context->m_freeCount;
    } else {
        buffer = new (MEM_ALLOC(sizeof(TextPoolBuffer), 0)) TextPoolBuffer();
    }
    // Being on poolList is what lets TextBufferReleaseAll find the buffer again, and what keeps
    // later takes from reusing it before then.
    context->poolList.ListAddTail(buffer);
    ++context->poolCount;
    // A recycled buffer still holds the words of its last use. Left in place, they would make
    // TextOpenPiece join the new piece onto the old string.
    ArrayTruncate(buffer->words, 0);
    return &buffer->words;
}

// Moves every handed-out buffer to the free list first and trims afterwards. With 20 buffers out
// and none free, all 20 become free, 4 are destroyed and 16 stay. Results in the buffers that stay
// are stale as well, because the next take empties and refills them.
void TextBufferReleaseAll() {
    TextContext *context = TextGetContext();
    while (TextPoolBuffer *buffer = context->poolList.Head()) {
        context->poolList.ListUnlink(buffer);
        context->freeList.ListAddTail(buffer);
        ++context->m_freeCount;
    }
    context->poolCount = 0;
    while (context->m_freeCount > TEXT_POOL_KEEP) {
        TextPoolBuffer *buffer = context->freeList.Head();
        context->freeList.ListUnlink(buffer);
        buffer->~TextPoolBuffer();
        MEM_FREE(buffer);
        --context->m_freeCount;
    }
}

// --- Writing pieces -----------------------------------------------------------------

static const char16_t *BufferTerm(const CArray<char16_t> &buffer) {
    // Points one past the last word, with the TERM_FINAL counted in, which is the value
    // CParser::Validate returns on success. It is not the address of the TERM_FINAL.
    return buffer.begin() + buffer.Count();
}

// Step 1 of every writer: a non-empty target gets its TERM_FINAL turned into
// a join.
static void TextOpenPiece(CArray<char16_t> *buffer) {
    if (!buffer->Count())
        return;
    // Only a closed string can be extended; overwriting any other last word would destroy part of
    // a piece.
    if (!(buffer->Top() == TERM_FINAL))
        AssertFail("*buffer->Top() == TERM_FINAL", __FILE__, __LINE__);
    // Appending id 7 to id 5 turns 0x105 0 into 0x105 2, and the writer then adds 0x107 and a new
    // 0.
    buffer->Top() = CONCAT_CODED;
}

// Ends the string after a complete piece. The last word may be a digit word or the 1 that closes a
// run or segment, but not a joiner with nothing behind it, nor a TERM_FINAL already written.
static void TextClosePiece(CArray<char16_t> *buffer) {
    ASSERT(buffer->Count());
    if (!(buffer->Top() != TERM_FINAL))
        AssertFail("*m_buffer->Top() != TERM_FINAL", __FILE__, __LINE__);
    if (!(buffer->Top() != CONCAT_CODED))
        AssertFail("*m_buffer->Top() != CONCAT_CODED", __FILE__, __LINE__);
    if (!(buffer->Top() != CONCAT_LITERAL))
        AssertFail("*m_buffer->Top() != CONCAT_LITERAL", __FILE__, __LINE__);
    ArrayAdd(*buffer, (char16_t)TERM_FINAL);
}

// Checks the whole buffer, not just the newest piece, so it must run after TextClosePiece has put
// the TERM_FINAL in place.
static void TextCheckResult(const CArray<char16_t> &buffer) {
    if (CParser::Validate(buffer.begin(), BufferTerm(buffer), true) != BufferTerm(buffer))
        AssertFail("CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()", __FILE__, __LINE__);
}

// A literal run from plain text: control characters become spaces and the
// characters that open tags or escapes are escaped.
static void TextWriteLiteral(CArray<char16_t> *buffer, const char16_t *text) {
    // Null text is accepted and gives an empty run, just the closing word. The text a[b becomes
    // the words a, \, [, b and 1; a tab becomes a space, while a line feed (0x0A) is the first
    // character that passes unchanged.
    for (; text && *text; ++text) {
        char16_t ch = *text;
        if (ch < STRING_CHAR_FIRST)
            ch = u' ';
        else if (ch == u'[' || ch == u'\\' || ch == u']' || ch == u'<')
            ArrayAdd(*buffer, (char16_t)u'\\');
        ArrayAdd(*buffer, ch);
    }
    ArrayAdd(*buffer, (char16_t)TERM_INTERMEDIATE);
}

// The type word decides how the next argument is read, so a value of the wrong C type or a list
// without its closing 0 makes va_arg read garbage. The pair 1, 42 is written as 0x101 0x12A.
static void TextWriteParams(CArray<char16_t> *buffer, va_list args) {
    for (;;) {
        u32 type = va_arg(args, u32);
        if (!type)
            return;
        // Types outside 1..15 are written as numbers and fail the validation.
        ArrayAdd(*buffer, (char16_t)(WORD_VALUE_BASE + (type & 0x7EFF)));
        if (type >= TEXT_PARAM_STR1 && type < TEXT_PARAM_CODED1) {
            TextWriteLiteral(buffer, va_arg(args, const char16_t *));
        } else if (type >= TEXT_PARAM_CODED1 && type < TEXT_PARAM_RESOLVE1) {
            const char16_t *coded = va_arg(args, const char16_t *);
            ASSERT(coded);
            // The nested string is copied without its own TERM_FINAL, which would end the outer
            // string here; the TERM_INTERMEDIATE below closes it instead.
            ArrayAddRange(*buffer, coded, TextCodedLength(coded));
            ArrayAdd(*buffer, (char16_t)TERM_INTERMEDIATE);
        } else {
            TextWriteValue(buffer, va_arg(args, u32));
        }
    }
}

// Writes a text-id piece with its parameters (args null: none).
static void TextWriteId(TextContext *context, CArray<char16_t> *buffer, u32 id, va_list *args) {
    TextOpenPiece(buffer);
    // An enciphered string needs a key, and this path writes none, so such an id is logged and
    // replaced by 0. Id 70 is looked up in word 2, bit 6. Ids from strCount upwards skip the
    // lookup, which keeps the read inside the bit set.
    if (context->securityBits && id < context->strCount && (context->securityBits[id >> 5] & (1u << (id & 31)))) {
        LogMsg(2, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        id = 0;
    }
    TextWriteValue(buffer, id);
    if (args)
        TextWriteParams(buffer, *args);
    TextClosePiece(buffer);
    TextCheckResult(*buffer);
}

const char16_t *TextEncodeId(u32 id) {
    TextContext *context = TextGetContext();
    CArray<char16_t> *buffer = TextPoolTake(context);
    TextWriteId(context, buffer, id, nullptr);
    return buffer->begin();
}

const char16_t *TextEncodeIdParamsV(u32 id, va_list args) {
    TextContext *context = TextGetContext();
    CArray<char16_t> *buffer = TextPoolTake(context);
    va_list copy;
    // The copy leaves the caller's list unread. It is also needed for the address: where va_list
    // is an array type, a parameter of that type has become a pointer, and &args would not be a
    // va_list pointer.
    va_copy(copy, args);
    TextWriteId(context, buffer, id, &copy);
    va_end(copy);
    return buffer->begin();
}

const char16_t *TextEncodeIdParams(u32 id, ...) {
    va_list args;
    va_start(args, id);
    const char16_t *result = TextEncodeIdParamsV(id, args);
    va_end(args);
    return result;
}

// Keeps only the leading id and key of codedString and drops its parameters and further pieces,
// then adds the new parameters. The words are copied without going through TextWriteId, so an
// enciphered id is not replaced and keeps its key.
const char16_t *TextEncodeCodedIdParams(const char16_t *codedString, ...) {
    TextContext *context = TextGetContext();
    ASSERT(codedString);
    CArray<char16_t> *buffer = TextPoolTake(context);
    const char16_t *p = codedString;
    // The id's digit words, then the key's when one follows.
    for (int value = 0; value < 2; ++value) {
        // A first word with bit 15 set marks a key. Any other word here is a parameter, a join or
        // the end, and the string has no key.
        if (value && !(*p & WORD_BIT_MORE))
            break;
        for (;;) {
            char16_t w = *p++;
            // Stops on a string that opens with a literal or a join, or that ends in the middle of
            // a value.
            if (!((w & ~WORD_BIT_MORE) >= WORD_VALUE_BASE))
                AssertFail("(value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE", __FILE__, __LINE__);
            ArrayAdd(*buffer, w);
            // Bit 15 is clear on the last digit only: the value 32517 is 1 * 0x7F00 + 5, stored as
            // 0x8101 0x105, and takes two rounds.
            if (!(w & WORD_BIT_MORE))
                break;
        }
    }
    va_list args;
    va_start(args, codedString);
    TextWriteParams(buffer, args);
    va_end(args);
    TextClosePiece(buffer);
    TextCheckResult(*buffer);
    return buffer->begin();
}

const char16_t *TextBufferSetId(CArray<char16_t> *buffer, u32 id) {
    // Emptying the buffer first makes TextOpenPiece write no join, so the new piece replaces the
    // old text instead of extending it.
    ArrayTruncate(*buffer, 0);
    TextWriteId(TextGetContext(), buffer, id, nullptr);
    return buffer->begin();
}

const char16_t *TextBufferSetIdParams(CArray<char16_t> *buffer, u32 id, ...) {
    ArrayTruncate(*buffer, 0);
    va_list args;
    va_start(args, id);
    TextWriteId(TextGetContext(), buffer, id, &args);
    va_end(args);
    return buffer->begin();
}

// An empty buffer works too and gets the piece without a join. The pointer returned leads into the
// buffer's own storage, so a later append may leave it stale.
const char16_t *TextBufferAppendId(CArray<char16_t> *buffer, u32 id) {
    TextWriteId(TextGetContext(), buffer, id, nullptr);
    return buffer->begin();
}

const char16_t *TextBufferAppendIdParams(CArray<char16_t> *buffer, u32 id, ...) {
    va_list args;
    va_start(args, id);
    TextWriteId(TextGetContext(), buffer, id, &args);
    va_end(args);
    return buffer->begin();
}

static void TextAppendCoded(CArray<char16_t> *buffer, const char16_t *codedString) {
    if (buffer->Count())
        TextCheckResult(*buffer);
    if (!codedString)
        AssertFail("codedString", __FILE__, __LINE__);
    // An empty string has no piece to add and would leave the join word directly before the
    // TERM_FINAL.
    if (!codedString[0])
        AssertFail("codedString[0]", __FILE__, __LINE__);
    u32 length = TextCodedLength(codedString);
    if (CParser::Validate(codedString, codedString + length + 1, true) != codedString + length + 1)
        AssertFail("CParser::Validate(codedString, codedTerm, true) == codedTerm", __FILE__, __LINE__);
    // Appending the literal 3 a 1 0 to 0x105 0 first gives 0x105 2; the join is then dropped
    // again, and the result is 0x105 3 a 1 0.
    TextOpenPiece(buffer);
    // A piece that opens itself (a literal, or a leading join) needs no join
    // word of ours: two openers in a row would break the text.
    if (buffer->Count() && (codedString[0] == CONCAT_LITERAL || codedString[0] == CONCAT_CODED))
        ArrayTruncate(*buffer, buffer->Count() - 1);
    // The length leaves out the TERM_FINAL, because TextClosePiece adds one and asserts that none
    // is there yet.
    ArrayAddRange(*buffer, codedString, length);
    TextClosePiece(buffer);
    TextCheckResult(*buffer);
}

const char16_t *TextBufferAppendCoded(CArray<char16_t> *buffer, const char16_t *codedString) {
    TextAppendCoded(buffer, codedString);
    return buffer->begin();
}

// A pooled copy of an existing coded string (empty or valid).
static CArray<char16_t> *TextCopyExisting(TextContext *context, const char16_t *existing) {
    ASSERT(existing);
    CArray<char16_t> *buffer = TextPoolTake(context);
    // For an empty string the buffer stays at zero words, so the piece that follows is written
    // without a join.
    if (existing[0]) {
        const char16_t *existingTerm = existing + TextCodedLength(existing) + 1;
        if (CParser::Validate(existing, existingTerm, true) != existingTerm)
            AssertFail("!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm)",
                       __FILE__, __LINE__);
        // Here the TERM_FINAL is copied along, since TextOpenPiece expects to find it and turn it
        // into the join.
        ArrayAddRange(*buffer, existing, (u32)(existingTerm - existing));
    }
    return buffer;
}

// The existing string is left untouched and the result gets a buffer of its own. A pooled result
// may therefore be passed as existing, because TextPoolTake does not hand out a buffer still on
// poolList.
const char16_t *TextConcatCoded(const char16_t *existing, const char16_t *codedString) {
    TextContext *context = TextGetContext();
    CArray<char16_t> *buffer = TextCopyExisting(context, existing);
    TextAppendCoded(buffer, codedString);
    return buffer->begin();
}

const char16_t *TextConcatId(const char16_t *existing, u32 id) {
    TextContext *context = TextGetContext();
    CArray<char16_t> *buffer = TextCopyExisting(context, existing);
    TextWriteId(context, buffer, id, nullptr);
    return buffer->begin();
}

const char16_t *TextConcatIdParams(const char16_t *existing, u32 id, ...) {
    TextContext *context = TextGetContext();
    CArray<char16_t> *buffer = TextCopyExisting(context, existing);
    va_list args;
    va_start(args, id);
    TextWriteId(context, buffer, id, &args);
    va_end(args);
    return buffer->begin();
}

// --- Substituting resolved parameters --------------------------------------------------

static void CopyValue(CArray<char16_t> *dest, const char16_t **src) {
    const char16_t *start = *src;
    TextReadValue(src);
    ArrayAddRange(*dest, start, (u32)(*src - start));
}

// Copies the closing TERM_INTERMEDIATE as well. The scan looks for no other end, so the input must
// already have passed the validator.
static void CopyLiteralRun(CArray<char16_t> *dest, const char16_t **src) {
    const char16_t *p = *src;
    while (*p != TERM_INTERMEDIATE)
        ++p;
    ++p;
    ArrayAddRange(*dest, *src, (u32)(p - *src));
    *src = p;
}

// Copies one segment of a valid coded string, ending word included.
static const char16_t *SubstituteSegment(CArray<char16_t> *dest, const char16_t *src, u32 firstType, u32 lastType,
                                         TextSubstituteProc callback) {
    // Each round handles one piece or the ending word. The return value is the position just past
    // that ending word, which is where a caller one level up continues after a nested segment.
    for (;;) {
        char16_t w = *src;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE) {
            ArrayAdd(*dest, w);
            return src + 1;
        }
        if (w == CONCAT_LITERAL) {
            ArrayAdd(*dest, w);
            ++src;
            CopyLiteralRun(dest, &src);
            continue;
        }
        // The join is copied and the id behind it is handled like that of a first piece.
        if (w == CONCAT_CODED)
            ArrayAdd(*dest, *src++);
        CopyValue(dest, &src);
        if (*src & WORD_BIT_MORE)
            CopyValue(dest, &src);
        // Words 0 to 3 end, join or open pieces and belong to the outer loop; anything above them
        // at this point is a parameter.
        while (*src > CONCAT_LITERAL) {
            char16_t param = *src++;
            u32 type = param - WORD_VALUE_BASE;
            // Segments and literal runs are tested before the type range, so they are copied even
            // if the range includes their types; only numbers reach the callback. The recursion
            // resolves numbers inside nested segments too, and its depth is bounded because the
            // input was validated.
            if (IsParamSegment(param)) {
                ArrayAdd(*dest, param);
                src = SubstituteSegment(dest, src, firstType, lastType, callback);
            } else if (IsParamLiteral(param)) {
                ArrayAdd(*dest, param);
                CopyLiteralRun(dest, &src);
            } else if (type >= firstType && type <= lastType) {
                u32 value = (u32)TextReadValue(&src);
                // The callback may take pooled buffers, but it must not call TextBufferReleaseAll:
                // that would put the buffer being written on the free list, to be emptied by a
                // later take.
                const char16_t *coded = callback(value);
                if (coded) {
                    // The offset within the range picks the target slot: with firstType 13, type
                    // 14 becomes 0x10B, or 0x108 with an empty run when the callback gave null.
                    // There are three such slots, so the range may span at most three types.
                    ArrayAdd(*dest, (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1 + (type - firstType)));
                    ArrayAddRange(*dest, coded, TextCodedLength(coded));
                } else {
                    ArrayAdd(*dest, (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_STR1 + (type - firstType)));
                }
                ArrayAdd(*dest, (char16_t)TERM_INTERMEDIATE);
            } else {
                ArrayAdd(*dest, param);
                CopyValue(dest, &src);
            }
        }
    }
}

const char16_t *TextSubstituteParams(const char16_t *codedString, u32 firstType, u32 lastType,
                                     TextSubstituteProc callback) {
    TextContext *context = TextGetContext();
    ASSERT(codedString && callback);
    const char16_t *term = codedString + TextCodedLength(codedString) + 1;
    if (CParser::Validate(codedString, term, true) != term)
        AssertFail("CParser::Validate(codedString, term, true) == term", __FILE__, __LINE__);
    CArray<char16_t> *buffer = TextPoolTake(context);
    SubstituteSegment(buffer, codedString, firstType, lastType, callback);
    // The input had to be valid, but the callback's text may break the grammar or nest too deep.
    // That is not asserted; the whole result is replaced by the plain id 0, the words 0x100 0.
    if (CParser::Validate(buffer->begin(), BufferTerm(*buffer), false) != BufferTerm(*buffer)) {
        ArrayTruncate(*buffer, 0);
        ArrayAdd(*buffer, (char16_t)WORD_VALUE_BASE);
        ArrayAdd(*buffer, (char16_t)TERM_FINAL);
    }
    return buffer->begin();
}

// --- Settings ----------------------------------------------------------------------

void TextSetSecureStrings(u32 count, const u32 *bitSet) {
    TextContext *context = TextGetContext();
    // The count can be set once; later calls may change the bit set but must repeat the same
    // count.
    if (!(!context->strCount || (context->strCount == count)))
        AssertFail("!context->strCount || (context->strCount == count)", __FILE__, __LINE__);
    context->strCount = count;
    // Only the pointer is stored, so the bits must outlive their use by TextWriteId, which reads
    // them on each encode by id.
    context->securityBits = bitSet;
}

u32 TextGetLanguage() {
    return TextGetContext()->language;
}

void TextSetLanguage(u32 language) {
    // Only stores the value; nothing already encoded or decoded is touched here.
    TextGetContext()->language = language;
}

void TextSetPlayerSex(u32 flag) {
    TextGetContext()->playerSex = flag;
}
