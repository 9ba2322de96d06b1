// The program's global operator new and delete: every C++ allocation goes
// through the program heap. Sizes are checked before they narrow to 32 bits,
// so a huge request fails loudly instead of wrapping. Replacement operators
// only take effect in the program itself, so a build that puts the system
// into a shared library links this file into each program instead.
#include "base/os/win32/exe/exeheap.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "platform/win32/crtheap.h"

#include <new>

namespace {

void *NewBlock(size_t bytes) {
    if (bytes >= MAX_ALLOC)
        AssertFail("bytes < MAX_ALLOC", __FILE__, __LINE__);
    return MemAlloc(static_cast<u32>(bytes), 0, __FILE__, __LINE__);
}

void *NewAlignedBlock(size_t bytes, std::align_val_t alignment) {
    size_t align = static_cast<size_t>(alignment);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__)
        return NewBlock(bytes);
    if (bytes >= MAX_ALLOC)
        AssertFail("bytes < MAX_ALLOC", __FILE__, __LINE__);
    void *block = CrtMallocAligned(bytes ? bytes : 1, align);
    if (!block)
        MemFailReport(__FILE__, __LINE__);
    return block;
}

} // namespace

void *operator new(size_t bytes) {
    return NewBlock(bytes);
}
void *operator new[](size_t bytes) {
    return NewBlock(bytes);
}
void *operator new(size_t bytes, const std::nothrow_t &) noexcept {
    return NewBlock(bytes);
}
void *operator new[](size_t bytes, const std::nothrow_t &) noexcept {
    return NewBlock(bytes);
}
void *operator new(size_t bytes, std::align_val_t alignment) {
    return NewAlignedBlock(bytes, alignment);
}
void *operator new[](size_t bytes, std::align_val_t alignment) {
    return NewAlignedBlock(bytes, alignment);
}
void *operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return NewAlignedBlock(bytes, alignment);
}
void *operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept {
    return NewAlignedBlock(bytes, alignment);
}

void operator delete(void *block) noexcept {
    MemFree(block);
}
void operator delete[](void *block) noexcept {
    MemFree(block);
}
void operator delete(void *block, size_t) noexcept {
    MemFree(block);
}
void operator delete[](void *block, size_t) noexcept {
    MemFree(block);
}
void operator delete(void *block, const std::nothrow_t &) noexcept {
    MemFree(block);
}
void operator delete[](void *block, const std::nothrow_t &) noexcept {
    MemFree(block);
}
void operator delete(void *block, std::align_val_t) noexcept {
    MemFree(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
    MemFree(block);
}
void operator delete(void *block, size_t, std::align_val_t) noexcept {
    MemFree(block);
}
void operator delete[](void *block, size_t, std::align_val_t) noexcept {
    MemFree(block);
}
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    MemFree(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
    MemFree(block);
}
