// The stand-in text-services framework: COM start-up, documents and
// contexts, compartments and their sinks, and the scripted input processor.
#include <gtest/gtest.h>

#include "platform/control/platform_control.h"
#include "platform/control/tsf_control.h"
#include "platform/win32/msctf.h"

namespace {

// Records how often OnChange was called and for which GUID. It lives on the test's stack: the
// count starts at 1 for the test's own hold and Release never deletes, so m_refs back at 1 shows
// that no one else still holds the sink.
class CountingSink final : public ITfCompartmentEventSink {
public:
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ITfCompartmentEventSink)) {
            *out = this;
            // The pointer handed out carries its own reference, which the receiver has to release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    HRESULT OnChange(REFGUID guid) override {
        m_last = guid;
        ++m_changes;
        return S_OK;
    }
    ULONG m_refs = 1;
    int m_changes = 0;
    GUID m_last = GUID_NULL;
};

const GUID kGuid = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};

// Gives each test a reset framework, started COM and a thread manager. TearDown goes in reverse:
// the manager is released while COM is still up, and only then is the framework state reset.
class MsctfTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformTsfReset();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr,
                                   (void **)&m_tm),
                  S_OK);
    }
    void TearDown() override {
        m_tm->Release();
        CoUninitialize();
        PlatformTsfReset();
        PlatformFaultReset();
    }
    ITfThreadMgr *m_tm = nullptr;
};

TEST(MsctfComTest, CreateNeedsInitialiseAndKnownClasses) {
    PlatformTsfReset();
    // Starting from a non-null value lets the check below prove that the failed call cleared the
    // pointer.
    void *out = &out;
    EXPECT_LT(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, &out), 0);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is still a success and counts as a second start, hence the two CoUninitialize calls
    // at the end.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // An interface id is not a class that can be created, so this fails although COM is now
    // running.
    EXPECT_LT(CoCreateInstance(IID_ITfContext, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), 0);
    // The thread manager is one per process.
    ITfThreadMgr *a, *b;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&a), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_TF_ThreadMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfThreadMgr, (void **)&b), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(PlatformTsfThreadMgr(), a);
    b->Release();
    a->Release();
    // Both creations gave the same object with a reference each, so it disappears only after both
    // releases. The earlier PlatformTsfThreadMgr call added no reference, or the object would
    // still be here.
    EXPECT_EQ(PlatformTsfThreadMgr(), nullptr);
    ITfCategoryMgr *cat;
    ASSERT_EQ(CoCreateInstance(CLSID_TF_CategoryMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ITfCategoryMgr, (void **)&cat),
              S_OK);
    TfGuidAtom first = 0, again = 0, other = 0;
    cat->RegisterGUID(GUID_NULL, &first);
    cat->RegisterGUID(kGuid, &other);
    // Another GUID was registered in between, so an equal atom shows a lookup by GUID and not just
    // a repeat of the latest one.
    cat->RegisterGUID(GUID_NULL, &again);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    cat->Release();
    CoUninitialize();
    CoUninitialize();
    PlatformTsfReset();
}

TEST_F(MsctfTest, CompartmentsTellTheirSinks) {
    ITfCompartmentMgr *mgr, *global;
    ASSERT_EQ(m_tm->QueryInterface(IID_ITfCompartmentMgr, (void **)&mgr), S_OK);
    ASSERT_EQ(m_tm->GetGlobalCompartment(&global), S_OK);
    ITfCompartment *c, *same, *g;
    ASSERT_EQ(mgr->GetCompartment(kGuid, &c), S_OK);
    ASSERT_EQ(mgr->GetCompartment(kGuid, &same), S_OK);
    // A repeated request returns the existing compartment with a further reference, so c and same
    // are both released at the end.
    EXPECT_EQ(c, same);
    ASSERT_EQ(global->GetCompartment(kGuid, &g), S_OK);
    EXPECT_NE(c, g) << "the global compartment is a different one";

    VARIANT v;
    // A compartment that was never set answers S_FALSE and an empty variant, which tells it apart
    // from one holding zero.
    EXPECT_EQ(c->GetValue(&v), S_FALSE);
    EXPECT_EQ(v.vt, VT_EMPTY);

    CountingSink sink;
    ITfSource *source;
    ASSERT_EQ(c->QueryInterface(IID_ITfSource, (void **)&source), S_OK);
    DWORD cookie = 0;
    // The interface id decides: the sink is refused under an id that compartments do not serve,
    // whatever the object itself supports.
    EXPECT_EQ(source->AdviseSink(IID_ITfTextEditSink, &sink, &cookie), E_INVALIDARG);
    ASSERT_EQ(source->AdviseSink(IID_ITfCompartmentEventSink, &sink, &cookie), S_OK);
    // The first argument picks the scope: false reaches the thread manager's compartment that c
    // stands for, true the global one with the same GUID.
    ASSERT_EQ(PlatformTsfCompartmentSet(false, kGuid, 7), S_OK);
    EXPECT_EQ(sink.m_changes, 1);
    EXPECT_TRUE(IsEqualGUID(sink.m_last, kGuid));
    EXPECT_EQ(c->GetValue(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 7);
    ASSERT_EQ(PlatformTsfCompartmentSet(true, kGuid, 1), S_OK);
    EXPECT_EQ(sink.m_changes, 1) << "the global compartment has no sink";
    EXPECT_EQ(source->UnadviseSink(cookie), S_OK);
    // A cookie works once; after that its connection is gone.
    EXPECT_EQ(source->UnadviseSink(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sink.m_refs, 1u);
    // The value can still be set after the sink has left, but the count stays at 1.
    ASSERT_EQ(PlatformTsfCompartmentSet(false, kGuid, 8), S_OK);
    EXPECT_EQ(sink.m_changes, 1);

    source->Release();
    g->Release();
    same->Release();
    c->Release();
    global->Release();
    mgr->Release();
}

TEST_F(MsctfTest, DocumentsFocusAndContextStack) {
    ITfDocumentMgr *doc;
    ASSERT_EQ(m_tm->CreateDocumentMgr(&doc), S_OK);
    ITfContext *a, *b, *c;
    TfEditCookie ec;
    ASSERT_EQ(doc->CreateContext(0, 0, nullptr, &a, &ec), S_OK);
    ASSERT_EQ(doc->CreateContext(0, 0, nullptr, &b, &ec), S_OK);
    ASSERT_EQ(doc->CreateContext(0, 0, nullptr, &c, &ec), S_OK);
    EXPECT_EQ(doc->Push(a), S_OK);
    EXPECT_EQ(doc->Push(b), S_OK);
    // The refused push leaves the stack as it was, so b is still on top.
    EXPECT_EQ(doc->Push(c), E_INVALIDARG) << "two contexts at most";
    ITfContext *top;
    ASSERT_EQ(doc->GetTop(&top), S_OK);
    EXPECT_EQ(top, b);
    // GetTop returned its own reference, separate from the one CreateContext gave for b.
    top->Release();
    // Pushing contexts does not focus them; that takes SetFocus on their document.
    EXPECT_EQ(PlatformTsfFocusedContext(), nullptr);
    ASSERT_EQ(m_tm->SetFocus(doc), S_OK);
    EXPECT_EQ(PlatformTsfFocusedContext(), b);
    EXPECT_EQ(PlatformTsfFocusedStore(), nullptr) << "a context without a store";
    // A lock is granted on a text store, and the focused context has none, so the request fails
    // before any callback is needed.
    EXPECT_EQ(PlatformTsfRequestLock(TS_LF_READ, nullptr, nullptr, nullptr), E_UNEXPECTED);
    // Pop(0) removes just the top context, and the focused context follows the stack from b down
    // to a.
    EXPECT_EQ(doc->Pop(0), S_OK);
    EXPECT_EQ(PlatformTsfFocusedContext(), a);
    EXPECT_EQ(doc->Pop(0), S_OK);
    EXPECT_EQ(doc->Pop(0), E_FAIL);
    m_tm->SetFocus(nullptr);
    // Popping did not end the references from CreateContext, so the test still has to release all
    // three contexts.
    a->Release();
    b->Release();
    c->Release();
    doc->Release();
}

TEST_F(MsctfTest, ActivationAndKeystrokes) {
    TfClientId id = 0;
    ASSERT_EQ(m_tm->ActivateEx(&id, TF_TMAE_UIELEMENTENABLEDONLY), S_OK);
    DWORD flags = 0;
    EXPECT_TRUE(PlatformTsfActive(&flags));
    EXPECT_EQ(flags, TF_TMAE_UIELEMENTENABLEDONLY);
    ITfKeystrokeMgr *keys;
    ASSERT_EQ(m_tm->QueryInterface(IID_ITfKeystrokeMgr, (void **)&keys), S_OK);
    // Starting from TRUE proves that TestKeyDown writes FALSE itself; the later switch to TRUE
    // then comes from KeyDown.
    BOOL eaten = TRUE;
    keys->TestKeyDown('A', 0, &eaten);
    EXPECT_FALSE(eaten);
    PlatformTsfKeysEatenSet(true);
    keys->KeyDown('A', 0, &eaten);
    EXPECT_TRUE(eaten);
    keys->Release();
    m_tm->Deactivate();
    // The flags pointer is optional, so null is enough to ask only whether the manager is active.
    EXPECT_FALSE(PlatformTsfActive(nullptr));
}

} // namespace
