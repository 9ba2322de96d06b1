// String files and the text cache: where a text id's string lies, reading
// string records, asking for and loading files, and serving the decodes that
// wait for strings.
//
// Decodes wait for their string file however long its download takes: a
// slow file is asked for again after waits that double. A file that cannot
// be read or holds an invalid record serves the strings it gave, and is
// asked for and read again after a rest that doubles; the strings it lacks
// keep waiting. Only a download that failed for good serves them as empty,
// with a log line.
#include <new>

#include "base/crypt/cptapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/text/textint.h"

const char16_t TEXT_PACK_ALPHABET[31] = {
    u' ', u'e', u't', u'a', u'o', u'i', u'n', u's', u'r', u'h', u'l', u'd', u'c', u'u', u'm', u'f',
    u'p', u'g', u'w', u'y', u'b', u'v', u'k', u'x', u'j', u'q', u'z', u'.', u',', u'%', u'\'',
};

// --- Records ---------------------------------------------------------------------

static StringHeader ReadHeader(const u8 *record) {
    StringHeader header;
    MemCopy(&header, record, sizeof(header));
    return header;
}

bool TextFileWalk(const u8 *data, u32 size, u32 firstId, u32 endId, TextFileRecordProc proc, void *param,
                  u32 *badId) {
    u64 offset = 0;
    for (u32 id = firstId; id < endId; ++id) {
        if (offset + sizeof(StringHeader) > size) {
            *badId = id;
            return false;
        }
        StringHeader header = ReadHeader(data + offset);
        if (header.bytes < sizeof(StringHeader) || offset + header.bytes > size || !header.bits ||
            header.bits > 16) {
            *badId = id;
            return false;
        }
        proc(param, id, data + offset);
        offset += header.bytes;
    }
    return true;
}

void TextRecordDecode(const u8 *record, u64 key, CArray<char16_t> *text) {
    StringHeader header = ReadHeader(record);
    ASSERT(header.bytes >= sizeof(StringHeader) && header.bits && header.bits <= 16);
    u32 payloadBytes = header.bytes - (u32)sizeof(StringHeader);
    const u8 *payload = record + sizeof(StringHeader);
    CArray<u8> deciphered;
    if (key && payloadBytes) {
        u8 keyBytes[8];
        for (u32 i = 0; i < 8; ++i)
            keyBytes[i] = (u8)(key >> (8 * i));
        CArray<u8> derived;
        CryptDeriveKey(CRYPT_ALG_RC4, 0, sizeof(keyBytes), keyBytes, &derived);
        HCryptKey cipher = CryptKeyCreate(CRYPT_ALG_RC4, derived.Count(), derived.begin());
        CryptProcess(cipher, &deciphered, payloadBytes, payload);
        HandleRelease(cipher);
        payload = deciphered.begin();
    }
    ArrayTruncate(*text, 0);
    if (!header.base && header.bits == 16 && !(payloadBytes & 1)) {
        for (u32 i = 0; i < payloadBytes; i += 2)
            ArrayAdd(*text, (char16_t)(payload[i] | payload[i + 1] << 8));
        ArrayAdd(*text, (char16_t)0);
        return;
    }
    u32 codes = payloadBytes * 8 / header.bits + 1;
    u64 bitPos = 0;
    for (u32 n = 0; n < codes; ++n) {
        u32 code = 0;
        for (u32 bit = 0; bit < header.bits; ++bit, ++bitPos) {
            u64 byte = bitPos >> 3;
            if (byte < payloadBytes && (payload[byte] >> (bitPos & 7) & 1))
                code |= 1u << bit;
        }
        char16_t ch;
        if (!code)
            ch = 0;
        else if (code < 32)
            ch = TEXT_PACK_ALPHABET[code - 1];
        else
            ch = (char16_t)(header.base + code - 32);
        ArrayAdd(*text, ch);
        if (!ch)
            return;
    }
    ArrayAdd(*text, (char16_t)0);
}

// --- Entries -------------------------------------------------------------------------

static TextStringEntry *FindEntry(TextCache *cache, u32 textId, u32 language) {
    return cache->stringHash.HashFind(
        textId, [&](const TextStringEntry *e) { return e->textId == textId && e->language == language; });
}

static TextStringEntry *CreateEntry(TextCache *cache, u32 textId, u32 language) {
    TextStringEntry *entry = new (MEM_ALLOC(sizeof(TextStringEntry), 0)) TextStringEntry();
    entry->textId = textId;
    entry->language = language;
    cache->stringHash.HashAdd(entry, textId);
    return entry;
}

static void DestroyEntry(TextStringEntry *entry) {
    if (entry->data)
        MEM_FREE(entry->data);
    entry->~TextStringEntry();
    MEM_FREE(entry);
}

static void TouchEntry(TextCache *cache, TextStringEntry *entry) {
    entry->lastUse = cache->runningTime;
    cache->stringHash.HashMoveNode(entry, LIST_LINK_BEFORE, nullptr);
}

// Gives every waiting job the entry's string (or, with `missing`, nothing),
// from the last request to the first.
static void ServeEntry(TextContext *context, TextStringEntry *entry, bool missing) {
    if (entry->readyLink.IsLinked())
        context->cache.readyList.ListUnlink(entry);
    CArray<TextDecodeJob *> jobs(std::move(entry->pendingArray));
    entry->pendingArray = CArray<TextDecodeJob *>();
    const u8 *record = missing ? nullptr : entry->data;
    if (missing && jobs.Count())
        LogMsg(2, "Text: string %u of language %u could not be loaded; it shows as empty", entry->textId,
               entry->language);
    for (u32 i = jobs.Count(); i-- > 0;)
        TextDecodeOnString(context, jobs[i], entry->textId, record);
}

void TextCacheRequest(TextContext *context, u32 language, u32 textId, TextDecodeJob *job) {
    TextCache *cache = &context->cache;
    if (!(language < arrsize(cache->fileArray)))
        AssertFail("language < arrsize(m_fileArray)", __FILE__, __LINE__);
    TextStringEntry *entry = FindEntry(cache, textId, language);
    if (!entry)
        entry = CreateEntry(cache, textId, language);
    TouchEntry(cache, entry);
    ArrayAdd(entry->pendingArray, job);
    // Coded text comes from servers too: an id beyond the language's files
    // names no string, and is served as an empty one.
    const bool beyond = (u64)textId >= (u64)cache->stringsPerFile * cache->fileArray[language].Count();
    if (beyond)
        LogMsg(2, "Text: string %u is beyond the %u strings of language %u; it shows as empty", textId,
               cache->stringsPerFile * cache->fileArray[language].Count(), language);
    if (entry->data || beyond) {
        if (!entry->readyLink.IsLinked())
            cache->readyList.ListAddTail(entry);
        return;
    }
    TextFileEntry *file = cache->fileArray[language][textId / cache->stringsPerFile];
    if (!file->loadingLink.IsLinked())
        cache->loadingList.ListAddTail(file);
}

struct TextStoreTarget {
    TextCache *cache;
    u32 language;
};

static void StoreRecord(void *param, u32 textId, const u8 *record) {
    TextCache *cache = ((TextStoreTarget *)param)->cache;
    u32 language = ((TextStoreTarget *)param)->language;
    StringHeader header = ReadHeader(record);
    TextStringEntry *entry = FindEntry(cache, textId, language);
    if (!entry) {
        if (header.bytes < 7)
            return;
        entry = CreateEntry(cache, textId, language);
    }
    TouchEntry(cache, entry);
    if (entry->data)
        return;
    ASSERT(header.bytes);
    entry->data = (u8 *)MEM_DUP(record, header.bytes, 0);
}

static void CloseFile(TextCache *cache, TextFileEntry *file) {
    if (file->file) {
        FileClose(file->file);
        file->file = nullptr;
    }
    file->accumulator = 0;
    file->downloadFailed = false;
    if (file->loadingLink.IsLinked())
        cache->loadingList.ListUnlink(file);
}

// Serves the decodes waiting for strings of the file that are at hand; with
// `missing`, those waiting for the others too, as empty. Returns whether
// decodes are still waiting.
static bool ServeFile(TextContext *context, TextFileEntry *file, bool missing) {
    bool waiting = false;
    for (u32 id = file->firstId; id < file->endId; ++id) {
        TextStringEntry *entry = FindEntry(&context->cache, id, file->language);
        if (!entry || !entry->pendingArray.Count())
            continue;
        if (entry->data || missing)
            ServeEntry(context, entry, !entry->data);
        else
            waiting = true;
    }
    return waiting;
}

static u64 DoubledWait(u64 first, u32 times) {
    u64 wait = first;
    for (u32 i = 1; i < times && wait < TEXT_RETRY_MAX_MS; ++i)
        wait *= 2;
    return wait < TEXT_RETRY_MAX_MS ? wait : TEXT_RETRY_MAX_MS;
}

static void AskForFile(TextCache *cache, TextFileEntry *file) {
    if (!cache->downloadFunc)
        AssertFail("m_downloadFunc", __FILE__, __LINE__);
    file->askedAt = cache->runningTime;
    ++file->asks;
    cache->downloadFunc(file->fileId);
}

// The file was read but could not give all its strings: serve what it gave,
// and let it rest before it is asked for and read again; it stays linked
// while decodes wait for the strings it lacks.
static void RestFile(TextContext *context, TextFileEntry *file) {
    TextCache *cache = &context->cache;
    ++file->failures;
    file->requested = false;
    file->retryAt = cache->runningTime + DoubledWait(TEXT_RETRY_FIRST_MS, file->failures);
    const bool waiting = ServeFile(context, file, false);
    if (file->file) {
        FileClose(file->file);
        file->file = nullptr;
    }
    file->accumulator = 0;
    if (!waiting)
        CloseFile(cache, file);
}

bool TextFileStepDue(u32 old, u32 now) {
    if (!old)
        return true;
    return old <= 256 ? old / 32 != now / 32 : old / 128 != now / 128;
}

static void FileStep(TextContext *context, TextFileEntry *file, u32 elapsed) {
    TextCache *cache = &context->cache;
    if (file->downloadFailed) {
        LogMsg(2, "Text: string file %u of language %u could not be downloaded", file->fileId, file->language);
        file->requested = false;
        CloseFile(cache, file);
        ServeFile(context, file, true);
        return;
    }
    // A file that failed to read rests before it is asked for again.
    if (!file->requested && cache->runningTime < file->retryAt) {
        file->accumulator = 0;
        return;
    }
    u32 old = file->accumulator;
    u32 now = old + elapsed;
    if (now < old)
        now = 0xFFFFFFFF;
    file->accumulator = now;
    if (!TextFileStepDue(old, now))
        return;
    if (!file->requested) {
        file->requested = true;
        file->asks = 0;
        AskForFile(cache, file);
    }
    bool corrupt = false;
    if (!file->file)
        file->file = FileOpen(file->path, FILE_OPEN_READ, nullptr);
    if (!file->file || !FileIsReady(file->file, &corrupt)) {
        // Not there yet: the decodes wait on, and a slow download is asked
        // for again.
        const u64 waited = cache->runningTime - file->askedAt;
        if (waited >= DoubledWait(TEXT_FILE_WAIT_MS, file->asks)) {
            LogMsg(1, "Text: string file %u of language %u has not arrived after %u s; asked for it again",
                   file->fileId, file->language, (u32)(waited / 1000));
            AskForFile(cache, file);
        }
        return;
    }
    u32 size = 0;
    const u8 *data = corrupt ? nullptr : (const u8 *)FileLock(file->file, &size, &corrupt);
    bool complete = false;
    u32 badId = 0;
    if (corrupt) {
        LogMsg(2, "Text: string file %u of language %u cannot be read", file->fileId, file->language);
    } else {
        TextStoreTarget target = {cache, file->language};
        complete = TextFileWalk(data, size, file->firstId, file->endId, StoreRecord, &target, &badId);
        if (!complete)
            LogMsg(2, "Invalid text string file data at language %u string %u", file->language, badId);
    }
    if (data)
        FileUnlock(file->file, data);
    if (!complete) {
        RestFile(context, file);
        return;
    }
    file->failures = 0;
    CloseFile(cache, file);
    ServeFile(context, file, true);
}

// --- Public calls ----------------------------------------------------------------------

void TextSetDownloadFunc(TextDownloadFunc func, u32 stringsPerFile) {
    TextCache *cache = &TextGetContext()->cache;
    cache->downloadFunc = func;
    cache->stringsPerFile = stringsPerFile;
}

void TextDownloadFailed(u32 fileId) {
    TextCache *cache = &TextGetContext()->cache;
    for (TextFileEntry *file = cache->loadingList.Head(); file; file = cache->loadingList.Next(file)) {
        if (file->fileId == fileId)
            file->downloadFailed = true;
    }
}

void TextSetLanguageFiles(u32 language, u32 count, const u32 *fileIds) {
    TextCache *cache = &TextGetContext()->cache;
    if (!(language < LANGUAGES))
        AssertFail("language < LANGUAGES", __FILE__, __LINE__);
    if (cache->fileArray[language].Count())
        AssertFail("!m_fileArray[language].Count()", __FILE__, __LINE__);
    if (!cache->stringsPerFile)
        AssertFail("m_stringsPerFile", __FILE__, __LINE__);
    for (u32 i = 0; i < count; ++i) {
        TextFileEntry *file = new (MEM_ALLOC(sizeof(TextFileEntry), 0)) TextFileEntry();
        file->fileId = fileIds[i];
        FormatArchiveFileId(fileIds[i], file->path);
        file->language = language;
        file->firstId = i * cache->stringsPerFile;
        file->endId = (i + 1) * cache->stringsPerFile;
        ArrayAdd(cache->fileArray[language], file);
    }
}

void TextUpdate(u32 elapsedMs) {
    TextContext *context = TextGetContext();
    TextCache *cache = &context->cache;
    cache->runningTime += elapsedMs;
    // A decode started by a result function runs an update of its own: it
    // only serves, and leaves the lists being walked to the outer update.
    if (!cache->updating) {
        cache->updating = true;
        u32 destroyed = 0;
        TextStringEntry *entry = cache->stringHash.Head();
        while (entry && destroyed < TEXT_EVICT_PER_UPDATE) {
            if (cache->runningTime - entry->lastUse <= TEXT_EVICT_AGE_MS)
                break;
            TextStringEntry *next = cache->stringHash.Next(entry);
            // Strings still awaited are skipped, not waited on: their file
            // serves them when it comes.
            if (!entry->pendingArray.Count()) {
                if (entry->readyLink.IsLinked())
                    cache->readyList.ListUnlink(entry);
                entry->hashLink.Unlink();
                DestroyEntry(entry);
                ++destroyed;
            }
            entry = next;
        }
        TextFileEntry *file = cache->loadingList.Head();
        while (file) {
            TextFileEntry *next = cache->loadingList.Next(file);
            FileStep(context, file, elapsedMs);
            file = next && next->loadingLink.IsLinked() ? next : nullptr;
        }
        cache->updating = false;
    }
    while (TextStringEntry *ready = cache->readyList.Head())
        ServeEntry(context, ready, false);
}

void TextCacheDestroy(TextCache *cache) {
    while (TextStringEntry *entry = cache->stringHash.Head()) {
        entry->hashLink.Unlink();
        if (entry->readyLink.IsLinked())
            cache->readyList.ListUnlink(entry);
        DestroyEntry(entry);
    }
    for (CArray<TextFileEntry *> &row : cache->fileArray) {
        for (TextFileEntry *file : row) {
            if (file->file)
                FileClose(file->file);
            file->~TextFileEntry();
            MEM_FREE(file);
        }
        ArrayClear(row);
    }
}
