// The encoder and the resumable decoder of message definitions.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"

#include <cstdio>
#include <cstring>

namespace {

// Stops a send whose data does not fit the message definition: the data runs out while fields
// remain, or data is left over after the last field.
[[noreturn]] void MsgDefErr(u32 id) {
    char text[32];
    snprintf(text, sizeof(text), "MsgDefErr: %u", id);
    AssertFail(text, __FILE__, __LINE__);
}

// Sends the low bytes of value, lowest first: 0x1234 with bytes 2 goes out as 34 12. Higher bytes
// are dropped without notice, and bytes must not exceed 4, the size of wire.
void WriteInt(MsgConn *conn, u32 value, u32 bytes) {
    u8 wire[4] = {(u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24)};
    MsgConnWrite(conn, bytes, wire);
}

// Copies instead of casting because a blob of odd length can leave p unaligned.
u32 ReadU32(const u8 *p) {
    u32 value;
    memcpy(&value, p, sizeof(value));
    return value;
}

// Encodes the fields cmds[first..last) of a message structure, advancing p.
// Returns the word of a struct field it stopped at (its index in *structAt),
// or count when it reached the end.
struct Encoder {
    MsgConn *conn;
    u32 id;
    const u8 *end;
    // Set by a count field and used by the variable block after it: the bytes to send, and below
    // it the bytes the block occupies in the structure.
    u32 pendingVarBytes = 0;
    u32 pendingVarMaxBytes = 0;

    void Check(const u8 *p) const {
        if (p >= end)
            MsgDefErr(id);
    }

    // One field at p; returns the new p.
    const u8 *Field(u32 cmd, const u8 *p) {
        Check(p);
        u32 count = MSG_FIELD_COUNT_GET(cmd);
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORDS_1:
            MsgConnWrite(conn, 4, p);
            return p + 4;
        case MSG_FIELD_DWORDS_2:
            MsgConnWrite(conn, 8, p);
            return p + 8;
        case MSG_FIELD_DWORDS_3:
            MsgConnWrite(conn, 12, p);
            return p + 12;
        // An integer fills a 4-byte slot in the structure, but its low count bytes are what goes
        // on the wire.
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            WriteInt(conn, ReadU32(p), count);
            return p + 4;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
            MsgConnWrite(conn, count, p);
            return p + count;
        // Despite its name, varBytes is a number of elements. The wire carries that number, and
        // the shift turns it into bytes: 3 elements with an index of 2 make 12 bytes.
        case MSG_FIELD_VAR_COUNT: {
            u32 varBytes = ReadU32(p);
            u32 maxVarBytes = count;
            ASSERT(varBytes <= maxVarBytes);
            WriteInt(conn, varBytes, 2);
            pendingVarBytes = varBytes << MSG_FIELD_INDEX_GET(cmd);
            pendingVarMaxBytes = count << MSG_FIELD_INDEX_GET(cmd);
            return p + 4;
        }
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            MsgConnWrite(conn, pendingVarBytes, p);
            // The structure reserves room for the largest block, so p skips the full reservation
            // although just the used part was sent.
            return p + pendingVarMaxBytes;
        case MSG_FIELD_STRING: {
            char16_t text[MSG_FIELD_LIMIT_LARGE / 2];
            memcpy(text, p, (size_t)count * 2);
            // The search stops at count, so a text with no terminator inside its field gives
            // strLen equal to count and fails the assertion below. With count 20, "Anna" sends the
            // length 4 and 8 bytes, and p moves on by 40.
            u32 strLen = 0;
            while (strLen < count && text[strLen])
                ++strLen;
            strLen &= 0xFFFF;
            if (!(strLen < MSG_FIELD_COUNT_GET(cmd)))
                AssertFail("strLen < MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
            WriteInt(conn, strLen, 2);
            MsgConnWrite(conn, strLen * 2, p);
            return p + count * 2;
        }
        default:
            AssertFail("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
        }
    }
};

} // namespace

// Sends a message laid out as a structure in memory, with its id in the first four bytes. The
// definition row drives the walk, and bytes must match the size it yields, except when a list is
// empty. The encoded bytes collect in the send buffer, which goes out when it fills or is flushed.
void MsgConnSend(MsgConn *mc, u32 bytes, const void *data) {
    ASSERT(mc);
    ASSERT(data);
    ASSERT(bytes >= sizeof(u32));
    // Before the session key is set the message is dropped silently. Buffering it would not do,
    // since MsgConnFlush asserts that the connection is encrypted.
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const u8 *msg = (const u8 *)data;
    u32 id = ReadU32(msg);
    const MsgSendEntry *row = MsgChannelGetSendMsg(mc->channel, id);
    WriteInt(mc, id, 2);

    Encoder enc{mc, id, msg + bytes};
    const u8 *p = msg + 4;
    bool ended = false;
    // Word 0 is skipped because the id has already been written as two bytes.
    for (u32 i = 1; i < row->count && !ended; ++i) {
        u32 cmd = row->cmds[i];
        if (MSG_FIELD_TYPE_GET(cmd) != MSG_FIELD_STRUCT) {
            p = enc.Field(cmd, p);
            continue;
        }
        // A list is the last part of a message: the words after it describe one item and are
        // repeated for each. A second list inside an item would reach the default case of Field
        // and assert.
        enc.Check(p);
        u32 structCount = ReadU32(p);
        if (!(structCount <= MSG_FIELD_COUNT_GET(cmd)))
            AssertFail("structCount <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
        WriteInt(mc, structCount, 1);
        p += 4;
        // An empty list sends just its zero count. No item was walked, so the item size is unknown
        // and the size comparison at the end is skipped.
        if (!structCount) {
            ended = true;
            break;
        }
        const u8 *itemStart = p;
        for (u32 n = 0; n < structCount; ++n)
            for (u32 k = i + 1; k < row->count; ++k)
                p = enc.Field(row->cmds[k], p);
        // Moves p past the whole reserved array, unused items included. Items are equal in size,
        // so the division is exact: with room for 8 items and 2 encoded in 24 bytes, p ends 8 * 24
        // / 2 = 96 bytes after itemStart.
        p = itemStart + (size_t)MSG_FIELD_COUNT_GET(cmd) * (size_t)(p - itemStart) / structCount;
        break;
    }
    if (!ended && p != msg + bytes)
        MsgDefErr(id);
    // Every write is done by now, so the connection can join the tail of its flush queue, if it
    // has one.
    MsgConnQueueTouch(mc);
}

// Sends the same wire format as MsgConnSend, but from an array of pointer-sized words: numbers
// stand in the words themselves, while blocks and texts are given by pointer. count includes the
// id in msg[0] and must match exactly what the definition consumes.
void MsgConnSendDwords(MsgConn *mc, const unsigned_ptr *msg, u32 count) {
    ASSERT(mc);
    ASSERT(msg);
    ASSERT(count);
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    u32 id = (u32)msg[0];
    const MsgSendEntry *row = MsgChannelGetSendMsg(mc->channel, id);
    WriteInt(mc, id, 2);
    u32 used = 1;
    u32 pendingVarBytes = 0;

    // Runs before each read of msg, so that the definition cannot take more words than the caller
    // passed.
    auto check = [&](u32 words) {
        if (used + words > count)
            MsgDefErr(id);
    };
    auto field = [&](u32 cmd) {
        u32 fieldCount = MSG_FIELD_COUNT_GET(cmd);
        switch (MSG_FIELD_TYPE_GET(cmd)) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORDS_1:
        case MSG_FIELD_DWORDS_2:
        case MSG_FIELD_DWORDS_3: {
            // The type number of the DWORDS kinds doubles as their number of words.
            u32 words = MSG_FIELD_TYPE_GET(cmd) == MSG_FIELD_DWORD ? 1 : MSG_FIELD_TYPE_GET(cmd);
            check(words);
            // Written one at a time because an element of msg may be wider than the four bytes
            // that go out.
            for (u32 w = 0; w < words; ++w)
                WriteInt(mc, (u32)msg[used + w], 4);
            used += words;
            return;
        }
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT:
            check(1);
            WriteInt(mc, (u32)msg[used++], fieldCount);
            return;
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT:
            check(1);
            MsgConnWrite(mc, fieldCount, (const void *)msg[used++]);
            return;
        case MSG_FIELD_VAR_COUNT:
            check(1);
            if (!(msg[used] <= fieldCount))
                AssertFail("*msg <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
            WriteInt(mc, (u32)msg[used], 2);
            // Kept for the block that follows, whose own word holds just a pointer and no size.
            pendingVarBytes = (u32)msg[used] << MSG_FIELD_INDEX_GET(cmd);
            ++used;
            return;
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            check(1);
            // An empty block still takes up its pointer word, but the pointer is not read.
            if (pendingVarBytes)
                MsgConnWrite(mc, pendingVarBytes, (const void *)msg[used]);
            ++used;
            return;
        case MSG_FIELD_STRING: {
            check(1);
            const char16_t *text = (const char16_t *)msg[used++];
            // A null pointer is sent as an empty text.
            u32 strLen = text ? StrLen(text) & 0xFFFF : 0;
            if (!(strLen < fieldCount))
                AssertFail("strLen < MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
            WriteInt(mc, strLen, 2);
            if (strLen)
                MsgConnWrite(mc, strLen * 2, text);
            return;
        }
        default:
            AssertFail("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
        }
    };

    for (u32 i = 1; i < row->count; ++i) {
        u32 cmd = row->cmds[i];
        if (MSG_FIELD_TYPE_GET(cmd) != MSG_FIELD_STRUCT) {
            field(cmd);
            continue;
        }
        check(1);
        u32 structCount = (u32)msg[used++];
        if (!(structCount <= MSG_FIELD_COUNT_GET(cmd)))
            AssertFail("structCount <= MSG_FIELD_COUNT_GET(*cmd)", __FILE__, __LINE__);
        WriteInt(mc, structCount, 1);
        // Items lie one after another in msg without unused slots, unlike in MsgConnSend: 2 items
        // of 3 words take 6 words after the count. A count of zero takes none.
        for (u32 n = 0; n < structCount; ++n)
            for (u32 k = i + 1; k < row->count; ++k)
                field(row->cmds[k]);
        break;
    }
    if (used != count)
        MsgDefErr(id);
    MsgConnQueueTouch(mc);
}

// --- Decoding ------------------------------------------------------------------

namespace {

// Reads `bits` (8, 16, 24 or 32) bits of the run, little-endian. False when the
// run ends first; what was taken stays buffered for the next run.
bool MsgBitRead(MsgConn *mc, u32 bits, u32 *value) {
    // Bits are removed from the buffer when the whole value is there, so a failed read can simply
    // be repeated. If a run ends after the byte 34 of a 16-bit value, bitCount stays 8, and a next
    // byte of 12 completes 0x1234.
    while (mc->bitCount < bits) {
        if (mc->bitNext >= mc->bitEnd)
            return false;
        mc->bitBuffer |= (u64)*mc->bitNext++ << mc->bitCount;
        mc->bitCount += 8;
    }
    u64 mask = bits == 32 ? 0xFFFFFFFFull : ((1ull << bits) - 1);
    *value = (u32)(mc->bitBuffer & mask);
    mc->bitBuffer >>= bits;
    mc->bitCount -= bits;
    return true;
}

// Fills dst across as many runs as it takes. The caller must pass the same dst on each retry, so
// it moves recvWrite after success, and it must then zero recvFieldOffset or the next field would
// start part way in.
bool ReadBytes(MsgConn *mc, u8 *dst, u32 bytes) {
    // recvFieldOffset counts the bytes already done.
    while (mc->recvFieldOffset < bytes) {
        u32 value;
        if (!MsgBitRead(mc, 8, &value))
            return false;
        dst[mc->recvFieldOffset++] = (u8)value;
    }
    return true;
}

void PutU32(MsgConn *mc, u32 value) {
    memcpy(mc->decode + mc->recvWrite, &value, 4);
    mc->recvWrite += 4;
}

// NeedBytes means the run ended inside a field and the same field is to be tried again with the
// next run. Fail means the message is damaged and the connection cannot go on.
enum class Step { Done, NeedBytes, Fail };

// The connection is dropped over a damaged message: the log names the
// message (its id and channel) and why, since the dialog that follows says
// only that the connection was lost.
void LogDropped(const MsgConn *mc, u32 id, const char *reason, u32 value, u32 limit) {
    LogMsg(2, "Message %u of channel %u is damaged (%s: %u, at most %u); connection dropped", id, mc->channelId,
           reason, value, limit);
}

// The id of the message being decoded (its first slot).
u32 DecodingId(const MsgConn *mc) {
    // Valid once MsgConnParse has stored the id at the start of the decode buffer.
    u32 id;
    memcpy(&id, mc->decode, sizeof(id));
    return id;
}

// Decodes the field at the cursor.
Step DecodeField(MsgConn *mc, u32 cmd) {
    // A field can be entered several times, so its progress lives in the connection. Each field
    // leaves recvFieldOffset at zero when done; a count field leaves its two sizes set for the
    // block after it.
    u32 count = MSG_FIELD_COUNT_GET(cmd);
    u32 type = MSG_FIELD_TYPE_GET(cmd);
    u32 value;
    switch (type) {
    case MSG_FIELD_DWORD:
        if (!MsgBitRead(mc, 32, &value))
            return Step::NeedBytes;
        PutU32(mc, value);
        return Step::Done;
    case MSG_FIELD_DWORDS_1:
    case MSG_FIELD_DWORDS_2:
    case MSG_FIELD_DWORDS_3:
        // Here recvFieldOffset counts down the dwords still due, and zero means the field has not
        // begun. If 6 bytes of a three-dword field arrive, one dword is stored, the offset is 2
        // and two bytes wait in the bit buffer.
        if (!mc->recvFieldOffset)
            mc->recvFieldOffset = type;
        while (mc->recvFieldOffset) {
            if (!MsgBitRead(mc, 32, &value))
                return Step::NeedBytes;
            PutU32(mc, value);
            --mc->recvFieldOffset;
        }
        return Step::Done;
    case MSG_FIELD_INT:
    case MSG_FIELD_INT_ALT:
        if (!MsgBitRead(mc, count * 8, &value))
            return Step::NeedBytes;
        PutU32(mc, value);
        return Step::Done;
    case MSG_FIELD_BLOB:
    case MSG_FIELD_BLOB_ALT:
        if (!ReadBytes(mc, mc->decode + mc->recvWrite, count))
            return Step::NeedBytes;
        mc->recvWrite += count;
        mc->recvFieldOffset = 0;
        return Step::Done;
    case MSG_FIELD_VAR_COUNT:
        if (!MsgBitRead(mc, 16, &value))
            return Step::NeedBytes;
        // Checked before any byte is stored, because the decode buffer reserves room for count
        // elements at most.
        if (value > count) {
            LogDropped(mc, DecodingId(mc), "a block's count", value, count);
            return Step::Fail;
        }
        PutU32(mc, value);
        mc->recvFieldBytes = value << MSG_FIELD_INDEX_GET(cmd);
        mc->recvFieldMaxBytes = count << MSG_FIELD_INDEX_GET(cmd);
        return Step::Done;
    case MSG_FIELD_VAR_BLOB:
    case MSG_FIELD_VAR_BLOB_ALT:
        if (!ReadBytes(mc, mc->decode + mc->recvWrite, mc->recvFieldBytes))
            return Step::NeedBytes;
        // Advances by the reserved size, not the received one, so that later fields keep their
        // fixed places in the structure.
        mc->recvWrite += mc->recvFieldMaxBytes;
        mc->recvFieldOffset = mc->recvFieldBytes = mc->recvFieldMaxBytes = 0;
        return Step::Done;
    case MSG_FIELD_STRING:
        // A zero recvFieldMaxBytes means the length is still to be read. The marker is reliable
        // because an accepted length is below count, so count is at least 1 and count * 2 is not
        // zero.
        if (!mc->recvFieldMaxBytes) {
            if (!MsgBitRead(mc, 16, &value))
                return Step::NeedBytes;
            // A length equal to count is refused as well, since the terminator needs the last
            // character's place.
            if (value >= count) {
                LogDropped(mc, DecodingId(mc), "a text's length", value, count - 1);
                return Step::Fail;
            }
            mc->recvFieldBytes = value * 2;
            mc->recvFieldMaxBytes = count * 2;
        }
        if (!ReadBytes(mc, mc->decode + mc->recvWrite, mc->recvFieldBytes))
            return Step::NeedBytes;
        if (!(mc->recvFieldOffset + sizeof(char16_t) <= mc->recvFieldMaxBytes))
            AssertFail("mc->recvFieldOffset + sizeof(wchar) <= mc->recvFieldMaxBytes", __FILE__, __LINE__);
        memset(mc->decode + mc->recvWrite + mc->recvFieldOffset, 0, sizeof(char16_t));
        mc->recvWrite += mc->recvFieldMaxBytes;
        mc->recvFieldOffset = mc->recvFieldBytes = mc->recvFieldMaxBytes = 0;
        return Step::Done;
    case MSG_FIELD_STRUCT:
        if (!MsgBitRead(mc, 8, &value))
            return Step::NeedBytes;
        if (value > count) {
            LogDropped(mc, DecodingId(mc), "a list's count", value, count);
            return Step::Fail;
        }
        PutU32(mc, value);
        // Remembers the first word of an item, where MsgConnParse returns for each further item.
        mc->recvStructCmd = mc->recvCmd + 1;
        mc->recvStructCount = value; // n; the caller turns it into items still due
        return Step::Done;
    default:
        AssertFail("No valid case for switch variable 'MsgField'", __FILE__, __LINE__);
    }
}

} // namespace

// Decodes messages and hands them to their handlers until the run is used up. Returns 1 when it
// needs more bytes, with the position kept in the connection, and 0 when the connection must be
// dropped.
u32 MsgConnParse(MsgConn *mc, void *param) {
    ASSERT(mc);
    for (;;) {
        if (!mc->recvMsg) {
            if (mc->bitNext >= mc->bitEnd && mc->bitCount < 16)
                return 1;
            u32 id;
            if (!MsgBitRead(mc, 16, &id))
                return 1;
            const MsgRecvEntry *row = MsgChannelGetRecvMsg(mc->channel, id);
            if (!row) {
                LogMsg(2, "Message %u of channel %u is not one this client knows; connection dropped", id,
                       mc->channelId);
                return 0;
            }
            // Leftover progress would make the first field of this message resume in the middle.
            ASSERT(!mc->recvFieldOffset);
            ASSERT(!mc->recvFieldBytes);
            ASSERT(!mc->recvFieldMaxBytes);
            ASSERT(!mc->recvStructCount);
            // Every message starts from a clean slate: the parts of its
            // slots that the wire does not fill read as zero, never as the
            // leftovers of an earlier message.
            u32 reserved = MsgChannelGetRecvBytes(mc->channel, id);
            ASSERT(reserved <= mc->decodeBytes);
            memset(mc->decode, 0, reserved);
            mc->recvMsg = row;
            mc->recvWrite = 0;
            PutU32(mc, id);
            mc->recvCmd = 1;
        }
        const MsgRecvEntry *row = mc->recvMsg;
        bool complete = false;
        while (!complete) {
            // The end of the row is either the end of one list item, with more due, or the end of
            // the message.
            if (mc->recvCmd >= row->count) {
                if (mc->recvStructCount) {
                    --mc->recvStructCount;
                    mc->recvCmd = mc->recvStructCmd;
                    continue;
                }
                complete = true;
                break;
            }
            u32 cmd = row->cmds[mc->recvCmd];
            Step step = DecodeField(mc, cmd);
            // recvCmd has not moved, so the next run resumes at this field.
            if (step == Step::NeedBytes)
                return 1;
            if (step == Step::Fail)
                return 0;
            if (MSG_FIELD_TYPE_GET(cmd) == MSG_FIELD_STRUCT) {
                // With no items, the remaining words describe nothing on the wire and the message
                // is complete.
                if (!mc->recvStructCount) {
                    complete = true;
                    break;
                }
                // Leaves the items due after the one about to be read. A count of 3 becomes 2, and
                // the end of the row then sends the cursor back twice, which makes three items.
                --mc->recvStructCount;
            }
            ++mc->recvCmd;
        }
        // The cursor is reset before the handler runs; row still holds the definition for the
        // dispatch.
        mc->recvMsg = nullptr;
        mc->recvCmd = 0;
        mc->recvStructCount = 0;
        const u32 id = DecodingId(mc);
        // The handler gets the decode buffer itself, which the next message clears and refills, so
        // whatever must outlast the call has to be copied.
        if (!row->dispatch(mc->decode, param)) {
            LogMsg(2, "Message %u of channel %u was refused by its handler; connection dropped", id, mc->channelId);
            return 0;
        }
    }
}
