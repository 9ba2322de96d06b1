// The buffer allocator on the software device: shared and own buffers,
// alignment, temporary and kept storage, lock flags seen through the
// device's discard fill, frame-end retirement and reset, bindings, and
// creation failures that must not end the process.
#include "dx9res_fixture.h"

#include <cstring>

namespace {

using IDx9::DxBuffer;

class Dx9Buffer : public Dx9ResDevice {
protected:
    DxBufferAlloc *Vertices(u32 stride, u32 count, bool temporary) {
        DxBufferAlloc *alloc = Dx9BufferAllocate(m_context, DX9_BUFFER_VERTEX, stride, count, temporary);
        if (alloc)
            alloc->fvf = 0x2;
        return alloc;
    }
};

TEST_F(Dx9Buffer, SmallRequestsShareABufferLargeOnesGetTheirOwnAndOffsetsKeepTheStride) {
    DxBufferAlloc *under = Vertices(1, DX9_BUFFER_OWN_THRESHOLD - 1, false);
    DxBufferAlloc *at = Vertices(1, DX9_BUFFER_OWN_THRESHOLD, false);
    ASSERT_TRUE(under && at);
    EXPECT_EQ(under->buffer->capacity, DX9_BUFFER_SHARED_BYTES);
    EXPECT_EQ(at->buffer->capacity, DX9_BUFFER_OWN_THRESHOLD);
    EXPECT_EQ(at->offset, 0u);

    DxBufferAlloc *first = Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 4, 25, false); // 100 bytes
    DxBufferAlloc *second = Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 12, 3, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(second->buffer, first->buffer);
    EXPECT_EQ(second->offset, 108u);
    EXPECT_EQ(second->size, 36u + 8u);
    EXPECT_EQ(second->buffer->used, 144u);
    u32 firstElement = 0, count = 0;
    Dx9BufferGetRange(second, &firstElement, &count);
    EXPECT_EQ(firstElement, 9u);
    EXPECT_EQ(count, 3u);

    // Temporary and kept storage never share a buffer; temporaries share
    // among themselves.
    DxBufferAlloc *temporary = Vertices(16, 10, true);
    DxBufferAlloc *temporary2 = Vertices(16, 10, true);
    ASSERT_TRUE(temporary && temporary2);
    EXPECT_NE(temporary->buffer, under->buffer);
    EXPECT_EQ(temporary2->buffer, temporary->buffer);
    EXPECT_EQ(temporary2->offset, 160u);
}

TEST_F(Dx9Buffer, TemporaryBuffersDiscardOnTheFirstLockOfAFrameAndAppendAfterIt) {
    DxBufferAlloc *a = Vertices(4, 4, true);
    ASSERT_NE(a, nullptr);
    u8 *pa = static_cast<u8 *>(Dx9BufferLock(m_context, a));
    ASSERT_NE(pa, nullptr);
    memset(pa, 0x11, 16);
    Dx9BufferUnlock(a);
    DxBufferAlloc *b = Vertices(4, 4, true);
    u8 *pb = static_cast<u8 *>(Dx9BufferLock(m_context, b));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ((pb - b->offset)[a->offset], 0x11); // no-overwrite kept a's vertices
    Dx9BufferUnlock(b);

    Dx9BufferEndFrame(m_context); // both die; the buffer stays for the next frame
    DxBufferAlloc *c = Vertices(4, 4, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->offset, 0u);
    u8 *pc = static_cast<u8 *>(Dx9BufferLock(m_context, c));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc[0], 0xCD); // renamed by discard: fresh storage
    Dx9BufferUnlock(c);

    // Kept buffers never discard.
    DxBufferAlloc *kept = Vertices(4, 4, false);
    u8 *pk = static_cast<u8 *>(Dx9BufferLock(m_context, kept));
    memset(pk, 0x22, 16);
    Dx9BufferUnlock(kept);
    Dx9BufferEndFrame(m_context);
    DxBufferAlloc *kept2 = Vertices(4, 4, false);
    u8 *pk2 = static_cast<u8 *>(Dx9BufferLock(m_context, kept2));
    EXPECT_EQ((pk2 - kept2->offset)[kept->offset], 0x22);
    Dx9BufferUnlock(kept2);
}

TEST_F(Dx9Buffer, FrameEndRetiresUnusedBuffersAndResetsFragmentedOnes) {
    // Retirement: 600 frames unused survive, 601 do not.
    for (u32 age : {600u, 601u}) {
        DxBufferAlloc *alloc = Vertices(16, 4, false);
        ASSERT_NE(alloc, nullptr);
        Dx9BufferAllocator *allocator = m_context->bufferAllocator;
        allocator->frameCounter = 5000;
        alloc->buffer->lastUse = 5000 - age;
        Dx9BufferEndFrame(m_context);
        EXPECT_EQ(alloc->buffer != nullptr, age == 600) << age;
        EXPECT_EQ(allocator->bufferCount, age == 600 ? 1u : 0u) << age;
        Dx9BufferDestroyAll(m_context);
    }

    // Fragmentation: 200000 bytes handed out; 60000 live resets, 70000 does not.
    for (u32 live : {6u, 7u}) {
        std::vector<DxBufferAlloc *> allocs;
        for (u32 i = 0; i < 20; ++i)
            allocs.push_back(Vertices(4, 2500, false)); // 10000 bytes each
        DxBuffer *buffer = allocs[0]->buffer;
        ASSERT_EQ(allocs[19]->buffer, buffer);
        EXPECT_EQ(buffer->used, 200000u);
        for (u32 i = live; i < 20; ++i)
            Dx9BufferRelease(m_context, allocs[i]);
        Dx9BufferEndFrame(m_context);
        bool reset = live == 6;
        EXPECT_EQ(buffer->live, reset ? 0u : live * 10000u) << live;
        EXPECT_EQ(buffer->used, reset ? 0u : 200000u) << live;
        EXPECT_EQ(allocs[0]->buffer == nullptr, reset) << live;
        EXPECT_EQ(allocs[0]->guardValue, BUFFER_GUARD_VALUE); // still a live record, to be rebuilt
        Dx9BufferDestroyAll(m_context);
    }

    // The frame counter never becomes 0.
    Dx9BufferGetAllocator(m_context)->frameCounter = 0xFFFFFFFF;
    Dx9BufferEndFrame(m_context);
    EXPECT_EQ(m_context->bufferAllocator->frameCounter, 1u);
}

TEST_F(Dx9Buffer, BindingsAreSkippedWhenTheSelectionAlreadyHasThem) {
    DxBufferAlloc *a = Vertices(16, 4, false);
    DxBufferAlloc *b = Vertices(16, 4, false);
    DxBufferAlloc *own = Vertices(16, 20000, false);
    DxBufferAlloc *indices = Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 2, 6, false);
    ASSERT_TRUE(a && b && own && indices);
    IDirect3DDevice9 *device = m_context->device;
    auto stream = [&]() {
        IDirect3DVertexBuffer9 *vb = nullptr;
        UINT offset = 0, stride = 0;
        device->GetStreamSource(0, &vb, &offset, &stride);
        if (vb)
            vb->Release();
        return vb;
    };
    Dx9StreamSelection selection{};
    Dx9BufferSetVertexStream(m_context, &selection, a);
    EXPECT_EQ(stream(), a->buffer->vertex);
    device->SetStreamSource(0, nullptr, 0, 0);
    Dx9BufferSetVertexStream(m_context, &selection, b); // same buffer and stride: not set again
    EXPECT_EQ(stream(), nullptr);
    Dx9BufferSetVertexStream(m_context, &selection, own);
    EXPECT_EQ(stream(), own->buffer->vertex);
    // The buffer bound last is the most recently used.
    EXPECT_EQ(m_context->bufferAllocator->buffers.Tail(), own->buffer);

    Dx9BufferSetIndices(m_context, &selection, indices);
    IDirect3DIndexBuffer9 *ib = nullptr;
    device->GetIndices(&ib);
    EXPECT_EQ(ib, indices->buffer->index);
    if (ib)
        ib->Release();
}

struct CreationFault {
    HRESULT result;
    u32 failures;
    bool allocated;
    bool resetRequest;
};

TEST_F(Dx9Buffer, CreationFailuresSkipTheDrawAndOnlyExhaustionOrDriverErrorsAskForAReset) {
    const CreationFault cases[] = {
        {E_OUTOFMEMORY, 3, false, true},
        {D3DERR_OUTOFVIDEOMEMORY, 3, false, true},
        {D3DERR_INVALIDCALL, 3, false, false},
        {D3DERR_DRIVERINTERNALERROR, 1, false, true}, // no second attempt after a driver error
        {D3DERR_OUTOFVIDEOMEMORY, 2, true, false},    // system memory takes it
        {E_OUTOFMEMORY, 1, true, false},              // after evicting managed resources
    };
    for (const CreationFault &c : cases) {
        m_context->resetRequest = 0;
        D3d9ControlFailCall("CreateVertexBuffer", c.result, c.failures);
        DxBufferAlloc *alloc = Vertices(16, 4, false);
        EXPECT_EQ(alloc != nullptr, c.allocated) << std::hex << c.result << " " << c.failures;
        EXPECT_EQ(m_context->resetRequest != 0, c.resetRequest) << std::hex << c.result << " " << c.failures;
        D3d9ControlFailCall("CreateVertexBuffer", S_OK, 0);
        Dx9BufferDestroyAll(m_context);
    }
    // The next present hands the request to the application, and the next
    // allocation works again.
    m_context->resetRequest = 0;
    D3d9ControlFailCall("CreateIndexBuffer", E_OUTOFMEMORY, 3);
    EXPECT_EQ(Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 2, 3, true), nullptr);
    EXPECT_EQ(m_context->resetRequest, 1u);
    Frame();
    EXPECT_EQ(m_context->resetRequest, 0u);
    EXPECT_NE(Dx9BufferAllocate(m_context, DX9_BUFFER_INDEX, 2, 3, true), nullptr);
}

} // namespace
