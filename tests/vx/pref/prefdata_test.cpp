// Preference storage: the account and character data records both ways, the
// reader's handling of damaged and foreign data, the converters from older
// versions, the account upload, and the local profile across sessions.
#include "tests/vx/pref/pref_fixture.h"

#include <map>

#include "base/rtl/file.h"
#include "base/services/bitio.h"
#include "engine/frame/framekey.h"
#include "tests/base/rtl/exe/file_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/const/const.h"

namespace {

// Data built by hand: a version, then records.
struct Blob {
    Bytes b;
    explicit Blob(u32 version) { U16(version); }
    Blob &U8(u32 v) {
        b.push_back((u8)v);
        return *this;
    }
    Blob &U16(u32 v) {
        U8(v & 0xFF);
        return U8(v >> 8);
    }
    Blob &Raw(const Bytes &bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A record with its length.
    Blob &Rec(char letter, const Bytes &body) {
        U8((u8)letter);
        U16((u32)body.size());
        return Raw(body);
    }
};

Bytes Le16(std::initializer_list<u32> values) {
    Bytes out;
    for (u32 v : values) {
        out.push_back((u8)v);
        out.push_back((u8)(v >> 8));
    }
    return out;
}

// A presence mask of `n` bytes with the given keys.
Bytes Mask(u32 n, std::initializer_list<u32> keys) {
    Bytes out(n);
    for (u32 k : keys)
        out[k / 8] |= (u8)(1u << (k % 8));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The body of the first record with the letter in written data.
Bytes FindRecord(const Bytes &data, char letter) {
    size_t at = 2;
    while (at + 3 <= data.size()) {
        u32 length = data[at + 1] | (data[at + 2] << 8);
        if (data[at] == (u8)letter)
            return Bytes(data.begin() + at + 3, data.begin() + at + 3 + length);
        at += 3 + length;
    }
    ADD_FAILURE() << "no record " << letter;
    return {};
}

struct StreamValue {
    u32 width;
    u32 value;
};

// The 'v' record's values by key.
std::map<u32, StreamValue> DecodeValues(const Bytes &body) {
    std::map<u32, StreamValue> out;
    u32 n = body[0];
    CBitReader bits;
    bits.AttachBytes(body.data() + 1 + n, (u32)body.size() - 1 - n);
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!((body[1 + key / 8] >> (key % 8)) & 1))
            continue;
        u32 w = bits.Read(2);
        out[key] = {w, bits.Read(4u << w)};
    }
    EXPECT_FALSE(bits.HasError());
    EXPECT_EQ(bits.BytesRead(), body.size() - 1 - n) << "the stream ends on its last byte";
    return out;
}

// The compact windows of a 'w' record by key.
std::map<u32, Bytes> CompactWindows(const Bytes &body) {
    std::map<u32, Bytes> out;
    u32 n = body[0];
    size_t at = 1 + n;
    for (u32 key = 0; key < 8 * n; ++key) {
        if (!((body[1 + key / 8] >> (key % 8)) & 1))
            continue;
        u8 flags = body[at];
        size_t size = 1 + ((flags & 0x20) ? 2 : 4) + ((flags & 0x40) ? 2 : 4);
        EXPECT_LE(at + size, body.size());
        out[key] = Bytes(body.begin() + at, body.begin() + at + size);
        at += size;
    }
    EXPECT_EQ(at, body.size());
    return out;
}

PrefWindow Window(u32 pref) {
    PrefWindow w;
    PrefGetWindow(pref, &w);
    return w;
}

// Account rows used below with their keys.
constexpr u32 FLAG_17 = 17;           // key 48
constexpr u32 CHAR_FLAG_11 = 11;      // key 36, character
constexpr u32 VALUE_VOTE_KEY = 33;

using PrefData = PrefFixture;

// The character data as the game server sends it: message 182 through the
// character client's receive table.
void ReceiveCharacterData(const Bytes &data) {
    GameChannelDouble server;
    server.Open(false); // the frame system keeps the context's clock
    GameWire wire;
    wire.U16(182).U16((u32)data.size());
    for (u8 b : data)
        wire.U8(b);
    EXPECT_EQ(server.Receive(wire), 1u);
    server.Close();
}

TEST_F(PrefData, AccountAndCharacterDataComeBackAsTheyWereWritten) {
    PrefSetFlag(FLAG_17, 1);
    PrefSetFlag(23, 0);
    u32 keys[KEYS];
    memcpy(keys, PrefGetKeys(), sizeof(keys));
    keys[0] = CONST_KEY_FIRST + 1;
    keys[116] = 3;
    PrefSetKeys(KEYS, keys);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"Bea,Cid");
    PrefSetValue(PREF_VALUE_VOTE, 40000);
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 2);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_TERRITORY, 0xFFFFFFFE);
    const PrefWindow windows[] = {
        {PREF_WINDOW_OPEN | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {10, 20, 410, 320}},
        {PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, {700, 900, 300, -5}},
        {0, {12, 7, 100, 60}},
    };
    for (u32 i = 0; i < arrsize(windows); ++i)
        PrefSetWindow(10 + i, &windows[i]);
    PrefSetFlag(49, 1);
    PrefWindow own = {PREF_WINDOW_LEFT, {1, 2, 3, 4}};
    PrefSetWindow(PREF_WINDOW_CHARACTER, &own);

    const Bytes account = BuildData(PREF_LOCATION_ACCT), character = BuildData(PREF_LOCATION_CHAR);
    EXPECT_EQ(account[0], PREF_ACCT_DATA_VERSION);
    EXPECT_EQ(character[0], PREF_CHAR_DATA_VERSION);
    EXPECT_EQ(FindRecord(account, 'f')[0], 16u);
    EXPECT_EQ(FindRecord(character, 'f')[0], 8u);
    EXPECT_EQ(FindRecord(account, 'K'), Le16({2, 0, CONST_KEY_FIRST + 1, 116, 3}));

    PrefReset();
    ASSERT_NE(BuildData(PREF_LOCATION_ACCT), account);
    PrefSetAccountData((u32)account.size(), account.data());
    ASSERT_LE(character.size(), 256u) << "message 182 carries the whole blob";
    ReceiveCharacterData(character);
    EXPECT_EQ(BuildData(PREF_LOCATION_ACCT), account);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOTE), 40000u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"Bea,Cid");
    for (u32 i = 0; i < arrsize(windows); ++i) {
        PrefWindow w = Window(10 + i);
        EXPECT_TRUE(PrefWindowEqual(&w, &windows[i])) << "window " << 10 + i;
    }
    u32 remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(remap[0], CONST_KEY_FIRST + 1);
    EXPECT_EQ(PrefGetFlag(49), 1u);
    PrefWindow w = Window(PREF_WINDOW_CHARACTER);
    EXPECT_TRUE(PrefWindowEqual(&w, &own));
    // The character's own window loses its open bit when character data
    // arrives, unless the data opens it.
    PrefSetWindowOpen(PREF_WINDOW_CHARACTER, 1);
    ReceiveCharacterData(character);
    EXPECT_EQ(PrefIsWindowOpen(PREF_WINDOW_CHARACTER), 0u);
}

TEST_F(PrefData, ValuesTakeTheNarrowestWidthCode) {
    struct Case {
        u32 value, width;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {127, 1}, {128, 2}, {200, 2}, {32767, 2}, {32768, 3}, {40000, 3},
                 {0xFFFFFFFF, 3}};
    for (const Case &c : cases) {
        PrefSetValue(PREF_VALUE_VOTE, c.value);
        std::map<u32, StreamValue> values = DecodeValues(FindRecord(BuildData(PREF_LOCATION_ACCT), 'v'));
        ASSERT_TRUE(values.count(VALUE_VOTE_KEY));
        EXPECT_EQ(values[VALUE_VOTE_KEY].width, c.width) << c.value;
        EXPECT_EQ(values[VALUE_VOTE_KEY].value, c.value);
    }
    // Mapped rows are written in their stored form.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    EXPECT_EQ(DecodeValues(FindRecord(BuildData(PREF_LOCATION_ACCT), 'v'))[25].value, 7u);
    // The character has no value rows: an empty mask and no stream.
    EXPECT_EQ(FindRecord(BuildData(PREF_LOCATION_CHAR), 'v'), Bytes{0});
}

TEST_F(PrefData, WindowsTakeTheByteFormPerAxisWhenTheyFit) {
    struct Case {
        PrefWindow window;
        Bytes compact;
    } cases[] = {
        // start 10, extent 20 in bytes on both axes: 5 bytes
        {{PREF_WINDOW_OPEN | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {10, 5, 30, 105}}, {0x67, 10, 20, 5, 100}},
        // a start of 300 takes the 16-bit form on its axis
        {{PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {300, 5, 320, 105}}, {0x46, 0x2C, 0x01, 20, 0, 5, 100}},
        // from the far edges; a negative extent is written as 0
        {{PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, {50, 8, 60, 2}}, {0x78, 60, 0, 2, 6}},
        // no edge flags: start and the sum, here an extent of 300
        {{0, {-100, 10, 400, -4}}, {0x40, 0x9C, 0xFF, 0x2C, 0x01, 10, 6}},
    };
    for (const Case &c : cases) {
        PrefSetWindow(3, &c.window);
        std::map<u32, Bytes> written = CompactWindows(FindRecord(BuildData(PREF_LOCATION_ACCT), 'w'));
        EXPECT_EQ(written[44], c.compact);
    }
    // Windows open in their default placement are left out, the others
    // written, closed defaults included (5 bytes each).
    PrefResetWindow(3);
    std::map<u32, Bytes> written = CompactWindows(FindRecord(BuildData(PREF_LOCATION_ACCT), 'w'));
    EXPECT_EQ(written.count(44), 0u); // window 3
    EXPECT_EQ(written.count(49), 0u); // window 0
    EXPECT_EQ(written[68], (Bytes{0x60, 0, 0, 0, 0})); // window 51, closed by default
    EXPECT_EQ(written.size(), 49u);
}

TEST_F(PrefData, CompactWindowsReadBackByTheirEdges) {
    struct Case {
        Bytes compact;
        PrefWindow expected;
    } cases[] = {
        {{0x67, 10, 20, 5, 100}, {PREF_WINDOW_OPEN | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM, {10, 5, 30, 105}}},
        {{0x78, 60, 0, 2, 6}, {PREF_WINDOW_RIGHT | PREF_WINDOW_TOP, {60, 8, 60, 2}}},
        {{0x60, 0xF6, 50, 10, 30}, {0, {-10, 10, 60, 20}}},
        {{0x01, 0x9C, 0xFF, 0x2C, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, {PREF_WINDOW_OPEN, {-100, -1, 400, 65536}}},
    };
    for (const Case &c : cases) {
        ReadData(PREF_LOCATION_ACCT, Blob(8).Rec('w', Cat({{16}, Mask(16, {44}), c.compact})).b);
        PrefWindow w = Window(3);
        EXPECT_EQ(w.flags, c.expected.flags);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(w.coord[i], c.expected.coord[i]) << i;
    }
}

// Damaged, foreign and unusual data: what is read and where reading stops.
TEST_F(PrefData, TheReaderKeepsWhatWentWellAndStopsAtTheFirstFault) {
    const Bytes slot = Cat({{4}, Le16({'a', 'b', 'c', 0})});
    const Bytes flag0 = Cat({{16}, Mask(16, {72}), Mask(16, {72})});
    struct Case {
        const char *what;
        Bytes data;
        bool flagRead;  // flag 0 (key 72) became 1
        bool slotRead;  // SlotOrder became "abc"
    } cases[] = {
        {"version 9 is newer than this client", Blob(9).Rec('f', flag0).Rec('s', slot).b, false, false},
        {"one byte", {8}, false, false},
        {"version only", Blob(8).b, false, false},
        {"a record of letter z is skipped", Blob(8).Rec('z', {1, 2, 3}).Rec('f', flag0).Rec('s', slot).b, true, true},
        {"letters outside K..w are skipped", Blob(8).Rec('A', {9}).Rec('x', {}).Rec('f', flag0).Rec('s', slot).b, true,
         true},
        {"a known record is read to its declared end",
         Blob(8).Rec('f', Cat({flag0, {0xEE, 0xEE, 0xEE}})).Rec('s', slot).b, true, true},
        {"a known record shorter than its contents fails",
         Blob(8).Rec('f', Bytes(flag0.begin(), flag0.end() - 1)).Rec('s', slot).b, false, false},
        {"a length beyond the data ends reading", Blob(8).Rec('f', flag0).U8('s').U16(200).Raw(slot).b, true, false},
        {"a header cut short ends reading", Blob(8).Rec('f', flag0).U8('s').U8(1).b, true, false},
        {"a string cut short fails", Blob(8).Rec('f', flag0).Rec('s', {4, 'a', 0}).b, true, false},
        {"a zero count leaves the string", Blob(8).Rec('s', {0}).Rec('f', flag0).b, true, false},
        {"a key index of 117 stops reading",
         Blob(8).Rec('K', Le16({2, 5, 200, 117, 1})).Rec('f', flag0).Rec('s', slot).b, false, false},
        {"a value stream past the data stops reading",
         Blob(8).Rec('v', Cat({{8}, Mask(8, {33}), {0x03}})).Rec('f', flag0).b, false, false},
        {"a truncated window stops reading", Blob(8).Rec('w', Cat({{16}, Mask(16, {44}), {0x67, 1, 2}})).Rec('f', flag0).b,
         false, false},
    };
    for (const Case &c : cases) {
        PrefReset();
        ReadData(PREF_LOCATION_ACCT, c.data);
        EXPECT_EQ(PrefGetFlag(0), c.flagRead ? 1u : 0u) << c.what;
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), c.slotRead ? u"abc" : u"") << c.what;
    }
    // The key entries before the bad index were applied.
    PrefReset();
    ReadData(PREF_LOCATION_ACCT, cases[11].data);
    EXPECT_EQ(PrefGetKeys()[5], 200u);
}

// A record can count 255 units; read without a terminator they are cut to
// the 254 characters that can be written back.
TEST_F(PrefData, AFullStringRecordIsCutToWhatCanBeWrittenBack) {
    Bytes body = {255};
    for (u32 i = 0; i < 255; ++i) {
        body.push_back('a' + i % 26);
        body.push_back(0);
    }
    ReadData(PREF_LOCATION_ACCT, Blob(8).Rec('s', body).b);
    std::u16string text = PrefGetString(PREF_STRING_SLOT_ORDER);
    EXPECT_EQ(text.size(), PREF_STRING_STORED_CHARS);
    Bytes written = FindRecord(BuildData(PREF_LOCATION_ACCT), 's');
    ASSERT_EQ(written.size(), 1u + 2 * 255);
    EXPECT_EQ(written[0], 255u);
    EXPECT_EQ(Bytes(written.begin() + 1, written.end() - 2), Bytes(body.begin() + 1, body.end() - 2));
    EXPECT_EQ(Bytes(written.end() - 2, written.end()), (Bytes{0, 0}));
}

TEST_F(PrefData, EachLocationTakesOnlyItsOwnRows) {
    // A character flag key and a character window key in account data, and
    // an account flag key in character data, are ignored.
    const Bytes both = Blob(8).Rec('f', Cat({{16}, Mask(16, {36, 48}), Mask(16, {48})})).b;
    ReadData(PREF_LOCATION_ACCT, both);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_11), 1u);
    EXPECT_EQ(PrefGetFlag(FLAG_17), 1u);
    ReadData(PREF_LOCATION_CHAR, Blob(5).Rec('f', Cat({{8}, Mask(8, {36}), Mask(8, {})})).b);
    EXPECT_EQ(PrefGetFlag(CHAR_FLAG_11), 0u);
    ReadData(PREF_LOCATION_CHAR, Blob(5).Rec('f', Cat({{16}, Mask(16, {48}), Mask(16, {})})).b);
    EXPECT_EQ(PrefGetFlag(FLAG_17), 1u);
    // Key tables in character data are read but not applied.
    ReadData(PREF_LOCATION_CHAR, Blob(5).Rec('K', Le16({1, 4, 200})).b);
    EXPECT_NE(PrefGetKeys()[4], 200u);
}

TEST_F(PrefData, OlderAccountDataResetsTheWindowsChangedSince) {
    const PrefWindow moved = {PREF_WINDOW_LEFT, {5, 5, 50, 50}};
    struct Case {
        u32 version;
        std::vector<u32> reset;
    } cases[] = {
        {8, {}}, {7, {55}}, {6, {73, 55}}, {5, {7, 73, 55}}, {4, {18, 56, 7, 73, 55}},
    };
    for (const Case &c : cases) {
        for (u32 w : {18u, 56u, 7u, 73u, 55u})
            PrefSetWindow(w, &moved);
        ReadData(PREF_LOCATION_ACCT, Blob(c.version).Rec('f', {0}).b);
        for (u32 w : {18u, 56u, 7u, 73u, 55u}) {
            bool reset = std::find(c.reset.begin(), c.reset.end(), w) != c.reset.end();
            EXPECT_EQ(PrefIsWindowDefault(w), reset ? 1u : 0u) << "version " << c.version << " window " << w;
        }
    }
}

// The converter chains, byte for byte.
TEST_F(PrefData, ConvertersUpgradeOlderDataStepByStep) {
    // Keys 23 (window 44) and 49 (window 0).
    const Bytes windowsV3 = Cat({{16}, Mask(16, {23, 49}), {0x61, 1, 2, 3, 4}, {0x61, 5, 6, 7, 8}});
    struct Case {
        const char *what;
        u32 location;
        Bytes data;
        bool ok;
        Bytes expected;
    } cases[] = {
        {"account 1: flag bits become mask 0x78 and values", PREF_LOCATION_ACCT,
         Blob(1).U8('f').U16(0x0048).U8('k').U8(1).U8(5).U8(9).b, true,
         Blob(8).Rec('f', Cat({{2}, Le16({0x78, 0x08})})).Rec('k', {1, 5, 9}).b},
        {"account 1: bit 6 clear gives value bit 6", PREF_LOCATION_ACCT, Blob(1).U8('f').U16(0x0010).b, true,
         Blob(8).Rec('f', Cat({{2}, Le16({0x78, 0x50})})).b},
        {"account 2", PREF_LOCATION_ACCT, Blob(2).U8('f').U16(0x1234).U16(0x0204).b, true,
         Blob(8).Rec('f', Cat({{2}, Le16({0x1234, 0x0204})})).b},
        {"account 3: lengths added, windows 44 to 72 closed", PREF_LOCATION_ACCT,
         Blob(3).U8('s').Raw(Cat({{2}, Le16({'x', 0})})).U8('w').Raw(windowsV3).b, true,
         Blob(8)
             .Rec('s', Cat({{2}, Le16({'x', 0})}))
             .Rec('w', Cat({{16}, Mask(16, {23, 49}), {0x60, 1, 2, 3, 4}, {0x61, 5, 6, 7, 8}}))
             .b},
        {"account 4 to 7 only raise the version", PREF_LOCATION_ACCT, Blob(4).Rec('q', {1, 2}).b, true,
         Blob(8).Rec('q', {1, 2}).b},
        {"account 3 with a letter it does not know", PREF_LOCATION_ACCT, Blob(3).U8('v').U8(0).b, false, {}},
        {"account 2 cut short", PREF_LOCATION_ACCT, Blob(2).U8('f').U16(1).b, false, {}},
        {"account 0", PREF_LOCATION_ACCT, Blob(0).b, false, {}},
        {"character 1 cannot be converted", PREF_LOCATION_CHAR, Blob(1).U8('f').U16(1).b, false, {}},
        {"character 2: option bits, the pairs dropped at 5", PREF_LOCATION_CHAR, Blob(2).U8(0x05).U8(1).U8(2).b, true,
         Blob(5).Rec('f', Cat({{2}, Le16({0x28, 0x28})})).b},
        {"character 2 with half a pair", PREF_LOCATION_CHAR, Blob(2).U8(0x05).U8(1).b, false, {}},
        {"character 3: one word is mask and values", PREF_LOCATION_CHAR, Blob(3).U8('f').U16(0x0C00).U8('k').U8(0).b,
         true, Blob(5).Rec('f', Cat({{2}, Le16({0x0C00, 0x0C00})})).b},
        {"character 4: windows dropped", PREF_LOCATION_CHAR,
         Blob(4).U8('w').Raw(Cat({{12}, Mask(12, {94}), {0x41, 0x10, 0, 0x20, 0, 1, 2}})).U8('f').U16(3).U16(1).b, true,
         Blob(5).Rec('f', Cat({{2}, Le16({3, 1})})).b},
        {"character 4 with a truncated window", PREF_LOCATION_CHAR, Blob(4).U8('w').U8(12).Raw(Mask(12, {94})).U8(1).b,
         false, {}},
    };
    for (const Case &c : cases) {
        CArray<u8> out;
        bool ok = PrefDataConvert(c.location, (u32)c.data.size(), c.data.data(), &out);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok && c.ok) {
            EXPECT_EQ(ToBytes(out), c.expected) << c.what;
        }
    }
}

TEST_F(PrefData, ConvertedDataIsAppliedLikeCurrentData) {
    // Version 1 bits 0x48: keys 3 (flag 23) on, 4 (flag 47) and 5 (flag 22)
    // off; key 6 belongs to a character flag and is ignored.
    PrefSetFlag(22, 1);
    ReadData(PREF_LOCATION_ACCT, Blob(1).U8('f').U16(0x0048).b);
    EXPECT_EQ(PrefGetFlag(23), 1u);
    EXPECT_EQ(PrefGetFlag(47), 0u);
    EXPECT_EQ(PrefGetFlag(22), 0u);
    EXPECT_EQ(PrefGetFlag(48), 1u);
    // Character data of version 3 (one word: the flags it sets): keys 10
    // and 11 are flags 13 and 14.
    PrefSetFlag(13, 0);
    PrefSetFlag(14, 0);
    PrefSetFlag(15, 0);
    ReadData(PREF_LOCATION_CHAR, Blob(3).U8('f').U16(0x0C00).b);
    EXPECT_EQ(PrefGetFlag(13), 1u);
    EXPECT_EQ(PrefGetFlag(14), 1u);
    EXPECT_EQ(PrefGetFlag(15), 0u);
}

// A preference change goes up to the account and a new session gets it back.
TEST_F(PrefData, TheAccountUploadIsWhatANewSessionRestores) {
    PrefAccountReceive(0, nullptr); // the log-in brought no data yet
    u32 keys[KEYS];
    for (u32 i = 0; i < KEYS; ++i)
        keys[i] = CONST_KEY_FIRST + i;
    PrefSetKeys(KEYS, keys);
    PrefSetString(PREF_STRING_SLOT_ORDER, std::u16string(254, u'q').c_str());
    PrefSetValue(PREF_VALUE_CLOCK_MODE, 2);
    Run(3000);
    ASSERT_EQ(PrefAccountUploadCount(), 1u);
    CArray<u8> block;
    PrefAccountGetStored(&block);
    const Bytes uploaded = ToBytes(block);
    ASSERT_GT(uploaded.size(), 1024u);
    EXPECT_LE(uploaded.size(), GC_AUTH_DATA_MAX_BYTES);

    // A new session: everything from scratch, then the log-in's account data.
    PrefTestReset();
    PrefInitialize();
    PrefReset();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 0u);
    CArray<u8> stored;
    PrefAccountGetStored(&stored);
    PrefSetAccountData(stored.Count(), stored.m_data);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CLOCK_MODE), 2u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(254, u'q'));
    u32 remap[KEYS];
    FrameGetKeyRemapTable(KEYS, remap);
    EXPECT_EQ(Bytes((u8 *)remap, (u8 *)(remap + KEYS)), Bytes((u8 *)keys, (u8 *)(keys + KEYS)));
    EXPECT_EQ(BuildData(PREF_LOCATION_ACCT), uploaded);
    // Unchanged data is not uploaded again.
    PrefSetFlag(FLAG_17, 1);
    PrefSetFlag(FLAG_17, 0);
    Run(3000);
    EXPECT_EQ(PrefAccountUploadCount(), 1u);
}

// The local profile in a real archive on disk.
class PrefLocal : public PrefFixture {
protected:
    void OpenArchive(u32 flags = FILE_OPEN_READ | FILE_OPEN_WRITE) {
        Leave();
        u32 error = 0;
        m_archive = ArchiveOpen(m_dir.Path("Vx.dat").c_str(), flags, &error, nullptr);
        if (m_archive)
            ArchiveSetDefault(m_archive);
        Enter();
        ASSERT_NE(m_archive, nullptr) << error;
    }
    void CloseArchive() {
        if (!m_archive)
            return;
        Leave();
        ArchiveCommitWait(m_archive);
        ArchiveSetDefault(nullptr);
        ArchiveClose(m_archive);
        m_archive = nullptr;
        file_test::WaitClosed(m_dir.Path("Vx.dat"));
        Enter();
    }
    // A new process's preferences on the archive as it is now.
    void NewSession() {
        CloseArchive();
        OpenArchive();
        PrefTestReset();
        PrefInitialize();
    }
    void WriteProfile(const std::string &text) {
        HFile file = FileOpenInArchive(nullptr, PREF_LOCAL_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(FileWrite(file, text.data(), (u32)text.size()));
        FileClose(file);
    }
    void TearDown() override {
        CloseArchive();
        PrefFixture::TearDown();
    }

    file_test::TempDir m_dir;
    HArchive m_archive = nullptr;
};

TEST_F(PrefLocal, LocalRowsPersistAcrossSessions) {
    OpenArchive();
    PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, 1);
    PrefSetFlag(PREF_FLAG_WINDOWED, 0);
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 4);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 0xFFFFFFFF);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 30);
    PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 1600);
    PrefSetString(PREF_STRING_EMAIL, u"player@example.org");
    PrefSetFlag(FLAG_17, 1); // an account flag: not in the profile
    PrefAccountReceive(0, nullptr);
    Run(3000);

    NewSession();
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 4u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0xFFFFFFFFu);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 30u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_SIZE_X), 1600u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"player@example.org");
    EXPECT_EQ(PrefGetFlag(FLAG_17), 0u);

    // With "prefresetlocal" the profile is not read.
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    NewSession();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"");
}

TEST_F(PrefLocal, StoredValuesOutOfRangeAreClampedEnumIndexesIncluded) {
    OpenArchive();
    WriteProfile("[Prefs]\r\nShadowQuality=9\r\nFpsLimit=2\r\nCameraFov=120\r\nVolMusic=300\r\n"
                 "Language=7\r\nAutoHideUi=1\r\nSecurityCharacterName=Aria\r\n\r\n");
    NewSession();
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_SHADOW_QUALITY), 0u); // beyond its 5 values: the first
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 0u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_FPS_LIMIT), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 1u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Aria");
}

// The profile format has no way to hold a carriage return in a value: the
// save fails as a whole, says so, and the values stay in memory.
TEST_F(PrefLocal, AProfileThatCannotBeWrittenKeepsTheValuesAndSaysSo) {
    OpenArchive();
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 30);
    PrefSetString(PREF_STRING_EMAIL, u"line\rbreak");
    Run(3000);
    EXPECT_TRUE(LogHas("Failed to write preferences file to archive."));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 30u);
    NewSession();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 75u);
}

} // namespace
