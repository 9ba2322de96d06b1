// Event record files: a context that records keeps every raised event in
// memory and saves it when it quits; a playback context reads such a file
// into its stream queue and replays it one recorded frame per run, so a run
// of the client can be reproduced frame by frame.
//
// File: the magic "rtve", the u32 build id of the program that wrote it,
// then entries back to back: a u8 id byte (bits 0..6 the event id, bit 7 a
// source event), a u16 payload length for the ids of variable size, and the
// payload. Little-endian, no alignment.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"

struct EventContext;

constexpr u32 EVENT_RECORD_HEADER_BYTES = 8;
constexpr u32 EVENT_RECORD_ID_FLAG_SOURCE = 0x80;
// A record of a context that saves to a file stops growing here.
constexpr u32 EVENT_RECORD_LIMIT = 0x500000;
constexpr u32 EVENT_RECORD_NO_LIMIT = 0xFFFFFFFF;
constexpr u32 EVENT_RECORD_CHUNK_BYTES = 8192;
constexpr u32 EVENT_RECORD_CHUNK_ROUND = 1024;
// How long a playback waits at a recorded signal that has not come live.
constexpr u32 EVENT_SIGNAL_WAIT_MS = 30000;

// The start payload of the client is its log-in record: the password field
// is blanked in the record.
constexpr u32 EVENT_LOGIN_RECORD_BYTES = 1140;
constexpr u32 EVENT_LOGIN_PASSWORD_OFFSET = 540;
constexpr u32 EVENT_LOGIN_PASSWORD_BYTES = 512;
// What a character typed into a secret field is recorded as: it keeps the
// playback in step (one character each) and tells nothing.
constexpr u32 EVENT_RECORD_SECRET_CHAR = u'*';

struct EventRecordChunk {
    CLink m_link;
    u32 m_used;
    u32 m_capacity;
    alignas(8) u8 m_data[1];
};

typedef CListDecl<EventRecordChunk, &EventRecordChunk::m_link> EventRecordChunkList;

struct EventRecord {
    EventRecord() = default;
    ~EventRecord();
    EventRecord(const EventRecord &) = delete;
    EventRecord &operator=(const EventRecord &) = delete;

    u32 m_used = 0;
    u32 m_limit = EVENT_RECORD_NO_LIMIT;
    // Set by the first entry that would have passed the limit: nothing is
    // appended after it, so the record stays a clean prefix of the run.
    bool m_full = false;
    EventRecordChunkList m_chunks;
};

// Appends one entry; false when it would pass the limit (the record is then
// full and takes nothing more) or its payload cannot be written in an entry
// (logged).
bool EventRecordWrite(EventRecord *record, u32 id, u32 bytes, const void *data, bool source);
// Frees every entry.
void EventRecordClear(EventRecord *record);
// Writes the record file beside its final name (mode 0600) and renames it
// over; false (and no file changed) when any step failed.
bool EventRecordSave(const EventRecord *record, const char16_t *fileName);

// Checks and skips the 8-byte header: true only for the magic and this
// program's build; `buildId` receives the file's build when present.
bool EventRecordReadHeader(const u8 **position, const u8 *end, u32 *buildId);
// Parses one entry: its payload, or null at the end, for an incomplete entry
// or an invalid id (logged); the position moves only on success.
const void *EventRecordReadNext(const u8 **position, const u8 *end, u32 *id, u32 *bytes,
                                bool *source);
// Parses record bytes into the context's stream queue up to the first entry
// that cannot be parsed or queued; entries whose payload does not hold
// together are dropped with a log line. `bytes` receives what was consumed.
// False when the queue refused an entry (closed after a recorded quit).
bool EventPostStream(EventContext *context, const void *data, u32 *bytes);

// A source of recorded bytes for a playback context.
class CEventStream {
public:
    virtual void Destroy(bool deleteThis) = 0;
    virtual void Attach(EventContext *context) { (void)context; }
    // Offers bytes to the context; true while it delivered any.
    virtual bool Feed(u32 pendingBytes) = 0;

protected:
    CEventStream() = default;
    virtual ~CEventStream() = default;
};

// Plays a record file: the whole file is held in memory and offered at once.
class CEventFileReader : public CEventStream {
public:
    explicit CEventFileReader(const char16_t *fileName);
    void Destroy(bool deleteThis) override;
    void Attach(EventContext *context) override { EventPlaybackOpen(context); }
    bool Feed(u32 pendingBytes) override { return EventPlaybackFeed(pendingBytes); }

    // Opens and checks the file; on failure the reader stays empty and the
    // reason is logged with the file's name.
    void EventPlaybackOpen(EventContext *context);
    bool EventPlaybackFeed(u32 pendingBytes);
    // Whether the file was opened and accepted.
    bool IsOpen() const { return m_data != nullptr; }

    // The clock as the file's entries set and advance it: one start with a
    // real time, then ticks that keep it in range.
    struct TimeState {
        bool started = false;
        u64 realTime = 0;
    };
    // The bytes from `from` up to the first entry that would set or advance
    // the clock wrongly (a start whose real time is 0 or a second start, a
    // tick before the start or past the clock's range), all of them when
    // there is none; `state` follows the entries counted. *bad is set when
    // such an entry ends the span. Entries whose payload does not hold
    // together are skipped, as the stream queue drops them.
    static u32 TimeCheckedSpan(const u8 *from, const u8 *to, TimeState *state, bool *bad);

private:
    char16_t m_fileName[260];
    EventContext *m_context = nullptr;
    void *m_file = nullptr; // HFile
    const u8 *m_data = nullptr;
    const u8 *m_curr = nullptr;
    const u8 *m_term = nullptr;
    TimeState m_time;
};

// Playback contexts: one pass over the stream queue (raising the recorded
// events up to and including one recorded render), then the feed of the
// reader. Called by a run while a reader is attached or the stream holds
// events.
void IEventContextPlayStream(EventContext *context, u32 now);
// Destroys the reader of a context that ends.
void IEventContextReleaseStream(EventContext *context);
// Records a raised event when the context records; stops recording with a
// log line when the record is full.
void IEventContextRecord(EventContext *context, u32 id, u32 bytes, const void *data, bool source);
// Saves the record of a recording context that quits (logged either way).
void IEventContextSaveRecord(EventContext *context);
