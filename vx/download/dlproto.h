// The file-server protocol: plain TCP, little-endian, every message a 4-byte
// header {u8 sequence, u8 type, u16 total size} and at most 32772 bytes.
// Sequence numbers measure round trips, from which the client adjusts a
// flow-control window that it announces to the server; it acknowledges
// received bytes per window, and a cancel drops the files not yet sent.
//
// This module holds the per-connection state and the receive parser; it
// knows nothing of server records or requests: what a message means for the
// client goes through the FileProtoSink the caller gives. The parser takes
// every byte from the server as untrusted: a file header is refused before
// anything is allocated unless its file id is one the client waits for and
// its sizes are within the format's limits, and the file's buffer grows with
// the data that actually arrives.
#pragma once

#include "base/rtl/types.h"

// Message types.
enum : u8 {
    FILEMSG_HELLO = 0,        // client: only inside the connection prefix
    FILEMSG_NOP = 1,          // server: ignored
    FILEMSG_SERVER_INFO = 2,  // server
    FILEMSG_REQUEST = 3,      // client: 1..16 {file id, delta id}
    FILEMSG_FILE_HEADER = 5,  // server
    FILEMSG_FILE_DATA = 6,    // server
    FILEMSG_ACK = 7,          // client
    FILEMSG_KEEPALIVE = 8,    // client
    FILEMSG_KEEPALIVE_ANSWER = 9, // server: ignored
    FILEMSG_CANCEL = 15,      // both ways
    FILEMSG_WINDOW = 16,      // client
};

constexpr u32 FILEMSG_HEADER_BYTES = 4;
constexpr u32 FILEMSG_MAX_BYTES = 32772;
// Larger messages are collected in the connection's own buffer.
constexpr u32 FILEMSG_IN_PLACE_MAX_BYTES = 1460;
constexpr u32 FILEMSG_REQUEST_MAX_FILES = 16;
constexpr u32 FILEMSG_PREFIX_BYTES = 21;
constexpr u32 FILEMSG_PRODUCT_ID = 1;
constexpr u8 FILEMSG_FIRST_SEQUENCE = 0xF1;
// Output and compressed sizes of one file: 1..this.
constexpr u32 FILEMSG_FILE_MAX_BYTES = 0x3F00000;

// Window modes (FileCliSetMode bit 31): bulk and light.
constexpr u32 FILEPROTO_MODES = 2;
constexpr u32 FILEPROTO_WINDOW_MIN = 512;
constexpr u32 FILEPROTO_WINDOW_MAX = 32768;
constexpr u32 FILEPROTO_WINDOW_START[FILEPROTO_MODES] = {16384, 512};
constexpr u32 FILEPROTO_TARGET_RTT_MS[FILEPROTO_MODES] = {10000, 500};
// Round trips in a row on one side of the target before the window changes.
constexpr u32 FILEPROTO_WINDOW_STEPS = 4;

// Protocol state of one connection.
struct FileProtoConn {
    u8 sendSeq = FILEMSG_FIRST_SEQUENCE;
    u8 recvSeq = FILEMSG_FIRST_SEQUENCE;
    u32 seqTime = 0; // clock of the last send-sequence step
    u32 fastCount = 0;
    u32 slowCount = 0;
    u32 unacked = 0; // file bytes received since the last acknowledgement
    u32 window[FILEPROTO_MODES] = {FILEPROTO_WINDOW_START[0], FILEPROTO_WINDOW_START[1]};
    u32 announced = FILEPROTO_WINDOW_START[0];
    u32 lastRecv = 0;
    u32 lastSend = 0;
    // A large message being collected: FILEMSG_MAX_BYTES bytes, allocated
    // when first needed.
    u8 *large = nullptr;
    u32 largePos = 0;
    u32 largeEnd = 0; // 0 while none is being collected
};

// The file being received (one at a time, from the chosen server).
struct FileProtoFile {
    u32 fileId = 0; // 0: none
    u32 outputBytes = 0;
    u32 compressedBytes = 0;
    u32 crc = 0;
    u32 received = 0;
    u8 *data = nullptr; // MemAlloc block, grown as data arrives
    u32 capacity = 0;
};

// Values of a server information message.
struct FileProtoInfo {
    u32 thirdValue;
    u32 depFileId;
    u32 programFileId; // the override when non-zero
};

// What the parser needs of its caller. Procedures returning u32 give 0 to
// refuse the message, which makes it a protocol error.
struct FileProtoSink {
    void *param;
    // This connection is the chosen server (types 5, 6, 9 and 15 are
    // accepted only then).
    bool chosen;
    // The window mode in force (0 bulk, 1 light).
    u32 mode;
    u32 (*onInfo)(void *param, const FileProtoInfo *info);
    // A header: 1 when the client waits for this file id.
    u32 (*onHeader)(void *param, u32 fileId);
    // A complete file; takes the data block in every case (frees it when it
    // has no request for the file: result 0).
    u32 (*onFile)(void *param, u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data);
    void (*onCancel)(void *param, u32 fileId);
    // Any request still outstanding at the server.
    bool (*outstanding)(void *param);
    // Writes bytes to the connection.
    void (*send)(void *param, const void *data, u32 bytes);
};

// The 21 bytes the client sends the moment a connection is established.
void FileProtoPrefix(u8 out[FILEMSG_PREFIX_BYTES]);
// State of a newly established connection.
void FileProtoInit(FileProtoConn *conn, u32 now);
// Frees the connection's large-message buffer.
void FileProtoFree(FileProtoConn *conn);
// Forgets the file being received, freeing its data.
void FileProtoFileClear(FileProtoFile *file);

// Consumes whole messages of `bytes` received bytes; *consumed tells how
// many (the rest is presented again with more data). 0 on a protocol error.
u32 FileProtoReceive(FileProtoConn *conn, FileProtoFile *file, const FileProtoSink *sink,
                     const u8 *data, u32 bytes, u32 now, u32 *consumed);

// Starts a round trip when none is under way: the send sequence steps when
// it equals the receive sequence.
void FileProtoStartRoundTrip(FileProtoConn *conn, u32 now);
// A request of `count` (1..16) {file id, delta id} pairs, preceded in the
// same write by an acknowledgement of pending bytes.
void FileProtoSendRequest(FileProtoConn *conn, const FileProtoSink *sink, const u32 *pairs,
                          u32 count, u32 now);
// A bare header of type keep-alive or cancel.
void FileProtoSendBare(FileProtoConn *conn, const FileProtoSink *sink, u8 type, u32 now);
// Announces the mode's window when it differs from the announced one.
void FileProtoAnnounceWindow(FileProtoConn *conn, const FileProtoSink *sink, u32 mode, u32 now);
