// Clipboard and movable global memory blocks of the stand-in platform layer.
#include "platform/win32/clipboard.h"

#include "platform/control/platform_control.h"
#include "platform/win32/fileapi.h" // ERROR_ACCESS_DENIED
#include "platform/win32/kernel.h"
#include "platform/win32/user32_backend.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Implements Win32 global memory blocks and, on top of them, an in-process clipboard that stores
// those blocks by format. A thread opens the clipboard, empties, sets or reads it, and closes it;
// each of these calls checks the recorded thread under s_clipLock. s_globalLock guards the
// fixed-block table and the lock counts. Where both locks are needed, s_clipLock is taken first
// and the block functions take s_globalLock inside it, so no block function may call into the
// clipboard. The display back end is called with s_clipLock released.
constexpr uint32_t GLOBAL_MAGIC = 0x474D454D;

// A movable block: the handle points at this record.
struct MovableBlock {
    uint32_t magic;
    uint32_t locks;
    SIZE_T bytes;
    void *data;
};

std::mutex s_globalLock;
std::map<void *, SIZE_T> s_fixedBlocks; // fixed blocks and their sizes

// Takes s_globalLock itself, so a caller must not hold it. The fixed table is checked first
// because a fixed handle points at the caller's own bytes, which could happen to look like the
// magic.
MovableBlock *Movable(HGLOBAL block) {
    if (!block)
        return nullptr;
    std::lock_guard<std::mutex> guard(s_globalLock);
    if (s_fixedBlocks.count(block))
        return nullptr;
    MovableBlock *m = static_cast<MovableBlock *>(block);
    return m->magic == GLOBAL_MAGIC ? m : nullptr;
}

bool IsFixed(HGLOBAL block) {
    std::lock_guard<std::mutex> guard(s_globalLock);
    return s_fixedBlocks.count(block) != 0;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (PlatformFaultHit("GlobalAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A request for 0 bytes still allocates one, so a null result can only mean failure. The size
    // recorded below stays 0, and GlobalSize reports that.
    void *data = (flags & GMEM_ZEROINIT) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!(flags & GMEM_MOVEABLE)) {
        std::lock_guard<std::mutex> guard(s_globalLock);
        s_fixedBlocks[data] = bytes;
        return data;
    }
    return new MovableBlock{GLOBAL_MAGIC, 0, bytes, data};
}

// A fixed block is its own address and keeps no count. For a movable block the count rises with
// each call and the data address stays the same.
LPVOID GlobalLock(HGLOBAL block) {
    if (IsFixed(block))
        return block;
    MovableBlock *m = Movable(block);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(s_globalLock);
    ++m->locks;
    return m->data;
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (IsFixed(block))
        return TRUE;
    MovableBlock *m = Movable(block);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(s_globalLock);
    // The count stops at 0, so a surplus unlock cannot wrap it. After two locks, the first unlock
    // leaves 1 and returns TRUE; the second leaves 0 and returns FALSE with ERROR_SUCCESS.
    if (m->locks)
        --m->locks;
    if (!m->locks) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (!block)
        return nullptr;
    {
        // This scope ends before Movable is called, because Movable takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> guard(s_globalLock);
        auto it = s_fixedBlocks.find(block);
        if (it != s_fixedBlocks.end()) {
            s_fixedBlocks.erase(it);
            free(block);
            return nullptr;
        }
    }
    MovableBlock *m = Movable(block);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return block;
    }
    m->magic = 0;
    free(m->data);
    delete m;
    return nullptr;
}

// Returns 0 for an unknown handle as well as for a block of 0 bytes.
SIZE_T GlobalSize(HGLOBAL block) {
    {
        std::lock_guard<std::mutex> guard(s_globalLock);
        auto it = s_fixedBlocks.find(block);
        if (it != s_fixedBlocks.end())
            return it->second;
    }
    MovableBlock *m = Movable(block);
    return m ? m->bytes : 0;
}

// --- Clipboard ---------------------------------------------------------------

namespace {

struct Clipboard {
    DWORD openThread = 0; // 0 while closed
    // Becomes the owner only when EmptyClipboard runs.
    HWND openWindow = nullptr;
    HWND owner = nullptr;
    bool changed = false; // emptied or set while open: the display hears of it
    // The map owns its blocks: whoever removes or replaces an entry must free it.
    std::map<UINT, HGLOBAL> data;
    // Runs at process exit and needs s_globalLock and the fixed table. Both are defined earlier in
    // this file, so they are destroyed later.
    ~Clipboard() {
        for (auto &entry : data)
            GlobalFree(entry.second);
    }
};

std::mutex s_clipLock;
Clipboard s_clip;

// The caller must hold s_clipLock.
bool OpenByMe() {
    return s_clip.openThread == GetCurrentThreadId();
}

// Under the lock: the clipboard's UTF-16 text, bounded by its block.
std::u16string TextLocked() {
    std::u16string text;
    auto it = s_clip.data.find(CF_UNICODETEXT);
    if (it == s_clip.data.end())
        return text;
    if (const char16_t *source = static_cast<const char16_t *>(GlobalLock(it->second))) {
        // The scan is bounded by the block, since a caller's text may lack a terminator: an 8-byte
        // block yields at most 4 units.
        size_t limit = GlobalSize(it->second) / sizeof(char16_t);
        size_t length = 0;
        while (length < limit && source[length])
            ++length;
        text.assign(source, length);
        GlobalUnlock(it->second);
    }
    return text;
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    if (PlatformFaultHit("OpenClipboard")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(s_clipLock);
    // The thread that has it open may open it again. That only replaces the window; opens are not
    // counted, so one close ends them all.
    if (s_clip.openThread && !OpenByMe()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s_clip.openThread = GetCurrentThreadId();
    s_clip.openWindow = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    std::u16string offer;
    bool changed;
    {
        std::lock_guard<std::mutex> guard(s_clipLock);
        if (!OpenByMe()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        changed = s_clip.changed;
        // The text is copied under the lock so that the back end can be called after the lock is
        // released.
        if (changed)
            offer = TextLocked();
        s_clip.changed = false;
        s_clip.openThread = 0;
        s_clip.openWindow = nullptr;
    }
    // A clipboard that was changed but holds no UTF-16 text is offered as an empty string.
    if (UserBackEnd *backEnd = changed ? UserGetBackEnd() : nullptr)
        backEnd->ClipboardOffer(offer.c_str(), offer.size());
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> guard(s_clipLock);
    if (!OpenByMe()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    for (auto &entry : s_clip.data)
        GlobalFree(entry.second);
    s_clip.data.clear();
    s_clip.owner = s_clip.openWindow;
    s_clip.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    std::lock_guard<std::mutex> guard(s_clipLock);
    if (!OpenByMe()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // A size of 0 covers both handles GlobalSize does not recognise and empty blocks.
    if (!data || !GlobalSize(data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto it = s_clip.data.find(format);
    // Setting the same handle again must not free the block that is about to be stored.
    if (it != s_clip.data.end() && it->second != data)
        GlobalFree(it->second);
    s_clip.data[format] = data;
    s_clip.changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    {
        std::lock_guard<std::mutex> guard(s_clipLock);
        if (!OpenByMe()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
    }
    // Text another program of the display holds replaces the stand-in's. The
    // clipboard stays open by this thread meanwhile, so no one else changes it.
    std::u16string fetched;
    UserBackEnd *backEnd = format == CF_UNICODETEXT ? UserGetBackEnd() : nullptr;
    // Fetched without the lock; the thread that has the clipboard open is still recorded, which
    // keeps other threads out.
    bool fromDisplay = backEnd && backEnd->ClipboardFetch(&fetched);
    std::lock_guard<std::mutex> guard(s_clipLock);
    if (fromDisplay) {
        // The display's text replaces every format, so handles returned by earlier calls become
        // invalid here. The changed flag is left alone, so reading does not cause the text to be
        // offered back.
        for (auto &entry : s_clip.data)
            GlobalFree(entry.second);
        s_clip.data.clear();
        s_clip.owner = nullptr;
        if (fetched.empty())
            return nullptr;
        // One unit more for the terminator: three characters need 8 bytes.
        SIZE_T bytes = (fetched.size() + 1) * sizeof(char16_t);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!block)
            return nullptr;
        // The record can be read directly because GMEM_MOVEABLE always yields one.
        memcpy(static_cast<MovableBlock *>(block)->data, fetched.c_str(), bytes);
        s_clip.data[CF_UNICODETEXT] = block;
        return block;
    }
    auto it = s_clip.data.find(format);
    return it == s_clip.data.end() ? nullptr : it->second;
}

// Works without opening the clipboard, and asks the display first for UTF-16 text.
BOOL IsClipboardFormatAvailable(UINT format) {
    if (format == CF_UNICODETEXT) {
        if (UserBackEnd *backEnd = UserGetBackEnd()) {
            if (backEnd->ClipboardHasOther())
                return TRUE;
        }
    }
    std::lock_guard<std::mutex> guard(s_clipLock);
    return s_clip.data.count(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
    std::lock_guard<std::mutex> guard(s_clipLock);
    return s_clip.owner;
}
