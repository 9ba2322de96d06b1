// Renderer performance reports raised by the image library.
#include "engine/gr/grperf.h"

#include "base/rtl/str.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Debug output of performance reports; a no-op in this build.
void GrPerfDebugOutput(const char *file, int line, const char16_t *message) {
    (void)file;
    (void)line;
    (void)message;
}

} // namespace

char16_t *GrPerfFormatSlowConversion(char16_t *dest, u32 chars, const char16_t *operation, u32 destFormat,
                                     u32 sourceFormat, u32 bltFlags) {
    const char16_t *sourceName = ImgFmtGetName(sourceFormat);
    const char16_t *destName = ImgFmtGetName(destFormat);
    StrPrintf(dest, chars, u"%s: No direct blitter for conversion from %s to %s%s%s%s", operation, sourceName,
              destName, (bltFlags & GR_BLT_BLEND) ? u" (blending)" : u"",
              (bltFlags & GR_BLT_PRESERVE_DEST_RGB) ? u" (preserve rgb)" : u"",
              (bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) ? u" (preserve alpha)" : u"");
    return dest;
}

void GrPerfReportSlowConversion(const char *file, int line, const char16_t *operation, u32 destFormat,
                                u32 sourceFormat, u32 bltFlags) {
    char16_t message[GR_PERF_MESSAGE_CHARS];
    GrPerfFormatSlowConversion(message, GR_PERF_MESSAGE_CHARS, operation, destFormat, sourceFormat, bltFlags);
    GrPerfDebugOutput(file, line, message);
}
