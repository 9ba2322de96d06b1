/*
 * Checks the registry wrappers against a store kept in a scratch folder. The fixture points the
 * platform layer at a fresh folder and creates one user key there, which the tests share through
 * `m_key`. A test that needs the stored files read again sets the same folder a second time, which
 * makes the store load from disk. Argument checks end the process, so they run as death tests
 * outside the fixture and need no store.
 */
#include "base/os/win32/osreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/rtl/log.h"
#include "platform/control/platform_control.h"
#include "tests/support/scratch_dir.h"

namespace {

class OsReg : public testing::Test {
protected:
    void SetUp() override {
        m_dir = ScratchDirMake("vx-osreg");
        ASSERT_FALSE(m_dir.empty());
        // The folder must be set before the first key is created, so that the key lands in the
        // scratch store.
        PlatformRegistryFolderSet(m_dir.c_str());
        m_key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Maker\\Game", KEY_ALL_ACCESS);
        ASSERT_NE(m_key, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed assertion in SetUp, so `m_key` may still be null
        // here; closing a null key is allowed. The key is closed while its store is still
        // attached, and the folder is removed last.
        OsRegCloseKey(m_key);
        PlatformFaultReset();
        PlatformRegistryFolderSet(nullptr);
        ScratchDirRemove(m_dir);
    }

    std::string m_dir;
    HKEY m_key = nullptr;
};

TEST_F(OsReg, StringsAndDwordsFollowTheirTypes) {
    OsRegSetString(m_key, u"Name", u"Kestrane");
    OsRegSetDword(m_key, u"Count", 42);

    char16_t text[32] = u"junk";
    OsRegGetString(m_key, u"Name", 32, text);
    EXPECT_EQ(std::u16string(text), u"Kestrane");
    u32 value = 7;
    EXPECT_TRUE(OsRegGetDword(m_key, u"Count", &value));
    EXPECT_EQ(value, 42u);

    // The other type, or no value at all, reads as empty / false with 0.
    text[0] = u'x';
    OsRegGetString(m_key, u"Count", 32, text);
    EXPECT_EQ(text[0], 0);
    text[0] = u'x';
    OsRegGetString(m_key, u"Missing", 32, text);
    EXPECT_EQ(text[0], 0);
    // The 7 is put back before each failing read, so the 0 found afterwards must have been written
    // by the call.
    value = 7;
    EXPECT_FALSE(OsRegGetDword(m_key, u"Name", &value));
    EXPECT_EQ(value, 0u);
    value = 7;
    EXPECT_FALSE(OsRegGetDword(m_key, u"Missing", &value));
    EXPECT_EQ(value, 0u);

    OsRegDeleteValue(m_key, u"Name");
    text[0] = u'x';
    OsRegGetString(m_key, u"Name", 32, text);
    EXPECT_EQ(text[0], 0);
}

TEST_F(OsReg, LongStringsAreCutAndTerminated) {
    // Ten characters need a buffer of 11, because the size counts the terminator: 10 yields nine
    // characters and 1 yields only the terminator.
    OsRegSetString(m_key, u"Long", u"0123456789");
    struct Case {
        u32 chars;
        const char16_t *expected;
    } cases[] = {{1, u""}, {2, u"0"}, {10, u"012345678"}, {11, u"0123456789"}, {40, u"0123456789"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chars);
        // One element more than the largest size tested, so `text[c.chars]` is a valid index even
        // for the case of 40.
        char16_t text[41];
        for (char16_t &ch : text)
            ch = u'#';
        OsRegGetString(m_key, u"Long", c.chars, text);
        EXPECT_EQ(std::u16string(text), c.expected);
        EXPECT_EQ(text[c.chars], u'#'); // nothing written past the buffer
    }
}

TEST_F(OsReg, StringStoredWithoutTerminatorIsTerminated) {
    const char16_t raw[] = {u'a', u'b', u'c'};
    // Written straight through the Win32 call, because the size given here is 6 bytes: three
    // characters and no terminator.
    ASSERT_EQ(RegSetValueExW(m_key, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE *>(raw),
                             sizeof(raw)),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    char16_t text[8];
    for (char16_t &ch : text)
        ch = u'#';
    OsRegGetString(m_key, u"Raw", 8, text);
    EXPECT_EQ(std::u16string(text), u"abc");
    // A buffer of 3 holds two characters and the terminator, so the missing terminator and the cut
    // are handled together.
    OsRegGetString(m_key, u"Raw", 3, text);
    EXPECT_EQ(std::u16string(text), u"ab");
}

TEST_F(OsReg, NullKeyDoesNothing) {
    char16_t text[8] = u"junk";
    // A null key still empties the string, whereas the number read below leaves its result as it
    // was, unlike a missing value under a real key, which stores 0.
    OsRegGetString(nullptr, u"Name", 8, text);
    EXPECT_EQ(text[0], 0);
    u32 value = 7;
    EXPECT_FALSE(OsRegGetDword(nullptr, u"Count", &value));
    EXPECT_EQ(value, 7u); // left alone
    // These calls return nothing to compare; the test is that each one comes back without ending
    // the process.
    OsRegSetString(nullptr, u"Name", u"x");
    OsRegSetDword(nullptr, u"Count", 1);
    OsRegDeleteKey(nullptr, u"Sub");
    OsRegDeleteValue(nullptr, u"Name");
    OsRegCloseKey(nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Nowhere", KEY_READ), nullptr);
}

TEST_F(OsReg, KeysAreCreatedOpenedAndDeleted) {
    // Creates both levels in one call, which is why two deletes are needed at the end.
    HKEY sub = OsRegCreateKey(m_key, u"Sub\\Leaf", KEY_ALL_ACCESS);
    ASSERT_NE(sub, nullptr);
    OsRegSetDword(sub, u"v", 3);
    OsRegCloseKey(sub);
    // Opening by the full path from the root shows that the key was created beneath `m_key`.
    HKEY open = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Maker\\Game\\Sub\\Leaf", KEY_READ);
    ASSERT_NE(open, nullptr);
    u32 value = 0;
    EXPECT_TRUE(OsRegGetDword(open, u"v", &value));
    EXPECT_EQ(value, 3u);
    OsRegSetDword(open, u"v", 4); // a read-only handle cannot write
    EXPECT_TRUE(OsRegGetDword(open, u"v", &value));
    EXPECT_EQ(value, 3u);
    OsRegCloseKey(open);

    // The leaf goes before its parent, since RegDeleteKey on Windows refuses a key that still has
    // subkeys.
    OsRegDeleteKey(m_key, u"Sub\\Leaf");
    OsRegDeleteKey(m_key, u"Sub");
    EXPECT_EQ(OsRegOpenKey(m_key, u"Sub", KEY_READ), nullptr);
}

TEST_F(OsReg, ProgramStringPrefersTheMachineRootAndFallsBackToTheUser) {
    char16_t text[16] = u"junk";
    // The program name is taken relative to `Software`, so this reads the same key as `m_key`.
    OsRegGetProgramString(u"Maker\\Game", u"Path", text, 16);
    EXPECT_EQ(text[0], 0); // the user key has no such value

    OsRegSetString(m_key, u"Path", u"user");
    OsRegGetProgramString(u"Maker\\Game", u"Path", text, 16);
    EXPECT_EQ(std::u16string(text), u"user");

    // Once the machine key exists it is the one read, even without the value.
    HKEY machine = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Game", KEY_ALL_ACCESS);
    ASSERT_NE(machine, nullptr);
    OsRegGetProgramString(u"Maker\\Game", u"Path", text, 16);
    EXPECT_EQ(text[0], 0);
    OsRegSetString(machine, u"Path", u"machine path");
    // A size of 8 leaves seven characters, which cuts "machine path" to "machine".
    OsRegGetProgramString(u"Maker\\Game", u"Path", text, 8);
    EXPECT_EQ(std::u16string(text), u"machine");
    OsRegCloseKey(machine);

    text[0] = u'x';
    OsRegGetProgramString(u"Nobody", u"Path", text, 16);
    EXPECT_EQ(text[0], 0);
}

TEST_F(OsReg, ValuesPersistAcrossAReloadOfTheStore) {
    OsRegSetString(m_key, u"Name", u"kept");
    OsRegSetDword(m_key, u"Count", 9);
    // The handle belongs to the store as first loaded, so it is closed before the reload. `m_key`
    // then takes the new handle, which TearDown closes.
    OsRegCloseKey(m_key);
    PlatformRegistryFolderSet(m_dir.c_str());
    m_key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Maker\\Game", KEY_READ);
    ASSERT_NE(m_key, nullptr);
    char16_t text[16];
    OsRegGetString(m_key, u"Name", 16, text);
    EXPECT_EQ(std::u16string(text), u"kept");
    u32 value = 0;
    EXPECT_TRUE(OsRegGetDword(m_key, u"Count", &value));
    EXPECT_EQ(value, 9u);
}

TEST_F(OsReg, DamagedStoreIsLogged) {
    // The queue has to exist before the damaged file is loaded, or the message would have nowhere
    // to be collected.
    LogQueue *queue = LogQueueCreate(0);
    ASSERT_NE(queue, nullptr);
    char path[512];
    ASSERT_TRUE(PlatformRegistryFilePath(HKEY_CURRENT_USER, path, sizeof(path)));
    // The temporary stream is closed at the end of this statement, so the garbage is on disk
    // before the folder is set again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "garbage";
    PlatformRegistryFolderSet(m_dir.c_str());
    // SetUp created this key, so a null result means nothing of the old content was taken from the
    // damaged file.
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software", KEY_READ), nullptr);
    int severity = 0;
    const char16_t *line = LogQueueNext(queue, &severity);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(severity, 2);
    EXPECT_NE(std::u16string(line).find(u".bad"), std::u16string::npos);
    LogQueueDestroy(queue);
}

TEST(OsRegDeath, PreconditionsNameTheArgument) {
    char16_t text[4];
    u32 value;
    EXPECT_EXIT(OsRegOpenKey(nullptr, u"x", KEY_READ), testing::ExitedWithCode(1), "key");
    EXPECT_EXIT(OsRegCreateKey(HKEY_CURRENT_USER, nullptr, KEY_READ), testing::ExitedWithCode(1),
                "keyName");
    // The key is null here too, yet the call exits: the other arguments are checked before a null
    // key is let through.
    EXPECT_EXIT(OsRegGetString(nullptr, u"v", 0, text), testing::ExitedWithCode(1), "chars");
    EXPECT_EXIT(OsRegGetString(nullptr, u"v", 4, nullptr), testing::ExitedWithCode(1), "string");
    EXPECT_EXIT(OsRegGetDword(nullptr, nullptr, &value), testing::ExitedWithCode(1), "value");
    EXPECT_EXIT(OsRegGetDword(nullptr, u"v", nullptr), testing::ExitedWithCode(1), "result");
    EXPECT_EXIT(OsRegGetProgramString(u"p", u"v", text, 0), testing::ExitedWithCode(1), "chars");
    EXPECT_EXIT(OsRegGetProgramString(nullptr, u"v", text, 4), testing::ExitedWithCode(1),
                "programName");
}

} // namespace
