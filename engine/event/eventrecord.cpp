// Event record files: the record buffer and its file, the entry parser, the
// file playback reader, the playback of the stream queue and the signals
// that keep a playback in step with asynchronous completions.
#include "engine/event/eventrecord.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/eventcontext.h"

namespace {

// Kept and compared as single bytes, so the file's start does not depend on the machine's byte
// order.
constexpr u8 RECORD_MAGIC[4] = {'r', 't', 'v', 'e'};
constexpr u32 NAME_CHARS = 260;
// A UTF-16 path of NAME_CHARS characters in UTF-8, with room for the
// temporary suffix.
constexpr u32 NARROW_BYTES = NAME_CHARS * 3 + 16;

// As with the queue's chunks, the data runs on past the declared array, so the block is sized from
// the offset of m_data.
EventRecordChunk *RecordChunkAlloc(u32 capacity) {
    void *block = MEM_ALLOC((u32)offsetof(EventRecordChunk, m_data) + capacity, 0);
    EventRecordChunk *chunk = new (block) EventRecordChunk;
    chunk->m_used = 0;
    chunk->m_capacity = capacity;
    return chunk;
}

// Builds the value from bytes, lowest first, so it needs no alignment: 02 01 00 00 reads as 258.
u32 ReadU32(const u8 *at) {
    return (u32)at[0] | (u32)at[1] << 8 | (u32)at[2] << 16 | (u32)at[3] << 24;
}

void WriteU32(u8 *at, u32 value) {
    at[0] = (u8)value;
    at[1] = (u8)(value >> 8);
    at[2] = (u8)(value >> 16);
    at[3] = (u8)(value >> 24);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of zero counts as failure, or the loop could spin without progress.
bool WriteAll(int fd, const void *data, u32 bytes) {
    const u8 *at = static_cast<const u8 *>(data);
    while (bytes) {
        ssize_t done = write(fd, at, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        at += done;
        bytes -= (u32)done;
    }
    return true;
}

// Keys that type characters (letters, digits, punctuation, space and the
// number pad): while a secret field has the focus they are recorded as the
// unknown key, so the record does not spell what was typed.
bool IsTypingKey(u32 key) {
    switch (key) {
    case 3: case 4: case 6: case 7: case 8: case 10: case 12: case 13: case 14: case 15:
    case 17: case OS_KEY_SPACE: case 106:
        return true;
    default:
        return (key >= 48 && key <= 57) || (key >= 65 && key <= 104);
    }
}

} // namespace

// --- The record buffer ----------------------------------------------------------------

EventRecord::~EventRecord() {
    EventRecordClear(this);
}

// Leaves an empty record that can be written again. m_limit is kept.
void EventRecordClear(EventRecord *record) {
    ASSERT(record);
    while (EventRecordChunk *chunk = record->m_chunks.Head()) {
        record->m_chunks.ListUnlink(chunk);
        chunk->~EventRecordChunk();
        MEM_FREE(chunk);
    }
    record->m_used = 0;
    record->m_full = false;
}

// Appends one entry: a byte with the id and source bit, a 16-bit length for variable-size events
// alone, then the payload without padding. A 5-byte payload of a variable event takes 8 bytes, and
// a 4-byte payload of a fixed one takes 5. False means that the event was not recorded.
bool EventRecordWrite(EventRecord *record, u32 id, u32 bytes, const void *data, bool source) {
    ASSERT(record);
    ASSERT(id < EVENT_IDS);
    ASSERT(!bytes || data);
    const u32 size = EventGetPayloadSize(id);
    const bool variable = size == EVENT_SIZE_VARIABLE;
    ASSERT(variable || size == bytes);
    // The length field has 16 bits: a longer payload would be written with a
    // wrapped length and misread every entry after it.
    if (variable && bytes > EVENT_PAYLOAD_MAX_BYTES) {
        LogMsg(2, "Event record: event %u with %u bytes does not fit an entry; not recorded\n", id,
               bytes);
        return false;
    }
    const u32 entry = 1 + (variable ? 2 : 0) + bytes;
    // The first entry that does not fit ends the recording for good. Later, smaller entries are
    // refused as well, so the record is an unbroken beginning with no gap in the middle. The sum
    // is made in 64 bits so it cannot wrap below the limit.
    if (record->m_full || (u64)record->m_used + entry > record->m_limit) {
        record->m_full = true;
        return false;
    }

    EventRecordChunk *chunk = record->m_chunks.Tail();
    // An entry is not split over two chunks. What stays free at the end of the old chunk never
    // reaches the file, since saving writes m_used bytes of each chunk.
    if (!chunk || chunk->m_capacity - chunk->m_used < entry) {
        u32 capacity = entry <= EVENT_RECORD_CHUNK_BYTES
                           ? EVENT_RECORD_CHUNK_BYTES
                           : (entry + EVENT_RECORD_CHUNK_ROUND - 1) & ~(EVENT_RECORD_CHUNK_ROUND - 1);
        chunk = RecordChunkAlloc(capacity);
        record->m_chunks.ListAddTail(chunk);
    }
    // The id shares its byte with the source bit and must not reach into it.
    ASSERT(id < EVENT_RECORD_ID_FLAG_SOURCE);
    u8 *at = chunk->m_data + chunk->m_used;
    *at++ = (u8)(id | (source ? EVENT_RECORD_ID_FLAG_SOURCE : 0));
    if (variable) {
        *at++ = (u8)bytes;
        *at++ = (u8)(bytes >> 8);
    }
    if (bytes)
        memcpy(at, data, bytes);
    chunk->m_used += entry;
    record->m_used += entry;
    return true;
}

// Writes to a temporary file, flushes it, closes it and then renames it. Each step runs only if
// those before it succeeded, except the close, which must happen in either case. On failure the
// temporary file is removed and a record already under that name is left as it was.
bool EventRecordSave(const EventRecord *record, const char16_t *fileName) {
    ASSERT(record);
    if (!fileName)
        AssertFail("filename", __FILE__, __LINE__);
    char path[NARROW_BYTES];
    StrToUtf8(path, fileName, NAME_CHARS * 3);
    for (char *c = path; *c; ++c) {
        if (*c == '\\')
            *c = '/';
    }
    // Written beside its name and renamed over it, so an old record is
    // replaced whole or not at all; only the user may read it.
    char temp[NARROW_BYTES];
    // The path is cut at 780 bytes and the buffer holds 796, which leaves room for the 7-byte
    // suffix and the terminator. Being in the same directory keeps the rename within one file
    // system.
    StrPrintf(temp, sizeof(temp), "%s.XXXXXX", path);
    // mkstemp replaces the X characters in temp with a unique name, and that changed name is what
    // rename and unlink use below.
    int fd = mkstemp(temp);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    u8 header[EVENT_RECORD_HEADER_BYTES];
    memcpy(header, RECORD_MAGIC, sizeof(RECORD_MAGIC));
    WriteU32(header + 4, ProductGetBuild());
    ok = ok && WriteAll(fd, header, sizeof(header));
    // Chunk borders leave no trace in the file: the used parts follow one another, so the parser
    // sees one run of entries.
    for (const EventRecordChunk *chunk = record->m_chunks.Head(); ok && chunk;
         chunk = record->m_chunks.Next(chunk))
        ok = WriteAll(fd, chunk->m_data, chunk->m_used);
    // The data is forced to disk before the rename, so that a crash does not leave the final name
    // on a file whose contents were not yet written.
    ok = ok && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when ok is already false; its own
    // error counts as a failed save.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp, path) == 0;
    if (!ok)
        unlink(temp);
    return ok;
}

// --- Parsing ---------------------------------------------------------------------------

bool EventRecordReadHeader(const u8 **position, const u8 *end, u32 *buildId) {
    // *position moves past the header only on success. *buildId is filled in before it is
    // compared, so after a mismatch the caller can report the build found in the file.
    ASSERT(position && *position && end && buildId);
    const u8 *at = *position;
    if (end - at < (ptrdiff_t)EVENT_RECORD_HEADER_BYTES)
        return false;
    if (memcmp(at, RECORD_MAGIC, sizeof(RECORD_MAGIC)) != 0)
        return false;
    *buildId = ReadU32(at + 4);
    if (*buildId != ProductGetBuild())
        return false;
    *position = at + EVENT_RECORD_HEADER_BYTES;
    return true;
}

// Returns the payload and moves *position to the next entry. Null stands for the end, an unknown
// id and a cut-off entry alike, and *position then stays where it was. Entries are unpadded, so a
// payload may lie at an odd address and callers must copy values out with memcpy.
const void *EventRecordReadNext(const u8 **position, const u8 *end, u32 *id, u32 *bytes,
                                bool *source) {
    if (!position)
        AssertFail("ptr", __FILE__, __LINE__);
    if (!end)
        AssertFail("term", __FILE__, __LINE__);
    if (!id)
        AssertFail("id", __FILE__, __LINE__);
    if (!bytes)
        AssertFail("bytes", __FILE__, __LINE__);
    const u8 *at = *position;
    if (at >= end)
        return nullptr;
    const u32 idByte = *at++;
    const u32 entryId = idByte & ~EVENT_RECORD_ID_FLAG_SOURCE;
    // The length of an unknown id cannot be known, so there is no way to find the entry after it
    // and parsing stops here.
    if (entryId >= EVENT_IDS) {
        LogMsg(2, "Event log file invalid\n");
        return nullptr;
    }
    u32 length = EventGetPayloadSize(entryId);
    if (length == EVENT_SIZE_VARIABLE) {
        if (end - at < 2)
            return nullptr;
        length = (u32)at[0] | (u32)at[1] << 8;
        at += 2;
    }
    // The length comes from the data and is checked against what is left: an entry that claims 10
    // bytes with 6 remaining is treated as cut off.
    if ((u64)(end - at) < length)
        return nullptr;
    *id = entryId;
    *bytes = length;
    if (source)
        *source = (idByte & EVENT_RECORD_ID_FLAG_SOURCE) != 0;
    *position = at + length;
    // For an entry without payload this is still a non-null pointer, perhaps equal to end, so
    // callers can tell it from the end of the data.
    return at;
}

// On entry *bytes is the size of the data; on return it is how much was consumed, so a caller can
// go on from there. Dropped entries count as consumed, an incomplete last entry does not. The
// payloads are copied into the stream queue, so the data need not outlive the call.
bool EventPostStream(EventContext *context, const void *data, u32 *bytes) {
    if (!context)
        AssertFail("contextPtr", __FILE__, __LINE__);
    if (!data)
        AssertFail("streamData", __FILE__, __LINE__);
    if (!bytes)
        AssertFail("streamBytes", __FILE__, __LINE__);
    const u8 *begin = static_cast<const u8 *>(data);
    const u8 *at = begin;
    const u8 *end = begin + *bytes;
    bool accepted = true;
    for (;;) {
        const u8 *entry = at;
        u32 id, length;
        bool source;
        const void *payload = EventRecordReadNext(&at, end, &id, &length, &source);
        if (!payload)
            break;
        // A payload whose inner lengths disagree with its entry would make a
        // handler read past it: the entry is left out.
        if (!EventPayloadIsValid(id, length, payload)) {
            LogMsg(2, "Event record: event %u at byte %u has a malformed payload of %u bytes; dropped\n",
                   id, (u32)(entry - begin), length);
            continue;
        }
        // The push fails once the stream is closed, which happens after a recorded EVENT_QUIT.
        // Going back to the entry's start keeps the refused entry out of the consumed count.
        if (!context->m_stream.PushMarked(source, id, length, payload, 0, nullptr)) {
            at = entry;
            accepted = false;
            break;
        }
    }
    *bytes = (u32)(at - begin);
    if (accepted)
        IEventContextWake(context);
    return accepted;
}

// --- The file reader -------------------------------------------------------------------

CEventFileReader::CEventFileReader(const char16_t *fileName) {
    ASSERT(fileName);
    StrCopy(m_fileName, fileName, NAME_CHARS);
}

// Can run with or without freeing the object. EventPlaybackOpen passes false after a failure,
// which closes the file but leaves an object whose EventPlaybackFeed returns false. With true, the
// object must have come from MEM_ALLOC and must not be touched afterwards.
void CEventFileReader::Destroy(bool deleteThis) {
    HFile file = (HFile)m_file;
    if (file) {
        // m_data is set only after the header has passed. When opening fails before that,
        // EventPlaybackOpen has unlocked the data itself, and this test avoids a second unlock.
        if (m_data)
            FileUnlock(file, m_data);
        FileClose(file);
    }
    m_file = nullptr;
    m_data = m_curr = m_term = nullptr;
    if (deleteThis) {
        this->~CEventFileReader();
        MEM_FREE(this);
    }
}

// Reports failure through the log alone: m_data stays null, and the first EventPlaybackFeed then
// returns false. An object opens one file in its life, because m_context is not reset by Destroy.
void CEventFileReader::EventPlaybackOpen(EventContext *context) {
    if (m_context)
        AssertFail("!m_context", __FILE__, __LINE__);
    if (m_file)
        AssertFail("!m_file", __FILE__, __LINE__);
    m_context = context;
    HFile file = FileOpen(m_fileName, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, nullptr);
    if (!file) {
        LogMsg(2, u"Failed to open playback file '%s'\n", m_fileName);
        return;
    }
    // Stored before the contents are checked, so that Destroy closes the file on the error paths
    // below.
    m_file = file;
    u32 size = 0;
    bool corrupt = false;
    const u8 *data = static_cast<const u8 *>(FileLock(file, &size, &corrupt));
    if (!data || corrupt) {
        if (data)
            FileUnlock(file, data);
        LogMsg(2, u"Invalid playback file '%s'\n", m_fileName);
        Destroy(false);
        return;
    }
    const u8 *at = data;
    u32 buildId = 0;
    if (!EventRecordReadHeader(&at, data + size, &buildId)) {
        // If the magic matches, the build id was what failed, and buildId holds the file's value.
        // The size test comes first because a shorter file has too few bytes to compare.
        if (size >= EVENT_RECORD_HEADER_BYTES && memcmp(data, RECORD_MAGIC, sizeof(RECORD_MAGIC)) == 0)
            LogMsg(2, u"Incorrect build id for playback file '%s': found %u, expected %u\n", m_fileName,
                   buildId, ProductGetBuild());
        else
            LogMsg(2, u"Invalid playback file '%s'\n", m_fileName);
        FileUnlock(file, data);
        Destroy(false);
        return;
    }
    m_data = data;
    m_curr = at;
    m_term = data + size;
    context->m_flags |= EVENT_CONTEXT_FAST_PLAYBACK;
}

// Walks the entries without posting them and follows the clock they would set. Returns the bytes
// before the first bad time value, or before the point where parsing stops: good entries of 20 and
// 5 bytes ahead of a bad one give 25. *state covers the good entries alone.
u32 CEventFileReader::TimeCheckedSpan(const u8 *from, const u8 *to, TimeState *state, bool *bad) {
    ASSERT(from && to && from <= to && state && bad);
    *bad = false;
    const u8 *at = from;
    for (;;) {
        const u8 *entry = at;
        u32 id, length;
        const void *payload = EventRecordReadNext(&at, to, &id, &length, nullptr);
        if (!payload)
            return (u32)(entry - from);
        // EventPostStream drops the same entries, so they must not move the clock here either.
        if (!EventPayloadIsValid(id, length, payload))
            continue;
        if (id == EVENT_START) {
            EventStart start;
            memcpy(&start, payload, sizeof(start));
            *bad = state->started || !start.realTime;
            // Bad here means a second start, or a start whose time is zero.
            if (*bad)
                return (u32)(entry - from);
            state->started = true;
            state->realTime = start.realTime;
        } else if (id == EVENT_TICK) {
            u32 elapsed;
            memcpy(&elapsed, payload, sizeof(elapsed));
            const u64 step = elapsed * TIME_UNITS_PER_MS;
            *bad = !state->started || state->realTime + step < state->realTime;
            // Bad here means a tick before the start, or a step so large that the 64-bit time
            // wraps and comes out smaller than before.
            if (*bad)
                return (u32)(entry - from);
            state->realTime += step;
        }
    }
}

// Posts the rest of the file to the stream in one go and returns whether anything was consumed.
// For a file taken whole, the first call returns true and the next finds nothing left and returns
// false, which tells the caller to release the reader.
bool CEventFileReader::EventPlaybackFeed(u32) {
    if (!m_context)
        AssertFail("m_context", __FILE__, __LINE__);
    if (!m_data)
        return false;
    // The clock is set and advanced by the file: entries from one that
    // would set it wrongly on are not played, so a damaged file ends the
    // playback rather than the process.
    TimeState time = m_time;
    bool bad = false;
    // This first pass works on a copy of the clock state, since the stream may refuse part of what
    // it checks.
    const u32 span = TimeCheckedSpan(m_curr, m_term, &time, &bad);
    if (bad) {
        LogMsg(2, u"Playback file '%s': the entry at byte %u holds a bad time value; the %u bytes from it are not played\n",
               m_fileName, (u32)(m_curr + span - m_data), (u32)(m_term - m_curr - span));
        // Moves the end up to the bad entry for later calls too. With 100 bytes left and a bad
        // value at byte 40 of them, 40 are played and 60 are given up.
        m_term = m_curr + span;
    }
    u32 bytes = span;
    EventPostStream(m_context, m_curr, &bytes);
    bool ignored;
    // The second pass moves m_time over the bytes the stream took, which may be fewer than span if
    // it closed on the way. This keeps the clock state in step with m_curr.
    TimeCheckedSpan(m_curr, m_curr + bytes, &m_time, &ignored);
    m_curr += bytes;
    ASSERT(m_curr <= m_term);
    if (bytes)
        return true;
    // Bytes left behind a closed stream were refused after its end and are not damaged, so they
    // are not reported.
    if (m_curr != m_term && !m_context->m_stream.IsClosed())
        LogMsg(2, u"Playback file '%s': the last %u bytes hold no complete entry and are not played\n",
               m_fileName, (u32)(m_term - m_curr));
    return false;
}

// --- Recording ---------------------------------------------------------------------------

void EventRecordSetSecretInput(bool secret) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    context->m_secretInput = secret;
}

// Changes are made to local copies and data is pointed at them, so the caller's event keeps its
// real contents. An empty file name means that nothing is being recorded.
void IEventContextRecord(EventContext *context, u32 id, u32 bytes, const void *data, bool source) {
    if (!context->m_recordFilename[0])
        return;
    // Secrets never reach the file: the password of the log-in record is
    // blanked, and what is typed into a secret field keeps only its count.
    u8 copy[EVENT_LOGIN_RECORD_BYTES + sizeof(EventStart)];
    // A start of this size is an EventStart followed by the log-in record, so the password's
    // offset is counted from the end of EventStart. Zeroing it in place keeps the payload's size
    // as it was.
    if (id == EVENT_START && bytes == sizeof(copy)) {
        memcpy(copy, data, bytes);
        memset(copy + sizeof(EventStart) + EVENT_LOGIN_PASSWORD_OFFSET, 0, EVENT_LOGIN_PASSWORD_BYTES);
        data = copy;
    }
    EventChar ch;
    EventKey key;
    // The event itself stays in the record with a substitute character, so playback sees the same
    // number of events in the same order.
    if (context->m_secretInput && (id == EVENT_CHAR || id == EVENT_CHAR_POSTED)) {
        memcpy(&ch, data, sizeof(ch));
        ch.ch = EVENT_RECORD_SECRET_CHAR;
        data = &ch;
    } else if (context->m_secretInput && (id == EVENT_KEY_DOWN || id == EVENT_KEY_UP)) {
        memcpy(&key, data, sizeof(key));
        // Keys held with Ctrl or Alt act as commands rather than typed text and are kept. A
        // replaced key keeps its modifiers, as key.key alone is changed.
        if (IsTypingKey(key.key) && !(key.modifiers & (EVENT_MODIFIER_CTRL | EVENT_MODIFIER_ALT))) {
            key.key = OS_KEY_UNKNOWN;
            data = &key;
        }
    }
    // Compared with the state after the write so that the message appears once, on the call that
    // fills the record. A payload too long for an entry also fails but does not set m_full, and
    // has its own message.
    const bool wasFull = context->m_record.m_full;
    if (EventRecordWrite(&context->m_record, id, bytes, data, source) || wasFull ||
        !context->m_record.m_full)
        return;
    // Full: what was recorded so far is kept and saved at the end.
    LogMsg(2, u"Event record for '%s' reached its limit of %u bytes: recording stopped, the %u bytes recorded are kept\n",
           context->m_recordFilename, context->m_record.m_limit, context->m_record.m_used);
}

// Ends the recording whether or not the save worked: with the name emptied, later events are not
// recorded and a second call does nothing. The messages come before the clear, which resets the
// byte count they print.
void IEventContextSaveRecord(EventContext *context) {
    if (!context->m_recordFilename[0])
        return;
    if (EventRecordSave(&context->m_record, context->m_recordFilename))
        LogMsg(1, u"Event record saved to '%s' (%u bytes of entries)\n", context->m_recordFilename,
               context->m_record.m_used);
    else
        LogMsg(2, u"Event record could not be saved to '%s'\n", context->m_recordFilename);
    EventRecordClear(&context->m_record);
    context->m_recordFilename[0] = 0;
}

// --- Playback ------------------------------------------------------------------------------

void EventSignal(EventContext *context, u32 signal) {
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    // The signal and the wake are one step under the signal lock: the signal
    // may be all the context waits for to end, and its end passes through
    // this lock before freeing the context, so it cannot be freed while this
    // thread is still waking it.
    context->m_signalLock.Enter();
    // Live, the signal becomes a queue entry. In playback it is just noted in m_signals, because
    // the recorded EVENT_SIGNAL in the stream is what gets dispatched, at its recorded place.
    if (!context->m_isPlayback) {
        context->m_queue.Push(EVENT_SIGNAL, sizeof(signal), &signal);
        IEventContextWake(context);
    } else {
        context->m_signals.BitSet(signal);
        if (context->m_awaiting && context->m_awaitedSignal == signal)
            IEventContextWake(context);
    }
    context->m_signalLock.Leave();
}

// Plays recorded entries until one render has been dispatched, a signal is still awaited, the
// context is quitting or the stream runs out. An entry that cannot be played yet is put back and
// met first on the next call.
void IEventContextPlayStream(EventContext *context, u32 now) {
    CEventQueueReader reader;
    reader.Begin(&context->m_stream);
    u32 id, bytes;
    bool source;
    const void *data;
    while (reader.Pop(&id, &bytes, &source, &data)) {
        if (id == EVENT_RENDER) {
            // Live events are handled before the frame is drawn. If one of them makes the context
            // quit, the render goes back unplayed.
            IEventContextDrainQueue(context, false);
            if (context->m_flags & EVENT_CONTEXT_QUITTING) {
                reader.Unpop();
                break;
            }
            IEventContextDispatch(context, id, bytes, data, true, source);
            break;
        }
        // These are passed over on playback. A recorded quit did its work when it was pushed, by
        // closing the stream.
        if (id == EVENT_QUIT || id == EVENT_CONTEXT_INIT || id == EVENT_STARTED)
            continue;
        if (id == EVENT_SIGNAL) {
            u32 signal;
            memcpy(&signal, data, sizeof(signal));
            // Testing the bit and noting the wait under one lock leaves no gap for EventSignal: a
            // signal comes either before the test and is found, or after m_awaiting is set and
            // wakes the context.
            context->m_signalLock.Enter();
            bool arrived = context->m_signals.BitTest(signal);
            // The entry returns on each call until its signal comes. The start time is therefore
            // set on the first meeting alone; setting it again each time would keep the limit
            // below from being reached.
            if (!arrived && !(context->m_awaiting && context->m_awaitedSignal == signal)) {
                context->m_awaitedSignal = signal;
                context->m_awaitSince = now;
                context->m_awaiting = true;
            }
            context->m_signalLock.Leave();
            // A completion that never comes live (the file was already
            // there, another server answered) must not hold the playback
            // for ever.
            if (!arrived && (i32)(now - context->m_awaitSince) >= (i32)EVENT_SIGNAL_WAIT_MS) {
                LogMsg(2, "Playback: signal %u did not come within %u ms; playing on without it\n",
                       signal, EVENT_SIGNAL_WAIT_MS);
                arrived = true;
            }
            if (!arrived) {
                // The wait holds back whatever follows in the stream, so events recorded after the
                // completion are not played before it.
                reader.Unpop();
                break;
            }
            context->m_signalLock.Enter();
            context->m_awaitedSignal = 0;
            context->m_awaiting = false;
            context->m_signalLock.Leave();
            IEventContextDispatch(context, id, bytes, data, true, source);
            continue;
        }
        if (id == EVENT_RENDER_CHECK) {
            u32 recorded[2];
            memcpy(recorded, data, sizeof(recorded));
            // A difference is passed to the handlers, recorded pair first and live pair second,
            // and playback goes on.
            if (recorded[0] != context->m_renderCheck[0] || recorded[1] != context->m_renderCheck[1]) {
                u32 mismatch[4] = {recorded[0], recorded[1], context->m_renderCheck[0],
                                   context->m_renderCheck[1]};
                context->m_handlers.Dispatch(0, EVENT_PLAYBACK_MISMATCH, sizeof(mismatch), mismatch,
                                             nullptr);
            }
            continue;
        }
        IEventContextDispatch(context, id, bytes, data, true, source);
    }
    // Must come before the feed: PendingBytes does not see chunks the reader still holds, and
    // newly fed entries have to land behind the unread ones.
    reader.End();

    // Releasing the reader does not end the playback at once, as entries already in the stream
    // stay there for later calls.
    if (context->m_reader && !context->m_reader->Feed(context->m_stream.PendingBytes()))
        IEventContextReleaseStream(context);
}

// m_reader is emptied before Destroy frees the object, so the context never points at a freed
// reader and a second call does nothing.
void IEventContextReleaseStream(EventContext *context) {
    if (CEventStream *stream = context->m_reader) {
        context->m_reader = nullptr;
        stream->Destroy(true);
    }
}
