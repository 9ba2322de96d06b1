/*
 * Drives the registry calls against a store kept as text files in a scratch folder, and checks
 * both what the calls return and what lands on disk. The fixture points the store at a fresh
 * folder for each of its tests and routes the store's notices into s_notices. Tests write through
 * the calls, use Reload to drop the store's memory, then read back, so that the second look has to
 * come from the file. Others write the file themselves, with a checksum computed here, to try the
 * reader apart from the writer. Folder, notice procedure and faults are process-wide, so TearDown
 * puts them back.
 */
#include "platform/win32/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/control/platform_control.h"
#include "tests/support/scratch_dir.h"

namespace {

// Kept at file scope because the notice procedure is a plain function taking only the text, with
// no way to hand it the fixture.
std::vector<std::string> s_notices;

// The text is copied into a string here, so a test can look at it after the store's call has
// returned.
void NoticeCollect(const char *text) {
    s_notices.push_back(text);
}

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives the
// same empty text as an empty file; FileExists tells the two apart.
std::string FileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool FileExists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

class RegistryStore : public testing::Test {
protected:
    void SetUp() override {
        m_dir = ScratchDirMake("vx-registry");
        ASSERT_FALSE(m_dir.empty());
        // This subfolder is only named here, not made: the store creates it on its first write,
        // which lets a test check the mode it is given.
        m_folder = m_dir + "/config";
        PlatformRegistryFolderSet(m_folder.c_str());
        s_notices.clear();
        RegStoreSetNoticeProc(NoticeCollect);
    }
    void TearDown() override {
        // The settings are put back before the folder is removed, so the store is no longer aimed
        // at a path that is about to vanish.
        RegStoreSetNoticeProc(nullptr);
        PlatformFaultReset();
        PlatformRegistryFolderSet(nullptr);
        ScratchDirRemove(m_dir);
    }

    // Asks the platform for the path instead of building it, so the tests that damage or inspect
    // the file follow the store's own naming.
    std::string UserFile() {
        char path[512];
        EXPECT_TRUE(PlatformRegistryFilePath(HKEY_CURRENT_USER, path, sizeof(path)));
        return path;
    }

    // Forgets the store's memory, as a new process would start.
    void Reload() { PlatformRegistryFolderSet(m_folder.c_str()); }

    // A failure here is recorded but does not end the test, so a test that cannot go on without
    // the key asserts on the returned handle itself.
    HKEY Create(HKEY root, const char16_t *path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
                  static_cast<LSTATUS>(ERROR_SUCCESS));
        return key;
    }

    // Hands back the status unchecked, because several tests expect this write to fail.
    LSTATUS SetDword(HKEY key, const char16_t *name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
    }

    // The DWORD value, or -1 when it cannot be read.
    int64_t GetDword(HKEY key, const char16_t *name) {
        // The result is wider than a DWORD so that no stored value can be taken for the failure
        // mark: 0xFFFFFFFF comes back as 4294967295, not as -1.
        DWORD value = 0, type = 0, bytes = 4;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(&value),
                             &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return -1;
        return value;
    }

    std::string m_dir;
    std::string m_folder;
};

TEST_F(RegistryStore, ValuesAndKeysSurviveAReloadInPrivateFiles) {
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Maker\\Product");
    ASSERT_NE(key, nullptr);
    const char16_t text[] = u"odd name % and\ttab";
    // The value's name holds a space, which is also what parts the fields of a line in the store
    // file, so it must be written in a form that reads back as one name.
    ASSERT_EQ(RegSetValueExW(key, u"Text value", 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                             sizeof(text)),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    // An empty name is the key's default value; it is read back below with a null name, which has
    // to mean the same value. The number has its top bit set, so a signed slip in GetDword would
    // show.
    ASSERT_EQ(SetDword(key, u"", 0xDEADBEEF), static_cast<LSTATUS>(ERROR_SUCCESS));
    // No data at all is a valid value. After the reload it must still be found, with its type and
    // a size of zero, rather than be reported missing.
    ASSERT_EQ(RegSetValueExW(key, u"empty", 0, REG_BINARY, nullptr, 0),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Other");
    ASSERT_EQ(SetDword(machine, u"m", 7), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
    RegCloseKey(machine);

    Reload();
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\maker\\PRODUCT", 0, KEY_READ, &again),
              static_cast<LSTATUS>(ERROR_SUCCESS)); // names fold case
    EXPECT_EQ(GetDword(again, nullptr), 0xDEADBEEF);
    char16_t read[64];
    DWORD type = 0, bytes = sizeof(read);
    ASSERT_EQ(RegQueryValueExW(again, u"TEXT VALUE", nullptr, &type,
                               reinterpret_cast<BYTE *>(read), &bytes),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_SZ);
    // The size counts bytes and includes the terminator: 18 characters and the terminator make 19
    // units of two bytes, 38 in all.
    EXPECT_EQ(bytes, sizeof(text));
    EXPECT_EQ(std::u16string(read), text);
    // Starts from a size that is wrong on purpose, so the zero checked below must have been
    // written by the call.
    bytes = 99;
    EXPECT_EQ(RegQueryValueExW(again, u"empty", nullptr, &type, nullptr, &bytes),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(bytes, 0u);
    RegCloseKey(again);
    HKEY other = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Other", 0, KEY_READ, &other),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(other, u"m"), 7);
    RegCloseKey(other);
    // The roots are separate files.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Other", 0, KEY_READ, &other),
              static_cast<LSTATUS>(ERROR_SUCCESS));

    struct stat status;
    ASSERT_EQ(stat(UserFile().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may read or
    // write the file, and only the owner may enter the folder.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // A save writes a temporary file next to the real one and renames it into place, so a finished
    // save leaves no temporary file.
    EXPECT_FALSE(FileExists(UserFile() + ".tmp"));
}

TEST_F(RegistryStore, QueryReportsSizesAndTooSmallBuffers) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    const char16_t text[] = u"0123456789";
    RegSetValueExW(key, u"s", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof(text));
    DWORD type = 0, bytes = 0;
    // A null buffer asks for the size only and succeeds. Ten digits and the terminator are 11
    // units, so the answer is 22 bytes.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, nullptr, &bytes),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(bytes, sizeof(text));
    char16_t small[4];
    bytes = sizeof(small);
    // The buffer holds 8 bytes and the value needs 22. The call fails, but still reports the full
    // size, so a caller can allocate and ask again.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, reinterpret_cast<BYTE *>(small), &bytes),
              static_cast<LSTATUS>(ERROR_MORE_DATA));
    EXPECT_EQ(bytes, sizeof(text));
    EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, &type, nullptr, &bytes),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    DWORD three = 3;
    // A REG_DWORD must be exactly four bytes, so two are refused, although the pointer itself is
    // good.
    EXPECT_EQ(RegSetValueExW(key, u"d", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&three), 2),
              static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);
}

TEST_F(RegistryStore, AccessRightsDeletionAndStaleHandles) {
    // One call makes both levels: A does not exist yet and is created on the way to B.
    HKEY writer = Create(HKEY_CURRENT_USER, u"A\\B");
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\B", 0, KEY_QUERY_VALUE, &reader),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    // Rights belong to the handle, not to the key: the same key takes the write through the other
    // handle a few lines down.
    EXPECT_EQ(SetDword(reader, u"v", 1), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueW(reader, u"v"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(SetDword(writer, u"v", 1), static_cast<LSTATUS>(ERROR_SUCCESS));
    // Both handles lead to one key, so the reader sees what the writer has just stored without
    // opening it again.
    EXPECT_EQ(GetDword(reader, u"v"), 1);
    EXPECT_EQ(RegDeleteValueW(writer, u"v"), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(RegDeleteValueW(writer, u"v"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

    // A key with subkeys stays; a leaf goes, and handles on it go stale.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A\\B"), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(SetDword(writer, u"v", 2), static_cast<LSTATUS>(ERROR_KEY_DELETED));
    EXPECT_EQ(GetDword(reader, u"v"), -1);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A\\B"),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    // An empty path would name the root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    RegCloseKey(writer);
    RegCloseKey(reader);
    // A closed handle is recognised as such, so a second close is an error and does not disturb
    // anything else.
    EXPECT_EQ(RegCloseKey(reader), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\B", 0, KEY_READ, &none),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(none, nullptr);
}

TEST_F(RegistryStore, FailedWriteKeepsTheOldFileAndUndoesTheChange) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetDword(key, u"v", 1), static_cast<LSTATUS>(ERROR_SUCCESS));
    std::string before = FileText(UserFile());

    // The two faults stop a save at different stages, while writing the temporary file and while
    // renaming it. In both cases the old file must stay byte for byte and the temporary file must
    // be gone.
    for (const char *fault : {"RegStore.Write", "RegStore.Rename"}) {
        SCOPED_TRACE(fault);
        PlatformFaultSet(fault, 1);
        EXPECT_EQ(SetDword(key, u"v", 2), static_cast<LSTATUS>(ERROR_WRITE_FAULT));
        EXPECT_EQ(FileText(UserFile()), before);
        EXPECT_FALSE(FileExists(UserFile() + ".tmp"));
        // The change is taken back in memory as well. Otherwise this process would go on seeing 2
        // while the file, and so the next process, says 1.
        EXPECT_EQ(GetDword(key, u"v"), 1);
    }
    // Making a key saves the store too, so a failed save must also undo the new key and give out
    // no handle.
    PlatformFaultSet("RegStore.Write", 1);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              static_cast<LSTATUS>(ERROR_WRITE_FAULT));
    EXPECT_EQ(sub, nullptr);
    EXPECT_NE(RegOpenKeyExW(key, u"Sub", 0, KEY_READ, &sub), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
}

TEST_F(RegistryStore, DamagedFileReadsEmptyIsKeptAsBadAndReplacedOnlyByAWrite) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetDword(key, u"v", 1), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
    std::string good = FileText(UserFile());

    // In the third case the value v is renamed to w, which leaves a well-formed line that only the
    // checksum can give away. The last case is a file of no bytes, which counts as damaged,
    // whereas a missing file is simply an empty store.
    const std::string damaged[] = {
        good.substr(0, good.size() / 2),               // cut short
        "not a store\n",                               // a foreign file
        std::string(good).replace(good.find("v v"), 3, "v w"), // checksum mismatch
        "",
    };
    for (const std::string &content : damaged) {
        SCOPED_TRACE(content);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the store reads the file.
        std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << content;
        Reload();
        // The list is emptied for each case, since the checks below expect one notice per damaged
        // file.
        s_notices.clear();
        HKEY open = nullptr;
        // The caller sees an empty store, not a read error: the key is just not found.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &open),
                  static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
        ASSERT_EQ(s_notices.size(), 1u);
        EXPECT_NE(s_notices[0].find(UserFile() + ".bad"), std::string::npos);
        // The copy is replaced each time, so it holds the damage of this round and not that of an
        // earlier one.
        EXPECT_EQ(FileText(UserFile() + ".bad"), content);
        // Reading again neither reports again nor touches the file.
        EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, &open),
                  static_cast<LSTATUS>(ERROR_SUCCESS));
        EXPECT_EQ(s_notices.size(), 1u);
        EXPECT_EQ(FileText(UserFile()), content);
    }
    // The file on disk is still the last damaged one. This write starts from the empty store and
    // replaces it with a good file, which the reload then proves.
    key = Create(HKEY_CURRENT_USER, u"New");
    ASSERT_EQ(SetDword(key, u"w", 5), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);
    Reload();
    key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"New", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(key, u"w"), 5);
    RegCloseKey(key);
}

// A store file as a writer seals it: the body and its checksum line.
std::string Sealed(const std::string &body) {
    // This is 64-bit FNV-1a: each byte is mixed in with xor first and multiplied afterwards.
    // Swapping the two steps would give another sum, and the store would call every file sealed
    // here damaged.
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (char c : body) {
        // Without the cast a byte above 0x7F could be sign-extended where char is signed, and
        // would change the upper bits of the hash as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ULL;
    }
    char end[40];
    // The sum is padded to 16 hex digits. With "end ", the line feed and the terminator that is 22
    // characters, which fit the buffer.
    snprintf(end, sizeof(end), "end %016llx\n", static_cast<unsigned long long>(hash));
    return body + end;
}

// Builds the line for one path of nested keys: a depth of 3 gives "k a a a". A value line that
// follows belongs to the last key of that path.
std::string Chain(size_t depth) {
    std::string line = "k";
    for (size_t i = 0; i < depth; ++i)
        line += " a";
    return line + "\n";
}

// Keys nested deeper than the limit make a file damaged, checksum or not;
// a chain at the limit is read, changed and saved in a file that grows with
// the depth, not with its square; no key is made below the limit.
TEST_F(RegistryStore, KeyChainsDeeperThanTheLimitAreDamaged) {
    // Creating a key makes the store's folder, without which the file below could not be written.
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    RegCloseKey(key);
    // The checksum is right on purpose, so only the depth can make this file damaged.
    const std::string deep = Sealed("kestrane-registry 1\n" + Chain(100000) + "v x 4 01000000\n");
    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << deep;
    Reload();
    HKEY open = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"a", 0, KEY_READ, &open),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(s_notices.size(), 1u);
    EXPECT_EQ(FileText(UserFile() + ".bad"), deep);
    // After refusing the file the store must still take writes.
    key = Create(HKEY_CURRENT_USER, u"After");
    EXPECT_EQ(SetDword(key, u"w", 5), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(key);

    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc)
        << Sealed("kestrane-registry 1\n" + Chain(REG_MAX_KEY_DEPTH) + "v x 4 07000000\n");
    Reload();
    std::u16string path = u"a";
    // Counts from 1 because the path already holds its first key, so it ends up exactly as deep as
    // the limit.
    for (DWORD i = 1; i < REG_MAX_KEY_DEPTH; ++i)
        path += u"\\a";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &open),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    // The data in the file is the DWORD's bytes with the low byte first, so 07000000 reads as 7.
    EXPECT_EQ(GetDword(open, u"x"), 7);
    EXPECT_EQ(SetDword(open, u"y", 8), static_cast<LSTATUS>(ERROR_SUCCESS));
    // A level costs two characters, a space and the letter, in a line that names the whole path.
    // One such line fits well under this bound; a line for each ancestor would grow with the
    // square of the depth.
    EXPECT_LT(FileText(UserFile()).size(), 4 * REG_MAX_KEY_DEPTH);
    HKEY deeper = nullptr;
    // The open key sits at the limit, so a child would be one level too deep. It is refused when
    // made, because a file holding it could not be read again.
    EXPECT_EQ(RegCreateKeyExW(open, u"a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deeper, nullptr),
              static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(deeper, nullptr);
    RegCloseKey(open);
    Reload();
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &open),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(open, u"x"), 7);
    EXPECT_EQ(GetDword(open, u"y"), 8);
    RegCloseKey(open);
    // This is still the notice for the first file: the chain at the limit was read twice without
    // complaint.
    EXPECT_EQ(s_notices.size(), 1u);
}

// A key with thousands of subkeys and one with thousands of values read with
// work that grows with the file, not with the square of the siblings: each
// line finds its key and checks its value's name without going through the
// names before it. Names still compare without regard to case, and a value
// named twice still makes the file damaged.
TEST_F(RegistryStore, ManySiblingsReadWithLinearWork) {
    constexpr unsigned SIBLINGS = 3000;
    // Writes a number as the store does, low byte first: 1234 is 0x4D2 and becomes "d2040000".
    auto dwordHex = [](unsigned n) {
        char hex[9];
        snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF,
                 n >> 24);
        return std::string(hex);
    };
    RegCloseKey(Create(HKEY_CURRENT_USER, u"K")); // makes the store's folder
    std::string body = "kestrane-registry 1\n";
    // The parent Keys gets no line of its own; it comes into being through the paths of its
    // children.
    for (unsigned i = 0; i < SIBLINGS; ++i)
        body += "k Keys K" + std::to_string(i) + "\nv x 4 " + dwordHex(i) + "\n";
    body += "k Values\n";
    for (unsigned i = 0; i < SIBLINGS; ++i)
        body += "v V" + std::to_string(i) + " 4 " + dwordHex(i) + "\n";
    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc) << Sealed(body);
    Reload();
    // The count is taken before the open because the store reads its file at the first use after a
    // reload, not in the reload itself.
    const uint64_t before = PlatformRegistryNameCompares();
    HKEY values = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"values", 0, KEY_READ, &values),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    // The bound is 12000 comparisons. Checking each name against those before it would take about
    // 4.5 million for one group of 3000.
    EXPECT_LT(PlatformRegistryNameCompares() - before, 4 * SIBLINGS);
    EXPECT_EQ(GetDword(values, u"v2999"), 2999);
    EXPECT_EQ(GetDword(values, u"V0"), 0);
    RegCloseKey(values);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"KEYS\\k1234", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(GetDword(key, u"x"), 1234);
    RegCloseKey(key);
    EXPECT_TRUE(s_notices.empty());

    // The extra line falls under Values, the last key named in the body, where v7 clashes with V7
    // once case is ignored. The file is sealed again, so the repeated name is its only fault.
    std::ofstream(UserFile(), std::ios::binary | std::ios::trunc)
        << Sealed(body + "v v7 4 " + dwordHex(7) + "\n");
    Reload();
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Values", 0, KEY_READ, &values),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(s_notices.size(), 1u);
}

// The parent keeps its key open throughout, so its own memory of the store is out of date once the
// child has written.
TEST_F(RegistryStore, AChangeByAnotherProcessIsSeenAndKept) {
    HKEY key = Create(HKEY_CURRENT_USER, u"K");
    ASSERT_EQ(SetDword(key, u"mine", 1), static_cast<LSTATUS>(ERROR_SUCCESS));
    pid_t child = fork();
    if (child == 0) {
        // A second process with its own memory of the store.
        Reload();
        HKEY other = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_ALL_ACCESS, &other);
        if (status == ERROR_SUCCESS)
            status = SetDword(other, u"theirs", 2);
        // Leaves at once, so the child neither runs the parent's exit handlers nor goes on with
        // the remaining tests. The exit code carries the result back.
        _exit(status == ERROR_SUCCESS ? 0 : 1);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    ASSERT_EQ(childStatus, 0);
    // There is no reload here: the store itself must notice that the file has changed.
    EXPECT_EQ(GetDword(key, u"theirs"), 2);
    // This save has to build on the child's version. Writing out the older memory would lose the
    // value "theirs".
    ASSERT_EQ(SetDword(key, u"mine", 3), static_cast<LSTATUS>(ERROR_SUCCESS));
    Reload();
    EXPECT_EQ(GetDword(key, u"theirs"), 2);
    EXPECT_EQ(GetDword(key, u"mine"), 3);
    RegCloseKey(key);
}

TEST(RegistryFolder, FollowsXdgConfigHome) {
    PlatformRegistryFolderSet(nullptr);
    const char *saved = getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer getenv gave. The pointer is later used only
    // to tell whether the variable was set, so that an unset one is unset again and not left
    // empty.
    std::string keep = saved ? saved : "";
    // The trailing slash must not be doubled in the resulting path.
    setenv("XDG_CONFIG_HOME", "/somewhere/config/", 1);
    char path[512];
    ASSERT_TRUE(PlatformRegistryFilePath(HKEY_LOCAL_MACHINE, path, sizeof(path)));
    EXPECT_STREQ(path, "/somewhere/config/kestrane/registry-machine.txt");
    setenv("XDG_CONFIG_HOME", "relative", 1); // only absolute paths count
    ASSERT_NE(getenv("HOME"), nullptr);
    ASSERT_TRUE(PlatformRegistryFilePath(HKEY_CURRENT_USER, path, sizeof(path)));
    EXPECT_EQ(std::string(path),
              std::string(getenv("HOME")) + "/.config/kestrane/registry-user.txt");
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
