// The text context and the records shared by the text system's files.
#pragma once

#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "engine/text/text.h"

// A pooled result buffer.
struct TextPoolBuffer {
    CArray<char16_t> words{128};
    CLink link;
};

// One string of one language: its record once read, and the decodes waiting
// for it.
struct TextStringEntry {
    u32 textId = 0;
    u32 language = 0;
    CArray<TextDecodeJob *> pendingArray;
    u8 *data = nullptr; // a copy of the whole record, or null
    u64 lastUse = 0;
    CHashLink hashLink;
    CLink readyLink;
};

// One string file of one language.
struct TextFileEntry {
    bool requested = false;
    u32 accumulator = 0; // milliseconds since it was linked for loading
    u32 fileId = 0;
    char16_t path[ARCHIVE_FILE_NAME_CHARS] = {};
    HFile file = nullptr;
    u32 language = 0;
    u32 firstId = 0;
    u32 endId = 0;
    u32 failures = 0;    // failed reads in a row
    u64 retryAt = 0;     // running time from which a file that failed to read is asked for again
    u64 askedAt = 0;     // running time of the last ask
    u32 asks = 0;        // asks in a row that the file has not answered
    bool downloadFailed = false; // its download failed for good (TextDownloadFailed)
    CLink loadingLink;
};

struct TextDecodeJob {
    TextResultFunc resultFunc = nullptr;
    void *param = nullptr;
    u32 current = 0;
    CArray<char16_t> buffer[2] = {CArray<char16_t>(128), CArray<char16_t>(128)};
    u32 language = 0;
    u32 pendingCount = 0;
    u32 playerSex = 0;
    CHashLink hashLink;
    CLink link;
};

struct TextCache {
    TextDownloadFunc downloadFunc = nullptr;
    CList<TextStringEntry> readyList{&TextStringEntry::readyLink};
    CHash<TextStringEntry> stringHash{&TextStringEntry::hashLink};
    CArray<TextFileEntry *> fileArray[LANGUAGES];
    CList<TextFileEntry> loadingList{&TextFileEntry::loadingLink};
    u32 stringsPerFile = 0;
    u64 runningTime = 0;
    bool updating = false; // an update is walking the lists
};

// One span of the fix-up pass: characters first .. end - 1 of its input.
struct TextFixupEntry;
struct TextFixupSpan {
    u32 first;
    u32 end;
    u32 type; // TEXT_SPAN_*
    const TextFixupEntry *entry; // tags found in the fix-up table
};
enum : u32 {
    TEXT_SPAN_FIXUP = 0,
    TEXT_SPAN_MARKUP = 1,
    TEXT_SPAN_WORD = 2,
    TEXT_SPAN_OTHER = 3,
};

struct TextContext {
    u32 poolCount = 0;
    CList<TextPoolBuffer> poolList{&TextPoolBuffer::link};
    u32 m_freeCount = 0;
    CList<TextPoolBuffer> freeList{&TextPoolBuffer::link};

    TextCache cache;

    CArray<u8> decipherScratch;
    CArray<u32> decodeIdArray;
    CArray<char16_t> templateScratch{128};
    CArray<TextFixupSpan> spanArray;

    CList<TextDecodeJob> freeJobs{&TextDecodeJob::link};
    CList<TextDecodeJob> liveJobs{&TextDecodeJob::link};
    CHash<TextDecodeJob> jobHash{&TextDecodeJob::hashLink};

    u32 playerSex = 0;
    u32 language = 0;
    u32 strCount = 0;
    const u32 *securityBits = nullptr;

    const char16_t *parserDebugDataStart = nullptr;
    const char16_t *parserDebugDataTerm = nullptr;
    u32 substituteId = 0;
    const char16_t *substituteTemplate = nullptr;
};

// The calling thread's text context; it must exist.
TextContext *TextGetContext();
// The context when there is one (the validator runs without one too).
TextContext *TextFindContext();

// Cache (textcache.cpp).
void TextCacheRequest(TextContext *context, u32 language, u32 textId, TextDecodeJob *job);
void TextCacheDestroy(TextCache *cache);
// Whether a file step with the accumulator going from old to now polls the
// file: the first step at once, then every 32 ms, after 256 ms every 128 ms.
bool TextFileStepDue(u32 old, u32 now);

// Decoding (textdecode.cpp): a string arrived for a job; a null record is a
// string that could not be had and decodes as empty.
void TextDecodeOnString(TextContext *context, TextDecodeJob *job, u32 textId, const u8 *record);
void TextDecodeDestroyJobs(TextContext *context);

// The language fix-up pass: from a string of literal pieces into plain text
// ending with 0, with the tags replaced for the language.
void TextFixupRun(TextContext *context, const char16_t *source, CArray<char16_t> *dest, u32 language,
                  u32 playerSex);

// Parser dump bookkeeping (textcoded.cpp).
void TextParserDump(TextContext *context);
