// Frames for the tests of ids, classes and dispatch, built directly on the
// message and relation parts under a root of their own: numbered test
// procedures record every call and answer as each test sets them up.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "base/os/win32/exe/exeheap.h"
#include "engine/frame/frameint.h"

constexpr int FRAME_TEST_PROCS = 6;

class FrameCoreFixture : public testing::Test {
public:
    // One call of a test procedure.
    struct Record {
        int proc;
        u32 msgId;
        u32 index;
        u32 classFlags;
        FrameId frameId;
        unsigned_ptr *param;
    };
    // What a test compares: which procedure, as which class, of which frame.
    struct Seen {
        int proc;
        u32 index;
        FrameId frame;
        bool operator==(const Seen &) const = default;
        friend std::ostream &operator<<(std::ostream &os, const Seen &s) {
            return os << "{proc " << s.proc << ", class " << s.index << ", frame " << s.frame << "}";
        }
    };

    static FrameProc Proc(int n) { return s_procs[n]; }

protected:
    void SetUp() override {
        s_fixture = this;
        IFrameRecycleIds();
        CreateRoot();
        m_records.clear();
    }
    void TearDown() override {
        while (!m_live.empty())
            Destroy(m_live.back());
        IFrameRecycleIds();
        s_fixture = nullptr;
    }

    // Procedure n reports procedure `base` (-1 none) as its base, with flags
    // and a create parameter (null: leave the preset, its own parameter).
    void SetBase(int n, int base, u32 flags, void *param) {
        m_base[n] = base;
        m_baseFlags[n] = flags;
        m_baseParam[n] = param;
    }

    // The one frame without a parent, with procedure ROOT_PROC as its class.
    void CreateRoot() {
        m_root = nullptr;
        m_root = Create(nullptr, ROOT_PROC, nullptr);
    }
    // A frame under `parent`, or under the root for null.
    Frame *Create(Frame *parent, int proc, void *param, i32 code = 0) {
        Frame *frame = new (MEM_ALLOC(sizeof(Frame), 0)) Frame();
        IFrameMsgConstruct(frame, code);
        IFrameRelationConstruct(frame, parent ? parent : m_root, code, nullptr);
        m_live.push_back(frame);
        IFrameMsgCreate(frame, proc < 0 ? nullptr : Proc(proc), param);
        return frame;
    }
    // The class stack already destroyed: the rest of the teardown.
    void Release(Frame *frame) {
        for (size_t i = 0; i < m_live.size(); ++i) {
            if (m_live[i] == frame) {
                m_live.erase(m_live.begin() + (ptrdiff_t)i);
                break;
            }
        }
        IFrameRelationTeardown(frame);
        IFrameMsgTeardown(frame);
        frame->~Frame();
        MEM_FREE(frame);
    }
    void Destroy(Frame *frame) {
        IFrameMsgDestroy(frame);
        Release(frame);
    }
    void DestroyId(FrameId id) {
        if (FrameIsValid(id))
            Destroy(IFrameFromId(id));
    }

    std::vector<Seen> Calls(u32 msgId) const {
        std::vector<Seen> seen;
        for (const Record &r : m_records) {
            if (r.msgId == msgId)
                seen.push_back({r.proc, r.index, r.frameId});
        }
        return seen;
    }

    static constexpr int ROOT_PROC = FRAME_TEST_PROCS - 1;

    std::vector<Record> m_records;
    Frame *m_root = nullptr;
    int m_base[FRAME_TEST_PROCS] = {-1, -1, -1, -1, -1, -1};
    u32 m_baseFlags[FRAME_TEST_PROCS] = {};
    void *m_baseParam[FRAME_TEST_PROCS] = {};
    void *m_createParam[FRAME_TEST_PROCS] = {};
    int m_answer[FRAME_TEST_PROCS] = {};
    bool m_passOn[FRAME_TEST_PROCS] = {};
    // Run inside a class's FRAME_MSG_CREATE, after it is recorded.
    std::function<void(int proc, const FrameMsgHdr &hdr)> m_onCreate;
    // Run inside every other frame message, after it is recorded.
    std::function<void(int proc, const FrameMsgHdr &hdr, void *msg, void *out)> m_onMessage;
    int m_paramA = 0;
    int m_paramB = 0;
    std::vector<Frame *> m_live;

private:
    template <int N>
    static int TestProc(const FrameMsgHdr &hdr, void *msg, void *out) {
        FrameCoreFixture *f = s_fixture;
        f->m_records.push_back({N, hdr.msgId, hdr.reserved, hdr.classFlags, hdr.frameId, hdr.param});
        switch (hdr.msgId) {
        case FRAME_MSG_CLASS_REGISTER:
        case FRAME_MSG_CLASS_UNREGISTER:
            return 0;
        case FRAME_MSG_QUERY_BASE: {
            const FrameMsgQueryBase *q = (const FrameMsgQueryBase *)msg;
            if (f->m_base[N] >= 0) {
                *q->baseProc = Proc(f->m_base[N]);
                *q->baseFlags = f->m_baseFlags[N];
                if (f->m_baseParam[N])
                    *q->baseCreateParam = f->m_baseParam[N];
            }
            return 0;
        }
        case FRAME_MSG_CREATE:
            f->m_createParam[N] = *(void **)msg;
            if (f->m_onCreate)
                f->m_onCreate(N, hdr);
            return f->m_answer[N];
        default:
            if (f->m_onMessage)
                f->m_onMessage(N, hdr, msg, out);
            if (f->m_passOn[N])
                return FrameCallBaseProc(hdr, msg, out);
            return f->m_answer[N];
        }
    }

    static inline FrameCoreFixture *s_fixture = nullptr;
    static constexpr FrameProc s_procs[FRAME_TEST_PROCS] = {TestProc<0>, TestProc<1>, TestProc<2>,
                                                            TestProc<3>, TestProc<4>, TestProc<5>};
};
