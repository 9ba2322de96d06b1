// What the benchmarks that draw the same frame on our software device and on
// Mesa's software renderer (OSMesa on llvmpipe) share: whether llvmpipe can be
// used here at all, and giving our rasteriser the thread count llvmpipe is
// given, so both sides race with the same number of threads.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <GL/gl.h>
#include <GL/osmesa.h>

#include "platform/d3d9/d3d9_raster.h"

// Whether an OSMesa context (BGRA, 24-bit depth, 8-bit stencil) can be made
// here, tried once in a child process: Mesa crashes inside
// OSMesaCreateContextExt when the Gallium driver asked for is missing, and
// the benchmarks must report that, not die of it. Null when usable, else why
// not.
inline const char *OsmesaProbe() {
    static const char *const result = []() -> const char * {
        setenv("GALLIUM_DRIVER", "llvmpipe", 0);
        static char why[200];
        pid_t child = fork();
        if (child < 0)
            return "OSMesa: could not start the process that tries a context";
        if (child == 0) {
            alarm(60); // a hang ends as a failure too
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore); // a crash here is expected, not worth a core file
            OSMesaContext context = OSMesaCreateContextExt(OSMESA_BGRA, 24, 8, 0, nullptr);
            if (!context)
                _exit(2);
            static uint32_t pixels[16 * 16];
            _exit(OSMesaMakeCurrent(context, pixels, GL_UNSIGNED_BYTE, 16, 16) ? 0 : 3);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                return "OSMesa: lost the process that tries a context";
        }
        const char *driver = getenv("GALLIUM_DRIVER");
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return nullptr;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
            snprintf(why, sizeof why, "OSMesa: OSMesaCreateContextExt failed (GALLIUM_DRIVER=%s)", driver);
        else if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            snprintf(why, sizeof why, "OSMesa: OSMesaMakeCurrent failed (GALLIUM_DRIVER=%s)", driver);
        else
            snprintf(why, sizeof why, "OSMesa: creating a context crashed (signal %d, GALLIUM_DRIVER=%s)",
                     WIFSIGNALED(status) ? WTERMSIG(status) : 0, driver);
        return why;
    }();
    return result;
}

// Our rasteriser takes llvmpipe's thread count (LP_NUM_THREADS) when one is
// asked for; llvmpipe reads it once per process, so this is done once too.
// VX_BENCH_EIGHT_WIDE=1 keeps its wide path to the eight-wide form where the
// processor has AVX-512, to compare the two forms.
inline void OsmesaMatchThreads() {
    static const bool done = [] {
        const char *n = getenv("LP_NUM_THREADS");
        if (n && atoi(n) > 0)
            D3d9RasterSetThreadCount((uint32_t)atoi(n));
        const char *eight = getenv("VX_BENCH_EIGHT_WIDE");
        if (eight && atoi(eight) == 1)
            D3d9RasterSetSixteenWide(false);
        return true;
    }();
    (void)done;
}
