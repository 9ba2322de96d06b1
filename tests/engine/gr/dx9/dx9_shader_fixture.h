// A headless device on the software Direct3D device for the shader parts of
// the back end, with the renderer's shader callbacks replaced by fakes that
// the test scripts (the table entries are restored afterwards).
#pragma once

#include "engine/gr/dx9/dx9ddi.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/dx9/dx9state.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grstage.h"

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "platform/control/d3d9_control.h"
#include "platform/control/window_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace shadertest {

// Messages logged while the object lives.
class LogCapture {
public:
    LogCapture() : m_queue(LogQueueCreate(0)) {}
    ~LogCapture() { LogQueueDestroy(m_queue); }
    std::u16string Text() {
        int severity;
        while (const char16_t *line = LogQueueNext(m_queue, &severity)) {
            if (severity == LOG_QUEUE_END)
                break;
            m_all += line;
        }
        return m_all;
    }
    size_t Count(const std::u16string &what) {
        std::u16string all = Text();
        size_t n = 0;
        for (size_t at = all.find(what); at != std::u16string::npos; at = all.find(what, at + 1))
            ++n;
        return n;
    }

private:
    LogQueue *m_queue;
    std::u16string m_all;
};

// A stage record.
inline DdiStageRecord Stage(u32 args, i32 colorOp, i32 alphaOp, u32 texFlags, i32 texLayer, i32 texArray = 0,
                            i32 texTransform = -1) {
    return DdiStageRecord{args, colorOp, alphaOp, texFlags, texLayer, texArray, texTransform, -1, -1};
}
inline DdiStageRecord Terminator(i32 bufferOp, u32 passFlags = 0, i32 pixelProgram = -1) {
    return DdiStageRecord{0, bufferOp, (i32)GR_TEXOPS, passFlags, -1, GR_STAGE_UNUSED, -1, pixelProgram, -1};
}

// What the fake renderer answers for callback 23: a function of the pass
// and the capacity that fills the records and says whether it is the last.
struct FakeShader {
    u32 flags = 0;
    // Records of `pass` planned for `capacity` records; empty: refused.
    std::function<std::vector<DdiStageRecord>(u32 pass, u32 capacity, bool *last)> plan;
    bool binary = false;
    std::vector<u8> chunk;
    std::vector<u32> transforms;
    u32 calls = 0;
};

class ShaderFixture : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        WindowControlReset();
        s_fakes.clear();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
    }
    void TearDown() override {
        if (m_device)
            HandleRelease(m_device);
        m_device = nullptr;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        D3d9ControlReset();
        WindowControlReset();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        s_fakes.clear();
    }

    // A device with `profile`; its context, callbacks replaced by the fakes.
    Dx9Context *Create(D3d9Profile profile = D3D9_PROFILE_DEFAULT) {
        D3d9ControlSetProfile(profile);
        return CreateWithCurrentCaps();
    }
    Dx9Context *CreateWithCurrentCaps() {
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        EXPECT_NE(m_device, nullptr);
        if (!m_device)
            return nullptr;
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 32);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 32);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        EXPECT_TRUE(GrDeviceValidate(m_device));
        Dx9Context *context = nullptr;
        for (u32 id = 0; id < 16 && !context; ++id)
            context = Dx9DdiGetContext(id);
        EXPECT_NE(context, nullptr);
        if (context && context->device) {
            // The back end's copy of the table: the renderer's own stays as it is.
            g_dx9Callbacks.shaderGetPass = GetPass;
            g_dx9Callbacks.shaderIsBinary = IsBinary;
            g_dx9Callbacks.shaderGetBinary = GetBinary;
        }
        return context;
    }

    static u32 RenderState(Dx9Context *context, u32 state) {
        DWORD value = 0xDEADBEEF;
        context->device->GetRenderState((D3DRENDERSTATETYPE)state, &value);
        return value;
    }
    static u32 StageState(Dx9Context *context, u32 stage, u32 state) {
        DWORD value = 0xDEADBEEF;
        context->device->GetTextureStageState(stage, (D3DTEXTURESTAGESTATETYPE)state, &value);
        return value;
    }
    static u32 SamplerState(Dx9Context *context, u32 stage, u32 state) {
        DWORD value = 0xDEADBEEF;
        context->device->GetSamplerState(stage, (D3DSAMPLERSTATETYPE)state, &value);
        return value;
    }
    static u64 StateChanges() { return D3d9ControlGetStats().stateChanges; }

    static FakeShader &Fake(u32 id) {
        if (s_fakes.size() <= id)
            s_fakes.resize(id + 1);
        return s_fakes[id];
    }

    static bool GetPass(u32 shaderId, u32 pass, u32 *stageCounts, DdiStageRecord *records, u32 *flags,
                        bool *lastPass) {
        FakeShader &fake = Fake(shaderId);
        ++fake.calls;
        *flags = fake.flags;
        bool last = false;
        std::vector<DdiStageRecord> planned = fake.plan ? fake.plan(pass, stageCounts[pass], &last) : std::vector<DdiStageRecord>{};
        if (planned.empty() || planned.size() > stageCounts[pass]) {
            // The renderer's default pair of records.
            records[0] = Stage(0x10, 0, 16, 0, -1, -1);
            records[1] = Terminator(0);
            stageCounts[pass] = 2;
            return false;
        }
        for (size_t i = 0; i < planned.size(); ++i)
            records[i] = planned[i];
        stageCounts[pass] = (u32)planned.size();
        *lastPass = last;
        return true;
    }
    static bool IsBinary(u32 shaderId) { return Fake(shaderId).binary; }
    static const void *GetBinary(u32 shaderId, u32 chunkId, u32 *flags, u32 *texTransformCount,
                                 const u32 **texTransform, u32 *chunkBytes) {
        FakeShader &fake = Fake(shaderId);
        *flags = fake.flags;
        *texTransformCount = (u32)fake.transforms.size();
        *texTransform = fake.transforms.empty() ? nullptr : (const u32 *)fake.transforms.data();
        *chunkBytes = 0;
        if (chunkId != 0x53395844 || fake.chunk.empty())
            return nullptr;
        *chunkBytes = (u32)fake.chunk.size();
        return fake.chunk.data();
    }

    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
    static inline std::vector<FakeShader> s_fakes;
};

// A layer planner like the renderer's for layers that each take one stage:
// a pass holds capacity - 1 layers; the first layer of a pass loads, the
// others keep their op, and passes after the first are blended onto the
// frame buffer by the op of their first layer.
inline std::function<std::vector<DdiStageRecord>(u32, u32, bool *)> Layers(std::vector<i32> ops, u32 texFlags = 0) {
    return [ops, texFlags](u32 pass, u32 capacity, bool *last) {
        u32 perPass = capacity - 1;
        u32 first = pass * perPass;
        std::vector<DdiStageRecord> records;
        if (first >= ops.size())
            return records;
        u32 end = first + perPass < ops.size() ? first + perPass : (u32)ops.size();
        for (u32 i = first; i < end; ++i) {
            i32 op = i == first ? 0 : ops[i];
            records.push_back(Stage(i == first ? 0x3 : 0x3, op, i == first ? 0 : 16, texFlags, (i32)i, 0));
        }
        records.push_back(Terminator(pass == 0 ? ops[0] : ops[first]));
        *last = end == ops.size();
        return records;
    };
}

} // namespace shadertest
