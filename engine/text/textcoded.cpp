// Coded text: values, the grammar's validator and its debug dump.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

// Counts words up to, but without, the ending zero, so a caller that needs the end of the whole
// string adds one, as TextValidateCoded does.
u32 TextCodedLength(const char16_t *codedString) {
    u32 n = 0;
    while (codedString[n])
        ++n;
    return n;
}

// Writes the digits of value in base WORD_VALUE_RADIX, highest first, one word each. WORD_BIT_MORE
// marks each word but the last, which is how TextReadValue finds the end. With radix R, R * R + 5
// becomes the digits 1, 0 and 5, the first two marked.
void TextWriteValue(CArray<char16_t> *buffer, u64 value) {
    if (value < WORD_VALUE_RADIX) {
        ArrayAdd(*buffer, (char16_t)(WORD_VALUE_BASE + value));
        return;
    }
    u64 power = WORD_VALUE_RADIX;
    // Compares by division, so power stops at the highest one not above value and cannot overflow
    // even for the largest u64.
    while (value / power >= WORD_VALUE_RADIX)
        power *= WORD_VALUE_RADIX;
    for (; power >= WORD_VALUE_RADIX; power /= WORD_VALUE_RADIX)
        ArrayAdd(*buffer, (char16_t)(WORD_BIT_MORE | (WORD_VALUE_BASE + (value / power) % WORD_VALUE_RADIX)));
    ArrayAdd(*buffer, (char16_t)(WORD_VALUE_BASE + value % WORD_VALUE_RADIX));
}

// Reverses TextWriteValue and leaves the cursor just past the value. Nothing here checks bounds or
// that a word reaches WORD_VALUE_BASE, so the words must already be known to form a value.
u64 TextReadValue(const char16_t **cursor) {
    const char16_t *p = *cursor;
    u64 value = 0;
    while (*p & WORD_BIT_MORE) {
        // Each marked word has at least one digit after it, so the sum is scaled right after the
        // digit is added: 1, 0, 5 gives R, then R * R, and the last word adds 5.
        value = (value + (u64)((*p & ~WORD_BIT_MORE) - WORD_VALUE_BASE)) * WORD_VALUE_RADIX;
        ++p;
    }
    value += (u64)(*p - WORD_VALUE_BASE);
    *cursor = p + 1;
    return value;
}

// --- Validation ----------------------------------------------------------------

namespace {

// Walks the grammar by recursive descent without decoding anything. Each reader returns the
// position after what it accepted, or null, which its caller passes on at once.
class CValidator {
public:
    CValidator(const char16_t *term, bool assertOnError) : m_term(term), m_assert(assertOnError) {}

    // Reads pieces from data to the end of their segment. Returns the
    // position after the ending word, with *final telling whether that was
    // TERM_FINAL; null when the words break a rule.
    const char16_t *Segment(const char16_t *data, u32 depth, bool *final);

private:
    // With asserts off a broken rule only yields false, so callers must still return null
    // themselves; with asserts on the call does not come back.
    bool Check(bool ok, const char *rule) {
        if (!ok && m_assert)
            Fail(rule);
        return ok;
    }
    [[noreturn]] void Fail(const char *rule) {
        // The dump must come before AssertFail, which does not return, and while Validate still
        // has its range recorded in the context.
        if (TextContext *context = TextFindContext())
            TextParserDump(context);
        AssertFail(rule, __FILE__, __LINE__);
    }
    const char16_t *Value(const char16_t *data);
    const char16_t *Literal(const char16_t *data);

    const char16_t *m_term;
    bool m_assert;
};

const char16_t *CValidator::Value(const char16_t *data) {
    for (;;) {
        // Tested before every word, so a value whose last word still has WORD_BIT_MORE set is
        // refused at the end of the range instead of being read past it.
        if (!Check(data < m_term, "data < term"))
            return nullptr;
        if (!Check((*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE, "(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE"))
            return nullptr;
        if (!(*data++ & WORD_BIT_MORE))
            return data;
    }
}

// A literal run up to and including its TERM_INTERMEDIATE.
const char16_t *CValidator::Literal(const char16_t *data) {
    for (;;) {
        if (!Check(data < m_term, "data < term"))
            return nullptr;
        if (!Check((*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST),
                   "(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)"))
            return nullptr;
        if (*data++ == TERM_INTERMEDIATE)
            return data;
    }
}

const char16_t *CValidator::Segment(const char16_t *data, u32 depth, bool *final) {
    // Nested parameters recurse, so this bounds the stack that coded text can use. The outermost
    // segment has depth 0.
    if (!Check(depth <= TEXT_MAX_DEPTH, "depth <= TEXT_MAX_DEPTH"))
        return nullptr;
    for (;;) {
        if (!Check(data < m_term, "data < term"))
            return nullptr;
        char16_t w = *data;
        if (w == TERM_INTERMEDIATE) {
            // This word closes a nested segment, so at least one word of the enclosing text must
            // follow it.
            if (!Check(data + 1 < m_term, "data + 1 < term"))
                return nullptr;
            *final = false;
            return data + 1;
        }
        if (w == TERM_FINAL) {
            if (!Check(data + 1 == m_term, "data + 1 == term"))
                return nullptr;
            *final = true;
            return data + 1;
        }
        if (w == CONCAT_LITERAL) {
            if (!(data = Literal(data + 1)))
                return nullptr;
            continue;
        }
        // The marker is optional: a word that is no terminator and no concat marker is read as the
        // start of a text id.
        if (w == CONCAT_CODED)
            ++data;
        // A text-id piece: the id, an optional key, parameters.
        if (!(data = Value(data)))
            return nullptr;
        // A second value counts as a key only if its first word has WORD_BIT_MORE set, which takes
        // a key of two words or more. Any other word goes on to the parameter loop.
        if (data < m_term && (*data & WORD_BIT_MORE) && !(data = Value(data)))
            return nullptr;
        for (;;) {
            if (!Check(data < m_term, "data < term"))
                return nullptr;
            w = *data;
            // Words up to CONCAT_LITERAL end the parameters without being consumed; the outer loop
            // then reads them as a terminator or as the next piece.
            if (w <= CONCAT_LITERAL)
                break;
            if (IsParamSegment(w)) {
                bool nestedFinal = false;
                if (!(data = Segment(data + 1, depth + 1, &nestedFinal)))
                    return nullptr;
                // The nested segment must hand back to this one, so it may not end on the word
                // that closes the whole string.
                if (!Check(!nestedFinal, "*(data - 1) == TERM_INTERMEDIATE"))
                    return nullptr;
                continue;
            }
            if (!Check(IsParam(w), "IsParam(data)"))
                return nullptr;
            ++data;
            if (IsParamLiteral(w))
                data = Literal(data);
            else if (Check(IsParamNumeric(w), "IsParamNumeric(data)"))
                data = Value(data);
            else
                return nullptr;
            if (!data)
                return nullptr;
        }
    }
}

} // namespace

const char16_t *CParser::Validate(const char16_t *data, const char16_t *term, bool assertOnError) {
    TextContext *context = TextFindContext();
    // Only the outermost call records its range. A call made while one is recorded leaves it
    // alone, so a dump shows the outer string.
    bool recording = context && !context->parserDebugDataStart;
    if (recording) {
        context->parserDebugDataStart = data;
        context->parserDebugDataTerm = term;
    }
    CValidator validator(term, assertOnError);
    bool final = false;
    const char16_t *end = data && data < term ? validator.Segment(data, 0, &final) : nullptr;
    // TERM_INTERMEDIATE is no valid end at the top level, where there is no enclosing segment to
    // return to.
    if (end && !final) {
        if (assertOnError)
            AssertFail("data + 1 == term", __FILE__, __LINE__);
        end = nullptr;
    }
    // The context only borrows these pointers, so they are cleared before the caller can release
    // the words.
    if (recording) {
        context->parserDebugDataStart = nullptr;
        context->parserDebugDataTerm = nullptr;
    }
    return end && end == term ? term : nullptr;
}

bool TextValidateCoded(const char16_t *codedString) {
    // Stricter than Segment, which also lets a string open with CONCAT_LITERAL or CONCAT_CODED:
    // here the first word must already belong to a value.
    if (!codedString || (codedString[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return false;
    const char16_t *term = codedString + TextCodedLength(codedString) + 1;
    return CParser::Validate(codedString, term, false) == term;
}

// --- Debug dump ------------------------------------------------------------------

static void TextDumpWords(const char16_t *data, const char16_t *term) {
    // Eight words of four hex digits and a space, plus the ending null. A char16_t never needs
    // more than four digits, so used can advance by exactly 5.
    char line[8 * 5 + 1];
    u32 used = 0;
    for (const char16_t *p = data; p < term; ++p) {
        StrPrintf(line + used, (u32)sizeof(line) - used, "%04x ", (unsigned)*p);
        used += 5;
        if (used == 40) {
            LogMsg(2, "%s", line);
            used = 0;
        }
    }
    if (used)
        LogMsg(2, "%s", line);
}

void TextParserDump(TextContext *context) {
    if (context->parserDebugDataStart) {
        LogMsg(2, "Text parser data string:");
        TextDumpWords(context->parserDebugDataStart, context->parserDebugDataTerm);
        LogMsg(2, "");
    }
    // Independent of the range above: a template in the context is dumped even when no validation
    // is running. Its ending zero is left out.
    if (const char16_t *t = context->substituteTemplate) {
        LogMsg(2, "Text parser substitute string %u:", context->substituteId);
        TextDumpWords(t, t + TextCodedLength(t));
    }
}
