// Registry of the stand-in platform layer: a file-backed store of keys and
// values.
//
// Store file format, one record a line:
//   kestrane-registry 1
//   v <name> <type> <data>      a value of the current key (first: the root)
//   k <name> <name> ...         makes the key at this path the current one
//                               (written for keys with values and for leaves;
//                               the keys on the path are made as needed)
//   end <checksum>              FNV-1a 64 of every byte before this line
// Names are UTF-16 code units: printable ASCII other than '%' as itself,
// anything else as "%" and four hex digits; an empty name is a lone "%".
// Data is hexadecimal, "-" when empty.
#include "platform/win32/registry.h"

#include "platform/control/platform_control.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// StoreParse compares a file's first line with this text exactly, so changing it makes existing
// stores count as unreadable, and they then read as empty.
constexpr const char *STORE_HEADER = "kestrane-registry 1";
constexpr const char *STORE_FOLDER = "kestrane";
constexpr const char *STORE_LOCK_FILE = "registry.lock";
constexpr uint32_t KEY_HANDLE_MAGIC = 0x4B455952;
constexpr int ROOT_COUNT = 2;

// The data holds the raw bytes as the caller gave them, null bytes included; no terminator is
// added or expected. An empty name is valid and is what a null value name stands for.
struct RegValue {
    std::u16string name;
    DWORD type;
    std::string data;
};

// Subkeys and values keep the order in which they were added, and no two entries of one list have
// the same name apart from ASCII case. Adding or erasing an entry can move its siblings, so a
// pointer into a list must not be kept across such a change.
struct RegKey {
    std::u16string name;
    std::vector<RegKey> subkeys;
    std::vector<RegValue> values;
};

// What identifies the version of a store file that was last read or written.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;

    // Two missing files compare equal whatever the other fields hold. FileReplace puts a newly
    // made file in place of the old one, so the inode helps to show a rewrite even when size and
    // time are the same.
    bool operator==(const FileStamp &other) const {
        return exists == other.exists &&
               (!exists || (device == other.device && inode == other.inode &&
                            size == other.size && mtimeNs == other.mtimeNs));
    }
};

// The tree is a cached copy of the file as it was at the stamp. RootRefresh has to run before the
// tree is used in a registry call, and it may replace the tree, which ends the life of every
// RegKey pointer taken earlier.
struct RegRoot {
    const char *fileName;
    RegKey tree;
    bool loaded;
    FileStamp stamp;
};

// A handle names its key by root and path instead of pointing at a RegKey, since the tree is
// rebuilt when the file changes. A handle can therefore outlive its key, and it finds a key made
// again later at the same path.
struct KeyHandle {
    uint32_t magic;
    int root;
    std::vector<std::u16string> path;
    REGSAM access;
};

struct RegState {
    // The order must match RootIndex: 0 is the user root and 1 the machine root.
    RegRoot roots[ROOT_COUNT] = {{"registry-user.txt", {}, false, {}},
                                 {"registry-machine.txt", {}, false, {}}};
    bool folderOverridden = false;
    std::string folderOverride;
    std::unordered_set<KeyHandle *> handles;
};

// Under s_lock. Made on first use and kept to the end of the process, exit
// time included, since other threads may still use keys while exit-time
// destructors run.
RegState &State() {
    static RegState *state = new RegState;
    return *state;
}

std::mutex s_lock;
// Atomic because StoreCall reads it after it has released s_lock.
std::atomic<RegStoreNoticeProc> s_noticeProc{nullptr};
std::atomic<uint64_t> s_nameCompares{0};

// --- Names and paths ----------------------------------------------------------

char16_t FoldCase(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Folded(const std::u16string &name) {
    std::u16string folded = name;
    for (char16_t &c : folded)
        c = FoldCase(c);
    return folded;
}

bool SameName(const std::u16string &a, const std::u16string &b) {
    s_nameCompares.fetch_add(1, std::memory_order_relaxed);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

// Splits a subkey path at '\'; empty levels are skipped.
std::vector<std::u16string> PathSplit(LPCWSTR subKey) {
    std::vector<std::u16string> levels;
    if (!subKey)
        return levels;
    std::u16string level;
    for (const char16_t *p = subKey;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!level.empty())
                levels.push_back(level);
            level.clear();
            if (*p == 0)
                break;
        } else {
            level += *p;
        }
    }
    return levels;
}

// The entry of a list of keys or values with the name, or null.
template <class Entry>
Entry *NamedFind(std::vector<Entry> &entries, const std::u16string &name) {
    for (Entry &entry : entries) {
        if (SameName(entry.name, name))
            return &entry;
    }
    return nullptr;
}

RegKey *SubkeyFind(RegKey *key, const std::u16string &name) {
    return NamedFind(key->subkeys, name);
}

// Walks down one level at a time and gives null at the first missing one. An empty path gives the
// starting key back.
RegKey *KeyFind(RegKey *key, const std::vector<std::u16string> &path) {
    for (const std::u16string &level : path) {
        key = SubkeyFind(key, level);
        if (!key)
            return nullptr;
    }
    return key;
}

RegValue *ValueFind(RegKey *key, const std::u16string &name) {
    return NamedFind(key->values, name);
}

// Gives the index into RegState::roots for a predefined key, or -1, which callers take to mean
// that the value must be a handle made by HandleCreate.
int RootIndex(HKEY key) {
    if (key == HKEY_CURRENT_USER)
        return 0;
    if (key == HKEY_LOCAL_MACHINE)
        return 1;
    return -1;
}

// --- Files --------------------------------------------------------------------

// Under s_lock.
bool StoreFolder(std::string *folder) {
    if (State().folderOverridden) {
        *folder = State().folderOverride;
        return !folder->empty();
    }
    const char *config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        *folder = config;
    } else {
        const char *home = getenv("HOME");
        if (home && home[0] == '/') {
            *folder = home;
        } else {
            passwd entry;
            passwd *found = nullptr;
            char buffer[4096];
            // The strings of the entry lie in the local buffer, so the folder name has to be
            // copied out before this block ends.
            if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found ||
                !found->pw_dir || found->pw_dir[0] != '/')
                return false;
            *folder = found->pw_dir;
        }
        *folder += "/.config";
    }
    // Drops trailing slashes so that the folder name is joined with a single one: "/tmp/cfg//"
    // gives "/tmp/cfg/kestrane".
    while (folder->size() > 1 && folder->back() == '/')
        folder->pop_back();
    *folder += '/';
    *folder += STORE_FOLDER;
    return true;
}

// Makes each missing level from the top down: for "/a/b/c" it tries "/a", "/a/b" and then the
// whole path. The search starts at index 1 to pass over the leading slash.
bool FolderCreate(const std::string &path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    // EEXIST is also reported when a plain file has the name, so the last level is checked to be a
    // folder.
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileStamp StampOf(const std::string &path) {
    FileStamp stamp;
    struct stat status;
    // A file that cannot be examined, for whatever reason, is reported as not existing, and
    // RootRefresh then gives an empty tree.
    if (stat(path.c_str(), &status) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.mtimeNs = static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
                    status.st_mtim.tv_nsec;
    return stamp;
}

bool FileReadAll(const std::string &path, std::string *data) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data->clear();
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            close(fd);
            return false;
        }
        if (got == 0)
            break;
        data->append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. A result of
// 0 counts as failure, which keeps the loop from spinning without progress.
bool WriteAll(int fd, const char *data, size_t bytes) {
    while (bytes) {
        ssize_t put = write(fd, data, bytes);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        bytes -= static_cast<size_t>(put);
    }
    return true;
}

// A rename is an entry in the folder, so flushing the file alone does not make it last through a
// power loss. Failure here is not reported: the new file is already in place by then.
void FolderSync(const std::string &folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Writes the file through a flushed temporary file renamed over it.
bool FileReplace(const std::string &folder, const std::string &path, const std::string &data) {
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The mode given to open counts only when the file is created, so a temporary file left over
    // from an earlier run would otherwise keep its old mode.
    fchmod(fd, 0600);
    bool ok;
    // The fault leaves half the data in the temporary file, as a write that breaks off would, so
    // that tests can check that the old store survives.
    if (PlatformFaultHit("RegStore.Write")) {
        WriteAll(fd, data.data(), data.size() / 2);
        ok = false;
    } else {
        ok = WriteAll(fd, data.data(), data.size()) && fsync(fd) == 0;
    }
    // The close comes first in the condition so that the descriptor is released even when writing
    // failed; an error reported by close also counts as a failed write.
    ok = close(fd) == 0 && ok;
    if (ok && PlatformFaultHit("RegStore.Rename"))
        ok = false;
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    FolderSync(folder);
    return true;
}

// --- Store format ---------------------------------------------------------------

uint64_t Checksum(const char *data, size_t bytes) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < bytes; ++i) {
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

// Blanks and line ends must be escaped because they separate the fields and records of the store.
// "My Key" becomes "My%0020Key", and "50%" becomes "50%0025". A surrogate pair is written as two
// escapes, one for each unit.
void NameWrite(std::string &out, const std::u16string &name) {
    if (name.empty()) {
        out += '%';
        return;
    }
    for (char16_t c : name) {
        if (c > 0x20 && c < 0x7F && c != u'%') {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            snprintf(escape, sizeof(escape), "%%%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
}

// Takes both cases, since NameWrite writes capital digits and ValuesWrite small ones.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The inverse of NameWrite. An empty token, as two blanks in a row produce, is refused, since an
// empty name has to be written as a lone "%".
bool NameRead(const std::string &token, std::u16string *name) {
    name->clear();
    if (token == "%")
        return true;
    for (size_t i = 0; i < token.size();) {
        if (token[i] != '%') {
            name->push_back(static_cast<char16_t>(static_cast<unsigned char>(token[i])));
            ++i;
            continue;
        }
        // An escape takes five characters, so "%004" at the end of a token is refused before its
        // digits are read past the end.
        if (i + 5 > token.size())
            return false;
        unsigned code = 0;
        for (size_t k = 1; k <= 4; ++k) {
            int digit = HexDigit(token[i + k]);
            if (digit < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(digit);
        }
        name->push_back(static_cast<char16_t>(code));
        i += 5;
    }
    return !name->empty();
}

void ValuesWrite(std::string &out, const RegKey &key) {
    static const char HEX[] = "0123456789abcdef";
    for (const RegValue &value : key.values) {
        out += "v ";
        NameWrite(out, value.name);
        out += ' ';
        out += std::to_string(value.type);
        out += ' ';
        if (value.data.empty())
            out += '-';
        for (char c : value.data) {
            out += HEX[static_cast<unsigned char>(c) >> 4];
            out += HEX[static_cast<unsigned char>(c) & 15];
        }
        out += '\n';
    }
}

// Every key in depth-first order, without recursion. A key line is written
// only where it is needed (a key with values, or one without subkeys): the
// reader makes the keys on a path as it goes, so a chain of keys costs one
// line instead of one line per level.
void TreeWrite(std::string &out, const RegKey &tree) {
    // The root has no key line of its own: its values come directly after the header, where the
    // parser still has the root as its current key.
    ValuesWrite(out, tree);
    struct Level {
        const RegKey *key;
        size_t next; // the subkey to visit next
    };
    std::vector<Level> stack{{&tree, 0}};
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.next == top.key->subkeys.size()) {
            stack.pop_back();
            continue;
        }
        // The subkey is referred to through the tree, not the stack, because the push on the next
        // line may move the stack's elements and leave `top` dangling.
        const RegKey &sub = top.key->subkeys[top.next++];
        stack.push_back({&sub, 0});
        // The key is left out but stays on the stack, so its subkeys are still visited and name it
        // in their paths. With A holding B and B holding an empty C, the single line "k A B C"
        // brings back all three.
        if (sub.values.empty() && !sub.subkeys.empty())
            continue;
        out += 'k';
        // Entry 0 is the root, which has no name in a path.
        for (size_t i = 1; i < stack.size(); ++i) {
            out += ' ';
            NameWrite(out, stack[i].key->name);
        }
        out += '\n';
        ValuesWrite(out, sub);
    }
}

// A copy of a whole tree, made level by level without recursion.
void TreeCopy(const RegKey &from, RegKey *to) {
    to->name = from.name;
    to->values = from.values;
    to->subkeys.clear();
    std::vector<std::pair<const RegKey *, RegKey *>> pending{{&from, to}};
    while (!pending.empty()) {
        auto [source, copy] = pending.back();
        pending.pop_back();
        // Sized once before any pointer into it is taken.
        copy->subkeys.resize(source->subkeys.size());
        for (size_t i = 0; i < source->subkeys.size(); ++i) {
            copy->subkeys[i].name = source->subkeys[i].name;
            copy->subkeys[i].values = source->subkeys[i].values;
            pending.push_back({&source->subkeys[i], &copy->subkeys[i]});
        }
    }
}

std::string StoreFormat(const RegKey &tree) {
    std::string out = STORE_HEADER;
    out += '\n';
    TreeWrite(out, tree);
    char end[40];
    // The checksum is taken before this line is added, so it covers the header and all records
    // with their line ends.
    snprintf(end, sizeof(end), "end %016llx\n",
             static_cast<unsigned long long>(Checksum(out.data(), out.size())));
    out += end;
    return out;
}

// Each single blank separates, so two in a row give an empty token. Even an empty line gives one
// token, which is why StoreParse can look at the first token without checking the count.
std::vector<std::string> Tokens(const std::string &line) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        tokens.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

// Equal folded names; counted with the other comparisons of names.
struct FoldedEqual {
    bool operator()(const std::u16string &a, const std::u16string &b) const {
        s_nameCompares.fetch_add(1, std::memory_order_relaxed);
        return a == b;
    }
};

// The names of a key's subkeys and values while a store file is read, so
// that each line finds its key and checks its value's name in constant time:
// reading costs the size of the file, however many siblings a key has. The
// children lie in the order of the key's subkeys.
struct ParseIndex {
    std::unordered_map<std::u16string, size_t, std::hash<std::u16string>, FoldedEqual> subkeys;
    std::unordered_set<std::u16string, std::hash<std::u16string>, FoldedEqual> values;
    std::vector<ParseIndex> children;
};

// Accepts a file only as a whole: any malformed line, unknown record or wrong checksum refuses all
// of it. The tree may be partly filled on failure, so callers must drop it.
bool StoreParse(const std::string &data, RegKey *tree) {
    *tree = RegKey();
    size_t headerEnd = data.find('\n');
    if (headerEnd == std::string::npos || data.compare(0, headerEnd, STORE_HEADER) != 0)
        return false;
    if (data.empty() || data.back() != '\n')
        return false;
    // Looks for the line end before the last one, which is where the closing line starts. The
    // header check above ensures there are enough characters for the subtraction.
    size_t endLine = data.rfind('\n', data.size() - 2);
    if (endLine == std::string::npos || endLine < headerEnd)
        return false;
    char expected[40];
    snprintf(expected, sizeof(expected), "end %016llx\n",
             static_cast<unsigned long long>(Checksum(data.data(), endLine + 1)));
    // Compares everything after the last record, line end included, so a file that was cut short
    // or has text after its closing line is refused.
    if (data.compare(endLine + 1, std::string::npos, expected) != 0)
        return false;

    RegKey *current = tree;
    ParseIndex rootIndex;
    ParseIndex *currentIndex = &rootIndex;
    size_t pos = headerEnd + 1;
    while (pos <= endLine) {
        size_t next = data.find('\n', pos);
        std::vector<std::string> tokens = Tokens(data.substr(pos, next - pos));
        pos = next + 1;
        if (tokens[0] == "k" && tokens.size() >= 2) {
            // The same limit as in RegCreateKeyExW. A deeper key in the file would make the whole
            // store unreadable, so both places must change together.
            if (tokens.size() - 1 > REG_MAX_KEY_DEPTH)
                return false;
            current = tree;
            currentIndex = &rootIndex;
            for (size_t i = 1; i < tokens.size(); ++i) {
                std::u16string name;
                if (!NameRead(tokens[i], &name))
                    return false;
                // The number offered is the position a new subkey would take. If the folded name
                // is known already, nothing is added and the stored position is used: after "k
                // Soft A", the line "k soft B" goes on in the same key and keeps the spelling
                // "Soft".
                auto [at, added] = currentIndex->subkeys.emplace(Folded(name), current->subkeys.size());
                if (added) {
                    current->subkeys.push_back(RegKey{name, {}, {}});
                    currentIndex->children.emplace_back();
                }
                // The pointers are taken again by position after the lists may have grown, since
                // adding a sibling can move the others. The two lists must grow together for one
                // position to fit both.
                current = &current->subkeys[at->second];
                currentIndex = &currentIndex->children[at->second];
            }
        } else if (tokens[0] == "v" && tokens.size() == 4) {
            RegValue value;
            if (!NameRead(tokens[1], &value.name) && tokens[1] != "%")
                return false;
            char *typeEnd = nullptr;
            unsigned long type = strtoul(tokens[2].c_str(), &typeEnd, 10);
            if (tokens[2].empty() || *typeEnd || type > 0xFFFFFFFFul)
                return false;
            value.type = static_cast<DWORD>(type);
            const std::string &hex = tokens[3];
            // A lone "-" leaves the data empty; any other text must be pairs of digits, so "0aff"
            // gives the two bytes 0x0A and 0xFF.
            if (hex != "-") {
                if (hex.size() % 2)
                    return false;
                for (size_t i = 0; i < hex.size(); i += 2) {
                    int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
                    if (high < 0 || low < 0)
                        return false;
                    value.data += static_cast<char>(high * 16 + low);
                }
            }
            // Two values of one key whose names differ only in ASCII case make the file invalid,
            // since a lookup could reach only the first.
            if (!currentIndex->values.insert(Folded(value.name)).second)
                return false;
            current->values.push_back(std::move(value));
        } else {
            return false;
        }
    }
    return true;
}

// --- Root state -----------------------------------------------------------------

// One registry call: holds s_lock and hands a notice to the procedure once the
// lock is released.
struct StoreCall {
    std::unique_lock<std::mutex> hold{s_lock};
    std::string notice;

    ~StoreCall() {
        // The lock must be released before the procedure runs: s_lock is not recursive, so a
        // procedure that used the registry would otherwise block on itself.
        hold.unlock();
        if (notice.empty())
            return;
        if (RegStoreNoticeProc proc = s_noticeProc.load())
            proc(notice.c_str());
        else
            fprintf(stderr, "%s\n", notice.c_str());
    }
};

// Brings the root up to date with its file.
void RootRefresh(StoreCall &call, int index) {
    RegRoot &root = State().roots[index];
    std::string folder;
    if (!StoreFolder(&folder)) {
        if (!root.loaded)
            root.tree = RegKey();
        root.loaded = true;
        return;
    }
    std::string path = folder + '/' + root.fileName;
    // The stamp is taken before the file is read. If the file is replaced in between, the older
    // stamp is kept with the newer content, and the next call sees a difference and reads again.
    FileStamp stamp = StampOf(path);
    if (root.loaded && stamp == root.stamp)
        return;
    // Both are set before the result of reading is known, so a file that cannot be parsed is
    // reported once and not at every call until it changes.
    root.loaded = true;
    root.stamp = stamp;
    root.tree = RegKey();
    if (!stamp.exists)
        return;
    std::string data;
    if (FileReadAll(path, &data) && StoreParse(data, &root.tree))
        return;
    root.tree = RegKey();
    std::string bad = path + ".bad";
    // The copy is made now because the next successful change writes over the store file, starting
    // from the empty tree.
    bool kept = FileReplace(folder, bad, data);
    call.notice = "Registry store " + path + " cannot be read" +
                  (kept ? "; kept as " + bad : std::string()) + "; it reads as empty";
}

// A change to a root: holds the lock file, brings the root up to date, lets
// `change` edit it and writes it back; the edit is undone when the write fails.
template <class Change>
LSTATUS RootChange(StoreCall &call, int index, Change change) {
    std::string folder;
    if (!StoreFolder(&folder) || !FolderCreate(folder))
        return ERROR_ACCESS_DENIED;
    // The lock is a file of its own because the store file is replaced by renaming: a lock held on
    // the store would stay with the old file while another process locked the new one.
    int lockFd = open((folder + '/' + STORE_LOCK_FILE).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return ERROR_ACCESS_DENIED;
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Has to come after the lock is held, so that what another process has just written is part of
    // the tree and is not lost when the whole tree is written back.
    RootRefresh(call, index);
    RegRoot &root = State().roots[index];
    RegKey before;
    TreeCopy(root.tree, &before);
    LSTATUS status = change(&root.tree);
    if (status == ERROR_SUCCESS) {
        std::string path = folder + '/' + root.fileName;
        if (FileReplace(folder, path, StoreFormat(root.tree))) {
            // Taken while the lock file is still held, so that the next call does not read back
            // what was just written here.
            root.stamp = StampOf(path);
        } else {
            root.tree = std::move(before);
            status = ERROR_WRITE_FAULT;
        }
    }
    flock(lockFd, LOCK_UN);
    close(lockFd);
    return status;
}

// What a key handle stands for.
struct KeyRef {
    int root;
    std::vector<std::u16string> path;
    REGSAM access;
};

// Under s_lock.
LSTATUS KeyResolve(HKEY key, KeyRef *ref) {
    int index = RootIndex(key);
    if (index >= 0) {
        *ref = KeyRef{index, {}, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    KeyHandle *handle = reinterpret_cast<KeyHandle *>(key);
    // The address is looked up among the open handles before it is followed, so a closed or
    // made-up handle gives an error instead of a read of freed memory.
    if (!key || !State().handles.count(handle) || handle->magic != KEY_HANDLE_MAGIC)
        return ERROR_INVALID_HANDLE;
    *ref = KeyRef{handle->root, handle->path, handle->access};
    return ERROR_SUCCESS;
}

// Under s_lock, after RootRefresh: the key a handle names, null when it is gone.
RegKey *KeyOf(int root, const std::vector<std::u16string> &path) {
    return KeyFind(&State().roots[root].tree, path);
}

HKEY HandleCreate(int root, const std::vector<std::u16string> &path, REGSAM access) {
    KeyHandle *handle = new KeyHandle{KEY_HANDLE_MAGIC, root, path, access};
    State().handles.insert(handle);
    return reinterpret_cast<HKEY>(handle);
}

std::u16string NameOf(LPCWSTR name) {
    return name ? std::u16string(name) : std::u16string();
}

} // namespace

// The access asked for is not judged here but kept in the handle, where later calls check it. An
// empty subkey path gives a second handle to the same key, with its own access.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY *result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    RootRefresh(call, ref.root);
    // Checked apart from the subkey so that a handle whose own key is gone gives
    // ERROR_KEY_DELETED, and a missing subkey ERROR_FILE_NOT_FOUND.
    if (!KeyOf(ref.root, ref.path))
        return ERROR_KEY_DELETED;
    for (std::u16string &level : PathSplit(subKey))
        ref.path.push_back(level);
    if (!KeyOf(ref.root, ref.path))
        return ERROR_FILE_NOT_FOUND;
    *result = HandleCreate(ref.root, ref.path, access);
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, HKEY *result,
                        DWORD *disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    std::vector<std::u16string> levels = PathSplit(subKey);
    RootRefresh(call, ref.root);
    RegKey *base = KeyOf(ref.root, ref.path);
    if (!base)
        return ERROR_KEY_DELETED;
    // Counts levels from the root: a handle at depth 3 and the path "A\B" make 5.
    if (ref.path.size() + levels.size() > REG_MAX_KEY_DEPTH)
        return ERROR_INVALID_PARAMETER;
    // An existing key is opened without the lock file, a write or the right to create subkeys;
    // that right is asked for only when something has to be made.
    if (KeyFind(base, levels)) {
        for (std::u16string &level : levels)
            ref.path.push_back(level);
        *result = HandleCreate(ref.root, ref.path, access);
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    if (!(ref.access & KEY_CREATE_SUB_KEY))
        return ERROR_ACCESS_DENIED;
    LSTATUS status = RootChange(call, ref.root, [&](RegKey *tree) -> LSTATUS {
        // Starts again from the root, since `base` may point into a tree that the refresh under
        // the lock file has replaced.
        RegKey *at = KeyFind(tree, ref.path);
        if (!at)
            return ERROR_KEY_DELETED;
        for (const std::u16string &level : levels) {
            RegKey *sub = SubkeyFind(at, level);
            if (!sub) {
                at->subkeys.push_back(RegKey{level, {}, {}});
                // Taken after the push, which may have moved the subkeys. `at` itself stays valid
                // because it lies in its parent's list, which is not touched here.
                sub = &at->subkeys.back();
            }
            at = sub;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS)
        return status;
    for (std::u16string &level : levels)
        ref.path.push_back(level);
    *result = HandleCreate(ref.root, ref.path, access);
    if (disposition)
        *disposition = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // The predefined keys are not allocated and stay usable after being closed.
    if (RootIndex(key) >= 0)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> hold(s_lock);
    KeyHandle *handle = reinterpret_cast<KeyHandle *>(key);
    // Erasing from the set decides whether the handle is real, so closing it twice gives
    // ERROR_INVALID_HANDLE and does not free it twice.
    if (!key || !State().handles.erase(handle))
        return ERROR_INVALID_HANDLE;
    handle->magic = 0;
    delete handle;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD *reserved, DWORD *type, BYTE *data,
                         DWORD *bytes) {
    if (data && !bytes)
        return ERROR_INVALID_PARAMETER;
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    if (!(ref.access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    RootRefresh(call, ref.root);
    RegKey *at = KeyOf(ref.root, ref.path);
    if (!at)
        return ERROR_KEY_DELETED;
    RegValue *value = ValueFind(at, NameOf(valueName));
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    if (!bytes)
        return ERROR_SUCCESS;
    DWORD size = static_cast<DWORD>(value->data.size());
    // For a value of 10 bytes and a buffer of 4, the buffer is left alone, 10 is stored in `bytes`
    // and ERROR_MORE_DATA is returned. A null buffer gets the size with ERROR_SUCCESS. The type
    // has been given in both cases.
    if (data && *bytes < size) {
        *bytes = size;
        return ERROR_MORE_DATA;
    }
    if (data)
        memcpy(data, value->data.data(), size);
    *bytes = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                       DWORD bytes) {
    // Null data is accepted with a length of 0 and stores an empty value; a REG_DWORD must have
    // exactly four bytes.
    if ((!data && bytes) || (type == REG_DWORD && bytes != 4))
        return ERROR_INVALID_PARAMETER;
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string name = NameOf(valueName);
    std::string stored(reinterpret_cast<const char *>(data), data ? bytes : 0);
    return RootChange(call, ref.root, [&](RegKey *tree) -> LSTATUS {
        RegKey *at = KeyFind(tree, ref.path);
        if (!at)
            return ERROR_KEY_DELETED;
        RegValue *value = ValueFind(at, name);
        if (!value) {
            at->values.push_back(RegValue{name, type, stored});
        } else {
            // The value keeps its place and the spelling of its name from when it was first set;
            // only type and data change.
            value->type = type;
            value->data = stored;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    std::vector<std::u16string> levels = PathSplit(subKey);
    // An empty path would mean the handle's own key, and for a predefined key the root, which has
    // no parent list to be erased from.
    if (levels.empty())
        return ERROR_INVALID_PARAMETER;
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    return RootChange(call, ref.root, [&](RegKey *tree) -> LSTATUS {
        RegKey *at = KeyFind(tree, ref.path);
        if (!at)
            return ERROR_KEY_DELETED;
        std::vector<std::u16string> parentLevels(levels.begin(), levels.end() - 1);
        RegKey *parent = KeyFind(at, parentLevels);
        RegKey *victim = parent ? SubkeyFind(parent, levels.back()) : nullptr;
        if (!victim)
            return ERROR_FILE_NOT_FOUND;
        // Only a key without subkeys can be deleted, so a caller has to remove a branch from its
        // leaves upward. Values do not prevent it and go with the key.
        if (!victim->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        // The victim points into the parent's own list, so the difference of the pointers is its
        // position. Handles still open on the key give ERROR_KEY_DELETED from then on, unless it
        // is made again.
        parent->subkeys.erase(parent->subkeys.begin() + (victim - parent->subkeys.data()));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    StoreCall call;
    KeyRef ref;
    if (LSTATUS status = KeyResolve(key, &ref))
        return status;
    if (!(ref.access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    std::u16string name = NameOf(valueName);
    return RootChange(call, ref.root, [&](RegKey *tree) -> LSTATUS {
        RegKey *at = KeyFind(tree, ref.path);
        if (!at)
            return ERROR_KEY_DELETED;
        RegValue *value = ValueFind(at, name);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        at->values.erase(at->values.begin() + (value - at->values.data()));
        return ERROR_SUCCESS;
    });
}

void RegStoreSetNoticeProc(RegStoreNoticeProc proc) {
    s_noticeProc.store(proc);
}

// Null goes back to the folder found from the environment. The cached trees are dropped so that
// the next call reads from the new folder; open handles stay and look up their paths there.
void PlatformRegistryFolderSet(const char *folder) {
    std::lock_guard<std::mutex> hold(s_lock);
    State().folderOverridden = folder != nullptr;
    State().folderOverride = folder ? folder : "";
    for (RegRoot &root : State().roots) {
        root.loaded = false;
        root.tree = RegKey();
        root.stamp = FileStamp();
    }
}

bool PlatformRegistryFilePath(HKEY key, char *path, size_t chars) {
    int index = RootIndex(key);
    std::lock_guard<std::mutex> hold(s_lock);
    std::string folder;
    if (index < 0 || !StoreFolder(&folder))
        return false;
    std::string file = folder + '/' + State().roots[index].fileName;
    // Room for the terminator is needed too: a path of 20 characters needs a buffer of 21. On
    // failure the buffer is not written.
    if (file.size() >= chars)
        return false;
    memcpy(path, file.c_str(), file.size() + 1);
    return true;
}

uint64_t PlatformRegistryNameCompares() {
    return s_nameCompares.load();
}

// Works on the given bytes alone and does not touch the cached roots or the store folder. Text
// that parses comes back as StoreFormat writes it, so key lines that are not needed disappear; on
// failure the result is empty.
bool PlatformRegistryStoreReformat(const char *data, size_t bytes, std::string *text) {
    text->clear();
    RegKey tree;
    if (!StoreParse(std::string(data, bytes), &tree))
        return false;
    *text = StoreFormat(tree);
    return true;
}
