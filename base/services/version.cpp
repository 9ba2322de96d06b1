// Version conversion chains.
#include "base/services/version.h"

u32 VersionConvertChain(u32 bytes, const void *data, u32 fromVersion, u32 toVersion,
                        const VersionConvertFunc *converters, void *context, CArray<u8> *output) {
    // Steps alternate between the caller's array and a temporary one, each
    // reading what the step before wrote.
    CArray<u8> temp(256);
    CArray<u8> *out = output;
    const u8 *in = (const u8 *)data;
    u32 inBytes = bytes;
    u32 version = fromVersion;
    for (; version < toVersion; ++version) {
        ArraySetCount(*out, 0);
        VersionConvertFunc convert = converters[version];
        if (!convert || !convert(inBytes, in, context, out))
            break;
        in = out->m_data;
        inBytes = out->Count();
        out = out == output ? &temp : output;
    }
    if (in != output->m_data || inBytes != output->Count())
        ArrayAssign(*output, in, inBytes);
    return version;
}
