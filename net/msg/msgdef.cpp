// Definition checks and the channel registry.
#include "net/msg/msgdef.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/array.h"
#include "base/rtl/initorder.h"
#include "net/msg/msgchannel.h"

#include <atomic>

namespace {

// The registry: every channel, searched linearly by (id, owner key). The
// lock is made by the first caller, so tables registered from static
// initialisers of any order find it.
struct MsgRegistry {
    // Guards the channel list and registration into a channel. Lookups of a row by id in a held
    // channel go without it.
    CCritSect lock;
    // Each entry owns one reference, the one a new channel starts with.
    CArray<MsgChannel *> channels;
};

MsgRegistry &Registry() {
    // Built on first call and never deleted, so a caller that runs after the exit teardown still
    // finds a valid, empty registry.
    static MsgRegistry *s_registry = new MsgRegistry;
    return *s_registry;
}

// At exit the registry drops its references; channels still held by a
// connection live until that connection goes.
struct MsgRegistryTeardown {
    ~MsgRegistryTeardown() {
        MsgRegistry &reg = Registry();
        reg.lock.Enter();
        CArray<MsgChannel *> channels;
        // The list is copied and emptied under the lock, and the references are dropped after it
        // is left, so no channel is deleted while the lock is held.
        ArrayAssign(channels, reg.channels.m_data, reg.channels.Count());
        ArrayClear(reg.channels);
        reg.lock.Leave();
        for (MsgChannel *channel : channels)
            MsgChannelRelease(channel);
    }
};
MsgRegistryTeardown s_teardown VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The caller must hold the registry lock. `index` is written only on a match, and the position
// holds only until the lock is left.
MsgChannel *FindChannel(MsgRegistry &reg, u32 channelId, const void *ownerKey, u32 *index) {
    for (u32 i = 0; i < reg.channels.Count(); ++i) {
        MsgChannel *channel = reg.channels[i];
        if (channel->id == channelId && channel->ownerKey == ownerKey) {
            if (index)
                *index = i;
            return channel;
        }
    }
    return nullptr;
}

template <class Row>
void GrowRows(CArray<Row> &rows, const Row *src, u32 count) {
    u32 need = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(src[i].count);
        ASSERT(src[i].cmds);
        if (src[i].cmds[0] + 1 > need)
            need = src[i].cmds[0] + 1;
    }
    u32 old = rows.Count();
    if (need > old) {
        ArraySetCount(rows, need);
        memset((void *)(rows.m_data + old), 0, (size_t)(need - old) * sizeof(Row));
    }
}

} // namespace

u32 MsgChannelFieldLimit(u32 channelId, const void *ownerKey, bool send) {
    if (channelId & 0x80)
        return MSG_FIELD_LIMIT_LARGE;
    // A null-key channel sends with the small limit and receives with the large one. A mirror
    // turns this round, so what one side may send is what the other accepts.
    bool small = ownerKey ? !send : send;
    return small ? MSG_FIELD_LIMIT_SMALL : MSG_FIELD_LIMIT_LARGE;
}

u32 MsgDefCalcBytes(const u32 *cmds, u32 count, u32 maxFieldBytes) {
    ASSERT(count);
    ASSERT(cmds);
    u32 bytes = sizeof(u32);
    // Nonzero only between a count field and its block. It makes any other field type in between
    // fatal and gives the block its size.
    u32 lastFieldMaxVarBytes = 0;
    // Where the struct's items begin; at least 8 once a struct field was seen, so 0 can mean none.
    u32 structCmdStartBytes = 0;
    u32 structMaxCount = 0;
    for (u32 i = 1; i < count; ++i) {
        u32 type = MSG_FIELD_TYPE_GET(cmds[i]);
        u32 fieldCount = MSG_FIELD_COUNT_GET(cmds[i]);
        if (type != MSG_FIELD_VAR_BLOB && type != MSG_FIELD_VAR_BLOB_ALT)
            ASSERT(!lastFieldMaxVarBytes);
        switch (type) {
        case MSG_FIELD_DWORD:
        case MSG_FIELD_DWORDS_1:
            bytes += 4;
            break;
        case MSG_FIELD_DWORDS_2:
            bytes += 8;
            break;
        case MSG_FIELD_DWORDS_3:
            bytes += 12;
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INT_ALT: {
            u32 cmdBytes = fieldCount;
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            ASSERT(cmdBytes <= sizeof(u32));
            // The slot is a full u32 whatever the wire width, so a one-byte field also reserves 4.
            bytes += 4;
            break;
        }
        case MSG_FIELD_BLOB:
        case MSG_FIELD_BLOB_ALT: {
            u32 cmdBytes = fieldCount;
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            bytes += cmdBytes;
            break;
        }
        case MSG_FIELD_STRING: {
            u32 strChars = fieldCount;
            ASSERT(strChars && (strChars <= maxFieldBytes / sizeof(char16_t)));
            // The count must be even, so that a string's slot is a multiple of 4 bytes.
            ASSERT(!(strChars & (sizeof(u32) / sizeof(char16_t) - 1)));
            ASSERT(1u << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(char16_t));
            bytes += strChars * 2;
            break;
        }
        case MSG_FIELD_VAR_COUNT: {
            // Element count times element size: MSG_VAR_COUNT(1, 16) gives 16 << 1 = 32 bytes, for
            // which the count reserves 4 and the block after it 32.
            u32 currFieldMaxVarBytes = fieldCount << MSG_FIELD_INDEX_GET(cmds[i]);
            ASSERT(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes));
            lastFieldMaxVarBytes = currFieldMaxVarBytes;
            bytes += 4;
            break;
        }
        case MSG_FIELD_VAR_BLOB:
        case MSG_FIELD_VAR_BLOB_ALT:
            ASSERT(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes));
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            break;
        case MSG_FIELD_STRUCT:
            // One struct per definition, since every field after it belongs to its items.
            ASSERT(!structCmdStartBytes);
            structMaxCount = fieldCount;
            ASSERT(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT));
            bytes += 4;
            structCmdStartBytes = bytes;
            break;
        default:
            AssertFail("No valid case for switch variable 'cmds[i]'", __FILE__, __LINE__);
        }
        // Sizes stay far below 2^32 only while each step is checked.
        ASSERT(bytes <= 0x10000000);
    }
    // A count as the last word would have no block to describe.
    ASSERT(!lastFieldMaxVarBytes);
    if (structCmdStartBytes) {
        // The loop has already added one item, and the maximum count comes on top. For an id,
        // MSG_STRUCT(3), MSG_U32 and MSG_U16, items start at 8 and the loop ends at 16, so an item
        // is 8 bytes and the result is 16 + 3 * 8 = 40. A struct without fields after it is fatal.
        u32 structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        bytes += structMaxCount * structItemBytes;
    }
    return bytes;
}

void MsgChannelRegister(u32 channelId, const void *ownerKey, const MsgSendEntry *sendRows, u32 sendCount,
                        const MsgRecvEntry *recvRows, u32 recvCount) {
    MsgRegistry &reg = Registry();
    reg.lock.Enter();
    MsgChannel *channel = FindChannel(reg, channelId, ownerKey, nullptr);
    if (!channel) {
        channel = new MsgChannel;
        channel->refCount.store(1);
        channel->id = channelId;
        channel->ownerKey = ownerKey;
        ArrayAdd(reg.channels, channel);
    }
    // The registry's own reference must be the only one: growing the tables may move rows that a
    // holder still points to, and holders read them without the lock.
    ASSERT(channel->GetRefCount() == 1);

    u32 sendLimit = MsgChannelFieldLimit(channelId, ownerKey, true);
    u32 recvLimit = MsgChannelFieldLimit(channelId, ownerKey, false);
    if (sendCount) {
        ASSERT(sendRows);
        GrowRows(channel->m_sendMsgs, sendRows, sendCount);
        for (u32 i = 0; i < sendCount; ++i) {
            const MsgSendEntry *src = &sendRows[i];
            MsgSendEntry *dst = &channel->m_sendMsgs[src->cmds[0]];
            // A nonzero count means the id is already taken in this direction, also by an earlier
            // call. The row copy keeps only the pointer to the definition words, so they must
            // outlive the channel.
            ASSERT(!dst->count);
            *dst = *src;
            u32 bytes = MsgDefCalcBytes(src->cmds, src->count, sendLimit);
            ASSERT(bytes <= MSG_MAX_BUFFER_SIZE);
        }
    }
    if (recvCount) {
        ASSERT(recvRows);
        GrowRows(channel->m_recvMsgs, recvRows, recvCount);
        // Kept the same length as the receive table, with zeros for ids without a row.
        u32 old = channel->m_recvBytes.Count();
        if (channel->m_recvMsgs.Count() > old) {
            ArraySetCount(channel->m_recvBytes, channel->m_recvMsgs.Count());
            memset(channel->m_recvBytes.m_data + old, 0, (channel->m_recvBytes.Count() - old) * sizeof(u32));
        }
        for (u32 i = 0; i < recvCount; ++i) {
            const MsgRecvEntry *src = &recvRows[i];
            ASSERT(src->dispatch);
            MsgRecvEntry *dst = &channel->m_recvMsgs[src->cmds[0]];
            ASSERT(!dst->count);
            *dst = *src;
            u32 bytes = MsgDefCalcBytes(src->cmds, src->count, recvLimit);
            ASSERT(bytes <= MSG_MAX_BUFFER_SIZE);
            channel->m_recvBytes[src->cmds[0]] = bytes;
            // The running maximum over every registration, handed out by MsgChannelAcquire so that
            // one buffer can hold any message of the channel.
            if (bytes > channel->m_maxRecvBytes)
                channel->m_maxRecvBytes = bytes;
        }
    }
    reg.lock.Leave();
}

void MsgChannelUnregister(u32 channelId, const void *ownerKey) {
    MsgRegistry &reg = Registry();
    reg.lock.Enter();
    u32 index = 0;
    MsgChannel *channel = FindChannel(reg, channelId, ownerKey, &index);
    if (channel) {
        // The last entry fills the gap, as the order of the list carries no meaning. The
        // registry's reference passes to `channel` and is dropped after the lock is left.
        reg.channels[index] = reg.channels.Top();
        ArrayTruncate(reg.channels, reg.channels.Count() - 1);
    }
    reg.lock.Leave();
    if (channel)
        MsgChannelRelease(channel);
}

MsgChannel *MsgChannelAcquire(u32 channelId, const void *ownerKey, u32 *maxRecvBytes) {
    MsgRegistry &reg = Registry();
    reg.lock.Enter();
    MsgChannel *channel = FindChannel(reg, channelId, ownerKey, nullptr);
    // Counted while the lock is held; otherwise an unregister between the search and the increment
    // could free the channel.
    if (channel)
        channel->refCount.fetch_add(1);
    if (maxRecvBytes)
        *maxRecvBytes = channel ? channel->m_maxRecvBytes : 0;
    reg.lock.Leave();
    return channel;
}

void MsgChannelRelease(MsgChannel *channel) {
    ASSERT(channel);
    // fetch_sub returns the value before the decrement, so 1 means this was the last reference.
    if (channel->refCount.fetch_sub(1) == 1)
        delete channel;
}

const MsgRecvEntry *MsgChannelGetRecvMsg(const MsgChannel *channel, u32 id) {
    // An id beyond the table and one in a gap both give null, so the caller can refuse an unknown
    // id. The caller must hold a reference, which also keeps the table from being changed.
    if (id >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvEntry *row = &channel->m_recvMsgs[id];
    return row->count ? row : nullptr;
}

u32 MsgChannelGetRecvBytes(const MsgChannel *channel, u32 id) {
    return id < channel->m_recvBytes.Count() ? channel->m_recvBytes[id] : 0;
}

const MsgSendEntry *MsgChannelGetSendMsg(const MsgChannel *channel, u32 messageId) {
    // Unlike the receive lookup, an unknown id is fatal here, whether it lies past the table or in
    // a gap.
    if (!(messageId < channel->m_sendMsgs.Count()))
        AssertFail("messageId < channel->m_sendMsgs.Count()", __FILE__, __LINE__);
    const MsgSendEntry *sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT(sendMsg->count);
    return sendMsg;
}
