/*
 * Loads modules by name, resolves their entries, reports their file names and creates GUIDs
 * through a function looked up in a module. The fixture registers a small module of two functions
 * before each of its tests, and the address of that module object serves as its HMODULE. Loads and
 * frees are counted, so the tests pair them to bring the module back to unloaded. PlatformFaultSet
 * makes a named call fail on demand, and the fixture's TearDown clears what was armed.
 */
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/ole.h"
#include "platform/win32/stringapi.h"

namespace {

int Seven() {
    return 7;
}

int Eight() {
    return 8;
}

// The first entry is found by its name. The second has no name and can be reached only by its
// number, 1.
const PlatformExport s_testExports[] = {
    {"Seven", 0, PlatformExportAddress(&Seven)},
    {nullptr, 1, PlatformExportAddress(&Eight)},
};

// A stand-in module of the test's own, in the table for one test.
class ModuleTest : public testing::Test {
protected:
    void SetUp() override { PlatformModuleRegister(&m_module); }
    void TearDown() override {
        PlatformModuleUnregister(&m_module);
        PlatformFaultReset();
    }

    // Handles point straight at this member, so it has to stay in place while it is registered;
    // TearDown unregisters it before the fixture object goes away.
    PlatformModule m_module = {"vxtest.dll", s_testExports, 2, nullptr, 0};
};

// The call is valid only if proc really points to a function of type int(), as Seven and Eight do.
// The step through void (*)() avoids the compiler's warning about casting between unlike function
// types.
int Call(FARPROC proc) {
    return reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(proc))();
}

TEST_F(ModuleTest, LoadsByNameWithoutCaseOrFolder) {
    const char *names[] = {"vxtest.dll", "VXTEST.DLL", "vxtest", "C:\\Windows\\System32\\VxTest.dll",
                           "./vxtest.dll"};
    // Each pass frees what it loaded, so every spelling is tried on an unloaded module.
    for (const char *name : names) {
        HMODULE module = LoadLibraryA(name);
        EXPECT_EQ(module, reinterpret_cast<HMODULE>(&m_module)) << name;
        EXPECT_TRUE(FreeLibrary(module)) << name;
    }
    EXPECT_EQ(LoadLibraryW(u"VxTest"), reinterpret_cast<HMODULE>(&m_module));
    EXPECT_TRUE(FreeLibrary(reinterpret_cast<HMODULE>(&m_module)));

    // A trailing dot means a name without an extension.
    for (const char *name : {"vxtest.exe", "vxtest.", "vxtest2.dll", "missing.dll"}) {
        // Clearing the error first proves that the code checked below was set by this very call.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
    }
    PlatformFaultSet("LoadLibraryA", 1);
    EXPECT_EQ(LoadLibraryA("vxtest.dll"), nullptr);
}

TEST_F(ModuleTest, ResolvesEntriesWhileLoaded) {
    HMODULE module = LoadLibraryA("vxtest.dll");
    ASSERT_NE(module, nullptr);
    // The same handle comes back and the count rises to two, which is why two frees are needed
    // further down.
    ASSERT_EQ(LoadLibraryA("vxtest.dll"), module); // a second load

    FARPROC seven = GetProcAddress(module, "Seven");
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(Call(seven), 7);
    // A small integer in place of a string pointer asks for an entry by number, so 1 finds the
    // nameless Eight.
    FARPROC eight = GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1)));
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(Call(eight), 8);

    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "seven"), nullptr); // entry names keep their case
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(2))), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "Seven"), nullptr);
    // The fault strikes only the next call: the first lookup fails and the identical one after it
    // succeeds.
    PlatformFaultSet("GetProcAddress", 1);
    EXPECT_EQ(GetProcAddress(module, "Seven"), nullptr);
    EXPECT_NE(GetProcAddress(module, "Seven"), nullptr);

    // Loads are counted: the module stays usable until the last free.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_NE(GetProcAddress(module, "Seven"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "Seven"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // Both loads have been given back by now, so a third free has nothing to undo and fails.
    EXPECT_FALSE(FreeLibrary(module));
    int notAModule;
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
}

TEST_F(ModuleTest, FileNames) {
    char exe[4096];
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(length, 0);
    exe[length] = 0;

    char path[4096];
    EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof(path)), static_cast<DWORD>(length));
    EXPECT_STREQ(path, exe);
    WCHAR wide[4096];
    // The size here counts characters, not bytes, so sizeof(wide) would overstate the buffer.
    EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4096), static_cast<DWORD>(length));
    EXPECT_EQ(std::u16string(wide), std::u16string(exe, exe + length)); // ASCII test paths

    // Too small a buffer: cut, terminated, the size returned.
    char small[5];
    SetLastError(0);
    // One of the five characters goes to the terminator, leaving the first four of the path. A
    // result equal to the buffer size therefore means a cut name.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, 5), 5u);
    EXPECT_EQ(std::string(small), std::string(exe, 4));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    HMODULE module = LoadLibraryA("vxtest");
    // The registered name is reported, not the spelling used to load it; its 10 characters exclude
    // the terminator.
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof(path)), 10u);
    EXPECT_STREQ(path, "vxtest.dll");
    FreeLibrary(module);
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof(path)), 0u); // no longer loaded
}

TEST(Ole, GuidsAreRandomVersion4) {
    HMODULE ole32 = LoadLibraryA("ole32.dll");
    ASSERT_NE(ole32, nullptr);
    // The lookup has to give the same function that this program links to directly.
    auto create = reinterpret_cast<HRESULT (*)(GUID *)>(
        reinterpret_cast<void (*)()>(GetProcAddress(ole32, "CoCreateGuid")));
    ASSERT_EQ(create, &CoCreateGuid);

    GUID previous = {};
    for (int i = 0; i < 64; ++i) {
        GUID guid;
        ASSERT_EQ(create(&guid), S_OK);
        // The version sits in the top four bits of Data3: 0x4ABC >> 12 is 4.
        EXPECT_EQ(guid.Data3 >> 12, 4) << "version";
        // The variant is the top two bits, binary 10, so the byte lies between 0x80 and 0xBF: 0xA7
        // >> 6 is 2.
        EXPECT_EQ(guid.Data4[0] >> 6, 2) << "variant";
        EXPECT_NE(memcmp(&guid, &previous, sizeof(guid)), 0);
        previous = guid;
    }
    // No fixture clears faults for this test, so the call below has to use this one up.
    PlatformFaultSet("CoCreateGuid", 1);
    GUID guid;
    EXPECT_EQ(CoCreateGuid(&guid), E_FAIL);
    EXPECT_TRUE(FreeLibrary(ole32));
}

} // namespace
