// Decoding: jobs that resolve coded text string by string, innermost strings
// first, fill the strings' placeholders with the pieces' parameters and hand
// the finished text to the caller.
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/text/textint.h"

// Takes coded text apart as a tree of pieces and rebuilds it from the leaves up. A decode copies
// the caller's text into a job and requests the string of each leaf id. Each answer rewrites the
// job's active buffer into its other one, turns matching leaves into literal runs and requests any
// parent whose segments have become plain text. The job's pending count covers its outstanding
// requests plus one hold by TextDecode; when it reaches zero, the fix-up pass runs and the
// callback gets the text. Jobs share the context's id array and template scratch, so the array
// must be empty between steps.
static const char16_t *Term(const CArray<char16_t> &buffer) {
    return buffer.begin() + buffer.Count();
}

static void ValidateBuffer(const CArray<char16_t> &buffer) {
    if (CParser::Validate(buffer.begin(), Term(buffer), true) != Term(buffer))
        AssertFail("CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term()",
                   __FILE__, __LINE__);
}

static const char16_t *SkipLiteralRun(const char16_t *p) {
    while (*p != TERM_INTERMEDIATE)
        ++p;
    return p + 1;
}

// A value has WORD_BIT_MORE set on each word except its last, so the loop stops on the last word
// and the return steps past it.
static const char16_t *SkipValue(const char16_t *p) {
    while (*p & WORD_BIT_MORE)
        ++p;
    return p + 1;
}

// --- Walking valid coded text ------------------------------------------------------

// Collects the ids of the text-id pieces none of whose segments holds a
// text-id piece. Returns the position after the segment's ending word.
static const char16_t *CollectLeafIds(const char16_t *p, CArray<u32> *ids, bool *hasIds) {
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipLiteralRun(p + 1);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        u32 id = (u32)TextReadValue(&p);
        // A word with WORD_BIT_MORE directly after the id starts a string key. Without the bit
        // there is no key and the parameters, if any, begin here.
        if (*p & WORD_BIT_MORE)
            p = SkipValue(p);
        *hasIds = true;
        // Starts fresh for each piece, so an id found inside one piece does not stop its neighbour
        // from counting as a leaf. Segments of the same piece share it: one unresolved segment is
        // enough to hold the piece back.
        bool inner = false;
        while (*p > CONCAT_LITERAL) {
            char16_t param = *p++;
            if (IsParamSegment(param))
                p = CollectLeafIds(p, ids, &inner);
            else if (IsParamLiteral(param))
                p = SkipLiteralRun(p);
            else
                p = SkipValue(p);
        }
        // The same id is added once for each leaf that uses it, so a text with two such leaves
        // makes two requests. The first answer fills both leaves; the second finds nothing to
        // replace and only gives back its count.
        if (!inner)
            ArrayAdd(*ids, id);
    }
}

// Whether the parameters from p on hold a segment with a text-id piece.
static bool ParamsHoldIds(const char16_t *p) {
    // CollectLeafIds is used here just for its flag; the ids go into a throwaway array so that the
    // context's request list stays untouched. The parameters must be followed by an ending or
    // concat word, or the loop would run past them.
    CArray<u32> ignored;
    bool inner = false;
    while (*p > CONCAT_LITERAL && !inner) {
        char16_t param = *p++;
        if (IsParamSegment(param))
            p = CollectLeafIds(p, &ignored, &inner);
        else if (IsParamLiteral(param))
            p = SkipLiteralRun(p);
        else
            p = SkipValue(p);
    }
    return inner;
}

// The string key of the last text-id piece with this id (0 when none).
static const char16_t *FindKey(const char16_t *p, u32 textId, u64 *key) {
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE)
            return p + 1;
        if (w == CONCAT_LITERAL) {
            p = SkipLiteralRun(p + 1);
            continue;
        }
        if (w == CONCAT_CODED)
            ++p;
        u32 id = (u32)TextReadValue(&p);
        u64 pieceKey = (*p & WORD_BIT_MORE) ? TextReadValue(&p) : 0;
        if (id == textId)
            *key = pieceKey;
        while (*p > CONCAT_LITERAL) {
            char16_t param = *p++;
            if (IsParamSegment(param))
                p = FindKey(p, textId, key);
            else if (IsParamLiteral(param))
                p = SkipLiteralRun(p);
            else
                p = SkipValue(p);
        }
    }
}

// --- Filling a template -------------------------------------------------------------

// A template character inside a literal run: control characters that coded
// text cannot carry become spaces.
static void PutChar(CArray<char16_t> *dest, char16_t ch) {
    ArrayAdd(*dest, ch < STRING_CHAR_FIRST ? (char16_t)u' ' : ch);
}

static void PutText(CArray<char16_t> *dest, const char16_t *text) {
    for (; *text; ++text)
        ArrayAdd(*dest, *text);
}

// Writes digits from the highest down with a "[sep]" tag between groups of three, leaving the real
// separator to the fix-up pass, which knows the language. For 1234567 the tag follows when 6 and
// then 3 digits remain, giving 1[sep]234[sep]567. Ten digits hold the largest u32, and the do loop
// makes 0 print as one digit.
static void PutNumber(CArray<char16_t> *dest, u32 value) {
    char16_t digits[10];
    u32 n = 0;
    do {
        digits[n++] = (char16_t)(u'0' + value % 10);
        value /= 10;
    } while (value);
    while (n) {
        ArrayAdd(*dest, digits[--n]);
        if (n && n % 3 == 0)
            PutText(dest, u"[sep]");
    }
}

// The first parameter of the piece (parameters from p on) with one of two
// parameter words, or null.
static const char16_t *FindParam(const char16_t *p, char16_t word, char16_t other) {
    while (*p > CONCAT_LITERAL) {
        char16_t param = *p++;
        // The result points one past the matched word, so a caller that allowed two words can look
        // back at p[-1] to see which one it got.
        if (param == word || param == other)
            return p;
        if (IsParamSegment(param)) {
            bool ignored = false;
            CArray<u32> ids;
            p = CollectLeafIds(p, &ids, &ignored);
        } else if (IsParamLiteral(param)) {
            p = SkipLiteralRun(p);
        } else {
            p = SkipValue(p);
        }
    }
    return nullptr;
}

// Which parameter a placeholder name (the five characters after '%') selects:
// 1..6 numbers, 7..9 strings, 0 none. Names are compared, not hashed, so no
// two names can be taken for each other.
static u32 PlaceholderIndex(const char16_t *name) {
    // For "%Num3%" the five characters are "Num3%": they fold to lower case, the last must be '%',
    // and the result is 3. "%str2%" gives 8. The scan stops at the terminator, so a '%' near the
    // end of a template is not read past.
    char16_t lower[5];
    for (u32 i = 0; i < 5; ++i) {
        if (!name[i])
            return 0;
        char16_t ch = name[i];
        lower[i] = ch >= u'A' && ch <= u'Z' ? (char16_t)(ch + 32) : ch;
    }
    if (lower[4] != u'%')
        return 0;
    if (lower[0] == u'n' && lower[1] == u'u' && lower[2] == u'm' && lower[3] >= u'1' && lower[3] <= u'6')
        return lower[3] - u'0';
    if (lower[0] == u's' && lower[1] == u't' && lower[2] == u'r' && lower[3] >= u'1' && lower[3] <= u'3')
        return 6 + (lower[3] - u'0');
    return 0;
}

// Writes into a literal run that the caller has already opened and will close, so it must add no
// coded words of its own. "%%" gives one '%'. A placeholder with an unknown name or a missing
// parameter writes nothing, and copying resumes after its closing '%'.
static void FillTemplate(CArray<char16_t> *dest, const char16_t *t, const char16_t *params) {
    for (;;) {
        while (*t && *t != u'%')
            PutChar(dest, *t++);
        if (!*t)
            return;
        if (t[1] == u'%') {
            ArrayAdd(*dest, (char16_t)u'%');
            t += 2;
            continue;
        }
        u32 index = PlaceholderIndex(t + 1);
        const char16_t *close = t + 1;
        while (*close && *close != u'%')
            ++close;
        if (index >= 1 && index <= 6) {
            // Parameter words in this loop are above CONCAT_LITERAL, so passing 0 as the second
            // word matches nothing.
            if (const char16_t *p = FindParam(params, (char16_t)(WORD_VALUE_BASE + index), 0)) {
                u32 value = (u32)TextReadValue(&p);
                PutNumber(dest, value);
                // The tag after the number is what plural endings and articles look for in the
                // fix-up pass. With 1500, "%num1% coin[s]" becomes "1[sep]500[plur] coin[s]".
                PutText(dest, value == 1 ? u"[sing]" : u"[plur]");
            }
        } else if (index >= 7) {
            u32 k = index - 6;
            const char16_t *p = FindParam(params, (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_STR1 - 1 + k),
                                          (char16_t)(WORD_VALUE_BASE + TEXT_PARAM_CODED1 - 1 + k));
            // String parameters come in two forms under one number: a plain literal, or a coded
            // segment. Segments were resolved before this piece was requested, so their literal
            // runs are joined here without the words around them.
            if (p && IsParamLiteral(p[-1])) {
                while (*p != TERM_INTERMEDIATE)
                    ArrayAdd(*dest, *p++);
            } else if (p) {
                // A resolved segment: literal pieces only (or none).
                while (*p == CONCAT_LITERAL) {
                    for (++p; *p != TERM_INTERMEDIATE; ++p)
                        ArrayAdd(*dest, *p);
                    ++p;
                }
            }
        }
        // A '%' that is never closed ends the template: the text after it is dropped.
        if (!*close)
            return;
        t = close + 1;
    }
}

// --- Substitution ------------------------------------------------------------------------

// Copies a segment, replacing the leaf pieces of text id n by their filled
// template. Returns the position after the ending word; *changed tells
// whether anything was replaced.
static const char16_t *SubstituteSegment(TextContext *context, CArray<char16_t> *dest, const char16_t *p, u32 n,
                                         const char16_t *t, bool *changed) {
    for (;;) {
        char16_t w = *p;
        if (w == TERM_FINAL || w == TERM_INTERMEDIATE) {
            ArrayAdd(*dest, w);
            return p + 1;
        }
        if (w == CONCAT_LITERAL) {
            const char16_t *end = SkipLiteralRun(p + 1);
            ArrayAddRange(*dest, p, (u32)(end - p));
            p = end;
            continue;
        }
        const char16_t *pieceStart = p;
        if (w == CONCAT_CODED)
            ++p;
        u32 id = (u32)TextReadValue(&p);
        if (*p & WORD_BIT_MORE)
            p = SkipValue(p);
        const char16_t *params = p;
        // A piece with the right id but an unresolved segment is copied like others. It is
        // requested again once its segments are plain text, because its placeholders can only be
        // filled then.
        if (id == n && !ParamsHoldIds(params)) {
            ArrayAdd(*dest, (char16_t)CONCAT_LITERAL);
            FillTemplate(dest, t, params);
            ArrayAdd(*dest, (char16_t)TERM_INTERMEDIATE);
            while (*p > CONCAT_LITERAL) {
                char16_t param = *p++;
                if (IsParamSegment(param)) {
                    bool ignored = false;
                    CArray<u32> ids;
                    p = CollectLeafIds(p, &ids, &ignored);
                } else if (IsParamLiteral(param)) {
                    p = SkipLiteralRun(p);
                } else {
                    p = SkipValue(p);
                }
            }
            *changed = true;
            continue;
        }
        ArrayAddRange(*dest, pieceStart, (u32)(params - pieceStart));
        bool segmentChanged = false;
        bool hadSegment = false;
        // Kept as an index, not a pointer, because the array can move as the nested calls add to
        // it.
        u32 pieceParams = dest->Count();
        while (*p > CONCAT_LITERAL) {
            char16_t param = *p++;
            ArrayAdd(*dest, param);
            const char16_t *end;
            if (IsParamSegment(param)) {
                hadSegment = true;
                end = SubstituteSegment(context, dest, p, n, t, &segmentChanged);
                p = end;
                continue;
            }
            end = IsParamLiteral(param) ? SkipLiteralRun(p) : SkipValue(p);
            ArrayAddRange(*dest, p, (u32)(end - p));
            p = end;
        }
        // Only a piece whose segments changed in this pass can have become a leaf now, so a parent
        // is requested once, when its last segment is resolved. The TERM_FINAL added for the check
        // gives ParamsHoldIds an end to stop at; it is taken off again since the piece is not the
        // end of the segment.
        if (hadSegment && segmentChanged) {
            *changed = true;
            // The piece's segments are complete: its own string is needed now.
            ArrayAdd(*dest, (char16_t)TERM_FINAL);
            bool holds = ParamsHoldIds(dest->begin() + pieceParams);
            ArrayTruncate(*dest, dest->Count() - 1);
            if (!holds)
                ArrayAdd(context->decodeIdArray, id);
        }
    }
}

// --- Jobs ---------------------------------------------------------------------------------

static u32 JobHash(TextResultFunc func, void *param) {
    // Swapping the two values gives the same hash, and different pairs can collide, so a lookup
    // must also compare both fields, as TextDecodeCancel does.
    return HashQword((u64)(unsigned_ptr)func ^ (u64)(unsigned_ptr)param);
}

// The count goes up before each request, so an answer has a count to give back whenever it
// arrives. The shared array is emptied for the next step, which expects to find it so.
static void RequestCollected(TextContext *context, TextDecodeJob *job) {
    for (u32 id : context->decodeIdArray) {
        ++job->pendingCount;
        TextCacheRequest(context, job->language, id, job);
    }
    ArrayTruncate(context->decodeIdArray, 0);
}

// Replaces characters that no text may show and logs the text once.
static void CheckResult(CArray<char16_t> *text) {
    // Count() includes the terminator, so the text must hold at least that one word. Newline (10)
    // is the one control character that is kept.
    u32 length = text->Count() - 1;
    bool bad = false;
    for (u32 i = 0; i < length && !bad; ++i)
        bad = (*text)[i] != 10 && (*text)[i] < 32;
    if (!bad)
        return;
    // Logged before the replacement so that the log shows the original values. Four hex digits and
    // a space make 5 characters, so a line holds 8 characters of text in 40 and the buffer has one
    // more for the terminator.
    LogMsg(2, "Invalid string:");
    char line[8 * 5 + 1];
    u32 used = 0;
    for (u32 i = 0; i < length; ++i) {
        StrPrintf(line + used, (u32)sizeof(line) - used, "%04x ", (unsigned)(*text)[i]);
        used += 5;
        if (used == 40 || i + 1 == length) {
            LogMsg(2, "%s", line);
            used = 0;
        }
    }
    for (u32 i = 0; i < length; ++i) {
        if ((*text)[i] != 10 && (*text)[i] < 32)
            (*text)[i] = u' ';
    }
}

static void FinishJob(TextContext *context, TextDecodeJob *job) {
    // The fix-up pass reads one buffer while writing the other, so source and result do not
    // overlap.
    CArray<char16_t> &source = job->buffer[job->current];
    job->current ^= 1;
    CArray<char16_t> &dest = job->buffer[job->current];
    ArrayTruncate(dest, 0);
    TextFixupRun(context, source.begin(), &dest, job->language, job->playerSex);
    if (!dest.Count())
        AssertFail("dest->Count()", __FILE__, __LINE__);
    if (dest.Top())
        AssertFail("!*dest->Top()", __FILE__, __LINE__);
    CheckResult(&dest);
    // Runs while the job is still off the free list, so a decode started by the callback cannot
    // take over the buffer it is reading. The text belongs to the job and is overwritten once the
    // job is used again: a callback that needs it longer must copy it. A cancelled job has no
    // function and its text is dropped.
    if (job->resultFunc)
        job->resultFunc(job->param, dest.begin());
    if (job->hashLink.IsLinked())
        job->hashLink.Unlink();
    context->liveJobs.ListUnlink(job);
    context->freeJobs.ListAddTail(job);
    job->resultFunc = nullptr;
    job->param = nullptr;
}

static void ReleaseCount(TextContext *context, TextDecodeJob *job) {
    if (!job->pendingCount)
        AssertFail("m_pendingCount", __FILE__, __LINE__);
    if (--job->pendingCount)
        return;
    FinishJob(context, job);
}

void TextDecodeOnString(TextContext *context, TextDecodeJob *job, u32 textId, const u8 *record) {
    CArray<char16_t> &source = job->buffer[job->current];
    job->current ^= 1;
    CArray<char16_t> &dest = job->buffer[job->current];
    ArrayTruncate(dest, 0);
    ValidateBuffer(source);

    CArray<char16_t> &t = context->templateScratch;
    if (record) {
        // The key is stored in the piece itself, so it has to be read from the old buffer before
        // the substitution.
        u64 key = 0;
        FindKey(source.begin(), textId, &key);
        TextRecordDecode(record, key, &t);
    } else {
        // Without a record the template is an empty string: the piece becomes an empty literal run
        // and the decode goes on.
        ArrayTruncate(t, 0);
        ArrayAdd(t, (char16_t)0);
    }

    context->substituteId = textId;
    context->substituteTemplate = t.begin();
    bool changed = false;
    SubstituteSegment(context, &dest, source.begin(), textId, t.begin(), &changed);
    ValidateBuffer(dest);
    context->substituteTemplate = nullptr;

    // New requests must be counted before this answer's count is given back. The other way round,
    // the count could reach zero and finish a job that still has pieces to resolve.
    RequestCollected(context, job);
    ReleaseCount(context, job);
}

TextDecodeJob *TextDecode(const char16_t *codedString, TextResultFunc resultFunc, void *param) {
    TextContext *context = TextGetContext();
    if (!codedString)
        AssertFail("codedString", __FILE__, __LINE__);
    if (!resultFunc)
        AssertFail("resultFunc", __FILE__, __LINE__);
    if (!((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE))
        AssertFail("(codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE", __FILE__, __LINE__);

    TextDecodeJob *job = context->freeJobs.Head();
    if (job)
        context->freeJobs.ListUnlink(job);
    else
        job = new (MEM_ALLOC(sizeof(TextDecodeJob), 0)) TextDecodeJob();
    context->liveJobs.ListAddTail(job);
    context->jobHash.HashAdd(job, JobHash(resultFunc, param));
    job->resultFunc = resultFunc;
    job->param = param;
    // Language and sex are fixed for the job at its start, so a change in the context while
    // strings are pending does not mix two languages in one text.
    job->language = context->language;
    job->playerSex = context->playerSex;
    if (job->pendingCount)
        AssertFail("!m_pendingCount", __FILE__, __LINE__);

    job->current = 0;
    // The job keeps its own copy, terminator included, so the caller's text is not needed after
    // this call.
    ArrayAssign(job->buffer[0], codedString, TextCodedLength(codedString) + 1);
    ValidateBuffer(job->buffer[0]);

    // TextDecode's own hold. It keeps answers that arrive during the calls below from finishing
    // the job before all first requests are made.
    job->pendingCount = 1;
    if (context->decodeIdArray.Count())
        AssertFail("!context->decodeIdArray.Count()", __FILE__, __LINE__);
    bool hasIds = false;
    CollectLeafIds(job->buffer[0].begin(), &context->decodeIdArray, &hasIds);
    if (!context->decodeIdArray.Count())
        AssertFail("context->decodeIdArray.Count()", __FILE__, __LINE__);
    RequestCollected(context, job);

    TextUpdate(0);
    // If all strings have arrived, this finishes the job: the callback then runs before TextDecode
    // returns, and the returned job is already on the free list.
    ReleaseCount(context, job);
    return job;
}

void TextDecodeCancel(TextResultFunc resultFunc, void *param) {
    TextContext *context = TextGetContext();
    u32 hash = JobHash(resultFunc, param);
    // Several jobs may share one function and parameter, so the search repeats until none is left.
    // Unlinking each from the hash first is what lets the loop move on.
    while (TextDecodeJob *job = context->jobHash.HashFind(hash, [&](const TextDecodeJob *j) {
               return j->resultFunc == resultFunc && j->param == param;
           })) {
        job->hashLink.Unlink();
        job->resultFunc = nullptr;
        job->param = nullptr;
        // A job with requests outstanding stays on the live list, because answers will still come
        // in with its pointer. FinishJob later recycles it without a callback.
        if (!job->pendingCount) {
            context->liveJobs.ListUnlink(job);
            context->freeJobs.ListAddTail(job);
        }
    }
}

void TextDecodeDestroyJobs(TextContext *context) {
    for (CList<TextDecodeJob> *list : {&context->liveJobs, &context->freeJobs}) {
        // Ends live jobs without calling their callbacks. The jobs were built by placement new in
        // heap memory, so the destructor and the release are separate steps.
        while (TextDecodeJob *job = list->Head()) {
            list->ListUnlink(job);
            job->~TextDecodeJob();
            MEM_FREE(job);
        }
    }
}
