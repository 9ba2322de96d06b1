// The text store's formatted text as a data object.
#include <gtest/gtest.h>

#include <string>

#include "base/os/win32/ime/ctf.h"
#include "base/os/win32/ime/ctfdataobj.h"
#include "platform/control/tsf_control.h"
#include "platform/win32/clipboard.h"

namespace {

// Every check starts from this format and then spoils a single field, so a rejection can be tied
// to that field. The -1 asks for the whole content, not one page of it.
FORMATETC TextFormat() {
    return {OS_TSF_DATA_FORMAT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Copies up to the first zero unit, so the block must hold terminated text. The copy lets callers
// free the block straight afterwards.
std::u16string BlockText(HGLOBAL block) {
    const char16_t *text = (const char16_t *)GlobalLock(block);
    std::u16string out(text);
    GlobalUnlock(block);
    return out;
}

TEST(CtfDataObjectTest, GetDataCopiesTheTextIntoAMovableBlock) {
    OsTsfDataObject *object = OsTsfDataObject::Create(u"hello", 5);
    ASSERT_NE(object, nullptr);
    FORMATETC format = TextFormat();
    STGMEDIUM medium = {};
    ASSERT_EQ(object->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
    // Five units and the terminator at two bytes each make 12, so the zero unit is part of the
    // block.
    EXPECT_EQ(GlobalSize(medium.hGlobal), 12u);
    EXPECT_EQ(BlockText(medium.hGlobal), u"hello");
    // The block is a separate copy owned by the receiver, so releasing the object does not free
    // it.
    GlobalFree(medium.hGlobal);

    format.cfFormat = 1;
    EXPECT_EQ(object->GetData(&format, &medium), DV_E_CLIPFORMAT);
    object->Release();
}

TEST(CtfDataObjectTest, FormatChecks) {
    OsTsfDataObject *object = OsTsfDataObject::Create(u"abc", 3);
    ASSERT_NE(object, nullptr);
    struct Case {
        WORD format;
        DWORD aspect;
        DWORD tymed;
        HRESULT query;
    };
    // The first row is accepted. Each later row changes one field, so its error code shows which
    // check refused it.
    const Case cases[] = {
        {OS_TSF_DATA_FORMAT, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
        {OS_TSF_DATA_FORMAT, 4, TYMED_HGLOBAL, DV_E_DVASPECT},
        {1, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_CLIPFORMAT},
        {OS_TSF_DATA_FORMAT, DVASPECT_CONTENT, 4, DV_E_TYMED},
    };
    for (const Case &c : cases) {
        FORMATETC format = {c.format, nullptr, c.aspect, -1, c.tymed};
        EXPECT_EQ(object->QueryGetData(&format), c.query) << c.format << " " << c.aspect << " " << c.tymed;
    }
    FORMATETC in = TextFormat(), out = {};
    EXPECT_EQ(object->GetCanonicalFormatEtc(&in, &out), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(out.cfFormat, OS_TSF_DATA_FORMAT);
    EXPECT_EQ(object->SetData(&in, nullptr, FALSE), E_NOTIMPL);
    object->Release();
}

TEST(CtfDataObjectTest, GetDataHereChecksTheMedium) {
    OsTsfDataObject *object = OsTsfDataObject::Create(u"abcd", 4);
    ASSERT_NE(object, nullptr);
    FORMATETC format = TextFormat();
    // "abcd" takes 8 bytes even without a terminator, so a 6 byte block cannot hold it.
    STGMEDIUM medium = {TYMED_HGLOBAL, GlobalAlloc(GMEM_MOVEABLE, 6), nullptr};
    EXPECT_EQ(object->GetDataHere(&format, &medium), STG_E_MEDIUMFULL);
    // The faults pile up from here to show the order of the checks: the medium's type is refused
    // before its size, and the format before both.
    medium.tymed = 4;
    EXPECT_EQ(object->GetDataHere(&format, &medium), DV_E_TYMED);
    format.cfFormat = 1;
    EXPECT_EQ(object->GetDataHere(&format, &medium), DV_E_CLIPFORMAT);
    GlobalFree(medium.hGlobal);

    format = TextFormat();
    // The memory is not cleared on allocation, so reading back exactly "abcd" also shows that a
    // terminator was written.
    medium = {TYMED_HGLOBAL, GlobalAlloc(GMEM_MOVEABLE, 64), nullptr};
    EXPECT_EQ(object->GetDataHere(&format, &medium), S_OK);
    EXPECT_EQ(BlockText(medium.hGlobal), u"abcd");
    GlobalFree(medium.hGlobal);
    object->Release();
}

TEST(CtfDataObjectTest, FormattedTextOfTheStore) {
    PlatformTsfReset();
    ASSERT_EQ(OsTsfInit(), 1);
    OsTsfAttachWindow(nullptr);
    OsTextStore *store = OsTsfGetStore();
    ASSERT_NE(store, nullptr);
    OsTsfSetText(u"abcdef", 6);
    IDataObject *object = nullptr;
    EXPECT_EQ(store->GetFormattedText(0, -1, &object), TS_E_NOLOCK);
    // The lock callback captures nothing, so it hands its results out through the user pointer.
    struct Result {
        HRESULT hr[3];
        std::u16string text[3];
    } result;
    HRESULT session = E_FAIL;
    ASSERT_EQ(PlatformTsfRequestLockOn(
                  store, TS_LF_READ | TS_LF_SYNC,
                  [](ITextStoreACP *s, DWORD, void *user) -> HRESULT {
                      Result *r = (Result *)user;
                      // An end of -1 means the end of the text: from 2, "abcdef" gives "cdef". The
                      // range 1 to 3 excludes its end and gives "bc"; 4 to 2 runs backwards and is
                      // refused.
                      const LONG ranges[3][2] = {{2, -1}, {1, 3}, {4, 2}};
                      for (int i = 0; i < 3; ++i) {
                          IDataObject *data = nullptr;
                          r->hr[i] = s->GetFormattedText(ranges[i][0], ranges[i][1], &data);
                          // A refused range leaves the pointer null, and its text stays empty.
                          if (!data)
                              continue;
                          FORMATETC format = TextFormat();
                          STGMEDIUM medium = {};
                          if (data->GetData(&format, &medium) == S_OK) {
                              r->text[i] = BlockText(medium.hGlobal);
                              GlobalFree(medium.hGlobal);
                          }
                          data->Release();
                      }
                      return S_OK;
                  },
                  &result, &session),
              S_OK);
    EXPECT_EQ(result.hr[0], S_OK);
    EXPECT_EQ(result.text[0], u"cdef");
    EXPECT_EQ(result.hr[1], S_OK);
    EXPECT_EQ(result.text[1], u"bc");
    EXPECT_EQ(result.hr[2], TS_E_INVALIDPOS);
    OsTsfShutdown();
    PlatformTsfReset();
}

} // namespace
