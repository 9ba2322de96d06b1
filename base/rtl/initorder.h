// Static-initialiser priorities: lower numbers run first. The operating-system
// layer is set up before the runtime library, the runtime library before the
// engine's registries; exit-time destructors run in the reverse order.
#pragma once

#define VX_INIT_OS 101
#define VX_INIT_RTL 110
#define VX_INIT_ENGINE 120
#define VX_INIT_CLIENT 130

#define VX_INIT_PRIORITY(p) __attribute__((init_priority(p)))
