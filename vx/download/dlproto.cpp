// The file-server protocol: connection state, receive parser and sends.
#include "vx/download/dlproto.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"

namespace {

// Minimum sizes of the server's messages; 0 for types it never sends.
constexpr u32 kMinBytes[16] = {0, 8, 32, 0, 0, 20, 5, 0, 0, 4, 0, 0, 0, 0, 0, 8};
// The file buffer's first size; it doubles as data arrives.
constexpr u32 FILE_BUFFER_FIRST_BYTES = 64 * 1024;

// Copies through memcpy because message fields can sit at any address in the receive buffer. The
// value is read in the host's byte order.
u32 Get32(const u8 *p) {
    u32 value;
    memcpy(&value, p, 4);
    return value;
}

void Put32(u8 *p, u32 value) {
    memcpy(p, &value, 4);
}

// The length covers the header itself and is stored low byte first. Only its low 16 bits are kept,
// so 528 becomes 0x10, 0x02.
void PutHeader(u8 *p, u8 seq, u8 type, u32 bytes) {
    p[0] = seq;
    p[1] = type;
    p[2] = (u8)bytes;
    p[3] = (u8)(bytes >> 8);
}

// Writes the count of unacknowledged payload bytes and resets it, so the caller must send the 8
// bytes returned or that count is lost.
u32 AppendAck(FileProtoConn *conn, u8 *out) {
    PutHeader(out, conn->sendSeq, FILEMSG_ACK, 8);
    Put32(out + 4, conn->unacked);
    conn->unacked = 0;
    return 8;
}

// Records the announced size, which lets AdjustWindow and FileProtoAnnounceWindow skip repeating
// it.
void SendWindow(FileProtoConn *conn, const FileProtoSink *sink, u32 window) {
    u8 msg[12];
    PutHeader(msg, conn->sendSeq, FILEMSG_WINDOW, 12);
    Put32(msg + 4, 4);
    Put32(msg + 8, window);
    conn->announced = window;
    sink->send(sink->param, msg, sizeof(msg));
}

// A round trip completed: grow the window after steady fast ones, shrink it
// after steady slow ones, announce a change.
void AdjustWindow(FileProtoConn *conn, const FileProtoSink *sink, u32 now) {
    const u32 mode = sink->mode;
    const u32 target = FILEPROTO_TARGET_RTT_MS[mode];
    const u32 elapsed = now - conn->seqTime;
    u32 &window = conn->window[mode];
    const u32 before = window;
    bool stepped = false;
    // With a target of 100 ms, 200 or more is slow, 101 to 199 clears both streaks, and 100 or
    // less is fast.
    if (elapsed >= 2 * target) {
        // A slow trip that ends a fast streak only clears the counts; it is not itself counted as
        // the first slow one.
        if (conn->fastCount) {
            conn->fastCount = conn->slowCount = 0;
        } else if (++conn->slowCount >= FILEPROTO_WINDOW_STEPS) {
            window = window / 2 < FILEPROTO_WINDOW_MIN ? FILEPROTO_WINDOW_MIN : window / 2;
            stepped = true;
        }
    } else if (elapsed > target) {
        conn->fastCount = conn->slowCount = 0;
    } else {
        if (conn->slowCount) {
            conn->fastCount = conn->slowCount = 0;
        } else if (++conn->fastCount >= FILEPROTO_WINDOW_STEPS) {
            window = window * 2 > FILEPROTO_WINDOW_MAX ? FILEPROTO_WINDOW_MAX : window * 2;
            stepped = true;
        }
    }
    // The streak starts over after a step even at the limit, so the next step again needs a full
    // run.
    if (stepped) {
        // A window already at its limit does not change and sends nothing.
        if (window != before && window != conn->announced && sink->chosen)
            SendWindow(conn, sink, window);
        conn->fastCount = conn->slowCount = 0;
    }
}

u32 OnHeader(FileProtoFile *file, const FileProtoSink *sink, const u8 *msg) {
    // A nonzero id means a file is still being received. A second header then drops the partial
    // data and fails.
    if (file->fileId) {
        FileProtoFileClear(file);
        return 0;
    }
    const u32 fileId = Get32(msg + 4);
    const u32 output = Get32(msg + 8);
    const u32 compressed = Get32(msg + 12);
    if (!output || output > FILEMSG_FILE_MAX_BYTES || !compressed || compressed > FILEMSG_FILE_MAX_BYTES)
        return 0;
    // A compressed form is never larger than its data (equal: stored raw),
    // and only a file the client asked for is taken at all.
    if (compressed > output || !fileId || !sink->onHeader(sink->param, fileId))
        return 0;
    file->fileId = fileId;
    file->outputBytes = output;
    file->compressedBytes = compressed;
    file->crc = Get32(msg + 16);
    file->received = 0;
    return 1;
}

u32 OnData(FileProtoConn *conn, FileProtoFile *file, const FileProtoSink *sink, const u8 *msg,
           u32 bytes, u32 now) {
    const u32 payload = bytes - FILEMSG_HEADER_BYTES;
    // The received count never exceeds the compressed size, so the subtraction cannot wrap.
    if (!file->fileId || payload > file->compressedBytes - file->received)
        return 0;
    const u32 need = file->received + payload;
    if (need > file->capacity) {
        u32 capacity = file->capacity ? file->capacity : FILE_BUFFER_FIRST_BYTES;
        while (capacity < need)
            capacity *= 2;
        // The cap never cuts below what is needed, since the check above bounds it. For a
        // 100000-byte file needing 66000, the first 65536 doubles to 131072 and is cut to 100000.
        if (capacity > file->compressedBytes)
            capacity = file->compressedBytes;
        file->data = (u8 *)MEM_REALLOC(file->data, capacity, 0);
        file->capacity = capacity;
    }
    memcpy(file->data + file->received, msg + FILEMSG_HEADER_BYTES, payload);
    file->received = need;
    conn->unacked += payload;
    if (file->received < file->compressedBytes) {
        // The round trip starts before the acknowledgement is built, so that the message carries
        // the new sequence number and its answer can be timed.
        if (conn->unacked >= conn->window[sink->mode]) {
            FileProtoStartRoundTrip(conn, now);
            u8 ack[8];
            sink->send(sink->param, ack, AppendAck(conn, ack));
        }
        return 1;
    }
    // The buffer is detached before the clear, which would otherwise free it. Ownership passes to
    // onFile, and the file state is already empty when that callback runs.
    const FileProtoFile done = *file;
    file->data = nullptr;
    file->capacity = 0;
    FileProtoFileClear(file);
    if (!sink->onFile(sink->param, done.fileId, done.crc, done.outputBytes, done.compressedBytes,
                      done.data))
        return 0;
    u8 ack[8];
    // With nothing more outstanding, the rest is acknowledged at once, however small, and no round
    // trip is started.
    if (!sink->outstanding(sink->param)) {
        sink->send(sink->param, ack, AppendAck(conn, ack));
    } else if (conn->unacked >= conn->window[sink->mode]) {
        FileProtoStartRoundTrip(conn, now);
        sink->send(sink->param, ack, AppendAck(conn, ack));
    }
    return 1;
}

u32 Dispatch(FileProtoConn *conn, FileProtoFile *file, const FileProtoSink *sink, const u8 *msg,
             u32 bytes, u32 now) {
    const u8 type = msg[1];
    // The type is bounded before it indexes the table. The size check here is what lets the
    // handlers read fixed offsets without testing the length again.
    if (type >= 16 || !kMinBytes[type] || bytes < kMinBytes[type])
        return 0;
    switch (type) {
    case FILEMSG_NOP:
        return 1;
    case FILEMSG_SERVER_INFO: {
        FileProtoInfo info;
        info.thirdValue = Get32(msg + 4);
        info.depFileId = Get32(msg + 8);
        const u32 override = Get32(msg + 28);
        // A nonzero value at offset 28 replaces the program file id at offset 12.
        info.programFileId = override ? override : Get32(msg + 12);
        return sink->onInfo(sink->param, &info);
    }
    default:
        break;
    }
    // Until the sink is marked chosen, only the two types handled above are accepted.
    if (!sink->chosen)
        return 0;
    switch (type) {
    case FILEMSG_FILE_HEADER:
        return OnHeader(file, sink, msg);
    case FILEMSG_FILE_DATA:
        return OnData(conn, file, sink, msg, bytes, now);
    case FILEMSG_KEEPALIVE_ANSWER:
        return 1;
    case FILEMSG_CANCEL:
        sink->onCancel(sink->param, Get32(msg + 4));
        return 1;
    default:
        return 0;
    }
}

} // namespace

void FileProtoPrefix(u8 out[FILEMSG_PREFIX_BYTES]) {
    memset(out, 0, FILEMSG_PREFIX_BYTES);
    out[0] = 1;
    // The hello message starts at offset 5, and its 16 bytes are counted from there.
    PutHeader(out + 5, FILEMSG_FIRST_SEQUENCE, FILEMSG_HELLO, 16);
    Put32(out + 9, FILEMSG_PRODUCT_ID);
}

// Frees the old large-message buffer before resetting, so the structure must already hold a valid
// or null pointer.
void FileProtoInit(FileProtoConn *conn, u32 now) {
    FileProtoFree(conn);
    *conn = FileProtoConn();
    conn->seqTime = now;
    conn->lastRecv = now;
    conn->lastSend = now;
}

void FileProtoFree(FileProtoConn *conn) {
    if (conn->large)
        MEM_FREE(conn->large);
    conn->large = nullptr;
    conn->largePos = conn->largeEnd = 0;
}

void FileProtoFileClear(FileProtoFile *file) {
    if (file->data)
        MEM_FREE(file->data);
    *file = FileProtoFile();
}

// Returns 0 when a message is rejected. Otherwise the caller must present the bytes past
// `consumed` again, followed by newer data, because an incomplete small message is left in the
// caller's buffer.
u32 FileProtoReceive(FileProtoConn *conn, FileProtoFile *file, const FileProtoSink *sink,
                     const u8 *data, u32 bytes, u32 now, u32 *consumed) {
    ASSERT(conn && file && sink && consumed && (data || !bytes));
    conn->lastRecv = now;
    conn->lastSend = now;
    u32 at = 0;
    *consumed = 0;
    while (at < bytes) {
        // A nonzero end means a large message is being collected across calls; its bytes are
        // consumed as they arrive.
        if (conn->largeEnd) {
            u32 take = conn->largeEnd - conn->largePos;
            if (take > bytes - at)
                take = bytes - at;
            memcpy(conn->large + conn->largePos, data + at, take);
            conn->largePos += take;
            at += take;
            *consumed = at;
            if (conn->largePos < conn->largeEnd)
                break;
            const u32 size = conn->largeEnd;
            // Collection ends before dispatch, so the next bytes are parsed as a new header.
            conn->largeEnd = conn->largePos = 0;
            if (!Dispatch(conn, file, sink, conn->large, size, now))
                return 0;
            continue;
        }
        if (bytes - at < FILEMSG_HEADER_BYTES)
            break;
        const u8 *msg = data + at;
        if (msg[0] != conn->recvSeq) {
            // The sequence may stay the same or advance by one, wrapping from 255 to 0. An
            // incomplete message presented again already matches, so it does not adjust the window
            // twice.
            if (msg[0] != (u8)(conn->recvSeq + 1))
                return 0;
            conn->recvSeq = msg[0];
            AdjustWindow(conn, sink, now);
        }
        const u32 size = msg[2] | (u32)msg[3] << 8;
        if (size < FILEMSG_HEADER_BYTES || size > FILEMSG_MAX_BYTES)
            return 0;
        if (size > FILEMSG_IN_PLACE_MAX_BYTES) {
            if (!conn->large)
                conn->large = (u8 *)MEM_ALLOC(FILEMSG_MAX_BYTES, 0);
            conn->largeEnd = size;
            conn->largePos = 0;
            continue; // the header is collected with the rest
        }
        if (bytes - at < size)
            break;
        at += size;
        *consumed = at;
        if (!Dispatch(conn, file, sink, msg, size, now))
            return 0;
    }
    return 1;
}

void FileProtoStartRoundTrip(FileProtoConn *conn, u32 now) {
    // Equal sequences mean no round trip is pending. While one is, later sends share its number
    // and leave its start time alone.
    if (conn->sendSeq == conn->recvSeq) {
        ++conn->sendSeq;
        conn->seqTime = now;
    }
}

void FileProtoSendRequest(FileProtoConn *conn, const FileProtoSink *sink, const u32 *pairs,
                          u32 count, u32 now) {
    ASSERT(count >= 1 && count <= FILEMSG_REQUEST_MAX_FILES);
    FileProtoStartRoundTrip(conn, now);
    u8 msg[8 + FILEMSG_HEADER_BYTES + 8 * FILEMSG_REQUEST_MAX_FILES];
    u32 bytes = 0;
    // A pending acknowledgement travels in front of the request in the same send: with three
    // pairs, 8 + 4 + 24 = 36 bytes.
    if (conn->unacked)
        bytes += AppendAck(conn, msg);
    PutHeader(msg + bytes, conn->sendSeq, FILEMSG_REQUEST, FILEMSG_HEADER_BYTES + 8 * count);
    memcpy(msg + bytes + FILEMSG_HEADER_BYTES, pairs, 8 * count);
    bytes += FILEMSG_HEADER_BYTES + 8 * count;
    sink->send(sink->param, msg, bytes);
}

// Sends just a header under the current sequence, without starting a round trip. Only a keepalive
// updates the last send time.
void FileProtoSendBare(FileProtoConn *conn, const FileProtoSink *sink, u8 type, u32 now) {
    ASSERT(type == FILEMSG_KEEPALIVE || type == FILEMSG_CANCEL);
    u8 msg[4];
    PutHeader(msg, conn->sendSeq, type, 4);
    if (type == FILEMSG_KEEPALIVE)
        conn->lastSend = now;
    sink->send(sink->param, msg, sizeof(msg));
}

// Each mode keeps its own window, so a switch sends a message only if the new mode's size differs
// from the last one announced.
void FileProtoAnnounceWindow(FileProtoConn *conn, const FileProtoSink *sink, u32 mode, u32 now) {
    ASSERT(mode < FILEPROTO_MODES);
    if (conn->window[mode] != conn->announced)
        SendWindow(conn, sink, conn->window[mode]);
}
