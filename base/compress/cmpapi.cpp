/*
 * Turns a block of data into its compressed form and back, picking the method and the raw fallback
 * around the dictionary coder. When compressing, the two source sizes choose plain or delta, the
 * encoder fills a bit writer, and a result that saves too little is replaced by the source itself.
 * Decompressing compares the two sizes first, and only a smaller input goes to a bit reader, whose
 * method field selects the decoder. The sizes are not in the stream, so callers must keep both.
 */
#include "base/compress/cmpapi.h"

#include <cstring>

#include "base/compress/cmpdict.h"
#include "base/compress/cmpio.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"

namespace {

// Sizes come from archive trailers and downloads, so a bad size is corrupt
// data, never a failed precondition.
bool CmpDecode(void *outputData, u32 outputBytes, const void *compressedData, u32 compressedBytes,
               const void *oldSourceData, u32 oldSourceBytes) {
    if (compressedBytes > outputBytes)
        return false;
    // Raw data carries no method field, so this must come before the reader, which would take its
    // first bits for one.
    if (compressedBytes == outputBytes) {
        if (outputBytes)
            CmpCopyBytes((u8 *)outputData, (const u8 *)compressedData, outputBytes);
        return true;
    }
    CCmpBitReader reader(compressedData, compressedBytes);
    switch (reader.Method()) {
    case CMP_METHOD_PLAIN:
        return CmpDictDecode((u8 *)outputData, outputBytes, &reader);
    case CMP_METHOD_DELTA:
        return CmpDictDecodeDelta((u8 *)outputData, outputBytes, &reader, (const u8 *)oldSourceData,
                                  oldSourceBytes);
    default:
        return false;
    }
}

} // namespace

bool CmpDecompress(void *outputData, u32 outputBytes, const void *compressedData,
                   u32 compressedBytes, const void *oldSourceData, u32 oldSourceBytes) {
    ASSERT(outputData || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)compressedData) ||
           ((unsigned_ptr)compressedData + compressedBytes <= (unsigned_ptr)outputData));
    // With no old data (null and 0) the second test holds, as 0 + 0 is below any address.
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)oldSourceData) ||
           ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));

    if (CmpDecode(outputData, outputBytes, compressedData, compressedBytes, oldSourceData,
                  oldSourceBytes))
        return true;
    LogMsg(2, "CmpDecompress(): corrupt data");
    return false;
}

void CmpCompress(void *outputData, u32 *outputBytes, const void *sourceData, u32 sourceBytes,
                 const void *oldSourceData, u32 oldSourceBytes, u32 flags) {
    ASSERT(outputBytes);
    ASSERT(outputData || !sourceBytes);
    ASSERT(sourceData || !sourceBytes);
    // The output is measured by its full capacity, sourceBytes, as the compressed size is not
    // known yet.
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)sourceData) ||
           ((unsigned_ptr)sourceData + sourceBytes <= (unsigned_ptr)outputData));
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)oldSourceData) ||
           ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));
    ASSERT(!flags);
    // Delta mode needs old bytes to match against; an empty old version is none.
    u32 method = CMP_METHOD_PLAIN;
    // For 100 source bytes, old sizes 50 to 200 choose delta; 49 gives 98 < 100, so plain. The u64
    // products keep sizes of 2 GB and up from wrapping.
    if (oldSourceBytes && 2 * (u64)oldSourceBytes >= sourceBytes &&
        2 * (u64)sourceBytes >= oldSourceBytes)
        method = CMP_METHOD_DELTA;

    CCmpBitWriter writer(outputData, sourceBytes, method);
    switch (method) {
    case CMP_METHOD_PLAIN:
        CmpDictEncode(&writer, (const u8 *)sourceData, sourceBytes);
        break;
    case CMP_METHOD_DELTA:
        ASSERT(oldSourceData);
        ASSERT(oldSourceBytes);
        // Delta matches are copied from these bytes, so decoding needs an identical old version.
        CmpDictEncodeDelta(&writer, (const u8 *)sourceData, sourceBytes, (const u8 *)oldSourceData,
                           oldSourceBytes);
        break;
    default:
        ASSERT_NO_VALID_CASE(method);
    }

    *outputBytes = writer.Finish();
    ASSERT(*outputBytes <= sourceBytes);
    // For 100 source bytes a result of 96 is kept, while 97 gives 101 > 100 and is stored raw. The
    // encoder stops early once the writer is full, and this copy then replaces the incomplete
    // stream.
    if ((u64)*outputBytes + 4 > sourceBytes) {
        if (sourceBytes)
            memcpy(outputData, sourceData, sourceBytes);
        *outputBytes = sourceBytes;
    }
}
