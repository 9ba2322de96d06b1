// The account client's messages from the server as arbitrary byte streams:
// the message layer decodes them by the account rows of the game channel,
// in runs cut by a pattern, and every forwarder hands them to the account
// client. Whatever the bytes, nothing may crash or fail an assertion; a
// message the client cannot use is logged and ignored. Afterwards every
// owned PvP unlock must have its record in both directions, the records
// must stay sorted and inside the pool, and the pool bounded; a disconnect
// keeps the live list.
//
// Input: a cut pattern (1 byte), then the plaintext stream, enciphered
// here so that the fuzzer shapes the messages.
#include "fuzz/fuzz_game_channel.h"
#include "fuzz/fuzz_support.h"

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "net/msg/msgconn.h"
#include "vx/account/cli/accountcli.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>

namespace {

const u8 KEY[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};

struct Msg {
    fuzz::Bytes bytes;
    Msg &N(u32 value, unsigned size) {
        fuzz::PutNumber(&bytes, value, size);
        return *this;
    }
};

fuzz::Bytes Compose(u8 pattern, std::initializer_list<Msg> messages) {
    fuzz::Bytes out = {pattern};
    for (const Msg &m : messages)
        fuzz::PutBytes(&out, m.bytes);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "features", Compose(0x11, {Msg().N(16, 2).N(5, 2).N(4, 2).N(1, 2),
                                                    Msg().N(16, 2).N(2, 2).N(5, 2).N(3, 2),
                                                    Msg().N(16, 2).N(500, 2).N(1, 2).N(0, 2)}));
    fuzz::WriteSeed(dir, "promotions",
                    Compose(0x23, {Msg().N(21, 2).N(3, 1).N(3000, 4).N(7200, 4), Msg().N(21, 2).N(4, 1).N(20, 4).N(9, 4),
                                   Msg().N(22, 2).N(3, 1).N(10, 4), Msg().N(22, 2).N(4, 1).N(5, 4),
                                   Msg().N(20, 2).N(3, 1), Msg().N(21, 2).N(12, 1).N(1, 4).N(1, 4)}));
    fuzz::WriteSeed(dir, "bits", Compose(0x35, {Msg().N(24, 2).N(40, 1).N(1, 1).N(2, 4).N(3, 4).N(0, 1),
                                                Msg().N(17, 2).N(40, 1), Msg().N(25, 2).N(2, 2).N(1, 4).N(0, 4),
                                                Msg().N(29, 2).N(100, 2).N(0, 1), Msg().N(19, 2).N(100, 2),
                                                Msg().N(30, 2).N(1, 2).N(7, 4), Msg().N(23, 2).N(2, 2).N('h', 2).N('i', 2)}));
    fuzz::WriteSeed(dir, "unlocks",
                    Compose(0x47, {Msg().N(26, 2).N(5, 2).N(0, 1).N(2, 1).N(1, 4).N(2, 4),
                                   Msg().N(26, 2).N(5, 2).N(1, 1).N(3, 1).N(1, 4).N(2, 4).N(3, 4),
                                   Msg().N(27, 2).N(9, 2).N(1, 1).N(4, 4), Msg().N(27, 2).N(2, 2).N(0, 1),
                                   Msg().N(28, 2), Msg().N(18, 2).N(9, 2), Msg().N(26, 2).N(390, 2).N(0, 1).N(0, 1)}));
    fuzz::WriteSeed(dir, "unknown_id", Compose(0, {Msg().N(31, 2).N(1, 4)}));
}

// The invariants of one unlock set.
void CheckSet(const AccountPvpUnlockSet &set) {
    FUZZ_CHECK(set.pool.Count() <= ACCOUNT_PVP_POOL_WORDS);
    for (u32 i = 0; i < set.records.Count(); ++i) {
        const AccountPvpUnlock &r = set.records[i];
        FUZZ_CHECK(r.unlock < ITEM_PVP_UNLOCK_COUNT);
        FUZZ_CHECK(!i || set.records[i - 1].unlock < r.unlock);
        FUZZ_CHECK(r.count <= ACCOUNT_PVP_UNLOCK_WORDS && r.start + r.count <= set.pool.Count());
        FUZZ_CHECK(set.bits.BitTest(r.unlock));
    }
    for (u32 unlock = 0; unlock < set.bits.Count() * 32; ++unlock) {
        if (!set.bits.BitTest(unlock))
            continue;
        bool found = false;
        for (const AccountPvpUnlock &r : set.records)
            found = found || r.unlock == unlock;
        FUZZ_CHECK(found);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    GcGameRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const u32 pattern = reader.Byte() | 1;
    const fuzz::Bytes cipher = fuzz::GameEncipher(KEY, sizeof(KEY), reader.Rest());

    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, nullptr, nullptr);
    FUZZ_CHECK(conn);
    fuzz::GameReceiveInRuns(conn, cipher, pattern);
    MsgConnDestroy(conn, false, 0);

    const AccountCliContext *account = AccountCliGetContext();
    CheckSet(account->pvp);
    CheckSet(account->pending);
    FUZZ_CHECK(account->features.Count() <= ACCOUNT_FEATURES);
    FUZZ_CHECK(account->promotions.Count() <= ACCOUNT_PROMOTIONS);
    FUZZ_CHECK(account->skills.Count() <= ACCOUNT_SKILL_WORDS);
    for (u32 unlock = 0; unlock < ITEM_PVP_UNLOCK_COUNT; ++unlock) {
        const char16_t *text = nullptr;
        u32 value = 0;
        AccountCliGetUnlock(unlock, 1, &text, &value);
    }
    const u32 live = account->pvp.records.Count();
    AccountCliDisconnect();
    FUZZ_CHECK(account->pvp.records.Count() == live && !account->pending.records.Count());
    FUZZ_CHECK(!account->features.Count() && !account->promotions.Count());

    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
